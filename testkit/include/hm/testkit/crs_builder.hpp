// The project's writers (hm/formats/datagen/crs_builder.hpp) under the test kit's
// names, so fixtures keep writing testkit::... as before.
#pragma once

#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::testkit {
using namespace hm::datagen;
}  // namespace hm::testkit

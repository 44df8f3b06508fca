// The project's writers (hm/formats/datagen/pkg_writer.hpp) under the test kit's
// names, so fixtures keep writing testkit::... as before.
#pragma once

#include "hm/formats/datagen/pkg_writer.hpp"

namespace hm::testkit {
using namespace hm::datagen;
}  // namespace hm::testkit

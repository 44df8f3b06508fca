// The project's writers (hm/formats/datagen/template_builders.hpp) under the test kit's
// names, so fixtures keep writing testkit::... as before.
#pragma once

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::testkit {
using namespace hm::datagen;
}  // namespace hm::testkit

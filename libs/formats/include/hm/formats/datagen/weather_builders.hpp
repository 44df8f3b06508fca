// Writers of the weather kinds: a Weather resource as its reader takes it.
#pragma once

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/world/weather.hpp"

namespace hm::datagen {

Resource make_weather(const formats::Weather& d);

}  // namespace hm::datagen

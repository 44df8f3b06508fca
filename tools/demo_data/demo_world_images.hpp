// Pictures that the demo's world is drawn with, painted texel by texel: flat
// images with their chain of smaller levels, and cube images (the sky, the
// water's highlights) of six faces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace hm::demo {

using Texel = std::array<std::uint8_t, 4>;  // RGBA

// An ImageBuffer of side × side texels from an RGBA function of the texel,
// with its full chain of levels (each a box filter of the one above).
datagen::Resource painted_image(std::uint32_t side, const std::function<Texel(std::uint32_t, std::uint32_t)>& texel,
                                std::string_view name = "texture");

// A cube ImageBuffer of side × side texels a face, faces in the order +x,
// -x, +y, -y, +z, -z, each texel coloured by the unit direction it stands for.
datagen::Resource painted_cube(std::uint32_t side, const std::function<Texel(float x, float y, float z)>& colour,
                               std::string_view name = "cube");

// A round soft spot of the colour whose alpha falls from `core` at its centre
// to 0 at its rim: smoke, flames and dust are made of them.
datagen::Resource soft_spot(std::uint32_t side, std::array<std::uint8_t, 3> rgb, float core = 1.0f);

}  // namespace hm::demo

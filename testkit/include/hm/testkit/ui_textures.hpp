// Textures for the interface sheets of test packages: image and material
// resources, and the standard sheets drawn with pictures of their sprites.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::testkit {

// An ImageBuffer resource of the image's fields and levels.
std::vector<std::uint8_t> make_image_buffer(const formats::ImageBuffer& image);
// A MaterialInstance resource: its base material and named texture slots,
// no parameters.
std::vector<std::uint8_t> make_material_instance(std::string_view base,
                                                 const std::vector<std::pair<std::string, std::string>>& textures);
// One level of uncompressed BGRA made from RGBA pixels.
formats::ImageBuffer bgra_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

inline constexpr std::string_view kInterfaceMaterialKey = "Material\\UI\\Interface.rsc:resource";
inline constexpr std::string_view kInterfaceTextureKey = "Texture\\UI\\Interface.rsc:resource";
inline constexpr std::string_view kGlyphMaterialKey = "Material\\UI\\FontSmall.rsc:resource";
inline constexpr std::string_view kGlyphTextureKey = "Texture\\UI\\FontSmall.rsc:resource";

// The pictures of the standard sheets, RGBA rows from the top. Interface
// (512 × 512): each sprite's cell a colour of its own inside a dark frame,
// "White" all white, the cells without a sprite clear. Glyphs (256 × 256):
// each glyph's cell a pattern of white blocks drawn from its number, clear
// around them.
std::vector<std::uint8_t> interface_sheet_pixels();
std::vector<std::uint8_t> glyph_sheet_pixels();

// The standard glyph and interface sheets again, each with a material whose
// "diffuse" texture is its picture.
UiPackageBuilder& add_textured_ui_sheets(UiPackageBuilder& b);

// every_class_package with the textured sheets.
std::shared_ptr<formats::ResourceIndex> textured_every_class_package();

}  // namespace hm::testkit

// Writers of scene content blocks and menu scenes, in the layouts that their
// readers read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"

namespace hm::datagen {

// The unit direction through the centre of texel (s, t) of face `face`
// (0 to 5: +x, -x, +y, -y, +z, -z) of a cube image of side × side texels,
// in the faces' usual orientation: what a painted sky cube colours.
std::array<float, 3> cube_texel_direction(int face, std::uint32_t s, std::uint32_t t, std::uint32_t side);

// A decal in the layout of version D.
void write_scene_decal(CrsBuilder& b, const formats::SceneDecal& d, std::uint32_t version);
// The content body in the layout of content.version; up to version 2 the water
// mesh is written as byte runs (a zero byte, a byte count, the bytes).
void write_scene_content_body(CrsBuilder& b, const formats::SceneContent& c);
// The framed block, with content.version as its version.
void write_scene_content_block(CrsBuilder& b, const formats::SceneContent& c);
// The root body of version V; the decal override block (V != 0) has version W
// and writes content.decals_2, content.decals and (W >= 4) content.names. The
// content block holds stored_content when given (what the override then
// replaces), else m.content.
void write_menu_scene_body(CrsBuilder& b, const formats::MenuScene& m, std::uint32_t version,
                           std::uint32_t override_version = 4,
                           const formats::SceneContent* stored_content = nullptr);
std::vector<std::uint8_t> make_menu_scene(const formats::MenuScene& m, std::uint32_t version,
                                          std::uint32_t override_version = 4,
                                          const formats::SceneContent* stored_content = nullptr);

}  // namespace hm::datagen

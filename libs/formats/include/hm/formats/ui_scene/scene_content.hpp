// The scene content block: the ground of a small 3-D scene (terrain grid,
// heights, cells, a ready-made water mesh, decal meshes and further lists).
// Menu scenes hold one, and saved towns carry the same block.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "hm/formats/crs/lists.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

// Opaque vertex records in the renderer's formats.
using WaterVertex = std::array<std::uint8_t, 16>;
using DecalVertex = std::array<std::uint8_t, 20>;

struct SceneDecal {
    CrsReference material;
    std::uint32_t value_1 = 0, value_2 = 0, value_3 = 0, value_4 = 0, value_5 = 0;
    std::uint8_t byte_1 = 0;
    std::uint32_t value_6 = 0;
    // Each flag is held twice: as the flag that the simulation may change and
    // as the byte as read, so that an unchanged flag is written back as read.
    bool flag_1 = false;
    std::uint8_t flag_1_byte = 0;
    std::uint32_t value_7 = 0, value_8 = 0, value_9 = 0, value_10 = 0;
    std::uint32_t value_11 = 0;
    bool flag_2 = false;
    std::uint8_t flag_2_byte = 0;
    bool flag_3 = false;                // from version 2
    std::uint8_t flag_3_byte = 0;
    std::vector<DecalVertex> vertices;  // from version 1
    std::vector<std::uint16_t> indices; // from version 1
    bool operator==(const SceneDecal&) const = default;
};

struct SceneContent {
    std::int32_t size = 0;  // terrain cells per side
    std::uint32_t param_1 = 0, param_2 = 0, param_3 = 0, param_4 = 0, param_5 = 0;
    // Not related to size by the reader: a consumer tests the length before
    // it indexes the (size + 1)² grid.
    std::vector<std::uint16_t> heights;
    CrsReference terrain;
    std::vector<std::uint8_t> cells;  // 4 bytes per cell, 4 × size² (none when size < 1)
    std::vector<WaterVertex> water_vertices;
    std::vector<std::uint16_t> water_indices;
    CrsReference water_material_1;
    CrsReference water_material_2;
    std::vector<std::array<std::uint32_t, 4>> water_list_1;
    std::vector<std::array<std::uint32_t, 4>> water_list_2;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pair_lists;
    std::vector<SceneDecal> decals;
    std::vector<SceneDecal> decals_2;  // empty when read; a menu scene's override fills it
    std::vector<std::uint32_t> values; // from version 4
    std::vector<CrsReference> names;   // from version 6
    std::uint32_t version = 0;         // the block's version as read
    bool operator==(const SceneContent&) const = default;
};

// The byte to write for a flag: the byte as read while the flag's truth still
// matches it, else 0 or 1.
constexpr std::uint8_t scene_flag_byte(bool flag, std::uint8_t as_read) {
    return flag == (as_read != 0) ? as_read : static_cast<std::uint8_t>(flag ? 1 : 0);
}

// One decal in the layout of version D.
FormatResult<SceneDecal> read_scene_decal(CrsReader& r, std::uint32_t version);

// A count (negative: "negative count {}"), then that many decals of version D.
FormatResult<std::vector<SceneDecal>> read_scene_decal_list(CrsReader& r, std::uint32_t version);

// The content body in the layout of the block version V; V is stored.
FormatResult<SceneContent> read_scene_content_body(CrsReader& r, std::uint32_t version);

// The framed block around the content body; the body must use it exactly.
FormatResult<SceneContent> read_scene_content_block(CrsReader& r);

}  // namespace hm::formats

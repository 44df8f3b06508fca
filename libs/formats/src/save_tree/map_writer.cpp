// Writer of the terrain map block, in the layout of block version 3 and later
// that the scene content reader takes back.
#include <algorithm>
#include <limits>

#include "count_writer.hpp"
#include "hm/formats/save_tree/writer.hpp"

namespace hm::formats {
namespace {

using save_tree_detail::put_count;

// Writes bare values, low byte first, so 0x1234 goes out as 34 12. No count is written here: each
// caller puts it first, because a reader could not tell where the list ends without it.
void put_u16s(CrsWriter& w, const std::vector<std::uint16_t>& v) {
    for (const std::uint16_t x : v) {
        crs_writer_put_u8(w, static_cast<std::uint8_t>(x & 0xFF));
        crs_writer_put_u8(w, static_cast<std::uint8_t>(x >> 8));
    }
}

// The order of the puts is the layout itself, so a moved line shifts every field after it. On
// failure the bytes already put stay in w, so the caller must drop the whole output, as
// save_write_state does by returning only the error.
FormatResult<void> put_decal(CrsWriter& w, const SceneDecal& d) {
    HM_CHECK(crs_writer_write_reference(w, d.material));
    for (const std::uint32_t x : {d.value_1, d.value_2, d.value_3, d.value_4, d.value_5}) crs_writer_put_u32(w, x);
    crs_writer_put_u8(w, d.byte_1);
    crs_writer_put_u32(w, d.value_6);
    crs_writer_put_u8(w, scene_flag_byte(d.flag_1, d.flag_1_byte));
    for (const std::uint32_t x : {d.value_7, d.value_8, d.value_9, d.value_10, d.value_11}) crs_writer_put_u32(w, x);
    crs_writer_put_u8(w, scene_flag_byte(d.flag_2, d.flag_2_byte));
    crs_writer_put_u8(w, scene_flag_byte(d.flag_3, d.flag_3_byte));
    HM_CHECK(put_count(w, d.vertices.size(), "map decal vertices"));
    for (const auto& vertex : d.vertices) crs_writer_put_bytes(w, vertex);
    HM_CHECK(put_count(w, d.indices.size(), "map decal indices"));
    put_u16s(w, d.indices);
    return {};
}

}  // namespace

// The checks up to the block's start refuse a map before a single byte is written. Counts and
// references can still fail later, which leaves the block open in w.
FormatResult<void> write_map_component(CrsWriter& w, const MapComponent& map) {
    if (map.version < 3) return core::format_error("writing a MapComponent below version 3 is not supported");
    // The reader takes exactly 4 × size² bytes of cells after the terrain.
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(map.size, 0));
    // A size of 2 needs 4 * 2 * 2 = 16 bytes, and a negative size counts as 0 and so needs an
    // empty list. The product fits 64 bits because side stays below 2^31.
    if (map.cells.size() != 4 * side * side) {
        return core::format_error("map cells hold {} bytes, but a map of size {} has {}", map.cells.size(), map.size,
                                  4 * side * side);
    }
    // Lists that the block's version does not hold would be lost.
    if (map.version < 4 && !map.values.empty()) {
        return core::format_error("map of version {} cannot hold {} values", map.version, map.values.size());
    }
    if (map.version < 6 && !map.names.empty()) {
        return core::format_error("map of version {} cannot hold {} names", map.version, map.names.size());
    }
    if (!w.ids) return core::format_error("the map is written without a reference table");
    // Nothing below writes decals_2, so a filled list is refused rather than dropped in silence.
    if (!map.decals_2.empty()) {
        return core::format_error("map holds {} override decals, which a saved town cannot carry", map.decals_2.size());
    }
    const std::uint64_t size = crs_writer_begin_block(w, map.version);
    crs_writer_put_i32(w, map.size);
    for (const std::uint32_t x : {map.param_1, map.param_2, map.param_3, map.param_4, map.param_5}) {
        crs_writer_put_u32(w, x);
    }
    HM_CHECK(put_count(w, map.heights.size(), "map heights"));
    put_u16s(w, map.heights);
    HM_CHECK(crs_writer_write_reference(w, map.terrain));
    // The cells go out without a count, as their length follows from the size written above. That
    // is why a wrong length has to be refused before this point.
    crs_writer_put_bytes(w, map.cells);
    HM_CHECK(put_count(w, map.water_vertices.size(), "map water vertices"));
    for (const auto& vertex : map.water_vertices) crs_writer_put_bytes(w, vertex);
    HM_CHECK(put_count(w, map.water_indices.size(), "map water indices"));
    put_u16s(w, map.water_indices);
    HM_CHECK(crs_writer_write_reference(w, map.water_material_1));
    HM_CHECK(crs_writer_write_reference(w, map.water_material_2));
    for (const auto* quads : {&map.water_list_1, &map.water_list_2}) {
        HM_CHECK(put_count(w, quads->size(), "map water lists"));
        for (const auto& q : *quads) {
            for (const std::uint32_t x : q) crs_writer_put_u32(w, x);
        }
    }
    HM_CHECK(put_count(w, map.pair_lists.size(), "map pair lists"));
    // Counts nest here: two lists holding 2 and 0 pairs give the count 2, then 2 and four words,
    // then 0.
    for (const auto& pairs : map.pair_lists) {
        HM_CHECK(put_count(w, pairs.size(), "map pairs"));
        for (const auto& [a, b] : pairs) {
            crs_writer_put_u32(w, a);
            crs_writer_put_u32(w, b);
        }
    }
    HM_CHECK(put_count(w, map.decals.size(), "map decals"));
    for (const SceneDecal& d : map.decals) HM_CHECK(put_decal(w, d));
    // These limits must match the refusals at the top. Version 3 holds neither list, versions 4
    // and 5 hold the values, and from 6 on both are written. An empty list still writes its zero
    // count.
    if (map.version >= 4) {
        HM_CHECK(put_count(w, map.values.size(), "map values"));
        for (const std::uint32_t x : map.values) crs_writer_put_u32(w, x);
    }
    if (map.version >= 6) {
        HM_CHECK(put_count(w, map.names.size(), "map names"));
        for (const auto& name : map.names) HM_CHECK(crs_writer_write_reference(w, name));
    }
    crs_writer_end_block(w, size);
    return {};
}

}  // namespace hm::formats

// Reader of the scene content block and its decals.
#include "hm/formats/ui_scene/scene_content.hpp"

#include <algorithm>

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes the scene content block: terrain heights and cells, water geometry, pair lists and
// decals. The block's version is passed from read_scene_content_body to the water and decal
// readers, because their layouts changed with it and they store no version themselves. Decals can
// also be read on their own through read_scene_decal_list, with the version supplied by the
// caller. Everything is read in stored order, and the first failure abandons the whole content.
FormatResult<std::vector<std::array<std::uint32_t, 4>>> read_word_records(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, crs_read_words<4>);
}

template <std::size_t N>
FormatResult<std::array<std::uint8_t, N>> read_record(CrsReader& r) {
    // Asks for exactly N bytes, so the copy below fills the array completely; a short block fails
    // here first.
    HM_TRY(const Bytes b, r.read_bytes(N));
    std::array<std::uint8_t, N> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// Versions up to 2 store the water mesh as byte runs behind a byte that is
// read past: whole 16-byte vertices are kept and the rest skipped.
FormatResult<std::vector<WaterVertex>> read_water_vertices(CrsReader& r, std::uint32_t version) {
    if (version >= 3) {
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        return crs_collect(r, n, read_record<16>);
    }
    HM_CHECK(r.skip(1));
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(const Bytes run, r.read_bytes(n));
    // Here n counts bytes, not vertices. A run of 40 gives 40 / 16 = 2 vertices, and the reader
    // has already passed the 8 left over, so the next field still starts in the right place.
    std::vector<WaterVertex> out(n / 16);
    for (std::size_t i = 0; i < out.size(); ++i) std::copy_n(run.data() + i * 16, 16, out[i].begin());
    return out;
}

FormatResult<std::vector<std::uint16_t>> read_water_indices(CrsReader& r, std::uint32_t version) {
    // As with the vertices, version 3 and later count elements, while older blocks skip one byte
    // and count bytes.
    if (version >= 3) {
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        return crs_read_u16_run(r, n);
    }
    HM_CHECK(r.skip(1));
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(const Bytes run, r.read_bytes(n));
    // A run of 7 bytes gives 3 indices and drops the last byte. Each index is assembled as
    // little-endian, whatever the host's byte order.
    std::vector<std::uint16_t> out(n / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = core::load_u16le(run.data() + i * 2);
    return out;
}

FormatResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> read_pair_list(CrsReader& r) {
    HM_TRY(const std::uint32_t m, crs_read_count(r));
    return crs_collect(r, m, [](CrsReader& c) -> FormatResult<std::pair<std::uint32_t, std::uint32_t>> {
        HM_TRY(const std::uint32_t a, c.read_u32());
        HM_TRY(const std::uint32_t b, c.read_u32());
        return std::pair{a, b};
    });
}

}  // namespace

// Reads one decal whose layout depends on the enclosing block's version. Each flag is kept both as
// its raw byte and as a bool, so a stored 2 gives true without losing the 2.
FormatResult<SceneDecal> read_scene_decal(CrsReader& r, std::uint32_t version) {
    SceneDecal d;
    HM_TRY(d.material, crs_read_reference(r));
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.value_2, r.read_u32());
    HM_TRY(d.value_3, r.read_u32());
    HM_TRY(d.value_4, r.read_u32());
    HM_TRY(d.value_5, r.read_u32());
    HM_TRY(d.byte_1, r.read_u8());
    HM_TRY(d.value_6, r.read_u32());
    HM_TRY(d.flag_1_byte, r.read_u8());
    d.flag_1 = d.flag_1_byte != 0;
    HM_TRY(d.value_7, r.read_u32());
    HM_TRY(d.value_8, r.read_u32());
    HM_TRY(d.value_9, r.read_u32());
    HM_TRY(d.value_10, r.read_u32());
    HM_TRY(d.value_11, r.read_u32());
    HM_TRY(d.flag_2_byte, r.read_u8());
    d.flag_2 = d.flag_2_byte != 0;
    // The flag added in version 2 sits before the mesh added in version 1, so these tests must
    // stay in this order. A version 1 decal has a mesh but no third flag, and a version 0 decal
    // has neither.
    if (version >= 2) {
        HM_TRY(d.flag_3_byte, r.read_u8());
        d.flag_3 = d.flag_3_byte != 0;
    }
    if (version >= 1) {
        HM_TRY(const std::uint32_t nv, crs_read_count(r));
        HM_TRY(d.vertices, crs_collect(r, nv, read_record<20>));
        HM_TRY(const std::uint32_t ni, crs_read_count(r));
        HM_TRY(d.indices, crs_read_u16_run(r, ni));
    }
    return d;
}

FormatResult<std::vector<SceneDecal>> read_scene_decal_list(CrsReader& r, std::uint32_t version) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, [version](CrsReader& c) { return read_scene_decal(c, version); });
}

FormatResult<SceneContent> read_scene_content_body(CrsReader& r, std::uint32_t version) {
    SceneContent s;
    // Keeps the version with the content, so later users can tell absent optional lists from empty
    // ones.
    s.version = version;
    HM_TRY(s.size, r.read_i32());
    HM_TRY(s.param_1, r.read_u32());
    HM_TRY(s.param_2, r.read_u32());
    HM_TRY(s.param_3, r.read_u32());
    HM_TRY(s.param_4, r.read_u32());
    HM_TRY(s.param_5, r.read_u32());
    HM_TRY(const std::uint32_t heights, crs_read_count(r));
    HM_TRY(s.heights, crs_read_u16_run(r, heights));
    HM_TRY(s.terrain, crs_read_reference(r));
    {
        // 4 × size² in 64 bits: a size near 2^31 would overflow 32-bit
        // arithmetic, and the run is tested against the block before it is copied.
        const std::uint64_t side = static_cast<std::uint64_t>(std::max(s.size, 0));
        // The cells have no count of their own; their length follows from size. A size of 256
        // reads 4 × 256 × 256 = 262144 bytes, and a negative size reads none. Even the largest
        // size, 2^31 - 1, gives a product that fits in 64 bits.
        HM_TRY(const Bytes cells, r.read_bytes(4 * side * side));
        s.cells.assign(cells.begin(), cells.end());
    }
    HM_TRY(s.water_vertices, read_water_vertices(r, version));
    HM_TRY(s.water_indices, read_water_indices(r, version));
    HM_TRY(s.water_material_1, crs_read_reference(r));
    HM_TRY(s.water_material_2, crs_read_reference(r));
    HM_TRY(s.water_list_1, read_word_records(r));
    HM_TRY(s.water_list_2, read_word_records(r));
    HM_TRY(const std::uint32_t lists, crs_read_count(r));
    HM_TRY(s.pair_lists, crs_collect(r, lists, read_pair_list));
    HM_TRY(s.decals, read_scene_decal_list(r, version));
    if (version >= 4) {
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        HM_TRY(s.values, crs_collect_u32s(r, n));
    }
    // Names need version 6 here, whereas a menu scene's override block carries them from its own
    // version 4.
    if (version >= 6) {
        HM_TRY(s.names, crs_read_reference_list(r));
    }
    return s;
}

FormatResult<SceneContent> read_scene_content_block(CrsReader& r) {
    return crs_read_block(r, read_scene_content_body);
}

}  // namespace hm::formats

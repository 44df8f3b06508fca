// Fuzzes the walk over a highlight mesh: its sub-mesh records and the bytes
// of its four stores come from the input. Whatever is taken holds whole
// triangles and whole quads, every point is read inside its store, and the
// lists stay within the budget however the records overlap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hm/app/gfx/highlight_mesh.hpp"
#include "hm/core/byte_reader.hpp"

namespace {

using namespace hm;

// Records: a count byte, then that many records of four words (base, first
// index, count, bone word).
bool read_records(core::ByteReader& r, std::vector<std::array<std::uint32_t, 6>>& out) {
    auto n = r.read_u8();
    if (!n) return false;
    for (std::uint8_t i = 0; i < *n; ++i) {
        std::array<std::uint32_t, 6> words{};
        for (std::size_t k = 0; k < 4; ++k) {
            auto w = r.read_u32();
            if (!w) return false;
            words[k] = *w;
        }
        out.push_back(words);
    }
    return true;
}

}  // namespace

// Input: the mask records, the edge records, then the eight store buffers
// (indices and vertex bytes of the rigid mask, skinned mask, rigid edge and
// skinned edge stores), each a u16 length and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::ByteReader r(core::Bytes(data, size));
    formats::HighlightReference reference;
    if (!read_records(r, reference.ranges_1) || !read_records(r, reference.ranges_2)) return 0;
    for (auto& buffer : reference.buffers) {
        auto n = r.read_u16();
        if (!n) break;
        auto bytes = r.read_bytes(*n);
        if (!bytes) break;
        buffer.assign(bytes->begin(), bytes->end());
    }
    // Two bones: one raises, one turns half a turn about z.
    app::HighlightPose pose;
    pose.bones = {{{0, 0, 0, 1}, {0, 0, 1}}, {{0, 0, 1, 0}, {0, 0, 0}}};
    pose.skin = pose.bones;
    std::vector<float> mask, edge;
    app::add_highlight_geometry(reference, pose, mask, edge);
    if (mask.size() % (3 * app::kMaskVertexFloats) != 0) std::abort();
    if (edge.size() % (6 * app::kEdgeVertexFloats) != 0) std::abort();
    if (mask.size() / app::kMaskVertexFloats > app::kHighlightVertexBudget) std::abort();
    if (edge.size() / app::kEdgeVertexFloats > app::kHighlightVertexBudget) std::abort();
    return 0;
}

// Fuzzes the decoding of a package image's levels for the GPU: sizes, cube
// flag, format and level bytes from the input. Every decoded block has the
// size of its level, and the work stays within what the input holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hm/core/byte_reader.hpp"
#include "hm/gfx/texture/texture.hpp"

// Input: format byte, flags byte (bit 0: cube), width and height (u16 each,
// cut to 10 bits), then levels as a u16 length and that many bytes each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hm::core::ByteReader r(hm::core::Bytes(data, size));
    auto format = r.read_u8();
    auto flags = r.read_u8();
    auto w = r.read_u16();
    auto h = r.read_u16();
    if (!format || !flags || !w || !h) return 0;
    hm::formats::ImageBuffer img;
    img.format = static_cast<hm::formats::ImageFormat>(*format % 8);
    img.cube = *flags & 1;
    img.width = *w & 0x3FF;
    img.height = *h & 0x3FF;
    while (true) {
        auto n = r.read_u16();
        if (!n) break;
        auto bytes = r.read_bytes(*n);
        if (!bytes) break;
        img.levels.emplace_back(bytes->begin(), bytes->end());
    }
    const auto blocks = hm::gfx::decode_texture_levels(img);
    if (!blocks) return 0;
    const std::size_t faces = img.cube != 0 ? 6 : 1;
    const std::size_t per_face = img.levels.size() / faces == 0 ? 1 : img.levels.size() / faces;
    if (blocks->size() != faces * per_face) std::abort();
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        const std::size_t j = i % per_face;
        const std::uint64_t lw = j >= 32 ? 1 : std::max<std::uint64_t>(1, img.width >> j);
        const std::uint64_t lh = j >= 32 ? 1 : std::max<std::uint64_t>(1, img.height >> j);
        if ((*blocks)[i].size() != lw * lh * 4) std::abort();
    }
    return 0;
}

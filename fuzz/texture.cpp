// Fuzzes texture decoding: format code, sizes and pixel bytes from the input.
// Checks that every result has the promised size and that the thread count
// never changes a result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hm/core/byte_reader.hpp"
#include "hm/formats/texture/texture.hpp"

using namespace hm::formats;

// Input: format byte, flags byte, then the width and height (two u16, each
// cut to 8 bits so runs stay fast; with flag bit 0, two raw u32 that are
// only tried when they exceed the size limit), then the pixel bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hm::core::ByteReader r(hm::core::Bytes(data, size));
    auto format = r.read_u8();
    auto flags = r.read_u8();
    if (!format || !flags) return 0;
    std::uint32_t w = 0, h = 0;
    if (*flags & 1) {
        auto rw = r.read_u32(), rh = r.read_u32();
        if (!rw || !rh) return 0;
        w = *rw;
        h = *rh;
        const std::uint64_t pixels = std::uint64_t{w == 0 ? 1u : w} * (h == 0 ? 1u : h);
        if (pixels <= kMaxTexturePixels) return 0;
        if (texture_to_rgba_with(2, *format, w, h, r.data.subspan(r.position))) std::abort();
        return 0;
    }
    auto rw = r.read_u16(), rh = r.read_u16();
    if (!rw || !rh) return 0;
    w = *rw & 0xFF;
    h = *rh & 0xFF;
    const hm::core::Bytes pixels = r.data.subspan(r.position);
    auto one = texture_to_rgba_with(1, *format, w, h, pixels);
    auto many = texture_to_rgba_with(3, *format, w, h, pixels);
    if (one.has_value() != many.has_value()) std::abort();
    if (one) {
        if (*one != *many) std::abort();
        if (one->size() != std::size_t{w == 0 ? 1u : w} * (h == 0 ? 1u : h) * 4) std::abort();
    }
    return 0;
}

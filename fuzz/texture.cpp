// Fuzzes texture decoding: format code, sizes and pixel bytes from the input.
// Checks that every result has the promised size, that the thread count never
// changes a result, and that short uncompressed data never claims a buffer
// beyond the bound of kShortTexturePixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/formats/texture/texture.hpp"

using namespace hm::formats;

namespace {

// Sizes cut to 10 bits: up to 1023 × 1023 pixels, so images pass 512 × 512
// and take the chunked path, while one run stays within a few MB.
constexpr std::uint32_t kSizeMask = 0x3FF;

std::uint64_t bytes_needed(std::uint8_t format, std::uint64_t w, std::uint64_t h) {
    switch (format) {
        case kTextureBc1: return (w + 3) / 4 * ((h + 3) / 4) * 8;
        case kTextureBc3: return (w + 3) / 4 * ((h + 3) / 4) * 16;
        case kTextureBgra8: return w * h * 4;
        default: return w * h;
    }
}

}  // namespace

// Input: format byte, flags byte, then the width and height (two u16, each
// cut to 10 bits; with flag bit 0, two raw u32 that are only tried when they
// exceed the size limit), then the pixel bytes. With flag bit 1 the pixel
// bytes are repeated up to what the image needs, so a short input reaches
// large images and the chunked decode.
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
    w = *rw & kSizeMask;
    h = *rh & kSizeMask;
    const std::uint64_t ow = w == 0 ? 1u : w, oh = h == 0 ? 1u : h;
    hm::core::Bytes pixels = r.data.subspan(r.position);
    std::vector<std::uint8_t> tiled;
    if ((*flags & 2) && !pixels.empty()) {
        tiled.resize(bytes_needed(*format, ow, oh));
        for (std::size_t i = 0; i < tiled.size(); ++i) tiled[i] = pixels[i % pixels.size()];
        pixels = tiled;
    }
    auto one = texture_to_rgba_with(1, *format, w, h, pixels);
    auto many = texture_to_rgba_with(3, *format, w, h, pixels);
    if (one.has_value() != many.has_value()) std::abort();
    if (one) {
        if (*one != *many) std::abort();
        if (one->size() != ow * oh * 4) std::abort();
        const bool uncompressed = *format == kTextureAlpha8 || *format == kTextureLuminance8 || *format == kTextureBgra8;
        if (uncompressed && ow * oh > kShortTexturePixels && one->size() > 8 * pixels.size()) std::abort();
    }
    return 0;
}

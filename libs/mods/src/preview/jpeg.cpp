// JPEG thumbnails through TurboJPEG. Its errors come back as return codes (it
// catches libjpeg's own longjmp inside), and a warning such as a truncated
// body counts as a failure, so a half-decoded picture is never shown.
#include <turbojpeg.h>

#include <memory>

#include "decoders.hpp"

namespace hm::mods::preview_detail {

std::optional<DecodedPreview> decode_jpeg(std::span<const std::uint8_t> file) {
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &subsampling, &colorspace) != 0) {
        return std::nullopt;
    }
    // Refused from the header, before the decoder allocates anything of the picture's size.
    if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxPreviewSide) ||
        height > static_cast<int>(kMaxPreviewSide)) {
        return std::nullopt;
    }
    DecodedPreview out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
    // LIMITSCANS: a progressive file of endless scans cannot hold the worker.
    constexpr int kFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), file.data(), file.size(), out.pixels.data(), width, 0, height, TJPF_RGBA,
                      kFlags) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace hm::mods::preview_detail

// PNG thumbnails through libpng. libpng reports errors by longjmp, which must
// never cross a C++ frame that owns something: every libpng call runs in one of
// the two functions of the call layer below, whose frames hold only plain
// values, and the longjmp lands in that same function's setjmp. The C++ side
// owns the structures and the buffers and calls the layer.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "decoders.hpp"

namespace hm::mods::preview_detail {
namespace {

// Everything the call layer touches: plain values only, so a longjmp out of
// libpng skips no destructor.
struct PngJob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t live = 0;  // bytes that libpng holds now, through png_counting_alloc
    std::size_t peak = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::size_t row_bytes = 0;
    png_bytep* rows = nullptr;
};
static_assert(std::is_trivially_destructible_v<PngJob>);

// Each block carries its size in front, so the count can drop on free.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp png_counting_alloc(png_structp png, png_alloc_size_t size) {
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    if (size > kPngDecoderMemoryLimit || job->live + size > kPngDecoderMemoryLimit) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    job->live += size;
    if (job->live > job->peak) job->peak = job->live;
    return block + kBlockHeader;
}

void png_counting_free(png_structp png, png_voidp ptr) {
    if (ptr == nullptr) return;
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    auto* block = static_cast<unsigned char*>(ptr) - kBlockHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    job->live -= size;
    std::free(block);
}

// libpng's own handlers would print; a failure here is only "no picture".
[[noreturn]] void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, std::size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->size - job->at) png_error(png, "truncated");
    std::memcpy(out, job->data + job->at, length);
    job->at += length;
}

// The call layer, part 1: limits, the header, and the transforms that leave
// 8-bit grey, grey and alpha, RGB or RGBA. False on any error.
bool png_layer_read_header(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_read_fn(job->png, job, png_read_memory);
    png_set_user_limits(job->png, kMaxPreviewSide, kMaxPreviewSide);
    png_set_chunk_malloc_max(job->png, kPngDecoderMemoryLimit);
    png_read_info(job->png, job->info);
    png_set_expand(job->png);    // palette to RGB, low bit depths to 8, tRNS to alpha
    png_set_scale_16(job->png);  // 16-bit channels rounded to 8
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    job->width = png_get_image_width(job->png, job->info);
    job->height = png_get_image_height(job->png, job->info);
    job->channels = png_get_channels(job->png, job->info);
    job->row_bytes = png_get_rowbytes(job->png, job->info);
    return png_get_bit_depth(job->png, job->info) == 8;
}

// The call layer, part 2: the first frame's rows into the caller's buffer.
bool png_layer_read_rows(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_read_image(job->png, job->rows);
    return true;
}

}  // namespace

std::optional<DecodedPreview> decode_png(std::span<const std::uint8_t> file, PreviewDecodeStats& stats) {
    PngJob job;
    job.data = file.data();
    job.size = file.size();
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning, &job,
                                       png_counting_alloc, png_counting_free);
    if (job.png == nullptr) return std::nullopt;
    job.info = png_create_info_struct(job.png);
    struct Release {
        PngJob& job;
        PreviewDecodeStats& stats;
        ~Release() {
            png_destroy_read_struct(&job.png, &job.info, nullptr);
            stats.png_peak_bytes = job.peak;
        }
    } release{job, stats};
    if (job.info == nullptr) return std::nullopt;

    if (!png_layer_read_header(&job)) return std::nullopt;
    if (job.width == 0 || job.height == 0 || job.width > kMaxPreviewSide || job.height > kMaxPreviewSide ||
        job.channels < 1 || job.channels > 4 || job.row_bytes != std::size_t{job.width} * job.channels) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> decoded(job.row_bytes * job.height, 0);
    std::vector<png_bytep> rows(job.height);
    for (std::uint32_t y = 0; y < job.height; ++y) rows[y] = decoded.data() + std::size_t{y} * job.row_bytes;
    job.rows = rows.data();
    if (!png_layer_read_rows(&job)) return std::nullopt;

    DecodedPreview out;
    out.width = job.width;
    out.height = job.height;
    const std::size_t pixels = std::size_t{job.width} * job.height;
    out.pixels.resize(pixels * 4);
    const std::uint8_t* in = decoded.data();
    std::uint8_t* px = out.pixels.data();
    switch (job.channels) {
    case 1:  // grey
        for (std::size_t i = 0; i < pixels; ++i, px += 4) px[0] = px[1] = px[2] = in[i], px[3] = 255;
        break;
    case 2:  // grey, alpha
        for (std::size_t i = 0; i < pixels; ++i, px += 4) px[0] = px[1] = px[2] = in[2 * i], px[3] = in[2 * i + 1];
        break;
    case 3:  // red, green, blue
        for (std::size_t i = 0; i < pixels; ++i, px += 4) {
            px[0] = in[3 * i];
            px[1] = in[3 * i + 1];
            px[2] = in[3 * i + 2];
            px[3] = 255;
        }
        break;
    default:  // red, green, blue, alpha
        out.pixels = std::move(decoded);
        break;
    }
    return out;
}

}  // namespace hm::mods::preview_detail

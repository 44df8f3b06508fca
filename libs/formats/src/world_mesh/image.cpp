// Reader of ImageBuffer and the dimensions of its levels.
#include "hm/formats/world/image.hpp"

#include <algorithm>
#include <array>

#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// Stored 1 and 2 are the same kind of block compression.
constexpr std::array<ImageFormat, 8> kStoredFormats{
    ImageFormat::Blocks,     ImageFormat::BlocksAlpha, ImageFormat::BlocksAlpha, ImageFormat::Alpha8,
    ImageFormat::Luminance8, ImageFormat::Bgra8,       ImageFormat::Format6,     ImageFormat::Format7,
};

std::uint32_t level_side(std::uint32_t side, std::size_t level) {
    // A shift by the width of the type or more is undefined; every such level
    // is down to one pixel anyway.
    if (level >= 32) return 1;
    // Each level halves the side, rounding down, and stops at one pixel. A side of 256 at level 3
    // gives 32, 5 at level 1 gives 2, and 4 at level 5 would shift to 0 and gives 1.
    return std::max<std::uint32_t>(1, side >> level);
}

}  // namespace

ImageExtent image_level_extent(const ImageBuffer& image, std::size_t index) {
    std::size_t level = index;
    if (image.cube != 0) {
        // A cube's levels lie in one flat list, taken as six equal runs. With 24 levels per_face
        // is 4, so index 9 is level 9 % 4 = 1, and a width of 256 gives 128. The lower bound of 1
        // matters below six levels, where the division gives 0 and the remainder would be
        // undefined.
        const std::size_t per_face = std::max<std::size_t>(1, image.levels.size() / 6);
        level = index % per_face;
    }
    return ImageExtent{level_side(image.width, level), level_side(image.height, level)};
}

FormatResult<ImageBuffer> read_image_buffer_body(CrsReader& r) {
    ImageBuffer img;
    HM_TRY(img.width, r.read_u32());
    HM_TRY(img.height, r.read_u32());
    HM_TRY(img.cube, r.read_u32());
    HM_TRY(img.kind, r.read_u32());
    HM_TRY(const std::uint32_t format, r.read_u32());
    // The stored number is an index into kStoredFormats, so it is checked before the lookup: 0 to
    // 7 pass, 8 and above are reported as unsupported.
    if (format >= kStoredFormats.size()) return core::unsupported_error("image format {}", format);
    img.format = kStoredFormats[format];
    HM_TRY(const std::uint32_t flag, r.read_u32());
    // This flag takes a full u32, and any value but zero counts as set.
    img.flag = flag != 0;
    HM_TRY(img.word_1, r.read_u32());
    HM_TRY(img.word_2, r.read_u32());
    HM_TRY(img.word_3, r.read_u32());
    HM_TRY(img.word_4, r.read_u32());
    HM_TRY(img.name, crs_read_string(r));
    // For these two kinds reading stops after the name: no level count is read and levels stays
    // empty.
    if (img.kind == 4 || img.kind == 5) return img;
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(img.levels, crs_collect(r, n, [](CrsReader& c) -> FormatResult<std::vector<std::uint8_t>> {
               HM_TRY(const std::uint32_t size, crs_read_count(c));
               HM_TRY(const Bytes bytes, c.read_bytes(size));
               return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
           }));
    return img;
}

// The second argument of the block callback is ignored, as the image body has one layout here.
FormatResult<ImageBuffer> crs_read_image_buffer_block(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_image_buffer_body(b); });
}

// The type name and block reader are parameters, so the same loading path can serve other callers;
// parse_image_buffer passes the plain pair.
FormatResult<Loaded<ImageBuffer>> load_image_buffer_resource(CrsReader& r, std::string_view type_name,
                                                             ImageBufferBlockReader block_reader) {
    return crs_load_resource(r, [&](CrsReader& c, const ResourceHeader& header) {
        return crs_expect_type(
            type_name, [&](CrsReader& b, const ResourceHeader&) { return block_reader(b); }, c, header);
    });
}

FormatResult<ImageBuffer> parse_image_buffer(Bytes bytes) {
    return world_record(crs_read_file(
        bytes, [](CrsReader& r) { return load_image_buffer_resource(r, "ImageBuffer", crs_read_image_buffer_block); }));
}

}  // namespace hm::formats

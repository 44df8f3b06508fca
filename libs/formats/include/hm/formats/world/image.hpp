// ImageBuffer: a texture's levels (a mip chain, or six faces of one for a
// cube) with their pixel format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

// The values are the texture decoder's format codes.
enum class ImageFormat : std::uint8_t {
    Blocks = 0,       // 4x4 block-compressed colour
    BlocksAlpha = 1,  // the same with alpha
    Alpha8 = 2,       // one byte: alpha over white
    Luminance8 = 3,   // one byte: grey, opaque
    Bgra8 = 4,        // blue, green, red, alpha
    Format6 = 5,      // not converted by the texture decoder
    Format7 = 6,      // not converted by the texture decoder
};

struct ImageBuffer {
    std::uint32_t width = 0;   // of level 0
    std::uint32_t height = 0;  // of level 0
    std::uint32_t cube = 0;    // non-zero: the levels hold six faces
    std::uint32_t kind = 0;    // 4 or 5: no levels are stored
    ImageFormat format = ImageFormat::Blocks;
    bool flag = false;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    std::uint32_t word_4 = 0;
    std::string name;
    std::vector<std::vector<std::uint8_t>> levels;  // level 0 first, face after face
    bool operator==(const ImageBuffer&) const = default;
};

struct ImageExtent {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const ImageExtent&) const = default;
};

// The dimensions of the level at index in levels: max(1, width >> i) by
// max(1, height >> i), where i counts within the level's face for a cube.
// A level of 32 or more is 1 by 1.
ImageExtent image_level_extent(const ImageBuffer& image, std::size_t index);

FormatResult<ImageBuffer> read_image_buffer_body(CrsReader& r);
FormatResult<ImageBuffer> crs_read_image_buffer_block(CrsReader& r);

using ImageBufferBlockReader = FormatResult<ImageBuffer> (*)(CrsReader&);
FormatResult<Loaded<ImageBuffer>> load_image_buffer_resource(CrsReader& r, std::string_view type_name,
                                                             ImageBufferBlockReader block_reader);

FormatResult<ImageBuffer> parse_image_buffer(Bytes bytes);

}  // namespace hm::formats

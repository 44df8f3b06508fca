// Image and material resources, and pictures for the standard interface
// sheets, so that a drawn dialog shows its sprites and glyphs apart.
#include "hm/testkit/ui_textures.hpp"

#include <array>

namespace hm::testkit {

using namespace hm::formats;

namespace {

// The stored format numbers, by the decoder's codes.
std::uint32_t stored_format(ImageFormat f) {
    // The stored numbers skip 2, so Alpha8 is 3 and not 2. Leaving out a default lets a compiler
    // warn when a new format has no case here.
    switch (f) {
        case ImageFormat::Blocks: return 0;
        case ImageFormat::BlocksAlpha: return 1;
        case ImageFormat::Alpha8: return 3;
        case ImageFormat::Luminance8: return 4;
        case ImageFormat::Bgra8: return 5;
        case ImageFormat::Format6: return 6;
        case ImageFormat::Format7: return 7;
    }
    // Reached by a value outside the cases above, which is then stored with the number of Blocks.
    return 0;
}

// Writes one texel of a square picture, rows from the top with no padding and four bytes to a
// texel. With side 256, x 3 and y 2 the offset is (2 * 256 + 3) * 4 = 2060. Both x and y must be
// below side, as the index is not checked.
void put(std::vector<std::uint8_t>& px, std::uint32_t side, std::uint32_t x, std::uint32_t y,
         std::array<std::uint8_t, 4> c) {
    const std::size_t at = (std::size_t{y} * side + x) * 4;
    for (std::size_t i = 0; i < 4; ++i) px[at + i] = c[i];
}

}  // namespace

std::vector<std::uint8_t> make_image_buffer(const ImageBuffer& image) {
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& b) {
        b.u32(image.width).u32(image.height).u32(image.cube).u32(image.kind).u32(stored_format(image.format));
        b.u32(image.flag ? 1 : 0).u32(image.word_1).u32(image.word_2).u32(image.word_3).u32(image.word_4);
        b.str(image.name);
        // These two kinds end after the name, without even a level count. The return leaves just
        // the lambda, so make_resource still completes the resource.
        if (image.kind == 4 || image.kind == 5) return;
        b.i32(static_cast<std::int32_t>(image.levels.size()));
        for (const auto& level : image.levels) b.i32(static_cast<std::int32_t>(level.size())).bytes(level);
    });
}

std::vector<std::uint8_t> make_material_instance(std::string_view base,
                                                 const std::vector<std::pair<std::string, std::string>>& textures) {
    return make_resource("MaterialInstance", 0, [&](CrsBuilder& b) {
        b.ref(std::string(base)).i32(static_cast<std::int32_t>(textures.size()));
        for (const auto& [name, key] : textures) b.str(name).ref(key);
        // Written after the textures even if there are none: an empty list gives the base, a count
        // of 0 and this 0.
        b.i32(0);
    });
}

// Takes bytes in RGBA order and stores them as the single level of a BGRA image by swapping the
// first and third byte of each texel. Bytes after the last whole texel are copied unswapped: of 10
// bytes, 8 and 9 stay as they are. The caller must make width and height agree with the data.
ImageBuffer bgra_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    ImageBuffer image;
    image.width = width;
    image.height = height;
    image.format = ImageFormat::Bgra8;
    std::vector<std::uint8_t> level(rgba.begin(), rgba.end());
    for (std::size_t i = 0; i + 3 < level.size(); i += 4) std::swap(level[i], level[i + 2]);
    image.levels = {std::move(level)};
    return image;
}

// Sprite n gets the cell in column n % 8 and row n / 8, so sprite 10 starts at x 128, y 64. The
// grid has room for 64 sprites; a larger count would write past the buffer. Cells without a sprite
// stay transparent.
std::vector<std::uint8_t> interface_sheet_pixels() {
    constexpr std::uint32_t kSide = 512, kCell = 64, kGrid = 8, kFrame = 6;
    const std::size_t sprites = interface_sheet().sprites.size();
    std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4, 0);
    for (std::size_t n = 0; n < sprites; ++n) {
        const auto cx = static_cast<std::uint32_t>(n % kGrid) * kCell,
                   cy = static_cast<std::uint32_t>(n / kGrid) * kCell;
        const auto k = static_cast<std::uint32_t>(n);
        // Channels range from 70 to 249, so they fit a byte and stay brighter than the frame.
        // Sprite 1 gets 123, 167, 221. The factors share no divisor with 180, so a channel repeats
        // only after 180 sprites.
        const std::array<std::uint8_t, 4> fill{static_cast<std::uint8_t>(70 + (k * 53) % 180),
                                               static_cast<std::uint8_t>(70 + (k * 97) % 180),
                                               static_cast<std::uint8_t>(70 + (k * 151) % 180), 255};
        for (std::uint32_t y = 0; y < kCell; ++y) {
            for (std::uint32_t x = 0; x < kCell; ++x) {
                const bool frame = x < kFrame || y < kFrame || x >= kCell - kFrame || y >= kCell - kFrame;
                std::array<std::uint8_t, 4> c = frame ? std::array<std::uint8_t, 4>{40, 30, 20, 255} : fill;
                // Replaces frame and fill alike, which makes the first cell plain white to its
                // edges.
                if (n == 0) c = {255, 255, 255, 255};
                put(px, kSide, cx + x, cy + y, c);
            }
        }
    }
    return px;
}

// Uses the same cell scheme with 16 cells of 16 texels to a row, which leaves room for 256 glyphs.
std::vector<std::uint8_t> glyph_sheet_pixels() {
    constexpr std::uint32_t kSide = 256, kCell = 16, kGrid = 16, kBlock = 4;
    const std::size_t glyphs = test_font().glyphs.size();
    std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4, 0);
    for (std::size_t n = 0; n < glyphs; ++n) {
        const auto cx = static_cast<std::uint32_t>(n % kGrid) * kCell,
                   cy = static_cast<std::uint32_t>(n / kGrid) * kCell;
        // Sixteen blocks of 4 × 4 texels, each white where its bit of the
        // glyph's pattern is set; the space (glyph 0) stays clear.
        const std::uint32_t pattern = n == 0 ? 0u : (static_cast<std::uint32_t>(n) * 2654435761u) >> 16;
        for (std::uint32_t y = 0; y < kCell; ++y) {
            for (std::uint32_t x = 0; x < kCell; ++x) {
                // Four blocks to a row: x 9, y 5 lies in block column 2 of row 1, which is bit 6.
                const std::uint32_t bit = (y / kBlock) * (kCell / kBlock) + x / kBlock;
                const bool on = ((pattern >> bit) & 1u) != 0;
                // Clear texels are white too and differ in alpha alone, so blending between
                // neighbours brings no dark edge into a glyph.
                put(px, kSide, cx + x, cy + y,
                    on ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                       : std::array<std::uint8_t, 4>{255, 255, 255, 0});
            }
        }
    }
    return px;
}

// Links each sheet to a material and the material to a texture, all by key. The interface sheet
// goes under the key that the dialog's elements already refer to, so they need no change to be
// drawn with pictures.
UiPackageBuilder& add_textured_ui_sheets(UiPackageBuilder& b) {
    formats::SpriteSheet interface = interface_sheet();
    interface.material = std::string(kInterfaceMaterialKey);
    b.sheet(kInterfaceSheetKey, interface);
    b.add(kInterfaceMaterialKey,
          make_material_instance("Material\\UI\\Interface.rsc", {{"diffuse", std::string(kInterfaceTextureKey)}}));
    // The size given here must equal kSide of the function that paints the pixels, as must the 256
    // of the glyph sheet below.
    b.add(kInterfaceTextureKey, make_image_buffer(bgra_image(512, 512, interface_sheet_pixels())));

    formats::SpriteSheet glyphs = glyph_sheet_for(test_font());
    glyphs.material = std::string(kGlyphMaterialKey);
    b.sheet(kTestGlyphSheetKey, glyphs);
    b.add(kGlyphMaterialKey,
          make_material_instance("Material\\UI\\Font.rsc", {{"diffuse", std::string(kGlyphTextureKey)}}));
    b.add(kGlyphTextureKey, make_image_buffer(bgra_image(256, 256, glyph_sheet_pixels())));
    return b;
}

std::shared_ptr<formats::ResourceIndex> textured_every_class_package() {
    UiPackageBuilder b;
    add_standard_ui_assets(b);
    add_every_class_dialog(b);
    add_textured_ui_sheets(b);
    return b.index();
}

}  // namespace hm::testkit

// The demo's text in a real typeface: DejaVu Sans from Debian's
// fonts-dejavu-core, rasterised by FreeType into the glyph sheet and metrics
// of the font resource the demo's dialogs name. The font file is checked by
// its size and checksum, so that every build writes the same bytes; another
// file stops the build instead of changing the demo quietly.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "hm/core/crc32.hpp"
#include "hm/formats/datagen/document_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using namespace hm::formats;
using namespace hm::datagen;

struct FontFile {
    const char* path;
    std::size_t size;
    std::uint32_t crc;
};

// As Debian 12's fonts-dejavu-core (2.37-6) installs it.
constexpr FontFile kDejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 759720, 0xd74c30b5};
constexpr const char* kFontPackage = "fonts-dejavu-core";

struct FaceSource {
    const FontFile* file;
    const char* name;         // the font's own name, quoted in reports of missing characters
    std::string_view font_key;
    std::string_view sheet_key;
    std::uint32_t pixels;     // the em in pixels
};

// The dialogs' font: 12 pixels to the em reads at 640 × 360 and at
// 1280 × 800 alike, since the dialogs are laid out in pixels; the documents'
// headings take it at 20.
constexpr FaceSource kFaces[] = {
    {&kDejaVuSans, "DejaVu Sans 12", kTestFontKey, kTestGlyphSheetKey, 12},
    {&kDejaVuSans, "DejaVu Sans 20", kLargeFontKey, kLargeGlyphSheetKey, 20},
};

// Beside Latin-1, the punctuation that texts set by hand tend to use.
constexpr char32_t kExtraCodePoints[] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
                                         0x2022, 0x2026, 0x20AC, 0x2212};
constexpr std::uint32_t kSheetWidth = 256;
constexpr std::int32_t kNoGlyph = 0xFFFF;

std::vector<char32_t> covered_code_points() {
    std::vector<char32_t> out;
    for (char32_t c = 32; c < 127; ++c) out.push_back(c);
    for (char32_t c = 160; c < 256; ++c) out.push_back(c);
    for (const char32_t c : kExtraCodePoints) out.push_back(c);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_checked(const FontFile& f) {
    std::ifstream in(f.path, std::ios::binary);
    if (!in) return std::unexpected(std::string(f.path) + " is missing: install the Debian package " + kFontPackage);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint32_t crc = core::crc32(bytes);
    if (bytes.size() != f.size || crc != f.crc) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "%s is not the font the demo is made with (%zu bytes, CRC-32 %08x; wanted %zu bytes, %08x): "
                      "install Debian 12's package %s",
                      f.path, bytes.size(), crc, f.size, f.crc, kFontPackage);
        return std::unexpected(std::string(text));
    }
    return bytes;
}

struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
};

struct RenderedGlyph {
    FontGlyph metrics;
    Bitmap bitmap;
};

// The sheet's rows of glyphs, left to right, a row as high as its tallest
// glyph, with a clear texel around every glyph so that filtering at its edge
// takes nothing from a neighbour.
struct Packed {
    std::uint32_t height = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;  // top-left of each glyph
};

Packed pack(const std::vector<RenderedGlyph>& glyphs) {
    Packed p;
    std::uint32_t x = 1, y = 1, row = 0;
    for (const RenderedGlyph& g : glyphs) {
        if (x + g.bitmap.width + 1 > kSheetWidth) {
            x = 1;
            y += row + 1;
            row = 0;
        }
        p.at.emplace_back(x, y);
        x += g.bitmap.width + 1;
        row = std::max(row, g.bitmap.height);
    }
    p.height = std::bit_ceil(y + row + 1);
    return p;
}

std::expected<void, std::string> put_face(ResourceSet& set, FT_Library library, const FaceSource& source) {
    auto bytes = read_checked(*source.file);
    if (!bytes) return std::unexpected(bytes.error());
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &face) != 0)
        return std::unexpected(std::string("FreeType cannot read ") + source.file->path);
    FT_Set_Pixel_Sizes(face, 0, source.pixels);

    Font font;
    font.name = source.name;
    const std::int32_t ascent = static_cast<std::int32_t>(face->size->metrics.ascender >> 6);
    const std::int32_t descent = static_cast<std::int32_t>(-(face->size->metrics.descender >> 6));
    font.line_height = ascent + descent;
    font.descent = descent;
    font.glyph_sheet = std::string(source.sheet_key);

    std::vector<RenderedGlyph> glyphs;
    std::vector<char32_t> mapped;
    for (const char32_t c : covered_code_points()) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        RenderedGlyph g;
        g.bitmap.width = slot->bitmap.width;
        g.bitmap.height = slot->bitmap.rows;
        for (std::uint32_t r = 0; r < g.bitmap.height; ++r) {
            const std::uint8_t* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(r) * slot->bitmap.pitch;
            g.bitmap.alpha.insert(g.bitmap.alpha.end(), row, row + g.bitmap.width);
        }
        const auto advance = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
        g.metrics.before = slot->bitmap_left;
        g.metrics.width = static_cast<std::int32_t>(g.bitmap.width);
        g.metrics.after = advance - g.metrics.before - g.metrics.width;
        g.metrics.offset = slot->bitmap_top - static_cast<std::int32_t>(g.bitmap.height);
        glyphs.push_back(std::move(g));
        mapped.push_back(c);
    }
    FT_Done_Face(face);

    font.char_map.assign(static_cast<std::size_t>(mapped.back()) + 1, kNoGlyph);
    for (std::size_t i = 0; i < mapped.size(); ++i) font.char_map[mapped[i]] = static_cast<std::int32_t>(i);

    const Packed packed = pack(glyphs);
    std::vector<std::uint8_t> texels(std::size_t{kSheetWidth} * packed.height, 0);
    SpriteSheet sheet;
    sheet.text_1 = source.name;
    sheet.width = kSheetWidth;
    sheet.height = packed.height;
    const std::string key(source.sheet_key);
    const std::string file = key.substr(0, key.find(':'));
    sheet.material = file + ":material";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto& [x, y] = packed.at[i];
        const Bitmap& b = glyphs[i].bitmap;
        for (std::uint32_t r = 0; r < b.height; ++r)
            std::copy_n(b.alpha.begin() + static_cast<std::ptrdiff_t>(r * b.width), b.width,
                        texels.begin() + static_cast<std::ptrdiff_t>((y + r) * kSheetWidth + x));
        Sprite s;
        s.name = "g" + std::to_string(i);
        s.width = static_cast<std::int32_t>(b.width);
        s.height = static_cast<std::int32_t>(b.height);
        s.left = static_cast<float>(x) / static_cast<float>(kSheetWidth);
        s.top = static_cast<float>(y) / static_cast<float>(packed.height);
        s.right = static_cast<float>(x + b.width) / static_cast<float>(kSheetWidth);
        s.bottom = static_cast<float>(y + b.height) / static_cast<float>(packed.height);
        sheet.sprites.push_back(std::move(s));
        font.glyphs.push_back(glyphs[i].metrics);
    }
    set.put(file + ":image", image_buffer_resource(kSheetWidth, packed.height, ImageFormat::Alpha8, {texels}, source.name));
    set.put(file + ":material", material_resource(std::nullopt, {{"diffuse", file + ":image"}}));
    set.put(key, make_sprite_sheet(sheet));
    set.put(source.font_key, make_font(font));
    return {};
}

}  // namespace

std::expected<void, std::string> put_demo_fonts(datagen::ResourceSet& set) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::unexpected(std::string("FreeType does not start"));
    std::expected<void, std::string> result;
    for (const FaceSource& source : kFaces) {
        result = put_face(set, library, source);
        if (!result) break;
    }
    FT_Done_FreeType(library);
    return result;
}

}  // namespace hm::demo

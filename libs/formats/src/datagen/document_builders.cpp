// The sample document's dialog, its large font and its capture.
#include "hm/formats/datagen/document_builders.hpp"

#include "hm/formats/datagen/capture_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only, named apart from those of the other writers
// that share its translation unit in a unity build.
namespace document_sample_parts {

constexpr std::string_view kBase = "Dialog\\DocumentSample.rsc:";
constexpr std::string_view kStrings = "Dialog\\StringTable.rsc:documentSample";
constexpr std::string_view kCaptureList = "Dialog\\DocumentSample.rsc:captures";

std::string key(std::string_view name) { return std::string(kBase) + std::string(name); }

// Every glyph and metric of the interface font twice as large; the glyphs'
// texture rectangles stay those of the interface font's sheet.
Font large_font() {
    Font f = test_font(std::string(kLargeGlyphSheetKey));
    f.name = "FontLarge";
    f.line_height *= 2;
    f.descent *= 2;
    for (FontGlyph& g : f.glyphs) g = FontGlyph{g.before * 2, g.after * 2, g.width * 2, g.offset * 2};
    return f;
}

SpriteSheet large_glyph_sheet() {
    SpriteSheet s = glyph_sheet_for(test_font());
    for (Sprite& sprite : s.sprites) {
        sprite.width *= 2;
        sprite.height *= 2;
    }
    return s;
}

// A green plate with an icon, a second icon cut by a clip rectangle to its
// upper half, and a gold tick.
SpriteCapture sample_capture() {
    SpriteCapture c;
    c.sheets = {std::string(kInterfaceSheetKey)};
    c.width = 64;
    c.height = 32;
    c.sprites = {{"White", 0, 0, 64, 32, 0, 0xFF2E4A36},
                 {"Icon", 4, 8, 20, 24, 0, 0xFFFFFFFF},
                 {"", 24, 0, 56, 16, kCaptureClipRect, 0},
                 {"Icon", 28, 4, 44, 20, 0, 0xFFC0E0FF},
                 {"", 0, 0, 0, 0, kCaptureClipEnd, 0},
                 {"Tick", 48, 18, 58, 28, 0, 0xFFE8C040}};
    return c;
}

std::string sample_markup() {
    return "^f1^c1A town by the river^p"
           "^f0^c0Your people need food, wood and a roof before the first winter comes. ^n"
           "^lb^li Build a ^c1house^c0 for every family. ^n"
           "^li Send a forager to the berry bushes. ^n"
           "^li Keep the storehouse full. ^n^le^p"
           "^vc^d" + std::string(kDocumentSampleCaptureKey) + " ^s Read ^ab" + std::string(kDocumentSampleLink) +
           "^c1the first steps^ae to begin. ^n";
}

}  // namespace document_sample_parts

std::vector<std::pair<std::string, Resource>> document_sample_resources() {
    using namespace document_sample_parts;
    std::vector<std::pair<std::string, Resource>> out;
    out.emplace_back(std::string(kLargeFontKey), make_font(large_font()));
    out.emplace_back(std::string(kLargeGlyphSheetKey), make_sprite_sheet(large_glyph_sheet()));
    out.emplace_back(std::string(kStrings), make_string_table({{"page", sample_markup()}}));
    out.emplace_back(std::string(kDocumentSampleCaptureKey), make_sprite_capture(sample_capture()));
    CaptureList list;
    list.entries = {std::string(kDocumentSampleCaptureKey)};
    out.emplace_back(std::string(kCaptureList), make_capture_list(list));

    DocumentTextDescription doc;
    doc.string_table = std::string(kStrings);
    doc.text_key = "page";
    doc.sprite_sheet = std::string(kInterfaceSheetKey);
    doc.bullet_sprites = {"Tick", "Tick"};
    doc.underline_sprite = "White";
    doc.link_colour = 0xFF80C8FF;
    doc.hover_link_colour = 0xFFFFF080;
    doc.pressed_link_colour = 0xFFFF9040;
    doc.indent = 16;
    doc.width = 400;
    doc.fonts = {std::string(kTestFontKey), std::string(kLargeFontKey)};
    doc.sheets = {std::string(kInterfaceSheetKey)};
    doc.colours = {0xFFFFFFFF, 0xFFE8C040};
    doc.capture_list = std::string(kCaptureList);
    ElementCommon centred = ui_common();
    centred.alignment = 4;
    out.emplace_back(key("document"), element_of(doc, centred));

    // The screen behind dimmed, the document at its centre.
    ElementCommon stretched = ui_common();
    stretched.flags = 0x4 | 0x8;
    stretched.colour = 0xE0101418;
    out.emplace_back(key("dim"), element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "White", 0, 0}},
                                            stretched));
    ElementCommon root = ui_common();
    root.flags = 0x4 | 0x8;
    out.emplace_back(key("root"), element_of(GroupDescription{{key("dim"), key("document")}}, root));
    Dialog d;
    d.root = key("root");
    out.emplace_back(std::string(kDocumentSampleDialogKey), make_dialog(d));
    return out;
}

UiPackageBuilder& add_document_sample(UiPackageBuilder& b) {
    for (auto& [k, bytes] : document_sample_resources()) b.add(k, std::move(bytes));
    return b;
}

void put_document_sample(ResourceSet& set) {
    for (auto& [k, bytes] : document_sample_resources()) set.put(k, std::move(bytes));
}

}  // namespace hm::datagen

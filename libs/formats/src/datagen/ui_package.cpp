// Interface packages: a builder keyed by resource keys, and the small standard
// font, sheets and string tables that test dialogs and the demo data use.
#include <array>

#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"

namespace hm::datagen {

using namespace hm::formats;

namespace {

// Sprite n of a sheet laid out as a grid of the given number of columns and
// rows, so that a dump tells the sprites apart by their texture rectangles.
Sprite sprite(std::string_view name, std::int32_t w, std::int32_t h, std::size_t n, std::size_t grid) {
    Sprite s;
    s.name = std::string(name);
    s.width = w;
    s.height = h;
    // A cell's side is a fraction of the whole texture, so the rectangle depends on n and grid but
    // not on w and h. With n = 10 and grid = 8 the cell is 0.125, column 2 and row 1, which gives
    // left 0.25, top 0.125, right 0.375 and bottom 0.25. The grid must not be 0, and n has to stay
    // below grid * grid or the rectangle runs past 1.0.
    const float cell = 1.0f / static_cast<float>(grid);
    s.left = static_cast<float>(n % grid) * cell;
    s.top = static_cast<float>(n / grid) * cell;
    s.right = s.left + cell;
    s.bottom = s.top + cell;
    return s;
}

}  // namespace

// Sets only the colour and the minimum size; the other fields keep the defaults of ElementCommon.
// Callers that need an alignment or margins change the returned copy.
ElementCommon ui_common(std::int32_t min_width, std::int32_t min_height) {
    ElementCommon c;
    c.colour = 0xFFFFFFFF;
    c.min_width = min_width;
    c.min_height = min_height;
    return c;
}

// The entry is stored under what pkg_resource_key makes of the key, not under the text as given.
// Adding a key again replaces the earlier bytes, so a test can put in the standard assets first
// and then override one of them.
UiPackageBuilder& UiPackageBuilder::add(std::string_view key, std::vector<std::uint8_t> bytes) {
    entries_.insert_or_assign(pkg_resource_key(key), std::move(bytes));
    return *this;
}

// Serialises at once with the default options and block version, so the builder keeps bytes and
// not the description.
UiPackageBuilder& UiPackageBuilder::element(std::string_view key, ElementKind kind, ElementCommon c) {
    ControlDescription d;
    d.common = std::move(c);
    d.kind = std::move(kind);
    return add(key, make_element(d));
}

// This and the writers below all end in add(), so they share its handling of keys and its rule
// that the last one added wins.
UiPackageBuilder& UiPackageBuilder::dialog(std::string_view key, const Dialog& d) { return add(key, make_dialog(d)); }
UiPackageBuilder& UiPackageBuilder::font(std::string_view key, const Font& f) { return add(key, make_font(f)); }
UiPackageBuilder& UiPackageBuilder::sheet(std::string_view key, const SpriteSheet& s) {
    return add(key, make_sprite_sheet(s));
}
UiPackageBuilder& UiPackageBuilder::string_table(std::string_view key,
                                                 const std::vector<std::pair<std::string, std::string>>& entries) {
    return add(key, make_string_table(entries));
}

// Builds a new package from the current entries on each call and leaves the builder as it was.
// Entries added later therefore show up only in packages made afterwards.
PkgFile UiPackageBuilder::package() const {
    PkgFile pkg;
    pkg.name = "ui-test";
    for (const auto& [name, bytes] : entries_) add_entry(pkg, name, bytes);
    return pkg;
}

// Takes the package through its written form and parses that again, so the resources are found the
// way they would be in a real package and not straight from the builder's map. If the header does
// not parse, the caller gets an empty index, not a null pointer.
std::shared_ptr<ResourceIndex> UiPackageBuilder::index() const {
    auto index = std::make_shared<ResourceIndex>();
    auto parsed = pkg_parse_header(write_package(package()));
    if (parsed) pkg_mount(*index, std::move(*parsed));
    return index;
}

Font test_font(std::optional<std::string> glyph_sheet) {
    Font f;
    f.name = "FontSmall";
    f.line_height = 12;
    f.descent = 2;
    f.glyph_sheet = std::move(glyph_sheet);
    // Each of the 128 codes starts at 0xFFFF, and the loop then replaces the entries from 32 to
    // 126. Control codes and 127 keep the starting value.
    f.char_map.assign(128, 0xFFFF);
    for (std::int32_t c = 32; c < 127; ++c) {
        // The map entry must equal the position of the glyph pushed on the next line, which holds
        // because both start at 0 and advance together. Code 65, 'A', gets 33, and the last code,
        // 126, gets 94, so there are 95 glyphs.
        f.char_map[static_cast<std::size_t>(c)] = c - 32;
        f.glyphs.push_back(FontGlyph{0, 1, 5, 0});
    }
    return f;
}

// Sprite i belongs to glyph i of the font, so the sheet must be made from the very font it serves.
// The grid of 16 by 16 has room for 256 glyphs; the last one of the test font, number 94, falls in
// row 5, column 14.
SpriteSheet glyph_sheet_for(const Font& font, std::int32_t w, std::int32_t h) {
    SpriteSheet s;
    s.width = 256;
    s.height = 256;
    for (std::size_t i = 0; i < font.glyphs.size(); ++i)
        s.sprites.push_back(sprite("g" + std::to_string(i), w, h, i, 16));
    return s;
}

SpriteSheet interface_sheet() {
    struct Named {
        std::string_view name;
        std::int32_t w, h;
    };
    // The place in this table decides the texture rectangle, so a name inserted in the middle
    // shifts all those after it. "Tick" at index 6, for instance, has left 0.75 and top 0. The 64
    // entries fill the grid of 8 by 8 exactly; one more would start at top 1.0 and needs a larger
    // grid.
    static constexpr std::array<Named, 64> kSprites{{
        {"White", 4, 4},
        {"Icon", 16, 16},
        {"FaceNormal", 60, 20},
        {"FaceDisabled", 60, 20},
        {"FaceHover", 60, 20},
        {"FacePressed", 60, 20},
        {"Tick", 10, 10},
        {"BorderTL", 4, 4},
        {"BorderT", 8, 4},
        {"BorderTR", 4, 4},
        {"BorderL", 4, 8},
        {"BorderC", 8, 8},
        {"BorderR", 4, 8},
        {"BorderBL", 4, 4},
        {"BorderB", 8, 4},
        {"BorderBR", 4, 4},
        {"Frame0", 12, 12},
        {"Frame1", 12, 12},
        {"SliderLeft", 4, 8},
        {"SliderTrack", 8, 8},
        {"SliderRight", 4, 8},
        {"SliderThumb", 10, 14},
        {"SliderThumbHover", 10, 14},
        {"ScrollStart", 6, 12},
        {"ScrollMiddle", 8, 12},
        {"ScrollEnd", 6, 12},
        {"ThumbStart", 3, 12},
        {"ThumbMiddle", 4, 12},
        {"ThumbEnd", 3, 12},
        {"BarStart", 4, 10},
        {"BarMiddle", 8, 10},
        {"BarEnd", 4, 10},
        {"BackMiddle", 8, 10},
        // The icons of the town's notifications, by icon number.
        {"EventIcon0", 32, 32},
        {"EventIcon1", 32, 32},
        {"EventIcon2", 32, 32},
        {"EventIcon3", 32, 32},
        {"EventIcon4", 32, 32},
        {"EventIcon5", 32, 32},
        {"EventIcon6", 32, 32},
        {"EventIcon7", 32, 32},
        {"EventIcon8", 32, 32},
        {"EventIcon9", 32, 32},
        {"EventIcon10", 32, 32},
        {"EventIcon11", 32, 32},
        {"EventIcon12", 32, 32},
        {"EventIcon13", 32, 32},
        // The toolbar's buttons, each a whole button face with its picture.
        {"IconBuild", 32, 32},
        {"IconEvents", 32, 32},
        {"IconOptions", 32, 32},
        {"IconTown", 32, 32},
        {"IconCameraNorth", 32, 32},
        {"IconCameraSouth", 32, 32},
        {"IconSlower", 32, 32},
        {"IconPause", 32, 32},
        {"IconPlay", 32, 32},
        {"IconFaster", 32, 32},
        {"IconHouse", 32, 32},
        {"IconStorehouse", 32, 32},
        {"IconSawmill", 32, 32},
        {"IconWoodcutter", 32, 32},
        {"IconForager", 32, 32},
        {"IconShed", 32, 32},
        {"IconRoad", 32, 32},
    }};
    SpriteSheet s;
    s.text_1 = "Interface";
    s.width = 512;
    s.height = 512;
    // The grid passed here has to hold the whole table: 8 * 8 = 64.
    for (std::size_t i = 0; i < kSprites.size(); ++i)
        s.sprites.push_back(sprite(kSprites[i].name, kSprites[i].w, kSprites[i].h, i, 8));
    return s;
}

// Font and glyph sheet are made from the same Font object, which keeps glyph numbers and sprites
// in step. Since keys replace each other, calling this after a test's own assets would overwrite
// those stored under the same keys.
UiPackageBuilder& add_standard_ui_assets(UiPackageBuilder& b) {
    const Font font = test_font();
    b.font(kTestFontKey, font);
    b.sheet(kTestGlyphSheetKey, glyph_sheet_for(font));
    b.sheet(kInterfaceSheetKey, interface_sheet());
    b.string_table(kTestStringsKey,
                   {{"hello", "Hello"}, {"title", "Title"}, {"tip", "A tip"}, {"long", "A rather long line of text"}});
    b.string_table(kTestItemsKey, {{"a", "One"}, {"b", "Two"}, {"c", "Three"}});
    return b;
}

}  // namespace hm::datagen

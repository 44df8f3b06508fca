// The boot's interface resources and the global game data's lists.
#include "hm/formats/datagen/boot_builders.hpp"

#include <optional>

namespace hm::datagen {

using namespace hm::formats;

namespace {

// The string is built explicitly because a string_view does not convert to one by itself.
CrsReference key_ref(std::string_view key) { return std::string(key); }

// Starts from the common defaults and changes only the alignment and the top margin.
ElementCommon centred(std::int32_t margin_top = 0) {
    ElementCommon c = ui_common();
    c.alignment = 4;
    c.margin_top = margin_top;
    return c;
}

// The key is looked up in the boot string table, so it has to match an entry that
// boot_interface_resources puts there.
TextPart boot_text(std::string_view key) {
    TextPart t;
    t.font = key_ref(kTestFontKey);
    t.string_table = key_ref(kBootStringsKey);
    t.text_key = std::string(key);
    t.text_align = 1;
    t.shadow = true;
    return t;
}

// A dialog whose root group fills the screen and holds the given elements
// stacked down its middle.
void put_screen_dialog(std::vector<std::pair<std::string, Resource>>& out, std::string_view file,
                       const std::vector<std::pair<std::string, Resource>>& children) {
    // Prefixes each element's name with its file, as in "Dialog/Loading.rsc:textTitle". Children
    // must not be called "column", "root" or "resource", since those names are added below under
    // the same prefix.
    const std::string base = std::string(file) + ":";
    std::vector<CrsReference> column;
    for (const auto& [name, bytes] : children) {
        out.emplace_back(base + name, bytes);
        // The ribbon refers to its children by key, and their order in the input is their order in
        // the column.
        column.push_back(base + name);
    }
    out.emplace_back(base + "column", element_of(RibbonDescription{true, false, 8, column}, centred()));
    ElementCommon root = ui_common();
    root.flags = 0x4 | 0x8;  // stretched over the screen
    out.emplace_back(base + "root", element_of(GroupDescription{{key_ref(base + "column")}}, root));
    Dialog d;
    // The dialog holds just the root's key. From there the chain runs by key through root and
    // column to the children, so a renamed element must be renamed where it is referred to as
    // well.
    d.root = base + "root";
    out.emplace_back(base + "resource", make_dialog(d));
}

}  // namespace

// These pairs become a string table of their own under kLoadingDetailsKey, apart from the boot
// strings that the dialogs' text parts name.
std::vector<std::pair<std::string, std::string>> boot_loading_details() {
    return {{"detail0", "Loading"},
            {"detail1", "Counting the trees"},
            {"detail2", "Sharpening the axes"},
            {"detail3", "Stacking the logs"},
            {"detail4", "Waking the citizens"}};
}

std::vector<std::pair<std::string, Resource>> boot_interface_resources() {
    std::vector<std::pair<std::string, Resource>> out;
    // One Font feeds both the font resource and its glyph sheet; two differing fonts would leave
    // the sheet out of step with the glyphs.
    const Font font = test_font();
    out.emplace_back(std::string(kTestFontKey), make_font(font));
    out.emplace_back(std::string(kTestGlyphSheetKey), make_sprite_sheet(glyph_sheet_for(font)));
    out.emplace_back(std::string(kInterfaceSheetKey), make_sprite_sheet(interface_sheet()));
    out.emplace_back(std::string(kBootStringsKey),
                     make_string_table({{"splashTitle", "Hollen-Mark"},
                                        {"splashLine", "a town-building engine"},
                                        {"loadingTitle", "Loading"},
                                        {"loadingDetail", ""}}));
    out.emplace_back(std::string(kLoadingDetailsKey), make_string_table(boot_loading_details()));

    // The six cursors, each with an image of its own: 32 × 32, the arrow's
    // hot spot at its tip, the others' at their centre.
    for (const std::string_view name : kBootCursorNames) {
        // For "Arrow" this gives "Cursor/ArrowImage.rsc:resource", while the cursor itself goes
        // under "Cursor/Arrow.rsc:cursor". The cursor finds its picture through this key, so both
        // uses share the one variable.
        const std::string image = "Cursor/" + std::string(name) + "Image.rsc:resource";
        SpriteSheet sheet;
        sheet.text_1 = std::string(name);
        sheet.width = 32;
        sheet.height = 32;
        Sprite sprite;
        sprite.name = std::string(name);
        sprite.width = 32;
        sprite.height = 32;
        // Sprite edges are fractions of the sheet, not pixels: 1 is the far edge of the 32-pixel
        // sheet.
        sprite.right = 1;
        sprite.bottom = 1;
        sheet.sprites.push_back(sprite);
        out.emplace_back(image, make_sprite_sheet(sheet));
        // 16 is half the sheet's side and must follow if the 32 above changes.
        const std::int32_t hot = name == "Arrow" ? 0 : 16;
        out.emplace_back("Cursor/" + std::string(name) + ".rsc:cursor", make_cursor(Cursor{image, hot, hot}));
    }

    put_screen_dialog(out, "Dialog/CorvelForge.rsc",
                      {{"textTitle", element_of(TextDescription{boot_text("splashTitle")}, centred())},
                       {"textLine", element_of(TextDescription{boot_text("splashLine")}, centred())}});
    // Same shape as the splash dialog; the second line gets a top margin of 4 to set it off from
    // the title.
    put_screen_dialog(out, "Dialog/Loading.rsc",
                      {{"textTitle", element_of(TextDescription{boot_text("loadingTitle")}, centred())},
                       {"descText", element_of(TextDescription{boot_text("loadingDetail")}, centred(4))}});
    return out;
}

void put_boot_interface(ResourceSet& set) {
    // The loop keeps the returned vector alive until it ends, and the non-const reference lets the
    // bytes be moved out instead of copied.
    for (auto& [key, bytes] : boot_interface_resources()) set.put(key, std::move(bytes));
}

// Adds the same resources as put_boot_interface, but to a package builder, which is returned so
// that calls can be chained.
UiPackageBuilder& add_boot_interface(UiPackageBuilder& b) {
    for (auto& [key, bytes] : boot_interface_resources()) b.add(key, std::move(bytes));
    return b;
}

std::vector<std::pair<std::string, Resource>> global_list_resources(const GlobalLists& lists) {
    const auto list = [](const std::vector<std::string>& keys) {
        // make_external_list is given optional names. Every string given here becomes a present
        // entry, and an empty vector makes a list without entries.
        std::vector<std::optional<std::string>> names(keys.begin(), keys.end());
        return make_external_list(names);
    };
    return {{std::string(kClimateListKey), list(lists.climates)},
            {std::string(kStartConditionListKey), list(lists.start_conditions)},
            {std::string(kTerrainListKey), list(lists.terrains)}};
}

// Puts the boot interface and three lists into the set. The climates, start conditions and terrain
// are only named in the lists; the resources behind those keys are not created here.
void put_demo_boot_data(ResourceSet& set) {
    put_boot_interface(set);
    GlobalLists lists;
    lists.climates = {"Game\\Climate\\Cold.rsc:resource", "Game\\Climate\\Fair.rsc:resource"};
    lists.start_conditions = {"Game\\StartCondition\\Easy.rsc:resource", "Game\\StartCondition\\Medium.rsc:resource",
                              "Game\\StartCondition\\Hard.rsc:resource"};
    lists.terrains = {"Game\\Terrain\\Valleys.rsc:resource"};
    for (auto& [key, bytes] : global_list_resources(lists)) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen

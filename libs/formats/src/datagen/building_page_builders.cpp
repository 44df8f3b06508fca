// The building pages' elements and the goods' names.
#include "hm/formats/datagen/building_page_builders.hpp"

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace building_page_parts {

const std::string kPage = "Dialog\\EntityWindow.rsc:";
constexpr std::uint32_t kHiddenFlag = 0x1;
using Out = std::vector<std::pair<std::string, Resource>>;

std::string put_element(Out& out, const std::string& name, ElementKind kind, ElementCommon common = ui_common()) {
    ControlDescription d;
    d.common = std::move(common);
    d.kind = std::move(kind);
    out.emplace_back(kPage + name, make_element(d));
    return kPage + name;
}

TextPart pages_text(std::string_view key) {
    return table_text(kBuildingPagesStringsKey, key);
}

std::string text_of(Out& out, const std::string& name, std::string_view key, std::int32_t w) {
    return put_element(out, name, TextDescription{pages_text(key)}, ui_common(w, 12));
}

// A good's label: its icon left of its name.
std::string good_label(Out& out, const std::string& name, std::int32_t w, std::string_view key = "") {
    return put_element(out, name,
                       LabelDescription{pages_text(key), std::nullopt, "", 3, 1, 0, 3, kGoodIconSize, kGoodIconSize},
                       ui_common(w, 14));
}

std::string strip(Out& out, const std::string& name, std::vector<CrsReference> children, bool vertical,
                  std::int32_t spacing = 4) {
    return put_element(out, name, RibbonDescription{vertical, false, spacing, std::move(children)});
}

std::string bar_of(Out& out, const std::string& name, std::string_view key) {
    ElementCommon c = ui_common();
    c.alignment = 4;
    const std::string label = put_element(out, name + "Label", TextDescription{pages_text(key)}, c);
    ProgressDescription bar;
    bar.sheet = std::string(kInterfaceSheetKey);
    bar.sprites = {"BarStart", "BarMiddle", "BarEnd", "", "BackMiddle", ""};
    bar.fill = label;
    return put_element(out, name, bar, ui_common(150, 14));
}

ButtonPart faces_for(Out& out, const std::string& prefix, std::int32_t w, std::int32_t h) {
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart p;
    for (std::size_t i = 0; i < kFaces.size(); ++i)
        p.faces[i] = put_element(out, prefix + "Face" + std::to_string(i),
                                 ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(kFaces[i]), w, h}});
    return p;
}

std::string number_of(Out& out, const std::string& name) {
    return put_element(out, name, NumberDescription{std::string(kTestFontKey), 0, 0, 0, false}, ui_common(30, 12));
}

}  // namespace building_page_parts

std::vector<std::pair<std::string, Resource>> building_page_resources() {
    using namespace building_page_parts;
    Out out;
    // The site: the clearing row, then a row per material and the work.
    const std::string clearing =
        strip(out, "siteClearRow", {text_of(out, "siteClearLabel", "cleared", 80), text_of(out, "textTotal", "ofTotal", 60)},
              false);
    // One good's label and amount serve every page's rows.
    // Its text stands for the work in a site's work row, which the site page
    // leaves alone; every other row that shows it gives it a good's name.
    const std::string label = good_label(out, "labelStorage", 80, "work");
    const std::string count = number_of(out, "numberCount");
    const std::string material = strip(out, "siteRow", {label, kPage + "textTotal"}, false);
    TableDescription table;
    table.columns = 1;
    table.rows = static_cast<std::int32_t>(kSiteRows + 1);
    table.spacing = 1;
    table.cells = {TableCellTemplate{0, 0, clearing}};
    for (std::size_t r = 1; r <= kSiteRows; ++r)
        table.cells.push_back(TableCellTemplate{0, static_cast<std::int32_t>(r), material});
    put_element(out, "storageTable", table);
    ButtonPart pause = faces_for(out, "pause", 50, 14);
    ElementCommon centred = ui_common();
    centred.alignment = 4;
    pause.label = put_element(out, "pauseLabel", TextDescription{pages_text("pause")}, centred);
    put_element(out, "buttonPause", CheckDescription{pause, kPage + "tick"}, ui_common(50, 14));
    // What a player does for a site: builders do the work, and the town has
    // none until some are hired.
    TextPart hint = pages_text("builders");
    hint.wrap = true;
    hint.wrap_width = 150;
    const std::string builders = put_element(out, "siteBuilders", TextDescription{hint}, ui_common(150, 12));
    strip(out, "sitePage",
          {kPage + "storageTable", bar_of(out, "progress", "built"), kPage + "buttonPause", builders}, true);

    // Made this year and last year: a heading and rows of goods and amounts.
    // The rows are hidden until the building has made something: a
    // building without a record of it shows its headings alone.
    ElementCommon unseen = ui_common(80, 14);
    unseen.flags = kHiddenFlag;
    const std::string made = "Dialog\\EntityProduction.rsc:";
    out.emplace_back(made + "labelStorage",
                     element_of(LabelDescription{pages_text(""), std::nullopt, "", 3, 1, 0, 3, kGoodIconSize,
                                                 kGoodIconSize},
                                unseen));
    unseen.min_width = 30;
    unseen.min_height = 12;
    out.emplace_back(made + "numberCount",
                     element_of(NumberDescription{std::string(kTestFontKey), 0, 0, 0, false}, unseen));
    std::vector<CrsReference> columns;
    for (const char* heading : {"thisYear", "lastYear"}) {
        std::vector<CrsReference> rows{text_of(out, std::string(heading) + "Heading", heading, 100)};
        for (std::size_t r = 0; r < kProductionRows; ++r)
            rows.emplace_back(strip(out, std::string(heading) + "Row" + std::to_string(r),
                                    {made + "labelStorage", made + "numberCount"}, false));
        columns.emplace_back(strip(out, std::string(heading) + "Column", rows, true, 1));
    }
    strip(out, "production", columns, false, 8);
    strip(out, "productionPage", {kPage + "production"}, true);

    // A workshop's products and its cycle.
    ComboDescription combo;
    combo.button = faces_for(out, "product", 120, 14);
    TextPart shown = pages_text("");
    shown.text_align = 1;
    combo.button.label = put_element(out, "comboProductText", TextDescription{shown}, centred);
    combo.list_font_element = std::string(kTestFontKey);
    put_element(out, "comboProduct", combo, ui_common(120, 14));
    strip(out, "workshopPage",
          {strip(out, "productRow", {text_of(out, "productCaption", "makes", 40), kPage + "comboProduct"}, false),
           bar_of(out, "progressRemaining", "cycle")},
          true);

    // A store: its goods in two columns.
    const std::string cell = strip(out, "storageCell", {label, count}, false, 2);
    TableDescription store;
    store.columns = 2;
    store.rows = 2;
    store.spacing = 2;
    store.cells = {TableCellTemplate{-1, -1, cell}};
    // A file of its own: its node has the site table's name.
    ElementCommon table_common = ui_common();
    ControlDescription store_table;
    store_table.common = table_common;
    store_table.kind = store;
    out.emplace_back("Dialog\\EntityStore.rsc:storageTable", make_element(store_table));
    strip(out, "storagePage", {"Dialog\\EntityStore.rsc:storageTable"}, true);

    out.emplace_back(std::string(kBuildingPagesStringsKey),
                     make_string_table({{"cleared", "Ground cleared"},
                                        {"ofTotal", "@0 of @1"},
                                        {"built", "@0% built"},
                                        {"pause", "Pause"},
                                        {"work", "Work done"},
                                        {"builders", "Builders put it up: hire them at the town hall."},
                                        {"thisYear", "This year"},
                                        {"lastYear", "Last year"},
                                        {"makes", "Makes"},
                                        {"cycle", "@0% of the batch"}}));
    return out;
}

std::vector<std::pair<std::string, Resource>> good_name_resources(const std::vector<GoodName>& goods) {
    std::vector<std::pair<std::string, Resource>> out;
    std::vector<std::pair<std::string, std::string>> texts;
    SpriteSheet sheet;
    sheet.text_1 = "GoodsIcons";
    sheet.width = sheet.height = 64;
    const std::string icons(kGoodsIconsKey);
    sheet.material = icons.substr(0, icons.find(':')) + ":material";
    for (std::size_t i = 0; i < goods.size(); ++i) {
        const GoodName& g = goods[i];
        RawMaterialDescription d;
        d.image = std::string(kGoodsIconsKey);
        d.string_table = std::string(kGoodsStringsKey);
        d.name = g.key;
        d.icon = g.key;
        // As the goods' own descriptions hold them: the town reads these.
        d.word_1 = 1;
        d.storage_units = 1;
        d.flags = g.flags;
        out.emplace_back(g.path + ":rawmaterial", make_description(d));
        texts.emplace_back(g.key, g.text);
        Sprite sprite;
        sprite.name = g.key;
        sprite.width = sprite.height = kGoodIconSize;
        sprite.left = static_cast<float>(i % 4) / 4.0f;
        sprite.top = static_cast<float>(i / 4) / 4.0f;
        sprite.right = sprite.left + 0.25f;
        sprite.bottom = sprite.top + 0.25f;
        sheet.sprites.push_back(sprite);
    }
    out.emplace_back(std::string(kGoodsStringsKey), make_string_table(texts));
    out.emplace_back(std::string(kGoodsIconsKey), make_sprite_sheet(sheet));
    return out;
}

}  // namespace hm::datagen

// The names and texts that the demo's windows show: written after every
// other part of the data set, so that they name what the others put in.
// Each building gets one toolbar description, which titles its window, its
// build button's tooltip and its create bar, and a line that tells what it
// is for; each good a name and an icon; each kind of town notice a sentence.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/building_page_builders.hpp"
#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"

#include "demo_paint.hpp"
#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using namespace hm::formats;
using datagen::ResourceSet;

constexpr std::string_view kBuildingTexts = "Dialog\\StringTable.rsc:buildings";
constexpr std::string_view kEventTexts = "Dialog\\StringTable.rsc:events";

struct Building {
    const char* path;
    const char* key;    // its texts in kBuildingTexts: the name, "{key}Tip" and "{key}About"
    const char* name;
    const char* tip;    // what its build button does; empty for one it has none
    const char* about;  // what it is for; empty for one without a window
    const char* icon;   // on the interface sheet
};

constexpr std::array<Building, 9> kBuildings = {{
    {datagen::kNewGameHouse, "house", "House", "Build a house",
     "A home for one family of up to four. A family waiting for a roof moves in once it stands.", "IconHouse"},
    {datagen::kNewGameStorehouse, "storehouse", "Storehouse", "Build a storehouse",
     "Keeps the town's logs, planks, food and firewood. Carriers bring what is made to the nearest one.",
     "IconStorehouse"},
    {datagen::kNewGameWorkshop, "sawmill", "Sawmill", "Build a sawmill",
     "Its carpenters saw two logs into three planks. Hire them here.", "IconSawmill"},
    {"Template\\WoodcuttersHut.rsc", "woodcutter", "Woodcutter's hut", "Build a woodcutter's hut",
     "Its woodcutters fell the trees around it and bring the logs in. Hire them here.", "IconWoodcutter"},
    {"Template\\ForagersHut.rsc", "forager", "Forager's hut", "Build a forager's hut",
     "Its foragers gather berries from the bushes around it, food for the town.", "IconForager"},
    {"Template\\Shed.rsc", "shed", "Shed", "Build a shed", "A small shed for tools and odds and ends.", "IconShed"},
    {"Template\\Road.rsc", "road", "Road", "Lay a road: drag it out from where it starts", "", "IconRoad"},
    {kDemoTownHall, "townHall", "Town hall", "",
     "The heart of the town. Newcomers wait here to be let in; its pages tell how the town's people and goods are "
     "doing.",
     "IconTown"},
    {kDemoTradingPost, "tradingPost", "Trading post", "",
     "Traders' boats dock here to buy the town's goods and sell their own.", "IconStorehouse"},
}};

std::optional<std::vector<std::uint8_t>> read(const ResourceIndex& written, const std::string& key) {
    auto bytes = pkg_read_resource(written, pkg_resource_key(key));
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The building's one toolbar description: its limit, status texts and
// anything else another part gave it stay.
void put_toolbar_description(ResourceSet& set, const ResourceIndex& written, const Building& b) {
    const std::string key = std::string(b.path) + ":toolbar";
    ToolbarDescription d;
    d.limit = -1;
    if (const auto bytes = read(written, key))
        if (auto parsed = parse_toolbar_description(*bytes)) d = std::move(*parsed);
    d.sheet = std::string(datagen::kInterfaceSheetKey);
    d.sprite = b.icon;
    d.string_table = std::string(kBuildingTexts);
    d.title = b.key;
    d.tooltip = std::string(b.key) + "Tip";
    set.put(key, datagen::make_toolbar_description(d));
}

// The window's tab shows what the building is for, in place of the words
// every window shares.
void put_about(ResourceSet& set, const ResourceIndex& written, const Building& b) {
    if (std::string_view(b.about).empty()) return;
    const std::string ui_key = std::string(b.path) + ":ui";
    const auto bytes = read(written, ui_key);
    if (!bytes) return;
    auto ui = parse_u_i_description(*bytes);
    if (!ui) return;
    TextPart text = datagen::table_text(kBuildingTexts, std::string(b.key) + "About");
    text.wrap = true;
    text.wrap_width = 150;
    const std::string element = "Dialog\\EntityWindow.rsc:about" + std::string(b.key);
    set.put(element, datagen::element_of(TextDescription{text}, datagen::ui_common(150, 12)));
    for (UIDescriptionSlot& slot : ui->slots)
        if (slot.slot == "tabs" && slot.element == CrsReference(std::string(datagen::kTabInfoElement)))
            slot.element = element;
    set.put(ui_key, datagen::make_ui_description(*ui));
}

void put_buildings(ResourceSet& set) {
    const ResourceIndex written = set.mount();
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Building& b : kBuildings) {
        texts.emplace_back(b.key, b.name);
        texts.emplace_back(std::string(b.key) + "Tip", b.tip);
        texts.emplace_back(std::string(b.key) + "About", b.about);
        put_toolbar_description(set, written, b);
        put_about(set, written, b);
    }
    set.put(kBuildingTexts, datagen::make_string_table(texts));
}

// The utility windows' descriptions, which title them and their buttons,
// take the buttons' pictures.
void put_utility_icons(ResourceSet& set) {
    const ResourceIndex written = set.mount();
    for (const auto& [window, icon] : kDemoUtilityIcons) {
        const std::string key = std::string(window.substr(0, window.find(':'))) + ":toolbar";
        const auto bytes = read(written, key);
        if (!bytes) continue;
        auto d = parse_toolbar_description(*bytes);
        if (!d) continue;
        d->sprite = std::string(icon);
        set.put(key, datagen::make_toolbar_description(*d));
    }
}

// ---- the goods ----

using Painter = std::function<void(Canvas&)>;

void fill_all(Canvas& c, const Shape& s, const Paint& p) { c.fill(0, 0, c.width(), c.height(), s, p); }

struct Good {
    const char* path;
    const char* key;  // its name in the goods' table, and its icon
    Painter paint;    // in a 16 × 16 box
};

const Rgba kWoodDark = rgb8(110, 70, 40);
const Rgba kWoodLight = rgb8(200, 150, 96);

std::vector<Good> goods() {
    return {
        {datagen::kNewGameLogs, "logs",
         [](Canvas& c) {
             for (const float y : {4.0f, 9.5f}) {
                 fill_all(c, rounded_rect(1, y, 15, y + 5, 2.5f), solid(kWoodDark));
                 fill_all(c, circle(13, y + 2.5f, 2.2f), solid(kWoodLight));
             }
         }},
        {datagen::kNewGamePlanks, "planks",
         [](Canvas& c) {
             for (const float y : {3.0f, 7.0f, 11.0f}) fill_all(c, rect(1, y, 15, y + 3), solid(kWoodLight));
             for (const float y : {6.0f, 10.0f}) fill_all(c, rect(1, y, 15, y + 1), solid(kWoodDark));
         }},
        {"Template\\Bread.rsc", "bread",
         [](Canvas& c) {
             fill_all(c, rounded_rect(1, 5, 15, 13, 4), solid(rgb8(196, 130, 60)));
             for (const float x : {5.0f, 8.0f, 11.0f}) fill_all(c, segment(x - 1, 7, x + 1, 10, 0.9f), solid(rgb8(240, 200, 140)));
         }},
        {"Template\\Firewood.rsc", "firewood",
         [](Canvas& c) {
             fill_all(c, either(circle(8, 10, 4.5f), polygon({{3.5f, 9}, {8, 1}, {12.5f, 9}})), solid(rgb8(232, 110, 40)));
             fill_all(c, either(circle(8, 11, 2.3f), polygon({{5.8f, 10.5f}, {8, 5}, {10.2f, 10.5f}})), solid(rgb8(250, 210, 90)));
             fill_all(c, rect(2, 13.5f, 14, 15.5f), solid(kWoodDark));
         }},
        {"Template\\Berries.rsc", "berries",
         [](Canvas& c) {
             fill_all(c, polygon({{6, 2}, {13, 1}, {10, 5}}), solid(rgb8(90, 160, 70)));
             for (const auto& [x, y] : {std::pair{5.5f, 8.5f}, {10.5f, 8.5f}, {8.0f, 12.5f}})
                 fill_all(c, circle(x, y, 3.2f), solid(rgb8(196, 40, 70)));
         }},
    };
}

constexpr std::uint32_t kGoodCell = 16;
constexpr std::uint32_t kGoodCells = 4;

// Each good's description names its text and icon; the town's own words of
// it (flags, sizes, weights) stay as the economy wrote them.
void put_goods(ResourceSet& set) {
    const ResourceIndex written = set.mount();
    const std::string sheet_key(datagen::kGoodsIconsKey);
    const std::string file = sheet_key.substr(0, sheet_key.find(':'));
    Canvas canvas(kGoodCell * kGoodCells, kGoodCell * kGoodCells);
    SpriteSheet sheet;
    sheet.text_1 = "GoodsIcons";
    const std::vector<Good> list = goods();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Good& g = list[i];
        const std::string key = std::string(g.path) + ":rawmaterial";
        const auto bytes = read(written, key);
        if (!bytes) continue;
        auto d = parse_raw_material_description(*bytes);
        if (!d) continue;
        d->image = sheet_key;
        d->string_table = std::string(datagen::kGoodsStringsKey);
        d->name = g.key;
        d->icon = g.key;
        set.put(key, datagen::make_description(*d));

        const std::uint32_t x = static_cast<std::uint32_t>(i % kGoodCells) * kGoodCell;
        const std::uint32_t y = static_cast<std::uint32_t>(i / kGoodCells) * kGoodCell;
        Canvas own(kGoodCell, kGoodCell);
        g.paint(own);
        canvas.blit(own, 0, 0, kGoodCell, kGoodCell, x, y);
        Sprite sprite;
        sprite.name = g.key;
        sprite.width = sprite.height = datagen::kGoodIconSize;
        sprite.left = static_cast<float>(x) / static_cast<float>(canvas.width());
        sprite.top = static_cast<float>(y) / static_cast<float>(canvas.height());
        sprite.right = sprite.left + 1.0f / kGoodCells;
        sprite.bottom = sprite.top + 1.0f / kGoodCells;
        sheet.sprites.push_back(sprite);
    }
    sheet.width = canvas.width();
    sheet.height = canvas.height();
    sheet.material = file + ":material";
    set.put(file + ":image", datagen::image_buffer_resource(canvas.width(), canvas.height(), ImageFormat::Bgra8,
                                                            {canvas.bgra()}, sheet.text_1));
    set.put(file + ":material", datagen::material_resource(std::nullopt, {{"diffuse", file + ":image"}}));
    set.put(sheet_key, datagen::make_sprite_sheet(sheet));
}

// ---- the town's notices ----

// One sentence per kind, in kind order ("title: text", as the notice strip
// shows only the text): @0 the season, @1 the year, then the notice's own
// words: a citizen's name, role and cause, or the building's name, or the
// achievement's or the scenario's title.
void put_event_texts(ResourceSet& set) {
    static constexpr std::array<const char*, 32> kTexts = {
        "Starved: @2 died of hunger.",
        "Frozen: @2 froze to death.",
        "Died of old age: @2 passed away, full of years.",
        "Died of disease: @2 died of @4.",
        "Orphan: @2 left the town with a dead parent.",
        "Gone: @2 has left the town.",
        "Childbirth: @2 died giving birth.",
        "Accident: @2, @3, died in an accident at work.",
        "Birth: @2 was born.",
        "Grown up: @2 has come of age.",
        "To school: @2 has come of age and goes to school.",
        "Sickness: @2 has fallen ill with @4.",
        "Blight: Blight has struck the @2.",
        "Trader: A trader's boat has docked at the @2.",
        "Newcomers: Newcomers wait at the @2 to be let in.",
        "New worker: @2 takes up the work of @4.",
        "Worker lost: Nobody could take up the work of @2.",
        "Shortage: The town is running out of wood.",
        "Shortage: The town is running out of stone.",
        "Shortage: The town is running out of iron.",
        "Shortage: The town is running out of firewood.",
        "Shortage: The town is running out of tools.",
        "Shortage: The town is running out of food.",
        "Stores full: The storehouses are nearly full.",
        "Stores full: The stores of precious goods are nearly full.",
        "Achievement: @2.",
        "Scenario complete: All goals of @2 are met.",
        "Scenario failed: A goal of @2 can no longer be met.",
        "Goal met: @2.",
        "Goal missed: @2.",
        "Tornado: A tornado has struck the @2.",
        "Fire: The @2 is on fire!",
    };
    std::vector<std::pair<std::string, std::string>> events;
    for (std::size_t kind = 0; kind < kTexts.size(); ++kind) events.emplace_back("event" + std::to_string(kind), kTexts[kind]);
    set.put(kEventTexts, datagen::make_string_table(events));
}

}  // namespace

void put_demo_texts(datagen::ResourceSet& set) {
    put_buildings(set);
    put_utility_icons(set);
    put_goods(set);
    put_event_texts(set);
}

}  // namespace hm::demo

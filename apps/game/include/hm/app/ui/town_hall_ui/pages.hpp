// The town hall's window: the town's report in one page of several tabs (the
// population overview, the professions table, the crops, the stock and
// inventory tables and the statistics graph). The page is built once when
// the window opens and refreshed every update from the town and the stock
// and history that the game frame hands over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kGraphYearsTable = "Dialog\\StringTable.rsc:graphYears";
inline constexpr std::string_view kInventoryTypeTable = "Dialog\\StringTable.rsc:inventoryType";
inline constexpr std::string_view kGraphTypesTable = "Dialog\\StringTable.rsc:graphTypes";
inline constexpr std::string_view kGraphKeysTable = "Dialog\\StringTable.rsc:graphKeys";
inline constexpr std::size_t kGraphYearsItems = 7;
inline constexpr std::size_t kInventoryTypeItems = 3;
inline constexpr std::size_t kGraphTypeItems = 13;
// The stock table's children come in groups of this many: a heading, then
// the five columns of one stock category.
inline constexpr std::size_t kStockGroupSize = 6;

// The town's stock counts and history series, which only the town hall reads
// and only the game frame hands over (read only).
struct TownHallData {
    const game::StockTable* stock = nullptr;
    const game::TownHistory* history = nullptr;
};

// One row of the professions table; its index is the profession's.
struct ProfessionRow {
    std::optional<ui::NodeId> spinner;    // "spinnerCount"
    std::optional<ui::NodeId> jobs;       // "numberJobs"
    std::optional<ui::NodeId> locations;  // "numberLocations"
    std::optional<ui::NodeId> go_to;      // "buttonGoto"; none in row 0
};

// The columns of one stock category: in stock, used and produced this year,
// used and produced over the past years.
struct StockTableRow {
    std::optional<ui::NodeId> stock;
    std::optional<ui::NodeId> used;
    std::optional<ui::NodeId> produced;
    std::optional<ui::NodeId> used_before;
    std::optional<ui::NodeId> produced_before;
};

struct InventoryRow {
    std::optional<ui::NodeId> item;   // "storageItem"
    std::optional<ui::NodeId> count;  // "storageCount"
};

// What the graph was last drawn for.
struct GraphCache {
    bool drawn = false;
    std::uint64_t samples = 0;
    std::uint64_t range = 0;
    std::uint64_t type = 0;
    bool operator==(const GraphCache&) const = default;
};

// A raw material's line of the inventory table as its value description
// gives it; none for a material without a readable description.
struct InventoryLabel {
    std::string name;
    std::optional<std::string> icon_image;
    std::string icon_sprite;
    std::optional<ui::UiSprite> icon;  // the sprite found for the two
};

// A crop the town can plant, as its select resource shows it.
struct CropLabel {
    std::optional<std::string> icon_image;
    std::string icon_sprite;
    std::optional<std::string> text_table;
    std::string text_key;
};

struct TownHallPage {
    std::optional<ui::NodeId> tabs;
    std::optional<ui::NodeId> year;      // "numberYear"
    std::optional<ui::NodeId> month;     // "textMonth"
    std::optional<ui::NodeId> homes;     // "numberHomes"
    std::optional<ui::NodeId> families;  // "numberFamily"
    std::optional<ui::NodeId> citizens;  // "numberCitizens"
    std::optional<ui::NodeId> adults;    // "numberAdults"
    std::optional<ui::NodeId> students;  // "numberStudents"
    std::optional<ui::NodeId> children;  // "numberChildren"
    std::optional<ui::NodeId> hearts;    // "groupHearts"
    std::optional<ui::NodeId> stars;     // "groupStars"
    // The graph's two lists redraw it at once when picked; the other three
    // are taken up by the next refresh.
    std::optional<ui::NodeId> time_combo;        // "timeCombo"
    std::optional<ui::NodeId> graph_combo;       // "graphCombo"
    std::optional<ui::NodeId> production_combo;  // "productionCombo"
    std::optional<ui::NodeId> inventory_combo;   // "inventoryCombo"
    std::optional<ui::NodeId> sort_combo;        // "sortCombo"
    std::optional<ui::NodeId> graph;             // "graphData"
    std::optional<ui::NodeId> graph_x_min;       // "textXMin"
    std::array<std::optional<ui::NodeId>, 5> scale{};   // "number0" .. "number4", top to bottom
    std::array<std::optional<ui::NodeId>, 4> legend{};  // "label0" .. "label3"
    GraphCache graph_cache;
    std::vector<ProfessionRow> profession_rows;
    // Per profession row, the next of its work places that its goto button
    // opens.
    std::vector<std::uint64_t> goto_cursors;
    std::vector<StockTableRow> stock_rows;
    std::vector<InventoryRow> inventory_rows;
    std::vector<ui::NodeId> crop_slots;  // the children of "agriTable"
    std::optional<TemplatedText> clothed;            // "percentClothed"
    std::optional<TemplatedText> educated;           // "percentEducated"
    std::optional<TemplatedText> used_header;        // "limitPrevUsedHeader"
    std::optional<TemplatedText> produced_header;    // "limitPrevProducedHeader"
    bool crops_filled = false;
    // The value descriptions of the raw materials, read once per window (by
    // material index) rather than from the packages at every update.
    std::vector<std::optional<InventoryLabel>> inventory_labels;
};

inline constexpr float kTownHallYearSeconds = 3600.0f;

std::string i32_to_string(std::int32_t value);
// The text of a control the page found; nothing for an unbound or gone one.
void set_town_hall_text(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::string text);

// The texts at 0 .. count - 1 of a string table, in order.
std::vector<std::string> range_texts(ui::UiContext& ui, std::string_view table, std::size_t count);

// Never fails: a control the dialog lacks stays unbound, a profession or
// material without a readable resource leaves its row as the dialog made it.
// The professions and the number of raw materials come with the registry of
// the mods in play.
TownHallPage build_town_hall_page(ui::UiContext& ui, const formats::ResourceIndex& resources,
                                  const sim::SimResources& registry, ui::NodeId node);

// The whole page from the town, in the order overview, stock table,
// inventory table, crops (once), graph, professions.
void town_hall_pages(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                     const sim::SimState& sim, const TownHallData& data);

// The month that the window shows for a time within the year: the twelfth
// of the year, truncated; not a number, a negative time and a whole year
// or more give 0. (The HUD's month holds a full year at 11 instead.)
std::int32_t town_hall_month(float seconds_in_year);

// The population figures of the overview.
struct PopulationCounts {
    std::int32_t citizens = 0;
    std::int32_t adults = 0;
    std::int32_t students = 0;
    std::int32_t children = 0;
    std::int32_t families = 0;
    std::int32_t educated = 0;
    std::int32_t clothed = 0;
    float health = 0;
    float happiness = 0;
};
PopulationCounts count_population(const game::Town& town);

void refresh_population(const TownHallPage& page, ui::UiContext& ui, const sim::SimState& sim);
void refresh_professions(const TownHallPage& page, ui::UiContext& ui, const game::Town& town);
void fill_crops(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                const game::Town& town);

// A change of row i's spinner (i > 0): the profession's new worker count,
// held in 0 .. idle + current workers. None for row 0, for a node that is
// no spinner and for a node outside every spinner.
std::optional<game::Command> town_hall_spinner_command(const TownHallPage& page, const ui::UiContext& ui,
                                                       const game::Town& town, ui::NodeId node);
// Whether the node lies in a row's spinner (answered or not, no further page
// is asked then).
bool in_profession_spinner(const TownHallPage& page, const ui::UiContext& ui, ui::NodeId node);
// A press of row i's goto button: the next work place of profession i, its
// cursor moved on; none without work places or for another node.
std::optional<std::uint64_t> town_hall_goto(TownHallPage& page, const ui::UiContext& ui, const game::Town& town,
                                            ui::NodeId node);

}  // namespace hm::app

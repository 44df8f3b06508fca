// The town hall page: its binding to the dialog, the population overview,
// the professions table with its spinners and goto buttons, and the crops.
#include "hm/app/ui/town_hall_ui/pages.hpp"

#include <algorithm>
#include <limits>

#include "hm/app/ui/town_hall_ui/graph.hpp"
#include "hm/app/ui/town_hall_ui/inventory.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app {

namespace {

// Binds the town hall page to its dialog, keeps it up to date and turns clicks in the professions
// table into results for the caller. Building looks up each control by name once and stores the
// nodes; a control the dialog lacks stays empty and is skipped later. Each update then recounts
// the town and writes into those nodes, except for the crops, which are filled once, and the
// graph, which redraws only on a change. The row number in the professions table doubles as the
// profession index for the worker counts, the work places, the goto cursors and the commands, with
// row 0 for the idle workers.
constexpr std::int32_t kMonths = 12;

// A text, label or edit with the text it shows now as its template.
std::optional<TemplatedText> bind_template(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    // The pattern is whatever the control shows at this moment, so binding must come before the
    // first refresh. After that the text holds filled-in numbers and no longer serves as a
    // template.
    const auto node = find_below(ui, root, name);
    if (!node) return std::nullopt;
    std::string pattern = static_text(ui, *node);
    if (const auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*node])) pattern = edit->text.text;
    return TemplatedText{*node, std::move(pattern)};
}

void fill_number(ui::UiContext& ui, const std::optional<TemplatedText>& text, std::int32_t number) {
    const std::string values[] = {i32_to_string(number)};
    set_templated_text(ui, text, values);
}

void fill_combo(ui::UiContext& ui, const std::optional<ui::NodeId>& combo, std::string_view table,
                std::size_t count) {
    if (!combo) return;
    // The list is replaced first and then the first item is selected, so the choice refers to the
    // new texts.
    ui::set_list_texts(ui, *combo, range_texts(ui, table, count));
    ui::select_combo_item(ui, *combo, 0);
}

void show_icon(ui::UiContext& ui, ui::NodeId node, const std::optional<ui::UiSprite>& sprite) {
    // An empty sprite clears the icon, which fill_crops relies on when a crop has none.
    if (auto* label = ui::node_as<ui::LabelNode>(ui.nodes[node])) label->icon = sprite;
}

void bind_profession_label(ui::UiContext& ui, const formats::ResourceIndex& resources, ui::NodeId row,
                           const std::string& name) {
    const auto label = find_below(ui, row, "labelProfession");
    if (!label) return;
    // Each failure on the way leaves the label as the dialog made it: no such resource, an
    // unreadable one, or a profession without a name or image. The name is used twice, as the key
    // of the shown text and as the name of the sprite.
    const auto bytes = read_named_resource(resources, name);
    if (!bytes) return;
    const auto profession = formats::parse_profession(*bytes);
    if (!profession) return;
    ui::set_node_text(ui, *label, ui::string_table_text(ui.resources, profession->string_table, profession->name));
    if (profession->name.empty() || !profession->image) return;
    // Without the sprite the label keeps the icon its dialog gave it.
    if (const auto sprite = find_named_sprite(ui.resources, *profession->image, profession->name))
        show_icon(ui, *label, sprite);
}

void bind_professions(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                      const std::vector<std::string>& professions, ui::NodeId node) {
    const auto table = find_below(ui, node, "tableProfessions");
    if (!table) return;
    // The table gets one row for each profession in the given order, so row i can stand for
    // profession i from here on.
    const std::vector<ui::NodeId> rows = rebuild_table_rows(ui, *table, professions.size());
    for (std::size_t i = 0; i < rows.size() && i < professions.size(); ++i) {
        bind_profession_label(ui, resources, rows[i], professions[i]);
        ProfessionRow row;
        row.spinner = find_below(ui, rows[i], "spinnerCount");
        row.jobs = find_below(ui, rows[i], "numberJobs");
        row.locations = find_below(ui, rows[i], "numberLocations");
        if (i == 0) {
            // The idle workers' row has no work places of its own.
            set_node_hidden(ui, row.jobs, true);
            set_node_hidden(ui, row.locations, true);
            set_node_hidden(ui, find_below(ui, rows[i], "buttonGoto"), true);
        } else {
            row.go_to = find_below(ui, rows[i], "buttonGoto");
        }
        // Pushed for each row, even if some of its controls were not found, because skipping one
        // would shift the profession index of all later rows.
        page.profession_rows.push_back(row);
    }
}

void bind_stock_rows(TownHallPage& page, const ui::UiContext& ui, ui::NodeId node) {
    const auto limits = find_below(ui, node, "limits");
    if (!limits) return;
    const std::vector<ui::NodeId> children = ui::node_children(ui, *limits);
    // The children of the limits node are read as a flat list, kStockGroupSize at a time. Child 0
    // of each group is left out and children 1 to 5 become the cells of the row. If the last group
    // is cut short, its missing cells are empty.
    for (std::size_t g = 0; g < children.size(); g += kStockGroupSize) {
        const auto at = [&](std::size_t k) -> std::optional<ui::NodeId> {
            if (g + k < children.size()) return children[g + k];
            return std::nullopt;
        };
        page.stock_rows.push_back(StockTableRow{at(1), at(2), at(3), at(4), at(5)});
    }
}

void bind_inventory_rows(TownHallPage& page, ui::UiContext& ui, std::uint64_t materials, ui::NodeId node) {
    const auto table = find_below(ui, node, "inventoryTable");
    if (!table) return;
    // The rows are made once for the number of materials given here; refresh_inventory_table later
    // fills or blanks them but adds none.
    for (const ui::NodeId row : rebuild_table_rows(ui, *table, materials))
        page.inventory_rows.push_back(InventoryRow{find_below(ui, row, "storageItem"), find_below(ui, row, "storageCount")});
}

// Caps counts that do not fit the i32 the texts and spinners use, so a huge count shows as the
// largest i32 and not as a negative number.
std::int32_t saturated(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// An index past the end counts as 0, which lets a table with more rows than the town has
// professions still be filled.
std::int32_t count_at(const std::vector<std::uint32_t>& counts, std::size_t i) {
    return i < counts.size() ? saturated(counts[i]) : 0;
}

// The pointer leads into the town's own map, so it is good only while that entry exists. Null
// means that the profession has no entry; callers also check for an empty list.
const std::vector<game::EntityId>* work_places_of(const game::Town& town, std::uint64_t profession) {
    const auto it = town.professions.profession_workplaces.find(profession);
    return it == town.professions.profession_workplaces.end() ? nullptr : &it->second;
}

// Checks that both nodes still exist before asking about their relation, since a stored control
// may have been removed from the dialog.
bool within(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) &&
           ui::is_descendant_of(ui, *control, node);
}

}  // namespace

std::string i32_to_string(std::int32_t value) { return std::to_string(value); }

void set_town_hall_text(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::string text) {
    if (node && ui.nodes.contains(*node)) ui::set_node_text(ui, *node, std::move(text));
}

std::vector<std::string> range_texts(ui::UiContext& ui, std::string_view table, std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(ui::string_table_text_at(ui.resources, table, static_cast<std::int32_t>(i)));
    return out;
}

// If the dialog node does not exist, the result is a page with nothing bound. The choices start at
// the first item, so the first update shows the first range, place kind, sort order and graph
// type.
TownHallPage build_town_hall_page(ui::UiContext& ui, const formats::ResourceIndex& resources,
                                  const sim::SimResources& registry, ui::NodeId node) {
    TownHallPage page;
    if (!ui.nodes.contains(node)) return page;
    bind_professions(page, ui, resources, sim::mods_profession_list(registry, resources), node);
    bind_stock_rows(page, ui, node);
    page.production_combo = find_below(ui, node, "productionCombo");
    fill_combo(ui, page.production_combo, kGraphYearsTable, kGraphYearsItems);
    bind_inventory_rows(page, ui, sim::mods_raw_materials(registry, resources), node);
    page.inventory_combo = find_below(ui, node, "inventoryCombo");
    fill_combo(ui, page.inventory_combo, kInventoryTypeTable, kInventoryTypeItems);
    page.sort_combo = find_below(ui, node, "sortCombo");
    // Only the selection is reset here; the sort combo keeps the items that its dialog gave it.
    if (page.sort_combo) ui::select_combo_item(ui, *page.sort_combo, 0);
    page.time_combo = find_below(ui, node, "timeCombo");
    fill_combo(ui, page.time_combo, kGraphYearsTable, kGraphYearsItems);
    page.graph_combo = find_below(ui, node, "graphCombo");
    fill_combo(ui, page.graph_combo, kGraphTypesTable, kGraphTypeItems);
    if (const auto crops = find_below(ui, node, "agriTable")) page.crop_slots = ui::node_children(ui, *crops);
    page.tabs = find_below(ui, node, "tabs");
    page.year = find_below(ui, node, "numberYear");
    page.month = find_below(ui, node, "textMonth");
    page.homes = find_below(ui, node, "numberHomes");
    page.families = find_below(ui, node, "numberFamily");
    page.citizens = find_below(ui, node, "numberCitizens");
    page.adults = find_below(ui, node, "numberAdults");
    page.students = find_below(ui, node, "numberStudents");
    page.children = find_below(ui, node, "numberChildren");
    page.clothed = bind_template(ui, node, "percentClothed");
    page.educated = bind_template(ui, node, "percentEducated");
    page.hearts = find_below(ui, node, "groupHearts");
    page.stars = find_below(ui, node, "groupStars");
    page.used_header = bind_template(ui, node, "limitPrevUsedHeader");
    page.produced_header = bind_template(ui, node, "limitPrevProducedHeader");
    // Must follow bind_professions, because it makes one cursor for each row bound there.
    // town_hall_goto gives no place for a row without a cursor.
    page.goto_cursors.assign(page.profession_rows.size(), 0);
    page.graph = find_below(ui, node, "graphData");
    page.graph_x_min = find_below(ui, node, "textXMin");
    // The scale and legend nodes are found by number, so number0 is the top of the scale and
    // label0 belongs to the first curve.
    for (std::size_t j = 0; j < page.scale.size(); ++j)
        page.scale[j] = find_below(ui, node, "number" + std::to_string(j));
    for (std::size_t j = 0; j < page.legend.size(); ++j)
        page.legend[j] = find_below(ui, node, "label" + std::to_string(j));
    return page;
}

void town_hall_pages(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                     const sim::SimState& sim, const TownHallData& data) {
    // The refreshes below use sim.town without checking it again, so this test has to stay ahead
    // of them.
    if (!sim.town) return;
    refresh_population(page, ui, sim);
    refresh_stock_table(page, ui, sim, data);
    refresh_inventory_table(page, ui, resources, *sim.town);
    if (!page.crops_filled) fill_crops(page, ui, resources, *sim.town);
    static const HistorySeries kNoHistory;
    // Called without force, so the curves are rebuilt only when the history length or one of the
    // two choices changes.
    fill_town_graph(page, ui, data.history != nullptr ? data.history->series : kNoHistory, false);
    refresh_professions(page, ui, *sim.town);
}

// Unlike the HUD's month, which holds the last instant of the year at 11, a
// full year here is month 12 and shows as month 0.
std::int32_t town_hall_month(float seconds_in_year) {
    // Half a year gives 0.5 * 12 = 6, the seventh entry of a month table that starts at 0.
    const std::int32_t m = core::sat_f32_to_i32(seconds_in_year / kTownHallYearSeconds * static_cast<float>(kMonths));
    // A save may hold a negative time: never a negative index.
    return m < 0 || m >= kMonths ? 0 : m;
}

PopulationCounts count_population(const game::Town& town) {
    PopulationCounts p;
    const float adult_age = game::rule_value(town.rules, game::RuleKey::AdultAge);
    const std::int32_t lessons = game::rule_int(town.rules, game::RuleKey::LessonsNeeded);
    // A citizen and its record share an index, so the count stops at the end of the shorter list.
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    for (std::size_t i = 0; i < n; ++i) {
        const game::CitizenBase& c = town.citizens[i];
        if (!c.alive) continue;
        const game::CitizenRecord& r = town.agents.citizen_records[i];
        p.citizens = core::wrapping_add(p.citizens, 1);
        // Each living citizen falls into just one group. School is tested first, so a student past
        // the adult age counts as a student and adds nothing to adults, educated or families.
        if (r.school) {
            ++p.students;
        } else if (c.age < adult_age) {
            ++p.children;
        } else {
            ++p.adults;
            if (c.education >= lessons) ++p.educated;
            // A couple counts once: by the partner whose sex byte is 1.
            p.families += c.spouse ? static_cast<std::int32_t>(c.sex) : 1;
        }
        // Health and happiness are summed here over all living citizens; refresh_population turns
        // them into averages.
        p.health += r.health;
        p.happiness += r.happiness;
        if (r.clothing != 0) ++p.clothed;
    }
    return p;
}

void refresh_population(const TownHallPage& page, ui::UiContext& ui, const sim::SimState& sim) {
    const game::Town& town = *sim.town;
    const PopulationCounts p = count_population(town);
    set_town_hall_text(ui, page.year, i32_to_string(sim.calendar.year));
    // The month node names its own string table, so without one the text is left alone.
    if (page.month && ui.nodes.contains(*page.month))
        if (const auto& table = ui.nodes[*page.month].string_table) {
            const std::int32_t m = town_hall_month(sim::calendar_seconds(sim.calendar.time));
            const std::string text = ui::string_table_text_at(ui.resources, std::string(*table), m);
            ui::set_node_text(ui, *page.month, text);
        }
    set_town_hall_text(ui, page.homes, i32_to_string(saturated(town.building_records.size())));
    set_town_hall_text(ui, page.citizens, i32_to_string(p.citizens));
    set_town_hall_text(ui, page.adults, i32_to_string(p.adults));
    set_town_hall_text(ui, page.students, i32_to_string(p.students));
    set_town_hall_text(ui, page.children, i32_to_string(p.children));
    set_town_hall_text(ui, page.families, i32_to_string(p.families));
    // One over the number of citizens, or 0 in an empty town, which avoids a division by zero and
    // makes the clothed share 0.
    const float share = p.citizens == 0 ? 0.0f : 1.0f / static_cast<float>(p.citizens);
    // The added 0.5 rounds to the nearest percent: 3 clothed out of 8 give 37.5 + 0.5 = 38.
    fill_number(ui, page.clothed, core::sat_f32_to_i32(share * static_cast<float>(p.clothed) * 100.0f + 0.5f));
    const std::int32_t educated =
        p.adults == 0 ? p.educated
                      : core::sat_f32_to_i32(static_cast<float>(p.educated) / static_cast<float>(p.adults) * 100.0f +
                                             0.5f);
    fill_number(ui, page.educated, educated);
    if (p.citizens == 0) {
        // An empty town shows a rating of 0 out of 1, as there is no average to compare with the
        // rule's maximum.
        set_rating_icons(ui, page.hearts, 0.0f, 1.0f);
        set_rating_icons(ui, page.stars, 0.0f, 1.0f);
    } else {
        set_rating_icons(ui, page.hearts, share * p.health, game::rule_value(town.rules, game::RuleKey::MaxHealth));
        set_rating_icons(ui, page.stars, share * p.happiness,
                         game::rule_value(town.rules, game::RuleKey::MaxHappiness));
    }
}

void refresh_professions(const TownHallPage& page, ui::UiContext& ui, const game::Town& town) {
    const sim::ProfessionCounts counts = sim::count_workers_by_profession(town);
    const std::int32_t idle = count_at(counts.workers, 0);
    for (std::size_t i = 0; i < page.profession_rows.size(); ++i) {
        const ProfessionRow& row = page.profession_rows[i];
        const std::int32_t workers = count_at(counts.workers, i);
        if (row.spinner && ui.nodes.contains(*row.spinner)) {
            // A spinner being typed into keeps what the player typed.
            const bool typing = ui.focused && ui.nodes.contains(*ui.focused) &&
                                ui::is_descendant_of(ui, *row.spinner, *ui.focused);
            // Only the value and its text are held back while the player types; the range below
            // still follows the town.
            if (!typing)
                if (auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*row.spinner])) {
                    spinner->value = workers;
                    const auto edit = spinner->edit;
                    if (edit && ui.nodes.contains(*edit)) ui::set_node_text(ui, *edit, i32_to_string(workers));
                }
            if (i == 0)
                ui::set_spinner_range(ui, *row.spinner, idle, idle);
            else if (i >= counts.workers.size())
                ui::set_spinner_range(ui, *row.spinner, 0, idle);
            else
                ui::set_spinner_range(ui, *row.spinner, 0, core::sat_cast<std::int32_t>(double(workers) + idle));
        }
        set_town_hall_text(ui, row.jobs, i32_to_string(count_at(counts.slots, i)));
        const auto* places = work_places_of(town, i);
        set_town_hall_text(ui, row.locations, i32_to_string(places != nullptr ? saturated(places->size()) : 0));
        // The goto button works only when there is a place to go to, which matches the empty
        // result of town_hall_goto.
        set_node_enabled(ui, row.go_to, places != nullptr && !places->empty());
    }
}

void fill_crops(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                const game::Town& town) {
    // Set before any reading, so resources that cannot be read are not tried again on each update.
    page.crops_filled = true;
    std::vector<CropLabel> crops;
    for (const std::uint64_t t : town.known) {
        // Known entries are indices into the town's templates. Those out of range or without a
        // readable description are dropped, and the crops after them move up, so the slots fill
        // without gaps.
        if (t >= town.templates.size()) continue;
        const auto bytes = read_sibling_resource(resources, town.templates[t].key, "select");
        if (!bytes) continue;
        const auto select = formats::read_town_hall_resource(*bytes);
        if (!select) continue;
        const formats::SelectRecord& r = select->record;
        crops.push_back(CropLabel{r.icon_image, r.icon_frame, r.text_table, r.text_key});
    }
    for (std::size_t i = 0; i < page.crop_slots.size(); ++i) {
        const ui::NodeId slot = page.crop_slots[i];
        if (!ui.nodes.contains(slot)) continue;
        // Slots left over are hidden. Crops beyond the last slot are not shown.
        if (i >= crops.size()) {
            set_node_hidden(ui, slot, true);
            continue;
        }
        const CropLabel& crop = crops[i];
        std::optional<ui::UiSprite> sprite;
        if (crop.icon_image && !crop.icon_sprite.empty())
            sprite = find_named_sprite(ui.resources, *crop.icon_image, crop.icon_sprite);
        show_icon(ui, slot, sprite);
        ui.nodes[slot].tooltip_text = ui::string_table_text(ui.resources, crop.text_table, crop.text_key);
        // Shown again explicitly, as the slot may have been hidden before.
        set_node_hidden(ui, slot, false);
    }
}

// Tells whether a node lies in a spinner of any row, including the idle row, for which
// town_hall_spinner_command gives no command.
bool in_profession_spinner(const TownHallPage& page, const ui::UiContext& ui, ui::NodeId node) {
    return std::any_of(page.profession_rows.begin(), page.profession_rows.end(),
                       [&](const ProfessionRow& row) { return within(ui, row.spinner, node); });
}

std::optional<game::Command> town_hall_spinner_command(const TownHallPage& page, const ui::UiContext& ui,
                                                       const game::Town& town, ui::NodeId node) {
    for (std::size_t i = 0; i < page.profession_rows.size(); ++i) {
        const ProfessionRow& row = page.profession_rows[i];
        if (!within(ui, row.spinner, node)) continue;
        // The idle count is what the other professions leave over, so it cannot be set by itself.
        if (i == 0) return std::nullopt;
        const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*row.spinner]);
        if (spinner == nullptr) return std::nullopt;
        // Counted anew from the town, because the spinner's range dates from the last refresh and
        // the workers may have changed since.
        const sim::ProfessionCounts counts = sim::count_workers_by_profession(town);
        // Both counts may come near the i32 limit in a crafted town.
        const std::int64_t most = std::int64_t{count_at(counts.workers, 0)} + count_at(counts.workers, i);
        const std::int32_t top = static_cast<std::int32_t>(std::min<std::int64_t>(most, INT32_MAX));
        // With 5 idle and 3 workers, a spinner value of 12 becomes 8 and a negative one 0. The
        // upper limit is never below 0, since count_at gives no negative numbers, so the clamp has
        // valid bounds.
        return game::command::SetCount{i, std::clamp(spinner->value, 0, top)};
    }
    return std::nullopt;
}

// Repeated clicks walk through the work places of one profession in turn. With three places the
// cursor gives 0, 1, 2 and then 3 % 3 = 0 again. Row 0 never matches, because bind_professions
// stores no goto button for it.
std::optional<std::uint64_t> town_hall_goto(TownHallPage& page, const ui::UiContext& ui, const game::Town& town,
                                            ui::NodeId node) {
    for (std::size_t i = 0; i < page.profession_rows.size(); ++i) {
        if (!within(ui, page.profession_rows[i].go_to, node)) continue;
        const auto* places = work_places_of(town, i);
        if (places == nullptr || places->empty() || i >= page.goto_cursors.size()) return std::nullopt;
        // The remainder is taken on reading, so a cursor left from a longer list still lands on a
        // valid place after some have gone. The empty check above keeps the divisor from being 0.
        const std::uint64_t k = page.goto_cursors[i] % places->size();
        page.goto_cursors[i] = k + 1;
        return (*places)[k];
    }
    return std::nullopt;
}

}  // namespace hm::app

// The NewGame dialog: its opening and fill, its seed and name buttons, the
// start condition's description and the game that Ok starts.
#include "hm/app/menu/new_game/new_game.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Drives the dialog from its opening to the loading screen. Opening fills three combos from the
// global data and keeps, for each, a table from combo row to global entry; reading the choices
// later goes back through those tables, so a table must stay paired with the combo it was filled
// with. Controls are looked up by name on each use, and a control that is not found leaves a
// default in place or skips the step. Ok gathers the parameters, tries to settle a map for them,
// and then either hands over to the loading screen or keeps the dialog open with an explanation.
std::shared_ptr<spdlog::logger> new_game_log() { return HM_LOGGER(kNewGameLog); }

// The open dialog's root; none without a stack or with the dialog closed.
std::optional<ui::NodeId> new_game_root(const NewGameMenu& menu) {
    // The stored index is compared with the stack's present size because the subscript that
    // follows does no check of its own.
    if (!menu.dialogs || !menu.dialog.open || menu.dialog.new_game_index >= menu.dialogs->dialogs.size())
        return std::nullopt;
    return menu.dialogs->dialogs[menu.dialog.new_game_index].root;
}

std::optional<ui::NodeId> control(const ui::UiContext& ui, const NewGameMenu& menu, std::string_view name) {
    const auto root = new_game_root(menu);
    if (!root) return std::nullopt;
    return ui::find_node_by_name(ui, *root, name);
}

// Null stands for no node, a node that has left the tree, and a node whose control is no edit, so
// callers need one test only.
const ui::EditControl* edit_of(const ui::UiContext& ui, std::optional<ui::NodeId> node) {
    if (!node || !ui.nodes.contains(*node)) return nullptr;
    return ui::control_as<ui::EditControl>(ui.nodes[*node]);
}

// The selected row, or none when the node is no combo or nothing is selected.
std::optional<std::size_t> selected_row(const ui::UiContext& ui, std::optional<ui::NodeId> node) {
    if (!node || !ui.nodes.contains(*node)) return std::nullopt;
    const auto* combo = ui::control_as<ui::ComboControl>(ui.nodes[*node]);
    // The selection is kept on the combo's list, a node with an id of its own, so that id needs
    // the same check as the combo's.
    if (!combo || !ui.nodes.contains(combo->list)) return std::nullopt;
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[combo->list]);
    if (!list) return std::nullopt;
    return list->selected;
}

// The global entry a combo row names: the row's element of the row table,
// when both the row and the element are in range.
template <class Entry>
const Entry* row_entry(std::size_t row, const std::vector<std::size_t>& rows, const std::vector<Entry>& entries) {
    // With rows {4, 0, 7}, row 2 reads entries[7]; if there are only five entries the answer is
    // null.
    if (row >= rows.size() || rows[row] >= entries.size()) return nullptr;
    return &entries[rows[row]];
}

// Descriptions name their text fields differently, so the caller passes the two members to read.
// Record i belongs to entry i, and nothing is skipped here: the row tables are later used as
// indices into the same entries.
template <class Description>
std::vector<ComboRecord> combo_records(const std::vector<DescriptionEntry<Description>>& entries,
                                       const formats::CrsReference Description::*table, const std::string Description::*name) {
    std::vector<ComboRecord> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(ComboRecord{e.description.flag, e.description.*table, e.description.*name});
    return out;
}

}  // namespace

// Spends one draw of the generator on choosing a loading dialog by number below 12, then puts the
// game's loop behind it as the one to follow.
Transition switch_to_game_loading(core::Mt19937& rng, std::unique_ptr<ScreenLoop> game) {
    const std::uint32_t n = core::rand_below(rng, 12);
    return Transition::to(std::make_unique<DialogLoaderLoop>(fmt::format("Dialog/Loading.rsc:gameLoad{}", n),
                                                             std::move(game), kGameLoadingSeconds));
}

// No selection and a missing combo both give row 0, so a caller that must tell them from the first
// row has to use selected_row.
std::size_t new_game_combo_row(const ui::UiContext& ui, ui::NodeId root, std::string_view combo) {
    return selected_row(ui, ui::find_node_by_name(ui, root, combo)).value_or(0);
}

// Reads a signed 64-bit number and keeps its low 32 bits; text that is no such number gives 0. "
// +7 " gives 7, "12a" gives 0, "4294967296" gives 0 because its low half is empty, and "-1" gives
// 4294967295.
std::uint32_t new_game_seed_from_text(std::string_view text) {
    text = trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    // Accumulated as the magnitude; the most negative 64-bit value's
    // magnitude is one more than the largest positive one.
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v never passes the limit. For a positive number with v at
        // 922337203685477580, a digit of 7 still fits, while for 8 the quotient drops to
        // 922337203685477579 and the text is refused.
        if (v > (limit - digit) / 10) return 0;
        v = v * 10 + digit;
    }
    if (negative) v = ~v + 1;  // two's complement: the low 32 bits of the signed value
    return static_cast<std::uint32_t>(v);
}

// Stricter than the dialog's text: "+42" gives 42, but a minus sign, a space, another character or
// a number above 32 bits gives none rather than 0, so a bad value leaves the dialog's seed in
// force.
std::optional<std::uint32_t> new_game_seed_override() {
    const core::EnvValue env = core::env_var_string(fmt::format("HOLLENMARK_{}", "SEED"));
    const std::string* text = core::env_text(env);
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v is at most 4294967295 before the next multiplication and
        // the 64-bit sum cannot wrap.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Allows names two thirds of the edit's length. The division comes first and drops the remainder:
// 32 gives 10 * 2 = 20 before the lower bound is applied, and 300 gives 200, cut to 127.
std::int32_t town_name_max_length(std::uint64_t edit_max_length) {
    // An edit shorter than 8 would ask for names shorter than the shortest
    // one, which the generator never draws; its walk also needs four letters
    // of room above the shortest, and stays within 127.
    const std::uint64_t two_thirds = std::min<std::uint64_t>(edit_max_length / 3 * 2, 127);
    return std::max(static_cast<std::int32_t>(two_thirds), kTownNameMin + 4);
}

void open_new_game_dialog(NewGameMenu menu, LoopContext& ctx) {
    if (!menu.dialogs) return;
    ui::UiContext& ui = ctx.ui();
    const OpenResult opened = open_modal_dialog(*menu.dialogs, ui, kNewGameDialog);
    if (!opened.opened) return;
    // Must be set, with the index, before the first lookup: new_game_root answers none while the
    // dialog counts as closed, and then no combo would be found or filled.
    menu.dialog.open = true;
    menu.dialog.new_game_index = opened.index;

    // Without global data these three combos and their row tables are left as they are; the seed
    // and the name are still filled in.
    if (ctx.global) {
        const GlobalGameData& g = *ctx.global;
        menu.dialog.climate_rows =
            fill_resource_combo(ui, control(ui, menu, "comboClimate"),
                                combo_records(g.climates, &formats::ClimateGeneratorHead::reference,
                                              &formats::ClimateGeneratorHead::name));
        menu.dialog.condition_rows =
            fill_resource_combo(ui, control(ui, menu, "comboCondition"),
                                combo_records(g.start_conditions, &formats::MapGenerator::description_table,
                                              &formats::MapGenerator::name));
        menu.dialog.terrain_rows =
            fill_resource_combo(ui, control(ui, menu, "comboTerrain"),
                                combo_records(g.terrains, &formats::TerrainGenerator::reference,
                                              &formats::TerrainGenerator::name));
    }
    // Starting rows, applied after the fills so that the rows exist. Climate and condition start
    // on their second row. The description shown at the end reads the condition row chosen here.
    const std::pair<std::string_view, std::size_t> starting[] = {
        {"comboTerrain", 0}, {"comboTerrainSize", 0}, {"comboClimate", 1}, {"comboCondition", 1}, {"comboDisaster", 0}};
    for (const auto& [name, row] : starting)
        if (const auto node = control(ui, menu, name)) ui::select_combo_item(ui, *node, row);

    // In this order: it fixes which draws of the generator each gets.
    new_game_random_seed(menu, ui, ctx.rng);
    new_game_random_name(menu, ui, ctx.rng);
    show_condition_description(menu, ui, ctx.global);
}

void new_game_random_seed(NewGameMenu menu, ui::UiContext& ui, core::Mt19937& rng) {
    const auto edit = control(ui, menu, "editSeed");
    if (!edit) return;
    // Clearing the top bit keeps the seed within 0 to 2147483647, so 0x80000005 becomes 5. The
    // decimal text written here reads back as the same seed.
    const std::uint32_t seed = core::rand_next_u32(rng) & 0x7FFFFFFFu;
    ui::set_node_text(ui, *edit, std::to_string(seed));
}

// Both early returns come before the generator is used, so a missing edit or missing names take no
// draws and leave later random choices unshifted.
void new_game_random_name(NewGameMenu menu, ui::UiContext& ui, core::Mt19937& rng) {
    const auto edit = control(ui, menu, "editName");
    if (!edit) return;
    if (!menu.town_names) {
        const auto log = new_game_log();
        HM_LOG(log, warn, "town names unavailable: Game/Names/Cities.ndb did not load");
        return;
    }
    const ui::EditControl* e = edit_of(ui, edit);
    const std::int32_t max_length = e ? town_name_max_length(e->max_length) : kTownNameMaxWithoutEdit;
    std::string name = game::generate_name(*menu.town_names, rng, kTownNameMin, max_length);
    // Turns "Ashvill" into "Ashville" but leaves a bare "vill" alone. The letter is added after
    // the length limit was applied, so a name can end up one longer than max_length.
    if (name.size() >= 5 && name.ends_with("vill")) name += 'e';
    ui::set_node_text(ui, *edit, std::move(name));
}

void show_condition_description(NewGameMenu menu, ui::UiContext& ui, const std::optional<GlobalGameData>& global) {
    if (!global) return;
    const auto root = new_game_root(menu);
    if (!root) return;
    const std::optional<std::size_t> selected = selected_row(ui, ui::find_node_by_name(ui, *root, "comboCondition"));
    const std::vector<std::size_t>& rows = menu.dialog.condition_rows;
    // With nothing selected the first row is described, which is also the row
    // new_game_dialog_params falls back to.
    const std::size_t row = selected.value_or(0);
    if (row >= rows.size()) return;
    const auto* entry = row_entry(row, rows, global->start_conditions);
    if (!entry) return;
    std::string text =
        ui::string_table_text(ui.resources, entry->description.description_table, entry->description.description_key);
    if (const auto node = ui::find_node_by_name(ui, *root, "textDescription")) ui::set_node_text(ui, *node, std::move(text));
}

// Starts from the default parameters and overwrites what the dialog can supply. Without an open
// dialog each row counts as 0, and an entry that row_entry cannot find leaves its default fields
// untouched.
sim::NewGameParams new_game_dialog_params(NewGameMenu menu, ui::UiContext& ui,
                                          const std::optional<GlobalGameData>& global) {
    const auto log = new_game_log();
    const auto root = new_game_root(menu);
    const auto row_of = [&](std::string_view combo) { return root ? new_game_combo_row(ui, *root, combo) : 0; };
    const std::size_t terrain_row = row_of("comboTerrain");
    const std::size_t size_row = row_of("comboTerrainSize");
    const std::size_t climate_row = row_of("comboClimate");
    const std::size_t condition_row = row_of("comboCondition");

    sim::NewGameParams p = sim::new_game_params_default();
    if (global) {
        if (const auto* terrain = row_entry(terrain_row, menu.dialog.terrain_rows, global->terrains)) {
            HM_LOG(log, info, "terrain profile {}", terrain->key);
            // The terrain is passed on by its name, whereas climate and start condition are passed
            // on by key, with their display text in a separate field.
            p.terrain = terrain->name;
        }
        if (const auto* climate = row_entry(climate_row, menu.dialog.climate_rows, global->climates)) {
            p.climate = climate->key;
            p.climate_name =
                ui::string_table_text(ui.resources, climate->description.reference, climate->description.name);
        }
        if (const auto* condition = row_entry(condition_row, menu.dialog.condition_rows, global->start_conditions)) {
            p.start_condition = condition->key;
            p.start_condition_name = ui::string_table_text(ui.resources, condition->description.description_table,
                                                           condition->description.name);
        }
    }
    const std::optional<ui::NodeId> name_node = root ? ui::find_node_by_name(ui, *root, "editName") : std::nullopt;
    // A blank name keeps the default town name. The trim serves this test only: a name with spaces
    // around it is stored with them.
    if (const ui::EditControl* name = edit_of(ui, name_node); name && !trim_white_space(name->text.text).empty())
        p.town_name = name->text.text;

    const std::optional<ui::NodeId> seed_node = root ? ui::find_node_by_name(ui, *root, "editSeed") : std::nullopt;
    const ui::EditControl* seed = edit_of(ui, seed_node);
    p.seed = seed ? new_game_seed_from_text(seed->text.text) : 0;
    // Applied after the edit's text so that the environment wins over it.
    if (const auto chosen = new_game_seed_override()) p.seed = *chosen;

    const std::optional<ui::NodeId> disaster_node =
        root ? ui::find_node_by_name(ui, *root, "comboDisaster") : std::nullopt;
    const std::optional<std::size_t> disaster = selected_row(ui, disaster_node);
    // Disasters are on for the first row and also when nothing is selected; any other row turns
    // them off.
    p.disasters = !(disaster && *disaster != 0);
    p.scenario.reset();
    // The size is the combo row itself, with no row table between.
    p.size = size_row;
    return p;
}

// The tests run from the least to the most that the player can do: a reason no seed can cure, then
// a seed fixed by the environment, then no seed found, and last a seed on offer.
std::string new_game_refusal_text(std::uint32_t seed, const NewGameRefusal& refusal,
                                  std::optional<std::uint32_t> offered, bool seed_fixed) {
    if (!refusal.another_seed_may_settle) return fmt::format("No town can start here: {}.", refusal.reason);
    std::string text = fmt::format("The map of seed {} has no flat ground where a town can start.", seed);
    if (seed_fixed) return text + " HOLLENMARK_SEED sets the seed of every new game.";
    if (!offered) return text + " Choose another seed.";
    return text + fmt::format(" Seed {} has room for one: press OK to start there.", *offered);
}

namespace {

// The dialog's answer to a new game that would open on no town: why, and
// for a seed whose map has no room, a seed drawn as buttonNewSeed draws one
// whose map has (none after a few draws that all fail).
void refuse_new_game(NewGameMenu menu, LoopContext& ctx, const sim::NewGameParams& p, const NewGameRefusal& refusal) {
    const auto log = new_game_log();
    HM_LOG(log, warn, "new game: seed {}: {}", p.seed, refusal.reason);
    ui::UiContext& ui = ctx.ui();
    // While the environment fixes the seed, the next Ok would use it again whatever the edit says,
    // so no other seed is searched for.
    const bool seed_fixed = new_game_seed_override().has_value();
    std::optional<std::uint32_t> offered;
    if (refusal.another_seed_may_settle && !seed_fixed) {
        // A copy, so that the terrain, size and other choices stay equal while p keeps the refused
        // seed for the message.
        sim::NewGameParams other = p;
        for (int draw = 0; draw < kSettlingSeedDraws && !offered; ++draw) {
            other.seed = core::rand_next_u32(ctx.rng) & 0x7FFFFFFFu;
            // Only the seed is kept from a successful try. The settled map is dropped, and the
            // next Ok settles it again from the edit's text.
            if (settle_new_game(*ctx.resources, other)) offered = other.seed;
        }
        if (offered) {
            if (const auto edit = control(ui, menu, "editSeed")) ui::set_node_text(ui, *edit, std::to_string(*offered));
        }
    }
    if (const auto root = new_game_root(menu))
        if (const auto node = ui::find_node_by_name(ui, *root, "textDescription"))
            ui::set_node_text(ui, *node, new_game_refusal_text(p.seed, refusal, offered, seed_fixed));
}

}  // namespace

Transition start_new_game(NewGameMenu menu, LoopContext& ctx) {
    if (!menu.dialogs || !menu.dialog.open) return Transition::stay();
    sim::NewGameParams p = new_game_dialog_params(menu, ctx.ui(), ctx.global);
    const auto log = new_game_log();
    HM_LOG(log, info, "new game: {} / {} / {} terrain {} size {} seed {}", p.town_name, p.climate_name,
                  p.start_condition_name, p.terrain, p.size, p.seed);
    // Settling reads the resources, so without them the game is handed over with no settled map.
    if (!ctx.resources) return switch_to_game_loading(ctx.rng, new_game_params(std::move(p)));
    // A game that would open on bare ground is refused here, where the
    // player can still choose again.
    auto settled = settle_new_game(*ctx.resources, p);
    if (!settled) {
        refuse_new_game(menu, ctx, p, settled.error());
        return Transition::stay();
    }
    // The parameters are moved only now: settling and a refusal both still read them.
    return switch_to_game_loading(ctx.rng, new_game_params(std::move(p), std::move(*settled)));
}

}  // namespace hm::app

// The goals of a tutorial step and the town's numbers that count goals
// compare.
#include <algorithm>

#include "hm/app/gameplay/queries/queries.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/tutorial/highlight.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gfx/highlight.hpp"
#include "hm/core/text.hpp"
#include "hm/sim/model/registry.hpp"

namespace hm::app {

// The form in which template and material names are compared: cut at the first colon and
// lower-cased, so "Houses/Farm:resource" and "houses/farm" are equal. A name without a colon is
// kept whole.
std::string tutorial_normalised(std::string_view name) { return core::ascii_lower(name.substr(0, name.find(':'))); }

// Citizens share one fixed name. Any other key's id is an index into the placed list, and an id or
// template index out of range gives an empty string. Whether the entity is still alive is not
// looked at.
std::string tutorial_entity_template(const GameScreen& screen, const EntityKey& key) {
    if (key.citizen()) return std::string(kCitizenTemplateName);
    if (!screen.sim.town || key.id >= screen.sim.town->placed.size()) return {};
    const std::uint64_t t = screen.sim.town->placed[key.id].template_index;
    return t < screen.sim.town->templates.size() ? screen.sim.town->templates[t].key : std::string{};
}

namespace {

// `normalised` must already have been through tutorial_normalised, as only the template's key is
// converted here. Dead entities keep their slot in the list and are passed over.
bool placed_of_template(const game::Town& town, const game::PlacedEntity& p, std::string_view normalised) {
    return p.alive != 0 && p.template_index < town.templates.size() &&
           tutorial_normalised(town.templates[p.template_index].key) == normalised;
}

// Professions are compared by the whole lower-cased key, without the cut at a colon that template
// names get.
std::optional<std::size_t> profession_index(const game::Town& town, std::string_view name) {
    const std::string wanted = core::ascii_lower(name);
    const auto& list = town.profession_settings.professions;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (core::ascii_lower(list[i].key) == wanted) return i;
    return std::nullopt;
}

// Calls `f` for each item of each storage's inventory. An inventory index out of range is skipped,
// and an inventory that two storages name is visited twice.
template <class F>
void for_each_stored_item(const game::Town& town, F&& f) {
    for (const game::StorageListEntry& s : town.storages) {
        if (s.inventory >= town.inventories.size()) continue;
        for (const game::InventoryItem& item : town.inventories[s.inventory].items) f(item);
    }
}

std::int64_t count_placed(const game::Town& town, std::string_view name) {
    const std::string wanted = tutorial_normalised(name);
    return std::count_if(town.placed.begin(), town.placed.end(),
                         [&](const game::PlacedEntity& p) { return placed_of_template(town, p, wanted); });
}

// An unknown profession, or one beyond the end of the list, counts as 0.
std::int64_t count_in_profession_list(const std::vector<std::uint32_t>& list, std::optional<std::size_t> p) {
    return p && *p < list.size() ? list[*p] : 0;
}

std::int64_t count_citizens_of_profession(const game::Town& town, std::optional<std::size_t> p) {
    if (!p) return 0;
    const auto& records = town.agents.citizen_records;
    std::int64_t n = 0;
    // Citizens and their records are matched by index, so the walk ends with the shorter list.
    for (std::size_t i = 0; i < town.citizens.size() && i < records.size(); ++i)
        if (town.citizens[i].alive && records[i].profession == *p) ++n;
    return n;
}

// Without a material, everything stored is summed. Item counts are added up, not stacks: stacks of
// 5 and 7 give 12.
std::int64_t count_stored(const game::Town& town, std::optional<std::string_view> material) {
    std::optional<std::uint64_t> wanted;
    if (material) {
        const std::string name = tutorial_normalised(*material);
        for (std::size_t i = 0; i < town.raw_materials.size() && !wanted; ++i)
            if (tutorial_normalised(town.raw_materials[i].key) == name) wanted = i;
        // An unknown material has to leave here: below, an unset `wanted` means every material,
        // and the goal would count the whole stock.
        if (!wanted) return 0;
    }
    std::int64_t n = 0;
    for_each_stored_item(town, [&](const game::InventoryItem& item) {
        if (!wanted || item.material == *wanted) n += item.count;
    });
    return n;
}

// Takes its sites from split_buildings instead of the whole placed list, so buildings still under
// construction do not count, as they do in count_placed.
std::int64_t count_built(const game::Town& town, std::string_view name) {
    const std::string wanted = tutorial_normalised(name);
    std::int64_t n = 0;
    for (const game::EntityId site : split_buildings(town).built)
        if (site < town.placed.size() && placed_of_template(town, town.placed[site], wanted)) ++n;
    return n;
}

// The control is found as a highlight reference is. A control that is missing or is not a spinner
// reads as 0.
std::int64_t spinner_value(const GameScreen& screen, const ui::UiContext& ui, std::string_view control) {
    const auto node = tutorial_highlight(screen, ui, control);
    if (!node || !ui.nodes.contains(*node)) return 0;
    const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*node]);
    return spinner ? spinner->value : 0;
}

}  // namespace

// Gives the index in the placed list of the living match that comes after `skip` others; a
// negative skip counts as 0. With matches at 4, 7 and 9, a skip of 2 gives 9 and a skip of 3 gives
// nullopt.
std::optional<std::uint64_t> nth_placed_of_template(const game::Town& town, std::string_view name, std::int32_t skip) {
    const std::string wanted = tutorial_normalised(name);
    std::int64_t left = std::max(skip, 0);
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        if (!placed_of_template(town, town.placed[i], wanted)) continue;
        if (left-- == 0) return i;
    }
    return std::nullopt;
}

// The number that a count goal is compared with. Without a town it is 0 for every kind, even the
// spinner's, and an unknown kind is 0 too.
std::int64_t tutorial_count(const GameScreen& screen, const ui::UiContext& ui, const formats::TutorialGoalCount& goal) {
    if (!screen.sim.town) return 0;
    const game::Town& town = *screen.sim.town;
    switch (goal.count_kind) {
    case 0: return count_placed(town, goal.name);
    // Kinds 1 and 6 read the same tally: this one its workers, the other its slots.
    case 1: return count_in_profession_list(sim::count_workers_by_profession(town).workers, profession_index(town, goal.name));
    case 2: return std::count_if(town.citizens.begin(), town.citizens.end(), [](const auto& c) { return c.alive != 0; });
    case 3: return count_citizens_of_profession(town, profession_index(town, goal.name));
    // Counts all storage entries; the goal's name plays no part.
    case 4: return static_cast<std::int64_t>(town.storages.size());
    // The town's optional record: its environment.
    case 5: return screen.sim.environment ? 1 : 0;
    case 6: return count_in_profession_list(sim::count_workers_by_profession(town).slots, profession_index(town, goal.name));
    case 7: return count_stored(town, goal.name);
    case 8: return count_stored(town, std::nullopt);
    case 9: return spinner_value(screen, ui, goal.count_control);
    // The structures whose construction is done.
    case 10: return count_built(town, goal.name);
    default: break;
    }
    return 0;
}

bool tutorial_goal_met(const GameScreen& screen, const ui::UiContext& ui, const formats::TutorialPart& goal) {
    if (const auto* button = std::get_if<formats::TutorialGoalButton>(&goal)) {
        if (!screen.tutorial) return false;
        const auto control = tutorial_highlight(screen, ui, button->control);
        // The control is looked up anew at each call, so the goal cannot be met while its window
        // is closed, even after a click.
        if (!control || !ui.nodes.contains(*control)) return false;
        return std::any_of(screen.tutorial->clicked_nodes.begin(), screen.tutorial->clicked_nodes.end(),
                           [&](ui::NodeId n) { return ui.nodes.contains(n) && ui::is_descendant_of(ui, *control, n); });
    }
    // The goal holds a number of steps, not a speed index, so the index is first translated
    // through the table, capped at its last entry. A paused game never meets it.
    if (const auto* speed = std::get_if<formats::TutorialGoalGameSpeed>(&goal))
        return !screen.paused && kStepsPerSpeed[std::min<std::size_t>(screen.speed_index, kStepsPerSpeed.size() - 1)] ==
                                      speed->speed;
    if (const auto* dialog = std::get_if<formats::TutorialGoalDialog>(&goal)) {
        const std::string_view window = dialog->window;
        const std::size_t colon = window.find(':');
        if (colon == std::string_view::npos || window.substr(0, colon) != "DialogInstance" || !screen.dialog_stack)
            return false;
        // Takes the piece between the first and second colon: in "DialogInstance:Foo:Bar" the
        // first is at 14 and the second at 18, so 3 characters from 15 give "Foo". Without a
        // second colon the length wraps to a huge value, which substr cuts at the end of the text.
        const std::string_view instance = window.substr(colon + 1, window.find(':', colon + 1) - colon - 1);
        const std::uint32_t id = tutorial_name_hash(instance);
        const std::string wanted = tutorial_normalised(dialog->window_template);
        for (const EntityWindow& w : screen.entity_windows.windows) {
            // Only windows that hold the wanted page go on; pages are known by the hash of their
            // name.
            if (std::find(w.page_ids.begin(), w.page_ids.end(), id) == w.page_ids.end()) continue;
            // An empty template accepts the window of any entity.
            if (dialog->window_template.empty() || tutorial_normalised(tutorial_entity_template(screen, w.key)) == wanted)
                return true;
        }
        return false;
    }
    if (const auto* count = std::get_if<formats::TutorialGoalCount>(&goal)) {
        const std::int64_t n = tutorial_count(screen, ui, *count);
        // The target is a signed value of the resource.
        const auto target = static_cast<std::int64_t>(static_cast<std::int32_t>(count->target));
        // Without at_least the match is exact and can be lost again: a target of 3 is met at 3 but
        // no longer at 4.
        return count->at_least ? n >= target : n == target;
    }
    // Parts that are not goals of the kinds above are never met.
    return false;
}

}  // namespace hm::app

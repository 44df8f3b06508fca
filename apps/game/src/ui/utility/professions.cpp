// The professions window's rows, its spinner and go-to clicks and its
// per-update counts.
#include "hm/app/ui/utility/professions.hpp"

#include <algorithm>
#include <limits>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/ui/utility/status_bar.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Shows a table row for each listed profession and turns clicks on it into a worker count or a
// citizen to select. build_professions_window fills three vectors side by side, and an index into
// them is also the profession's number in the HUD's lists. Profession 0 is the pool from which the
// others draw their workers. Clicks only return an action; refresh_professions_window later shows
// the counts the HUD reports. An index past the end of a HUD list counts as 0.
std::int32_t listed_count(const std::vector<std::int32_t>& list, std::size_t i) { return i < list.size() ? list[i] : 0; }

bool row_holds(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) &&
           ui::is_descendant_of(ui, *control, node);
}

// The ids are copied and the table cleared before any tree is released, so the table never names a
// released node. The check before each release covers a cell node that has already gone with an
// earlier tree.
void empty_profession_table(ui::UiContext& ui, ui::NodeId table) {
    auto* t = ui::control_as<ui::TableControl>(ui.nodes[table]);
    if (!t) return;
    std::vector<ui::NodeId> old;
    for (const ui::TableCell& cell : t->cells) old.push_back(cell.node);
    t->cells.clear();
    t->row_heights.clear();
    for (const ui::NodeId id : old)
        if (ui.nodes.contains(id)) ui::release_tree(ui, id);
}

std::optional<formats::Profession> read_listed_profession(const formats::ResourceIndex& resources, std::string_view reference) {
    const auto bytes = read_named_resource(resources, reference);
    if (!bytes) return std::nullopt;
    auto parsed = formats::parse_profession(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The profession's name has two uses: it is the key of the label's text in the string table and
// the name of the sprite within the image.
void dress_profession_label(ui::UiContext& ui, ui::NodeId row, const formats::Profession& profession) {
    const auto label = find_below(ui, row, "labelProfession");
    if (!label) return;
    ui::set_node_text(ui, *label, ui::string_table_text(ui.resources, profession.string_table, profession.name));
    ui.nodes[*label].tooltip_text = ui::string_table_text(ui.resources, profession.string_table, profession.tooltip);
    if (profession.image && ui::node_as<ui::LabelNode>(ui.nodes[*label]))
        if (const auto sprite = find_named_sprite(ui.resources, *profession.image, profession.name))
            show_named_sprite(ui, *label, *sprite);
}

// While the focus lies inside the spinner, show_worker_count leaves it alone, so a refresh doesn't
// overwrite a number being typed.
bool typing_into_count(const ui::UiContext& ui, ui::NodeId spinner) {
    return ui.focused && ui.nodes.contains(*ui.focused) && ui::is_descendant_of(ui, spinner, *ui.focused);
}

void show_worker_count(ui::UiContext& ui, ui::NodeId spinner, std::int32_t value, std::int32_t low, std::int32_t high) {
    const auto* control = ui::control_as<ui::SpinnerControl>(ui.nodes[spinner]);
    if (!control || typing_into_count(ui, spinner)) return;
    // The range is set first, so that the value is put in under the limits that belong to it.
    ui::set_spinner_range(ui, spinner, low, high);
    set_spinner_value(ui, spinner, value);
}

}  // namespace

ProfessionsWindow build_professions_window(ui::UiContext& ui, ui::NodeId root, const formats::ResourceIndex& resources,
                                           const sim::SimResources& registry) {
    ProfessionsWindow window;
    const auto table = find_below(ui, root, "professionTable");
    if (!table) return window;
    // Rows already in the table are removed, so that it holds only those built from the list.
    empty_profession_table(ui, *table);
    const std::vector<std::string> list = sim::mods_profession_list(registry, resources);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto profession = read_listed_profession(resources, list[i]);
        // The row element is created only once its profession has been read, so a failed read
        // leaves no unused node behind.
        const auto row = profession ? ui::instantiate_element(ui, kProfessionRowElement) : std::nullopt;
        if (!row) {
            // Empty entries keep the vectors in step with the list. Without them, each later row
            // would stand for the wrong profession.
            window.spinners.emplace_back();
            window.available.emplace_back();
            window.gotos.emplace_back();
            continue;
        }
        ui::set_table_cell(ui, *table, i, *row);
        dress_profession_label(ui, *row, *profession);
        window.spinners.push_back(find_below(ui, *row, "spinnerCount"));
        if (i == 0) {
            // The pool: nobody is placed into it, and it has no places.
            for (const char* name : {"ofText", "numberAvailable", "buttonGoto"})
                set_node_hidden(ui, find_below(ui, *row, name), true);
            // With these entries empty, the refresh and the go-to clicks pass over the pool row.
            window.available.emplace_back();
            window.gotos.emplace_back();
        } else {
            window.available.push_back(find_below(ui, *row, "numberAvailable"));
            window.gotos.push_back(find_below(ui, *row, "buttonGoto"));
        }
    }
    return window;
}

// Works out the count to ask for without changing the spinner. An empty result means that the node
// is in none of the spinners, or that the control found is not a spinner.
std::optional<utility_action::SetWorkerCount> professions_click(const ProfessionsWindow& window,
                                                                const ui::UiContext& ui, ui::NodeId node,
                                                                const HudValues& hud) {
    for (std::size_t i = 0; i < window.spinners.size(); ++i) {
        if (!row_holds(ui, window.spinners[i], node)) continue;
        const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*window.spinners[i]]);
        if (!spinner) return std::nullopt;
        const std::int32_t pool = listed_count(hud.workers_by_profession, 0);
        // The pool's size follows from the other professions, so its own count is returned
        // whatever the spinner holds.
        if (i == 0) return utility_action::SetWorkerCount{0, pool};
        std::int32_t value = spinner->value;
        // A number typed into the edit takes precedence over the spinner's stored value, which may
        // still be the old one.
        if (spinner->edit)
            if (const auto typed = value_control_number(ui, *spinner->edit)) value = *typed;
        // A profession can grow by at most the whole pool. With 3 workers and a pool of 5 the top
        // is 8, so a typed 12 becomes 8. The sum is taken in 64 bits so that it can't overflow
        // before the clamp.
        const std::int64_t high = std::int64_t{listed_count(hud.workers_by_profession, i)} + pool;
        const auto top = static_cast<std::int32_t>(std::clamp<std::int64_t>(high, 0, std::numeric_limits<std::int32_t>::max()));
        return utility_action::SetWorkerCount{i, std::clamp(value, 0, top)};
    }
    return std::nullopt;
}

// Repeated clicks step through the adults of the clicked profession. One cursor serves all the
// rows, so a click on another row carries on from the same place in the citizen list.
std::optional<UtilityAction> professions_goto_click(ProfessionsWindow& window, const ui::UiContext& ui,
                                                    ui::NodeId node, const HudValues& hud) {
    std::optional<std::size_t> profession;
    for (std::size_t i = 0; i < window.gotos.size() && !profession; ++i)
        if (row_holds(ui, window.gotos[i], node)) profession = i;
    if (!profession) return std::nullopt;
    const auto& citizens = hud.citizens;
    // This is also true of an empty list, so n below is at least 1 and the modulo is valid.
    if (std::none_of(citizens.begin(), citizens.end(), [](const HudCitizen& c) { return c.adult; }))
        return utility_action::Consumed{};
    std::int32_t& cursor = window.goto_cursor;
    // The search starts one past the last find. A negative cursor, or one that can't be raised
    // without overflowing, starts again at 0.
    cursor = cursor >= 0 && cursor < std::numeric_limits<std::int32_t>::max() ? cursor + 1 : 0;
    // The list may have become shorter since the last click.
    if (static_cast<std::size_t>(cursor) >= citizens.size()) cursor = 0;
    const std::size_t n = citizens.size();
    // Each citizen is looked at once, wrapping round. With 5 citizens and an old cursor of 1 the
    // order is 2, 3, 4, 0, 1, so a sole match is found again on each click.
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t at = (static_cast<std::size_t>(cursor) + step) % n;
        const HudCitizen& c = citizens[at];
        if (!c.adult || c.profession != *profession) continue;
        const auto index = hud_citizen_index(c);
        if (!index) continue;
        // Leaving the cursor on the match makes the next click begin with the citizen after it.
        cursor = static_cast<std::int32_t>(at);
        return utility_action::SelectCitizen{*index};
    }
    return utility_action::Consumed{};
}

void refresh_professions_window(const ProfessionsWindow& window, ui::UiContext& ui, const HudValues& hud) {
    if (window.spinners.empty()) return;
    const std::int32_t pool = listed_count(hud.workers_by_profession, 0);
    for (std::size_t i = 0; i < window.spinners.size(); ++i) {
        const auto& spinner = window.spinners[i];
        if (!spinner || !ui.nodes.contains(*spinner)) continue;
        const std::int32_t workers = listed_count(hud.workers_by_profession, i);
        if (i == 0) {
            // Equal low and high limits pin the pool's spinner to its present count.
            show_worker_count(ui, *spinner, workers, workers, workers);
        } else {
            // This is the same upper limit that professions_click applies, so the spinner's range
            // and the requested count agree.
            const std::int64_t high = std::int64_t{workers} + pool;
            show_worker_count(ui, *spinner, workers, 0,
                       static_cast<std::int32_t>(std::clamp<std::int64_t>(high, 0, std::numeric_limits<std::int32_t>::max())));
        }
    }
    // The available counts have their own loop, so they are still updated for a row whose spinner
    // is being typed into.
    for (std::size_t i = 0; i < window.spinners.size() && i < window.available.size(); ++i) {
        const auto& number = window.available[i];
        if (!number || !ui.nodes.contains(*number)) continue;
        const std::string text = std::to_string(listed_count(hud.available_by_profession, i));
        if (static_text(ui, *number) != text) ui::set_node_text(ui, *number, text);
    }
}

}  // namespace hm::app

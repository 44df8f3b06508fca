// The achievement and goal dialogs.
#include "hm/app/loops/achievement_dialogs.hpp"

#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Builds the achievement and goal dialogs from templates and sets the marks on their rows. Each
// builder opens a modal dialog, looks up its nodes by name, fills a table with one instantiated
// row per entry and returns the node ids. Achievement marks are set separately by
// show_completion_marks, which can be called again whenever progress changes, while goal marks are
// set once as the dialog is built. Nodes missing from a template are skipped, so a changed layout
// loses a part but not the dialog.
void row_set_hidden(ui::UiContext& ui, std::optional<ui::NodeId> node, bool hidden) {
    if (!node || !ui.nodes.contains(*node)) return;
    std::uint32_t& flags = ui.nodes[*node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

// The text of a text or label node; none for any other node.
std::optional<std::string> row_text_of(const ui::UiContext& ui, ui::NodeId id) {
    if (!ui.nodes.contains(id)) return std::nullopt;
    if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[id])) return t->text.text;
    if (const auto* l = ui::node_as<ui::LabelNode>(ui.nodes[id])) return l->text.text;
    return std::nullopt;
}

void row_set_text(ui::UiContext& ui, std::optional<ui::NodeId> node, std::string text) {
    if (node) ui::set_node_text(ui, *node, std::move(text));
}

}  // namespace

// Returns nothing if the dialog cannot be opened. The rows come back unmarked, so
// show_completion_marks has to follow.
std::optional<AchievementDialog> achievement_dialog(ui::UiContext& ui, DialogStack& stack,
                                                    std::span<const formats::Achievement> achievements) {
    const OpenResult opened = open_modal_dialog(stack, ui, kAchievementDialog);
    if (!opened.opened) return std::nullopt;
    AchievementDialog d;
    // The index is good only until the stack changes, so the root's id is what gets kept.
    d.root = stack.dialogs[opened.index].root;
    d.buttonOk = ui::find_node_by_name(ui, d.root, "buttonOk");
    if (const auto table = ui::find_node_by_name(ui, d.root, "tableAchievement")) {
        for (std::size_t i = 0; i < achievements.size(); ++i) {
            const formats::Achievement& a = achievements[i];
            const auto row = ui::instantiate_element(ui, kAchievementRow);
            if (!row) continue;  // its cell stays empty
            ui::set_table_cell(ui, *table, i, *row);
            AchievementRow r;
            r.imageIcon = ui::find_node_by_name(ui, *row, "imageIcon");
            r.imageStar = ui::find_node_by_name(ui, *row, "imageStar");
            r.textTitle = ui::find_node_by_name(ui, *row, "textTitle");
            r.textDescription = ui::find_node_by_name(ui, *row, "textDescription");
            // The icon is replaced only if the achievement names one and the sprite is found;
            // otherwise the template's own image stays.
            if (a.icon_image && !a.icon_sprite.empty() && r.imageIcon) {
                if (auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*r.imageIcon])) {
                    if (auto sprite = ui::find_sprite(ui.resources, a.icon_image, a.icon_sprite)) image->sprite = *sprite;
                }
            }
            // The star stays hidden until show_completion_marks finds the achievement done.
            row_set_hidden(ui, r.imageStar, true);
            row_set_text(ui, r.textTitle, ui::string_table_text(ui.resources, a.text_table, a.title));
            row_set_text(ui, r.textDescription, ui::string_table_text(ui.resources, a.text_table, a.description));
            d.rows.push_back(r);
        }
    }
    d.textComplete = ui::find_node_by_name(ui, d.root, "textComplete");
    // The text is saved with its placeholder still in it, because filling it in overwrites the
    // node's text. Each later update starts from this copy.
    if (d.textComplete) d.complete_template = row_text_of(ui, *d.textComplete).value_or(std::string());
    return d;
}

// Sets every row both ways, so a row whose achievement is no longer done loses its star and
// colours again.
void show_completion_marks(const AchievementDialog& dialog, ui::UiContext& ui, const std::vector<bool>& done) {
    const auto colour = [&](std::optional<ui::NodeId> node, std::uint32_t c) {
        if (node && ui.nodes.contains(*node)) ui.nodes[*node].colour = c;
    };
    std::size_t sum = 0;
    for (std::size_t j = 0; j < dialog.rows.size(); ++j) {
        const AchievementRow& row = dialog.rows[j];
        // A list shorter than the rows counts the remaining rows as not done.
        const bool d = j < done.size() && done[j];
        if (d) ++sum;
        row_set_hidden(ui, row.imageStar, !d);
        colour(row.textTitle, d ? kDoneTextColour : kOpenTextColour);
        colour(row.imageIcon, d ? kDoneFrameColour : kOpenFrameColour);
        colour(row.textDescription, d ? kDoneFrameColour : kOpenFrameColour);
    }
    if (!dialog.textComplete || !dialog.complete_template) return;
    // Adding 0.5 before the cut to a whole number rounds to the nearest: 1 of 3 gives 33 and 2 of
    // 3 gives 67. No rows give 0 instead of a division by zero.
    const std::uint64_t percent =
        dialog.rows.empty()
            ? 0
            : static_cast<std::uint64_t>(static_cast<double>(sum) / static_cast<double>(dialog.rows.size()) * 100.0 + 0.5);
    const ui::PlaceholderArg args[] = {{0, std::to_string(percent)}};
    ui::set_node_text(ui, *dialog.textComplete, ui::fill_placeholders_once(*dialog.complete_template, args));
}

// Shows the scenario's goals with the marks given in `states`, matched by position.
std::optional<GoalDialog> goal_dialog(ui::UiContext& ui, DialogStack& stack, const ScenarioGoals* scenario,
                                      std::span<const GoalMark> states) {
    const OpenResult opened = open_modal_dialog(stack, ui, kGoalDialog);
    if (!opened.opened) return std::nullopt;
    GoalDialog d;
    d.root = stack.dialogs[opened.index].root;
    d.buttonOk = ui::find_node_by_name(ui, d.root, "buttonOk");
    const auto title = ui::find_node_by_name(ui, d.root, "textScenario");
    // Without a scenario the dialog still opens, with its title hidden and no goal rows added.
    if (!scenario) {
        row_set_hidden(ui, title, true);
        return d;
    }
    if (title) {
        const formats::Achievement& s = scenario->description;
        // The title node's own text is the template, and the scenario's name fills placeholder 0.
        const ui::PlaceholderArg args[] = {{0, ui::string_table_text(ui.resources, s.text_table, s.title)}};
        ui::set_node_text(ui, *title, ui::fill_placeholders_once(row_text_of(ui, *title).value_or(std::string()), args));
    }
    if (const auto table = ui::find_node_by_name(ui, d.root, "tableGoal")) {
        for (std::size_t i = 0; i < scenario->goals.size(); ++i) {
            const formats::Goal& goal = scenario->goals[i];
            const auto row = ui::instantiate_element(ui, kGoalRow);
            if (!row) continue;
            ui::set_table_cell(ui, *table, i, *row);
            row_set_text(ui, ui::find_node_by_name(ui, *row, "textGoal"),
                     ui::string_table_text(ui.resources, goal.text_table, goal.text));
            // Either id may be absent; row_set_hidden then does nothing for it.
            d.rows.push_back(GoalRow{ui::find_node_by_name(ui, *row, "imageComplete"),
                                     ui::find_node_by_name(ui, *row, "imageFail")});
        }
    }
    for (std::size_t j = 0; j < d.rows.size(); ++j) {
        // Only the lowest bit counts, so a value of 2 reads as not completed. A goal with no entry
        // in `states` shows neither mark.
        const bool completed = j < states.size() && (states[j].completed & 1) != 0;
        const bool failed = j < states.size() && (states[j].failed & 1) != 0;
        row_set_hidden(ui, d.rows[j].imageComplete, !completed);
        row_set_hidden(ui, d.rows[j].imageFail, !failed);
    }
    return d;
}

}  // namespace hm::app

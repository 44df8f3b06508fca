// Following a citizen with the camera and the follow dialog.
#include "hm/app/gameplay/follow/follow.hpp"

#include <algorithm>
#include <array>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/placeholders.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {
namespace {

// A text or label node's text; none for a node that bears no text.
std::optional<std::string> follow_node_text(const ui::UiContext& ui, ui::NodeId id) {
    if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[id])) return t->text.text;
    if (const auto* l = ui::node_as<ui::LabelNode>(ui.nodes[id])) return l->text.text;
    return std::nullopt;
}

}  // namespace

CitizenInfoSource game_citizen_info() { return citizen_occupation; }

std::optional<FollowWindow> open_follow_window(DialogStack& dialogs, ui::UiContext& ui, const game::Town& town,
                                               std::uint64_t citizen, ui::NodeId citizen_window,
                                               const CitizenInfoSource& info) {
    const OpenResult opened = open_dialog(dialogs, ui, kFollowDialog);
    if (!opened.opened) return std::nullopt;
    FollowWindow f;
    // The root is kept rather than the index, because indexes can shift as other dialogs open and
    // close. close_follow_window looks the index up again from it.
    f.root = dialogs.dialogs[opened.index].root;
    f.citizen = citizen;
    f.citizen_window = citizen_window;
    // The text must be read before the first refresh overwrites it. It is kept as the template,
    // with its placeholders intact, for later refreshes.
    if (const auto text = ui::find_node_by_name(ui, f.root, "textFollow"))
        f.text_follow = std::pair{*text, follow_node_text(ui, *text).value_or(std::string())};
    f.button_close = ui::find_node_by_name(ui, f.root, "buttonClose");
    f.text_action = ui::find_node_by_name(ui, f.root, "textAction");
    refresh_follow_window(f, ui, town, info);
    return f;
}

void refresh_follow_window(const FollowWindow& follow, ui::UiContext& ui, const game::Town& town,
                           const CitizenInfoSource& info) {
    // The source may itself be empty. Without an answer the dialog keeps the text it last showed.
    const std::optional<CitizenInfo> who = info ? info(town, follow.citizen) : std::nullopt;
    if (!who) return;
    if (follow.text_follow) {
        const std::string occupation =
            who->occupation_key ? ui::string_table_text(ui.resources, who->occupation_table, *who->occupation_key)
                                : std::string();
        const std::array<ui::PlaceholderArg, 2> args{ui::PlaceholderArg{0, who->name},
                                                     ui::PlaceholderArg{1, occupation}};
        // Placeholder 0 takes the name and 1 the occupation, which is empty for a citizen without
        // one. Filling starts from the kept template, as the node's own text has already lost its
        // placeholders.
        ui::set_node_text(ui, follow.text_follow->first, ui::fill_placeholders_once(follow.text_follow->second, args));
    }
    if (follow.text_action)
        ui::set_node_text(ui, *follow.text_action, ui::string_table_text_at(ui.resources, kCitizenActionsTable, who->activity));
}

bool follow_citizen(GameScreen& screen, ui::UiContext& ui, std::uint64_t citizen, ui::NodeId citizen_window,
                    const CitizenInfoSource& info) {
    // Closing first keeps at most one citizen followed. It also means that a failed start leaves
    // nobody followed.
    close_follow_window(screen, ui);
    if (!screen.sim.town || !screen.dialog_stack) return false;
    screen.follow = open_follow_window(*screen.dialog_stack, ui, *screen.sim.town, citizen, citizen_window, info);
    return screen.follow.has_value();
}

void close_follow_window(GameScreen& screen, ui::UiContext& ui) {
    if (!screen.follow) return;
    // Copied before the reset, which destroys the window record that holds it.
    const ui::NodeId root = screen.follow->root;
    screen.follow.reset();
    if (!screen.dialog_stack) return;
    // The dialog may already have been closed by other means, and then there is nothing left to
    // close.
    if (const auto index = dialog_index_of_root(*screen.dialog_stack, root)) close_dialog_at(*screen.dialog_stack, ui, *index);
}

void follow_step(GameScreen& screen, ui::UiContext& ui, const CitizenInfoSource& info) {
    if (!screen.follow) return;
    if (!screen.sim.town) {
        close_follow_window(screen, ui);
        return;
    }
    const game::Town& town = *screen.sim.town;
    // This refers into screen.follow, which close_follow_window resets, so the function must
    // return straight after closing.
    const FollowWindow& f = *screen.follow;
    // The size test also guards the position reads further down, which use the same id.
    const bool active = f.citizen < town.citizens.size() && town.citizens[f.citizen].alive;
    const auto& windows = screen.entity_windows.windows;
    const bool window_open =
        std::any_of(windows.begin(), windows.end(), [&](const EntityWindow& w) { return w.root == f.citizen_window; });
    // Following ends when the citizen is no longer alive or when the window it was started from
    // has closed, recognised by its root.
    if (!active || !window_open) {
        close_follow_window(screen, ui);
        return;
    }
    if (!screen.world_view) return;
    if (auto* camera = std::get_if<OrbitCamera>(&screen.world_view->camera)) {
        // Written anew in each step, so the view's centre stays on the citizen; the camera's other
        // values are left alone.
        camera->x = town.citizens[f.citizen].position.x;
        camera->y = town.citizens[f.citizen].position.y;
    }
    refresh_follow_window(f, ui, town, info);
}

}  // namespace hm::app

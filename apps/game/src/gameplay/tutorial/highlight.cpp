// Control references, dialog locks, the arrow window and the tutorial
// window's buttons.
#include "hm/app/gameplay/tutorial/highlight.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/view/world.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::app {

namespace {

// Splits at each colon and keeps empty pieces: "a::b" gives "a", "" and "b", and an empty text
// gives one empty piece, so the result is never empty. The pieces are views into `reference` and
// must not outlive its text.
std::vector<std::string_view> pieces_of(std::string_view reference) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t colon = reference.find(':', start);
        out.push_back(reference.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return out;
        start = colon + 1;
    }
}

// The start node is tested first because the window it belonged to may have closed.
std::optional<ui::NodeId> find_under(const ui::UiContext& ui, ui::NodeId start, std::string_view name) {
    if (!ui.nodes.contains(start)) return std::nullopt;
    return ui::find_node_by_name(ui, start, name);
}

std::optional<ui::NodeId> toolbar_control(const GameScreen& screen, const ui::UiContext& ui, std::string_view name) {
    if (!screen.toolbar) return std::nullopt;
    if (screen.toolbar->root_panel)
        if (auto found = find_under(ui, screen.toolbar->root_panel->dialog_root, name)) return found;
    if (screen.toolbar->flyout) return find_under(ui, screen.toolbar->flyout->dialog_root, name);
    return std::nullopt;
}

// An entity window passes the filter when its entity's template name holds
// "\<template>.rsc"; both sides lower-cased and with '\' for '/', so that the
// citizens' "Template/Citizen.rsc" is named as the placed templates are.
bool passes_template_filter(const GameScreen& screen, const EntityWindow& window, std::string_view filter) {
    const auto backslashed = [](std::string text) {
        std::replace(text.begin(), text.end(), '/', '\\');
        return core::ascii_lower(text);
    };
    const std::string name = backslashed(tutorial_entity_template(screen, window.key));
    // The leading backslash ties the filter to a whole file name: "Farm" becomes "\farm.rsc",
    // which is found in "houses\farm.rsc" but not in "houses\oldfarm.rsc".
    return name.find(backslashed("\\" + std::string(filter) + ".rsc")) != std::string::npos;
}

// Where an instance was found: the whole window and the part of it that belongs to the instance.
// For windows without slots both are the same node.
struct Candidate {
    ui::NodeId window_root = 0;
    ui::NodeId page_root = 0;
};

// Lists the open places of an instance in a fixed order: the tutorial's own window, the utility
// windows, then the entity windows. The order matters, because tutorial_highlight takes the first
// that fits. The template filter applies to entity windows only.
std::vector<Candidate> instance_candidates(const GameScreen& screen, std::string_view instance,
                                           std::optional<std::string_view> template_filter) {
    std::vector<Candidate> out;
    const std::uint32_t id = tutorial_name_hash(instance);
    if (instance == kTutorialInstance && screen.tutorial && screen.tutorial->window)
        out.push_back({screen.tutorial->window->root, screen.tutorial->window->root});
    for (const UtilityWindow& w : screen.utility_windows.open)
        if (std::find(w.controller_ids.begin(), w.controller_ids.end(), id) != w.controller_ids.end())
            out.push_back({w.root, w.root});
    // Without a town the placed entities have no template names to compare, so the filter is
    // dropped instead of refusing every window.
    const bool filtered = template_filter && !template_filter->empty() && screen.sim.town;
    for (const EntityWindow& w : screen.entity_windows.windows) {
        if (filtered && !passes_template_filter(screen, w, *template_filter)) continue;
        // One window can add several candidates, one for each slot with the wanted controller.
        for (const EntityWindowSlot& slot : w.slots)
            if (slot.slot.controller == id) out.push_back({w.root, slot.node});
    }
    return out;
}

// Every node of the open dialogs, below their roots.
template <class F>
void for_each_open_dialog(const GameScreen& screen, F&& f) {
    if (!screen.dialog_stack) return;
    for (const OpenDialog& d : screen.dialog_stack->dialogs) f(d.root);
}

}  // namespace

// Windows carry controller ids and not names, so a name from the tutorial has to be hashed the
// same way before it can be compared.
std::uint32_t tutorial_name_hash(std::string_view name) { return formats::crs_type_id(name); }

// Resolves two forms of reference: "ToolbarDialog:control", and "DialogInstance:instance" with an
// optional control and template after it. "DialogInstance:Foo::Farm" has an empty control and so
// gives the page of Foo in a window whose template is Farm. The result holds only while that
// window is open.
std::optional<ui::NodeId> tutorial_highlight(const GameScreen& screen, const ui::UiContext& ui,
                                             std::string_view reference) {
    const std::vector<std::string_view> pieces = pieces_of(reference);
    if (pieces.size() == 2 && pieces[0] == "ToolbarDialog") return toolbar_control(screen, ui, pieces[1]);
    if (pieces.size() < 2 || pieces[0] != "DialogInstance") return std::nullopt;
    // An empty control piece names none, so that a template can follow it.
    const std::optional<std::string_view> control =
        pieces.size() > 2 && !pieces[2].empty() ? std::optional(pieces[2]) : std::nullopt;
    const std::optional<std::string_view> filter = pieces.size() > 3 ? std::optional(pieces[3]) : std::nullopt;
    const std::vector<Candidate> candidates = instance_candidates(screen, pieces[1], filter);
    if (!control) {
        if (candidates.empty()) return std::nullopt;
        return candidates.front().page_root;
    }
    // Each page is searched before its whole window, so that a control of the same name on another
    // page does not win. The second search finds controls that lie outside the page.
    for (const Candidate& c : candidates) {
        if (auto found = find_under(ui, c.page_root, *control)) return found;
        if (auto found = find_under(ui, c.window_root, *control)) return found;
    }
    return std::nullopt;
}

// References that resolve to nothing now are left out, so a control in a window that opens later
// is found only by a later call.
std::vector<ui::NodeId> enabled_controls(const GameScreen& screen, const ui::UiContext& ui,
                                         const formats::TutorialSetupDialog& setup) {
    std::vector<ui::NodeId> out;
    for (const std::string& reference : setup.input_controls)
        if (auto node = tutorial_highlight(screen, ui, reference)) out.push_back(*node);
    return out;
}

// Here `on` means that input is off: true blocks the node and everything below it, false opens
// them again.
void set_node_input_off(ui::UiContext& ui, ui::NodeId node, bool on) {
    // A walk of its own: dialogs nest deeply enough that recursion is no
    // bound on the stack.
    std::vector<ui::NodeId> pending{node};
    while (!pending.empty()) {
        const ui::NodeId id = pending.back();
        pending.pop_back();
        // A listed child may no longer exist; it is skipped and the walk goes on.
        if (!ui.nodes.contains(id)) continue;
        ui::UiNode& n = ui.nodes[id];
        n.flags = on ? (n.flags | ui::kInputOff) : (n.flags & ~ui::kInputOff);
        // Every update walks every open dialog: only controls and buttons,
        // whose parts are not plain children, need the general listing.
        if (ui::node_as<ui::ControlNode>(n) || ui::node_as<ui::ButtonNode>(n)) {
            for (const ui::NodeId child : ui::node_children(ui, id)) pending.push_back(child);
        } else {
            pending.insert(pending.end(), n.children.begin(), n.children.end());
            // The background is kept apart from the children and would otherwise miss the flag.
            if (n.background) pending.push_back(*n.background);
        }
    }
}

// The order is essential: everything is blocked first and the step's controls are then opened,
// each with all that lies below it. Their parents stay blocked. Only the dialogs open during the
// call are reached.
void lock_dialogs_for_step(GameScreen& screen, ui::UiContext& ui, const formats::TutorialSetupDialog& setup) {
    for_each_open_dialog(screen, [&](ui::NodeId root) { set_node_input_off(ui, root, true); });
    for (const ui::NodeId node : enabled_controls(screen, ui, setup)) set_node_input_off(ui, node, false);
}

// Clears the flag on every node of the open dialogs, whoever set it.
void unlock_tutorial_dialogs(GameScreen& screen, ui::UiContext& ui) {
    for_each_open_dialog(screen, [&](ui::NodeId root) { set_node_input_off(ui, root, false); });
}

void close_tutorial_pointer(GameScreen& screen, ui::UiContext& ui) {
    if (!screen.tutorial || !screen.tutorial->pointer) return;
    // The window is closed before the reset, because its root is read from the pointer's state.
    if (screen.dialog_stack) close_dialog_by_root(*screen.dialog_stack, ui, screen.tutorial->pointer->window_root);
    screen.tutorial->pointer.reset();
}

// Shows the step's arrow window at its target. With `per_update` false an existing pointer is
// replaced, or removed when there is no target. With it true an existing pointer is only aimed
// anew, and a missing one is opened as soon as the target can be found.
void place_tutorial_pointer(GameScreen& screen, ui::UiContext& ui, const formats::TutorialSetupDialog& setup,
                            bool per_update) {
    if (!screen.tutorial || !setup.highlight_dialog) return;
    using Kind = TutorialState::TargetKind;
    std::optional<std::pair<Kind, std::uint64_t>> target;
    // A control reference takes precedence: when it is given but cannot be resolved, the template
    // is not tried.
    if (!setup.highlight_control.empty()) {
        if (auto node = tutorial_highlight(screen, ui, setup.highlight_control)) target = {Kind::Node, *node};
    } else if (!setup.highlight_template.empty() && screen.sim.town) {
        if (auto entity = nth_placed_of_template(*screen.sim.town, setup.highlight_template, setup.highlight_index))
            target = {Kind::Entity, *entity};
    }
    const auto direction = static_cast<std::int32_t>(setup.arrow_angle);
    // Refers to the optional itself, so it stays valid across close_tutorial_pointer, which only
    // empties it.
    std::optional<TutorialState::Pointer>& pointer = screen.tutorial->pointer;
    if (!target) {
        // During updates a lost target leaves the window open; animate_tutorial_pointer hides the
        // arrow until the target is back.
        if (!per_update) close_tutorial_pointer(screen, ui);
        return;
    }
    if (per_update && pointer) {
        // Only the aim changes, while the window and its running time are kept, so the bounce goes
        // on without a jump.
        if (pointer->target_kind != target->first || pointer->target != target->second) {
            pointer->target_kind = target->first;
            pointer->target = target->second;
            pointer->direction = direction;
        }
        return;
    }
    close_tutorial_pointer(screen, ui);
    if (!screen.dialog_stack) return;
    std::string name = *setup.highlight_dialog;
    std::replace(name.begin(), name.end(), '\\', '/');
    const OpenResult opened = open_dialog(*screen.dialog_stack, ui, name);
    // From here on there is no pointer if the dialog did not open, since the old one is already
    // closed.
    if (!opened.opened) return;
    TutorialState::Pointer p;
    p.window_root = screen.dialog_stack->dialogs[opened.index].root;
    if (auto glow = find_under(ui, p.window_root, "glowGroup")) ui.nodes[*glow].flags |= ui::kHidden;
    p.arrow = find_under(ui, p.window_root, "arrow");
    p.target_kind = target->first;
    p.target = target->second;
    p.direction = direction;
    pointer = p;
}

// One full swing takes 2 units of time: 0 at the start, the full kPointerBounce at 0.5, back to 0
// at 1 and the full negative at 1.5.
float pointer_bounce(float time) {
    return static_cast<float>(std::sin(static_cast<double>(time) * std::numbers::pi)) * kPointerBounce;
}

// Gives the arrow's top left corner so that it touches one corner of `r`: bottom left for 90,
// bottom right for 180, top right for 270 and top left for anything else. The width `w` serves for
// both axes. With left 100, top 50, w 32 and b 0, the default gives (68, 18). A positive `b` moves
// the arrow inwards on both axes.
std::pair<float, float> pointer_beside(std::int32_t direction, const ui::Rect& r, float w, float b) {
    const auto f = [](std::int32_t v) { return static_cast<float>(v); };
    switch (direction) {
    case 90: return {f(r.left) - w + b, f(r.bottom) - b};
    case 180: return {f(r.right) - b, f(r.bottom) - b};
    case 270: return {f(r.right) - b, f(r.top) - w + b};
    default: return {f(r.left) - w + b, f(r.top) - w + b};
    }
}

namespace {

// The world position's pixel, none behind the camera or without a view.
std::optional<std::pair<float, float>> projected(const GameScreen& screen, const ui::UiContext& ui,
                                                 std::uint64_t entity) {
    // The screen size must be positive, as the height divides the width below.
    if (!screen.sim.town || !screen.world_view || ui.screen_width <= 0 || ui.screen_height <= 0) return std::nullopt;
    if (entity >= screen.sim.town->placed.size()) return std::nullopt;
    const game::Vec3& p = screen.sim.town->placed[entity].position;
    const float width = static_cast<float>(ui.screen_width), height = static_cast<float>(ui.screen_height);
    const gfx::Vec4 c = camera_fov_projection(screen.world_view->camera, width / height) * gfx::Vec4{p.x, p.y, p.z, 1.0f};
    // Written as a negation so that a NaN is refused along with zero and negative values, before
    // anything is divided by w.
    if (!(c.w > 0.0f)) return std::nullopt;
    // Maps -1 to 1 onto the screen, with y turned over because pixel rows count downwards: the
    // centre (0, 0) lands at half the width and height, and y = 1 at row 0.
    return std::pair{(c.x / c.w * 0.5f + 0.5f) * width, (0.5f - c.y / c.w * 0.5f) * height};
}

// Zero, negative values and NaN give 0. The cap is the largest float below 2 to the power of 31;
// converting anything larger to a 32-bit integer would be undefined.
std::int32_t dropped_fraction(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 2147483520.0f ? 2147483520 : static_cast<std::int32_t>(v);
}

}  // namespace

void animate_tutorial_pointer(GameScreen& screen, ui::UiContext& ui, float dt) {
    if (!screen.tutorial || !screen.tutorial->pointer) return;
    TutorialState::Pointer& p = *screen.tutorial->pointer;
    // Time runs on even while the arrow is hidden or missing.
    p.time += dt;
    if (!p.arrow || !ui.nodes.contains(*p.arrow) || !ui.nodes.contains(p.window_root)) return;
    const float b = pointer_bounce(p.time);
    float w = 0.0f, h = 0.0f;
    // An arrow without a sprite keeps the size 0 and is placed as a single point.
    if (const auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*p.arrow]); image && image->sprite) {
        w = static_cast<float>(image->sprite->width);
        h = static_cast<float>(image->sprite->height);
    }
    std::optional<std::pair<float, float>> at;
    using Kind = TutorialState::TargetKind;
    if (p.target_kind == Kind::Node && ui.nodes.contains(p.target)) {
        at = pointer_beside(p.direction, ui.nodes[p.target].rect, w, b);
    } else if (p.target_kind == Kind::Entity) {
        // An entity's arrow stands centred above its pixel: half the width, in whole pixels, goes
        // off the left and the full height off the top. A width of 33 shifts it by 16. The bounce
        // moves it only up and down.
        if (auto pixel = projected(screen, ui, p.target))
            at = std::pair{pixel->first - static_cast<float>(static_cast<std::int32_t>(w) / 2), pixel->second - h + b};
    }
    ui::UiNode& arrow = ui.nodes[*p.arrow];
    // Only the arrow is hidden, not the window closed, so it comes back by itself once the target
    // can be placed again.
    if (!at) {
        arrow.flags |= ui::kHidden;
        return;
    }
    arrow.flags &= ~ui::kHidden;
    arrow.rotation = -static_cast<float>(p.direction);
    ui::UiNode& root = ui.nodes[p.window_root];
    // The window as a whole is moved, through its left and top margins; the arrow node itself is
    // only turned.
    root.alignment = 0;
    root.margin_left = dropped_fraction(at->first);
    root.margin_top = dropped_fraction(at->second);
    root.margin_right = 0;
    root.margin_bottom = 0;
    root.layout_stamp = 0;
}

// Hides the next and quit buttons while they are blocked or disabled and shows them otherwise. It
// reads the flags that lock_dialogs_for_step sets, so it has to run after the lock to show the
// current step's state.
void refresh_tutorial_buttons(GameScreen& screen, LoopContext& ctx) {
    if (!screen.tutorial || !screen.tutorial->window) return;
    ui::UiContext& ui = ctx.ui();
    for (const std::optional<ui::NodeId>& button : {screen.tutorial->window->next_button, screen.tutorial->quit_button}) {
        if (!button || !ui.nodes.contains(*button)) continue;
        ui::UiNode& n = ui.nodes[*button];
        if ((n.flags & ui::kInputOff) != 0 || !n.enabled) {
            n.flags |= ui::kHidden;
        } else {
            n.flags &= ~ui::kHidden;
            // The button's own flag is already clear here; the call clears it on the parts below,
            // which may still be blocked.
            set_node_input_off(ui, *button, false);
        }
    }
}

}  // namespace hm::app

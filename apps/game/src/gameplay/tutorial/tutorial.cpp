// The tutorial's window, the beginning of a step and the per-update pass.
#include "hm/app/gameplay/tutorial/tutorial.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/tutorial/highlight.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app {

namespace {

// The text goes in as an argument to a fixed "{}" format, so braces inside a tutorial's name are
// printed and not read as placeholders.
void tutorial_warn(std::string_view text) {
    HM_LOG(HM_LOGGER(kTutorialLog), warn, "{}", text);
}

// Without a town the size is 0. A negative side is raised to 0 before the cast, since -1 would
// otherwise become 4294967295.
std::uint32_t tutorial_map_size(const GameScreen& screen) {
    return screen.sim.town ? static_cast<std::uint32_t>(std::max(screen.sim.town->town_map.side(), 0)) : 0;
}

}  // namespace

// Tallies over all steps first and then logs at most one line per problem, however many parts
// share it. The script is only reported on, not changed: fill_image_table later skips the same
// images through the same tutorial_image_cell test.
void warn_unusable_tutorial_parts(const LoadedTutorial& script, std::string_view name) {
    std::size_t far_images = 0, unknown_counts = 0;
    for (const LoadedTutorialStep& step : script.steps) {
        for (const formats::TutorialPart& part : step.images)
            if (const auto* image = std::get_if<formats::TutorialImage>(&part))
                if (!tutorial_image_cell(image->base.column, image->base.row)) ++far_images;
        // Kinds up to and including 10 pass. A goal of a higher kind stays in the step, so
        // advance_tutorial still counts it among the goals to be met.
        for (const formats::TutorialPart& part : step.goals)
            if (const auto* count = std::get_if<formats::TutorialGoalCount>(&part))
                if (count->count_kind > 10) ++unknown_counts;
    }
    if (far_images > 0)
        tutorial_warn(fmt::format("tutorial {}: {} images beyond column or row {} left out", name, far_images, kMaxTutorialImageCell));
    if (unknown_counts > 0)
        tutorial_warn(fmt::format("tutorial {}: {} count goals of an unknown kind count 0", name, unknown_counts));
}

namespace {

// Null means the resource did not load. The result is shared and const, so a running step can hold
// on to it even if the screen's tutorial state is replaced or dropped meanwhile.
std::shared_ptr<const LoadedTutorial> read_script(LoopContext& ctx, std::string_view name) {
    auto loaded = load_tutorial(*ctx.resources, name);
    if (!loaded) return nullptr;
    warn_unusable_tutorial_parts(*loaded, name);
    return std::make_shared<const LoadedTutorial>(std::move(*loaded));
}

// The steps, read on first need; a tutorial whose resource no longer reads
// is dropped.
const LoadedTutorial* script_of(GameScreen& screen, LoopContext& ctx) {
    if (!screen.tutorial) return nullptr;
    // The script is cached in the state, so the resource is read and its warnings logged once, not
    // on each update.
    if (!screen.tutorial->script) screen.tutorial->script = read_script(ctx, screen.tutorial->resource);
    if (!screen.tutorial->script) {
        // The warning has to come before the reset, because the name it prints lives in the state
        // being dropped.
        tutorial_warn(fmt::format("tutorial {}: not readable", screen.tutorial->resource));
        screen.tutorial.reset();
        return nullptr;
    }
    // The raw pointer lasts only as long as the state holds the script; callers that go on to
    // change the state take their own shared_ptr.
    return screen.tutorial->script.get();
}

// Moves only the camera's x and y and leaves its other values as they are. Without a town, a
// steerable camera or a usable area nothing happens.
void focus_camera(GameScreen& screen, const formats::TutorialArea& area) {
    if (!screen.sim.town) return;
    OrbitCamera* camera = steerable_camera(screen);
    const auto focus = tutorial_area_focus(area, tutorial_map_size(screen));
    if (camera == nullptr || !focus) return;
    camera->x = focus->first;
    camera->y = focus->second;
}

// The setup names a value of kStepsPerSpeed while the command wants its index: a speed equal to
// the third entry sends index 2. A speed that is not in the table sends no speed command, but the
// unpausing and the HUD refresh still take place.
void set_speed(GameScreen& screen, LoopContext& ctx, const formats::TutorialSetupGameSpeed& setup) {
    const auto* at = std::find(kStepsPerSpeed.begin(), kStepsPerSpeed.end(), setup.speed);
    if (at != kStepsPerSpeed.end()) {
        const auto index = static_cast<std::uint8_t>(at - kStepsPerSpeed.begin());
        (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::SetSpeed{index}});
    }
    if (setup.unpause)
        (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::SetPaused{false}});
    refresh_hud(screen, ctx);
}

// Builds the lock from scratch and replaces the former one whole, so nothing of an earlier
// restriction lingers. The area is stored in the order x0, y0, x1, y1. end_step takes the lock
// away again when the step is done.
void restrict_player(GameScreen& screen, const formats::TutorialSetupRestrictPlayer& setup) {
    PlayerRestriction lock;
    lock.build_key = setup.place_template;
    lock.select_key = setup.select_template;
    lock.area = std::array{setup.area.x0, setup.area.y0, setup.area.x1, setup.area.y1};
    lock.rotation = static_cast<std::int32_t>(setup.rotation);
    screen.tutorial_tool_lock = std::move(lock);
    // Only a step that asks for something to be placed moves the camera to the area; one that
    // merely limits selection leaves the view alone.
    if (!setup.place_template.empty()) focus_camera(screen, setup.area);
}

// Takes references of the form "DialogInstance:name", with or without a further ":" part, and
// ignores others. The name's hash is the id looked for in both the entity windows' pages and the
// utility windows.
void close_windows_of(GameScreen& screen, ui::UiContext& ui, std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || reference.substr(0, colon) != "DialogInstance" || !screen.dialog_stack) return;
    // For "DialogInstance:Foo:Bar" the colons are at 14 and 18, so 3 characters from 15 give
    // "Foo". Without a second colon the length comes out huge and substr cuts it to the rest of
    // the string.
    const std::string_view instance = reference.substr(colon + 1, reference.find(':', colon + 1) - colon - 1);
    const std::uint32_t id = tutorial_name_hash(instance);
    // The keys are gathered before anything is closed, so the loop over the windows has ended by
    // the time close_entity_window works on the same list.
    std::vector<EntityKey> keys;
    for (const EntityWindow& w : screen.entity_windows.windows)
        if (std::find(w.page_ids.begin(), w.page_ids.end(), id) != w.page_ids.end()) keys.push_back(w.key);
    for (const EntityKey& key : keys) (void)close_entity_window(screen.entity_windows, ui, *screen.dialog_stack, key);
    // The selection is dropped even when no entity window carried the id.
    screen.selected_entity.reset();
    close_utility_windows_with_id(screen.utility_windows, ui, *screen.dialog_stack, id);
}

// The pointer comes last, so it is placed among the windows left after the closing. The false
// marks the first placing in a step; advance_tutorial repeats the call with true on each update.
void set_dialog(GameScreen& screen, ui::UiContext& ui, const formats::TutorialSetupDialog& setup) {
    lock_dialogs_for_step(screen, ui, setup);
    for (const std::string& reference : setup.closed_windows) close_windows_of(screen, ui, reference);
    place_tutorial_pointer(screen, ui, setup, false);
}

// A part holds one kind at a time, so at most one branch runs; a setup of another kind is passed
// over silently.
void apply_setup(GameScreen& screen, LoopContext& ctx, const formats::TutorialPart& part) {
    if (const auto* camera = std::get_if<formats::TutorialSetupCamera>(&part)) focus_camera(screen, camera->area);
    else if (const auto* speed = std::get_if<formats::TutorialSetupGameSpeed>(&part)) set_speed(screen, ctx, *speed);
    else if (const auto* restrict = std::get_if<formats::TutorialSetupRestrictPlayer>(&part)) restrict_player(screen, *restrict);
    else if (const auto* dialog = std::get_if<formats::TutorialSetupDialog>(&part)) set_dialog(screen, ctx.ui(), *dialog);
}

void set_step_text(ui::UiContext& ui, std::optional<ui::NodeId> node, const formats::CrsReference& table,
                   const std::string& key) {
    // The window's layout may lack this control, and a remembered id may outlive its node; both
    // cases leave the step without this text and are no error.
    if (!node || !ui.nodes.contains(*node)) return;
    const std::string text = key.empty() ? std::string() : ui::string_table_text(ui.resources, table, key);
    // A missing entry hides the control rather than showing its key.
    const bool shown = !text.empty() && text != key;
    ui::set_node_text(ui, *node, shown ? text : std::string());
    ui::UiNode& n = ui.nodes[*node];
    // The flag is written in both directions, so a control hidden by a step without text comes
    // back when a later step has some.
    n.flags = shown ? (n.flags & ~ui::kHidden) : (n.flags | ui::kHidden);
}

// The first node of a kind at or below a node, parents before children.
template <class Match>
std::optional<ui::NodeId> first_below(const ui::UiContext& ui, ui::NodeId start, Match match) {
    // Works as a depth-first walk with its own stack instead of recursion.
    std::vector<ui::NodeId> pending{start};
    while (!pending.empty()) {
        const ui::NodeId id = pending.back();
        pending.pop_back();
        if (!ui.nodes.contains(id)) continue;
        if (match(ui.nodes[id])) return id;
        const std::vector<ui::NodeId> children = ui::node_children(ui, id);
        // Children are pushed in reverse so that the first is popped first: for children A and B
        // the stack ends with A on top. A match deep below A is therefore found before B itself.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

bool shows_text(const ui::UiNode& n) { return ui::node_as<ui::TextNode>(n) || ui::node_as<ui::LabelNode>(n); }

// Writes the name of the key bound to the action into the first text or label node below the given
// node. If no text can be made for the binding, the element keeps the text it was built with.
void set_key_text(ui::UiContext& ui, ui::NodeId node, const std::vector<InputBinding>& bindings, std::int32_t action) {
    const KeyNameFn key_name = [](ui::UiContext& u, const std::optional<KeyBinding>& b) { return key_binding_name(u, b); };
    const auto text = key_binding_text(ui, bindings, action, key_name);
    if (!text) return;
    if (auto target = first_below(ui, node, shows_text)) ui::set_node_text(ui, *target, *text);
}

// The name is taken by value because it is rewritten for the comparison: "Roads/Dirt" finds an
// entry called "roads\dirt". Only the wanted name has its slashes turned, so entries match only if
// they use backslashes. With duplicates the first entry wins.
std::optional<std::size_t> toolbar_entry_named(const ToolbarState& toolbar, std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    const std::string wanted = core::ascii_lower(name);
    for (std::size_t i = 0; i < toolbar.entries.size(); ++i)
        if (core::ascii_lower(toolbar.entries[i].name) == wanted) return i;
    return std::nullopt;
}

// The hot key the open panels gave the entry.
std::optional<std::int32_t> entry_hot_key(const ToolbarState& toolbar, std::size_t entry) {
    // The root panel is asked before the flyout. An entry shown in neither has no hot key at the
    // moment, so the result depends on which panels are open.
    for (const std::optional<ToolbarPanel>* panel : {&toolbar.root_panel, &toolbar.flyout}) {
        if (!*panel) continue;
        const ToolbarPanel& p = **panel;
        // Nodes and hot keys are parallel lists; the walk stops at the end of the shorter one.
        for (std::size_t i = 0; i < p.entry_nodes.size() && i < p.hot_keys.size(); ++i)
            if (p.entry_nodes[i].second == entry && p.hot_keys[i].has) return p.hot_keys[i].action;
    }
    return std::nullopt;
}

// Build and utility entries that have a description take their picture from it, the rest from
// their own record. If the sprite or an image node is missing, the element is left as
// instantiated.
void show_entry_icon(ui::UiContext& ui, ui::NodeId node, const ToolbarEntry& entry) {
    const bool from_description = entry.description && (entry.record.action == kToolbarBuild ||
                                                         entry.record.action == kToolbarUtility);
    const formats::CrsReference& sheet = from_description ? entry.description->sheet : entry.record.sheet;
    const std::string& icon = from_description ? entry.description->sprite : entry.record.sprite;
    const auto sprite = ui::find_sprite(ui.resources, sheet, icon);
    if (!sprite) return;
    const auto image = first_below(ui, node, [](const ui::UiNode& n) { return ui::node_as<ui::ImageNode>(n) != nullptr; });
    if (!image) return;
    auto* i = ui::node_as<ui::ImageNode>(ui.nodes[*image]);
    i->sprite = sprite;
    // The node's fixed size follows the sprite, so the icon is shown in its own size and not in
    // that of the element's former picture.
    i->fixed_width = sprite->width;
    i->fixed_height = sprite->height;
}

// An input key image already carries the action number. The other two kinds name a toolbar entry,
// which is looked up first and then gives either its hot key or its icon. Whatever cannot be
// resolved leaves the element as it was built.
void fill_image(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const formats::TutorialImage& image) {
    ui::UiContext& ui = ctx.ui();
    if (const auto* input = std::get_if<formats::TutorialImageInputKey>(&image.kind)) {
        set_key_text(ui, node, ctx.options.bindings, static_cast<std::int32_t>(input->input_key));
        return;
    }
    const std::string* name = nullptr;
    if (const auto* hot = std::get_if<formats::TutorialImageHotKey>(&image.kind)) name = &hot->hot_key;
    if (const auto* icon = std::get_if<formats::TutorialImageToolbarIcon>(&image.kind)) name = &icon->toolbar_icon;
    if (!name || !screen.toolbar) return;
    const auto entry = toolbar_entry_named(*screen.toolbar, *name);
    if (!entry) return;
    // Both named kinds share the lookup above, so the kind is asked once more to choose between
    // key text and icon.
    if (std::holds_alternative<formats::TutorialImageHotKey>(image.kind)) {
        if (auto action = entry_hot_key(*screen.toolbar, *entry)) set_key_text(ui, node, ctx.options.bindings, *action);
    } else {
        show_entry_icon(ui, node, screen.toolbar->entries[*entry]);
    }
}

// The caller must have checked that the node exists and is a table, since the control is used here
// without a test.
void put_in_table(ui::UiContext& ui, ui::NodeId table_node, std::pair<std::size_t, std::size_t> cell, ui::NodeId node) {
    auto* table = ui::control_as<ui::TableControl>(ui.nodes[table_node]);
    // The table grows with zero-sized columns and rows up to the cell: column 2 in a table of one
    // column resizes it to three.
    if (table->column_widths.size() <= cell.first) table->column_widths.resize(cell.first + 1, 0);
    if (table->row_heights.size() <= cell.second) table->row_heights.resize(cell.second + 1, 0);
    // Former occupants of the cell are taken out of the table first and released only after the
    // new cell is in, so the table does not refer to a released node.
    std::vector<ui::NodeId> replaced;
    std::erase_if(table->cells, [&](const ui::TableCell& c) {
        const bool here = c.column == cell.first && c.row == cell.second;
        if (here) replaced.push_back(c.node);
        return here;
    });
    table->cells.push_back(ui::TableCell{cell.first, cell.second, node});
    for (const ui::NodeId old : replaced) ui::release_tree(ui, old);
    ui.nodes[table_node].layout_stamp = 0;
}

void fill_image_table(GameScreen& screen, LoopContext& ctx, const LoadedTutorialStep& step) {
    ui::UiContext& ui = ctx.ui();
    const auto table_node = screen.tutorial->window->image_table;
    if (!table_node || !ui.nodes.contains(*table_node)) return;
    // This pointer serves only for clearing the old cells. put_in_table looks the table up again
    // for each image, after instantiate_element has added nodes.
    auto* table = ui::control_as<ui::TableControl>(ui.nodes[*table_node]);
    if (!table) return;
    // The last step's pictures go with their cells.
    std::vector<ui::NodeId> old;
    for (const ui::TableCell& c : table->cells) old.push_back(c.node);
    table->cells.clear();
    // Row heights start from nothing for each step, so rows of a taller step do not stay behind as
    // gaps; column widths are kept.
    table->row_heights.clear();
    for (const ui::NodeId n : old) ui::release_tree(ui, n);
    for (const formats::TutorialPart& part : step.images) {
        const auto* image = std::get_if<formats::TutorialImage>(&part);
        if (!image || !image->base.element) continue;
        const auto cell = tutorial_image_cell(image->base.column, image->base.row);
        // Images beyond the limit are skipped without a word here, as they were reported when the
        // script was read.
        if (!cell) continue;
        const auto node = ui::instantiate_element(ui, *image->base.element);
        if (!node) continue;
        fill_image(screen, ctx, *node, *image);
        put_in_table(ui, *table_node, *cell, *node);
    }
}

// Takes back only the restrictions and dialog locks that this step set up. Camera and speed setups
// are not undone: the player carries on from where they left things.
void end_step(GameScreen& screen, LoopContext& ctx, const LoadedTutorialStep& step) {
    for (const formats::TutorialPart& part : step.setups) {
        if (const auto* restrict = std::get_if<formats::TutorialSetupRestrictPlayer>(&part)) {
            screen.tutorial_tool_lock.reset();
            // The tool is put away only if the step prescribed what to place; after a pure
            // selection limit the player keeps the tool in hand.
            if (!restrict->place_template.empty()) cancel_tool(screen, ctx);
        } else if (std::holds_alternative<formats::TutorialSetupDialog>(part)) {
            unlock_tutorial_dialogs(screen, ctx.ui());
            close_tutorial_pointer(screen, ctx.ui());
        }
    }
}

// A negative finish value means that no scenario follows, while 0 is a valid index. The next
// scenario is only requested through the two screen fields, not loaded here.
void finish_tutorial(GameScreen& screen, LoopContext& ctx, const LoadedTutorial& script) {
    if (script.finish_value >= 0) {
        screen.next_scenario_requested = true;
        screen.next_scenario_index = static_cast<std::uint64_t>(script.finish_value);
    }
    // The state itself stays, with its step equal to the number of steps; that is how
    // advance_tutorial recognises the end on later updates.
    TutorialState& t = *screen.tutorial;
    if (t.window && screen.dialog_stack)
        close_utility_window(screen.utility_windows, ctx.ui(), *screen.dialog_stack, t.window->root);
    t.window.reset();
    t.quit_button.reset();
}

}  // namespace

// Puts the window against the right edge: a screen 100 wider than the window gives 100. A screen
// no wider than the window gives 0, never a negative position.
std::int32_t tutorial_window_x(std::int32_t screen_width) {
    return screen_width > kTutorialWindowWidth ? screen_width - kTutorialWindowWidth : 0;
}

// Gives the middle of the area in coordinates whose origin is the middle of the map. For the area
// 10,20 to 12,22 on a map of 64, x is 22 * 0.5 - 32 + 0.5 = -20.5 and y is 42 * 0.5 - 32 + 0.5 =
// -10.5. A negative first corner means there is nothing to focus on.
std::optional<std::pair<float, float>> tutorial_area_focus(const formats::TutorialArea& area, std::uint32_t map_size) {
    if (area.x0 < 0 || area.y0 < 0) return std::nullopt;
    const auto h = static_cast<float>(map_size / 2);
    // The sums are made in 64 bits, because two large 32-bit corners could overflow before being
    // halved.
    const std::int64_t sx = std::int64_t{area.x0} + area.x1, sy = std::int64_t{area.y0} + area.y1;
    return std::pair{static_cast<float>(sx) * 0.5f - h + 0.5f, static_cast<float>(sy) * 0.5f - h + 0.5f};
}

// Negative positions count as 0, so (-1, -5) becomes (0, 0). The upper limit is inclusive and also
// bounds how far put_in_table can enlarge a table.
std::optional<std::pair<std::size_t, std::size_t>> tutorial_image_cell(std::int32_t column, std::int32_t row) {
    if (column > kMaxTutorialImageCell || row > kMaxTutorialImageCell) return std::nullopt;
    return std::pair{static_cast<std::size_t>(std::max(column, 0)), static_cast<std::size_t>(std::max(row, 0))};
}

// The script is read before anything is touched, so a failure returns false with the screen, and a
// tutorial already running, unchanged.
bool start_tutorial(GameScreen& screen, LoopContext& ctx, std::string_view resource) {
    auto script = read_script(ctx, resource);
    if (!script) return false;
    if (screen.sim.town) screen.sim.town->option_word |= kTutorialFlags;
    if (screen.sim.environment) screen.sim.environment->tornado_switch = -1;
    // A fresh state puts the step back to the beginning. The first step's setups are not applied
    // here but by the first advance_tutorial that finds the window open.
    screen.tutorial = TutorialState{std::string(resource)};
    screen.tutorial->script = std::move(script);
    show_tutorial_step(screen, ctx);
    return true;
}

// Opens the empty window and remembers its controls; tutorial_step fills them. With a window
// already open it does nothing, so advance_tutorial can call it again until opening succeeds.
void show_tutorial_step(GameScreen& screen, LoopContext& ctx) {
    if (!screen.tutorial || screen.tutorial->window || !screen.dialog_stack) return;
    const LoadedTutorial* script = script_of(screen, ctx);
    if (!script || script->text.empty()) return;
    ui::UiContext& ui = ctx.ui();
    const auto root = show_utility_window(screen.utility_windows, ui, *screen.dialog_stack, *ctx.resources,
                                          script->text, tutorial_window_x(ui.screen_width), 0, tutorial_map_size(screen),
                                          ctx.registry);
    if (!root) return;
    const auto find = [&](std::string_view name) { return ui::find_node_by_name(ui, *root, name); };
    // The close button is hidden so that the window stays until the tutorial ends or the player
    // quits.
    if (auto close = find("buttonClose")) ui.nodes[*close].flags |= ui::kHidden;
    TutorialState::Window window;
    window.root = *root;
    window.pre_text = find("preText");
    window.post_text = find("postText");
    window.image_table = find("imageTable");
    window.next_button = find("nextButton");
    // The quit button is kept beside the window record because the screen's event routing compares
    // clicks with it.
    screen.tutorial->quit_button = find("quitButton");
    screen.tutorial->window = window;
}

void tutorial_step(GameScreen& screen, LoopContext& ctx) {
    if (!screen.tutorial) return;
    // Held here: a setup may not drop the script under the step it reads.
    const std::shared_ptr<const LoadedTutorial> script = screen.tutorial->script;
    if (!script || screen.tutorial->step >= script->steps.size()) return;
    const LoadedTutorialStep& step = script->steps[screen.tutorial->step];
    // The setups run before the window is asked for, so they take effect even without one. The
    // tutorial is tested again afterwards because they work on the whole screen.
    for (const formats::TutorialPart& part : step.setups) apply_setup(screen, ctx, part);
    if (!screen.tutorial || !screen.tutorial->window) return;
    ui::UiContext& ui = ctx.ui();
    set_step_text(ui, screen.tutorial->window->pre_text, step.step.text_table, step.step.pre_text);
    set_step_text(ui, screen.tutorial->window->post_text, step.step.text_table, step.step.post_text);
    fill_image_table(screen, ctx, step);
}

// One pass per update: make sure of the script and window, begin the first step, renew the dialog
// locks, check the goals, and move on by at most one step.
void advance_tutorial(GameScreen& screen, LoopContext& ctx, float dt) {
    screen.tutorial_finished = false;
    if (!screen.tutorial || !script_of(screen, ctx)) return;
    // Holding the script here keeps the step reference below valid through end_step and
    // finish_tutorial, whatever happens to the screen's state.
    const std::shared_ptr<const LoadedTutorial> script = screen.tutorial->script;
    if (screen.tutorial->step >= script->steps.size()) {
        // The click feed goes on after the end: nothing reads it any more.
        screen.tutorial->clicked_nodes.clear();
        screen.tutorial_finished = true;
        return;
    }
    // Opening the window takes up an update of its own; the first step starts on the next one.
    if (!screen.tutorial->window) {
        show_tutorial_step(screen, ctx);
        return;
    }
    // Only the first step is begun here. Later ones are begun at the moment the step before them
    // ends.
    if (!screen.tutorial->started) {
        screen.tutorial->started = true;
        tutorial_step(screen, ctx);
        if (!screen.tutorial) return;
    }
    ui::UiContext& ui = ctx.ui();
    const LoadedTutorialStep& step = script->steps[screen.tutorial->step];
    // Locks and pointer are renewed on each update, since windows can open or close while the step
    // is running.
    for (const formats::TutorialPart& part : step.setups)
        if (const auto* dialog = std::get_if<formats::TutorialSetupDialog>(&part)) {
            lock_dialogs_for_step(screen, ui, *dialog);
            place_tutorial_pointer(screen, ui, *dialog, true);
        }
    // The count starts from 0 on each update and no result is kept here, so all goals must report
    // as met in the same pass. A step without goals ends at once, as 0 >= 0.
    std::size_t met = 0;
    for (const formats::TutorialPart& goal : step.goals)
        if (tutorial_goal_met(screen, ui, goal)) ++met;
    // Clicks gathered since the last pass have now been seen by the goals; kept any longer, they
    // could meet a goal of the next step.
    screen.tutorial->clicked_nodes.clear();
    animate_tutorial_pointer(screen, ui, dt);
    if (met >= step.goals.size()) {
        // The old step has to be undone before the next one begins, or end_step would remove the
        // lock and pointer just set up for it.
        end_step(screen, ctx, step);
        ++screen.tutorial->step;
        if (screen.tutorial->step < script->steps.size())
            tutorial_step(screen, ctx);
        else
            finish_tutorial(screen, ctx, *script);
    }
    // Already true on the update that completes the last step, not only on the one after.
    screen.tutorial_finished = screen.tutorial && screen.tutorial->step >= script->steps.size();
}

}  // namespace hm::app

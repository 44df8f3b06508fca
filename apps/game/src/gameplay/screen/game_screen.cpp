// The game screen: how it is made, and its screen operations.
#include "hm/app/gameplay/screen/game_screen.hpp"

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/input/input.hpp"
#include "hm/app/gameplay/queries/queries.hpp"
#include "hm/app/gameplay/script/script.hpp"
#include "hm/app/gameplay/ui_events/ui_events.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/ui/input/input_nodes.hpp"

namespace hm::app {

// Makes game screens and connects the screen's operations to the free functions that carry them
// out. A screen begins with parameters and a seeded simulation, plus the save when there is one;
// load then brings in the world and enter builds the session's interface. The seed is read before
// the parameters are moved into the screen. Saving shares state across frames: wants_snapshot
// reports a request still without its image, and take_snapshot supplies the image and its minimap.
std::unique_ptr<GameScreen> game_screen_new(sim::NewGameParams params) {
    auto screen = std::make_unique<GameScreen>();
    screen->sim = sim::new_sim_state(params.seed);
    screen->start = std::move(params);
    return screen;
}

// A null save is allowed: it gives default parameters and leaves loaded_save null, which the
// saving code treats as a new game.
std::unique_ptr<GameScreen> game_screen_new(SharedSave save) {
    sim::NewGameParams params = save ? sim::game_snapshot(save->state) : sim::new_game_params_default();
    auto screen = game_screen_new(std::move(params));
    // Moved last, because the parameters above are read out of it.
    screen->loaded_save = std::move(save);
    return screen;
}

void GameScreen::load(LoopContext& ctx) { load_world(*this, ctx); }

void GameScreen::enter(LoopContext& ctx) { enter_game_session_ui(*this, ctx); }

Transition GameScreen::update(LoopContext& ctx, float dt) { return game_frame_update(*this, ctx, dt); }

Transition GameScreen::ui_event(LoopContext& ctx, const UiPointerEvent& event) {
    return game_ui_event(*this, ctx, event);
}

Transition GameScreen::input_event(LoopContext& ctx, const InputEvent& event) {
    // The full qualification is needed: a plain input_event would find this member and hide the
    // free function.
    return hm::app::input_event(*this, ctx, event);
}

bool GameScreen::script(LoopContext& ctx, std::string_view line) { return run_script(*this, ctx, line); }

ProbeAnswer GameScreen::probe(LoopContext& ctx, const ProbeQuery& query) {
    const ui::UiContext& ui = ctx.ui();
    return probe_query(*this, query.word, query.argument, ProbeScreenSize{ui.screen_width, ui.screen_height},
                       &ctx.audio.scene);
}

ScreenshotRequest GameScreen::take_screenshot_request() {
    // Reads and clears in one step, so a request is handed out once.
    return std::exchange(screenshot_request, ScreenshotRequest::None);
}

std::int32_t GameScreen::cursor(const ui::UiContext& ui, std::int32_t x, std::int32_t y) {
    return game_screen_cursor(*this, ui, x, y);
}

std::int32_t game_screen_cursor(const GameScreen& screen, const ui::UiContext& ui, std::int32_t x, std::int32_t y) {
    // The hovered id can outlive its node, so its presence is checked before the lookup.
    const bool over_control = ui.hovered && ui.nodes.contains(*ui.hovered) && ui::is_interactive(ui.nodes[*ui.hovered]);
    // Controls and the pause menu come before the tools: an active placement tool does not change
    // the cursor over them.
    if (over_control || screen.pause_menu) {
        const std::int32_t under = screen.dialog_stack ? dialog_cursor(*screen.dialog_stack, ui, x, y) : 0;
        // Only a positive dialog cursor counts; 0, also used when there is no stack, gives the
        // arrow.
        return under > 0 ? under : kCursorArrow;
    }
    if (screen.placement_tool() || screen.drag_tool()) return kCursorPlace;
    if (screen.path_tool()) return kCursorQuery;
    return kCursorHand;
}

bool GameScreen::wants_snapshot() { return save_request && !save_request->snapshot; }

void GameScreen::take_snapshot(std::vector<std::uint8_t> preview,
                               std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>> minimap) {
    // With no request pending the image is dropped and save_minimap keeps its value.
    if (!save_request) return;
    save_request->snapshot = std::move(preview);
    // The companion goes with this image alone: a frame without a minimap
    // must not save an older frame's.
    save_minimap = minimap ? SaveMinimap{minimap->first, std::move(minimap->second)} : SaveMinimap{};
}

}  // namespace hm::app

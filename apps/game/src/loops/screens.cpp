// The Screens record: transitions, UI event delivery and the fixed update.
#include "hm/app/loops/screens.hpp"

#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/ui_sounds.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/input/keyboard.hpp"

namespace hm::app {

// Keeps the current screen and carries out the switches it asks for. A transition only stores the
// next screen in pending and starts the fade towards 1; loop_update advances the fade and, once it
// has stopped, leaves the old screen, enters the new one and fades back to 0. UI events for the
// current screen are dropped while a switch is pending. flush_ui_events empties the event and
// sound queues of the UI context, so it belongs after UI calls that may have filled them.
Screens new_screens(std::unique_ptr<ScreenLoop> first) {
    HM_ASSERT(first != nullptr, "a screens record has a current screen");
    Screens s;
    s.current = std::move(first);
    return s;
}

void apply_loop_transition(Screens& screens, Transition transition) {
    switch (transition.kind) {
    case Transition::Kind::Stay:
        return;
    case Transition::Kind::Switch: {
        HM_ASSERT(transition.next != nullptr, "a switch carries its screen");
        const auto& log = HM_LOGGER(kLoopsLog);
        // Logged before the move below, which leaves transition.next empty.
        HM_LOG(log, info, "{} -> {}", screens.current->name(), transition.next->name());
        screens.pending = std::move(transition.next);  // one already pending goes unentered
        screens.fade_direction = 1.0f;
        return;
    }
    case Transition::Kind::Quit:
        // Only raises the flag; the current screen is not left here.
        screens.quit = true;
        return;
    }
}

void feed_ui_events(Screens& screens, LoopContext& ctx) {
    // Taken out first, because a handler may queue new events during the loop; those wait for the
    // next call.
    std::vector<UiPointerEvent> events = std::move(ctx.ui().events);
    ctx.ui().events.clear();
    for (const UiPointerEvent& e : events) {
        // Events behind the one that asked for a switch are dropped, not kept for the next screen.
        if (screens.pending) continue;
        apply_loop_transition(screens, screens.current->ui_event(ctx, e));
    }
}

void note_link_activation(AppContext& app, const UiPointerEvent& e) {
    if (e.kind != ui::kEventLinkActivated || !app.ui.nodes.contains(e.node)) return;
    if (const auto* doc = ui::control_as<ui::DocumentControl>(app.ui.nodes[e.node])) {
        const auto& links = doc->document.links;
        // The value is the link's index; one past the list leaves last_link as it was.
        if (e.value < links.size()) app.last_link = LinkActivation{e.node, e.value, links[e.value].target};
    }
}

void flush_ui_events(AppContext& app) {
    // Links are noted before delivery, as a handler may close the dialog and with it the document
    // that holds the target.
    for (const UiPointerEvent& e : app.ui.events) note_link_activation(app, e);
    LoopContext ctx = loop_context(app);
    feed_ui_events(app.screens, ctx);
    // The cues are taken out even without resources, so they do not pile up.
    for (const std::uint64_t id : std::exchange(app.ui.sound_cues, {}))
        if (app.resources) play_ui_event_sound(app.audio, *app.resources, id);
}

void loop_update(Screens& screens, LoopContext& ctx, float dt) {
    bool fade = screens.fade_direction != 0.0f;
    if (!screens.started) {
        screens.started = true;
        screens.current->enter(ctx);
        screens.fade_level = 1.0f;
        screens.fade_direction = -1.0f;
        // Set by hand, since fade was worked out before the direction changed.
        fade = true;
    }
    if (fade) {
        // The factor 4 makes a full fade last 0.25 seconds: a dt of 0.05 moves the level by 0.2.
        screens.fade_level += dt * screens.fade_direction * 4.0f;
        if (screens.fade_level >= 1.0f) {
            screens.fade_level = 1.0f;
            // Direction 0 marks the fade as finished, which the pending switch below waits for.
            screens.fade_direction = 0.0f;
        } else if (screens.fade_level <= 0.0f) {
            screens.fade_level = 0.0f;
            screens.fade_direction = 0.0f;
        }
    }
    screens.time += dt;
    // The caret, wheel scrolling and animations run on the update's clock,
    // before any screen sees the update.
    ui::tick_ui(ctx.ui(), dt);

    if (screens.pending) {
        // During the fade the old screen gets no more updates.
        if (screens.fade_direction != 0.0f) return;
        screens.current->leave(ctx);
        std::unique_ptr<ScreenLoop> next = std::move(screens.pending);
        // The old screen is destroyed before the new one enters, so what it has to hand back
        // through ctx must go in leave.
        screens.current.reset();
        screens.current = std::move(next);
        screens.time = 0.0f;
        screens.current->enter(ctx);
        screens.fade_level = 1.0f;
        screens.fade_direction = -1.0f;
        return;
    }

    if (DialogStack* stack = screens.current->dialogs()) {
        const ui::UiNode& layer = ctx.ui().nodes[stack->dialog_layer];
        stack->insert_at = layer.children.size();
        // A window without a size skips the layout, which also keeps a negative size out of the
        // unsigned casts.
        if (ctx.ui().screen_width >= 1 && ctx.ui().screen_height >= 1)
            layout_screen_dialogs(*stack, ctx.ui(), static_cast<std::uint32_t>(ctx.ui().screen_width),
                                  static_cast<std::uint32_t>(ctx.ui().screen_height));
    }
    apply_loop_transition(screens, screens.current->update(ctx, dt));
    release_finished_voices(ctx.audio);
}

}  // namespace hm::app

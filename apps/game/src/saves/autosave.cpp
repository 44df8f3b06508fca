// The autosave interval table and the indicator dialog's set-up.
#include "hm/app/saves/autosave.hpp"

#include <algorithm>
#include <cmath>

namespace hm::app {

AutosaveInterval autosave_interval(std::int32_t setting) {
    // The cast folds two tests into one: -1 becomes 4294967295, so negative settings fail the same
    // bound as those past the table.
    const auto index = static_cast<std::uint32_t>(setting);
    if (index >= kAutosaveIntervalMinutes.size()) return {};
    return {true, kAutosaveIntervalMinutes[index] * 60.0f};
}

std::optional<AutosaveIndicator> open_autosave_dialog(const AutosaveDialogOps& ops, std::int32_t setting) {
    const auto root = ops.open(kAutosaveDialog);
    if (!root) return std::nullopt;
    AutosaveIndicator ind;
    // Either image may be missing from the dialog; only a dialog that does not open ends the
    // set-up.
    ind.saving_image = ops.find(*root, "savingImage");
    ind.animated_image = ops.find(*root, "animatedImage");
    const AutosaveInterval timing = autosave_interval(setting);
    ind.enabled = timing.enabled;
    ind.interval = timing.seconds;
    for (const auto& node : {ind.saving_image, ind.animated_image}) {
        if (node) ops.set_hidden(*node, true);
    }
    if (ind.saving_image) ops.set_rotation(*ind.saving_image, 0.0f);
    ind.remaining = ind.interval;
    ind.angle = 0.0f;
    ind.shown_for = 0.0f;
    // Remembering the setting keeps the first autosave_tick from taking it for a change and
    // restarting the countdown.
    ind.interval_index = static_cast<std::uint32_t>(setting);
    return ind;
}

bool autosave_tick(AutosaveTimer& timer, const AutosaveNodeOps& ops, float dt, std::int32_t setting, bool allowed,
                   bool saving_notice) {
    const auto index = static_cast<std::uint32_t>(setting);
    // Only a changed setting restarts the countdown. A setting outside the table turns the timer
    // off and leaves the old interval in place.
    if (index != timer.interval_index) {
        timer.interval_index = index;
        const AutosaveInterval timing = autosave_interval(setting);
        timer.enabled = timing.enabled;
        if (timing.enabled) timer.interval = timer.remaining = timing.seconds;
    }
    // A quarter turn a second, so a full turn takes four.
    timer.angle += 90.0f * dt;
    // A broken dt must not spin the loop below for ever.
    if (!std::isfinite(timer.angle)) timer.angle = 0.0f;
    // A large step is cut down in one go, 3700 to 100, which leaves the loop below at most ten
    // turns.
    if (timer.angle > 3600.0f) timer.angle = std::fmod(timer.angle, 360.0f);
    while (timer.angle > 360.0f) timer.angle -= 360.0f;
    // Clamped to exactly zero, which the equality test further down depends on.
    timer.shown_for = std::max(timer.shown_for - dt, 0.0f);
    bool due = false;
    if (timer.enabled) {
        timer.remaining -= dt;
        if (timer.remaining <= 0.0f) {
            // Restarted even when the save is then held back, so a refused autosave waits a whole
            // interval and is not tried again on the next tick.
            timer.remaining = timer.interval;
            if (!saving_notice && timer.shown_for == 0.0f && allowed) {
                timer.shown_for = 1.0f;
                due = true;
            }
        }
    }
    const bool visible = saving_notice || timer.shown_for > 0.0f;
    for (const auto& node : {timer.saving_image, timer.animated_image}) {
        if (node && ops.set_hidden) ops.set_hidden(*node, !visible);
    }
    if (timer.saving_image && ops.set_rotation) ops.set_rotation(*timer.saving_image, timer.angle);
    return due;
}

}  // namespace hm::app

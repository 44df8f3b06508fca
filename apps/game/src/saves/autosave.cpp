// The autosave interval table and the indicator dialog's set-up.
#include "hm/app/saves/autosave.hpp"

namespace hm::app {

AutosaveInterval autosave_interval(std::int32_t setting) {
    const auto index = static_cast<std::uint32_t>(setting);
    if (index >= kAutosaveIntervalMinutes.size()) return {};
    return {true, kAutosaveIntervalMinutes[index] * 60.0f};
}

std::optional<AutosaveIndicator> open_autosave_dialog(const AutosaveDialogOps& ops, std::int32_t setting) {
    const auto root = ops.open(kAutosaveDialog);
    if (!root) return std::nullopt;
    AutosaveIndicator ind;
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
    ind.shown = 0.0f;
    ind.interval_index = static_cast<std::uint32_t>(setting);
    return ind;
}

}  // namespace hm::app

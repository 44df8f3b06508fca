// Tooltips.
#include "hm/ui/input/tooltip.hpp"

#include <atomic>

#include "hm/core/log.hpp"

namespace hm::ui {

void update_tooltip(UiContext&, NodeId) {
    // Stands in until tooltips are built: says so once.
    static std::atomic<bool> noted{false};
    if (noted.exchange(true)) return;
    const auto log = core::logger(kTreeLogTarget);
    if (log->should_log(spdlog::level::debug)) log->debug("tooltips are not built yet");
}

}  // namespace hm::ui

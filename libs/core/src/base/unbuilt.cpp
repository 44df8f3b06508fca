// The one log line of each stand-in.
#include "hm/core/unbuilt.hpp"

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::core {

void note_unbuilt(std::atomic<bool>& seen, std::string_view rule) {
    if (seen.exchange(true, std::memory_order_relaxed)) return;
    const auto& log = HM_LOGGER(kUnbuiltLogTarget);
    HM_LOG(log, info, "not built yet, doing nothing: {}", rule);
}

}  // namespace hm::core

// The per-thread profiler hook slot.
#include "hm/core/profile.hpp"

namespace hm::core {

ProfileHook& profiler_hook_slot() {
    thread_local ProfileHook slot;
    return slot;
}

ProfileScope::ProfileScope(std::string_view name) {
    auto& slot = profiler_hook_slot();
    if (slot) span_ = slot(name);
}

}  // namespace hm::core

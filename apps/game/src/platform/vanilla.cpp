// The vanilla flag; atomic because every thread may read it.
#include "hm/app/platform/vanilla.hpp"

#include <atomic>

namespace hm::app {
namespace {
std::atomic<bool> g_vanilla{false};
}

bool vanilla_mode() { return g_vanilla.load(std::memory_order_relaxed); }

void set_vanilla_mode(bool on) { g_vanilla.store(on, std::memory_order_relaxed); }

}  // namespace hm::app

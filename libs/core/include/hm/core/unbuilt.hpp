// What runs in place of a capability that is not written yet: a named
// do-nothing call that tells the log once that it ran, so that a reader of the
// log sees what a run is missing. The capability that lands takes its place
// and deletes its stand-in.
#pragma once

#include <atomic>
#include <string_view>

namespace hm::core {

inline constexpr const char* kUnbuiltLogTarget = "hollenmark::game::unbuilt";

// Logs "not built yet, doing nothing: {rule}" at info level the first
// time `seen` is passed in this process (any thread), then never again.
void note_unbuilt(std::atomic<bool>& seen, std::string_view rule);

}  // namespace hm::core

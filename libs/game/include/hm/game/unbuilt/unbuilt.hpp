// What production runs in place of the town's rules that are not written yet:
// one named do-nothing call per empty slot of the production tables, each
// telling the log once that it ran, so that a reader of the log sees which
// rules a town is missing. The rule that lands takes its slot and deletes its
// stand-in here.
#pragma once

#include <atomic>
#include <string_view>

#include "hm/game/model/context.hpp"
#include "hm/game/dispatch/dispatch.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/passes/calls.hpp"

namespace hm::game {

inline constexpr const char* kUnbuiltLogTarget = "hollenmark::game::unbuilt";

// Logs "not built yet, doing nothing: {rule}" at info level the first
// time `seen` is passed in this process (any thread), then never again.
void note_unbuilt(std::atomic<bool>& seen, std::string_view rule);

// The passes' calls whose rules are not built (none now).
void add_unbuilt_pass_calls(PassCalls& calls);
// The rule hooks whose rules are not built (none now).
void add_unbuilt_rule_hooks(RuleHooks& hooks);
// The component messages whose rules are not built (none now).
void add_unbuilt_messages(MessageTable& table);

}  // namespace hm::game

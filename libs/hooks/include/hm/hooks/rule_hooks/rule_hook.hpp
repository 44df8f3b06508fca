// One rule hook: a WebAssembly module from the player's Hooks folder, loaded
// into a store of its own with the seven host functions of the import module
// `hollenmark`, and run once after every simulation step with the town's
// values, generator and event log.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/hooks/interp/store.hpp"
#include "hm/sim/base/hooks.hpp"

namespace hm::hooks {

// What each call (and the load, start function and api_version together) may spend.
inline constexpr std::uint64_t kHookFuel = 2'000'000;
inline constexpr std::int32_t kRuleHookApi = 1;
// post_event takes at most this many bytes of text.
inline constexpr std::size_t kHookTextBytes = 256;
// Messages one call may post; the rest are dropped (with one log line), so a
// hook cannot flood the town's saved log.
inline constexpr std::size_t kHookEventsPerCall = 16;

struct PostedEvent {
    std::int32_t level = 0;
    std::string text;
    bool operator==(const PostedEvent&) const = default;
};

// The host functions' side of a hook's store.
struct RuleHookHostState final : interp::HostData {
    interp::StoreLimits limits;
    std::vector<std::int32_t> stock;
    std::vector<PostedEvent> events;
    std::uint32_t dropped_events = 0;  // posted past the limit since the queue was last taken
    std::int64_t time_in_year = 0;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t citizens = 0;
    // The hook's own generator, which random_below draws on while the hook
    // loads; during a call it draws on the town's generator instead.
    core::Mt19937 generator = core::rand_seed(0);
    core::Mt19937* drawing = &generator;
};

struct RuleHook {
    std::unique_ptr<interp::Store> store;
    std::string name;
    std::optional<interp::FuncHandle> after_iteration;
    bool switched_off = false;

    RuleHookHostState& host() const { return static_cast<RuleHookHostState&>(*store->host_data()); }
};

// Defines year, month, time_in_year, citizens, stock, random_below and
// post_event in the import module `hollenmark`, in that order.
std::expected<void, std::string> register_host_functions(interp::Linker& linker);

// Reads, validates and instantiates the module, runs its start function and
// checks its api_version within one grant of fuel. The error is the final
// text for the log, starting with the name.
std::expected<RuleHook, std::string> load_rule_hook(std::string_view name, std::span<const std::uint8_t> module);

// Runs after_iteration once with the view's values, drawing on the view's
// generator, and hands what it posted to the town's log; a failed call
// switches the hook off for good.
void run_one_rule_hook(RuleHook& hook, sim::HookTownView& view);

// Bytes as UTF-8, each invalid sequence (its longest start that could
// begin a character) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace hm::hooks

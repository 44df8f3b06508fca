// Loading one rule hook, its host functions, and running it after a step.
#include "hm/hooks/rule_hooks/rule_hook.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/text.hpp"
#include "hm/sim/driver/hook_events.hpp"

namespace hm::hooks {

namespace {

using interp::Caller;
using interp::Cell;
using wasm::ValType;

// Loads a WebAssembly module as a rule hook, gives it the functions it may import, and calls it
// after a step. load_rule_hook builds a store that owns a RuleHookHostState, links the host
// functions, and accepts the module only if its api_version matches. Before each call
// run_one_rule_hook copies the town's values into that state; the host functions read them there
// and collect the posted messages in it. After the call the messages are handed to the simulation,
// and a hook whose call failed is not run again.
std::shared_ptr<spdlog::logger> plugin_log() { return core::logger("hollenmark_hooks::plugin"); }

// The cast is unchecked: it relies on load_rule_hook giving each store a RuleHookHostState as its
// host data.
RuleHookHostState& state(Caller& caller) { return static_cast<RuleHookHostState&>(*caller.host_data()); }

// Going through the unsigned type keeps the upper bits of the cell zero: -1 becomes 0xFFFFFFFF and
// is not sign-extended.
Cell cell_of_i32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// Copies valid UTF-8 and puts one U+FFFD in place of each broken piece, so the result is valid
// UTF-8 for whatever bytes come in. It can be longer than the input, since one bad byte turns into
// three.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in.
        std::size_t len = 0;
        // The narrower limits shut out overlong forms (after E0 and F0), surrogates (after ED) and
        // values above U+10FFFF (after F4). Bytes such as C0 or F5 match no branch, keep len at 0
        // and are replaced on their own.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        std::size_t good = 1;  // bytes of a valid start of a sequence
        if (len != 0 && i + 1 < n && bytes[i + 1] >= lo && bytes[i + 1] <= hi) {
            good = 2;
            while (good < len && i + good < n && (bytes[i + good] & 0xC0) == 0x80) ++good;
        }
        if (len != 0 && good == len) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
        } else {
            core::append_utf8(out, 0xFFFD);
        }
        // Skips only the bytes that formed a valid start, so the byte that broke the sequence is
        // looked at again. For E2 82 41, good stops at 2, one U+FFFD is written, and 41 then comes
        // out as "A".
        i += good;
    }
    return out;
}

// Each host function returns nullopt on success or a text that describes its failure. The first
// definition that fails ends the registration with its error.
std::expected<void, std::string> register_host_functions(interp::Linker& linker) {
    const wasm::FuncType to_i32{{}, {ValType::I32}};
    auto define = [&](const char* name, wasm::FuncType type, interp::HostFn fn) {
        return linker.define("hollenmark", name, std::move(type), std::move(fn));
    };
    auto r = define("year", to_i32, [](Caller& c, std::span<const Cell>, std::span<Cell> out) -> std::optional<std::string> {
        out[0] = cell_of_i32(state(c).year);
        return std::nullopt;
    });
    if (!r) return r;
    r = define("month", to_i32, [](Caller& c, std::span<const Cell>, std::span<Cell> out) -> std::optional<std::string> {
        out[0] = cell_of_i32(state(c).month);
        return std::nullopt;
    });
    if (!r) return r;
    r = define("time_in_year", {{}, {ValType::I64}},
               [](Caller& c, std::span<const Cell>, std::span<Cell> out) -> std::optional<std::string> {
                   out[0] = static_cast<Cell>(state(c).time_in_year);
                   return std::nullopt;
               });
    if (!r) return r;
    r = define("citizens", to_i32, [](Caller& c, std::span<const Cell>, std::span<Cell> out) -> std::optional<std::string> {
        out[0] = cell_of_i32(state(c).citizens);
        return std::nullopt;
    });
    if (!r) return r;
    r = define("stock", {{ValType::I32}, {ValType::I32}},
               [](Caller& c, std::span<const Cell> in, std::span<Cell> out) -> std::optional<std::string> {
                   const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]));
                   const std::vector<std::int32_t>& stock = state(c).stock;
                   // An id that is negative or past the end of the list gives -1 instead of
                   // failing the call.
                   out[0] = cell_of_i32(id < 0 || static_cast<std::size_t>(id) >= stock.size() ? -1 : stock[static_cast<std::size_t>(id)]);
                   return std::nullopt;
               });
    if (!r) return r;
    r = define("random_below", {{ValType::I32}, {ValType::I32}},
               [](Caller& c, std::span<const Cell> in, std::span<Cell> out) -> std::optional<std::string> {
                   const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]));
                   // Zero and negative bounds give 0 without touching the generator, so they do
                   // not shift later draws.
                   out[0] = n <= 0 ? 0 : core::rand_below(*state(c).drawing, static_cast<std::uint32_t>(n));
                   return std::nullopt;
               });
    if (!r) return r;
    return define("post_event", {{ValType::I32, ValType::I32, ValType::I32}, {}},
                  [](Caller& c, std::span<const Cell> in, std::span<Cell>) -> std::optional<std::string> {
                      const interp::Memory* memory = c.exported_memory("memory");
                      if (memory == nullptr) return "post_event: the plugin has no memory";
                      const auto level = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]));
                      // Kept in 64 bits so that adding the length cannot wrap: offset 0xFFFFFFFF
                      // plus 10 stays above any 32-bit size and fails the bounds check.
                      const std::uint64_t offset = static_cast<std::uint32_t>(in[1]);
                      const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[2]));
                      // A negative length counts as 0 and a long one is cut to kHookTextBytes. The
                      // cut may split a character, whose remains utf8_lossy then replaces.
                      const std::uint64_t n = static_cast<std::uint64_t>(std::clamp<std::int32_t>(length, 0, static_cast<std::int32_t>(kHookTextBytes)));
                      if (offset + n > memory->bytes.size()) return "post_event: text outside the plugin's memory";
                      RuleHookHostState& s = state(c);
                      // A full list does not fail the call: the message is only counted, and
                      // run_one_rule_hook logs the count afterwards.
                      if (s.events.size() >= kHookEventsPerCall) {
                          ++s.dropped_events;
                          return std::nullopt;
                      }
                      s.events.push_back(PostedEvent{level, utf8_lossy({memory->bytes.data() + offset, n})});
                      return std::nullopt;
                  });
}

std::expected<RuleHook, std::string> load_rule_hook(std::string_view name, std::span<const std::uint8_t> bytes) {
    auto module = wasm::read_module(bytes);
    if (!module) {
        const std::string& t = module.error();
        // The body compiler's messages for float instructions contain "floating-point", which this
        // search finds to give a clearer reason.
        if (t.find("float") != std::string::npos)
            return std::unexpected(fmt::format("{}: uses floating point, which rule hooks may not ({})", name, t));
        return std::unexpected(fmt::format("{}: not a valid WebAssembly module ({})", name, t));
    }
    auto host = std::make_unique<RuleHookHostState>();
    // Taken before the move into the store. The state stays on the heap at the same address, so
    // the pointer remains good for set_limits.
    RuleHookHostState* state = host.get();
    RuleHook hook;
    hook.store = std::make_unique<interp::Store>(std::move(host));
    hook.store->set_limits(&state->limits);
    interp::Linker linker;
    if (auto r = register_host_functions(linker); !r) return std::unexpected(std::move(r.error()));
    // Set before instantiation, so code that runs while the module is set up is bounded too; the
    // api_version call gets no fresh amount here.
    hook.store->set_fuel(kHookFuel);
    auto instance = interp::instantiate(*hook.store, linker, std::make_shared<const wasm::Module>(std::move(*module)));
    if (!instance)
        return std::unexpected(
            fmt::format("{}: {} (a rule hook may import only `hollenmark` functions)", name, instance.error()));
    auto api = interp::export_func(**instance, "api_version", {{}, {ValType::I32}});
    if (!api) return std::unexpected(fmt::format("{}: exports no `api_version`", name));
    auto version = interp::call(*hook.store, *api, {});
    if (!version) return std::unexpected(fmt::format("{}: api_version: {}", name, version.error().message));
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>((*version)[0]));
    if (v != kRuleHookApi)
        return std::unexpected(
            fmt::format("{}: made for rule-hook API {}; this game gives API {}", name, v, kRuleHookApi));
    // The export is optional. Without it the hook still loads, and run_one_rule_hook returns at
    // once for it.
    if (auto after = interp::export_func(**instance, "after_iteration", {})) hook.after_iteration = *after;
    hook.name = std::string(name);
    return hook;
}

void run_one_rule_hook(RuleHook& hook, sim::HookTownView& view) {
    if (!hook.after_iteration || hook.switched_off) return;
    RuleHookHostState& s = hook.host();
    s.year = view.year;
    s.time_in_year = view.time_in_year;
    // The narrowing is made on the unsigned value first, so month cannot exceed 11 and citizens
    // cannot turn negative.
    s.month = static_cast<std::int32_t>(std::min<std::uint64_t>(view.month, 11));
    s.citizens = static_cast<std::int32_t>(std::min<std::uint64_t>(view.citizens, INT32_MAX));
    // A copy, so the stock a hook reads stays as it was at the start of the call.
    s.stock.assign(view.stock.begin(), view.stock.end());
    // The hook draws on the town's generator itself, so a draw trace sees its draws.
    s.drawing = &view.rng;
    hook.store->set_fuel(kHookFuel);
    auto result = interp::call(*hook.store, *hook.after_iteration, {});
    // The view belongs to the caller and may be gone later, so the pointer goes back to the
    // state's own generator, also after a failed call.
    s.drawing = &s.generator;

    // Messages posted before a failure still reach the log.
    std::vector<PostedEvent> events = std::exchange(s.events, {});
    // Taking both values resets them, so the next call starts with an empty list and a zero count.
    const std::uint32_t dropped = std::exchange(s.dropped_events, 0);
    for (PostedEvent& e : events) sim::post_hook_event(view, e.level, std::move(e.text));
    if (dropped > 0) {
        auto log = plugin_log();
        HM_LOG(log, warn, "rule hook {}: {} more messages were dropped; a call may post {}",
               hook.name, dropped, kHookEventsPerCall);
    }
    if (!result) {
        auto log = plugin_log();
        HM_LOG(log, err, "rule hook {}: {}; it is switched off", hook.name, result.error().message);
        // Permanent for this RuleHook as far as this function goes: it tests the flag at the top
        // and never clears it.
        hook.switched_off = true;
    }
}

}  // namespace hm::hooks

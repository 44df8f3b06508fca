// Fuzzes the rule-hook loader and the engine under it: any bytes must give a
// hook or an error text, never a crash, a hang or unbounded memory. What
// loads runs after a step; whatever module reads and instantiates has each of
// its nullary exports run under a small grant of fuel.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/hooks/rule_hooks/rule_hook.hpp"

namespace {

using namespace hm;

void run_loaded_hook(std::span<const std::uint8_t> bytes) {
    auto hook = hooks::load_rule_hook("fuzz", bytes);
    if (!hook) {
        HM_ASSERT(hook.error().starts_with("fuzz: "), "a load error starts with the hook's name");
        return;
    }
    core::Mt19937 rng = core::rand_seed(5);
    game::EventLog log;
    sim::HookTownView view{.time_in_year = 12, .year_length = 3'600'000'000, .year = 2, .stock = {},
                           .rng = rng, .log = log, .month = 1, .citizens = 3};
    for (int step = 0; step < 2; ++step) hooks::run_one_rule_hook(*hook, view);
    HM_ASSERT(log.entries.size() <= 2 * hooks::kHookEventsPerCall, "a call posts a bounded number of messages");
}

void run_exports(std::span<const std::uint8_t> bytes) {
    auto module = hooks::wasm::read_module(bytes);
    if (!module) return;
    auto shared = std::make_shared<const hooks::wasm::Module>(std::move(*module));
    hooks::interp::Store store;
    store.set_fuel(20'000);
    auto instance = hooks::interp::instantiate(store, hooks::interp::Linker{}, shared);
    if (!instance) return;
    for (const hooks::wasm::Export& e : shared->exports) {
        if (e.kind != hooks::wasm::ExternKind::Func) continue;
        hooks::interp::Function* f = (*instance)->funcs[e.index];
        if (!f->type.params.empty()) continue;
        store.set_fuel(20'000);
        (void)hooks::interp::call(store, hooks::interp::FuncHandle{f}, {});
        HM_ASSERT(store.value_stack_cells() <= hooks::interp::kMaxStackCells, "the value stack stays bounded");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Switched-off hooks would log on every input.
    static const bool quiet = [] {
        core::logger("hollenmark_hooks::plugin")->set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    const std::span<const std::uint8_t> bytes(data, size);
    run_loaded_hook(bytes);
    run_exports(bytes);
    return 0;
}

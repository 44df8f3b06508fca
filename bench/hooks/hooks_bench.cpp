// The rule-hook engine's speed: simple instructions a second (a whole grant of
// 2,000,000 fuel units must take at most 10 ms, so at least 200 million a
// second), and the cost per step of a hook that does nothing (at most 2 µs, for
// 600 steps a second at the top speed).
#include <benchmark/benchmark.h>

#include "hm/game/model/events.hpp"
#include "hm/hooks/interp/store.hpp"
#include "hm/hooks/rule_hooks/rule_hook.hpp"
#include "hm/testkit/wasm_builder.hpp"

namespace {

using namespace hm;
using testkit::kWasmI32;
using testkit::WasmBytes;

// A loop of locals, constants, additions, xors and a compare that never ends:
// each call runs until its grant is spent.
WasmBytes spinning_module() {
    testkit::WasmBuilder b;
    WasmBytes body;
    auto op = [&](std::uint8_t o, std::initializer_list<std::uint32_t> imm = {}) { testkit::wasm_op(body, o, imm); };
    op(0x03), body.push_back(0x40);
    op(0x20, {0}), op(0x41, {1}), op(0x6A), op(0x21, {0});
    op(0x20, {1}), op(0x20, {0}), op(0x73), op(0x21, {1});
    op(0x20, {0}), op(0x41, {0}), op(0x47), op(0x0D, {0});
    op(0x0B);
    b.export_func("spin", b.func(b.type({}, {}), {{2, kWasmI32}}, body));
    return b.bytes();
}

void BM_SimpleInstructions(benchmark::State& state) {
    auto module = hooks::wasm::read_module(spinning_module());
    auto shared = std::make_shared<const hooks::wasm::Module>(std::move(*module));
    hooks::interp::Store store;
    hooks::interp::Linker linker;
    auto inst = hooks::interp::instantiate(store, linker, shared);
    auto spin = hooks::interp::export_func(**inst, "spin", {});
    for (auto _ : state) {
        store.set_fuel(hooks::kHookFuel);
        auto r = hooks::interp::call(store, *spin, {});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(hooks::kHookFuel));
}
BENCHMARK(BM_SimpleInstructions)->Unit(benchmark::kMillisecond);

WasmBytes idle_hook() {
    testkit::WasmBuilder b;
    WasmBytes one;
    testkit::wasm_op(one, 0x41, {1});
    b.export_func("api_version", b.func(b.type({}, {kWasmI32}), {}, one));
    b.export_func("after_iteration", b.func(b.type({}, {}), {}, {}));
    return b.bytes();
}

void BM_IdleHookPerStep(benchmark::State& state) {
    const WasmBytes bytes = idle_hook();
    auto hook = hooks::load_rule_hook("idle", bytes);
    core::Mt19937 rng = core::rand_seed(1);
    game::EventLog log;
    sim::HookTownView view{.time_in_year = 1'000'000, .year_length = 3'600'000'000, .year = 2, .stock = {},
                           .rng = rng, .log = log, .month = 3, .citizens = 40};
    for (auto _ : state) hooks::run_one_rule_hook(*hook, view);
    benchmark::DoNotOptimize(log);
}
BENCHMARK(BM_IdleHookPerStep);

}  // namespace

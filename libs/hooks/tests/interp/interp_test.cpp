// The interpreter's limits: fuel that stops a call at the same instruction
// every time, bulk operations that pay for what they touch, 1000 nested calls,
// a value stack of 125,000 cells, memories and tables bounded each and in
// total, and host functions that see their caller. The last test keeps the
// results of generated modules under a tight grant, so that release,
// sanitizer and no-FMA builds must agree on every result and trap point.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hm/core/crc32.hpp"
#include "hm/hooks/interp/store.hpp"
#include "hm/testkit/wasm_builder.hpp"
#include "module_gen.hpp"

namespace hm::hooks::interp {
namespace {

using testkit::kWasmI32;
using testkit::kWasmI64;
using testkit::WasmBuilder;
using testkit::WasmBytes;

// Builds small modules from raw opcodes, runs their exports in a store under a chosen fuel grant,
// and checks the result, the trap kind and what the store reports afterwards. The byte helpers
// assemble function bodies for WasmBuilder; Running reads and instantiates the finished bytes and
// calls exports by name. State such as globals and memory sizes lasts between calls on one
// Running, and several tests rely on it, so the order of their calls matters. The last test folds
// outcomes of generated modules into one checksum.
WasmBytes code(std::initializer_list<std::initializer_list<std::uint32_t>> ops) {
    WasmBytes out;
    for (const auto& op : ops) {
        auto it = op.begin();
        // The first number of an op is written as a raw byte, so an op must not be empty.
        out.push_back(static_cast<std::uint8_t>(*it++));
        // Immediates are written as unsigned LEB128. That also suits block types and small
        // constants, since values below 128 take one byte; an i32.const of 64 or more should go
        // through i32_const, as signed decoding reads the single byte 0x40 as -64.
        for (; it != op.end(); ++it) testkit::wasm_u32(out, *it);
    }
    return out;
}

WasmBytes i32_const(std::int32_t v) {
    WasmBytes out{0x41};
    // The signed encoding keeps the sign bit right: 64 takes two bytes here.
    testkit::wasm_s32(out, v);
    return out;
}

WasmBytes cat(std::initializer_list<WasmBytes> parts) {
    WasmBytes out;
    for (const WasmBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A module instantiated in a store of its own.
struct Running {
    // Holds the state that calls share. The instance is run with this store, so the two must stay
    // together.
    Store store;
    Instance* instance = nullptr;

    explicit Running(const WasmBytes& bytes, const Linker& linker = Linker{}, const StoreLimits* limits = nullptr) {
        store.set_limits(limits);
        auto m = wasm::read_module(bytes);
        EXPECT_TRUE(m.has_value()) << m.error();
        // Fuel is granted before instantiation, so that nothing run there is short of it.
        store.set_fuel(UINT64_MAX);
        auto inst = instantiate(store, linker, std::make_shared<const wasm::Module>(std::move(*m)));
        EXPECT_TRUE(inst.has_value()) << inst.error();
        instance = inst ? *inst : nullptr;
    }
    // Looks the name up among the module's exports and uses the export's index in the instance's
    // function list, so the name must belong to a function. An unknown name fails the test and
    // gives null.
    Function* function(std::string_view name) {
        for (const wasm::Export& e : instance->module->exports)
            if (e.name == name) return instance->funcs[e.index];
        ADD_FAILURE() << name;
        return nullptr;
    }
    std::expected<std::vector<Cell>, Trap> call(std::string_view name, std::vector<Cell> args = {},
                                                std::uint64_t fuel = UINT64_MAX) {
        // The grant is set anew for the call, not added to what was left. Afterwards store.fuel()
        // tells what this call alone did not use.
        store.set_fuel(fuel);
        // The qualified name is needed because the member function hides the free one.
        return interp::call(store, FuncHandle{function(name)}, args);
    }
    Cell value(std::string_view name, std::vector<Cell> args = {}) {
        auto r = call(name, std::move(args));
        EXPECT_TRUE(r.has_value()) << r.error().message;
        // Gives 0 after a trap and also for a function without results, which lets tests run
        // "reset" through here.
        return r && !r->empty() ? (*r)[0] : 0;
    }
};

// spin: global 0 += 1 forever (five instructions a turn); count: global 0.
WasmBytes counting_spin() {
    WasmBuilder b;
    b.global(kWasmI32, true, i32_const(0));
    const std::uint32_t none = b.type({}, {});
    // The loop opcode and its end cost nothing; the five paid instructions are global.get,
    // i32.const, i32.add, global.set and br. The last 0x0B closes the loop, not the function.
    b.export_func("spin", b.func(none, {}, code({{0x03, 0x40}, {0x23, 0}, {0x41, 1}, {0x6A}, {0x24, 0}, {0x0C, 0}, {0x0B}})));
    b.export_func("count", b.func(b.type({}, {kWasmI32}), {}, code({{0x23, 0}})));
    b.export_func("reset", b.func(none, {}, code({{0x41, 0}, {0x24, 0}})));
    return b.bytes();
}

TEST(Fuel, AnEndlessLoopStopsAtTheSameInstructionForTheSameGrant) {
    Running r(counting_spin());
    // The global is set by the fourth instruction of a turn, so the count is (fuel + 1) / 5
    // rounded down: 3 gives 0, 4 gives 1, 9 gives 2 and 2,000,000 gives 400,000.
    const std::pair<std::uint64_t, Cell> cases[] = {{0, 0}, {3, 0}, {4, 1}, {5, 1}, {9, 2}, {2'000'000, 400'000}};
    for (const auto& [fuel, turns] : cases) {
        SCOPED_TRACE(fuel);
        // The cases share one instance, so the count left by the previous case has to be cleared.
        r.value("reset");
        auto spun = r.call("spin", {}, fuel);
        ASSERT_FALSE(spun.has_value());
        EXPECT_EQ(spun.error().kind, TrapKind::OutOfFuel);
        EXPECT_EQ(spun.error().message, "all fuel consumed");
        // Must be read before "count" runs, because that call sets a new grant.
        EXPECT_EQ(r.store.fuel(), 0u);
        EXPECT_EQ(r.value("count"), turns);
    }
}

TEST(Fuel, BulkOperationsPayForWhatTheyTouch) {
    // A loop of 16 MiB fills: each costs 262,145 units, so a grant of two
    // million affords seven.
    WasmBuilder b;
    // 256 pages of 64 KiB are exactly 16 MiB, so the fill reaches the last byte without going out
    // of bounds.
    b.memory(256);
    b.global(kWasmI32, true, i32_const(0));
    // Address 0, value 0 and the length are pushed for memory.fill. The counter goes up after the
    // fill, so a fill that cannot be paid for is not counted.
    b.export_func("fill", b.func(b.type({}, {}), {},
                                 cat({code({{0x03, 0x40}, {0x41, 0}, {0x41, 0}}), i32_const(16 << 20),
                                      code({{0xFC, 11, 0}, {0x23, 0}, {0x41, 1}, {0x6A}, {0x24, 0}, {0x0C, 0}, {0x0B}})})));
    b.export_func("count", b.func(b.type({}, {kWasmI32}), {}, code({{0x23, 0}})));
    Running r(b.bytes());
    auto filled = r.call("fill", {}, 2'000'000);
    ASSERT_FALSE(filled.has_value());
    EXPECT_EQ(filled.error().kind, TrapKind::OutOfFuel);
    // One unit per 64 bytes makes 262,144, and one more for the instruction. Seven fills cost
    // 1,835,015; the eighth would pass two million even before the loop's other instructions are
    // added.
    EXPECT_EQ(r.value("count"), 7u);
}

TEST(Fuel, GrowingMemoryPaysForThePagesItClears) {
    WasmBuilder b;
    b.memory(0);
    b.export_func("grow", b.func(b.type({kWasmI32}, {kWasmI32}), {}, code({{0x20, 0}, {0x40, 0}})));
    Running r(b.bytes());
    // Three instructions and 1024 units a page.
    auto enough = r.call("grow", {4}, 3 + 4 * 1024);
    ASSERT_TRUE(enough.has_value());
    // memory.grow returns the old size in pages, here 0.
    EXPECT_EQ(enough->at(0), 0u);
    // Short at the grow itself: it takes its unit, then cannot pay for the pages.
    auto short_one = r.call("grow", {4}, 3 + 4 * 1024 - 2);
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().kind, TrapKind::OutOfFuel);
    // Growing by 0 pages reads the current size: still the 4 pages of the first call.
    EXPECT_EQ(r.value("grow", {0}), 4u);  // the failed grow changed nothing
}

// rec(n) = n == 0 ? 0 : 1 + rec(n - 1), and its tail-calling twin.
WasmBytes recursion() {
    WasmBuilder b;
    const std::uint32_t t = b.type({kWasmI32}, {kWasmI32});
    // The call names function index 0, so this function must stay the first one in the module; an
    // import or a function placed before it would shift the index.
    b.export_func("rec", b.func(t, {}, code({{0x20, 0}, {0x45}, {0x04, kWasmI32}, {0x41, 0}, {0x05}, {0x20, 0}, {0x41, 1},
                                             {0x6B}, {0x10, 0}, {0x41, 1}, {0x6A}, {0x0B}})));
    const std::uint32_t t2 = b.type({kWasmI32, kWasmI32}, {kWasmI32});
    // Takes n and a running total: it returns the total at n == 0, otherwise it tail-calls index
    // 1, itself, with n - 1 and total + 1. From (2, 0) it goes to (1, 1), then (0, 2), and returns
    // 2.
    b.export_func("tail", b.func(t2, {}, code({{0x20, 0}, {0x45}, {0x04, 0x40}, {0x20, 1}, {0x0F}, {0x0B}, {0x20, 0},
                                               {0x41, 1}, {0x6B}, {0x20, 1}, {0x41, 1}, {0x6A}, {0x12, 1}})));
    return b.bytes();
}

TEST(CallDepth, AThousandNestedCallsRunAndOneMoreTraps) {
    Running r(recursion());
    // rec(n) needs n + 1 frames, as the call for 0 has one too, so 999 fills the limit of 1000 and
    // 1000 passes it by one.
    EXPECT_EQ(r.value("rec", {999}), 999u);
    auto deeper = r.call("rec", {1000});
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().kind, TrapKind::CallStackExhausted);
    auto far = r.call("rec", {1'000'000});
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().kind, TrapKind::CallStackExhausted);
    // Tail calls reuse their frame.
    auto tail = r.call("tail", {100'000, 0});
    ASSERT_TRUE(tail.has_value()) << tail.error().message;
    EXPECT_EQ(tail->at(0), 100'000u);
}

TEST(ValueStack, FramesPastOneHundredAndTwentyFiveThousandCellsTrap) {
    // deep(n): 50,000 locals, then deep(n - 1) while n > 0.
    WasmBuilder b;
    const std::uint32_t t = b.type({kWasmI32}, {});
    // The parameter counts as a local, hence one less than the maximum is declared.
    b.export_func("deep", b.func(t, {{wasm::kMaxLocals - 1, kWasmI64}},
                                 code({{0x20, 0}, {0x04, 0x40}, {0x20, 0}, {0x41, 1}, {0x6B}, {0x10, 0}, {0x0B}})));
    Running r(b.bytes());
    // Two frames of 50,000 locals fit within 125,000 cells. deep(2) needs a third, 150,000 in sum,
    // and traps at a depth of just three calls, far from the call limit.
    EXPECT_TRUE(r.call("deep", {1}).has_value());
    auto third = r.call("deep", {2});
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().kind, TrapKind::ValueStackExhausted);
    EXPECT_EQ(third.error().message, "value stack exhausted (more than 125000 values)");
    EXPECT_LE(r.store.value_stack_cells(), kMaxStackCells);
    // A small call starts from a small stack.
    Running small(recursion());
    EXPECT_EQ(small.value("rec", {3}), 3u);
    EXPECT_EQ(small.store.value_stack_cells(), kInitialStackCells);
}

TEST(Limits, MemoriesGrowToSixteenMebibytesEachAndSixtyFourInAll) {
    WasmBuilder b;
    for (int i = 0; i < 5; ++i) b.memory(0);
    const std::uint32_t t = b.type({kWasmI32}, {kWasmI32});
    // The immediate of memory.grow picks the memory, so there is one export for each of the five.
    for (std::uint32_t m = 0; m < 5; ++m)
        b.export_func(fmt::format("grow{}", m), b.func(t, {}, code({{0x20, 0}, {0x40, m}})));
    Running r(b.bytes());
    // A refused grow returns -1, which as an i32 in a cell reads 0xFFFFFFFF. 256 pages are 16 MiB,
    // so 257 is one page too many.
    EXPECT_EQ(r.value("grow0", {257}), 0xFFFFFFFFu);
    EXPECT_EQ(r.value("grow0", {256}), 0u);
    EXPECT_EQ(r.value("grow0", {1}), 0xFFFFFFFFu);
    // Three more full memories bring the sum to 4 * 16 = 64 MiB.
    for (const char* m : {"grow1", "grow2", "grow3"}) EXPECT_EQ(r.value(m, {256}), 0u) << m;
    EXPECT_EQ(r.store.memory_bytes(), 64u << 20);
    // This memory is empty and far below its own bound; the total is what refuses the page.
    // Growing by 0 still works, as it adds nothing.
    EXPECT_EQ(r.value("grow4", {1}), 0xFFFFFFFFu);
    EXPECT_EQ(r.value("grow4", {0}), 0u);
}

TEST(Limits, TablesAreBoundedInAll) {
    WasmBuilder b;
    b.table(testkit::kWasmFuncRef, 0);
    b.table(testkit::kWasmExternRef, 0);
    const std::uint32_t t = b.type({kWasmI32}, {kWasmI32});
    for (std::uint32_t k = 0; k < 2; ++k) {
        // table.grow takes the value for the new slots first, then their number. The null must be
        // of the table's element type or the module does not validate.
        const std::uint8_t null_type = k == 0 ? testkit::kWasmFuncRef : testkit::kWasmExternRef;
        b.export_func(fmt::format("grow{}", k), b.func(t, {}, code({{0xD0, null_type}, {0x20, 0}, {0xFC, 15, k}})));
    }
    Running r(b.bytes());
    EXPECT_EQ(r.value("grow0", {1 << 19}), 0u);
    // Half of the 1 << 20 total is taken, so one element more than the other half is refused as a
    // whole. The next call returns 0 as the old size, which shows that nothing was added.
    EXPECT_EQ(r.value("grow1", {(1 << 19) + 1}), 0xFFFFFFFFu);
    EXPECT_EQ(r.value("grow1", {1 << 19}), 0u);
    EXPECT_EQ(r.value("grow0", {1}), 0xFFFFFFFFu);
    EXPECT_EQ(r.store.table_elements(), 1u << 20);
}

TEST(Limits, InstantiationPastTheCountsFails) {
    // 10,001 empty tables, three bytes each.
    WasmBuilder b;
    // One table above the limit. The module itself reads without error; the count is checked at
    // instantiation.
    for (int i = 0; i < 10'001; ++i) b.table(testkit::kWasmFuncRef, 0);
    auto m = wasm::read_module(b.bytes());
    ASSERT_TRUE(m.has_value()) << m.error();
    Store store;
    auto inst = instantiate(store, Linker{}, std::make_shared<const wasm::Module>(std::move(*m)));
    ASSERT_FALSE(inst.has_value());
    EXPECT_EQ(inst.error(), "more than 10000 tables in one store");

    StoreLimits one;
    one.instances = 1;
    // The store is given a pointer to the limits, so they are declared first and outlive it.
    Store limited;
    limited.set_limits(&one);
    auto empty = std::make_shared<const wasm::Module>(*wasm::read_module(WasmBuilder{}.bytes()));
    EXPECT_TRUE(instantiate(limited, Linker{}, empty).has_value());
    // Sharing one module does not help: the limit counts instances, not modules.
    auto second = instantiate(limited, Linker{}, empty);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "more than 1 instances in one store");
}

struct Probe final : HostData {
    // Raised by the host function through the store's data, to prove that it reached this object.
    int calls = 0;
};

TEST(Host, FunctionsSeeTheCallersExportsAndTheStoresData) {
    // sum: reads the bytes [at, at + n) of the caller's exported memory.
    Linker linker;
    const wasm::FuncType sum_type{{wasm::ValType::I32, wasm::ValType::I32}, {wasm::ValType::I64}};
    ASSERT_TRUE(linker
                    .define("env", "sum", sum_type,
                            [](Caller& c, std::span<const Cell> in, std::span<Cell> out) -> std::optional<std::string> {
                                // The cast is unchecked and holds because the store below is
                                // created with a Probe. Counting comes before the checks, so
                                // refused calls are counted too.
                                ++static_cast<Probe*>(c.host_data())->calls;
                                const Memory* m = c.exported_memory("mem");
                                if (m == nullptr) return "no memory";
                                // A returned text ends the call as a Host trap with that message;
                                // nullopt means success.
                                if (in[0] + in[1] > m->bytes.size()) return "outside";
                                Cell total = 0;
                                for (Cell i = 0; i < in[1]; ++i) total += m->bytes[in[0] + i];
                                out[0] = total;
                                return std::nullopt;
                            })
                    .has_value());
    EXPECT_FALSE(linker.define("env", "sum", sum_type, {}).has_value());
    WasmBuilder b;
    // Imported functions come first in the index space: the import is 0 and the module's own
    // function is 1, which is why funcs[1] is called below.
    const std::uint32_t sum = b.import_func("env", "sum", b.type({kWasmI32, kWasmI32}, {kWasmI64}));
    b.export_memory("mem", b.memory(1));
    // The bytes add up to 256, one more than a byte can hold, so a sum kept in eight bits would
    // show.
    b.data_active(0, 10, {1, 2, 3, 250});
    b.export_func("sum", b.func(b.type({kWasmI32, kWasmI32}, {kWasmI64}), {}, code({{0x20, 0}, {0x20, 1}, {0x10, sum}})));
    auto m = wasm::read_module(b.bytes());
    ASSERT_TRUE(m.has_value()) << m.error();
    Store store(std::make_unique<Probe>());
    auto inst = instantiate(store, linker, std::make_shared<const wasm::Module>(std::move(*m)));
    ASSERT_TRUE(inst.has_value()) << inst.error();
    Function* f = (*inst)->funcs[1];
    // Both calls below draw on this one grant, as the free function does not renew it.
    store.set_fuel(100);
    EXPECT_EQ(call(store, FuncHandle{f}, std::vector<Cell>{10, 4}).value().at(0), 256u);
    // 65535 + 2 is 65537, one past the end of the single 65536-byte page.
    auto failed = call(store, FuncHandle{f}, std::vector<Cell>{65535, 2});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, TrapKind::Host);
    EXPECT_EQ(failed.error().message, "outside");
    EXPECT_EQ(static_cast<Probe*>(store.host_data())->calls, 2);
    auto wrong = export_func(**inst, "sum", {{}, {wasm::ValType::I64}});
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), "export `sum` has type (i32, i32) -> (i64), not () -> (i64)");
    EXPECT_EQ(export_func(**inst, "mem", {}).error(), "export `mem` is a memory, not a function");
    EXPECT_EQ(export_func(**inst, "none", {}).error(), "no export named `none`");
}

TEST(Determinism, GeneratedModulesUnderATightGrantGiveTheKeptResults) {
    // Every export's results, trap and fuel left, over 300 generated modules
    // with 400 units a call, folded into one CRC-32.
    std::uint32_t crc = 0;
    std::uint32_t out_of_fuel = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const test::GeneratedModule g = test::ModuleGen(seed).make();
        Running r(g.bytes);
        for (const std::string& name : g.exports) {
            auto result = r.call(name, {}, 400);
            // A trap is recorded as one marked cell with its kind added: a kind numbered 3 gives
            // 0xDEAD0003. Renumbering TrapKind therefore changes the checksum.
            std::vector<Cell> record = result ? *result : std::vector<Cell>{0xDEAD0000u + static_cast<Cell>(result.error().kind)};
            if (!result && result.error().kind == TrapKind::OutOfFuel) ++out_of_fuel;
            // The fuel left makes a changed cost or trap point visible even when the result is the
            // same.
            record.push_back(r.store.fuel());
            // The cells are hashed as they lie in memory, so the value depends on the machine's
            // byte order as well as on the order of seeds and exports.
            crc = core::crc32_update(crc, {reinterpret_cast<const std::uint8_t*>(record.data()), record.size() * sizeof(Cell)});
        }
    }
    // Makes sure that the grant is tight enough to cut calls short; otherwise the checksum would
    // say little about where fuel runs out.
    EXPECT_GT(out_of_fuel, 20u);
    // A change to the generator, to instruction costs or to results gives another value here.
    EXPECT_EQ(crc, 1658742979u);
}

}  // namespace
}  // namespace hm::hooks::interp

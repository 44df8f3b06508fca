// Seeded random integer-only modules for comparing the engine with wabt's
// interpreter: helper functions that call only later helpers (so nothing
// recurses), exported nullary test functions, loops bounded by counters that
// nothing else writes, memory accesses that mostly stay in range and now and
// then leave it, divisions that may trap, indirect calls through a table with
// null and mistyped entries, bulk memory and table operations, multi-value
// blocks and branches that carry values over values they drop.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hm/testkit/wasm_builder.hpp"

namespace hm::hooks::test {

using testkit::kWasmI32;
using testkit::kWasmI64;
using testkit::WasmBytes;

// Turns a seed into the bytes of a WebAssembly module and the names of the functions to call in
// it. make() lays out memories, tables and globals, settles the helper signatures, then has body()
// write each helper and test through two writers: stmt() leaves the operand stack as it found it,
// and expr() adds exactly one value of the type asked for. Code in progress collects in a Ctx,
// finished functions in the builder. Every choice draws from one generator, so adding, removing or
// reordering a draw changes the rest of the module for a given seed.
struct GeneratedModule {
    WasmBytes bytes;
    std::vector<std::string> exports;  // nullary, in export order
};

// One object serves one make(): the builder and sigs_ are only added to, never cleared.
class ModuleGen {
public:
    explicit ModuleGen(std::uint32_t seed) : rng_(seed) {}

    GeneratedModule make() {
        two_memories_ = chance(25);
        // The order of the declarations below fixes the memory, table and global indices that the
        // writers later emit as plain numbers.
        b_.memory(1, 4);
        if (two_memories_) b_.memory(1, 2);
        b_.table(testkit::kWasmFuncRef, kTableSize, 16);
        b_.table(testkit::kWasmExternRef, 4, 8);
        // Mirrors the four b_.global calls below, index by index. Both types must occur, because
        // leaf() picks among the globals of a type without checking for none. Globals 0 and 1 are
        // the mutable ones, and stmt() writes no others.
        globals_ = {kWasmI32, kWasmI64, kWasmI32, kWasmI64};
        b_.global(kWasmI32, true, const_i32(r(100)));
        b_.global(kWasmI64, true, const_i64(-static_cast<std::int64_t>(r(100))));
        b_.global(kWasmI32, false, const_i32(static_cast<std::int32_t>(rng_())));
        b_.global(kWasmI64, false, const_i64(static_cast<std::int64_t>(rng_())));
        // Block types for expr(). The last result is on top of the stack, so the i64 comes off
        // first with pair_type_ and the i32 with pair64_type_.
        pair_type_ = b_.type({}, {kWasmI32, kWasmI64});
        pair64_type_ = b_.type({}, {kWasmI64, kWasmI32});
        i32_to_i32_type_ = b_.type({kWasmI32}, {kWasmI32});

        // All signatures are settled before the first body is written, because a helper calls
        // later helpers and has to know their parameters and results by then.
        const int helpers = 3 + r(4);
        for (int i = 0; i < helpers; ++i) {
            Sig s;
            const int np = r(4);
            for (int k = 0; k < np; ++k) s.params.push_back(val_type());
            const int nr = r(3);
            for (int k = 0; k < nr; ++k) s.results.push_back(val_type());
            s.type = b_.type(s.params, s.results);
            sigs_.push_back(s);
        }
        // Helpers are added first and in order, so an index into sigs_ is also the function index
        // that call instructions use.
        for (int i = 0; i < helpers; ++i) {
            Ctx c = new_ctx(static_cast<std::uint32_t>(i), sigs_[static_cast<std::size_t>(i)], false);
            body(c);
            b_.func(sigs_[static_cast<std::size_t>(i)].type, c.declared, std::move(c.out));
        }
        std::vector<std::uint32_t> slots;
        // Drawn with repeats and without regard to type, so an indirect call may find a helper of
        // another type in its slot and trap.
        for (int i = 0; i < 6; ++i) slots.push_back(static_cast<std::uint32_t>(r(helpers)));
        b_.elem_active(0, 1, slots);  // slots 0 and 7 stay null
        std::vector<std::uint32_t> all;
        for (int i = 0; i < helpers; ++i) all.push_back(static_cast<std::uint32_t>(i));
        // Segment 0 is the active one above, 1 is this one and 2 the declared one below;
        // table.init in stmt() draws among all three. Active and declared segments count as
        // dropped once the module is instantiated, so 0 and 2 work only with source offset and
        // length both 0 and trap otherwise.
        b_.elem_passive(all);
        b_.elem_declared(all);
        WasmBytes init;
        for (int i = 0; i < 40; ++i) init.push_back(static_cast<std::uint8_t>(rng_()));
        // The 40 bytes start at 0 to 63 and so end within the first 103 bytes, inside the range
        // that checksum() reads. The passive copy after it must stay data segment 1, the number
        // stmt() uses for memory.init and data.drop.
        b_.data_active(0, r(64), init);
        b_.data_passive(init);
        if (two_memories_) b_.data_active(1, 8, {1, 2, 3, 4, 5});

        GeneratedModule out;
        const int tests = 4 + r(4);
        for (int i = 0; i < tests; ++i) {
            Sig s;
            const int nr = r(3);
            for (int k = 0; k < nr; ++k) s.results.push_back(val_type());
            s.type = b_.type({}, s.results);
            // A test's own index lies past every helper, so pick_callee() has to look at top
            // before it compares indices, or a test could call nothing.
            Ctx c = new_ctx(static_cast<std::uint32_t>(b_.function_count()), s, true);
            body(c);
            const std::uint32_t f = b_.func(s.type, c.declared, std::move(c.out));
            const std::string name = "t" + std::to_string(i);
            b_.export_func(name, f);
            out.exports.push_back(name);
        }
        // The functions that read memory and globals are exported after the tests, so calling the
        // names in order also shows state that the tests changed but did not return.
        for (std::uint32_t m = 0; m < (two_memories_ ? 2u : 1u); ++m) {
            const std::string name = "memory" + std::to_string(m);
            b_.export_func(name, checksum(m));
            out.exports.push_back(name);
        }
        WasmBytes g;
        // Pushed in index order, which must agree with the result types given in the next
        // statement.
        for (std::uint32_t i = 0; i < 4; ++i) testkit::wasm_op(g, 0x23, {i});
        b_.export_func("globals", b_.func(b_.type({}, {kWasmI32, kWasmI64, kWasmI32, kWasmI64}), {}, g));
        out.exports.push_back("globals");
        out.bytes = b_.bytes();
        return out;
    }

private:
    static constexpr std::uint32_t kTableSize = 8;
    // Also the deepest nesting of loops in one function, since each open loop holds a counter of
    // its own.
    static constexpr int kCounters = 2;

    struct Sig {
        std::vector<std::uint8_t> params;
        std::vector<std::uint8_t> results;
        // Type index from the builder, used both to define the function and as the expected type
        // of an indirect call.
        std::uint32_t type = 0;
    };

    struct Ctx {
        WasmBytes out;
        std::vector<std::uint8_t> locals;  // parameters first, then counters, then scratch
        // Runs of count and type for the locals after the parameters. They must describe the same
        // types in the same order as the rest of locals, or emitted indices would reach variables
        // of another type.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> declared;
        std::uint32_t first_counter = 0;
        std::uint32_t self = 0;
        bool top = false;  // an exported test: may call through the table
        // Kept so that an early return can push the right values from inside a nested block.
        std::vector<std::uint8_t> results;
        // Number of loops open at this point, which is also the offset of the next free counter.
        int loops = 0;
    };

    // n must be above zero, as it is the divisor. A remainder maps generator output to the same
    // number with every standard library, which the standard distributions do not promise.
    int r(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return r(100) < percent; }
    std::uint8_t val_type() { return chance(50) ? kWasmI32 : kWasmI64; }

    static WasmBytes const_i32(std::int32_t v) {
        WasmBytes b{0x41};
        testkit::wasm_s32(b, v);
        return b;
    }
    static WasmBytes const_i64(std::int64_t v) {
        WasmBytes b{0x42};
        testkit::wasm_s64(b, v);
        return b;
    }

    Ctx new_ctx(std::uint32_t self, const Sig& s, bool top) {
        Ctx c;
        c.self = self;
        c.top = top;
        c.results = s.results;
        c.locals = s.params;
        // With two parameters the counters are locals 2 and 3 and scratch starts at 4. Keeping the
        // counters together lets is_counter() be a plain range test.
        c.first_counter = static_cast<std::uint32_t>(c.locals.size());
        c.declared.push_back({kCounters, kWasmI32});
        for (int i = 0; i < kCounters; ++i) c.locals.push_back(kWasmI32);
        const int scratch = 1 + r(4);
        for (int i = 0; i < scratch; ++i) {
            const std::uint8_t t = val_type();
            c.declared.push_back({1, t});
            c.locals.push_back(t);
        }
        return c;
    }

    bool is_counter(const Ctx& c, std::uint32_t l) const {
        return l >= c.first_counter && l < c.first_counter + kCounters;
    }

    // A local of type t other than a loop counter, if there is one.
    int pick_local(const Ctx& c, std::uint8_t t, bool writable) {
        // Counters are left out only when the caller means to write: reading one does no harm, but
        // writing one could keep a loop from ending. The result is -1 if nothing fits, and the
        // caller must then emit something else.
        std::vector<std::uint32_t> found;
        for (std::uint32_t i = 0; i < c.locals.size(); ++i)
            if (c.locals[i] == t && !(writable && is_counter(c, i))) found.push_back(i);
        if (found.empty()) return -1;
        return static_cast<int>(found[static_cast<std::size_t>(r(static_cast<int>(found.size())))]);
    }

    // Immediates are unsigned, so constants pass through here only when small, like 0 and 1, whose
    // signed and unsigned LEB128 bytes agree. From 64 up the two encodings differ, and wasm_s32 or
    // wasm_s64 is needed.
    void op(Ctx& c, std::uint8_t o, std::initializer_list<std::uint32_t> imm = {}) { testkit::wasm_op(c.out, o, imm); }

    void constant(Ctx& c, std::uint8_t t) {
        static const std::int64_t kEdges[] = {0, 1, -1, 2, 7, 31, 32, 63, 64, 0x7FFFFFFF, -0x80000000LL, 0xFFFF, 1000};
        // The bound 13 is the length of kEdges. The list holds shift counts at and around the
        // operand widths and the limits of 32-bit integers; the other 40 percent are random 64-bit
        // values.
        std::int64_t v = chance(60) ? kEdges[r(13)] : static_cast<std::int64_t>((std::uint64_t{rng_()} << 32) | rng_());
        if (t == kWasmI32) {
            c.out.push_back(0x41);
            // Keeps the low 32 bits, so -0x80000000 becomes INT32_MIN and a random 64-bit value is
            // simply cut.
            testkit::wasm_s32(c.out, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        } else {
            if (chance(20)) v = chance(50) ? INT64_MIN : INT64_MAX;
            c.out.push_back(0x42);
            testkit::wasm_s64(c.out, v);
        }
    }

    // Writes one value without calling expr(), which is what ends the recursion. If no local of
    // the type exists, the choice falls through to a constant.
    void leaf(Ctx& c, std::uint8_t t) {
        const int k = r(3);
        if (k == 1) {
            const int l = pick_local(c, t, false);
            if (l >= 0) return op(c, 0x20, {static_cast<std::uint32_t>(l)});
        }
        if (k == 2) {
            std::vector<std::uint32_t> gs;
            for (std::uint32_t i = 0; i < globals_.size(); ++i)
                if (globals_[i] == t) gs.push_back(i);
            return op(c, 0x23, {gs[static_cast<std::size_t>(r(static_cast<int>(gs.size())))]});
        }
        constant(c, t);
    }

    // An address: mostly inside the first 2 KiB, sometimes near or past the end.
    void address(Ctx& c, int d) {
        const int k = r(20);
        if (k == 0) {
            constant(c, kWasmI32);
        } else if (k == 1) {
            // Gives 65525 to 65536, around the end of the first 64 KiB page. In a one-page memory
            // with offset 0, an 8-byte access at 65528 still fits and one at 65529 traps.
            c.out.push_back(0x41);
            testkit::wasm_s32(c.out, 65536 - r(12));
        } else {
            // Masking with 2047 brings whatever the expression yields, negative values included,
            // into 0 to 2047.
            expr(c, kWasmI32, d - 1);
            c.out.push_back(0x41);
            testkit::wasm_s32(c.out, 2047);
            op(c, 0x71);
        }
    }

    void memarg(Ctx& c, std::uint32_t align) {
        const std::uint32_t mem = two_memories_ && chance(30) ? 1 : 0;
        // Three in ten offsets go up to 69999, so even a masked address can leave a one-page
        // memory: 2047 + 69999 is 72046, past 65536.
        const std::uint32_t offset = chance(70) ? static_cast<std::uint32_t>(r(16)) : static_cast<std::uint32_t>(r(70000));
        if (mem == 0) {
            testkit::wasm_u32(c.out, align);
        } else {
            // Bit 0x40 in the alignment field announces that a memory index follows; without the
            // bit, memory 0 is meant.
            testkit::wasm_u32(c.out, align | 0x40);
            testkit::wasm_u32(c.out, mem);
        }
        testkit::wasm_u32(c.out, offset);
    }

    void load(Ctx& c, std::uint8_t t, int d) {
        address(c, d);
        // Each pair is an opcode and the largest alignment exponent it allows, since validation
        // rejects a larger one. For {0x28, 2} the draw r(3) gives 0, 1 or 2. Smaller alignments
        // are only hints and do not alter the result. The row draws must match the table lengths.
        static const std::uint8_t k32[][2] = {{0x28, 2}, {0x2C, 0}, {0x2D, 0}, {0x2E, 1}, {0x2F, 1}};
        static const std::uint8_t k64[][2] = {{0x29, 3}, {0x30, 0}, {0x31, 0}, {0x32, 1}, {0x33, 1}, {0x34, 2}, {0x35, 2}};
        const auto& l = t == kWasmI32 ? k32[r(5)] : k64[r(7)];
        c.out.push_back(l[0]);
        memarg(c, static_cast<std::uint32_t>(r(l[1] + 1)));
    }

    void call_args(Ctx& c, const Sig& s, int d) {
        // Arguments are pushed in parameter order, and the depth is lowered here, so callers pass
        // their own d unchanged.
        for (std::uint8_t p : s.params) expr(c, p, d - 1);
    }

    // Helpers the function may call directly: later ones only, unless it is a test.
    int pick_callee(const Ctx& c, const std::vector<std::uint8_t>* results) {
        std::vector<int> ok;
        for (std::size_t i = 0; i < sigs_.size(); ++i) {
            // Helper 1 of four may call 2 and 3, while the last helper finds no callee and gets
            // -1. Since direct calls only go forward, every chain of them ends.
            if (!c.top && i <= c.self) continue;
            if (results != nullptr && sigs_[i].results != *results) continue;
            ok.push_back(static_cast<int>(i));
        }
        if (ok.empty()) return -1;
        return ok[static_cast<std::size_t>(r(static_cast<int>(ok.size())))];
    }

    void expr(Ctx& c, std::uint8_t t, int d) {
        // Nested calls get a smaller d, either here or in the functions they pass through, so this
        // test is always reached in the end.
        if (d <= 0 || chance(20)) return leaf(c, t);
        const bool i32 = t == kWasmI32;
        // A case that does not suit t, or finds no candidate, must break before it writes any
        // byte: leaf() after the switch then supplies the one value, and operands already written
        // would stay on the stack as extras.
        switch (r(17)) {
            case 0: leaf(c, t); return;
            case 1: {  // binary arithmetic, divisions included
                const int k = r(15);
                const bool signed_division = k == 3 || k == 5;
                // The smallest integer divided by -1 traps, while its remainder by -1 is 0. Random
                // operands would rarely form this pair, so a quarter of signed divisions and
                // remainders get it directly.
                if (signed_division && chance(25)) {
                    // The one quotient that overflows (and the remainder that does not).
                    if (i32) {
                        c.out.push_back(0x41);
                        testkit::wasm_s32(c.out, INT32_MIN);
                        c.out.push_back(0x41);
                    } else {
                        c.out.push_back(0x42);
                        testkit::wasm_s64(c.out, INT64_MIN);
                        c.out.push_back(0x42);
                    }
                    // Shared by both widths, because -1 is the single LEB128 byte 0x7F for i32 and
                    // i64 alike.
                    testkit::wasm_s32(c.out, -1);
                } else {
                    expr(c, t, d - 1);
                    expr(c, t, d - 1);
                }
                // The fifteen operators stand in the same order for both widths, so k = 3 gives
                // 0x6D or 0x7F, signed division in either case.
                op(c, static_cast<std::uint8_t>((i32 ? 0x6A : 0x7C) + k));
                return;
            }
            case 2: {  // a comparison gives i32
                if (!i32) break;
                const bool of64 = chance(50);
                expr(c, of64 ? kWasmI64 : kWasmI32, d - 1);
                expr(c, of64 ? kWasmI64 : kWasmI32, d - 1);
                // The ten two-operand comparisons of each width are consecutive; the operand width
                // chosen above decides the starting opcode.
                op(c, static_cast<std::uint8_t>((of64 ? 0x51 : 0x46) + r(10)));
                return;
            }
            case 3: {  // unary and conversions
                const int k = r(6);
                if (i32) {
                    if (k == 0) { expr(c, kWasmI64, d - 1); op(c, 0xA7); }
                    else if (k == 1) { expr(c, kWasmI64, d - 1); op(c, 0x50); }
                    else if (k == 2) { expr(c, kWasmI32, d - 1); op(c, 0x45); }
                    else if (k == 3) { expr(c, kWasmI32, d - 1); op(c, static_cast<std::uint8_t>(0xC0 + r(2))); }
                    else { expr(c, kWasmI32, d - 1); op(c, static_cast<std::uint8_t>(0x67 + r(3))); }
                } else {
                    if (k == 0) { expr(c, kWasmI32, d - 1); op(c, static_cast<std::uint8_t>(0xAC + r(2))); }
                    else if (k == 1) { expr(c, kWasmI64, d - 1); op(c, static_cast<std::uint8_t>(0xC2 + r(3))); }
                    else { expr(c, kWasmI64, d - 1); op(c, static_cast<std::uint8_t>(0x79 + r(3))); }
                }
                return;
            }
            case 4: load(c, t, d); return;
            case 5: {  // a direct call with exactly this result
                const std::vector<std::uint8_t> want{t};
                const int f = pick_callee(c, &want);
                if (f < 0) break;
                call_args(c, sigs_[static_cast<std::size_t>(f)], d);
                op(c, 0x10, {static_cast<std::uint32_t>(f)});
                return;
            }
            case 6: {  // an indirect call: null, mistyped and out-of-range entries trap
                // Helpers never call through the table. The table holds helpers, earlier ones too,
                // so an indirect call from a helper could recurse.
                if (!c.top) break;
                const Sig& s = sigs_[static_cast<std::size_t>(r(static_cast<int>(sigs_.size())))];
                if (s.results != std::vector<std::uint8_t>{t}) break;
                call_args(c, s, d);
                c.out.push_back(0x41);
                // The index goes on after the arguments because the call takes it from the top.
                // Draws of 8 and 9 lie outside the table unless it has grown.
                testkit::wasm_s32(c.out, r(kTableSize + 2));
                op(c, 0x11, {s.type, 0});
                return;
            }
            case 7: {
                expr(c, t, d - 1);
                expr(c, t, d - 1);
                expr(c, kWasmI32, d - 1);
                if (chance(50)) op(c, 0x1B);
                else op(c, 0x1C, {1}), c.out.push_back(t);
                return;
            }
            case 8: {
                expr(c, kWasmI32, d - 1);
                op(c, 0x04);
                c.out.push_back(t);
                expr(c, t, d - 1);
                op(c, 0x05);
                expr(c, t, d - 1);
                op(c, 0x0B);
                return;
            }
            case 9: {  // a branch that keeps its value over values it drops
                op(c, 0x02);
                c.out.push_back(t);
                const int junk = r(3);
                // Zero to two values that lie under the carried one; a taken branch to the block's
                // end discards them.
                for (int i = 0; i < junk; ++i) expr(c, val_type(), d - 1);
                expr(c, t, d - 1);
                if (chance(50)) {
                    op(c, 0x0C, {0});
                } else {
                    expr(c, kWasmI32, d - 1);
                    op(c, 0x0D, {0});
                    // When br_if is not taken, the value and the junk are still there. With junk =
                    // 2 three drops empty the block, and one new value then matches its result
                    // type.
                    op(c, 0x1A);
                    for (int i = 0; i < junk; ++i) op(c, 0x1A);
                    expr(c, t, d - 1);
                }
                op(c, 0x0B);
                return;
            }
            case 10: {  // memory.size and memory.grow
                if (!i32) break;
                const std::uint32_t mem = two_memories_ && chance(40) ? 1 : 0;
                if (chance(50)) {
                    op(c, 0x3F, {mem});
                } else {
                    c.out.push_back(0x41);
                    // Asks for 0 to 2 more pages. Growth past the declared maximum gives -1 and
                    // does not trap, and any success moves the point where later accesses trap.
                    testkit::wasm_s32(c.out, r(3));
                    op(c, 0x40, {mem});
                }
                return;
            }
            case 11: {
                const int l = pick_local(c, t, true);
                if (l < 0) break;
                expr(c, t, d - 1);
                op(c, 0x22, {static_cast<std::uint32_t>(l)});
                return;
            }
            case 12: {  // the table: its size, or whether an entry is null
                if (!i32) break;
                if (chance(40)) {
                    op(c, 0xFC, {16, static_cast<std::uint32_t>(r(2))});
                } else {
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(kTableSize + 2));
                    op(c, 0x25, {0});
                    op(c, 0xD1);
                }
                return;
            }
            case 13: {  // a multi-value block folded into one value
                op(c, 0x02);
                // A type index in a block is written as a signed number, so that it cannot be
                // mistaken for the one-byte value types.
                testkit::wasm_s32(c.out, static_cast<std::int32_t>(i32 ? pair_type_ : pair64_type_));
                expr(c, i32 ? kWasmI32 : kWasmI64, d - 1);
                expr(c, i32 ? kWasmI64 : kWasmI32, d - 1);
                op(c, 0x0B);
                // The top value is converted to the type of the one below, by wrapping to i32 or
                // zero-extending to i64, so that xor can join them.
                if (i32) {
                    op(c, 0xA7);
                    op(c, 0x73);
                } else {
                    op(c, 0xAD);
                    op(c, 0x85);
                }
                return;
            }
            case 14: {  // a block with a parameter
                if (!i32) break;
                // Pushed before the block opens, since the block takes it as its parameter; the
                // operator inside combines it with a second value.
                expr(c, kWasmI32, d - 1);
                op(c, 0x02);
                testkit::wasm_s32(c.out, static_cast<std::int32_t>(i32_to_i32_type_));
                expr(c, kWasmI32, d - 1);
                op(c, static_cast<std::uint8_t>(0x6A + r(3)));
                op(c, 0x0B);
                return;
            }
            case 15: {  // a branch table carrying a value
                if (!i32) break;
                op(c, 0x02);
                c.out.push_back(kWasmI32);
                op(c, 0x02);
                c.out.push_back(kWasmI32);
                expr(c, kWasmI32, d - 1);
                expr(c, kWasmI32, d - 1);
                // Three targets, 0, 1 and 0, then the default 1. Selectors 0 and 2 leave the inner
                // block, where another value is added; 1 and anything from 3 up leave the outer
                // block with the value unchanged.
                op(c, 0x0E, {3, 0, 1, 0, 1});
                op(c, 0x0B);
                expr(c, kWasmI32, d - 1);
                op(c, 0x6A);
                op(c, 0x0B);
                return;
            }
            case 16: {
                const std::uint32_t g = static_cast<std::uint32_t>(r(4));
                if (globals_[g] != t) break;
                op(c, 0x23, {g});
                return;
            }
            default: break;
        }
        leaf(c, t);
    }

    void stmt(Ctx& c, int d) {
        // As in expr(), a case may break only before it writes anything. The fallback at the end
        // then evaluates an expression and drops it.
        switch (r(14)) {
            case 0: {
                const std::uint8_t t = val_type();
                const int l = pick_local(c, t, true);
                if (l < 0) break;
                expr(c, t, d - 1);
                op(c, 0x21, {static_cast<std::uint32_t>(l)});
                return;
            }
            case 1: {
                // Only globals 0 and 1 are mutable; a write to 2 or 3 would make the module
                // invalid.
                const std::uint32_t g = static_cast<std::uint32_t>(r(2));
                expr(c, globals_[g], d - 1);
                op(c, 0x24, {g});
                return;
            }
            case 2: {  // a store
                // The address must be on the stack before the value.
                address(c, d);
                const bool i64 = chance(50);
                expr(c, i64 ? kWasmI64 : kWasmI32, d - 1);
                static const std::uint8_t k32[][2] = {{0x36, 2}, {0x3A, 0}, {0x3B, 1}};
                static const std::uint8_t k64[][2] = {{0x37, 3}, {0x3C, 0}, {0x3D, 1}, {0x3E, 2}};
                const auto& s = i64 ? k64[r(4)] : k32[r(3)];
                c.out.push_back(s[0]);
                memarg(c, static_cast<std::uint32_t>(r(s[1] + 1)));
                return;
            }
            case 3: expr(c, val_type(), d - 1); op(c, 0x1A); return;
            case 4: {
                expr(c, kWasmI32, d - 1);
                op(c, 0x04);
                c.out.push_back(0x40);
                stmts(c, d - 1);
                if (chance(50)) {
                    op(c, 0x05);
                    stmts(c, d - 1);
                }
                op(c, 0x0B);
                return;
            }
            case 5: {  // a loop bounded by its own counter
                if (c.loops >= kCounters) break;
                // A nested loop takes the next counter, and a loop that follows a closed one takes
                // the same counter again, which is sound because it is set to 0 just before the
                // loop starts.
                const std::uint32_t ctr = c.first_counter + static_cast<std::uint32_t>(c.loops);
                ++c.loops;
                op(c, 0x41, {0});
                op(c, 0x21, {ctr});
                op(c, 0x03);
                c.out.push_back(0x40);
                stmts(c, d - 1);
                op(c, 0x20, {ctr});
                op(c, 0x41, {1});
                op(c, 0x6A);
                op(c, 0x22, {ctr});
                c.out.push_back(0x41);
                // The limit is 1 to 6 and is compared after the increment, so the body runs at
                // least once. With 3 the counter reads 1, 2, 3; the first two are below 3 and jump
                // back, which makes three passes.
                testkit::wasm_s32(c.out, 1 + r(6));
                op(c, 0x49);
                op(c, 0x0D, {0});
                op(c, 0x0B);
                --c.loops;
                return;
            }
            case 6: {  // a switch
                op(c, 0x02, {}), c.out.push_back(0x40);
                op(c, 0x02, {}), c.out.push_back(0x40);
                op(c, 0x02, {}), c.out.push_back(0x40);
                expr(c, kWasmI32, d - 1);
                // Selector 0 goes to the first arm and 1 to the second. Others take the default,
                // which is one of the arms or, when it is 2, the end of the whole switch.
                op(c, 0x0E, {2, 0, 1, static_cast<std::uint32_t>(r(3))});
                op(c, 0x0B);
                stmts(c, d - 1);
                // Jumps over the second arm. The innermost block is closed by now, so depth 1
                // names the outermost.
                op(c, 0x0C, {1});
                op(c, 0x0B);
                stmts(c, d - 1);
                op(c, 0x0B);
                return;
            }
            case 7: {  // bulk memory
                const std::uint32_t mem = two_memories_ && chance(30) ? 1 : 0;
                const int k = r(3);
                auto small = [&](int limit) {
                    c.out.push_back(0x41);
                    // One operand in ten is 65517 to 65536, which as an address or a length often
                    // runs past the end of a one-page memory.
                    testkit::wasm_s32(c.out, chance(90) ? r(limit) : 65536 - r(20));
                };
                small(2048);
                if (k == 0) {
                    expr(c, kWasmI32, d - 1);
                    small(300);
                    op(c, 0xFC, {11, mem});
                } else if (k == 1) {
                    small(2048);
                    small(300);
                    op(c, 0xFC, {10, mem, two_memories_ && chance(30) ? 1u : 0u});
                } else {
                    // Segment 1 has 40 bytes, so a source offset of 30 with a length of 20 traps,
                    // as does any offset above 40.
                    small(50);
                    small(30);
                    op(c, 0xFC, {8, 1, mem});
                }
                return;
            }
            case 8: {  // a call whose results are dropped
                const int f = pick_callee(c, nullptr);
                if (f < 0) break;
                const Sig& s = sigs_[static_cast<std::size_t>(f)];
                call_args(c, s, d);
                op(c, 0x10, {static_cast<std::uint32_t>(f)});
                for (std::size_t i = 0; i < s.results.size(); ++i) op(c, 0x1A);
                return;
            }
            case 9: {  // the tables
                const int k = r(6);
                c.out.push_back(0x41);
                // Pushed for all six choices, so each of them has to consume or drop it.
                testkit::wasm_s32(c.out, r(kTableSize + 2));
                if (k == 0) {
                    op(c, 0xD2, {static_cast<std::uint32_t>(r(static_cast<int>(sigs_.size())))});
                    op(c, 0x26, {0});
                } else if (k == 1) {
                    op(c, 0xD0), c.out.push_back(testkit::kWasmFuncRef);
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(4));
                    op(c, 0xFC, {17, 0});
                } else if (k == 2) {
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(kTableSize));
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(4));
                    op(c, 0xFC, {14, 0, 0});
                } else if (k == 3) {
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(4));
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(4));
                    op(c, 0xFC, {12, static_cast<std::uint32_t>(r(3)), 0});
                } else if (k == 4) {
                    op(c, 0xD0), c.out.push_back(testkit::kWasmFuncRef);
                    // elem.drop takes no operands, so the null and the slot number are removed
                    // first.
                    op(c, 0x1A);
                    op(c, 0x1A);
                    op(c, 0xFC, {13, 1});
                } else {
                    op(c, 0xD0), c.out.push_back(testkit::kWasmFuncRef);
                    c.out.push_back(0x41);
                    testkit::wasm_s32(c.out, r(3));
                    op(c, 0xFC, {15, 0});
                    // table.grow consumes the null and the count and leaves the old size or -1.
                    // The two drops remove that and the slot number beneath it.
                    op(c, 0x1A);
                    op(c, 0x1A);
                }
                return;
            }
            case 10: {  // leave a block early
                op(c, 0x02), c.out.push_back(0x40);
                stmts(c, d - 1);
                expr(c, kWasmI32, d - 1);
                op(c, 0x0D, {0});
                stmts(c, d - 1);
                op(c, 0x0B);
                return;
            }
            case 11: {  // return early, sometimes
                if (!chance(30)) break;
                expr(c, kWasmI32, d - 1);
                op(c, 0x04), c.out.push_back(0x40);
                for (std::uint8_t t : c.results) expr(c, t, d - 1);
                if (!c.top && chance(40)) {
                    // A tail call returns the callee's results as the function's own, so the
                    // result lists must be equal. Choosing a later helper keeps call chains finite
                    // here too.
                    const int f = pick_callee(c, &c.results);
                    if (f >= 0) {
                        // The return values were pushed before the choice fell on a tail call, so
                        // they are dropped to make room for the arguments.
                        for (std::size_t i = 0; i < c.results.size(); ++i) op(c, 0x1A);
                        call_args(c, sigs_[static_cast<std::size_t>(f)], d);
                        op(c, 0x12, {static_cast<std::uint32_t>(f)});
                        op(c, 0x0B);
                        return;
                    }
                }
                op(c, 0x0F);
                op(c, 0x0B);
                return;
            }
            case 12: {
                if (!chance(10)) break;
                expr(c, kWasmI32, d - 1);
                op(c, 0x04), c.out.push_back(0x40);
                // Traps whenever the condition is not zero, so it is kept to one in ten of these
                // draws.
                op(c, 0x00);
                op(c, 0x0B);
                return;
            }
            case 13: {
                if (!chance(30)) break;
                // The drop lasts for the life of the instance: from then on memory.init from
                // segment 1 traps unless source offset and length are both 0, in later calls as
                // well.
                op(c, 0xFC, {9, 1});
                return;
            }
            default: break;
        }
        expr(c, val_type(), d - 1);
        op(c, 0x1A);
    }

    void stmts(Ctx& c, int d) {
        // At depth 0 an arm or loop body is simply left empty, which is valid because statements
        // yield nothing.
        if (d <= 0) return;
        const int n = 1 + r(3);
        for (int i = 0; i < n; ++i) stmt(c, d);
    }

    void body(Ctx& c) {
        stmts(c, 3);
        // Results are pushed in declared order and stay on the stack as the function's return
        // values.
        for (std::uint8_t t : c.results) expr(c, t, 3);
    }

    // acc = rotl(acc, 5) ^ load64(i) over the first 2 KiB of a memory.
    std::uint32_t checksum(std::uint32_t mem) {
        // Local 0 is the byte index and local 1 the accumulator; both start at zero as WebAssembly
        // locals do. The rotation makes the position of each word count, so swapping two words
        // usually changes the result, which a plain xor would miss.
        WasmBytes b;
        auto o = [&](std::uint8_t x, std::initializer_list<std::uint32_t> imm = {}) { testkit::wasm_op(b, x, imm); };
        o(0x03), b.push_back(0x40);
        o(0x20, {1});
        o(0x42, {5});
        o(0x89);
        o(0x20, {0});
        o(0x29);
        if (mem == 0) {
            testkit::wasm_u32(b, 3);
        } else {
            testkit::wasm_u32(b, 3 | 0x40);
            testkit::wasm_u32(b, mem);
        }
        testkit::wasm_u32(b, 0);
        o(0x85);
        o(0x21, {1});
        o(0x20, {0});
        o(0x41, {8});
        o(0x6A);
        o(0x22, {0});
        b.push_back(0x41);
        // Steps of 8 up to 2048 make 256 loads. They cannot trap, since each memory starts with a
        // full page and never shrinks.
        testkit::wasm_s32(b, 2048);
        o(0x49);
        o(0x0D, {0});
        o(0x0B);
        o(0x20, {1});
        return b_.func(b_.type({}, {kWasmI64}), {{1, kWasmI32}, {1, kWasmI64}}, b);
    }

    std::mt19937 rng_;
    testkit::WasmBuilder b_;
    // Helper signatures by function index; complete before any body is written, so references into
    // it stay valid while code is generated.
    std::vector<Sig> sigs_;
    std::vector<std::uint8_t> globals_;
    std::uint32_t pair_type_ = 0;
    std::uint32_t pair64_type_ = 0;
    std::uint32_t i32_to_i32_type_ = 0;
    bool two_memories_ = false;
};

}  // namespace hm::hooks::test

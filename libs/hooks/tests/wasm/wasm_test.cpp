// The module reader and validator: floating point refused wherever it stands
// with a text that says "float", the other refusals, and declarations that
// ask for far more than their bytes (2^32 functions, locals or branch
// targets, a million nested blocks) refused without allocating for them.
#include <gtest/gtest.h>

#include "hm/hooks/wasm/module.hpp"
#include "hm/testkit/wasm_builder.hpp"

namespace hm::hooks::wasm {
namespace {

using testkit::kWasmI32;
using testkit::kWasmI64;
using testkit::WasmBuilder;
using testkit::WasmBytes;

constexpr std::uint8_t kF32 = 0x7D;
constexpr std::uint8_t kF64 = 0x7C;

// Wraps one body in a module with a page of memory, so that loads and stores aren't refused for
// want of one. The bodies here leave out the function's own closing 0x0B. `locals` holds pairs of
// a count and a type, the form in which the binary declares them, so a single pair can ask for
// billions.
WasmBytes one_function(std::vector<std::uint8_t> params, std::vector<std::uint8_t> results, WasmBytes body,
                       std::vector<std::pair<std::uint32_t, std::uint8_t>> locals = {}) {
    WasmBuilder b;
    b.memory(1);
    b.func(b.type(std::move(params), std::move(results)), std::move(locals), std::move(body));
    return b.bytes();
}

WasmBytes cat(std::initializer_list<WasmBytes> parts) {
    WasmBytes out;
    for (const WasmBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

WasmBytes repeat(const WasmBytes& unit, std::size_t n) {
    WasmBytes out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// A module of the preamble and one raw section.
WasmBytes with_section(std::uint8_t id, WasmBytes body) {
    // The four magic bytes and version 1, then the section id. The size written next is that of
    // the body, so a wrong section size is never the reason for a refusal.
    WasmBytes out{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, id};
    testkit::wasm_u32(out, static_cast<std::uint32_t>(body.size()));
    return cat({out, body});
}

std::string error_of(const WasmBytes& bytes) {
    auto m = read_module(bytes);
    // An accepted module gives a text that matches none of the expected errors, so the caller's
    // check fails and shows it.
    return m ? std::string("(accepted)") : m.error();
}

TEST(ReadModule, FloatingPointIsRefusedWhereverItStands) {
    WasmBuilder global;
    global.global(kF64, false, {0x44, 0, 0, 0, 0, 0, 0, 0, 0});
    WasmBuilder import;
    import.import_func("hollenmark", "x", import.type({kF64}, {}));
    // Some bodies would be wrong even without the float: f64.add and the conversions stand on an
    // empty operand stack. They must still be refused for floating point, so that check has to
    // come before the one on operand types.
    const std::pair<const char*, WasmBytes> cases[] = {
        {"an f32 parameter", one_function({kF32}, {}, {})},
        {"an f64 result", one_function({}, {kF64}, {0x44, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"an f32 local", one_function({}, {}, {}, {{1, kF32}})},
        {"an f64 global", global.bytes()},
        {"an f64 import", import.bytes()},
        {"f32.const", one_function({}, {}, {0x43, 0, 0, 0, 0, 0x1A})},
        {"f64.add", one_function({}, {}, {0xA0})},
        {"f32.load", one_function({}, {}, {0x41, 0, 0x2A, 2, 0, 0x1A})},
        {"f64.store", one_function({}, {}, {0x41, 0, 0x39, 3, 0})},
        {"i32.trunc_f32_s", one_function({}, {}, {0xA8})},
        {"i64.reinterpret_f64", one_function({}, {}, {0xBD})},
        {"f32.convert_i32_s", one_function({}, {}, {0xB2})},
        {"i32.trunc_sat_f32_s", one_function({}, {}, {0xFC, 0x00})},
        {"an f32 block", one_function({}, {}, {0x02, kF32, 0x00, 0x0B})},
        {"a typed select of f64", one_function({}, {}, {0x1C, 1, kF64})},
        {"f32 equality", one_function({}, {}, {0x5B})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const std::string e = error_of(bytes);
        EXPECT_NE(e.find("float"), std::string::npos) << e;
    }
}

TEST(ReadModule, OtherRefusals) {
    WasmBuilder shared_memory;
    // Eight bytes, as long as a real preamble, so it is the magic that fails and not the length.
    WasmBytes not_a_module{'n', 'o', 't', ' ', 'w', 'a', 's', 'm'};
    WasmBytes version2{0x00, 0x61, 0x73, 0x6D, 0x02, 0x00, 0x00, 0x00};
    WasmBuilder two_exports;
    const std::uint32_t f = two_exports.func(two_exports.type({}, {}), {}, {});
    two_exports.export_func("x", f);
    two_exports.export_func("x", f);
    WasmBuilder bad_start;
    bad_start.start(bad_start.func(bad_start.type({kWasmI32}, {}), {}, {}));
    WasmBuilder immutable;
    immutable.global(kWasmI32, false, {0x41, 0});
    // The body is i32.const 1, then global.set 0, on a global declared as not mutable.
    immutable.func(immutable.type({}, {}), {}, {0x41, 1, 0x24, 0});
    WasmBuilder init_without_count;
    init_without_count.memory(1);
    // Three times i32.const 0, then memory.init of segment 0. The binary format demands a data
    // count section before code that names a data segment, and none is written here.
    init_without_count.func(init_without_count.type({}, {}), {}, {0x41, 0, 0x41, 0, 0x41, 0, 0xFC, 8, 0, 0});
    // A u32 takes at most five bytes of seven bits each. Five times 0x80 still announces a sixth
    // byte, hence too long; 0x10 as the fifth sets bit 32, hence too large. 0x81 0x80 0x04 is 1 +
    // 4 * 16384 = 65537 pages, one over the limit. The i32 load with alignment 3 claims 2^3 = 8
    // bytes where 4 is natural. The memory flags 0x03 and 0x04 ask for a shared and a 64-bit
    // memory.
    const std::pair<WasmBytes, const char*> cases[] = {
        {not_a_module, "magic header not detected"},
        {version2, "unknown binary version"},
        {{0x00, 0x61, 0x73}, "unexpected end"},
        {with_section(1, {0x01, 0x60, 0x00}), "unexpected end"},
        {with_section(1, {0x01, 0x60, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00}), "integer representation too long"},
        {with_section(1, {0x01, 0x60, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00}), "integer too large"},
        {with_section(13, {}), "unknown section id 13"},
        {cat({with_section(3, {0x00}), WasmBytes{0x01, 0x01, 0x00}}), "out of order"},
        {with_section(5, {0x01, 0x03, 0x01, 0x01}), "shared memories are not supported"},
        {with_section(5, {0x01, 0x04, 0x01}), "64-bit memories are not supported"},
        {with_section(5, {0x01, 0x00, 0x81, 0x80, 0x04}), "at most 65536 pages"},
        {with_section(1, {0x01, 0x60, 0x01, 0x7B, 0x00}), "SIMD type v128 is not supported"},
        {one_function({}, {}, {0xFD, 0x0C}), "SIMD instructions are not supported"},
        {one_function({}, {}, {0xFE, 0x00}), "atomic instructions are not supported"},
        {one_function({}, {}, {0x06, 0x40}), "exception-handling instructions are not supported"},
        {one_function({}, {kWasmI32}, {0x42, 0x00}), "type mismatch: expected i32 but got i64"},
        {one_function({}, {}, {0x6A}), "type mismatch: expected i32 but the operand stack is empty"},
        {one_function({}, {}, {0x41, 0x00}), "values remain at the end of a block"},
        {one_function({}, {}, {0x20, 0x00}), "unknown local 0"},
        {one_function({}, {}, {0x0C, 0x01}), "unknown label 1"},
        {one_function({}, {}, {0x05}), "else without a matching if"},
        {one_function({}, {}, {0x41, 0, 0x28, 3, 0, 0x1A}), "alignment must not be larger than natural"},
        {one_function({}, {}, {0xD2, 0x00, 0x1A}), "undeclared function reference 0"},
        {one_function({}, {}, {0x41, 0, 0x04, 0x7F, 0x41, 0, 0x0B, 0x1A}), "an if without else must give back"},
        {one_function({}, {}, {0x0B, 0x01}), "instructions after the end of the function"},
        {two_exports.bytes(), "duplicate export name `x`"},
        {bad_start.bytes(), "the start function must have type () -> ()"},
        {immutable.bytes(), "global 0 is immutable"},
        {init_without_count.bytes(), "data count section required"},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(want);
        const std::string e = error_of(bytes);
        EXPECT_NE(e.find(want), std::string::npos) << e;
        EXPECT_TRUE(e.starts_with("at byte ")) << e;
    }
}

TEST(ReadModule, HugeDeclarationsInFewBytesAreRefusedBeforeAnythingIsReserved) {
    // This is 4294967295 in LEB128: four bytes with seven set bits each, and 0x0F for the top
    // four.
    const WasmBytes max_u32{0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    // A million nested blocks: two bytes each, refused at the nesting limit.
    const WasmBytes nested =
        one_function({}, {}, cat({repeat({0x02, 0x40}, 1'000'000), repeat({0x0B}, 1'000'000)}));
    // Pushes past the operand values any call could hold.
    const WasmBytes tall = one_function({}, {}, repeat({0x41, 0x00}, kMaxOperandHeight + 1));
    // Counts of functions, types and branch targets are held against the bytes left, since an
    // entry takes at least one byte. Locals need a fixed limit, as one pair can declare up to 2^32
    // - 1 of them. 0xE9 0x07 is 105 + 7 * 128 = 1001, one over the limit, and its 1001 type bytes
    // are really there, so the bytes-left check can't be what refuses it.
    const std::pair<WasmBytes, const char*> cases[] = {
        {with_section(3, cat({max_u32, WasmBytes{0x00}})), "function count 4294967295 is larger than the bytes left"},
        {with_section(1, cat({max_u32, WasmBytes{0x60, 0x00, 0x00}})), "type count 4294967295 is larger than the bytes left"},
        {with_section(1, cat({WasmBytes{0x01, 0x60}, max_u32})), "value type count 4294967295 is larger"},
        {one_function({}, {}, {}, {{0xFFFFFFFFu, kWasmI32}}), "a function has more than 50000 locals"},
        {one_function({}, {}, cat({WasmBytes{0x41, 0x00, 0x0E}, max_u32, WasmBytes{0x00}})), "branch table is larger than the bytes left"},
        {with_section(1, cat({WasmBytes{0x01, 0x60, 0xE9, 0x07}, repeat({kWasmI32}, 1001), WasmBytes{0x00}})),
         "more than 1000 parameters or results"},
        {nested, "blocks nested deeper than 100000"},
        {tall, "a function needs more than 125000 operand values"},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(want);
        const std::string e = error_of(bytes);
        EXPECT_NE(e.find(want), std::string::npos) << e;
    }
}

TEST(ReadModule, CompilesBranchesWithTheCellsTheyKeep) {
    // block (result i32): 7, then a value that the branch keeps over it.
    const WasmBytes bytes = one_function({kWasmI64}, {kWasmI32},
                                         {0x02, kWasmI32, 0x41, 0x07, 0x41, 0x09, 0x0C, 0x00, 0x0B}, {{2, kWasmI64}});
    auto m = read_module(bytes);
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->functions.size(), 1u);
    const FunctionCode& f = m->functions[0];
    // The i64 parameter counts as a local: 1 + 2 = 3. The height counts operands only, here the 7
    // and the 9.
    EXPECT_EQ(f.locals, 3u);
    EXPECT_EQ(f.max_height, 2u);
    // The two constants come first and the block's opening yields no instruction, so the branch is
    // the third.
    const Ins& br = m->code[f.entry + 2];
    // A plain jump wouldn't do: the 7 lies under the 9 and has to go.
    EXPECT_EQ(br.op, Op::BrDrop);
    EXPECT_EQ(br.b, pack_branch(3, 1));  // to the first operand cell above the three locals, keeping one
    // `a` is the index of the target in `code`. The block's end yields no instruction either, so
    // the branch lands on the function's return.
    EXPECT_EQ(m->code[br.a].op, Op::Return);
}

}  // namespace
}  // namespace hm::hooks::wasm

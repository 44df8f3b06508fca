// The engine's own code: what the validator turns a function body into and the
// interpreter runs. Operand stack heights are static in WebAssembly, so every
// branch knows at compile time where its kept values go; structured control
// becomes jumps, and block, loop, nop and the end of a block leave nothing.
#pragma once

#include <cstdint>

namespace hm::hooks::wasm {

enum class Op : std::uint16_t {
    // Control. Targets are positions in the module's code.
    Unreachable,
    Jump,           // a: target
    JumpIfZero,     // a: target; pops the condition
    JumpIfNonZero,  // a: target; pops the condition
    BrDrop,         // a: target, b: (destination cell above the frame << 32) | kept values
    BrIfDrop,       // as BrDrop, after popping a non-zero condition
    BrTable,        // a: first entry in the module's branch table, b: entries (the last is the default)
    Return,         // a: results
    Call,           // a: function index
    CallIndirect,   // a: type index, b: table index
    ReturnCall,
    ReturnCallIndirect,
    // Parametric and variables.
    Drop,
    Select,
    LocalGet,  // a: local index
    LocalSet,
    LocalTee,
    GlobalGet,  // a: global index
    GlobalSet,
    // Tables: a is the table (TableCopy: a the destination, b the source; TableInit: b the segment).
    TableGet,
    TableSet,
    TableSize,
    TableGrow,
    TableFill,
    TableCopy,
    TableInit,
    ElemDrop,  // a: segment
    // Memory: a is the memory, b the static offset.
    I32Load,
    I64Load,
    I32Load8S,
    I32Load8U,
    I32Load16S,
    I32Load16U,
    I64Load8S,
    I64Load8U,
    I64Load16S,
    I64Load16U,
    I64Load32S,
    I64Load32U,
    I32Store,
    I64Store,
    I32Store8,
    I32Store16,
    I64Store8,
    I64Store16,
    I64Store32,
    MemorySize,
    MemoryGrow,
    MemoryFill,
    MemoryCopy,  // a: destination, b: source
    MemoryInit,  // a: memory, b: segment
    DataDrop,    // a: segment
    // Constants: b is the cell (an i32 zero-extended; a null reference is 0).
    Const,
    RefFunc,  // a: function index
    // i32 (ref.is_null runs as I64Eqz: a null reference is the cell 0).
    I32Eqz,
    I32Eq,
    I32Ne,
    I32LtS,
    I32LtU,
    I32GtS,
    I32GtU,
    I32LeS,
    I32LeU,
    I32GeS,
    I32GeU,
    I32Clz,
    I32Ctz,
    I32Popcnt,
    I32Add,
    I32Sub,
    I32Mul,
    I32DivS,
    I32DivU,
    I32RemS,
    I32RemU,
    I32And,
    I32Or,
    I32Xor,
    I32Shl,
    I32ShrS,
    I32ShrU,
    I32Rotl,
    I32Rotr,
    // i64
    I64Eqz,
    I64Eq,
    I64Ne,
    I64LtS,
    I64LtU,
    I64GtS,
    I64GtU,
    I64LeS,
    I64LeU,
    I64GeS,
    I64GeU,
    I64Clz,
    I64Ctz,
    I64Popcnt,
    I64Add,
    I64Sub,
    I64Mul,
    I64DivS,
    I64DivU,
    I64RemS,
    I64RemU,
    I64And,
    I64Or,
    I64Xor,
    I64Shl,
    I64ShrS,
    I64ShrU,
    I64Rotl,
    I64Rotr,
    // Conversions.
    I32WrapI64,
    I64ExtendI32S,
    I64ExtendI32U,
    I32Extend8S,
    I32Extend16S,
    I64Extend8S,
    I64Extend16S,
    I64Extend32S,
};

struct Ins {
    Op op = Op::Unreachable;
    std::uint16_t unused = 0;
    std::uint32_t a = 0;
    std::uint64_t b = 0;
};
static_assert(sizeof(Ins) == 16);

// One target of a br_table: where to go and which values go where.
struct BrTarget {
    std::uint32_t pc = 0;
    std::uint32_t dest = 0;  // cell above the frame's base that the kept values move to
    std::uint32_t keep = 0;
    std::uint32_t unused = 0;
};

inline std::uint64_t pack_branch(std::uint32_t dest, std::uint32_t keep) {
    return (static_cast<std::uint64_t>(dest) << 32) | keep;
}

}  // namespace hm::hooks::wasm

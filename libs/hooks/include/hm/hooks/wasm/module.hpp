// A decoded, validated and compiled WebAssembly module, and the reader that
// makes one from its binary form. The reader never recurses, checks every
// count against the bytes left before it allocates, and refuses floating point
// with a text that contains "float".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/hooks/wasm/code.hpp"
#include "hm/hooks/wasm/types.hpp"

namespace hm::hooks::wasm {

// The engine's own bounds on what one module may declare. A function beyond
// them could never run within the value stack of a call (125,000 cells), so
// refusing it when it is read costs a module nothing that could work.
inline constexpr std::uint32_t kMaxTypeArity = 1000;         // parameters, and results, of one function type
inline constexpr std::uint32_t kMaxLocals = 50'000;          // parameters and locals of one function
inline constexpr std::uint32_t kMaxOperandHeight = 125'000;  // operand values one function may hold
inline constexpr std::uint32_t kMaxNesting = 100'000;        // nested blocks in one function

// One step of a constant expression: the pushes and the extended arithmetic.
struct ConstOp {
    enum class Kind : std::uint8_t { I32Const, I64Const, RefNull, RefFunc, GlobalGet, I32Add, I32Sub, I32Mul, I64Add, I64Sub, I64Mul };
    Kind kind = Kind::I32Const;
    std::uint64_t value = 0;  // the constant's cell, or the function or global index
};

// A range of the module's constant-expression steps.
struct ConstExpr {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct Import {
    std::string module;
    std::string name;
    ExternKind kind = ExternKind::Func;
    std::uint32_t func_type = 0;
    TableType table{};
    MemoryType memory{};
    GlobalType global{};
};

struct Export {
    std::string name;
    ExternKind kind = ExternKind::Func;
    std::uint32_t index = 0;
};

enum class SegmentMode : std::uint8_t { Active, Passive, Declarative };

struct ElemSegment {
    SegmentMode mode = SegmentMode::Passive;
    ValType type = ValType::FuncRef;
    std::uint32_t table = 0;
    ConstExpr offset{};
    // Either plain function indices (the compact forms) or one expression per element.
    std::vector<std::uint32_t> funcs;
    std::vector<ConstExpr> items;
    std::uint32_t size() const {
        return static_cast<std::uint32_t>(items.empty() ? funcs.size() : items.size());
    }
};

struct DataSegment {
    SegmentMode mode = SegmentMode::Passive;
    std::uint32_t memory = 0;
    ConstExpr offset{};
    std::vector<std::uint8_t> bytes;
};

// A function defined in the module, compiled.
struct FunctionCode {
    std::uint32_t type = 0;
    std::uint32_t locals = 0;      // parameters included
    std::uint32_t max_height = 0;  // operand values it can hold at once
    std::uint32_t entry = 0;       // first instruction in the module's code
};

struct Module {
    std::vector<FuncType> types;
    std::vector<Import> imports;
    // Index spaces: imports first, then the module's own definitions.
    std::vector<std::uint32_t> func_types;
    std::vector<TableType> tables;
    std::vector<MemoryType> memories;
    std::vector<GlobalType> globals;
    std::uint32_t imported_funcs = 0;
    std::uint32_t imported_tables = 0;
    std::uint32_t imported_memories = 0;
    std::uint32_t imported_globals = 0;
    std::vector<ConstExpr> global_inits;  // one per defined global
    std::vector<Export> exports;
    std::optional<std::uint32_t> start;
    std::vector<ElemSegment> elems;
    std::vector<DataSegment> datas;
    std::vector<FunctionCode> functions;  // one per defined function
    std::vector<ConstOp> const_ops;
    std::vector<Ins> code;
    std::vector<BrTarget> br_targets;
};

// Reads and validates the binary form. The error text says what is wrong and
// at which byte: "at byte 31: floating-point type f32 is not supported".
std::expected<Module, std::string> read_module(std::span<const std::uint8_t> bytes);

}  // namespace hm::hooks::wasm

// The value and definition types of the integer-only WebAssembly that rule
// hooks are written in: i32, i64 and the two reference types. Floating point,
// SIMD, threads, exceptions and 64-bit memories are not part of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hm::hooks::wasm {

// The binary encodings of the value types.
enum class ValType : std::uint8_t { I32 = 0x7F, I64 = 0x7E, FuncRef = 0x70, ExternRef = 0x6F };

inline bool is_ref(ValType t) { return t == ValType::FuncRef || t == ValType::ExternRef; }
std::string_view val_type_name(ValType t);

struct FuncType {
    std::vector<ValType> params;
    std::vector<ValType> results;
    bool operator==(const FuncType&) const = default;
};

// "(i32, i64) -> (i32)".
std::string func_type_text(const FuncType& type);

struct Limits {
    std::uint32_t min = 0;
    std::optional<std::uint32_t> max;
    bool operator==(const Limits&) const = default;
};

struct TableType {
    ValType element = ValType::FuncRef;
    Limits limits;
    bool operator==(const TableType&) const = default;
};

// In pages of 64 KiB.
struct MemoryType {
    Limits limits;
    bool operator==(const MemoryType&) const = default;
};

struct GlobalType {
    ValType type = ValType::I32;
    bool is_mutable = false;
    bool operator==(const GlobalType&) const = default;
};

enum class ExternKind : std::uint8_t { Func = 0, Table = 1, Memory = 2, Global = 3 };
std::string_view extern_kind_name(ExternKind k);

inline constexpr std::uint64_t kPageBytes = 65536;

}  // namespace hm::hooks::wasm

// Shared by the section reader and the function compiler: value types as the
// binary format writes them, and the compiler of one function body.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cursor.hpp"
#include "hm/hooks/wasm/module.hpp"

namespace hm::hooks::wasm::detail {

// A value type from its code byte; floating point, SIMD and unknown codes are refused.
bool val_type_from_code(Cursor& c, std::size_t at, std::uint8_t code, ValType& out);
bool read_val_type(Cursor& c, ValType& out);
// funcref or externref.
bool read_ref_type(Cursor& c, ValType& out);

// The floating-point opcodes of the one-byte space.
bool is_float_opcode(std::uint8_t op);

// What a function body may refer to besides the module's index spaces.
struct BodyContext {
    const std::vector<bool>& declared_refs;  // functions that ref.func may name
    std::optional<std::uint32_t> data_count;  // from the data count section
};

// Validates one body (locals already read, the cursor at its first
// instruction, its end set to the body's end) and appends its code.
bool compile_body(Cursor& c, Module& m, FunctionCode& fn, std::span<const ValType> locals, const BodyContext& ctx);

}  // namespace hm::hooks::wasm::detail

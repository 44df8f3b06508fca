// Names and texts of the value and extern types.
#include <fmt/format.h>

#include "hm/hooks/wasm/types.hpp"

namespace hm::hooks::wasm {

// Turns value types, extern kinds and whole function types into text, a function type being built
// from the names of its value types; a value outside the listed cases becomes a question mark.
std::string_view val_type_name(ValType t) {
    switch (t) {
        case ValType::I32: return "i32";
        case ValType::I64: return "i64";
        case ValType::FuncRef: return "funcref";
        case ValType::ExternRef: return "externref";
    }
    return "?";
}

std::string func_type_text(const FuncType& type) {
    auto list = [](const std::vector<ValType>& ts) {
        std::string s = "(";
        for (std::size_t i = 0; i < ts.size(); ++i) {
            if (i > 0) s += ", ";
            s += val_type_name(ts[i]);
        }
        return s + ")";
    };
    // Two i32 parameters and one i64 result give "(i32, i32) -> (i64)"; an empty list gives "()".
    return list(type.params) + " -> " + list(type.results);
}

std::string_view extern_kind_name(ExternKind k) {
    switch (k) {
        case ExternKind::Func: return "function";
        case ExternKind::Table: return "table";
        case ExternKind::Memory: return "memory";
        case ExternKind::Global: return "global";
    }
    return "?";
}

}  // namespace hm::hooks::wasm

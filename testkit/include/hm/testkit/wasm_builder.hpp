// Writer of WebAssembly binary modules for tests, benchmarks and fuzz seeds:
// sections in their order from what the caller adds, with the instruction
// bytes of each body given as they are (helpers append the LEB128 forms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hm::testkit {

using WasmBytes = std::vector<std::uint8_t>;

// Value type codes.
inline constexpr std::uint8_t kWasmI32 = 0x7F;
inline constexpr std::uint8_t kWasmI64 = 0x7E;
inline constexpr std::uint8_t kWasmFuncRef = 0x70;
inline constexpr std::uint8_t kWasmExternRef = 0x6F;

void wasm_u32(WasmBytes& out, std::uint32_t v);
void wasm_s32(WasmBytes& out, std::int32_t v);
void wasm_s64(WasmBytes& out, std::int64_t v);
void wasm_name(WasmBytes& out, const std::string& s);
// An opcode byte followed by unsigned immediates.
void wasm_op(WasmBytes& out, std::uint8_t op, std::initializer_list<std::uint32_t> immediates = {});

class WasmBuilder {
public:
    std::uint32_t type(std::vector<std::uint8_t> params, std::vector<std::uint8_t> results);
    std::uint32_t import_func(const std::string& module, const std::string& name, std::uint32_t type);
    // A function: its locals as (count, type) groups and its instructions
    // without the final end.
    std::uint32_t func(std::uint32_t type, std::vector<std::pair<std::uint32_t, std::uint8_t>> locals, WasmBytes body);
    std::uint32_t table(std::uint8_t element, std::uint32_t min, std::optional<std::uint32_t> max = std::nullopt);
    std::uint32_t memory(std::uint32_t min, std::optional<std::uint32_t> max = std::nullopt);
    // A global whose initialiser is the given constant instructions (without end).
    std::uint32_t global(std::uint8_t type, bool is_mutable, WasmBytes init);
    void export_func(const std::string& name, std::uint32_t func);
    void export_memory(const std::string& name, std::uint32_t memory);
    void start(std::uint32_t func);
    // An active segment of function indices at a constant offset of a table.
    void elem_active(std::uint32_t table, std::int32_t offset, std::vector<std::uint32_t> funcs);
    void elem_passive(std::vector<std::uint32_t> funcs);
    void elem_declared(std::vector<std::uint32_t> funcs);
    void data_active(std::uint32_t memory, std::int32_t offset, WasmBytes bytes);
    void data_passive(WasmBytes bytes);

    std::uint32_t function_count() const { return imported_funcs_ + static_cast<std::uint32_t>(funcs_.size()); }

    // The module; the data count section is written whenever there are data segments.
    WasmBytes bytes() const;

private:
    struct Func {
        std::uint32_t type;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> locals;
        WasmBytes body;
    };
    std::vector<WasmBytes> types_, imports_, tables_, memories_, globals_, exports_, elems_, datas_;
    std::vector<Func> funcs_;
    std::uint32_t imported_funcs_ = 0;
    std::optional<std::uint32_t> start_;
};

}  // namespace hm::testkit

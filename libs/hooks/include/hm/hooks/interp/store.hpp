// The interpreter: a store that owns everything its instances allocate (with
// limits on how much), a linker of host functions, instantiation, exports
// looked up by type, and calls that run within fuel, a call depth of 1000 and
// a value stack of at most 125,000 cells. Calls never recurse on the host
// stack, and every limit trips at the same instruction on every machine.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/hooks/wasm/module.hpp"

namespace hm::hooks::interp {

// One value: an i32 zero-extended, an i64, or a reference (0 is null).
using Cell = std::uint64_t;

inline constexpr std::uint32_t kMaxCallDepth = 1000;
inline constexpr std::size_t kInitialStackCells = 125;
inline constexpr std::size_t kMaxStackCells = 125'000;

// What one store may allocate. A growth past a limit gives -1 to the module;
// an instantiation past one fails.
struct StoreLimits {
    std::uint64_t memory_bytes = 16u << 20;        // each linear memory
    std::uint64_t memory_bytes_total = 64u << 20;  // all of them together
    std::uint64_t table_elements_total = 1u << 20;  // all tables together
    std::uint32_t instances = 10'000;
    std::uint32_t tables = 10'000;
    std::uint32_t memories = 10'000;
};

// Fuel: one unit per instruction the engine runs (block, loop, nop and the
// end of a block run nothing), plus a unit per 64 bytes that a memory fill,
// copy, init or grow touches, per 8 elements of a table fill, copy, init or
// grow, per 8 locals a call clears and per 8 values a branch or tail call
// moves.
inline constexpr unsigned kBytesPerFuel = 64;
inline constexpr unsigned kCellsPerFuel = 8;

enum class TrapKind : std::uint8_t {
    Unreachable,
    IntegerDivideByZero,
    IntegerOverflow,
    MemoryOutOfBounds,
    TableOutOfBounds,
    NullElement,
    IndirectCallTypeMismatch,
    CallStackExhausted,
    ValueStackExhausted,
    OutOfFuel,
    Host,
};

struct Trap {
    TrapKind kind = TrapKind::Unreachable;
    std::string message;
};

// The engine's text of each kind (a host failure carries its own).
std::string_view trap_text(TrapKind kind);

// What the creator of a store keeps in it for its host functions.
class HostData {
public:
    virtual ~HostData() = default;
};

struct Memory {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> max_pages;
};

struct Table {
    wasm::ValType type = wasm::ValType::FuncRef;
    std::vector<Cell> elements;
    std::optional<std::uint32_t> max;
};

struct Global {
    wasm::GlobalType type;
    Cell value = 0;
};

class Store;
struct Instance;

// What a host function sees of its caller.
class Caller {
public:
    Caller(Store& store, Instance* instance) : store_(store), instance_(instance) {}
    Store& store() { return store_; }
    // The calling instance's export of that name when it is a memory, else null.
    Memory* exported_memory(std::string_view name) const;
    HostData* host_data() const;

private:
    Store& store_;
    Instance* instance_;
};

// A host function: reads its arguments, writes its results, or fails with a
// text, which ends the call in progress as a trap.
using HostFn = std::function<std::optional<std::string>(Caller&, std::span<const Cell> args, std::span<Cell> results)>;

struct HostFunc {
    wasm::FuncType type;
    HostFn fn;
};

class Linker {
public:
    // Fails when the name is already defined.
    std::expected<void, std::string> define(std::string module, std::string name, wasm::FuncType type, HostFn fn);
    const HostFunc* find(std::string_view module, std::string_view name) const;

private:
    std::map<std::string, std::map<std::string, HostFunc, std::less<>>, std::less<>> funcs_;
};

struct Function {
    wasm::FuncType type;
    std::uint32_t type_id = 0;  // the store's number of that type
    Instance* instance = nullptr;
    const wasm::FunctionCode* code = nullptr;  // null for a host function
    HostFn host;
};

struct Instance {
    std::shared_ptr<const wasm::Module> module;
    std::vector<std::uint32_t> type_ids;
    std::vector<Function*> funcs;
    std::vector<Table*> tables;
    std::vector<Memory*> memories;
    std::vector<Global*> globals;
    std::vector<std::vector<Cell>> elems;  // emptied when dropped
    std::vector<bool> datas_dropped;
};

struct FuncHandle {
    Function* function = nullptr;
};

// A call in progress: where its caller continues.
struct Frame {
    const wasm::Ins* ret = nullptr;
    std::uint32_t fp = 0;  // the caller's first cell
    Instance* instance = nullptr;
};

class Store {
public:
    explicit Store(std::unique_ptr<HostData> host = nullptr);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    HostData* host_data() const { return host_.get(); }
    // The limiter: the values are read at every allocation; null restores the defaults.
    void set_limits(const StoreLimits* limits) { limits_ = limits != nullptr ? limits : &default_limits_; }
    const StoreLimits& limits() const { return *limits_; }

    void set_fuel(std::uint64_t fuel) { fuel_ = fuel; }
    std::uint64_t fuel() const { return fuel_; }

    // The same function type always gets the same number.
    std::uint32_t type_id(const wasm::FuncType& type);

    // What the store holds, for its limits and for tests.
    std::uint64_t memory_bytes() const { return memory_bytes_; }
    std::uint64_t table_elements() const { return table_elements_; }
    std::size_t value_stack_cells() const { return cells_.size(); }

private:
    friend std::expected<Instance*, std::string> instantiate(Store&, const Linker&, std::shared_ptr<const wasm::Module>);
    friend std::expected<std::vector<Cell>, Trap> call(Store&, FuncHandle, std::span<const Cell>);
    friend class Machine;

    std::unique_ptr<HostData> host_;
    StoreLimits default_limits_;
    const StoreLimits* limits_ = &default_limits_;
    std::uint64_t fuel_ = 0;
    std::map<std::string, std::uint32_t, std::less<>> type_ids_;
    std::vector<std::unique_ptr<Function>> functions_;
    std::vector<std::unique_ptr<Table>> tables_;
    std::vector<std::unique_ptr<Memory>> memories_;
    std::vector<std::unique_ptr<Global>> globals_;
    std::vector<std::unique_ptr<Instance>> instances_;
    std::uint64_t memory_bytes_ = 0;
    std::uint64_t table_elements_ = 0;
    // The value stack and the call frames of the call in progress.
    std::vector<Cell> cells_;
    std::vector<Frame> frames_;
    std::vector<Cell> host_results_;
    bool running_ = false;
};

// Creates an instance: resolves the imports through the linker, allocates
// within the store's limits, initialises the segments and runs the start
// function with the store's fuel. The error is a text; a trap gives its own.
std::expected<Instance*, std::string> instantiate(Store& store, const Linker& linker,
                                                  std::shared_ptr<const wasm::Module> module);

// The exported function of that name, if it has exactly that type.
std::expected<FuncHandle, std::string> export_func(const Instance& instance, std::string_view name,
                                                   const wasm::FuncType& type);
Memory* export_memory(const Instance& instance, std::string_view name);

// Calls with arguments of the function's parameter types; gives its results,
// or the trap that ended it. Uses and updates the store's fuel.
std::expected<std::vector<Cell>, Trap> call(Store& store, FuncHandle function, std::span<const Cell> args);

}  // namespace hm::hooks::interp

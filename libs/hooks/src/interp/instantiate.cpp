// The store, the linker and instantiation: imports resolved by name and exact
// type, allocations counted against the store's limits before they are made,
// constant expressions evaluated on a flat stack, active segments copied in,
// and the start function run within the store's fuel.
#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "hm/hooks/interp/store.hpp"

namespace hm::hooks::interp {

Store::Store(std::unique_ptr<HostData> host) : host_(std::move(host)) {}
Store::~Store() = default;

// Maps a signature to a small number shared by the whole store. Equal signatures give equal keys,
// so two modules that declare the same type get the same number, whatever index each uses for it.
std::uint32_t Store::type_id(const wasm::FuncType& type) {
    std::string key;
    key.reserve(type.params.size() + type.results.size() + 1);
    for (wasm::ValType t : type.params) key.push_back(static_cast<char>(t));
    key.push_back('|');
    for (wasm::ValType t : type.results) key.push_back(static_cast<char>(t));
    // The map's size is read before the insertion, so new signatures are numbered 0, 1, 2 and so
    // on in order of first sight. A known key leaves the map as it was and returns its earlier
    // number.
    const auto [it, added] = type_ids_.try_emplace(std::move(key), static_cast<std::uint32_t>(type_ids_.size()));
    (void)added;
    return it->second;
}

HostData* Caller::host_data() const { return store_.host_data(); }

Memory* Caller::exported_memory(std::string_view name) const {
    return instance_ != nullptr ? export_memory(*instance_, name) : nullptr;
}

// Refuses a second definition of the same pair and keeps the first. The name is moved into the map
// only after the duplicate check, because the error text still needs it.
std::expected<void, std::string> Linker::define(std::string module, std::string name, wasm::FuncType type, HostFn fn) {
    auto& names = funcs_[module];
    if (names.contains(name)) return std::unexpected(fmt::format("`{}::{}` is defined twice", module, name));
    names.emplace(std::move(name), HostFunc{std::move(type), std::move(fn)});
    return {};
}

// Returns a pointer to the linker's own entry, or null when either the module or the name is
// unknown. instantiate relies on the entry's address to recognise repeated imports.
const HostFunc* Linker::find(std::string_view module, std::string_view name) const {
    const auto names = funcs_.find(module);
    if (names == funcs_.end()) return nullptr;
    const auto it = names->second.find(name);
    return it == names->second.end() ? nullptr : &it->second;
}

namespace {

// Linear scan in declaration order. The result points into the module, so it lives no longer than
// the module does.
const wasm::Export* find_export(const wasm::Module& m, std::string_view name) {
    for (const wasm::Export& e : m.exports)
        if (e.name == name) return &e;
    return nullptr;
}

// A constant expression's value; the reader checked its types and indices.
Cell evaluate(const Instance& inst, wasm::ConstExpr expr) {
    using K = wasm::ConstOp::Kind;
    const wasm::Module& m = *inst.module;
    // Operators come after their operands: `8, 3, I32Sub` pushes 8, pushes 3, then replaces both
    // with 5. One value must remain at the end, since the last line reads the top without checking
    // for an empty stack.
    std::vector<Cell> stack;
    for (std::uint32_t i = expr.begin; i < expr.end; ++i) {
        const wasm::ConstOp& op = m.const_ops[i];
        auto binary = [&](auto f) {
            // The top of the stack is the right-hand operand. Swapping the two would leave add and
            // mul unchanged but reverse sub.
            const Cell b = stack.back();
            stack.pop_back();
            stack.back() = f(stack.back(), b);
        };
        switch (op.kind) {
            case K::I32Const:
            case K::I64Const:
            case K::RefNull: stack.push_back(op.value); break;
            // A function reference is the Function's address held in a cell, so inst.funcs must be
            // filled before any expression that names a function is evaluated.
            case K::RefFunc: stack.push_back(reinterpret_cast<Cell>(inst.funcs[op.value])); break;
            case K::GlobalGet: stack.push_back(inst.globals[op.value]->value); break;
            // The 32-bit operators cut the result to its low 32 bits, so 3 - 5 becomes 4294967294
            // and no high bits leak into the cell.
            case K::I32Add: binary([](Cell a, Cell b) { return Cell{static_cast<std::uint32_t>(a + b)}; }); break;
            case K::I32Sub: binary([](Cell a, Cell b) { return Cell{static_cast<std::uint32_t>(a - b)}; }); break;
            case K::I32Mul: binary([](Cell a, Cell b) { return Cell{static_cast<std::uint32_t>(a * b)}; }); break;
            case K::I64Add: binary([](Cell a, Cell b) { return a + b; }); break;
            case K::I64Sub: binary([](Cell a, Cell b) { return a - b; }); break;
            case K::I64Mul: binary([](Cell a, Cell b) { return a * b; }); break;
        }
    }
    return stack.back();
}

}  // namespace

// The handle borrows a Function that the store owns, so it must not outlive the store. The type
// must match exactly, and each kind of failure has its own message.
std::expected<FuncHandle, std::string> export_func(const Instance& instance, std::string_view name,
                                                   const wasm::FuncType& type) {
    const wasm::Export* e = find_export(*instance.module, name);
    if (e == nullptr) return std::unexpected(fmt::format("no export named `{}`", name));
    if (e->kind != wasm::ExternKind::Func)
        return std::unexpected(fmt::format("export `{}` is a {}, not a function", name, wasm::extern_kind_name(e->kind)));
    Function* f = instance.funcs[e->index];
    if (f->type != type)
        return std::unexpected(fmt::format("export `{}` has type {}, not {}", name, wasm::func_type_text(f->type),
                                           wasm::func_type_text(type)));
    return FuncHandle{f};
}

// A missing name and an export of another kind both give null, so callers cannot tell them apart.
Memory* export_memory(const Instance& instance, std::string_view name) {
    const wasm::Export* e = find_export(*instance.module, name);
    if (e == nullptr || e->kind != wasm::ExternKind::Memory) return nullptr;
    return instance.memories[e->index];
}

std::expected<Instance*, std::string> instantiate(Store& s, const Linker& linker,
                                                  std::shared_ptr<const wasm::Module> module) {
    const wasm::Module& m = *module;
    const StoreLimits& limits = *s.limits_;
    if (s.instances_.size() >= limits.instances)
        return std::unexpected(fmt::format("more than {} instances in one store", limits.instances));

    // The instance lives on the heap because functions keep its address. Moving the owning pointer
    // into the store later does not move the instance itself.
    auto owned = std::make_unique<Instance>();
    Instance& inst = *owned;
    // Sharing ownership keeps the module alive with the instance, which matters because functions
    // point at code stored inside the module.
    inst.module = module;
    inst.type_ids.reserve(m.types.size());
    for (const wasm::FuncType& t : m.types) inst.type_ids.push_back(s.type_id(t));

    // Imports: the linker holds only functions. A name imported many times
    // shares one function, so repeated imports cost the store nothing more.
    std::map<const HostFunc*, Function*> imported;
    for (const wasm::Import& im : m.imports) {
        if (im.kind != wasm::ExternKind::Func)
            return std::unexpected(fmt::format("unknown import: {} `{}::{}` is not defined",
                                               wasm::extern_kind_name(im.kind), im.module, im.name));
        const HostFunc* host = linker.find(im.module, im.name);
        if (host == nullptr)
            return std::unexpected(fmt::format("unknown import: function `{}::{}` is not defined", im.module, im.name));
        const wasm::FuncType& want = m.types[im.func_type];
        // This runs before the lookup of already imported functions, so a repeated import is still
        // checked against the type it asks for itself.
        if (host->type != want)
            return std::unexpected(fmt::format("incompatible import type for `{}::{}`: the module wants {}, the host gives {}",
                                               im.module, im.name, wasm::func_type_text(want),
                                               wasm::func_type_text(host->type)));
        if (const auto it = imported.find(host); it != imported.end()) {
            // Each import takes its own slot even when the Function is shared, because the module
            // refers to functions by position.
            inst.funcs.push_back(it->second);
            continue;
        }
        auto f = std::make_unique<Function>();
        f->type = host->type;
        f->type_id = s.type_id(host->type);
        f->host = host->fn;
        imported.emplace(host, f.get());
        inst.funcs.push_back(f.get());
        s.functions_.push_back(std::move(f));
    }
    // The module's own functions follow the imports in one index space: after two imports, the
    // first of them is index 2.
    for (const wasm::FunctionCode& code : m.functions) {
        auto f = std::make_unique<Function>();
        f->type = m.types[code.type];
        f->type_id = inst.type_ids[code.type];
        f->instance = &inst;
        f->code = &code;
        inst.funcs.push_back(f.get());
        s.functions_.push_back(std::move(f));
    }

    for (std::size_t i = m.imported_tables; i < m.tables.size(); ++i) {
        const wasm::TableType& t = m.tables[i];
        if (s.tables_.size() >= limits.tables)
            return std::unexpected(fmt::format("more than {} tables in one store", limits.tables));
        if (s.table_elements_ + t.limits.min > limits.table_elements_total)
            return std::unexpected(fmt::format("a table of {} elements is over the store's limit of {} table elements",
                                               t.limits.min, limits.table_elements_total));
        auto table = std::make_unique<Table>();
        table->type = t.element;
        table->max = t.limits.max;
        table->elements.assign(t.limits.min, 0);
        s.table_elements_ += t.limits.min;
        inst.tables.push_back(table.get());
        s.tables_.push_back(std::move(table));
    }
    for (std::size_t i = m.imported_memories; i < m.memories.size(); ++i) {
        const wasm::MemoryType& t = m.memories[i];
        if (s.memories_.size() >= limits.memories)
            return std::unexpected(fmt::format("more than {} memories in one store", limits.memories));
        // Widened before multiplying: 65536 pages of 65536 bytes are 2^32, which would wrap to 0
        // in 32 bits.
        const std::uint64_t bytes = std::uint64_t{t.limits.min} * wasm::kPageBytes;
        if (bytes > limits.memory_bytes || s.memory_bytes_ + bytes > limits.memory_bytes_total)
            return std::unexpected(fmt::format("a memory of {} pages is over the store's limit", t.limits.min));
        auto memory = std::make_unique<Memory>();
        memory->max_pages = t.limits.max;
        memory->bytes.assign(bytes, 0);
        s.memory_bytes_ += bytes;
        inst.memories.push_back(memory.get());
        s.memories_.push_back(std::move(memory));
    }
    for (std::size_t i = m.imported_globals; i < m.globals.size(); ++i) {
        auto g = std::make_unique<Global>();
        g->type = m.globals[i];
        // The new global is appended only after its value is known, so an initialiser can read
        // just the globals before it. global_inits has no entries for imported globals, hence the
        // shifted index.
        g->value = evaluate(inst, m.global_inits[i - m.imported_globals]);
        inst.globals.push_back(g.get());
        s.globals_.push_back(std::move(g));
    }
    inst.elems.reserve(m.elems.size());
    // References are worked out after the globals, since an item expression may read one.
    for (const wasm::ElemSegment& seg : m.elems) {
        std::vector<Cell> refs;
        refs.reserve(seg.size());
        for (std::uint32_t f : seg.funcs) refs.push_back(reinterpret_cast<Cell>(inst.funcs[f]));
        for (wasm::ConstExpr e : seg.items) refs.push_back(evaluate(inst, e));
        inst.elems.push_back(std::move(refs));
    }
    inst.datas_dropped.assign(m.datas.size(), false);

    Instance* const result = owned.get();
    // The store takes the instance before segments are copied and the start function runs. A
    // failure from here on returns an error, but the instance stays in the store, counts towards
    // its instance limit, and earlier segment writes remain.
    s.instances_.push_back(std::move(owned));

    for (std::size_t i = 0; i < m.elems.size(); ++i) {
        const wasm::ElemSegment& seg = m.elems[i];
        if (seg.mode == wasm::SegmentMode::Active) {
            Table& t = *inst.tables[seg.table];
            // The offset is read as unsigned 32-bit and held in 64, so the sum below cannot wrap.
            // With 10 elements, offset 8 takes 2 references but not 3.
            const std::uint64_t offset = static_cast<std::uint32_t>(evaluate(inst, seg.offset));
            const std::vector<Cell>& refs = inst.elems[i];
            if (offset + refs.size() > t.elements.size())
                return std::unexpected(std::string(trap_text(TrapKind::TableOutOfBounds)));
            std::copy(refs.begin(), refs.end(), t.elements.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        // Swapping with an empty vector releases the storage, which clear() would not promise.
        // Passive segments keep their references.
        if (seg.mode != wasm::SegmentMode::Passive) std::vector<Cell>().swap(inst.elems[i]);
    }
    for (std::size_t i = 0; i < m.datas.size(); ++i) {
        const wasm::DataSegment& seg = m.datas[i];
        if (seg.mode != wasm::SegmentMode::Active) continue;
        Memory& mem = *inst.memories[seg.memory];
        const std::uint64_t offset = static_cast<std::uint32_t>(evaluate(inst, seg.offset));
        if (offset + seg.bytes.size() > mem.bytes.size())
            return std::unexpected(std::string(trap_text(TrapKind::MemoryOutOfBounds)));
        // An empty segment may have a null data pointer, which memcpy must not be given even for
        // zero bytes. The bounds check above still applies to it, so an offset past the end fails.
        if (!seg.bytes.empty()) std::memcpy(mem.bytes.data() + offset, seg.bytes.data(), seg.bytes.size());
        // The bytes belong to the shared constant module, so a segment is dropped by setting a
        // flag, not by freeing it.
        inst.datas_dropped[i] = true;
    }
    if (m.start) {
        // Runs last so that the start function sees filled tables and memories. The index covers
        // imports too, so it may name a host function.
        auto r = call(s, FuncHandle{inst.funcs[*m.start]}, {});
        if (!r) return std::unexpected(std::move(r.error().message));
    }
    return result;
}

}  // namespace hm::hooks::interp

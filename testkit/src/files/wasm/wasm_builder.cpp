// WebAssembly module writer for tests.
#include "hm/testkit/wasm_builder.hpp"

namespace hm::testkit {

// Writes WebAssembly modules in the binary format. Free functions append integers, names and
// opcodes to a byte buffer. The builder's methods encode one entry at a time into a list for its
// section, and those that define something return its index for use in later calls. Finally
// bytes() adds counts and sizes and joins the lists in the order the format demands; it leaves the
// builder unchanged. Indexes and bodies are taken as given, so a test can also build an invalid
// module.
void wasm_u32(WasmBytes& out, std::uint32_t v) {
    do {
        // Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes
        // AC 02. The test at the end of the loop gives zero its one byte.
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v != 0) b |= 0x80;
        out.push_back(b);
    } while (v != 0);
}

void wasm_s64(WasmBytes& out, std::int64_t v) {
    for (;;) {
        const std::uint8_t b = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;  // arithmetic shift
        // Stopping is right only if bit 6 of the last byte equals the sign, because a reader
        // extends that bit. So 64 needs two bytes, C0 00, while -1 is the single byte 7F.
        const bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
        out.push_back(done ? b : static_cast<std::uint8_t>(b | 0x80));
        if (done) return;
    }
}

// Widening keeps the value, and the encoding depends on the value alone, so the bytes are the
// same.
void wasm_s32(WasmBytes& out, std::int32_t v) { wasm_s64(out, v); }

void wasm_name(WasmBytes& out, const std::string& s) {
    wasm_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Immediates are written unsigned. For the operand of a signed constant, append the opcode and
// then call wasm_s32 or wasm_s64.
void wasm_op(WasmBytes& out, std::uint8_t op, std::initializer_list<std::uint32_t> immediates) {
    out.push_back(op);
    for (std::uint32_t v : immediates) wasm_u32(out, v);
}

namespace {

// The leading flag tells a reader whether a maximum follows: 1 to 2 becomes 01 01 02, and 1
// without a maximum becomes 00 01.
void limits(WasmBytes& out, std::uint32_t min, std::optional<std::uint32_t> max) {
    out.push_back(max ? 1 : 0);
    wasm_u32(out, min);
    if (max) wasm_u32(out, *max);
}

// Leaves out a section without entries. The body is gathered first because its size stands before
// it, and that size includes the entry count.
void section(WasmBytes& out, std::uint8_t id, const std::vector<WasmBytes>& items) {
    if (items.empty()) return;
    WasmBytes body;
    wasm_u32(body, static_cast<std::uint32_t>(items.size()));
    for (const WasmBytes& item : items) body.insert(body.end(), item.begin(), item.end());
    out.push_back(id);
    wasm_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

// Equal signatures are not merged; adding one twice gives two indexes.
std::uint32_t WasmBuilder::type(std::vector<std::uint8_t> params, std::vector<std::uint8_t> results) {
    WasmBytes t{0x60};
    wasm_u32(t, static_cast<std::uint32_t>(params.size()));
    t.insert(t.end(), params.begin(), params.end());
    wasm_u32(t, static_cast<std::uint32_t>(results.size()));
    t.insert(t.end(), results.begin(), results.end());
    types_.push_back(std::move(t));
    return static_cast<std::uint32_t>(types_.size() - 1);
}

// Imported functions come before the module's own in the index space. Add all imports before the
// first func(), or the indexes that func() has returned no longer fit.
std::uint32_t WasmBuilder::import_func(const std::string& module, const std::string& name, std::uint32_t type) {
    WasmBytes i;
    wasm_name(i, module);
    wasm_name(i, name);
    i.push_back(0);
    wasm_u32(i, type);
    imports_.push_back(std::move(i));
    return imported_funcs_++;
}

// Locals are runs of a count and a type. The body must come without its final end opcode, which
// bytes() appends.
std::uint32_t WasmBuilder::func(std::uint32_t type, std::vector<std::pair<std::uint32_t, std::uint8_t>> locals,
                                WasmBytes body) {
    funcs_.push_back(Func{type, std::move(locals), std::move(body)});
    return function_count() - 1;
}

std::uint32_t WasmBuilder::table(std::uint8_t element, std::uint32_t min, std::optional<std::uint32_t> max) {
    WasmBytes t{element};
    limits(t, min, max);
    tables_.push_back(std::move(t));
    return static_cast<std::uint32_t>(tables_.size() - 1);
}

std::uint32_t WasmBuilder::memory(std::uint32_t min, std::optional<std::uint32_t> max) {
    WasmBytes m;
    limits(m, min, max);
    memories_.push_back(std::move(m));
    return static_cast<std::uint32_t>(memories_.size() - 1);
}

std::uint32_t WasmBuilder::global(std::uint8_t type, bool is_mutable, WasmBytes init) {
    WasmBytes g{type, static_cast<std::uint8_t>(is_mutable ? 1 : 0)};
    g.insert(g.end(), init.begin(), init.end());
    // Closes the initial expression, so the caller passes it without an end opcode.
    g.push_back(0x0B);
    globals_.push_back(std::move(g));
    return static_cast<std::uint32_t>(globals_.size() - 1);
}

void WasmBuilder::export_func(const std::string& name, std::uint32_t func) {
    WasmBytes e;
    wasm_name(e, name);
    e.push_back(0);
    wasm_u32(e, func);
    exports_.push_back(std::move(e));
}

void WasmBuilder::export_memory(const std::string& name, std::uint32_t memory) {
    WasmBytes e;
    wasm_name(e, name);
    // The export kind for a memory; functions use 0.
    e.push_back(2);
    wasm_u32(e, memory);
    exports_.push_back(std::move(e));
}

void WasmBuilder::start(std::uint32_t func) { start_ = func; }

// Table 0 takes the short form with flag 0. Other tables need flag 2, the table index, and an
// element kind after the offset. The offset itself is an expression: i32.const, the value, end.
void WasmBuilder::elem_active(std::uint32_t table, std::int32_t offset, std::vector<std::uint32_t> funcs) {
    WasmBytes e;
    if (table == 0) {
        e.push_back(0);
    } else {
        e.push_back(2);
        wasm_u32(e, table);
    }
    e.push_back(0x41);
    wasm_s32(e, offset);
    e.push_back(0x0B);
    // The short form has no kind byte; a reader would take one for the function count.
    if (table != 0) e.push_back(0x00);
    wasm_u32(e, static_cast<std::uint32_t>(funcs.size()));
    for (std::uint32_t f : funcs) wasm_u32(e, f);
    elems_.push_back(std::move(e));
}

// Flag 1, then the element kind for functions. Such a segment reaches a table only through
// table.init.
void WasmBuilder::elem_passive(std::vector<std::uint32_t> funcs) {
    WasmBytes e{1, 0};
    wasm_u32(e, static_cast<std::uint32_t>(funcs.size()));
    for (std::uint32_t f : funcs) wasm_u32(e, f);
    elems_.push_back(std::move(e));
}

// Flag 3 marks functions as declared so that ref.func may name them; nothing is copied to a table.
void WasmBuilder::elem_declared(std::vector<std::uint32_t> funcs) {
    WasmBytes e{3, 0};
    wasm_u32(e, static_cast<std::uint32_t>(funcs.size()));
    for (std::uint32_t f : funcs) wasm_u32(e, f);
    elems_.push_back(std::move(e));
}

// Works like elem_active, with a short form for memory 0, but data has no kind byte in either
// form.
void WasmBuilder::data_active(std::uint32_t memory, std::int32_t offset, WasmBytes bytes) {
    WasmBytes d;
    if (memory == 0) {
        d.push_back(0);
    } else {
        d.push_back(2);
        wasm_u32(d, memory);
    }
    d.push_back(0x41);
    wasm_s32(d, offset);
    d.push_back(0x0B);
    wasm_u32(d, static_cast<std::uint32_t>(bytes.size()));
    d.insert(d.end(), bytes.begin(), bytes.end());
    datas_.push_back(std::move(d));
}

void WasmBuilder::data_passive(WasmBytes bytes) {
    WasmBytes d{1};
    wasm_u32(d, static_cast<std::uint32_t>(bytes.size()));
    d.insert(d.end(), bytes.begin(), bytes.end());
    datas_.push_back(std::move(d));
}

WasmBytes WasmBuilder::bytes() const {
    // The magic bytes, a zero followed by "asm", and version 1 in little-endian order.
    WasmBytes out{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    section(out, 1, types_);
    section(out, 2, imports_);
    std::vector<WasmBytes> decls, codes;
    // One function is split over two sections, its type index in section 3 and its code in section
    // 10. They are matched by position, so both lists must grow together.
    for (const Func& f : funcs_) {
        WasmBytes d;
        wasm_u32(d, f.type);
        decls.push_back(std::move(d));
        WasmBytes body;
        wasm_u32(body, static_cast<std::uint32_t>(f.locals.size()));
        for (const auto& [n, t] : f.locals) {
            wasm_u32(body, n);
            body.push_back(t);
        }
        body.insert(body.end(), f.body.begin(), f.body.end());
        body.push_back(0x0B);
        WasmBytes code;
        // The size covers the locals and the end opcode as well as the instructions.
        wasm_u32(code, static_cast<std::uint32_t>(body.size()));
        code.insert(code.end(), body.begin(), body.end());
        codes.push_back(std::move(code));
    }
    section(out, 3, decls);
    section(out, 4, tables_);
    section(out, 5, memories_);
    section(out, 6, globals_);
    section(out, 7, exports_);
    // Written by hand because this section holds a single index without a count, which section()
    // would add.
    if (start_) {
        WasmBytes s;
        wasm_u32(s, *start_);
        out.push_back(8);
        wasm_u32(out, static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    section(out, 9, elems_);
    // The data count has id 12 but belongs before the code, so that a reader can check memory.init
    // and data.drop in one pass.
    if (!datas_.empty()) {
        WasmBytes c;
        wasm_u32(c, static_cast<std::uint32_t>(datas_.size()));
        out.push_back(12);
        wasm_u32(out, static_cast<std::uint32_t>(c.size()));
        out.insert(out.end(), c.begin(), c.end());
    }
    section(out, 10, codes);
    section(out, 11, datas_);
    return out;
}

}  // namespace hm::testkit

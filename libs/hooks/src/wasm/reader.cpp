// The module reader: the preamble, the sections in their order, and the
// module-level rules (index spaces, constant expressions, exports, segments).
// Function bodies go to the compiler. Every count is checked against the
// bytes that are left before anything is reserved for it.
#include <algorithm>
#include <set>
#include <string_view>

#include "compile.hpp"
#include "hm/core/text.hpp"

namespace hm::hooks::wasm {

namespace detail {

// The caller has already read the code byte, so `at` must be that byte's position: the cursor now
// stands one past it, and an error placed there would point at the wrong byte.
bool val_type_from_code(Cursor& c, std::size_t at, std::uint8_t code, ValType& out) {
    switch (code) {
        case 0x7F: out = ValType::I32; return true;
        case 0x7E: out = ValType::I64; return true;
        case 0x70: out = ValType::FuncRef; return true;
        case 0x6F: out = ValType::ExternRef; return true;
        case 0x7D: return c.fail_at(at, "floating-point type f32 is not supported");
        case 0x7C: return c.fail_at(at, "floating-point type f64 is not supported");
        case 0x7B: return c.fail_at(at, "SIMD type v128 is not supported");
        default: return c.fail_at(at, fmt::format("invalid value type 0x{:02x}", code));
    }
}

bool read_val_type(Cursor& c, ValType& out) {
    const std::size_t at = c.pos();
    std::uint8_t code = 0;
    return c.u8(code) && val_type_from_code(c, at, code, out);
}

// Goes through read_val_type, so a code of 0x7D is refused with the f32 message, while 0x7F reads
// well as I32 and is refused only here as not being a reference. `out` may already be written when
// this returns false.
bool read_ref_type(Cursor& c, ValType& out) {
    const std::size_t at = c.pos();
    if (!read_val_type(c, out)) return false;
    if (!is_ref(out)) return c.fail_at(at, "invalid reference type");
    return true;
}

bool is_float_opcode(std::uint8_t op) {
    // The gaps between the ranges are integer-only conversions: 0xA7 wraps i64 to i32, and 0xAC
    // and 0xAD extend i32 to i64. Widening a range across them would refuse valid integer code.
    return op == 0x2A || op == 0x2B || op == 0x38 || op == 0x39 || op == 0x43 || op == 0x44 ||
           (op >= 0x5B && op <= 0x66) || (op >= 0x8B && op <= 0xA6) || (op >= 0xA8 && op <= 0xAB) ||
           (op >= 0xAE && op <= 0xBF);
}

}  // namespace detail

namespace {

using detail::Cursor;

constexpr std::uint8_t kMagic[4] = {0x00, 0x61, 0x73, 0x6D};
constexpr std::uint8_t kVersion[4] = {0x01, 0x00, 0x00, 0x00};

// The ids as they stand in the binary. They don't give the order of the sections; section_rank
// does.
enum SectionId : std::uint8_t {
    kCustomId = 0,
    kTypeId = 1,
    kImportId = 2,
    kFunctionId = 3,
    kTableId = 4,
    kMemoryId = 5,
    kGlobalId = 6,
    kExportId = 7,
    kStartId = 8,
    kElementId = 9,
    kCodeId = 10,
    kDataId = 11,
    kDataCountId = 12,
};

// Where each known section may stand: data count comes before code.
int section_rank(std::uint8_t id) {
    // Ids can't be compared directly: data count has id 12 but rank 10, and code has id 10 but
    // rank 11. Ranks start at 1, so the first section passes against a last rank of 0. The -1
    // marks an unknown id.
    switch (id) {
        case kTypeId: return 1;
        case kImportId: return 2;
        case kFunctionId: return 3;
        case kTableId: return 4;
        case kMemoryId: return 5;
        case kGlobalId: return 6;
        case kExportId: return 7;
        case kStartId: return 8;
        case kElementId: return 9;
        case kDataCountId: return 10;
        case kCodeId: return 11;
        case kDataId: return 12;
        default: return -1;
    }
}

// Reads one module in a single forward pass. Each section handler appends to m_ and checks indices
// against what earlier sections left there, so the order kept by sections() is what makes those
// checks complete. A handler that returns false has put its message in c_, and the failure travels
// straight up to run().
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : c_(bytes) {}

    // Can be called once, since the module is moved out at the end. The error text comes only from
    // the cursor, so a step that returned false without a fail call would give the caller an empty
    // message.
    std::expected<Module, std::string> run() {
        if (!preamble() || !sections() || !finish()) return std::unexpected(c_.error());
        return std::move(m_);
    }

private:
    // A count of items that each take at least one byte.
    bool count(std::uint32_t& n, std::string_view what) {
        const std::size_t at = c_.pos();
        if (!c_.u32(n)) return false;
        // Keeps later reserve and resize calls in proportion to the input: with 10 bytes left, a
        // count of 4000000000 is refused here, before any memory is asked for. It is only an upper
        // bound; the items themselves may still run out of bytes.
        if (n > c_.left()) return c_.fail_at(at, fmt::format("{} count {} is larger than the bytes left", what, n));
        return true;
    }

    bool name(std::string& out) {
        std::uint32_t n = 0;
        std::span<const std::uint8_t> b;
        // Both a bad length and bad UTF-8 inside the text are tied to the name's start; the UTF-8
        // error is placed at the length prefix, not at the offending byte.
        const std::size_t at = c_.pos();
        if (!c_.u32(n) || !c_.bytes(n, b)) return false;
        out.assign(reinterpret_cast<const char*>(b.data()), b.size());
        if (!core::is_valid_utf8(out)) return c_.fail_at(at, "malformed UTF-8 encoding");
        return true;
    }

    bool limits(Limits& out, bool memory) {
        const std::size_t at = c_.pos();
        std::uint8_t flags = 0;
        if (!c_.u8(flags)) return false;
        // These two checks only give memories a clearer message. For a table the same flags fall
        // through to the general refusal below, so 0 (minimum only) and 1 (minimum and maximum)
        // are the accepted values for both.
        if (memory && (flags == 0x02 || flags == 0x03)) return c_.fail_at(at, "shared memories are not supported");
        if (memory && flags >= 0x04 && flags <= 0x07) return c_.fail_at(at, "64-bit memories are not supported");
        if (flags > 1) return c_.fail_at(at, fmt::format("invalid limits flags 0x{:02x}", flags));
        if (!c_.u32(out.min)) return false;
        // Clears any earlier maximum, so that an empty max means "no maximum given", which differs
        // from a maximum of 0.
        out.max.reset();
        if (flags == 1) {
            std::uint32_t max = 0;
            if (!c_.u32(max)) return false;
            out.max = max;
            if (max < out.min) return c_.fail_at(at, "size minimum must not be greater than maximum");
        }
        // A page is 64 KiB, so 65536 pages make exactly 4 GiB, and that value is still accepted.
        // Tables skip this bound because their limits count elements, not pages.
        if (memory && (out.min > 65536 || (out.max && *out.max > 65536)))
            return c_.fail_at(at, "memory size must be at most 65536 pages (4GiB)");
        return true;
    }

    bool table_type(TableType& out) { return detail::read_ref_type(c_, out.element) && limits(out.limits, false); }

    bool global_type(GlobalType& out) {
        if (!detail::read_val_type(c_, out.type)) return false;
        // The type byte comes first and the mutability byte second; only 0 and 1 are valid for the
        // latter.
        const std::size_t at = c_.pos();
        std::uint8_t mut = 0;
        if (!c_.u8(mut)) return false;
        if (mut > 1) return c_.fail_at(at, "malformed mutability");
        out.is_mutable = mut == 1;
        return true;
    }

    // A constant expression of the given type, up to and including its end.
    bool const_expr(ValType want, ConstExpr& out) {
        // The instructions go into the module's shared const_ops, and the expression keeps just
        // the range [begin, end) there. Validation runs on a stack of types; no values are
        // computed. For example, i32.const 2, i32.const 3, i32.add, end takes the stack through
        // [I32], [I32, I32], [I32] and stores three ops, since the closing end is not stored.
        out.begin = static_cast<std::uint32_t>(m_.const_ops.size());
        std::vector<ValType> stack;
        for (;;) {
            const std::size_t at = c_.pos();
            std::uint8_t op = 0;
            if (!c_.u8(op)) return false;
            ConstOp k;
            auto binary = [&](ValType t, ConstOp::Kind kind) {
                // The two topmost types must both be `t`. Popping one is enough: the other
                // operand's slot becomes the result, which has the same type.
                if (stack.size() < 2 || stack[stack.size() - 1] != t || stack[stack.size() - 2] != t)
                    return c_.fail_at(at, "type mismatch in constant expression");
                stack.pop_back();
                k.kind = kind;
                return true;
            };
            switch (op) {
                case 0x0B:
                    // Exactly one value must remain. An empty expression fails here with a stack
                    // of size 0, and so does one that leaves an extra value below its result.
                    if (stack.size() != 1 || stack[0] != want)
                        return c_.fail_at(at, "type mismatch in constant expression");
                    out.end = static_cast<std::uint32_t>(m_.const_ops.size());
                    return true;
                case 0x41: {
                    std::int32_t v = 0;
                    if (!c_.s32(v)) return false;
                    // The cast through uint32_t keeps the sign out of any higher bits: -1 is
                    // stored as 0xFFFFFFFF.
                    k = {ConstOp::Kind::I32Const, static_cast<std::uint32_t>(v)};
                    stack.push_back(ValType::I32);
                    break;
                }
                case 0x42: {
                    std::int64_t v = 0;
                    if (!c_.s64(v)) return false;
                    k = {ConstOp::Kind::I64Const, static_cast<std::uint64_t>(v)};
                    stack.push_back(ValType::I64);
                    break;
                }
                case 0xD0: {
                    ValType t{};
                    if (!detail::read_ref_type(c_, t)) return false;
                    // The operand is 0 because the reference type matters only to the type stack;
                    // the stored op does not carry it.
                    k = {ConstOp::Kind::RefNull, 0};
                    stack.push_back(t);
                    break;
                }
                case 0xD2: {
                    std::uint32_t f = 0;
                    if (!c_.u32(f)) return false;
                    if (f >= m_.func_types.size()) return c_.fail_at(at, fmt::format("unknown function {}", f));
                    // Naming a function in a constant expression also allows function bodies to
                    // name it with ref.func.
                    declare_ref(f);
                    k = {ConstOp::Kind::RefFunc, f};
                    stack.push_back(ValType::FuncRef);
                    break;
                }
                case 0x23: {
                    std::uint32_t g = 0;
                    if (!c_.u32(g)) return false;
                    if (g >= m_.globals.size()) return c_.fail_at(at, fmt::format("unknown global {}", g));
                    // The global index space puts imports first, so this comparison is enough to
                    // tell an imported global from one the module defines. An index past the end
                    // was already reported as unknown above.
                    if (g >= m_.imported_globals)
                        return c_.fail_at(at, "initializer expression can only reference an imported global");
                    if (m_.globals[g].is_mutable)
                        return c_.fail_at(at, "initializer expression cannot reference a mutable global");
                    k = {ConstOp::Kind::GlobalGet, g};
                    stack.push_back(m_.globals[g].type);
                    break;
                }
                case 0x6A: if (!binary(ValType::I32, ConstOp::Kind::I32Add)) return false; break;
                case 0x6B: if (!binary(ValType::I32, ConstOp::Kind::I32Sub)) return false; break;
                case 0x6C: if (!binary(ValType::I32, ConstOp::Kind::I32Mul)) return false; break;
                case 0x7C: if (!binary(ValType::I64, ConstOp::Kind::I64Add)) return false; break;
                case 0x7D: if (!binary(ValType::I64, ConstOp::Kind::I64Sub)) return false; break;
                case 0x7E: if (!binary(ValType::I64, ConstOp::Kind::I64Mul)) return false; break;
                case 0x43:
                case 0x44: return c_.fail_at(at, fmt::format("floating-point instruction 0x{:02x} is not supported", op));
                default: return c_.fail_at(at, fmt::format("invalid instruction 0x{:02x} in a constant expression", op));
            }
            // Reached by each accepted instruction except end, which returns from inside the
            // switch.
            m_.const_ops.push_back(k);
        }
    }

    // The caller must have checked `f` against func_types. Growing on demand works because
    // constant expressions, exports and element segments all come after the import and function
    // sections, so func_types has its final size by then.
    void declare_ref(std::uint32_t f) {
        if (refs_.size() < m_.func_types.size()) refs_.resize(m_.func_types.size(), false);
        refs_[f] = true;
    }

    bool preamble() {
        std::span<const std::uint8_t> b;
        // The length is tested before bytes() is called, because the cursor keeps the first error:
        // bytes() would record its plain "unexpected end" and the more specific message would be
        // dropped.
        if (c_.left() < 4 || !c_.bytes(4, b)) return c_.fail("unexpected end of the magic header");
        if (!std::equal(b.begin(), b.end(), kMagic)) return c_.fail_at(0, "magic header not detected");
        if (c_.left() < 4 || !c_.bytes(4, b)) return c_.fail("unexpected end of the version");
        if (!std::equal(b.begin(), b.end(), kVersion)) return c_.fail_at(4, "unknown binary version");
        return true;
    }

    // Reads sections until the input ends. Each one runs inside a narrowed cursor, so a handler
    // can't read into the next section, and must stop exactly at its own end.
    bool sections() {
        int last_rank = 0;
        while (!c_.at_end()) {
            const std::size_t at = c_.pos();
            std::uint8_t id = 0;
            std::uint32_t size = 0;
            if (!c_.u8(id) || !c_.u32(size)) return false;
            if (size > c_.left()) return c_.fail_at(at, "section size is larger than the bytes left");
            // The check above makes sure that `end` lies within the outer end, so the narrowing
            // below never widens the readable range.
            const std::size_t end = c_.pos() + size;
            const std::size_t outer = c_.end();
            c_.set_end(end);
            // Custom sections skip the rank check and leave last_rank alone, so they may stand
            // between any others and repeat.
            if (id != kCustomId) {
                const int rank = section_rank(id);
                if (rank < 0) return c_.fail_at(at, fmt::format("unknown section id {}", id));
                // The strict comparison catches a repeated section as well as a misplaced one.
                // After code (rank 11), a data count section (rank 10) is refused although its id
                // is higher.
                if (rank <= last_rank) return c_.fail_at(at, fmt::format("section {} is out of order or repeated", id));
                last_rank = rank;
            }
            bool ok = false;
            switch (id) {
                case kCustomId: {
                    std::string n;
                    // The name must be well formed and fit in the section; the payload after it is
                    // skipped unread. A custom section of size 0 fails, because even an empty name
                    // needs its length byte.
                    ok = name(n) && c_.skip(c_.left());
                    break;
                }
                case kTypeId: ok = type_section(); break;
                case kImportId: ok = import_section(); break;
                case kFunctionId: ok = function_section(); break;
                case kTableId: ok = table_section(); break;
                case kMemoryId: ok = memory_section(); break;
                case kGlobalId: ok = global_section(); break;
                case kExportId: ok = export_section(); break;
                case kStartId: ok = start_section(); break;
                case kElementId: ok = element_section(); break;
                case kDataCountId: ok = data_count_section(); break;
                case kCodeId: ok = code_section(); break;
                case kDataId: ok = data_section(); break;
                // Not reached: ids without a rank were refused above.
                default: break;
            }
            if (!ok) return false;
            // Catches a handler that finished early, for instance when the count is smaller than
            // the items the section holds.
            if (!c_.at_end()) return c_.fail("section size mismatch");
            // Restored on success only. After a failure nothing more is read, so the narrowed end
            // doesn't matter.
            c_.set_end(outer);
        }
        return true;
    }

    // Covers the mismatches that no handler can see because the section in question is absent. A
    // function section with no entries needs no code section, and a data count of 0 needs no data
    // section.
    bool finish() {
        if (!code_seen_ && m_.func_types.size() > m_.imported_funcs)
            return c_.fail("function and code section have inconsistent lengths");
        if (data_count_ && !data_seen_ && *data_count_ != 0)
            return c_.fail("data count and data section have inconsistent lengths");
        return true;
    }

    bool type_section() {
        std::uint32_t n = 0;
        if (!count(n, "type")) return false;
        m_.types.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = c_.pos();
            std::uint8_t form = 0;
            if (!c_.u8(form)) return false;
            if (form != 0x60) return c_.fail_at(at, fmt::format("unexpected type form 0x{:02x}", form));
            FuncType t;
            // The pointer order is the order in the binary, parameters before results. Each list
            // has its own count, and the arity limit applies to each separately.
            for (auto* list : {&t.params, &t.results}) {
                std::uint32_t k = 0;
                const std::size_t count_at = c_.pos();
                if (!count(k, "value type")) return false;
                if (k > kMaxTypeArity)
                    return c_.fail_at(count_at, fmt::format("a function type has more than {} parameters or results", kMaxTypeArity));
                list->resize(k);
                for (ValType& v : *list)
                    if (!detail::read_val_type(c_, v)) return false;
            }
            m_.types.push_back(std::move(t));
        }
        return true;
    }

    // Entries of func_types and the `type` of each function come from here, which is why
    // start_section and code_section index m_.types without another check.
    bool type_index(std::uint32_t& out) {
        const std::size_t at = c_.pos();
        if (!c_.u32(out)) return false;
        if (out >= m_.types.size()) return c_.fail_at(at, fmt::format("unknown type {}", out));
        return true;
    }

    // Imports are appended to the same index spaces that the later sections extend, so they take
    // the lowest indices. With 2 imported and 3 defined functions, func_types has 5 entries and
    // the first defined function has index 2. The imported_ counters mark where the split lies.
    bool import_section() {
        std::uint32_t n = 0;
        if (!count(n, "import")) return false;
        m_.imports.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Import im;
            if (!name(im.module) || !name(im.name)) return false;
            const std::size_t at = c_.pos();
            std::uint8_t kind = 0;
            if (!c_.u8(kind)) return false;
            switch (kind) {
                case 0:
                    im.kind = ExternKind::Func;
                    if (!type_index(im.func_type)) return false;
                    m_.func_types.push_back(im.func_type);
                    ++m_.imported_funcs;
                    break;
                case 1:
                    im.kind = ExternKind::Table;
                    if (!table_type(im.table)) return false;
                    m_.tables.push_back(im.table);
                    ++m_.imported_tables;
                    break;
                case 2:
                    im.kind = ExternKind::Memory;
                    if (!limits(im.memory.limits, true)) return false;
                    m_.memories.push_back(im.memory);
                    ++m_.imported_memories;
                    break;
                case 3:
                    im.kind = ExternKind::Global;
                    if (!global_type(im.global)) return false;
                    m_.globals.push_back(im.global);
                    ++m_.imported_globals;
                    break;
                default: return c_.fail_at(at, fmt::format("invalid import kind 0x{:02x}", kind));
            }
            m_.imports.push_back(std::move(im));
        }
        return true;
    }

    // m_.functions holds defined functions only, while func_types also covers imports:
    // functions[i] has function index imported_funcs + i. The bodies are filled in later by
    // code_section.
    bool function_section() {
        std::uint32_t n = 0;
        if (!count(n, "function")) return false;
        m_.functions.resize(n);
        for (FunctionCode& f : m_.functions) {
            if (!type_index(f.type)) return false;
            m_.func_types.push_back(f.type);
        }
        return true;
    }

    bool table_section() {
        std::uint32_t n = 0;
        if (!count(n, "table")) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            TableType t;
            if (!table_type(t)) return false;
            m_.tables.push_back(t);
        }
        return true;
    }

    // More than one memory is accepted here, counted together with the imported ones; other
    // sections refer to them by index.
    bool memory_section() {
        std::uint32_t n = 0;
        if (!count(n, "memory")) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            MemoryType t;
            if (!limits(t.limits, true)) return false;
            m_.memories.push_back(t);
        }
        return true;
    }

    bool global_section() {
        std::uint32_t n = 0;
        if (!count(n, "global")) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            GlobalType t;
            ConstExpr init;
            // The global is added only after its initializer is read. The inits run parallel to
            // the defined globals, not to the whole index space: global_inits[i] belongs to
            // globals[imported_globals + i].
            if (!global_type(t) || !const_expr(t.type, init)) return false;
            m_.globals.push_back(t);
            m_.global_inits.push_back(init);
        }
        return true;
    }

    bool export_section() {
        std::uint32_t n = 0;
        if (!count(n, "export")) return false;
        m_.exports.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Export e;
            // Three positions are kept so that a duplicate name, a bad kind and an unknown index
            // are each reported at their own bytes.
            const std::size_t at = c_.pos();
            if (!name(e.name)) return false;
            std::uint8_t kind = 0;
            const std::size_t kind_at = c_.pos();
            if (!c_.u8(kind)) return false;
            const std::size_t index_at = c_.pos();
            if (!c_.u32(e.index)) return false;
            // Holds the size of the index space chosen by the kind, imports included, so one
            // comparison below serves all four kinds and an imported item can be exported again.
            std::size_t limit = 0;
            switch (kind) {
                case 0: e.kind = ExternKind::Func; limit = m_.func_types.size(); break;
                case 1: e.kind = ExternKind::Table; limit = m_.tables.size(); break;
                case 2: e.kind = ExternKind::Memory; limit = m_.memories.size(); break;
                case 3: e.kind = ExternKind::Global; limit = m_.globals.size(); break;
                default: return c_.fail_at(kind_at, fmt::format("invalid export kind 0x{:02x}", kind));
            }
            if (e.index >= limit)
                return c_.fail_at(index_at, fmt::format("unknown {} {}", extern_kind_name(e.kind), e.index));
            // An exported function counts as declared, so bodies may name it with ref.func.
            if (e.kind == ExternKind::Func) declare_ref(e.index);
            // Names must be unique across all kinds: a function and a memory can't both be
            // exported as `a`. The set keeps its own copy, since `e` is moved into the module
            // afterwards.
            if (!export_names_.insert(e.name).second)
                return c_.fail_at(at, fmt::format("duplicate export name `{}`", e.name));
            m_.exports.push_back(std::move(e));
        }
        return true;
    }

    bool start_section() {
        const std::size_t at = c_.pos();
        std::uint32_t f = 0;
        if (!c_.u32(f)) return false;
        // An imported function is accepted too. Unlike an export, being the start function does
        // not declare it for ref.func.
        if (f >= m_.func_types.size()) return c_.fail_at(at, fmt::format("unknown function {}", f));
        const FuncType& t = m_.types[m_.func_types[f]];
        if (!t.params.empty() || !t.results.empty()) return c_.fail_at(at, "the start function must have type () -> ()");
        m_.start = f;
        return true;
    }

    bool table_index(std::uint32_t& out) {
        const std::size_t at = c_.pos();
        if (!c_.u32(out)) return false;
        if (out >= m_.tables.size()) return c_.fail_at(at, fmt::format("unknown table {}", out));
        return true;
    }

    bool element_section() {
        std::uint32_t n = 0;
        if (!count(n, "element segment")) return false;
        m_.elems.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = c_.pos();
            std::uint32_t flags = 0;
            if (!c_.u32(flags)) return false;
            if (flags > 7) return c_.fail_at(at, fmt::format("invalid element segment flags {}", flags));
            ElemSegment s;
            // The meaning of bit 1 depends on bit 0. With bit 0 clear it says that a table index
            // follows; with bit 0 set it tells declarative from passive. Bit 2 chooses expressions
            // over plain function indices. Flags 6, for example, give an active segment with a
            // table index, an i32 offset, a reference type and then expressions; flags 3 give a
            // declarative one with an element kind and function indices.
            const bool passive_or_declarative = (flags & 1) != 0;
            const bool explicit_table = (flags & 2) != 0;
            const bool expressions = (flags & 4) != 0;
            s.mode = !passive_or_declarative ? SegmentMode::Active
                                             : (explicit_table ? SegmentMode::Declarative : SegmentMode::Passive);
            if (s.mode == SegmentMode::Active) {
                if (explicit_table) {
                    if (!table_index(s.table)) return false;
                } else if (m_.tables.empty()) {
                    return c_.fail_at(at, "unknown table 0");
                }
                if (!const_expr(ValType::I32, s.offset)) return false;
            }
            // Forms 0 and 4 name no element type: funcref.
            if (passive_or_declarative || explicit_table) {
                if (expressions) {
                    if (!detail::read_ref_type(c_, s.type)) return false;
                } else {
                    const std::size_t kind_at = c_.pos();
                    std::uint8_t kind = 0;
                    if (!c_.u8(kind)) return false;
                    if (kind != 0) return c_.fail_at(kind_at, "invalid element kind");
                }
            }
            // Can only be checked now, because the element type is written after the table index
            // and the offset. An active segment for an externref table therefore needs flags 6,
            // the one active form that can name that type.
            if (s.mode == SegmentMode::Active && m_.tables[s.table].element != s.type)
                return c_.fail_at(at, "type mismatch between the element segment and its table");
            std::uint32_t k = 0;
            if (!count(k, "element")) return false;
            // Only one of `items` and `funcs` is filled, depending on bit 2, so code that uses a
            // segment has to consider both.
            if (expressions) {
                s.items.reserve(k);
                for (std::uint32_t j = 0; j < k; ++j) {
                    ConstExpr e;
                    if (!const_expr(s.type, e)) return false;
                    s.items.push_back(e);
                }
            } else {
                s.funcs.reserve(k);
                for (std::uint32_t j = 0; j < k; ++j) {
                    const std::size_t f_at = c_.pos();
                    std::uint32_t f = 0;
                    if (!c_.u32(f)) return false;
                    if (f >= m_.func_types.size()) return c_.fail_at(f_at, fmt::format("unknown function {}", f));
                    // This applies in every mode. Naming a function is all that a declarative
                    // segment does here, as it is not tied to a table.
                    declare_ref(f);
                    s.funcs.push_back(f);
                }
            }
            m_.elems.push_back(std::move(s));
        }
        return true;
    }

    bool data_count_section() {
        std::uint32_t n = 0;
        // Read without count(): the number describes segments in the later data section, so the
        // bytes left in this one say nothing about it.
        if (!c_.u32(n)) return false;
        data_count_ = n;
        return true;
    }

    bool code_section() {
        code_seen_ = true;
        const std::size_t at = c_.pos();
        std::uint32_t n = 0;
        if (!count(n, "code entry")) return false;
        // Bodies carry no index and are matched to functions by position, so the two numbers must
        // be equal.
        if (n != m_.functions.size()) return c_.fail_at(at, "function and code section have inconsistent lengths");
        // Gives refs_ an entry for each function even if nothing was declared, so that any valid
        // function index can be looked up. It must come before the bodies are compiled, as the
        // context below refers to refs_ itself.
        refs_.resize(m_.func_types.size(), false);
        // The data count is passed along because the data section comes after code: m_.datas is
        // still empty while bodies are compiled.
        const detail::BodyContext ctx{refs_, data_count_};
        std::vector<ValType> locals;
        for (FunctionCode& f : m_.functions) {
            const std::size_t size_at = c_.pos();
            std::uint32_t size = 0;
            if (!c_.u32(size)) return false;
            if (size > c_.left()) return c_.fail_at(size_at, "function body is larger than the bytes left");
            const std::size_t end = c_.pos() + size;
            const std::size_t outer = c_.end();
            c_.set_end(end);
            const FuncType& type = m_.types[f.type];
            // Parameters take the first local indices and the declared locals follow. With two
            // parameters and the groups 3 x i32 and 1 x i64, indices 2 to 4 are i32, index 5 is
            // i64, and f.locals becomes 6. The vector is reused, and assign drops the previous
            // function's locals.
            locals.assign(type.params.begin(), type.params.end());
            std::uint32_t groups = 0;
            if (!count(groups, "local group")) return false;
            for (std::uint32_t g = 0; g < groups; ++g) {
                const std::size_t group_at = c_.pos();
                std::uint32_t k = 0;
                ValType t{};
                if (!c_.u32(k) || !detail::read_val_type(c_, t)) return false;
                // The bytes left can't bound this number, since a group of a few bytes may claim
                // billions of locals. It is therefore checked against the remaining allowance
                // before the insert allocates anything.
                if (k > kMaxLocals - locals.size())
                    return c_.fail_at(group_at, fmt::format("a function has more than {} locals", kMaxLocals));
                locals.insert(locals.end(), k, t);
            }
            f.locals = static_cast<std::uint32_t>(locals.size());
            // The cursor must stand at the first instruction with its end narrowed to this body.
            // Errors from the compiler land in the same cursor and reach run() like the others.
            if (!detail::compile_body(c_, m_, f, locals, ctx)) return false;
            if (!c_.at_end()) return c_.fail("section size mismatch");
            c_.set_end(outer);
        }
        return true;
    }

    bool data_section() {
        data_seen_ = true;
        const std::size_t at = c_.pos();
        std::uint32_t n = 0;
        if (!count(n, "data segment")) return false;
        // When the data count section is absent, any number of segments is accepted here; the
        // opposite case, a count without a data section, is left to finish().
        if (data_count_ && *data_count_ != n) return c_.fail_at(at, "data count and data section have inconsistent lengths");
        m_.datas.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t seg_at = c_.pos();
            std::uint32_t flags = 0;
            if (!c_.u32(flags)) return false;
            if (flags > 2) return c_.fail_at(seg_at, fmt::format("invalid data segment flags {}", flags));
            DataSegment s;
            // Flags 0 are active on memory 0, 1 are passive, and 2 are active with a memory index
            // written before the offset. A passive segment has neither memory index nor offset, so
            // its bytes follow the flags directly.
            s.mode = flags == 1 ? SegmentMode::Passive : SegmentMode::Active;
            if (flags == 2) {
                const std::size_t mem_at = c_.pos();
                if (!c_.u32(s.memory)) return false;
                if (s.memory >= m_.memories.size()) return c_.fail_at(mem_at, fmt::format("unknown memory {}", s.memory));
            } else if (flags == 0 && m_.memories.empty()) {
                return c_.fail_at(seg_at, "unknown memory 0");
            }
            if (s.mode == SegmentMode::Active && !const_expr(ValType::I32, s.offset)) return false;
            std::uint32_t k = 0;
            std::span<const std::uint8_t> b;
            // bytes() compares the length with what is left before the copy is made, so count()
            // isn't needed.
            if (!c_.u32(k) || !c_.bytes(k, b)) return false;
            s.bytes.assign(b.begin(), b.end());
            m_.datas.push_back(std::move(s));
        }
        return true;
    }

    // Holds the read position, the current end and the one error that run() reports.
    Cursor c_;
    Module m_;
    // By function index: true if a global initializer, an export or an element segment names the
    // function. Bodies see it through BodyContext.
    std::vector<bool> refs_;
    std::set<std::string, std::less<>> export_names_;
    // Empty when the section is absent, which is not the same as a count of 0: with 0, a data
    // section that holds segments is refused.
    std::optional<std::uint32_t> data_count_;
    // Set on entry to the section, so that finish() can tell an absent section from an empty one.
    bool code_seen_ = false;
    bool data_seen_ = false;
};

}  // namespace

// Returns either the whole module or the first error as text of the form "at byte N: ...", never a
// partly read module.
std::expected<Module, std::string> read_module(std::span<const std::uint8_t> bytes) { return Reader(bytes).run(); }

}  // namespace hm::hooks::wasm

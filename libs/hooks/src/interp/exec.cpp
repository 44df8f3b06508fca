// The interpreter loop. One flat loop runs every frame of a call: calls and
// returns move between frames kept in a vector, so neither a deep call chain
// nor deep nesting uses the host's stack. Each instruction takes one unit of
// fuel before it runs; the bulk operations take more in proportion to what
// they touch, charged before they touch it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hm/core/assert.hpp"
#include "hm/hooks/interp/store.hpp"

namespace hm::hooks::interp {

// Executes compiled WebAssembly code for a store. call() checks the handle and arguments, copies
// the arguments into the bottom of the store's cell stack and hands over to Machine::run, which
// leaves the results in those same cells or gives back a trap. Inside run, instruction cases that
// enter or leave a function jump to shared labels for calls, tail calls and returns, and failures
// jump to one trap exit. Stack, frames and fuel belong to the store, so one store can run only one
// call at a time. Values move by plain memcpy, hence the demand for a little-endian host.
static_assert(std::endian::native == std::endian::little, "memory accesses assume a little-endian host");

// The depth and cell counts are spelled out in two of these texts, so they must be changed
// together with kMaxCallDepth and kMaxStackCells.
std::string_view trap_text(TrapKind kind) {
    switch (kind) {
        case TrapKind::Unreachable: return "unreachable instruction executed";
        case TrapKind::IntegerDivideByZero: return "integer divide by zero";
        case TrapKind::IntegerOverflow: return "integer overflow";
        case TrapKind::MemoryOutOfBounds: return "out of bounds memory access";
        case TrapKind::TableOutOfBounds: return "out of bounds table access";
        case TrapKind::NullElement: return "indirect call to a null table element";
        case TrapKind::IndirectCallTypeMismatch: return "indirect call type mismatch";
        case TrapKind::CallStackExhausted: return "call stack exhausted (more than 1000 nested calls)";
        case TrapKind::ValueStackExhausted: return "value stack exhausted (more than 125000 values)";
        case TrapKind::OutOfFuel: return "all fuel consumed";
        case TrapKind::Host: return "host function failed";
    }
    return "trap";
}

// Store names this class as a friend, which is how the loop reaches its private cells, frames,
// fuel and limits.
class Machine {
public:
    // Expects a compiled function, not a host one, with its arguments already in the store's first
    // cells. On nullopt the results have replaced them from cell 0 up; otherwise the trap says why
    // the call ended. Both ways the store's fuel is brought up to date.
    static std::optional<Trap> run(Store& s, Function* entry);
};

namespace {

inline std::uint32_t u32(Cell c) { return static_cast<std::uint32_t>(c); }
// Goes through the unsigned type first, so only the low 32 bits of the cell count: 0xFFFFFFFF
// becomes -1.
inline std::int32_t i32(Cell c) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(c)); }
inline std::int64_t i64(Cell c) { return static_cast<std::int64_t>(c); }
inline Cell from_u32(std::uint32_t v) { return v; }
// The cast to unsigned keeps the upper half of the cell zero: -1 becomes 0x00000000FFFFFFFF.
// Sign-extending here would break the rule that an i32 cell is zero-extended.
inline Cell from_i32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline Cell from_bool(bool v) { return v ? 1 : 0; }

// WebAssembly allows unaligned addresses, so the bytes are copied rather than read through a cast
// pointer. The caller has already checked the bounds.
template <class T>
inline T load_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store_le(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The loop's registers are local: ip is the next instruction, fp the frame's first cell (locals,
// parameters first), and sp points one past the top operand. Operands start right after the
// locals. No push checks for space, because room for a frame's locals and its greatest operand
// height is reserved when the frame is entered.
std::optional<Trap> Machine::run(Store& s, Function* entry) {
    using wasm::Op;
    std::vector<Cell>& cells = s.cells_;
    std::vector<Frame>& frames = s.frames_;
    frames.clear();

    TrapKind kind = TrapKind::Unreachable;
    std::string host_message;
    // A working copy. It is written back before a host function runs and at both exits; anything
    // else that reads the store's fuel during the loop sees an old value.
    std::uint64_t fuel = s.fuel_;
    // callee and results carry the inputs of the labels below: set callee before jumping to
    // do_call or do_tail_call, and results before do_return. They are declared up here because a
    // goto may not skip an initialisation.
    Function* callee = nullptr;
    std::uint32_t results = 0;

    Instance* inst = entry->instance;
    const wasm::Module* mod = inst->module.get();
    const wasm::Ins* code = mod->code.data();
    // Data pointer and byte count of memory 0, cached so that the common loads and stores skip the
    // lookup. They go stale when the instance changes or a memory is resized, so both must be
    // followed by reload().
    std::uint8_t* m0 = nullptr;
    std::uint64_t m0n = 0;
    // After any change of instance or of a memory's size.
    auto reload = [&] {
        mod = inst->module.get();
        code = mod->code.data();
        if (!inst->memories.empty()) {
            m0 = inst->memories[0]->bytes.data();
            m0n = inst->memories[0]->bytes.size();
        } else {
            m0 = nullptr;
            m0n = 0;
        }
    };
    reload();

    Cell* base = cells.data();
    Cell* fp = base;
    Cell* sp = base;
    const wasm::Ins* ip = nullptr;

#define HM_TRAP(k)        \
    do {                  \
        kind = (k);       \
        goto trap;        \
    } while (false)
// An unaffordable charge empties the tank before trapping, so the store ends with 0 fuel rather
// than the remainder. With 5 units left, a charge of 6 traps, and one of 5 passes and leaves 0 for
// the next instruction to trap on.
#define HM_CHARGE(units)                                     \
    do {                                                     \
        const std::uint64_t hm_units = (units);              \
        if (hm_units > fuel) {                               \
            fuel = 0;                                        \
            HM_TRAP(TrapKind::OutOfFuel);                    \
        }                                                    \
        fuel -= hm_units;                                    \
    } while (false)
// Declares its two names in the surrounding scope, so it needs braces around it and different
// names when used twice, as in MemoryCopy.
#define HM_MEMORY(index, mb, mn)                             \
    std::uint8_t* mb;                                        \
    std::uint64_t mn;                                        \
    if ((index) == 0) {                                      \
        mb = m0;                                             \
        mn = m0n;                                            \
    } else {                                                 \
        Memory* hm_m = inst->memories[index];                \
        mb = hm_m->bytes.data();                             \
        mn = hm_m->bytes.size();                             \
    }
// The address is added in 64 bits so that it cannot wrap back into the memory: address 0xFFFFFFFF
// with offset 1 gives 0x100000000 and traps. The closing break leaves the switch, which is why the
// cases that use these macros have none of their own.
#define HM_LOAD(T, CONV)                                                   \
    {                                                                      \
        HM_MEMORY(ins.a, mb, mn);                                          \
        const std::uint64_t ea = static_cast<std::uint64_t>(u32(sp[-1])) + ins.b; \
        if (ea + sizeof(T) > mn) HM_TRAP(TrapKind::MemoryOutOfBounds);     \
        sp[-1] = CONV(load_le<T>(mb + ea));                                \
        break;                                                             \
    }
// The value is on top and the address below it. The bounds check covers the full width before a
// byte is written, so a store that straddles the end changes nothing.
#define HM_STORE(T)                                                        \
    {                                                                      \
        HM_MEMORY(ins.a, mb, mn);                                          \
        const Cell v = sp[-1];                                             \
        const std::uint64_t ea = static_cast<std::uint64_t>(u32(sp[-2])) + ins.b; \
        sp -= 2;                                                           \
        if (ea + sizeof(T) > mn) HM_TRAP(TrapKind::MemoryOutOfBounds);     \
        store_le<T>(mb + ea, static_cast<T>(v));                           \
        break;                                                             \
    }
// The right operand is on top, so b is popped first and a is the left one; for a subtraction with
// 7 pushed before 2, the result is 7 - 2 = 5.
#define HM_BIN32(expr)                       \
    {                                        \
        const std::uint32_t b = u32(sp[-1]); \
        const std::uint32_t a = u32(sp[-2]); \
        --sp;                                \
        sp[-1] = (expr);                     \
        break;                               \
    }
#define HM_BIN64(expr)            \
    {                             \
        const std::uint64_t b = sp[-1]; \
        const std::uint64_t a = sp[-2]; \
        --sp;                     \
        sp[-1] = (expr);          \
        break;                    \
    }

    // The entry frame; its arguments are already in the first cells.
    {
        const wasm::FunctionCode& fc = *entry->code;
        // Everything the frame can ever hold: its locals, parameters included, plus its greatest
        // operand height.
        const std::size_t need = static_cast<std::size_t>(fc.locals) + fc.max_height;
        if (need > kMaxStackCells) HM_TRAP(TrapKind::ValueStackExhausted);
        // Grows to at least double, capped at the maximum: from 125 cells, a need of 130 gives 250
        // and a need of 300 gives 300. The resize may move the cells, so base is read again
        // afterwards.
        if (need > cells.size()) cells.resize(std::min(kMaxStackCells, std::max(need, cells.size() * 2)));
        base = cells.data();
        const std::size_t np = entry->type.params.size();
        // Only the locals beyond the parameters are cleared and paid for: 20 locals with 3
        // parameters cost 17 / 8 = 2 units.
        HM_CHARGE((fc.locals - np) / kCellsPerFuel);
        // Cells keep what earlier calls left in them, while WebAssembly promises that declared
        // locals start at zero.
        std::fill(base + np, base + fc.locals, Cell{0});
        // A frame with no return address. It counts toward the call depth, and its removal is what
        // tells do_return that the whole call is over.
        frames.push_back(Frame{nullptr, 0, nullptr});
        fp = base;
        sp = fp + fc.locals;
        ip = code + fc.entry;
    }

    // A case that ends in break goes on to the next instruction through the increment after the
    // switch; a case that has set ip itself uses continue to skip it.
    for (;;) {
        const wasm::Ins& ins = *ip;
        if (fuel == 0) [[unlikely]]
            HM_TRAP(TrapKind::OutOfFuel);
        --fuel;
        switch (ins.op) {
            case Op::Unreachable: HM_TRAP(TrapKind::Unreachable);
            case Op::Jump: ip = code + ins.a; continue;
            case Op::JumpIfZero:
                if (u32(*--sp) == 0) {
                    ip = code + ins.a;
                    continue;
                }
                break;
            case Op::JumpIfNonZero:
                if (u32(*--sp) != 0) {
                    ip = code + ins.a;
                    continue;
                }
                break;
            case Op::BrIfDrop:
                // Not taken: only the condition has been popped, and the kept values stay where
                // they are.
                if (u32(*--sp) == 0) break;
                [[fallthrough]];
            case Op::BrDrop: {
                // The low half of b is the count and the high half the destination. With
                // destination 3 and 2 kept values, the top two cells move to fp[3] and fp[4] and
                // sp becomes fp + 5, which drops whatever lay between. The ranges can overlap,
                // hence memmove.
                const std::uint32_t keep = static_cast<std::uint32_t>(ins.b);
                Cell* dst = fp + (ins.b >> 32);
                HM_CHARGE(keep / kCellsPerFuel);
                std::memmove(dst, sp - keep, keep * sizeof(Cell));
                sp = dst + keep;
                ip = code + ins.a;
                continue;
            }
            case Op::BrTable: {
                const std::uint32_t i = u32(*--sp);
                // With 4 entries, last is 3: indices 0 to 2 take their own entry, and 3 or more,
                // up to 0xFFFFFFFF, takes the default. The index is unsigned, so a negative one
                // also lands there.
                const std::uint64_t last = ins.b - 1;
                const wasm::BrTarget& t = mod->br_targets[ins.a + (i < last ? i : last)];
                HM_CHARGE(t.keep / kCellsPerFuel);
                Cell* dst = fp + t.dest;
                std::memmove(dst, sp - t.keep, t.keep * sizeof(Cell));
                sp = dst + t.keep;
                ip = code + t.pc;
                continue;
            }
            case Op::Return:
                results = ins.a;
                goto do_return;
            case Op::Call: callee = inst->funcs[ins.a]; goto do_call;
            case Op::ReturnCall: callee = inst->funcs[ins.a]; goto do_tail_call;
            case Op::CallIndirect:
            case Op::ReturnCallIndirect: {
                // The order of the checks matters: the index must be in range before the element
                // is read, and the element non-null before its type is looked at.
                const Table* t = inst->tables[ins.b];
                const std::uint32_t i = u32(*--sp);
                if (i >= t->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                const Cell r = t->elements[i];
                if (r == 0) HM_TRAP(TrapKind::NullElement);
                // A function reference is the address of the store's Function, as RefFunc pushes
                // it.
                callee = reinterpret_cast<Function*>(r);
                // Type numbers are given out per store, so one comparison also holds for a
                // function that came from another module's instance.
                if (callee->type_id != inst->type_ids[ins.a]) HM_TRAP(TrapKind::IndirectCallTypeMismatch);
                if (ins.op == Op::CallIndirect) goto do_call;
                goto do_tail_call;
            }
            case Op::Drop: --sp; break;
            case Op::Select: {
                const Cell c = *--sp;
                const Cell b = *--sp;
                // The first value already sits in the result's place, so only a zero condition
                // needs a write.
                if (u32(c) == 0) sp[-1] = b;
                break;
            }
            case Op::LocalGet: *sp++ = fp[ins.a]; break;
            case Op::LocalSet: fp[ins.a] = *--sp; break;
            case Op::LocalTee: fp[ins.a] = sp[-1]; break;
            case Op::GlobalGet: *sp++ = inst->globals[ins.a]->value; break;
            case Op::GlobalSet: inst->globals[ins.a]->value = *--sp; break;
            case Op::TableGet: {
                const Table* t = inst->tables[ins.a];
                const std::uint32_t i = u32(sp[-1]);
                if (i >= t->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                sp[-1] = t->elements[i];
                break;
            }
            case Op::TableSet: {
                Table* t = inst->tables[ins.a];
                const Cell v = *--sp;
                const std::uint32_t i = u32(*--sp);
                if (i >= t->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                t->elements[i] = v;
                break;
            }
            case Op::TableSize: *sp++ = from_u32(static_cast<std::uint32_t>(inst->tables[ins.a]->elements.size())); break;
            // A refusal is not a trap: the module gets -1 (0xFFFFFFFF), the table keeps its size
            // and no extra fuel is taken. A grow by 0 within the limits just returns the current
            // size.
            case Op::TableGrow: {
                Table* t = inst->tables[ins.a];
                const std::uint64_t delta = u32(*--sp);
                const Cell init = sp[-1];
                const std::uint64_t old = t->elements.size();
                const std::uint64_t wanted = old + delta;
                const StoreLimits& limits = *s.limits_;
                if (wanted > 0xFFFFFFFFu || (t->max && wanted > *t->max) ||
                    s.table_elements_ + delta > limits.table_elements_total) {
                    sp[-1] = 0xFFFFFFFFu;
                    break;
                }
                // Charged only after the limits have passed but before the resize, so running out
                // here leaves the table and the store's total unchanged.
                HM_CHARGE(delta / kCellsPerFuel);
                t->elements.resize(wanted, init);
                s.table_elements_ += delta;
                sp[-1] = from_u32(static_cast<std::uint32_t>(old));
                break;
            }
            case Op::TableFill: {
                Table* t = inst->tables[ins.a];
                const std::uint64_t n = u32(*--sp);
                const Cell v = *--sp;
                const std::uint64_t d = u32(*--sp);
                // Both numbers are below 2^32, so the 64-bit sum cannot wrap. The check runs even
                // for a count of 0: in a table of 10, start 10 passes and start 11 traps.
                if (d + n > t->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                HM_CHARGE(n / kCellsPerFuel);
                std::fill_n(t->elements.begin() + static_cast<std::ptrdiff_t>(d), n, v);
                break;
            }
            case Op::TableCopy: {
                Table* dt = inst->tables[ins.a];
                const Table* st = inst->tables[ins.b];
                const std::uint64_t n = u32(*--sp);
                const std::uint64_t src = u32(*--sp);
                const std::uint64_t d = u32(*--sp);
                if (src + n > st->elements.size() || d + n > dt->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                HM_CHARGE(n / kCellsPerFuel);
                // Source and destination may be the same table, so the ranges can overlap. The
                // count is tested because an empty vector may give a null pointer, which memmove
                // must not get even for zero bytes.
                if (n > 0) std::memmove(dt->elements.data() + d, st->elements.data() + src, n * sizeof(Cell));
                break;
            }
            case Op::TableInit: {
                Table* t = inst->tables[ins.a];
                const std::vector<Cell>& seg = inst->elems[ins.b];
                const std::uint64_t n = u32(*--sp);
                const std::uint64_t src = u32(*--sp);
                const std::uint64_t d = u32(*--sp);
                // A dropped segment has size 0, so any init from it traps unless both its source
                // position and count are 0.
                if (src + n > seg.size() || d + n > t->elements.size()) HM_TRAP(TrapKind::TableOutOfBounds);
                HM_CHARGE(n / kCellsPerFuel);
                if (n > 0) std::memcpy(t->elements.data() + d, seg.data() + src, n * sizeof(Cell));
                break;
            }
            // Swapping with a fresh vector releases the storage, which clear() would keep.
            case Op::ElemDrop: std::vector<Cell>().swap(inst->elems[ins.a]); break;
            // In the loads, T sets the width and sign read, and the conversion sets how the cell
            // is filled. For a byte 0x80, I32Load8U gives 0x80, I32Load8S gives 0xFFFFFF80 with
            // the upper half zero, and I64Load8S gives 0xFFFFFFFFFFFFFF80.
            case Op::I32Load: HM_LOAD(std::uint32_t, from_u32)
            case Op::I64Load: HM_LOAD(std::uint64_t, static_cast<Cell>)
            case Op::I32Load8S: HM_LOAD(std::int8_t, from_i32)
            case Op::I32Load8U: HM_LOAD(std::uint8_t, from_u32)
            case Op::I32Load16S: HM_LOAD(std::int16_t, from_i32)
            case Op::I32Load16U: HM_LOAD(std::uint16_t, from_u32)
            case Op::I64Load8S: HM_LOAD(std::int8_t, static_cast<std::int64_t>)
            case Op::I64Load8U: HM_LOAD(std::uint8_t, static_cast<Cell>)
            case Op::I64Load16S: HM_LOAD(std::int16_t, static_cast<std::int64_t>)
            case Op::I64Load16U: HM_LOAD(std::uint16_t, static_cast<Cell>)
            case Op::I64Load32S: HM_LOAD(std::int32_t, static_cast<std::int64_t>)
            case Op::I64Load32U: HM_LOAD(std::uint32_t, static_cast<Cell>)
            case Op::I32Store: HM_STORE(std::uint32_t)
            case Op::I64Store: HM_STORE(std::uint64_t)
            case Op::I32Store8: HM_STORE(std::uint8_t)
            case Op::I32Store16: HM_STORE(std::uint16_t)
            case Op::I64Store8: HM_STORE(std::uint8_t)
            case Op::I64Store16: HM_STORE(std::uint16_t)
            case Op::I64Store32: HM_STORE(std::uint32_t)
            case Op::MemorySize: {
                HM_MEMORY(ins.a, mb, mn);
                (void)mb;
                *sp++ = from_u32(static_cast<std::uint32_t>(mn / wasm::kPageBytes));
                break;
            }
            case Op::MemoryGrow: {
                Memory* m = inst->memories[ins.a];
                const std::uint64_t delta = u32(sp[-1]);
                const std::uint64_t old_pages = m->bytes.size() / wasm::kPageBytes;
                const std::uint64_t pages = old_pages + delta;
                const std::uint64_t added = delta * wasm::kPageBytes;
                const StoreLimits& limits = *s.limits_;
                // 65536 pages are 4 GiB, all that a 32-bit address can reach. The other bounds are
                // the memory's own maximum, the store's limit for one memory and its limit for all
                // of them; failing any gives -1 instead of a trap.
                if (pages > 65536 || (m->max_pages && pages > *m->max_pages) ||
                    pages * wasm::kPageBytes > limits.memory_bytes || s.memory_bytes_ + added > limits.memory_bytes_total) {
                    sp[-1] = 0xFFFFFFFFu;
                    break;
                }
                // One page costs 65536 / 64 = 1024 units on top of the instruction's own.
                HM_CHARGE(added / kBytesPerFuel);
                // New bytes are zero, as WebAssembly requires. The resize can move the whole
                // memory, so the cached pointer must be reloaded before the next access.
                m->bytes.resize(pages * wasm::kPageBytes);
                s.memory_bytes_ += added;
                reload();
                sp[-1] = from_u32(static_cast<std::uint32_t>(old_pages));
                break;
            }
            case Op::MemoryFill: {
                HM_MEMORY(ins.a, mb, mn);
                const std::uint64_t n = u32(*--sp);
                // Only the low 8 bits of the operand are used: 0x1FF fills with 0xFF.
                const std::uint8_t v = static_cast<std::uint8_t>(*--sp);
                const std::uint64_t d = u32(*--sp);
                if (d + n > mn) HM_TRAP(TrapKind::MemoryOutOfBounds);
                HM_CHARGE(n / kBytesPerFuel);
                if (n > 0) std::memset(mb + d, v, n);
                break;
            }
            case Op::MemoryCopy: {
                HM_MEMORY(ins.a, db, dn);
                HM_MEMORY(static_cast<std::uint32_t>(ins.b), sb, sn);
                const std::uint64_t n = u32(*--sp);
                const std::uint64_t src = u32(*--sp);
                const std::uint64_t d = u32(*--sp);
                // Both ranges are checked before a byte moves, so a trapping copy leaves the
                // destination as it was.
                if (src + n > sn || d + n > dn) HM_TRAP(TrapKind::MemoryOutOfBounds);
                HM_CHARGE(n / kBytesPerFuel);
                if (n > 0) std::memmove(db + d, sb + src, n);
                break;
            }
            case Op::MemoryInit: {
                HM_MEMORY(ins.a, mb, mn);
                const std::uint64_t n = u32(*--sp);
                const std::uint64_t src = u32(*--sp);
                const std::uint64_t d = u32(*--sp);
                const std::vector<std::uint8_t>& seg = mod->datas[ins.b].bytes;
                // The bytes belong to the module, which is const and may be shared between
                // instances, so dropping is a flag per instance and a dropped segment is treated
                // as empty.
                const std::uint64_t size = inst->datas_dropped[ins.b] ? 0 : seg.size();
                if (src + n > size || d + n > mn) HM_TRAP(TrapKind::MemoryOutOfBounds);
                HM_CHARGE(n / kBytesPerFuel);
                if (n > 0) std::memcpy(mb + d, seg.data() + src, n);
                break;
            }
            case Op::DataDrop: inst->datas_dropped[ins.a] = true; break;
            case Op::Const: *sp++ = ins.b; break;
            case Op::RefFunc: *sp++ = reinterpret_cast<Cell>(inst->funcs[ins.a]); break;

            case Op::I32Eqz: sp[-1] = from_bool(u32(sp[-1]) == 0); break;
            case Op::I32Eq: HM_BIN32(from_bool(a == b))
            case Op::I32Ne: HM_BIN32(from_bool(a != b))
            case Op::I32LtS: HM_BIN32(from_bool(static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b)))
            case Op::I32LtU: HM_BIN32(from_bool(a < b))
            case Op::I32GtS: HM_BIN32(from_bool(static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b)))
            case Op::I32GtU: HM_BIN32(from_bool(a > b))
            case Op::I32LeS: HM_BIN32(from_bool(static_cast<std::int32_t>(a) <= static_cast<std::int32_t>(b)))
            case Op::I32LeU: HM_BIN32(from_bool(a <= b))
            case Op::I32GeS: HM_BIN32(from_bool(static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b)))
            case Op::I32GeU: HM_BIN32(from_bool(a >= b))
            case Op::I32Clz: sp[-1] = from_u32(static_cast<std::uint32_t>(std::countl_zero(u32(sp[-1])))); break;
            // std::countr_zero gives 32 for a zero operand, the result WebAssembly asks for, so
            // zero needs no special case.
            case Op::I32Ctz: sp[-1] = from_u32(static_cast<std::uint32_t>(std::countr_zero(u32(sp[-1])))); break;
            case Op::I32Popcnt: sp[-1] = from_u32(static_cast<std::uint32_t>(std::popcount(u32(sp[-1])))); break;
            // Unsigned arithmetic wraps as WebAssembly demands, 0xFFFFFFFF + 1 giving 0, where
            // signed overflow would be undefined in C++.
            case Op::I32Add: HM_BIN32(from_u32(a + b))
            case Op::I32Sub: HM_BIN32(from_u32(a - b))
            case Op::I32Mul: HM_BIN32(from_u32(a * b))
            case Op::I32DivS: {
                const std::int32_t b = i32(sp[-1]);
                const std::int32_t a = i32(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                // -2147483648 / -1 would be 2147483648, which does not fit an i32; the division is
                // undefined in C++, so it must be caught before it runs.
                if (a == INT32_MIN && b == -1) HM_TRAP(TrapKind::IntegerOverflow);
                --sp;
                sp[-1] = from_i32(a / b);
                break;
            }
            case Op::I32DivU: {
                const std::uint32_t b = u32(sp[-1]);
                const std::uint32_t a = u32(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                sp[-1] = from_u32(a / b);
                break;
            }
            case Op::I32RemS: {
                const std::int32_t b = i32(sp[-1]);
                const std::int32_t a = i32(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                // Any remainder by -1 is 0, and WebAssembly wants 0 rather than a trap for the
                // smallest i32 too. C++ leaves that one case undefined, so % is not reached.
                sp[-1] = b == -1 ? 0 : from_i32(a % b);
                break;
            }
            case Op::I32RemU: {
                const std::uint32_t b = u32(sp[-1]);
                const std::uint32_t a = u32(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                sp[-1] = from_u32(a % b);
                break;
            }
            // The shifts and rotates after the bitwise operations take their count modulo 32, so a
            // shift by 33 moves 1 place. Without the mask, a C++ shift by 32 or more would be
            // undefined.
            case Op::I32And: HM_BIN32(from_u32(a & b))
            case Op::I32Or: HM_BIN32(from_u32(a | b))
            case Op::I32Xor: HM_BIN32(from_u32(a ^ b))
            case Op::I32Shl: HM_BIN32(from_u32(a << (b & 31)))
            case Op::I32ShrS: HM_BIN32(from_i32(static_cast<std::int32_t>(a) >> (b & 31)))
            case Op::I32ShrU: HM_BIN32(from_u32(a >> (b & 31)))
            case Op::I32Rotl: HM_BIN32(from_u32(std::rotl(a, static_cast<int>(b & 31))))
            case Op::I32Rotr: HM_BIN32(from_u32(std::rotr(a, static_cast<int>(b & 31))))

            case Op::I64Eqz: sp[-1] = from_bool(sp[-1] == 0); break;
            case Op::I64Eq: HM_BIN64(from_bool(a == b))
            case Op::I64Ne: HM_BIN64(from_bool(a != b))
            case Op::I64LtS: HM_BIN64(from_bool(static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b)))
            case Op::I64LtU: HM_BIN64(from_bool(a < b))
            case Op::I64GtS: HM_BIN64(from_bool(static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b)))
            case Op::I64GtU: HM_BIN64(from_bool(a > b))
            case Op::I64LeS: HM_BIN64(from_bool(static_cast<std::int64_t>(a) <= static_cast<std::int64_t>(b)))
            case Op::I64LeU: HM_BIN64(from_bool(a <= b))
            case Op::I64GeS: HM_BIN64(from_bool(static_cast<std::int64_t>(a) >= static_cast<std::int64_t>(b)))
            case Op::I64GeU: HM_BIN64(from_bool(a >= b))
            case Op::I64Clz: sp[-1] = static_cast<Cell>(std::countl_zero(sp[-1])); break;
            case Op::I64Ctz: sp[-1] = static_cast<Cell>(std::countr_zero(sp[-1])); break;
            case Op::I64Popcnt: sp[-1] = static_cast<Cell>(std::popcount(sp[-1])); break;
            case Op::I64Add: HM_BIN64(a + b)
            case Op::I64Sub: HM_BIN64(a - b)
            case Op::I64Mul: HM_BIN64(a * b)
            case Op::I64DivS: {
                const std::int64_t b = i64(sp[-1]);
                const std::int64_t a = i64(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                // The same overflow as in I32DivS, at the smallest i64.
                if (a == INT64_MIN && b == -1) HM_TRAP(TrapKind::IntegerOverflow);
                --sp;
                sp[-1] = static_cast<Cell>(a / b);
                break;
            }
            case Op::I64DivU: {
                const std::uint64_t b = sp[-1];
                const std::uint64_t a = sp[-2];
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                sp[-1] = a / b;
                break;
            }
            case Op::I64RemS: {
                const std::int64_t b = i64(sp[-1]);
                const std::int64_t a = i64(sp[-2]);
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                sp[-1] = b == -1 ? 0 : static_cast<Cell>(a % b);
                break;
            }
            case Op::I64RemU: {
                const std::uint64_t b = sp[-1];
                const std::uint64_t a = sp[-2];
                if (b == 0) HM_TRAP(TrapKind::IntegerDivideByZero);
                --sp;
                sp[-1] = a % b;
                break;
            }
            // As for i32, but counts are taken modulo 64: a shift by 65 moves 1 place.
            case Op::I64And: HM_BIN64(a & b)
            case Op::I64Or: HM_BIN64(a | b)
            case Op::I64Xor: HM_BIN64(a ^ b)
            case Op::I64Shl: HM_BIN64(a << (b & 63))
            case Op::I64ShrS: HM_BIN64(static_cast<Cell>(static_cast<std::int64_t>(a) >> (b & 63)))
            case Op::I64ShrU: HM_BIN64(a >> (b & 63))
            case Op::I64Rotl: HM_BIN64(std::rotl(a, static_cast<int>(b & 63)))
            case Op::I64Rotr: HM_BIN64(std::rotr(a, static_cast<int>(b & 63)))

            case Op::I32WrapI64: sp[-1] = from_u32(u32(sp[-1])); break;
            case Op::I64ExtendI32S: sp[-1] = static_cast<Cell>(static_cast<std::int64_t>(i32(sp[-1]))); break;
            case Op::I64ExtendI32U: sp[-1] = u32(sp[-1]); break;
            // The narrowing cast picks the low byte and its sign: 0x180 becomes 0x80, that is
            // -128, and is stored as 0xFFFFFF80.
            case Op::I32Extend8S: sp[-1] = from_i32(static_cast<std::int8_t>(sp[-1])); break;
            case Op::I32Extend16S: sp[-1] = from_i32(static_cast<std::int16_t>(sp[-1])); break;
            case Op::I64Extend8S: sp[-1] = static_cast<Cell>(static_cast<std::int64_t>(static_cast<std::int8_t>(sp[-1]))); break;
            case Op::I64Extend16S: sp[-1] = static_cast<Cell>(static_cast<std::int64_t>(static_cast<std::int16_t>(sp[-1]))); break;
            case Op::I64Extend32S: sp[-1] = static_cast<Cell>(static_cast<std::int64_t>(static_cast<std::int32_t>(sp[-1]))); break;
        }
        ++ip;
        continue;

    // Reached with the arguments on top of the stack and ip still on the call instruction. A host
    // function runs to its end right here and takes no frame; a compiled one gets a frame, and the
    // loop goes on at its entry.
    do_call : {
        const std::size_t np = callee->type.params.size();
        if (callee->code == nullptr) {
            // A host function: its arguments are the top cells, its results replace them.
            const std::size_t nr = callee->type.results.size();
            // Results go to a buffer apart from the stack because the host function is still
            // reading its arguments from the cells they will replace.
            s.host_results_.assign(nr, 0);
            s.fuel_ = fuel;
            // The host function sees the instance that made the call, not one of its own.
            Caller caller(s, inst);
            if (std::optional<std::string> e = callee->host(caller, {sp - np, np}, s.host_results_)) {
                host_message = std::move(*e);
                HM_TRAP(TrapKind::Host);
            }
            sp -= np;
            for (Cell c : s.host_results_) *sp++ = c;
            // The host function can reach the caller's memory and may have resized it.
            reload();
            ++ip;
            continue;
        }
        // The entry frame is included, so the 1000th frame is the last one allowed.
        if (frames.size() >= kMaxCallDepth) HM_TRAP(TrapKind::CallStackExhausted);
        const wasm::FunctionCode& fc = *callee->code;
        // The arguments become the new frame's first locals where they lie, without a copy: with
        // sp at cell 10 and 3 parameters, the frame starts at cell 7.
        std::size_t nfp = static_cast<std::size_t>(sp - base) - np;
        const std::size_t need = nfp + fc.locals + fc.max_height;
        if (need > kMaxStackCells) HM_TRAP(TrapKind::ValueStackExhausted);
        if (need > cells.size()) {
            // Positions are carried across the resize as offsets, since pointers into the old
            // storage would dangle. sp needs no such care because it is set afresh from the new fp
            // below.
            const std::size_t fp_at = static_cast<std::size_t>(fp - base);
            cells.resize(std::min(kMaxStackCells, std::max(need, cells.size() * 2)));
            base = cells.data();
            fp = base + fp_at;
        }
        HM_CHARGE((fc.locals - np) / kCellsPerFuel);
        // The caller resumes after the call instruction. Its fp is kept as an index, so it stays
        // right however often the stack is moved before the return.
        frames.push_back(Frame{ip + 1, static_cast<std::uint32_t>(fp - base), inst});
        fp = base + nfp;
        std::fill(fp + np, fp + fc.locals, Cell{0});
        sp = fp + fc.locals;
        inst = callee->instance;
        reload();
        ip = code + fc.entry;
        continue;
    }

    // The callee takes over the current frame instead of adding one, so a chain of tail calls does
    // not deepen the call stack, and its return goes straight to the current function's caller.
    do_tail_call : {
        const std::size_t np = callee->type.params.size();
        if (callee->code == nullptr) {
            const std::size_t nr = callee->type.results.size();
            s.host_results_.assign(nr, 0);
            s.fuel_ = fuel;
            Caller caller(s, inst);
            if (std::optional<std::string> e = callee->host(caller, {sp - np, np}, s.host_results_)) {
                host_message = std::move(*e);
                HM_TRAP(TrapKind::Host);
            }
            sp -= np;
            for (Cell c : s.host_results_) *sp++ = c;
            // The host function has already finished, so its results are returned as if the
            // current function had returned them.
            results = static_cast<std::uint32_t>(nr);
            goto do_return;
        }
        const wasm::FunctionCode& fc = *callee->code;
        HM_CHARGE(np / kCellsPerFuel);
        // The arguments overwrite the current function's locals, which are no longer needed. This
        // comes before the resize because sp is not carried over it.
        std::memmove(fp, sp - np, np * sizeof(Cell));
        const std::size_t fp_at = static_cast<std::size_t>(fp - base);
        const std::size_t need = fp_at + fc.locals + fc.max_height;
        if (need > kMaxStackCells) HM_TRAP(TrapKind::ValueStackExhausted);
        if (need > cells.size()) {
            cells.resize(std::min(kMaxStackCells, std::max(need, cells.size() * 2)));
            base = cells.data();
            fp = base + fp_at;
        }
        HM_CHARGE((fc.locals - np) / kCellsPerFuel);
        std::fill(fp + np, fp + fc.locals, Cell{0});
        sp = fp + fc.locals;
        inst = callee->instance;
        reload();
        ip = code + fc.entry;
        continue;
    }

    do_return : {
        HM_CHARGE(results / kCellsPerFuel);
        // The results land where the frame's arguments began, which is just where the caller
        // expects them: after a call with 2 arguments and 1 result, its stack is one cell shorter.
        std::memmove(fp, sp - results, results * sizeof(Cell));
        sp = fp + results;
        const Frame frame = frames.back();
        frames.pop_back();
        // That was the entry frame: the results now start at cell 0, where call() picks them up.
        // Its empty return address is never followed.
        if (frames.empty()) {
            s.fuel_ = fuel;
            return std::nullopt;
        }
        ip = frame.ret;
        fp = base + frame.fp;
        inst = frame.instance;
        reload();
        continue;
    }
    }

trap:
    // Every failure in the loop ends here. Frames are discarded, but what the module already wrote
    // to memories, tables and globals stays; nothing is rolled back.
    s.fuel_ = fuel;
    frames.clear();
    return Trap{kind, kind == TrapKind::Host ? std::move(host_message) : std::string(trap_text(kind))};

#undef HM_TRAP
#undef HM_CHARGE
#undef HM_MEMORY
#undef HM_LOAD
#undef HM_STORE
#undef HM_BIN32
#undef HM_BIN64
}

// Only the number of arguments is checked, not their types, so the caller must supply cells that
// match the signature, each i32 zero-extended.
std::expected<std::vector<Cell>, Trap> call(Store& s, FuncHandle handle, std::span<const Cell> args) {
    Function* f = handle.function;
    HM_ASSERT(f != nullptr, "call of a null function handle");
    HM_ASSERT(!s.running_, "a store runs one call at a time");
    HM_ASSERT(args.size() == f->type.params.size(), "call with the wrong number of arguments");
    const std::size_t nr = f->type.results.size();
    // A host function called directly needs no stack or loop, and no fuel is charged for it here.
    if (f->code == nullptr) {
        std::vector<Cell> out(nr, 0);
        Caller caller(s, f->instance);
        if (std::optional<std::string> e = f->host(caller, args, out)) return std::unexpected(Trap{TrapKind::Host, std::move(*e)});
        return out;
    }
    // Makes room for the arguments before they are copied; the machine grows the stack further
    // once it knows the function's full need. The stack is never shrunk here, so later calls reuse
    // it.
    if (s.cells_.size() < std::max(kInitialStackCells, args.size())) s.cells_.resize(std::max(kInitialStackCells, args.size()));
    std::copy(args.begin(), args.end(), s.cells_.begin());
    s.running_ = true;
    std::optional<Trap> trap = Machine::run(s, f);
    s.running_ = false;
    if (trap) return std::unexpected(std::move(*trap));
    // The results are copied out because the next call on this store overwrites these cells.
    return std::vector<Cell>(s.cells_.begin(), s.cells_.begin() + static_cast<std::ptrdiff_t>(nr));
}

}  // namespace hm::hooks::interp

// The function compiler: validates one body with the standard operand and
// control stacks (kept in vectors, so nesting never recurses) and emits the
// engine's code as it goes. Heights are static, so each branch records where
// its kept values go; code that cannot be reached is validated and dropped.
#include <array>

#include "compile.hpp"

namespace hm::hooks::wasm::detail {

namespace {

// A value on the validation stack: a type's code, or unknown below an
// unconditional branch.
using Slot = std::uint8_t;
// Matches any type in pop, and as the wanted type it means that any value will do.
constexpr Slot kUnknown = 0;
// Marks an else_jump that is not there; 0 could not serve, as it is a valid position in the code.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

Slot slot(ValType t) { return static_cast<Slot>(t); }

std::string_view slot_name(Slot s) { return s == kUnknown ? "unknown" : val_type_name(static_cast<ValType>(s)); }

// Static storage, because a Sig keeps only pointers: block_sig points into this table for a block
// with one result and no type entry. A type that blocks may give must be listed here.
constexpr std::array<ValType, 4> kSingles = {ValType::I32, ValType::I64, ValType::FuncRef, ValType::ExternRef};

const ValType* single(ValType t) {
    for (const ValType& s : kSingles)
        if (s == t) return &s;
    return nullptr;
}

// A block's parameters and results; they point into the module's types,
// which no longer change while code is read.
struct Sig {
    const ValType* params = nullptr;
    std::uint32_t np = 0;
    const ValType* results = nullptr;
    std::uint32_t nr = 0;
};

enum class Kind : std::uint8_t { Func, Block, Loop, If, Else };

// One open block, with the function itself as the outermost. `height` is the size of the operand
// stack below the block's parameters; pop never goes beneath it, so a block cannot use values of
// its parent.
struct Ctrl {
    Kind kind = Kind::Block;
    // Set after an unconditional branch and cleared again by an else, unlike `dead`, which holds
    // for the whole block. Code is emitted only when neither is set.
    bool unreachable = false;
    bool dead = false;  // opened in unreachable code: nothing inside is emitted
    std::uint32_t height = 0;
    Sig sig;
    std::uint32_t label_pc = 0;         // a loop's first instruction
    // Index of the newest entry in fixups_, or -1 for none. The entries form a list through
    // Fixup::next.
    std::int32_t fixups = -1;           // forward branches waiting for the end
    std::uint32_t else_jump = kNone;    // an if's jump to its else
    std::uint32_t table_mark = 0;       // the last br_table that checked this label
};

// A forward branch: an instruction's target or a branch table entry's.
struct Fixup {
    std::uint32_t where = 0;
    // Tells what `where` counts: an entry in br_targets if true, an instruction in the module's
    // code if false.
    bool entry = false;
    std::int32_t next = -1;
};

struct Load {
    Op op;
    std::uint32_t natural;  // log2 of the access size
    ValType type;
};

// Reads one body in a single pass. Each opcode pops and pushes types on vals_, then emits an
// instruction if the spot can be reached; ctrls_ holds the open blocks. Backward branches know
// their target at once, forward ones are noted in fixups_ and filled in when the block ends. One
// object serves one function, as its stacks and counters are not reset.
class Compiler {
public:
    Compiler(Cursor& c, Module& m, FunctionCode& fn, std::span<const ValType> locals, const BodyContext& ctx)
        : c_(c), m_(m), fn_(fn), locals_(locals), ctx_(ctx) {}

    bool run() {
        const FuncType& type = m_.types[fn_.type];
        // The functions share one code vector, so a body starts wherever the code so far ends.
        fn_.entry = static_cast<std::uint32_t>(m_.code.size());
        Ctrl f;
        f.kind = Kind::Func;
        // The parameters are not on the operand stack but among the locals, so the frame has none.
        f.sig = Sig{nullptr, 0, type.results.data(), static_cast<std::uint32_t>(type.results.size())};
        ctrls_.push_back(f);
        // The end opcode of the function pops the last frame, which ends the loop.
        while (!ctrls_.empty()) {
            if (!instruction()) return false;
        }
        if (!c_.at_end()) return c_.fail("instructions after the end of the function");
        // The height the operand stack can reach, known before the function ever runs.
        fn_.max_height = max_height_;
        return true;
    }

private:
    // Reports at the start of the current instruction, even when its immediates have been read
    // already.
    bool err(std::string_view message) { return c_.fail_at(op_at_, message); }

    bool live() const { return !ctrls_.back().unreachable && !ctrls_.back().dead; }

    void emit(Op op, std::uint32_t a = 0, std::uint64_t b = 0) {
        // Silently does nothing in unreachable code. Callers that note pc() for later patching
        // must therefore test live() first, or they would patch an instruction that was not
        // written.
        if (live()) m_.code.push_back(Ins{op, 0, a, b});
    }

    std::uint32_t pc() const { return static_cast<std::uint32_t>(m_.code.size()); }

    bool push(Slot s) {
        vals_.push_back(s);
        if (vals_.size() > kMaxOperandHeight)
            return err(fmt::format("a function needs more than {} operand values", kMaxOperandHeight));
        // Values pushed in unreachable code count too, so the maximum may be higher than what
        // emitted code uses, but not lower.
        if (vals_.size() > max_height_) max_height_ = static_cast<std::uint32_t>(vals_.size());
        return true;
    }
    bool push(ValType t) { return push(slot(t)); }
    bool push_all(const ValType* ts, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (!push(ts[i])) return false;
        return true;
    }

    // Takes the top type into `got` and checks it against `want`. At the block's floor an
    // unreachable frame hands out kUnknown without end, as code after a branch may assume any
    // operands; a reachable frame fails there.
    bool pop(Slot want, Slot& got) {
        const Ctrl& f = ctrls_.back();
        if (vals_.size() == f.height) {
            if (f.unreachable) {
                got = kUnknown;
                return true;
            }
            return err(want == kUnknown ? std::string("type mismatch: the operand stack is empty")
                                        : fmt::format("type mismatch: expected {} but the operand stack is empty",
                                                      slot_name(want)));
        }
        got = vals_.back();
        vals_.pop_back();
        if (want != kUnknown && got != kUnknown && got != want)
            return err(fmt::format("type mismatch: expected {} but got {}", slot_name(want), slot_name(got)));
        return true;
    }
    bool pop(Slot want = kUnknown) {
        Slot got = 0;
        return pop(want, got);
    }
    bool pop(ValType want) { return pop(slot(want)); }
    bool pop_all(const ValType* ts, std::uint32_t n) {
        // From last to first, since the last value lies on top.
        for (std::uint32_t i = n; i-- > 0;)
            if (!pop(ts[i])) return false;
        return true;
    }

    bool push_ctrl(Kind kind, const Sig& sig) {
        // The function's frame is in the count, so the test lets kMaxNesting blocks be open inside
        // it.
        if (ctrls_.size() > kMaxNesting) return err(fmt::format("blocks nested deeper than {}", kMaxNesting));
        Ctrl f;
        f.kind = kind;
        // A block opened where nothing is emitted stays silent to its end. Its own `unreachable`
        // starts false, so its operands are still checked strictly.
        f.dead = !live();
        // Needs the parameters already popped by the caller; they are pushed again below as the
        // block's own values, above this height.
        f.height = static_cast<std::uint32_t>(vals_.size());
        f.sig = sig;
        f.label_pc = pc();
        ctrls_.push_back(f);
        return push_all(sig.params, sig.np);
    }

    // Checks the frame's results and that nothing else is left above it.
    bool close_frame() {
        const Ctrl& f = ctrls_.back();
        if (!pop_all(f.sig.results, f.sig.nr)) return false;
        if (vals_.size() != f.height) return err("type mismatch: values remain at the end of a block");
        return true;
    }

    // Drops what the block still has on the stack. An instruction that ends the flow must be
    // emitted before this call, as emit ignores it afterwards.
    void make_unreachable() {
        vals_.resize(ctrls_.back().height);
        ctrls_.back().unreachable = true;
    }

    // A branch to a loop goes back to its start and brings the parameters; a branch to another
    // block goes to its end and brings the results.
    static std::uint32_t label_arity(const Ctrl& f) { return f.kind == Kind::Loop ? f.sig.np : f.sig.nr; }
    static const ValType* label_types(const Ctrl& f) { return f.kind == Kind::Loop ? f.sig.params : f.sig.results; }

    bool label(std::uint32_t& depth) {
        if (!c_.u32(depth)) return false;
        // The largest valid depth is ctrls_.size() - 1, which names the function itself and acts
        // like a return.
        if (depth >= ctrls_.size()) return err(fmt::format("unknown label {}", depth));
        return true;
    }
    // Depth 0 is the innermost block. The reference is good only until ctrls_ changes.
    Ctrl& frame_at(std::uint32_t depth) { return ctrls_[ctrls_.size() - 1 - depth]; }

    void add_fixup(Ctrl& f, std::uint32_t where, bool entry) {
        // The new entry points to the former head and becomes the head. Indices are used because
        // fixups_ may move its storage as it grows.
        fixups_.push_back(Fixup{where, entry, f.fixups});
        f.fixups = static_cast<std::int32_t>(fixups_.size() - 1);
    }

    // Called once per frame, when its end is known. Loops have no entries here, as their branches
    // get label_pc directly.
    void patch_fixups(const Ctrl& f, std::uint32_t target) {
        for (std::int32_t i = f.fixups; i >= 0; i = fixups_[static_cast<std::size_t>(i)].next) {
            const Fixup& x = fixups_[static_cast<std::size_t>(i)];
            if (x.entry) m_.br_targets[x.where].pc = target;
            else m_.code[x.where].a = target;
        }
    }

    // A branch to the label at `depth` with its values on top of the stack.
    void emit_branch(std::uint32_t depth, bool conditional) {
        if (!live()) return;
        Ctrl& f = frame_at(depth);
        const std::uint32_t arity = label_arity(f);
        // True if values lie between the label's height and the ones the branch carries. With
        // height 2, arity 1 and 4 values on the stack, 4 - 1 = 3 differs from 2, so one value must
        // be dropped and the dropping form is used; with 3 values a plain jump will do. This needs
        // the exact stack, so a condition must be popped before.
        const bool move = vals_.size() - arity != f.height;
        const Op op = conditional ? (move ? Op::BrIfDrop : Op::JumpIfNonZero) : (move ? Op::BrDrop : Op::Jump);
        const std::uint32_t at = pc();
        // For a forward branch label_pc is only a placeholder until patch_fixups writes the
        // target. The destination counts from the locals, since the operands lie behind them.
        emit(op, f.label_pc, move ? pack_branch(fn_.locals + f.height, arity) : 0);
        if (f.kind != Kind::Loop) add_fixup(f, at, false);
    }

    bool block_sig(Sig& s) {
        // The byte is only looked at first, because it may be a whole block type or the start of a
        // longer type index.
        std::uint8_t b = 0;
        if (!c_.peek(b)) return false;
        if (b == 0x40) {
            c_.skip(1);
            s = Sig{};
            return true;
        }
        // As a signed LEB128 number a single byte in this range is negative, which is how value
        // types are kept apart from type indices.
        if (b >= 0x40 && b < 0x80) {
            const std::size_t at = c_.pos();
            c_.skip(1);
            ValType t{};
            if (!val_type_from_code(c_, at, b, t)) return false;
            s = Sig{nullptr, 0, single(t), 1};
            return true;
        }
        const std::size_t at = c_.pos();
        std::int64_t x = 0;
        if (!c_.s33(x)) return false;
        // A negative number of several bytes gets here as well, so the sign is tested before the
        // cast.
        if (x < 0 || static_cast<std::uint64_t>(x) >= m_.types.size())
            return c_.fail_at(at, fmt::format("unknown block type {}", x));
        const FuncType& t = m_.types[static_cast<std::size_t>(x)];
        s = Sig{t.params.data(), static_cast<std::uint32_t>(t.params.size()), t.results.data(),
                static_cast<std::uint32_t>(t.results.size())};
        return true;
    }

    bool index(std::uint32_t& out, std::size_t limit, std::string_view what) {
        // Reads an index that must be below `limit`. Callers use the result as a subscript without
        // further checks, so this has to come first.
        if (!c_.u32(out)) return false;
        if (out >= limit) return err(fmt::format("unknown {} {}", what, out));
        return true;
    }
    bool memory_index(std::uint32_t& out) { return index(out, m_.memories.size(), "memory"); }
    bool table_index(std::uint32_t& out) { return index(out, m_.tables.size(), "table"); }

    bool memarg(std::uint32_t natural, std::uint32_t& memory, std::uint32_t& offset) {
        std::uint32_t align = 0;
        if (!c_.u32(align)) return false;
        // The flags hold log2 of the alignment in the low bits and 0x40 as a sign that a memory
        // index follows. 0x42 thus means alignment 4 with an explicit memory; without the bit
        // memory 0 is used.
        if (align >= 128) return err("malformed memory access flags");
        memory = 0;
        if ((align & 0x40) != 0) {
            align &= ~0x40u;
            if (!c_.u32(memory)) return false;
        }
        if (!c_.u32(offset)) return false;
        if (memory >= m_.memories.size()) return err(fmt::format("unknown memory {}", memory));
        // Both sides are logarithms: a 4-byte load has natural 2, so a flag value of 3 (8 bytes)
        // is refused.
        if (align > natural) return err("alignment must not be larger than natural");
        return true;
    }

    bool need_data_count() {
        // The data section comes after the code, so the number of segments is known here only if
        // the module announced it beforehand.
        if (!ctx_.data_count) return err("data count section required");
        return true;
    }

    bool call_types(const FuncType& t) {
        // Parameters go before results, so a function that takes and gives an i32 leaves the
        // height unchanged.
        return pop_all(t.params.data(), static_cast<std::uint32_t>(t.params.size())) &&
               push_all(t.results.data(), static_cast<std::uint32_t>(t.results.size()));
    }

    bool tail_call_types(const FuncType& t) {
        const FuncType& own = m_.types[fn_.type];
        // The called function returns straight to this function's caller, so the result types must
        // be equal. Nothing is pushed for the same reason; the callers then mark the code
        // unreachable.
        if (t.results != own.results) return err("type mismatch: a tail call must give the caller's results");
        return pop_all(t.params.data(), static_cast<std::uint32_t>(t.params.size()));
    }

    bool unary(ValType in, ValType out, Op op) {
        // Types are checked before anything is emitted. If one step fails, the rest is skipped and
        // the error goes up through run.
        if (!pop(in) || !push(out)) return false;
        emit(op);
        return true;
    }
    bool binary(ValType in, ValType out, Op op) {
        if (!pop(in) || !pop(in) || !push(out)) return false;
        emit(op);
        return true;
    }

    bool load(const Load& l) {
        std::uint32_t mem = 0, offset = 0;
        if (!memarg(l.natural, mem, offset) || !pop(ValType::I32) || !push(l.type)) return false;
        emit(l.op, mem, offset);
        return true;
    }
    bool store(const Load& s) {
        std::uint32_t mem = 0, offset = 0;
        // The value lies on top of the address, so it is popped first.
        if (!memarg(s.natural, mem, offset) || !pop(s.type) || !pop(ValType::I32)) return false;
        emit(s.op, mem, offset);
        return true;
    }

    // Reads n targets and one fallback, which is kept as the last element of targets_. The index
    // operand is popped first, so the heights seen below are those at the branch.
    bool br_table() {
        if (!pop(ValType::I32)) return false;
        std::uint32_t n = 0;
        const std::size_t count_at = c_.pos();
        if (!c_.u32(n)) return false;
        // Each label takes at least one byte, so a larger count cannot be true. The test keeps a
        // tiny module from asking for a huge table.
        if (n > c_.left()) return c_.fail_at(count_at, "branch table is larger than the bytes left");
        targets_.clear();
        for (std::uint32_t i = 0; i <= n; ++i) {
            std::uint32_t depth = 0;
            if (!label(depth)) return false;
            targets_.push_back(depth);
        }
        const Ctrl& fallback = frame_at(targets_.back());
        const std::uint32_t arity = label_arity(fallback);
        // Raised before use, so it differs from the 0 that new frames start with.
        ++table_no_;
        for (std::uint32_t i = 0; i < n; ++i) {
            Ctrl& f = frame_at(targets_[i]);
            if (label_arity(f) != arity) return err("type mismatch: branch table targets differ in arity");
            // A label that occurs many times in a table is checked once, which keeps long tables
            // cheap.
            if (f.table_mark == table_no_) continue;
            f.table_mark = table_no_;
            // Each target's types are checked against the same operands.
            const ValType* types = label_types(f);
            // The types found are kept and pushed back, not the label's types. An unknown operand
            // thus stays unknown for the next target, which may want another type.
            popped_.assign(arity, kUnknown);
            for (std::uint32_t k = arity; k-- > 0;)
                if (!pop(slot(types[k]), popped_[k])) return false;
            for (Slot s : popped_)
                if (!push(s)) return false;
        }
        if (live()) {
            const std::uint32_t first = static_cast<std::uint32_t>(m_.br_targets.size());
            for (std::uint32_t depth : targets_) {
                Ctrl& f = frame_at(depth);
                // Each entry has its own destination and arity, since the targets may lie at
                // different heights. A loop's pc is final here; the others are filled in through
                // the fixup.
                m_.br_targets.push_back(BrTarget{f.label_pc, fn_.locals + f.height, arity, 0});
                if (f.kind != Kind::Loop) add_fixup(f, static_cast<std::uint32_t>(m_.br_targets.size() - 1), true);
            }
            // The count includes the fallback: three targets and a fallback give 4 entries from
            // `first` on.
            emit(Op::BrTable, first, targets_.size());
        }
        if (!pop_all(label_types(fallback), arity)) return false;
        make_unreachable();
        return true;
    }

    // Handles the instructions behind the 0xFC prefix, whose number follows as a u32. Where two
    // indices are read, x and y follow the order of the bytes or of the emitted operands, so each
    // case must be read with its emit.
    bool misc() {
        std::uint32_t sub = 0;
        if (!c_.u32(sub)) return false;
        std::uint32_t x = 0, y = 0;
        switch (sub) {
            case 8:  // memory.init data memory
                if (!need_data_count() || !index(x, *ctx_.data_count, "data segment") || !memory_index(y)) return false;
                if (!pop(ValType::I32) || !pop(ValType::I32) || !pop(ValType::I32)) return false;
                // The bytes name the segment first, but the instruction carries the memory in `a`
                // and the segment in `b`.
                emit(Op::MemoryInit, y, x);
                return true;
            case 9:
                if (!need_data_count() || !index(x, *ctx_.data_count, "data segment")) return false;
                emit(Op::DataDrop, x);
                return true;
            case 10:  // memory.copy destination source
                if (!memory_index(x) || !memory_index(y)) return false;
                if (!pop(ValType::I32) || !pop(ValType::I32) || !pop(ValType::I32)) return false;
                emit(Op::MemoryCopy, x, y);
                return true;
            case 11:
                if (!memory_index(x)) return false;
                if (!pop(ValType::I32) || !pop(ValType::I32) || !pop(ValType::I32)) return false;
                emit(Op::MemoryFill, x);
                return true;
            case 12:  // table.init segment table
                // The segment comes first in the bytes and goes into y, so that x is the table as
                // in the other table cases.
                if (!index(y, m_.elems.size(), "element segment") || !table_index(x)) return false;
                if (m_.elems[y].type != m_.tables[x].element) return err("type mismatch between the segment and the table");
                if (!pop(ValType::I32) || !pop(ValType::I32) || !pop(ValType::I32)) return false;
                emit(Op::TableInit, x, y);
                return true;
            case 13:
                if (!index(x, m_.elems.size(), "element segment")) return false;
                emit(Op::ElemDrop, x);
                return true;
            case 14:  // table.copy destination source
                if (!table_index(x) || !table_index(y)) return false;
                if (m_.tables[x].element != m_.tables[y].element) return err("type mismatch between the two tables");
                if (!pop(ValType::I32) || !pop(ValType::I32) || !pop(ValType::I32)) return false;
                emit(Op::TableCopy, x, y);
                return true;
            case 15:
                if (!table_index(x)) return false;
                // Stack from the top: how many entries to add, then their initial reference. The
                // push is the instruction's i32 result.
                if (!pop(ValType::I32) || !pop(m_.tables[x].element) || !push(ValType::I32)) return false;
                emit(Op::TableGrow, x);
                return true;
            case 16:
                if (!table_index(x) || !push(ValType::I32)) return false;
                emit(Op::TableSize, x);
                return true;
            case 17:
                if (!table_index(x)) return false;
                if (!pop(ValType::I32) || !pop(m_.tables[x].element) || !pop(ValType::I32)) return false;
                emit(Op::TableFill, x);
                return true;
            default:
                if (sub <= 7) return err(fmt::format("floating-point instruction 0xfc {} is not supported", sub));
                return err(fmt::format("invalid instruction 0xfc {}", sub));
        }
    }

    bool instruction() {
        // Noted before the opcode is read, so that err points at the opcode itself.
        op_at_ = c_.pos();
        std::uint8_t op = 0;
        if (!c_.u8(op)) return false;
        std::uint32_t x = 0, y = 0;
        switch (op) {
            case 0x00:
                emit(Op::Unreachable);
                make_unreachable();
                return true;
            case 0x01: return true;
            case 0x02:
            case 0x03: {
                Sig s;
                // The parameters are taken off the outer block first; push_ctrl then records the
                // lower height and gives them to the inner one.
                if (!block_sig(s) || !pop_all(s.params, s.np)) return false;
                return push_ctrl(op == 0x02 ? Kind::Block : Kind::Loop, s);
            }
            case 0x04: {
                Sig s;
                if (!block_sig(s) || !pop(ValType::I32) || !pop_all(s.params, s.np)) return false;
                std::uint32_t jump = kNone;
                if (live()) {
                    // The jump belongs to the outer block and must be emitted before push_ctrl.
                    // Its target stays open until the else or the end is reached.
                    jump = pc();
                    emit(Op::JumpIfZero);
                }
                if (!push_ctrl(Kind::If, s)) return false;
                ctrls_.back().else_jump = jump;
                return true;
            }
            case 0x05: {
                if (ctrls_.back().kind != Kind::If) return err("else without a matching if");
                // The first arm must leave the results, exactly as at the end of a block.
                if (!close_frame()) return false;
                Ctrl& f = ctrls_.back();
                if (live()) {
                    // A first arm that can reach this point must jump over the second. The fixup
                    // is noted first, while pc() is still the place of the jump.
                    add_fixup(f, pc(), false);
                    emit(Op::Jump);
                }
                // Set after the jump above, so a false condition lands on the first instruction of
                // the second arm.
                if (f.else_jump != kNone) m_.code[f.else_jump].a = pc();
                // Cleared so that end() does not patch the same jump again.
                f.else_jump = kNone;
                f.kind = Kind::Else;
                // The second arm is reachable through the condition even if the first ended in a
                // branch. In a block opened in unreachable code `dead` still holds it back.
                f.unreachable = false;
                return push_all(f.sig.params, f.sig.np);
            }
            case 0x0B: return end();
            case 0x0C:
                if (!label(x) || !pop_all(label_types(frame_at(x)), label_arity(frame_at(x)))) return false;
                // The values were checked; the branch moves them as they stand.
                vals_.resize(vals_.size() + label_arity(frame_at(x)), kUnknown);
                emit_branch(x, false);
                make_unreachable();
                return true;
            case 0x0D: {
                if (!label(x) || !pop(ValType::I32)) return false;
                const Ctrl& f = frame_at(x);
                const ValType* types = label_types(f);
                const std::uint32_t arity = label_arity(f);
                // The values stay when the branch is not taken. Pushing the label's types gives
                // unknown operands a definite type from here on.
                if (!pop_all(types, arity) || !push_all(types, arity)) return false;
                emit_branch(x, true);
                return true;
            }
            case 0x0E: return br_table();
            case 0x0F: {
                // The outermost frame gives the results whatever the nesting, but they are popped
                // from the current block.
                const Ctrl& f = ctrls_.front();
                if (!pop_all(f.sig.results, f.sig.nr)) return false;
                emit(Op::Return, f.sig.nr);
                make_unreachable();
                return true;
            }
            case 0x10:
                if (!index(x, m_.func_types.size(), "function") || !call_types(m_.types[m_.func_types[x]])) return false;
                emit(Op::Call, x);
                return true;
            case 0x11:
                if (!index(y, m_.types.size(), "type") || !table_index(x)) return false;
                if (m_.tables[x].element != ValType::FuncRef) return err("call_indirect needs a table of funcref");
                // The table index lies above the arguments, so it is popped before them.
                if (!pop(ValType::I32) || !call_types(m_.types[y])) return false;
                emit(Op::CallIndirect, y, x);
                return true;
            case 0x12:
                if (!index(x, m_.func_types.size(), "function") || !tail_call_types(m_.types[m_.func_types[x]]))
                    return false;
                emit(Op::ReturnCall, x);
                make_unreachable();
                return true;
            case 0x13:
                if (!index(y, m_.types.size(), "type") || !table_index(x)) return false;
                if (m_.tables[x].element != ValType::FuncRef) return err("call_indirect needs a table of funcref");
                if (!pop(ValType::I32) || !tail_call_types(m_.types[y])) return false;
                emit(Op::ReturnCallIndirect, y, x);
                make_unreachable();
                return true;
            case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x18: case 0x19:
                return err("exception-handling instructions are not supported");
            case 0x1A:
                if (!pop()) return false;
                emit(Op::Drop);
                return true;
            case 0x1B: {
                Slot a = 0, b = 0;
                // The condition is on top, then the two candidates.
                if (!pop(ValType::I32) || !pop(kUnknown, a) || !pop(kUnknown, b)) return false;
                const auto is_ref_slot = [](Slot s) { return s != kUnknown && is_ref(static_cast<ValType>(s)); };
                if (is_ref_slot(a) || is_ref_slot(b)) return err("type mismatch: select without a type needs numbers");
                if (a != b && a != kUnknown && b != kUnknown) return err("type mismatch: select operands differ");
                // If one type is unknown, the other is the better knowledge; if both are, the
                // result stays unknown.
                if (!push(a == kUnknown ? b : a)) return false;
                emit(Op::Select);
                return true;
            }
            case 0x1C: {
                std::uint32_t n = 0;
                ValType t{};
                if (!c_.u32(n)) return false;
                if (n != 1) return err("invalid result arity of a typed select");
                if (!read_val_type(c_, t)) return false;
                if (!pop(ValType::I32) || !pop(t) || !pop(t) || !push(t)) return false;
                emit(Op::Select);
                return true;
            }
            case 0x20:
                if (!index(x, locals_.size(), "local") || !push(locals_[x])) return false;
                emit(Op::LocalGet, x);
                return true;
            case 0x21:
                if (!index(x, locals_.size(), "local") || !pop(locals_[x])) return false;
                emit(Op::LocalSet, x);
                return true;
            case 0x22:
                // The value stays on the stack. The pop is there for the check, and the push
                // restores it with the local's type.
                if (!index(x, locals_.size(), "local") || !pop(locals_[x]) || !push(locals_[x])) return false;
                emit(Op::LocalTee, x);
                return true;
            case 0x23:
                if (!index(x, m_.globals.size(), "global") || !push(m_.globals[x].type)) return false;
                emit(Op::GlobalGet, x);
                return true;
            case 0x24:
                if (!index(x, m_.globals.size(), "global")) return false;
                if (!m_.globals[x].is_mutable) return err(fmt::format("global {} is immutable", x));
                if (!pop(m_.globals[x].type)) return false;
                emit(Op::GlobalSet, x);
                return true;
            case 0x25:
                if (!table_index(x) || !pop(ValType::I32) || !push(m_.tables[x].element)) return false;
                emit(Op::TableGet, x);
                return true;
            case 0x26:
                if (!table_index(x) || !pop(m_.tables[x].element) || !pop(ValType::I32)) return false;
                emit(Op::TableSet, x);
                return true;
            case 0x28: return load({Op::I32Load, 2, ValType::I32});
            case 0x29: return load({Op::I64Load, 3, ValType::I64});
            case 0x2C: return load({Op::I32Load8S, 0, ValType::I32});
            case 0x2D: return load({Op::I32Load8U, 0, ValType::I32});
            case 0x2E: return load({Op::I32Load16S, 1, ValType::I32});
            case 0x2F: return load({Op::I32Load16U, 1, ValType::I32});
            case 0x30: return load({Op::I64Load8S, 0, ValType::I64});
            case 0x31: return load({Op::I64Load8U, 0, ValType::I64});
            case 0x32: return load({Op::I64Load16S, 1, ValType::I64});
            case 0x33: return load({Op::I64Load16U, 1, ValType::I64});
            case 0x34: return load({Op::I64Load32S, 2, ValType::I64});
            case 0x35: return load({Op::I64Load32U, 2, ValType::I64});
            case 0x36: return store({Op::I32Store, 2, ValType::I32});
            case 0x37: return store({Op::I64Store, 3, ValType::I64});
            case 0x3A: return store({Op::I32Store8, 0, ValType::I32});
            case 0x3B: return store({Op::I32Store16, 1, ValType::I32});
            case 0x3C: return store({Op::I64Store8, 0, ValType::I64});
            case 0x3D: return store({Op::I64Store16, 1, ValType::I64});
            case 0x3E: return store({Op::I64Store32, 2, ValType::I64});
            case 0x3F:
                if (!memory_index(x) || !push(ValType::I32)) return false;
                emit(Op::MemorySize, x);
                return true;
            case 0x40:
                if (!memory_index(x) || !pop(ValType::I32) || !push(ValType::I32)) return false;
                emit(Op::MemoryGrow, x);
                return true;
            case 0x41: {
                std::int32_t v = 0;
                if (!c_.s32(v) || !push(ValType::I32)) return false;
                // The 32-bit value is zero-extended into the operand: -1 is stored as
                // 0x00000000FFFFFFFF.
                emit(Op::Const, 0, static_cast<std::uint32_t>(v));
                return true;
            }
            case 0x42: {
                std::int64_t v = 0;
                if (!c_.s64(v) || !push(ValType::I64)) return false;
                emit(Op::Const, 0, static_cast<std::uint64_t>(v));
                return true;
            }
            case 0x45: return unary(ValType::I32, ValType::I32, Op::I32Eqz);
            case 0x50: return unary(ValType::I64, ValType::I32, Op::I64Eqz);
            case 0x67: case 0x68: case 0x69:
                // The operation is found by distance, so Op must list these in opcode order
                // without gaps: 0x68 is I32Clz plus 1. The same holds for the ranges at the end of
                // this function.
                return unary(ValType::I32, ValType::I32, static_cast<Op>(static_cast<int>(Op::I32Clz) + (op - 0x67)));
            case 0x79: case 0x7A: case 0x7B:
                return unary(ValType::I64, ValType::I64, static_cast<Op>(static_cast<int>(Op::I64Clz) + (op - 0x79)));
            case 0xA7: return unary(ValType::I64, ValType::I32, Op::I32WrapI64);
            case 0xAC: return unary(ValType::I32, ValType::I64, Op::I64ExtendI32S);
            case 0xAD: return unary(ValType::I32, ValType::I64, Op::I64ExtendI32U);
            case 0xC0: return unary(ValType::I32, ValType::I32, Op::I32Extend8S);
            case 0xC1: return unary(ValType::I32, ValType::I32, Op::I32Extend16S);
            case 0xC2: return unary(ValType::I64, ValType::I64, Op::I64Extend8S);
            case 0xC3: return unary(ValType::I64, ValType::I64, Op::I64Extend16S);
            case 0xC4: return unary(ValType::I64, ValType::I64, Op::I64Extend32S);
            case 0xD0: {
                ValType t{};
                if (!read_ref_type(c_, t) || !push(t)) return false;
                // A null reference is the value 0, so a plain constant is enough.
                emit(Op::Const, 0, 0);
                return true;
            }
            case 0xD1: {
                Slot got = 0;
                if (!pop(kUnknown, got)) return false;
                if (got != kUnknown && !is_ref(static_cast<ValType>(got)))
                    return err(fmt::format("type mismatch: expected a reference but got {}", slot_name(got)));
                if (!push(ValType::I32)) return false;
                // Null is 0, so the 64-bit zero test answers whether a reference is null and no
                // separate instruction is needed.
                emit(Op::I64Eqz);
                return true;
            }
            case 0xD2:
                if (!index(x, m_.func_types.size(), "function")) return false;
                // The index was checked just above, which this subscript needs. Functions not
                // declared as referable are refused.
                if (!ctx_.declared_refs[x]) return err(fmt::format("undeclared function reference {}", x));
                if (!push(ValType::FuncRef)) return false;
                emit(Op::RefFunc, x);
                return true;
            case 0xFC: return misc();
            case 0xFD: return err("SIMD instructions are not supported");
            case 0xFE: return err("atomic instructions are not supported");
            default: break;
        }
        if (op >= 0x46 && op <= 0x4F)
            return binary(ValType::I32, ValType::I32, static_cast<Op>(static_cast<int>(Op::I32Eq) + (op - 0x46)));
        if (op >= 0x51 && op <= 0x5A)
            return binary(ValType::I64, ValType::I32, static_cast<Op>(static_cast<int>(Op::I64Eq) + (op - 0x51)));
        if (op >= 0x6A && op <= 0x78)
            return binary(ValType::I32, ValType::I32, static_cast<Op>(static_cast<int>(Op::I32Add) + (op - 0x6A)));
        if (op >= 0x7C && op <= 0x8A)
            return binary(ValType::I64, ValType::I64, static_cast<Op>(static_cast<int>(Op::I64Add) + (op - 0x7C)));
        // Kept apart from invalid opcodes, because load_rule_hook looks for the word "float" in
        // the message.
        if (is_float_opcode(op)) return err(fmt::format("floating-point instruction 0x{:02x} is not supported", op));
        return err(fmt::format("invalid instruction 0x{:02x}", op));
    }

    bool end() {
        Ctrl& f = ctrls_.back();
        if (f.kind == Kind::If) {
            // Without an else the parameters pass through as the results.
            const bool same = f.sig.np == f.sig.nr && std::equal(f.sig.params, f.sig.params + f.sig.np, f.sig.results);
            // A false condition skips the body, so the parameters themselves become the results;
            // an if that takes nothing and gives an i32 therefore fails here.
            if (!same) return err("type mismatch: an if without else must give back its parameters");
        }
        if (!close_frame()) return false;
        if (f.kind == Kind::Func) {
            // Always there, also after unreachable code: branches to the
            // function's label land on it.
            const std::uint32_t at = pc();
            m_.code.push_back(Ins{Op::Return, 0, f.sig.nr, 0});
            patch_fixups(f, at);
            ctrls_.pop_back();
            return true;
        }
        // Branches to this block land on the next instruction emitted, which is the first one
        // after the block.
        patch_fixups(f, pc());
        // Only an if without an else still has this jump open; it then leads past the body.
        if (f.else_jump != kNone) m_.code[f.else_jump].a = pc();
        // Copied because `f` refers into ctrls_ and is gone after the pop.
        const Sig sig = f.sig;
        ctrls_.pop_back();
        // Pushed onto the outer block, whose own state decides from here on whether code is
        // emitted, even if the inner one ended in a branch.
        return push_all(sig.results, sig.nr);
    }

    Cursor& c_;
    Module& m_;
    FunctionCode& fn_;
    std::span<const ValType> locals_;
    const BodyContext& ctx_;
    std::vector<Slot> vals_;
    std::vector<Ctrl> ctrls_;
    std::vector<Fixup> fixups_;
    // Like popped_, scratch space for br_table, kept as a member so that its storage is reused
    // from one table to the next.
    std::vector<std::uint32_t> targets_;
    std::vector<Slot> popped_;
    std::uint32_t max_height_ = 0;
    std::uint32_t table_no_ = 0;
    std::size_t op_at_ = 0;
};

}  // namespace

// On failure the code and branch targets emitted so far stay in the module, so the caller must not
// use it.
bool compile_body(Cursor& c, Module& m, FunctionCode& fn, std::span<const ValType> locals, const BodyContext& ctx) {
    return Compiler(c, m, fn, locals, ctx).run();
}

}  // namespace hm::hooks::wasm::detail

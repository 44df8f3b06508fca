// The schema walk of the block-tree reader. An object is defined inline at its
// first reference, so the object graph nests as deep as its longest chain of
// first references; the walk keeps its own stack of frames on the heap
// instead of recursing, and a crafted chain cannot exhaust the call stack.
#include <algorithm>
#include <bit>

#include "hm/formats/save_fields/value_readers.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "section_blocks.hpp"

namespace hm::formats {
namespace {

using save_tree_detail::close_section_block;
using save_tree_detail::enter_section_block;
using save_tree_detail::kHeapBlockCost;
using save_tree_detail::open_section_block;

// Lists reserve at most this many elements ahead; longer ones grow as read.
constexpr std::uint64_t kListReserve = 65536;

struct Frame {
    enum class Kind : std::uint8_t { Table, List, Block, Object };
    Kind kind = Kind::Table;
    std::uint32_t version = 0;
    // Table: the descriptors, the next one, the list being filled.
    FieldTable table;
    std::size_t next = 0;
    Fields* list = nullptr;
    // List and Rest: the element table and the elements.
    FieldTable element;
    std::vector<Fields>* items = nullptr;
    bool rest = false;
    std::uint64_t left = 0;           // List: elements still to read
    std::uint64_t element_start = 0;  // Rest: where the last element began
    // Block: its frame and the enclosing limit.
    CrsBlockFrame block;
    std::uint64_t saved_limit = 0;
    // Object: its index and the offset of its index word.
    std::uint32_t index = 0;
    std::uint64_t at = 0;
};

// What the tree's parts take in memory, for the section's budget: an entry,
// a list element (its entry list) and an object (its map node).
constexpr std::uint64_t kEntryCost = sizeof(SaveField);
constexpr std::uint64_t kElementCost = sizeof(Fields) + kHeapBlockCost;
constexpr std::uint64_t kObjectCost = sizeof(SavedObjects::value_type) + 32 + kHeapBlockCost;

// Appends (name, T(args...)) without a temporary value.
template <class T, class... Args>
void put(Fields& list, std::string_view name, Args&&... args) {
    SaveField& f = list.emplace_back();
    f.name = name;
    f.value.template emplace<T>(std::forward<Args>(args)...);
}

// Indices below this are marked in the cursor's bit set; real saves number
// their objects from 1 up, so this covers towns far larger than any game makes.
constexpr std::uint32_t kMarkedIndices = 1u << 22;

bool is_marked(const SaveTreeCursor& c, std::uint32_t index) {
    const std::size_t word = index >> 6;
    return index < kMarkedIndices && word < c.read_indices.size() && ((c.read_indices[word] >> (index & 63)) & 1u) != 0;
}

void set_mark(SaveTreeCursor& c, std::uint32_t index, bool on) {
    if (index >= kMarkedIndices) return;
    const std::size_t word = index >> 6;
    if (word >= c.read_indices.size()) {
        if (!on) return;
        c.read_indices.resize(std::max<std::size_t>(word + 1, 2 * c.read_indices.size()));
    }
    const std::uint64_t bit = std::uint64_t{1} << (index & 63);
    if (on) c.read_indices[word] |= bit;
    else c.read_indices[word] &= ~bit;
}

// The frame stack of the walks of one thread, kept between walks: a save
// makes a walk per reference of its root lists, thousands of them. A walk
// never starts another, so one stack serves them all.
std::vector<Frame>& frame_stack() {
    thread_local std::vector<Frame> stack;
    return stack;
}

// Frames of a crafted deep chain are not kept once its walk ends.
constexpr std::size_t kKeptFrames = 4096;

class Walk {
public:
    explicit Walk(SaveTreeCursor& c) : c_(c), r_(c.reader), stack_(frame_stack()) { stack_.clear(); }
    ~Walk() {
        stack_.clear();
        if (stack_.capacity() > kKeptFrames) std::vector<Frame>().swap(stack_);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    FormatResult<void> fields(FieldTable table, std::uint32_t version, Fields& out) {
        push_table(table, version, &out);
        return run();
    }

    FormatResult<SavePtr> object_ref() {
        HM_TRY(SavePtr ptr, begin_ref());
        HM_CHECK(run());
        return ptr;
    }

private:
    SaveTreeCursor& c_;
    CrsReader& r_;
    std::vector<Frame>& stack_;

    void push_table(FieldTable table, std::uint32_t version, Fields* list) {
        Frame& f = stack_.emplace_back();
        f.kind = Frame::Kind::Table;
        f.table = table;
        f.version = version;
        f.list = list;
    }

    FormatResult<void> charge(std::uint64_t bytes) { return save_tree_detail::charge_memory(c_, bytes); }

    // Reads the reference's words; a first occurrence enters the object into
    // the map at once (its node stays put while frames point into it) and
    // pushes the object's frames.
    FormatResult<SavePtr> begin_ref() {
        HM_TRY(const std::uint8_t flag, r_.read_u8());
        if (flag == 0) return SavePtr{};
        const std::uint64_t at = r_.position;
        HM_TRY(const std::uint32_t index, r_.read_u32());
        HM_TRY(const std::uint32_t second_index, r_.read_u32());
        HM_TRY(const std::uint32_t type_id, r_.read_u32());
        if (is_marked(c_, index)) return SavePtr{index};
        auto it = c_.objects.lower_bound(index);
        if (it != c_.objects.end() && it->first == index) return SavePtr{index};
        const auto type = schema_registry_get(type_id);
        if (!type) {
            return core::unsupported_error("object type {:#010x} (index {}) at {:#x}", type_id,
                                           static_cast<std::int32_t>(index), at);
        }
        HM_CHECK(charge(kObjectCost + kHeapBlockCost));
        if (index < kMarkedIndices && (index >> 6) >= c_.read_indices.size()) {
            // The bit set grows to twice its size at most; charge what it may take.
            HM_CHECK(charge(std::max<std::uint64_t>((index >> 6) + 1, 2 * c_.read_indices.size()) * 8));
        }
        it = c_.objects.emplace_hint(it, index, SavedObject{index, second_index, type_id, type->name, {}});
        set_mark(c_, index, true);
        it->second.fields.reserve(type->table.size);
        Frame& f = stack_.emplace_back();
        f.kind = Frame::Kind::Object;
        f.index = index;
        f.at = at;
        push_table(type->table, 0, &it->second.fields);
        return SavePtr{index};
    }

    // The error gets the context of every object being read, innermost
    // first; the objects being read leave the map, so that it holds only
    // objects that were read whole.
    FormatError fail(FormatError e) {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->kind != Frame::Kind::Object) continue;
            const auto node = c_.objects.find(it->index);
            const std::string_view type = node->second.type_name;
            switch (e.kind) {
                case FormatError::Kind::Truncated:
                    e = FormatError::format(fmt::format("truncated: wanted {} bytes at {:#x} [in {} at {:#x}]", e.wanted,
                                                        e.at, type, it->at));
                    break;
                case FormatError::Kind::Format:
                    e = FormatError::format(fmt::format("{} [in {} at {:#x}]", e.message, type, it->at));
                    break;
                case FormatError::Kind::Unsupported: break;
            }
            c_.objects.erase(node);
            set_mark(c_, it->index, false);
        }
        stack_.clear();
        return e;
    }

    FormatResult<void> run() {
        while (!stack_.empty()) {
            auto step = advance();
            if (!step) return std::unexpected(fail(std::move(step.error())));
        }
        return {};
    }

    // Steps the top frame until it ends or pushes a frame. A push may move
    // the stack, so the top is looked up again after every field.
    FormatResult<void> advance() {
        const std::size_t depth = stack_.size();
        switch (stack_.back().kind) {
            case Frame::Kind::Table:
                while (true) {
                    Frame& top = stack_[depth - 1];
                    if (top.next == top.table.size) {
                        stack_.pop_back();
                        return {};
                    }
                    const FieldDescriptor& d = top.table[top.next++];
                    HM_CHECK(field(d, top.version, *top.list));
                    if (stack_.size() != depth) return {};
                }
            case Frame::Kind::List: {
                Frame& top = stack_.back();
                const bool done = top.rest ? r_.position >= r_.limit : top.left == 0;
                if (done) {
                    stack_.pop_back();
                    return {};
                }
                if (top.rest) {
                    // An element that takes no bytes would never reach the limit.
                    if (!top.items->empty() && r_.position == top.element_start) {
                        return core::format_error("rest element reads no bytes at {:#x}", r_.position);
                    }
                    top.element_start = r_.position;
                } else {
                    --top.left;
                }
                HM_CHECK(charge(kElementCost + kHeapBlockCost));
                Fields& element = top.items->emplace_back();
                element.reserve(top.element.size);
                push_table(top.element, top.version, &element);
                return {};
            }
            case Frame::Kind::Block: {
                const Frame f = stack_.back();
                stack_.pop_back();
                return close_section_block(r_, f.block, f.saved_limit);
            }
            case Frame::Kind::Object: stack_.pop_back(); return {};
        }
        return {};
    }

    FormatResult<void> field(const FieldDescriptor& d, std::uint32_t version, Fields& list) {
        if (d.kind != FieldKind::Sub && d.kind != FieldKind::If) HM_CHECK(charge(kEntryCost));
        switch (d.kind) {
            case FieldKind::Bool: {
                HM_TRY(const std::uint8_t b, r_.read_u8());
                // A byte other than 0 and 1 is kept, so writing it back reproduces it.
                if (b <= 1) put<bool>(list, d.name, b == 1);
                else put<std::int8_t>(list, d.name, static_cast<std::int8_t>(b));
                return {};
            }
            case FieldKind::I8: {
                HM_TRY(const std::uint8_t b, r_.read_u8());
                put<std::int8_t>(list, d.name, static_cast<std::int8_t>(b));
                return {};
            }
            case FieldKind::I16: {
                HM_TRY(const std::uint16_t v, r_.read_u16());
                put<std::int16_t>(list, d.name, static_cast<std::int16_t>(v));
                return {};
            }
            case FieldKind::U16: {
                HM_TRY(const std::uint16_t v, r_.read_u16());
                put<std::uint16_t>(list, d.name, v);
                return {};
            }
            case FieldKind::I32: {
                HM_TRY(const std::int32_t v, r_.read_i32());
                put<std::int32_t>(list, d.name, v);
                return {};
            }
            case FieldKind::U32: {
                HM_TRY(const std::uint32_t v, r_.read_u32());
                put<std::uint32_t>(list, d.name, v);
                return {};
            }
            case FieldKind::Time: {
                HM_TRY(const std::int64_t v, r_.read_i64());
                put<std::int64_t>(list, d.name, v);
                return {};
            }
            case FieldKind::F32: {
                HM_TRY(const float v, r_.read_f32());
                put<float>(list, d.name, v);
                return {};
            }
            case FieldKind::Times: {
                std::vector<std::int64_t> v;
                v.reserve(std::min<std::uint64_t>(d.count, r_.remaining() / 8));
                for (std::uint32_t i = 0; i < d.count; ++i) {
                    HM_TRY(const std::int64_t x, r_.read_i64());
                    v.push_back(x);
                }
                HM_CHECK(charge(v.size() * 8 + kHeapBlockCost));
                put<std::vector<std::int64_t>>(list, d.name, std::move(v));
                return {};
            }
            case FieldKind::F32s: return words(d, d.count, true, list);
            case FieldKind::U32s: return words(d, d.count, false, list);
            case FieldKind::I32sBy:
            case FieldKind::F32sBy: {
                std::int32_t n = 0;
                for (const SaveField& f : list) {
                    if (f.name == d.by) {
                        n = read_int_value(f.value).value_or(0);
                        break;
                    }
                }
                return words(d, static_cast<std::uint32_t>(std::max(n, 0)), d.kind == FieldKind::F32sBy, list);
            }
            case FieldKind::Str:
            case FieldKind::WStr: {
                auto s = d.kind == FieldKind::Str ? crs_read_string(r_) : crs_read_wide_string(r_);
                if (!s) return std::unexpected(std::move(s.error()));
                HM_CHECK(charge(s->capacity() > 15 ? s->capacity() + 1 + kHeapBlockCost : 0));
                put<std::string>(list, d.name, std::move(*s));
                return {};
            }
            case FieldKind::Ext: {
                HM_TRY(const std::uint32_t id, r_.read_u32());
                put<SaveExt>(list, d.name, SaveExt{id});
                return {};
            }
            case FieldKind::Ptr: {
                // The entry goes in first; the object's own frames fill the
                // object map, not this list, so the order of entries is the same.
                HM_TRY(const SavePtr ptr, begin_ref());
                put<SavePtr>(list, d.name, ptr);
                return {};
            }
            case FieldKind::List:
            case FieldKind::Rest: {
                const bool rest = d.kind == FieldKind::Rest;
                std::uint64_t count = 0;
                if (!rest) {
                    HM_TRY(count, crs_read_count(r_));
                }
                put<SaveList>(list, d.name);
                auto& items = std::get<SaveList>(list.back().value).items;
                // Elements of the registered tables take at least one byte, so
                // more elements than bytes left cannot all be read.
                if (!rest) items.reserve(std::min({count, kListReserve, r_.remaining()}));
                Frame& f = stack_.emplace_back();
                f.kind = Frame::Kind::List;
                f.version = version;
                f.element = d.fields;
                f.rest = rest;
                f.left = count;
                f.items = &items;
                return {};
            }
            case FieldKind::Block: {
                HM_TRY(const CrsBlockFrame block, open_section_block(r_));
                const std::uint64_t saved_limit = enter_section_block(r_, block);
                HM_CHECK(charge(kHeapBlockCost));
                // The stored version governs the body; the descriptor's is for new blocks.
                put<SaveBlock>(list, d.name, SaveBlock{block.version, {}});
                Fields* inner = &std::get<SaveBlock>(list.back().value).fields;
                inner->reserve(d.fields.size);
                Frame& f = stack_.emplace_back();
                f.kind = Frame::Kind::Block;
                f.block = block;
                f.saved_limit = saved_limit;
                push_table(d.fields, block.version, inner);
                return {};
            }
            case FieldKind::Sub: push_table(d.fields, version, &list); return {};
            case FieldKind::If:
                if (field_condition_holds(d.condition, version, &list)) push_table(d.fields, version, &list);
                return {};
        }
        return {};
    }

    // n words read straight into the value's own array; Truncated (wanted 4)
    // at the first word that does not fit, before more than the bytes left
    // can justify is allocated.
    template <class T>
    FormatResult<void> word_run(const FieldDescriptor& d, std::uint64_t n, Fields& list) {
        std::vector<T> v;
        v.reserve(std::min<std::uint64_t>(n, r_.remaining() / 4));
        for (std::uint64_t i = 0; i < n; ++i) {
            HM_TRY(const std::uint32_t w, r_.read_u32());
            v.push_back(std::bit_cast<T>(w));
        }
        HM_CHECK(charge(v.size() * 4 + kHeapBlockCost));
        put<std::vector<T>>(list, d.name, std::move(v));
        return {};
    }

    FormatResult<void> words(const FieldDescriptor& d, std::uint64_t n, bool as_floats, Fields& list) {
        return as_floats ? word_run<float>(d, n, list) : word_run<std::uint32_t>(d, n, list);
    }
};

}  // namespace

FormatResult<void> read_fields(SaveTreeCursor& cursor, FieldTable table, std::uint32_t version, Fields& out) {
    return Walk(cursor).fields(table, version, out);
}

FormatResult<SavePtr> read_object_ref(SaveTreeCursor& cursor) { return Walk(cursor).object_ref(); }

}  // namespace hm::formats

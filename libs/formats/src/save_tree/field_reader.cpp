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

class Walk {
public:
    explicit Walk(SaveTreeCursor& c) : c_(c), r_(c.reader) {}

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
    std::vector<Frame> stack_;
    // Objects whose fields are being read; map nodes stay put while frames
    // point into them.
    std::map<std::uint32_t, SavedObject> in_progress_;

    void push_table(FieldTable table, std::uint32_t version, Fields* list) {
        Frame f;
        f.kind = Frame::Kind::Table;
        f.table = table;
        f.version = version;
        f.list = list;
        stack_.push_back(f);
    }

    // Reads the reference's words; a first occurrence pushes the object's frames.
    FormatResult<SavePtr> begin_ref() {
        HM_TRY(const std::uint8_t flag, r_.read_u8());
        if (flag == 0) return SavePtr{};
        const std::uint64_t at = r_.position;
        HM_TRY(const std::uint32_t index, r_.read_u32());
        HM_TRY(const std::uint32_t second_index, r_.read_u32());
        HM_TRY(const std::uint32_t type_id, r_.read_u32());
        if (c_.objects.contains(index) || in_progress_.contains(index)) return SavePtr{index};
        const auto type = schema_registry_get(type_id);
        if (!type) {
            return core::unsupported_error("object type {:#010x} (index {}) at {:#x}", type_id,
                                           static_cast<std::int32_t>(index), at);
        }
        SavedObject& object = in_progress_[index];
        object = SavedObject{index, second_index, type_id, type->name, {}};
        object.fields.reserve(type->table.size);
        Frame f;
        f.kind = Frame::Kind::Object;
        f.index = index;
        f.at = at;
        stack_.push_back(f);
        push_table(type->table, 0, &object.fields);
        return SavePtr{index};
    }

    // The error gets the context of every object being read, innermost first.
    FormatError with_context(FormatError e) const {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->kind != Frame::Kind::Object) continue;
            const std::string_view type = in_progress_.at(it->index).type_name;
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
        }
        return e;
    }

    FormatResult<void> run() {
        while (!stack_.empty()) {
            auto step = advance();
            if (!step) {
                FormatError e = with_context(std::move(step.error()));
                stack_.clear();
                return std::unexpected(std::move(e));
            }
        }
        return {};
    }

    // One step of the top frame. Frames may be pushed, so no reference into
    // the stack is kept across a push.
    FormatResult<void> advance() {
        Frame& top = stack_.back();
        switch (top.kind) {
            case Frame::Kind::Table: {
                if (top.next == top.table.size) {
                    stack_.pop_back();
                    return {};
                }
                const FieldDescriptor& d = top.table[top.next++];
                return field(d, top.version, *top.list);
            }
            case Frame::Kind::List: {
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
                top.items->emplace_back().reserve(top.element.size);
                push_table(top.element, top.version, &top.items->back());
                return {};
            }
            case Frame::Kind::Block: {
                const Frame f = top;
                stack_.pop_back();
                return close_section_block(r_, f.block, f.saved_limit);
            }
            case Frame::Kind::Object: {
                const std::uint32_t index = top.index;
                stack_.pop_back();
                auto node = in_progress_.extract(index);
                c_.objects.insert({index, std::move(node.mapped())});
                return {};
            }
        }
        return {};
    }

    FormatResult<void> field(const FieldDescriptor& d, std::uint32_t version, Fields& list) {
        switch (d.kind) {
            case FieldKind::Bool: {
                HM_TRY(const std::uint8_t b, r_.read_u8());
                // A byte other than 0 and 1 is kept, so writing it back reproduces it.
                if (b <= 1) list.push_back({d.name, b == 1});
                else list.push_back({d.name, static_cast<std::int8_t>(b)});
                return {};
            }
            case FieldKind::I8: {
                HM_TRY(const std::uint8_t b, r_.read_u8());
                list.push_back({d.name, static_cast<std::int8_t>(b)});
                return {};
            }
            case FieldKind::I16: {
                HM_TRY(const std::uint16_t v, r_.read_u16());
                list.push_back({d.name, static_cast<std::int16_t>(v)});
                return {};
            }
            case FieldKind::U16: {
                HM_TRY(const std::uint16_t v, r_.read_u16());
                list.push_back({d.name, v});
                return {};
            }
            case FieldKind::I32: {
                HM_TRY(const std::int32_t v, r_.read_i32());
                list.push_back({d.name, v});
                return {};
            }
            case FieldKind::U32: {
                HM_TRY(const std::uint32_t v, r_.read_u32());
                list.push_back({d.name, v});
                return {};
            }
            case FieldKind::Time: {
                HM_TRY(const std::int64_t v, r_.read_i64());
                list.push_back({d.name, v});
                return {};
            }
            case FieldKind::F32: {
                HM_TRY(const float v, r_.read_f32());
                list.push_back({d.name, v});
                return {};
            }
            case FieldKind::Times: {
                std::vector<std::int64_t> v;
                v.reserve(std::min<std::uint64_t>(d.count, r_.remaining() / 8));
                for (std::uint32_t i = 0; i < d.count; ++i) {
                    HM_TRY(const std::int64_t x, r_.read_i64());
                    v.push_back(x);
                }
                list.push_back({d.name, std::move(v)});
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
            case FieldKind::Str: {
                HM_TRY(std::string s, crs_read_string(r_));
                list.push_back({d.name, std::move(s)});
                return {};
            }
            case FieldKind::WStr: {
                HM_TRY(std::string s, crs_read_wide_string(r_));
                list.push_back({d.name, std::move(s)});
                return {};
            }
            case FieldKind::Ext: {
                HM_TRY(const std::uint32_t id, r_.read_u32());
                list.push_back({d.name, SaveExt{id}});
                return {};
            }
            case FieldKind::Ptr: {
                // The entry goes in first; the object's own frames fill the
                // object map, not this list, so the order of entries is the same.
                HM_TRY(const SavePtr ptr, begin_ref());
                list.push_back({d.name, ptr});
                return {};
            }
            case FieldKind::List:
            case FieldKind::Rest: {
                Frame f;
                f.kind = Frame::Kind::List;
                f.version = version;
                f.element = d.fields;
                f.rest = d.kind == FieldKind::Rest;
                SaveList value;
                if (!f.rest) {
                    HM_TRY(f.left, crs_read_count(r_));
                    // Every element of the tables takes at least one byte, so
                    // more elements than bytes left cannot all be read.
                    value.items.reserve(std::min({f.left, kListReserve, r_.remaining()}));
                }
                list.push_back({d.name, std::move(value)});
                f.items = &std::get<SaveList>(list.back().value).items;
                stack_.push_back(f);
                return {};
            }
            case FieldKind::Block: {
                Frame f;
                f.kind = Frame::Kind::Block;
                HM_TRY(f.block, open_section_block(r_));
                f.saved_limit = enter_section_block(r_, f.block);
                // The stored version governs the body; the descriptor's is for new blocks.
                list.push_back({d.name, SaveBlock{f.block.version, {}}});
                Fields* inner = &std::get<SaveBlock>(list.back().value).fields;
                inner->reserve(d.fields.size);
                stack_.push_back(f);
                push_table(d.fields, f.block.version, inner);
                return {};
            }
            case FieldKind::Sub: push_table(d.fields, version, &list); return {};
            case FieldKind::If:
                if (field_condition_holds(d.condition, version, &list)) push_table(d.fields, version, &list);
                return {};
        }
        return {};
    }

    FormatResult<void> words(const FieldDescriptor& d, std::uint64_t n, bool as_floats, Fields& list) {
        HM_TRY(std::vector<std::uint32_t> w, crs_collect_u32s_i32(r_, n));
        if (!as_floats) {
            list.push_back({d.name, std::move(w)});
            return {};
        }
        std::vector<float> f(w.size());
        std::transform(w.begin(), w.end(), f.begin(), [](std::uint32_t x) { return std::bit_cast<float>(x); });
        list.push_back({d.name, std::move(f)});
        return {};
    }
};

}  // namespace

FormatResult<void> read_fields(SaveTreeCursor& cursor, FieldTable table, std::uint32_t version, Fields& out) {
    return Walk(cursor).fields(table, version, out);
}

FormatResult<SavePtr> read_object_ref(SaveTreeCursor& cursor) { return Walk(cursor).object_ref(); }

}  // namespace hm::formats

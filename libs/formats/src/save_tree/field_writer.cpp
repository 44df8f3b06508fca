// The schema walk of the block-tree writer, on a stack of its own like the
// reader's: an object is written in full at its first reference, so the
// object graph nests as deep as its longest chain of first references.
#include <algorithm>
#include <bit>
#include <limits>

#include "hm/formats/save_tree/writer.hpp"

namespace hm::formats {
namespace {

// A suspended step of the walk; kind tells which members count, the others keep their defaults.
// The pointers lead into the caller's tree, so that tree must stay unchanged until the walk ends.
struct WriteFrame {
    enum class Kind : std::uint8_t { Table, List, Block };
    Kind kind = Kind::Table;
    // Handed down to Sub, If and list elements. A block's body takes the block's own stored
    // version instead, and an object's table starts at 0.
    std::uint32_t version = 0;
    // Table: the descriptors and the list; Sub and If frames share the cursor
    // of the frame that opened the list (owner, an index into the stack).
    FieldTable table;
    std::size_t next = 0;
    const Fields* list = nullptr;
    // An index and not a pointer, because a push may move the stack. A frame that opened its list
    // holds its own index here.
    std::size_t owner = 0;
    // The next entry of list to write. Only the owner's copy is read or advanced; in a Sub or If
    // frame it stays 0.
    std::size_t cursor = 0;
    // List and Rest.
    FieldTable element;
    const std::vector<Fields>* items = nullptr;
    std::size_t item = 0;
    // Block: where its size word goes.
    std::uint64_t size_offset = 0;
};

class WriteWalk {
public:
    // The stack belongs to one walk, while the slots with their written marks live in the writer
    // and carry over to the next walk.
    explicit WriteWalk(SaveTreeWriter& w) : w_(w), out_(w.writer) {}

    FormatResult<void> table(FieldTable table, std::uint32_t version, const Fields& list) {
        push_table(table, version, &list);
        return run();
    }

    // A null reference, or one to an object already written, pushes no frame, so run returns at
    // once.
    FormatResult<void> object_ref(SavePtr ptr) {
        HM_CHECK(begin_ref(ptr));
        return run();
    }

private:
    SaveTreeWriter& w_;
    CrsWriter& out_;
    std::vector<WriteFrame> stack_;

    // A frame that owns the cursor over its list and checks for leftovers.
    void push_table(FieldTable table, std::uint32_t version, const Fields* list) {
        WriteFrame f;
        f.table = table;
        f.version = version;
        f.list = list;
        // The size before the push is the index the new frame gets: with three frames on the
        // stack, it becomes frame 3 and owns itself.
        f.owner = stack_.size();
        stack_.push_back(f);
    }
    // A Sub or If frame: the same list and cursor as owner.
    void push_inner(FieldTable table, std::uint32_t version, const Fields* list, std::size_t owner) {
        WriteFrame f;
        f.table = table;
        f.version = version;
        f.list = list;
        f.owner = owner;
        stack_.push_back(f);
    }

    SaveTreeWriterSlot* slot_of(std::uint32_t index) {
        // The slots are filled once, at the first lookup, so objects added afterwards are not
        // found. They hold addresses of the objects, which must therefore stay in place. Without
        // an object map the slots stay empty and every non-null reference fails.
        if (!w_.slots_taken) {
            w_.slots_taken = true;
            if (w_.objects) {
                w_.slots.reserve(w_.objects->size());
                for (const auto& [at, object] : *w_.objects) w_.slots.push_back({at, &object, false});
            }
        }
        auto& slots = w_.slots;
        // Indices of a town's own objects run without gaps: the slot is
        // found at its offset, and by a binary search otherwise.
        if (!slots.empty() && index >= slots.front().index) {
            // With slots 5, 6, 7, index 7 gives offset 2 and hits directly. With slots 5, 6, 9,
            // index 9 gives offset 4, past the end, and the search below finds it. The test above
            // keeps the subtraction from wrapping.
            const std::uint64_t offset = std::uint64_t{index} - slots.front().index;
            if (offset < slots.size() && slots[offset].index == index) return &slots[offset];
        }
        // Needs the slots in ascending order of index, which is the order in which the object map
        // was walked.
        const auto it = std::lower_bound(slots.begin(), slots.end(), index,
                                         [](const SaveTreeWriterSlot& s, std::uint32_t i) { return s.index < i; });
        return it != slots.end() && it->index == index ? &*it : nullptr;
    }

    FormatResult<void> begin_ref(SavePtr ptr) {
        // A null reference is the single byte 0, with no index words after it; the reader stops at
        // that flag too.
        if (!ptr.index) {
            crs_writer_put_u8(out_, 0);
            return {};
        }
        const std::uint32_t index = *ptr.index;
        SaveTreeWriterSlot* found = slot_of(index);
        // Checked before the flag goes out, so an undefined object adds no bytes of its own. The
        // index is shown as signed: 0xFFFFFFFF appears as -1.
        if (found == nullptr) return core::format_error("object {} is not defined", static_cast<std::int32_t>(index));
        const SavedObject& object = *found->object;
        crs_writer_put_u8(out_, 1);
        crs_writer_put_u32(out_, index);
        crs_writer_put_u32(out_, object.second_index);
        crs_writer_put_u32(out_, object.type_id);
        // Marked before its fields, so a reference back to it from inside is
        // the short form, as the reader expects.
        if (found->written) return {};
        found->written = true;
        const auto type = schema_registry_get(object.type_id);
        if (!type) return core::unsupported_error("object type {:#010x}", object.type_id);
        // The object's fields are not written here but by run, once this frame is on top. That
        // keeps a long chain of references off the call stack.
        push_table(type->table, 0, &object.fields);
        return {};
    }

    FormatResult<void> run() {
        // Each step writes a field, pushes frames or pops one. The first error ends the walk;
        // bytes already written stay in the output and objects already marked stay marked.
        while (!stack_.empty()) {
            auto step = advance();
            if (!step) {
                stack_.clear();
                return step;
            }
        }
        return {};
    }

    FormatResult<void> advance() {
        // This reference dangles once a push moves the stack, so each case below takes what it
        // needs from top before it pushes.
        WriteFrame& top = stack_.back();
        switch (top.kind) {
            case WriteFrame::Kind::Table: {
                if (top.next == top.table.size) {
                    // A Sub frame at index 3 with owner 2 does not own the list: it ends without
                    // the check, since frame 2 may still have descriptors for the remaining
                    // entries.
                    const bool owns = top.owner == stack_.size() - 1;
                    // Entries left over would otherwise be dropped silently: with five entries and
                    // the cursor at 4, the last one matched no descriptor.
                    if (owns && top.cursor < top.list->size()) {
                        return core::format_error("field {} has no step to write it", (*top.list)[top.cursor].name);
                    }
                    stack_.pop_back();
                    return {};
                }
                // The step is counted before it runs, so that the walk goes on with the next
                // descriptor when it returns to this frame.
                const FieldDescriptor& d = top.table[top.next++];
                return field(d, stack_.size() - 1);
            }
            case WriteFrame::Kind::List: {
                if (top.item == top.items->size()) {
                    stack_.pop_back();
                    return {};
                }
                const Fields* element = &(*top.items)[top.item++];
                // Every element gets a frame that owns its own cursor, so missing and leftover
                // entries are caught per element.
                push_table(top.element, top.version, element);
                return {};
            }
            case WriteFrame::Kind::Block: {
                // Reached only when the body's table frame above has ended, so the body is
                // complete, objects first referenced inside it included, when the block is closed.
                crs_writer_end_block(out_, top.size_offset);
                stack_.pop_back();
                return {};
            }
        }
        return {};
    }

    FormatResult<void> field(const FieldDescriptor& d, std::size_t at) {
        // Version and owner are copied, and list refers to the tree and not to the frame, so all
        // three outlast a push.
        const std::uint32_t version = stack_[at].version;
        const Fields& list = *stack_[at].list;
        const std::size_t owner = stack_[at].owner;
        // Sub and If take no entry themselves, so they come before the cursor is touched. For the
        // entries A, B, C and the table A, Sub of B, C, the cursor is 1 when Sub is met and 2 when
        // its frame ends.
        if (d.kind == FieldKind::Sub) {
            push_inner(d.fields, version, &list, owner);
            return {};
        }
        if (d.kind == FieldKind::If) {
            // When the condition fails nothing is pushed; entries that belong to the skipped
            // fields then show up as a wrong name or as leftovers.
            if (field_condition_holds(d.condition, version, &list)) push_inner(d.fields, version, &list, owner);
            return {};
        }
        std::size_t& cursor = stack_[owner].cursor;
        // Entries must stand in the order of the table: each descriptor is compared with the entry
        // at the cursor only, and no search is made.
        if (cursor >= list.size()) return core::format_error("missing field {}", d.name);
        const SaveField& f = list[cursor];
        // An entry made from the table names the table's own text: the same
        // pointer spares the compare.
        if ((f.name.data() != d.name.data() || f.name.size() != d.name.size()) && f.name != d.name) {
            return core::format_error("expected field {}, found {}", d.name, f.name);
        }
        // Advanced before value runs, because value may push a frame and move the stack that this
        // reference points into.
        ++cursor;
        return value(d, f.value, version, list);
    }

    // The element count that the reader will take for a counted array.
    static std::uint64_t counted_by(const FieldDescriptor& d, const Fields& list) {
        // The first entry of that name decides, as in the reader. A missing entry, one without an
        // integer value or a negative one counts as 0, so a count of -3 accepts only an empty
        // array.
        for (const SaveField& f : list) {
            if (f.name == d.by) return static_cast<std::uint64_t>(std::max(read_int_value(f.value).value_or(0), 0));
        }
        return 0;
    }

    static FormatResult<void> check_count(const FieldDescriptor& d, std::uint64_t have, std::uint64_t want) {
        // These arrays are stored without a count of their own, so a wrong length would shift
        // everything after it: for three floats where the reader expects two, the third would be
        // read as the next field.
        if (have == want) return {};
        if (d.by.empty()) return core::format_error("field {} holds {} elements, expected {}", d.name, have, want);
        return core::format_error("field {} holds {} elements, but {} says {}", d.name, have, d.by, want);
    }

    template <class T>
    void put_words(const std::vector<T>& v) {
        for (const T x : v) {
            // The 4-byte types go out bit for bit, so a float is not converted to an integer. The
            // branch is resolved at compile time, as bit_cast does not accept types of different
            // sizes.
            if constexpr (sizeof(T) == 8) crs_writer_put_u64(out_, static_cast<std::uint64_t>(x));
            else crs_writer_put_u32(out_, std::bit_cast<std::uint32_t>(x));
        }
    }

    FormatResult<void> value(const FieldDescriptor& d, const SaveValue& v, std::uint32_t version, const Fields& list) {
        // The value must hold the kind that the descriptor calls for; nothing is converted. Each
        // mismatch breaks out of the switch to the error at the end.
        const SaveKind k = save_kind(v);
        switch (d.kind) {
            case FieldKind::Bool:
                if (k == SaveKind::Bool) {
                    crs_writer_put_u8(out_, std::get<bool>(v) ? 1 : 0);
                    return {};
                }
                // The reader keeps a byte other than 0 and 1 as I8. A byte of 0xFF is held as -1
                // and goes back out as 0xFF.
                if (k == SaveKind::I8) {
                    crs_writer_put_u8(out_, static_cast<std::uint8_t>(std::get<std::int8_t>(v)));
                    return {};
                }
                break;
            case FieldKind::I8:
                if (k == SaveKind::I8) {
                    crs_writer_put_u8(out_, static_cast<std::uint8_t>(std::get<std::int8_t>(v)));
                    return {};
                }
                break;
            case FieldKind::I16:
            case FieldKind::U16:
                if ((d.kind == FieldKind::I16 && k == SaveKind::I16) || (d.kind == FieldKind::U16 && k == SaveKind::U16)) {
                    // The sign does not matter to the bytes: -2 becomes 0xFFFE and is written low
                    // byte first, as FE FF.
                    const auto bits = k == SaveKind::I16 ? static_cast<std::uint16_t>(std::get<std::int16_t>(v))
                                                          : std::get<std::uint16_t>(v);
                    crs_writer_put_u8(out_, static_cast<std::uint8_t>(bits & 0xFF));
                    crs_writer_put_u8(out_, static_cast<std::uint8_t>(bits >> 8));
                    return {};
                }
                break;
            case FieldKind::I32:
                if (k == SaveKind::I32) {
                    crs_writer_put_i32(out_, std::get<std::int32_t>(v));
                    return {};
                }
                break;
            case FieldKind::U32:
                if (k == SaveKind::U32) {
                    crs_writer_put_u32(out_, std::get<std::uint32_t>(v));
                    return {};
                }
                break;
            case FieldKind::Ext:
                if (k == SaveKind::Ext) {
                    crs_writer_put_u32(out_, std::get<SaveExt>(v).id);
                    return {};
                }
                break;
            case FieldKind::Time:
                if (k == SaveKind::I64) {
                    crs_writer_put_u64(out_, static_cast<std::uint64_t>(std::get<std::int64_t>(v)));
                    return {};
                }
                break;
            case FieldKind::F32:
                if (k == SaveKind::F32) {
                    crs_writer_put_f32(out_, std::get<float>(v));
                    return {};
                }
                break;
            case FieldKind::Times:
                if (k == SaveKind::I64s) {
                    const auto& a = std::get<std::vector<std::int64_t>>(v);
                    HM_CHECK(check_count(d, a.size(), d.count));
                    put_words(a);
                    return {};
                }
                break;
            case FieldKind::F32s:
            case FieldKind::F32sBy:
                if (k == SaveKind::F32s) {
                    const auto& a = std::get<std::vector<float>>(v);
                    HM_CHECK(check_count(d, a.size(), d.kind == FieldKind::F32s ? d.count : counted_by(d, list)));
                    put_words(a);
                    return {};
                }
                break;
            case FieldKind::U32s:
            case FieldKind::I32sBy:
                // The reader holds I32sBy arrays as unsigned words too, so both kinds share this
                // case and negative elements keep their bits.
                if (k == SaveKind::U32s) {
                    const auto& a = std::get<std::vector<std::uint32_t>>(v);
                    HM_CHECK(check_count(d, a.size(), d.kind == FieldKind::U32s ? d.count : counted_by(d, list)));
                    put_words(a);
                    return {};
                }
                break;
            case FieldKind::Str:
                if (k == SaveKind::Str) {
                    crs_writer_write_string(out_, std::get<std::string>(v));
                    return {};
                }
                break;
            case FieldKind::WStr:
                // The tree has one string kind for both; the descriptor alone picks the form on
                // disk.
                if (k == SaveKind::Str) {
                    crs_writer_write_wide_string(out_, std::get<std::string>(v));
                    return {};
                }
                break;
            case FieldKind::Ptr:
                // At a first reference the object's table lands on top of the stack, so its
                // contents follow the reference words directly, before the next field of this
                // list.
                if (k == SaveKind::Ptr) return begin_ref(std::get<SavePtr>(v));
                break;
            case FieldKind::List:
            case FieldKind::Rest:
                if (k == SaveKind::List) {
                    const auto& items = std::get<SaveList>(v).items;
                    if (d.kind == FieldKind::List) {
                        // The reader takes the count as signed.
                        if (items.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                            return core::format_error("field {} holds {} elements, more than a count can say", d.name,
                                                      items.size());
                        }
                        // Rest gets no count: the reader takes elements until it reaches the
                        // enclosing limit.
                        crs_writer_put_u32(out_, static_cast<std::uint32_t>(items.size()));
                    }
                    WriteFrame f;
                    f.kind = WriteFrame::Kind::List;
                    f.version = version;
                    f.element = d.fields;
                    f.items = &items;
                    stack_.push_back(f);
                    return {};
                }
                break;
            case FieldKind::Block:
                if (k == SaveKind::Block) {
                    const auto& b = std::get<SaveBlock>(v);
                    // The block frame goes below the body's table, so it comes up again only after
                    // the body. The version stored in the block, not that of the enclosing list,
                    // goes into the header and governs the conditions in the body.
                    WriteFrame f;
                    f.kind = WriteFrame::Kind::Block;
                    f.size_offset = crs_writer_begin_block(out_, b.version);
                    stack_.push_back(f);
                    push_table(d.fields, b.version, &b.fields);
                    return {};
                }
                break;
            // field handles these two before it calls value.
            case FieldKind::Sub:
            case FieldKind::If: break;
        }
        return core::format_error("{} cannot write {}", field_descriptor_debug(d), save_value_debug(v));
    }
};

}  // namespace

// Starts with an empty stack, but an object written by an earlier call on the same writer is still
// marked and gets only its reference words here.
FormatResult<void> write_table(SaveTreeWriter& w, FieldTable table, std::uint32_t version, const Fields& list) {
    return WriteWalk(w).table(table, version, list);
}

FormatResult<void> write_object_ref(SaveTreeWriter& w, SavePtr ptr) { return WriteWalk(w).object_ref(ptr); }

}  // namespace hm::formats

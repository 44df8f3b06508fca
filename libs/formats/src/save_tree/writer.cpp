// The root block of the game-state section, written in the order the reader
// takes it, with defaults for the members that a state may lack.
#include <algorithm>
#include <bit>
#include <limits>

#include "count_writer.hpp"
#include "hm/formats/save_tree/writer.hpp"

namespace hm::formats {
namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

using save_tree_detail::put_count;

void put_u16(CrsWriter& w, std::uint16_t v) {
    crs_writer_put_u8(w, static_cast<std::uint8_t>(v & 0xFF));
    crs_writer_put_u8(w, static_cast<std::uint8_t>(v >> 8));
}

// The next free object index: past the highest index, and never below what
// the save already promised. An index that leaves no next one is refused,
// since the count would wrap to 0.
FormatResult<std::uint32_t> next_free_index(const SavedGameState& s) {
    std::uint32_t next = 0;
    if (!s.objects.empty()) {
        const std::uint32_t highest = s.objects.rbegin()->first;
        if (highest == kAllOnes) return core::format_error("object index {} leaves no next free index", highest);
        next = highest + 1;
    }
    if (s.next_index_block.size() >= 16) next = std::max(next, core::load_u32le(s.next_index_block.data() + 12));
    return next;
}

// A retained block is written as it is, so it must be one whole block.
FormatResult<void> check_retained(const std::vector<std::uint8_t>& b) {
    const bool whole = b.size() >= 16 && core::load_u32le(b.data()) == kBlockMarker &&
                       core::load_u32le(b.data() + 4) == b.size() - 12 &&
                       core::load_u32le(b.data() + b.size() - 4) == kBlockTerminator;
    if (!whole) return core::format_error("retained block of {} bytes is not one whole block", b.size());
    return {};
}

std::vector<std::uint8_t> encode_default_retained() {
    CrsWriter w;
    const std::uint64_t size = crs_writer_begin_block(w, 0);
    crs_writer_put_u32(w, 4096);
    for (int i = 0; i < 4096; ++i) {
        for (int k = 0; k < 4; ++k) crs_writer_put_u32(w, 0);
        crs_writer_put_i32(w, -1);
        crs_writer_put_u64(w, 0);
        crs_writer_put_u32(w, 0);
        crs_writer_put_f32(w, 1.0f);
        crs_writer_put_u32(w, 0);
    }
    for (std::uint8_t b : {0, 0, 1, 1, 1}) crs_writer_put_u8(w, b);
    crs_writer_end_block(w, size);
    return std::move(w.out);
}

// The block is the same in every state without one (about 180 KB): a state
// digest writes it for every town, so it is encoded once.
const std::vector<std::uint8_t>& default_retained() {
    static const std::vector<std::uint8_t> bytes = encode_default_retained();
    return bytes;
}

void write_default_retained(CrsWriter& w) { crs_writer_put_bytes(w, default_retained()); }

// Room for the bulk of the section up front, so that a large town's output
// is not copied over and over as it grows: the retained block, the cells
// (23 bytes at the least) and some bytes per object. Only a hint.
std::size_t expected_state_size(const SavedGameState& s) {
    const std::size_t retained = s.retained_block.empty() ? default_retained().size() : s.retained_block.size();
    return 4096 + retained + s.spawners.size() * 23 + s.objects.size() * 96;
}

FormatResult<void> write_object_refs(SaveTreeWriter& tw, const std::vector<SavePtr>& refs, std::string_view what) {
    HM_CHECK(put_count(tw.writer, refs.size(), what));
    for (const SavePtr& p : refs) HM_CHECK(write_object_ref(tw, p));
    return {};
}

FormatResult<void> write_scheduler(SaveTreeWriter& tw, const SavedGameState& s) {
    if (s.class_lists.size() != kClassLists) {
        return core::format_error("class_lists holds {} lists, expected {}", s.class_lists.size(), kClassLists);
    }
    if (s.scheduling.size() != s.entities.size()) {
        return core::format_error("scheduling holds {} entries for {} entities", s.scheduling.size(), s.entities.size());
    }
    CrsWriter& w = tw.writer;
    const std::uint64_t size = crs_writer_begin_block(w, s.scheduler_version);
    crs_writer_put_u64(w, s.scheduler_stamp);
    HM_CHECK(write_object_refs(tw, s.entities, "entities"));
    for (const auto& list : s.class_lists) HM_CHECK(write_object_refs(tw, list, "a class list"));
    for (const std::uint32_t word : s.scheduler_words) crs_writer_put_u32(w, word);
    for (const SchedulingEntry& e : s.scheduling) {
        crs_writer_put_u32(w, e.word_1);
        crs_writer_put_u32(w, e.word_2);
        crs_writer_put_u32(w, e.scheduler_class);
        crs_writer_put_u64(w, e.value);
    }
    crs_writer_end_block(w, size);
    return {};
}

FormatResult<void> write_spawners(SaveTreeWriter& tw, const SavedGameState& s) {
    CrsWriter& w = tw.writer;
    // Always version 4: the extra i16 of old entries is not written.
    const std::uint64_t size = crs_writer_begin_block(w, 4);
    crs_writer_put_u32(w, s.spawner_word);
    HM_CHECK(put_count(w, s.spawners.size(), "spawners"));
    for (const SpawnerEntry& e : s.spawners) {
        HM_CHECK(write_object_ref(tw, e.a));
        HM_CHECK(write_object_ref(tw, e.b));
        crs_writer_put_u32(w, e.word_1);
        crs_writer_put_u64(w, e.value);
        crs_writer_put_u8(w, e.byte);
        put_u16(w, static_cast<std::uint16_t>(e.short_1));
        crs_writer_put_u32(w, e.word_2);
        put_u16(w, static_cast<std::uint16_t>(e.short_2));
    }
    for (const std::int16_t t : s.spawner_tail) put_u16(w, static_cast<std::uint16_t>(t));
    crs_writer_end_block(w, size);
    return {};
}

FormatResult<void> write_root_body(SaveTreeWriter& tw, const SavedGameState& s) {
    CrsWriter& w = tw.writer;
    const std::uint32_t v = s.version;

    std::uint64_t size = crs_writer_begin_block(w, 0);
    HM_CHECK(put_count(w, s.references.size(), "the reference table"));
    std::map<std::string, std::uint32_t> ids;
    for (const auto& [id, name] : s.references) {
        crs_writer_put_u32(w, id);
        crs_writer_write_string(w, name);
        ids.emplace(name, id);  // a name under two ids keeps the lower one
    }
    crs_writer_end_block(w, size);
    w.ids = std::move(ids);

    HM_TRY(const std::uint32_t next, next_free_index(s));
    size = crs_writer_begin_block(w, 0);
    crs_writer_put_u32(w, next);
    crs_writer_end_block(w, size);

    for (std::size_t i = 0; i < 8; ++i) {
        if ((i == 5 && v < 1) || (i == 6 && v < 3)) {
            // The word would be lost: this root version has no room for it.
            if (s.header[i] != 0) {
                return core::format_error("header word {} is {}, but a root of version {} does not hold it", i + 1,
                                          s.header[i], v);
            }
            continue;
        }
        crs_writer_put_u32(w, s.header[i]);
    }
    if (s.generator_words.size() != kGeneratorWords) {
        return core::format_error("generator_words holds {} words, expected {}", s.generator_words.size(),
                                  kGeneratorWords);
    }
    for (const std::uint32_t word : s.generator_words) crs_writer_put_u32(w, word);
    crs_writer_write_string(w, s.town_name);
    crs_writer_put_u8(w, s.root_flag ? 1 : 0);
    HM_CHECK(write_object_ref(tw, s.root_object));
    HM_CHECK(write_table(tw, save_achievements_table(), 0, s.achievements));
    if (s.animations.empty()) {
        size = crs_writer_begin_block(w, 0);
        crs_writer_put_u32(w, 0);
        crs_writer_end_block(w, size);
    } else {
        HM_CHECK(write_table(tw, save_animations_table(), 0, s.animations));
    }
    if (s.retained_block.empty()) {
        write_default_retained(w);
    } else {
        HM_CHECK(check_retained(s.retained_block));
        crs_writer_put_bytes(w, s.retained_block);
    }
    if (!s.camera) return core::format_error("no camera");
    size = crs_writer_begin_block(w, 0);
    for (const float f : *s.camera) crs_writer_put_f32(w, f);
    crs_writer_end_block(w, size);
    HM_CHECK(write_scheduler(tw, s));
    if (!s.map) return core::format_error("no terrain");
    HM_CHECK(write_map_component(w, *s.map));
    HM_CHECK(write_table(tw, save_town_table(), 0, s.town));
    HM_CHECK(write_spawners(tw, s));
    HM_CHECK(write_table(tw, save_state_schema(v), 0, s.components));
    return {};
}

}  // namespace

FormatResult<std::vector<std::uint8_t>> save_write_state(const SavedGameState& state) {
    SaveTreeWriter tw;
    tw.writer.wide = state.wide_strings;
    tw.writer.out.reserve(expected_state_size(state));
    tw.objects = &state.objects;
    const std::uint64_t root = crs_writer_begin_block(tw.writer, state.version);
    HM_CHECK(write_root_body(tw, state));
    crs_writer_end_block(tw.writer, root);
    return std::move(tw.writer.out);
}

}  // namespace hm::formats

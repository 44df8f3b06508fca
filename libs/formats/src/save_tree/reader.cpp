// The root block of the game-state section: its fixed members in file order,
// coded by hand around the schema-driven tables.
#include <algorithm>
#include <bit>

#include "hm/formats/save_fields/value_readers.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "section_blocks.hpp"

namespace hm::formats {
namespace {

using save_tree_detail::charge_memory;
using save_tree_detail::close_section_block;
using save_tree_detail::enter_section_block;
using save_tree_detail::open_section_block;

// A block around body(reader, version) with the section's own messages.
template <class Body>
FormatResult<void> section_block(CrsReader& r, Body&& body) {
    // The previous limit lives in this call's own variable, so blocks can nest. If the body fails,
    // the limit stays narrowed, which does no harm because the error ends the whole parse.
    HM_TRY(const CrsBlockFrame frame, open_section_block(r));
    const std::uint64_t saved = enter_section_block(r, frame);
    HM_CHECK(body(frame.version));
    return close_section_block(r, frame, saved);
}

// A block kept as its bytes, marker to terminator; only its frame is checked.
FormatResult<std::vector<std::uint8_t>> retained_block(CrsReader& r) {
    // The limit is not narrowed and the body is not interpreted, so contents of any version pass
    // through unchanged to the writer.
    HM_TRY(const CrsBlockFrame frame, open_section_block(r));
    const auto begin = r.data.begin() + static_cast<std::ptrdiff_t>(frame.start);
    // The copy covers marker, size, version, body and terminator. With a size field of 4, meaning
    // no body, the terminator sits 12 bytes after the start and 16 bytes are copied, the least
    // that the writer's check_retained accepts.
    std::vector<std::uint8_t> bytes(begin, begin + static_cast<std::ptrdiff_t>(frame.terminator + 4 - frame.start));
    r.position = frame.terminator + 4;
    return bytes;
}

// Reads a count and then that many object references. The reservation is capped by the bytes left,
// so a count of a million with 100 bytes remaining reserves room for 100.
FormatResult<std::vector<SavePtr>> references(SaveTreeCursor& c) {
    HM_TRY(const std::uint32_t n, crs_read_count(c.reader));
    std::vector<SavePtr> out;
    // A reference takes at least its flag byte.
    out.reserve(std::min<std::uint64_t>(n, c.reader.remaining()));
    for (std::uint32_t i = 0; i < n; ++i) {
        // Charging for each element before it is read makes an excessive count fail on the memory
        // budget rather than grow the list without bound.
        HM_CHECK(charge_memory(c, sizeof(SavePtr)));
        HM_TRY(SavePtr p, read_object_ref(c));
        out.push_back(p);
    }
    return out;
}

// The ids read here are what read_root_body hands to the reader as its reference names, so this
// block has to come first.
FormatResult<void> read_references_block(SaveTreeCursor& c, SavedGameState& s) {
    CrsReader& r = c.reader;
    return section_block(r, [&](std::uint32_t) -> FormatResult<void> {
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        for (std::uint32_t i = 0; i < n; ++i) {
            HM_TRY(const std::uint32_t id, r.read_u32());
            HM_TRY(std::string name, crs_read_string(r));
            // A map node with its text.
            HM_CHECK(charge_memory(c, 96 + name.size()));
            s.references[id] = std::move(name);  // a repeated id keeps its last name
        }
        return {};
    });
}

// The class lists have no count of how many there are: exactly kClassLists are read, and the
// writer refuses any other number.
FormatResult<void> read_scheduler_block(SaveTreeCursor& c, SavedGameState& s) {
    CrsReader& r = c.reader;
    return section_block(r, [&](std::uint32_t version) -> FormatResult<void> {
        s.scheduler_version = version;
        HM_TRY(s.scheduler_stamp, r.read_u64());
        HM_TRY(s.entities, references(c));
        s.class_lists.clear();
        for (std::size_t i = 0; i < kClassLists; ++i) {
            HM_TRY(auto list, references(c));
            s.class_lists.push_back(std::move(list));
        }
        for (auto& w : s.scheduler_words) {
            HM_TRY(w, r.read_u32());
        }
        // The scheduling entries carry no count either; there is one for each entity, in the same
        // order. An entry takes 4 + 4 + 4 + 8 = 20 bytes, which bounds the reservation.
        s.scheduling.reserve(std::min<std::uint64_t>(s.entities.size(), r.remaining() / 20));
        for (std::size_t i = 0; i < s.entities.size(); ++i) {
            SchedulingEntry e;
            HM_TRY(e.word_1, r.read_u32());
            HM_TRY(e.word_2, r.read_u32());
            HM_TRY(e.scheduler_class, r.read_u32());
            HM_TRY(e.value, r.read_u64());
            s.scheduling.push_back(e);
        }
        return {};
    });
}

FormatResult<void> read_spawner_block(SaveTreeCursor& c, SavedGameState& s) {
    CrsReader& r = c.reader;
    return section_block(r, [&](std::uint32_t version) -> FormatResult<void> {
        HM_TRY(s.spawner_word, r.read_u32());
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        // An entry takes at least 25 bytes.
        s.spawners.reserve(std::min<std::uint64_t>(n, r.remaining() / 25));
        for (std::uint32_t i = 0; i < n; ++i) {
            SpawnerEntry e;
            HM_TRY(e.a, read_object_ref(c));
            HM_TRY(e.b, read_object_ref(c));
            HM_TRY(e.word_1, r.read_u32());
            HM_TRY(e.value, r.read_u64());
            HM_TRY(e.byte, r.read_u8());
            HM_TRY(const std::uint16_t s1, r.read_u16());
            // The cast keeps the bit pattern, so 0xFFFF becomes -1.
            e.short_1 = static_cast<std::int16_t>(s1);
            // Entries up to version 2 hold two more bytes here. They are dropped, but must be
            // stepped over or word_2 and everything after it would be read from the wrong place.
            if (version <= 2) HM_CHECK(r.skip(2));
            HM_TRY(e.word_2, r.read_u32());
            HM_TRY(const std::uint16_t s2, r.read_u16());
            e.short_2 = static_cast<std::int16_t>(s2);
            s.spawners.push_back(e);
        }
        for (auto& t : s.spawner_tail) {
            HM_TRY(const std::uint16_t v, r.read_u16());
            t = static_cast<std::int16_t>(v);
        }
        return {};
    });
}

// Flattens the pose into 13 floats: four and three words, then target, then orbit. The writer puts
// the array out in index order, so these positions are part of the file layout.
FormatResult<SaveCamera> read_camera(CrsReader& r) {
    HM_TRY(const ScenePose pose, read_scene_pose_block(r));
    SaveCamera cam{};
    // The words hold float bits, so they are reinterpreted and not converted: 0x3F800000 becomes
    // 1.0.
    for (std::size_t i = 0; i < 4; ++i) cam[i] = std::bit_cast<float>(pose.pose_a[i]);
    for (std::size_t i = 0; i < 3; ++i) cam[4 + i] = std::bit_cast<float>(pose.pose_b[i]);
    cam[7] = pose.camera_target.x;
    cam[8] = pose.camera_target.y;
    cam[9] = pose.camera_target.z;
    cam[10] = pose.camera_orbit.heading;
    cam[11] = pose.camera_orbit.pitch;
    cam[12] = pose.camera_orbit.distance;
    return cam;
}

// Reads the members strictly in file order, since no member is looked up by position or name.
// s.version must be set beforehand, as it decides which header words exist and which component
// schema applies.
FormatResult<void> read_root_body(SaveTreeCursor& c, SavedGameState& s) {
    CrsReader& r = c.reader;
    const std::uint32_t v = s.version;
    HM_CHECK(read_references_block(c, s));
    // The reader gets its own copy of the names, while s keeps the table for writing. It is set
    // before any later block is parsed.
    auto map = std::make_shared<ReferenceMap>();
    map->names = s.references;
    r.references = std::move(map);

    // Kept as raw bytes; the writer later takes the first body word, at offset 12, as a lower
    // bound for the next free index.
    HM_TRY(s.next_index_block, retained_block(r));
    for (std::size_t i = 0; i < 8; ++i) {
        // Index 5 is word 6 and index 6 is word 7. Version 0 therefore holds six words, versions 1
        // and 2 hold seven, and later ones all eight. A skipped word leaves its slot in s
        // untouched.
        if ((i == 5 && v < 1) || (i == 6 && v < 3)) continue;  // words 6 and 7 came later
        HM_TRY(s.header[i], r.read_u32());
    }
    HM_TRY(s.generator_words, crs_collect_u32s_i32(r, kGeneratorWords));
    HM_TRY(s.town_name, crs_read_string(r));
    HM_TRY(s.root_flag, crs_read_bool(r));
    HM_TRY(s.root_object, read_object_ref(c));
    HM_CHECK(read_fields(c, save_achievements_table(), 0, s.achievements));
    HM_CHECK(read_fields(c, save_animations_table(), 0, s.animations));
    HM_TRY(s.retained_block, retained_block(r));
    HM_TRY(s.camera, read_camera(r));
    HM_CHECK(read_scheduler_block(c, s));
    HM_TRY(s.map, read_scene_content_block(r));
    HM_CHECK(read_fields(c, save_town_table(), 0, s.town));
    HM_CHECK(read_spawner_block(c, s));
    HM_CHECK(read_fields(c, save_state_schema(v), 0, s.components));
    return {};
}

}  // namespace

std::uint64_t save_tree_budget_for_file(std::uint64_t file_bytes) {
    // Comparing by division keeps the multiplication from overflowing. If the budget were 100 and
    // the factor 8, then 100 / 8 = 12: a file of 13 bytes would take the full 100, one of 12 would
    // get 96. The clamp then lifts small results to the floor.
    const std::uint64_t scaled = file_bytes > kSaveTreeMemoryBudget / kSaveTreeMemoryPerFileByte
                                     ? kSaveTreeMemoryBudget
                                     : file_bytes * kSaveTreeMemoryPerFileByte;
    return std::clamp(scaled, kSaveTreeMemoryFloor, kSaveTreeMemoryBudget);
}

FormatResult<SavedGameState> save_parse_block_tree(Bytes section, std::uint64_t memory_budget) {
    SaveTreeCursor c(section, memory_budget);
    SavedGameState s;
    HM_TRY(const CrsBlockFrame root, save_tree_detail::open_section_block(c.reader));
    s.version = root.version;
    const std::uint64_t saved = enter_section_block(c.reader, root);
    HM_CHECK(read_root_body(c, s));
    HM_CHECK(close_section_block(c.reader, root, saved));
    // The objects are gathered in the cursor while the root body is read, so they are moved out
    // only once the whole block has closed.
    s.objects = std::move(c.objects);
    // The writer takes this flag back, so that strings are written in the form they were read in.
    s.wide_strings = c.reader.wide;
    return s;
}

}  // namespace hm::formats

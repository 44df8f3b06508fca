// The continuity record of a save and its place in the save file.
#include "hm/sim/persist/continuity.hpp"

#include <algorithm>
#include <bit>
#include <map>

#include <fmt/format.h>

#include "hm/core/byte_reader.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/commute/commute.hpp"
#include "hm/game/nature/environment/environment.hpp"
#include "hm/sim/driver/commands.hpp"

namespace hm::sim {

namespace {

constexpr std::string_view kSaveTarget = "hollenmark_sim::town::save";
constexpr std::uint32_t kMagic = 0x52434D48u;  // "HMCR"
// Version 1 ends after the job clock; version 2 adds the environment,
// version 3 the citizens' clocks; version 4 names the save's objects (a key
// byte after the game-state CRC, the clocks' citizens) and adds the entity
// order, the messages' buildings and the achievement tracker's turn;
// version 5 adds the place of the map's regions in their scheduler bucket;
// version 6 the regions' positions, the character tree's order, the
// tornadoes' runs and the citizens' walking speeds; version 7 the names
// players gave entities; version 8 the growing entities whose shown growth
// still moves.
constexpr std::uint32_t kVersion = 8;
// The index stored in the record's entry of the section table. The summary has 0 and the game
// state 1.
constexpr std::uint32_t kRecordIndex = 2;

// A length and the bytes after it.
void put_sized(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    // read_body takes these back with a count of one byte per element and then the bytes.
    core::append_u32le(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A count that the bytes left can hold at `each` bytes per element.
core::FormatResult<std::uint32_t> count(core::ByteReader& r, std::uint64_t each) {
    // Checks a count before any list is reserved by it, so a damaged count cannot ask for a huge
    // list: 1000 walks at 14 bytes need 14000 bytes left. For elements of varying size, `each` is
    // the smallest size.
    HM_TRY(const std::uint32_t n, r.read_u32());
    // The product is taken in 64 bits, because a 32-bit one could wrap and let a large count pass.
    if (static_cast<std::uint64_t>(n) * each > r.remaining()) return core::truncated_error(r.position, n * each);
    return n;
}

// Reads the parts in the order encode_continuity_record writes them, starting after the 12-byte
// header. Each later version only adds data, guarded by its number, and what an older record lacks
// keeps the defaults of ContinuityRecord. A new part needs a raised version, a guard here and the
// matching write.
core::FormatResult<ContinuityRecord> read_body(core::ByteReader& r, std::uint32_t version) {
    ContinuityRecord rec;
    if (version >= 4) {
        HM_TRY(const std::uint8_t keys, r.read_u8());
        // Checked before the cast, so that the enum gets no value besides 0 and 1.
        if (keys > 1) return core::format_error("record keys {}", keys);
        rec.keys = static_cast<RecordKeys>(keys);
    }
    HM_TRY(const std::uint32_t commute, count(r, 1));
    HM_TRY(const core::Bytes commute_bytes, r.read_bytes(commute));
    rec.commute.assign(commute_bytes.begin(), commute_bytes.end());
    // A walk takes at least 14 bytes: three 4-byte numbers and two flag bytes. The cells of a path
    // come on top and have a count of their own.
    HM_TRY(const std::uint32_t walks, count(r, 14));
    rec.walks.reserve(walks);
    for (std::uint32_t i = 0; i < walks; ++i) {
        WalkRecord w;
        HM_TRY(w.character, r.read_u32());
        HM_TRY(w.level, r.read_u32());
        HM_TRY(w.entry, r.read_u32());
        HM_TRY(const std::uint8_t waiting, r.read_u8());
        HM_TRY(const std::uint8_t pending, r.read_u8());
        // The pending byte has three states: 0 for no pending path, 1 for a pending path that is
        // empty of a result, 2 for one with cells following.
        if (waiting > 1 || pending > 2) return core::format_error("walk {}: flags {} and {}", i, waiting, pending);
        w.waiting = waiting == 1;
        // Fills the outer optional and leaves the inner one empty, which is not the same as having
        // no pending path.
        if (pending == 1) w.pending_path.emplace();
        if (pending == 2) {
            HM_TRY(const std::uint32_t cells, count(r, 4));
            std::vector<std::int32_t> path;
            path.reserve(cells);
            for (std::uint32_t k = 0; k < cells; ++k) {
                HM_TRY(const std::int32_t c, r.read_i32());
                path.push_back(c);
            }
            // A path of zero cells still fills both optionals, so it stays distinct from state 1.
            w.pending_path.emplace(std::move(path));
        }
        rec.walks.push_back(std::move(w));
    }
    // Each job is a pair of 4-byte numbers, its id and its mark.
    HM_TRY(const std::uint32_t jobs, count(r, 8));
    rec.job_pass_marks.reserve(jobs);
    for (std::uint32_t i = 0; i < jobs; ++i) {
        HM_TRY(const std::int32_t id, r.read_i32());
        HM_TRY(const std::int32_t mark, r.read_i32());
        rec.job_pass_marks.emplace_back(id, mark);
    }
    HM_TRY(rec.job_clock, r.read_i64());
    if (version >= 2) {
        HM_TRY(const std::uint32_t environment, count(r, 1));
        HM_TRY(const core::Bytes environment_bytes, r.read_bytes(environment));
        rec.environment.assign(environment_bytes.begin(), environment_bytes.end());
    }
    if (version >= 3) {
        // The size of a clock grew with the versions: 4 + 8 + 8 = 20 bytes, 24 with the citizen's
        // number in front, 29 with the speed flag and the 4-byte speed at the end.
        const std::uint64_t each = version >= 6 ? 29 : version >= 4 ? 24 : 20;
        HM_TRY(const std::uint32_t clocks, count(r, each));
        rec.citizen_clocks.reserve(clocks);
        for (std::uint32_t i = 0; i < clocks; ++i) {
            CitizenClock c;
            // Before version 4 a clock carried no number, and its place in the list names the
            // citizen.
            c.citizen = i;
            if (version >= 4) {
                HM_TRY(c.citizen, r.read_u32());
            }
            HM_TRY(const std::uint32_t origin, r.read_u32());
            // Floats travel as their bit patterns, so the value comes back exactly.
            c.age_origin = std::bit_cast<float>(origin);
            HM_TRY(c.age_lived, r.read_i64());
            HM_TRY(c.step_clock, r.read_i64());
            if (version >= 6) {
                HM_TRY(const std::uint8_t known, r.read_u8());
                // The speed's bytes are there even when the flag is 0, so they have to be read
                // either way to reach the next clock.
                HM_TRY(const std::uint32_t speed, r.read_u32());
                if (known > 1) return core::format_error("citizen clock {}: speed flag {}", i, known);
                if (known == 1) c.normal_speed = std::bit_cast<float>(speed);
            }
            rec.citizen_clocks.push_back(c);
        }
    }
    if (version >= 4) {
        HM_TRY(const std::uint32_t entities, count(r, 4));
        rec.entity_order.reserve(entities);
        for (std::uint32_t i = 0; i < entities; ++i) {
            HM_TRY(const std::uint32_t id, r.read_u32());
            rec.entity_order.push_back(id);
        }
        // A target takes 20 bytes: three 4-byte numbers and an 8-byte entity.
        HM_TRY(const std::uint32_t targets, count(r, 20));
        rec.message_targets.reserve(targets);
        for (std::uint32_t i = 0; i < targets; ++i) {
            MessageTarget t;
            HM_TRY(t.character, r.read_u32());
            HM_TRY(t.level, r.read_u32());
            HM_TRY(t.entry, r.read_u32());
            HM_TRY(t.entity, r.read_u64());
            rec.message_targets.push_back(t);
        }
        HM_TRY(rec.achievement_cursor, r.read_u64());
        // Each achievement has an 8-byte wait and a 1-byte flag. Reading them in pairs keeps the
        // two lists equally long, which apply_achievement_continuity asks for.
        HM_TRY(const std::uint32_t achievements, count(r, 9));
        rec.achievement_waits.reserve(achievements);
        rec.achievements_done.reserve(achievements);
        for (std::uint32_t i = 0; i < achievements; ++i) {
            HM_TRY(const std::uint64_t wait, r.read_u64());
            HM_TRY(const std::uint8_t done, r.read_u8());
            if (done > 1) return core::format_error("achievement {}: done flag {}", i, done);
            rec.achievement_waits.push_back(wait);
            rec.achievements_done.push_back(done);
        }
    }
    if (version >= 5) {
        HM_TRY(const std::uint8_t known, r.read_u8());
        if (known > 1) return core::format_error("regions' place flag {}", known);
        // The place follows whatever the flag says, and is taken over only when the flag is 1.
        HM_TRY(const std::uint64_t at, r.read_u64());
        if (known == 1) rec.regions_at = at;
    }
    if (version >= 6) {
        HM_TRY(const std::uint32_t positions, count(r, 8));
        rec.region_positions.reserve(positions);
        for (std::uint32_t i = 0; i < positions; ++i) {
            HM_TRY(const std::uint64_t p, r.read_u64());
            rec.region_positions.push_back(p);
        }
        HM_TRY(const std::uint8_t has_tree, r.read_u8());
        if (has_tree > 1) return core::format_error("character tree flag {}", has_tree);
        // Without a tree the flag is followed directly by the tornadoes.
        if (has_tree == 1) {
            CharacterTreeOrder tree;
            HM_TRY(tree.slot_count, r.read_u32());
            HM_TRY(tree.sequence, r.read_u64());
            HM_TRY(const std::uint32_t free, count(r, 4));
            tree.free_list.reserve(free);
            for (std::uint32_t i = 0; i < free; ++i) {
                HM_TRY(const std::int32_t slot, r.read_i32());
                tree.free_list.push_back(slot);
            }
            // A used slot takes 25 bytes: 4 for the slot, 1 for the kind, 4 for the character, 8
            // for the sequence number and 4 for each of the two links.
            HM_TRY(const std::uint32_t used, count(r, 25));
            tree.slots.reserve(used);
            for (std::uint32_t i = 0; i < used; ++i) {
                TreeSlotRecord t;
                HM_TRY(t.slot, r.read_i32());
                HM_TRY(t.kind, r.read_u8());
                HM_TRY(t.character, r.read_u32());
                HM_TRY(t.sequence, r.read_u64());
                HM_TRY(t.next, r.read_i32());
                HM_TRY(t.prev, r.read_i32());
                tree.slots.push_back(t);
            }
            HM_TRY(const std::uint32_t heads, count(r, 8));
            tree.heads.reserve(heads);
            for (std::uint32_t i = 0; i < heads; ++i) {
                HM_TRY(const std::int32_t node, r.read_i32());
                HM_TRY(const std::int32_t head, r.read_i32());
                tree.heads.emplace_back(node, head);
            }
            // The slots and links are taken as read; whether they form a proper tree is checked in
            // restore_tree_order, against the loaded town.
            rec.tree = std::move(tree);
        }
        // A tornado takes 17 bytes: the entity, the active count and two floats at 4 bytes each,
        // and the moving byte.
        HM_TRY(const std::uint32_t tornadoes, count(r, 17));
        rec.tornadoes.reserve(tornadoes);
        for (std::uint32_t i = 0; i < tornadoes; ++i) {
            TornadoRun t;
            HM_TRY(t.entity, r.read_u32());
            HM_TRY(t.active, r.read_i32());
            HM_TRY(const std::uint32_t strength, r.read_u32());
            HM_TRY(const std::uint32_t rate, r.read_u32());
            t.strength = std::bit_cast<float>(strength);
            t.rate = std::bit_cast<float>(rate);
            HM_TRY(t.moving, r.read_u8());
            rec.tornadoes.push_back(t);
        }
    }
    if (version >= 7) {
        // The smallest name entry is 8 bytes, an entity and a length of 0.
        HM_TRY(const std::uint32_t names, count(r, 8));
        rec.entity_names.reserve(names);
        for (std::uint32_t i = 0; i < names; ++i) {
            HM_TRY(const std::uint32_t entity, r.read_u32());
            HM_TRY(const std::uint32_t length, r.read_u32());
            HM_TRY(const auto text, r.read_bytes(length));
            rec.entity_names.emplace_back(entity, std::string(text.begin(), text.end()));
        }
    }
    if (version >= 8) {
        HM_TRY(const std::uint32_t growing, count(r, 4));
        rec.growing_displays.reserve(growing);
        for (std::uint32_t i = 0; i < growing; ++i) {
            HM_TRY(const std::uint32_t entity, r.read_u32());
            rec.growing_displays.push_back(entity);
        }
    }
    return rec;
}

// Copies the tracker's turn into the record. Both lists are cut to the shorter one, so that wait i
// and flag i belong to the same achievement.
void put_achievement_turns(ContinuityRecord& rec, const AchievementTracker& tracker) {
    const std::size_t n = std::min(tracker.elapsed.size(), tracker.unlocked_before.size());
    rec.achievement_cursor = tracker.cursor;
    rec.achievement_waits.assign(tracker.elapsed.begin(), tracker.elapsed.begin() + static_cast<std::ptrdiff_t>(n));
    rec.achievements_done.assign(tracker.unlocked_before.begin(), tracker.unlocked_before.begin() + static_cast<std::ptrdiff_t>(n));
}

// The action at a stack position, or null.
game::CharacterAction* action_at(game::ActionStack& stack, std::uint32_t level, std::uint32_t entry) {
    // The on-empty list has a level number of its own, which must be tested before the number is
    // used as an index into the levels. A position that does not exist gives null, since a record
    // need not fit the loaded stack.
    if (level == kOnEmptyLevel) return entry < stack.on_empty.size() ? &stack.on_empty[entry].action : nullptr;
    if (level >= stack.levels.size() || entry >= stack.levels[level].size()) return nullptr;
    return &stack.levels[level][entry].action;
}

// A message to the citizen's own records that names a building.
bool names_building(const game::CharacterAction& action) {
    const auto* send = std::get_if<game::action::SendComponentMessage>(&action);
    // apply_continuity_record looks for the same kind of message with entity_present still 0, so
    // the two tests have to change together.
    return send != nullptr && send->message.component_type <= 1 && send->message.entity_present != 0;
}

// Visits the stacked levels first and then the on-empty list, and passes the level and entry
// numbers with which action_at finds the same action again.
template <class Fn>
void each_action(const game::ActionStack& stack, Fn&& fn) {
    for (std::size_t l = 0; l < stack.levels.size(); ++l)
        for (std::size_t e = 0; e < stack.levels[l].size(); ++e)
            fn(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(e), stack.levels[l][e].action);
    for (std::size_t e = 0; e < stack.on_empty.size(); ++e)
        fn(kOnEmptyLevel, static_cast<std::uint32_t>(e), stack.on_empty[e].action);
}

// The key of an index: the index itself, or the object the save wrote for it.
struct Keys {
    const ObjectTable* table = nullptr;  // null: by index
    std::optional<std::uint32_t> operator()(std::uint64_t index) const {
        // Without a table each index has a key. With one, an index past its end or an object the
        // save did not write has none, and callers leave the item out.
        if (table == nullptr) return static_cast<std::uint32_t>(index);
        return index < table->size() ? (*table)[index] : std::nullopt;
    }
};

// The tree's order by the keys; none when a character in it has none.
std::optional<CharacterTreeOrder> tree_order_of(const game::CharacterTree& tree, Keys citizen_key, Keys entity_key) {
    CharacterTreeOrder out;
    out.slot_count = static_cast<std::uint32_t>(tree.slots.size());
    out.sequence = tree.sequence;
    // Free slots are described by the free list alone, in its order; the loop below records just
    // the used ones.
    out.free_list = tree.free_list;
    for (std::size_t i = 0; i < tree.slots.size(); ++i) {
        const game::CharacterSlot& s = tree.slots[i];
        if (s.kind == game::CharacterKind::Free) continue;
        const auto kind = static_cast<std::int64_t>(s.kind);
        // The record has room for kinds 0 to 3, the ones tree_slot_of can resolve. Another kind
        // gives up the whole order.
        if (kind < 0 || kind > 3) return std::nullopt;
        const auto key = s.kind == game::CharacterKind::Citizen ? citizen_key(s.id) : entity_key(s.id);
        // The order is kept whole or not at all: slots link to each other by number, so one
        // missing character would leave links into a slot that is not described.
        if (!key) return std::nullopt;
        out.slots.push_back({static_cast<std::int32_t>(i), static_cast<std::uint8_t>(kind), *key, s.sequence, s.next,
                             s.prev});
    }
    // Empty nodes are not written; restore_tree_order starts all heads at -1 and fills in the
    // listed ones.
    for (std::size_t n = 0; n < tree.heads.size(); ++n)
        if (tree.heads[n] >= 0) out.heads.emplace_back(static_cast<std::int32_t>(n), tree.heads[n]);
    return out;
}

// Collects what the town itself knows, with citizens and entities named by the given keys. Single
// items without a key are left out, while the tree is dropped as a whole. The key kind, the
// environment, the achievement turns, the entity order and the regions are for the callers to add.
ContinuityRecord record_of(const game::Town& town, Keys citizen_key, Keys entity_key) {
    ContinuityRecord rec;
    rec.commute = game::save_commute_progress(town.commute);
    const auto& characters = town.agents.character_records;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const auto character = citizen_key(k);
        if (!character) continue;
        each_action(characters[k].actions, [&](std::uint32_t level, std::uint32_t entry, const game::CharacterAction& a) {
            if (const auto* move = std::get_if<std::unique_ptr<game::action::MoveTo>>(&a)) {
                // A move that neither waits nor has a pending path is not recorded, and applying
                // the record leaves such a move as loaded.
                if (*move == nullptr || (!(*move)->waiting && !(*move)->pending_path)) return;
                rec.walks.push_back({*character, level, entry, (*move)->waiting, (*move)->pending_path});
            } else if (names_building(a)) {
                const auto entity = entity_key(std::get<game::action::SendComponentMessage>(a).message.entity);
                // The citizen and the building both need a key, or the message is left out.
                if (entity) rec.message_targets.push_back({*character, level, entry, *entity});
            }
        });
    }
    // A mark of 0 is not written. Applying the record touches only the jobs it lists.
    for (const auto& [id, job] : town.jobs.works)
        if (job.pass_mark != 0) rec.job_pass_marks.emplace_back(id, job.pass_mark);
    rec.job_clock = town.jobs.clock;
    const auto& records = town.agents.citizen_records;
    rec.citizen_clocks.reserve(town.citizens.size());
    for (std::size_t c = 0; c < town.citizens.size(); ++c) {
        const auto citizen = citizen_key(c);
        if (!citizen) continue;
        const game::CitizenBase& b = town.citizens[c];
        // A citizen without a record is written with a step clock of 0, so that the clocks still
        // cover the citizens one by one.
        const std::int64_t step_clock = c < records.size() ? records[c].step_clock : 0;
        // No character record means no speed, which is stored as flag 0 and leaves the loaded
        // speed alone.
        const auto speed = c < characters.size() ? std::optional(characters[c].normal_speed) : std::nullopt;
        rec.citizen_clocks.push_back({*citizen, b.age_origin, b.age_lived, step_clock, speed});
    }
    rec.tree = tree_order_of(town.characters.tree, citizen_key, entity_key);
    for (const auto& [entity, t] : town.tornado_state.tornadoes) {
        const auto key = entity_key(entity);
        if (key) rec.tornadoes.push_back({*key, t.active, t.strength, t.rate, t.moving});
    }
    for (const auto& [entity, name] : town.entity_names)
        if (const auto key = entity_key(entity)) rec.entity_names.emplace_back(*key, name);
    for (std::size_t e = 0; e < town.placed.size(); ++e) {
        const game::PlacedEntity& p = town.placed[e];
        // Only living entities with a growth state whose shown growth has changed set to 1 are
        // listed, so the list itself needs no value per entity.
        if (p.alive != 1 || p.growth.state == game::GrowthKind::None || p.growth.changed != 1) continue;
        if (const auto key = entity_key(e)) rec.growing_displays.push_back(*key);
    }
    return rec;
}

// Object id -> index of the loaded town, from one of the link's tables.
std::map<std::uint32_t, std::uint32_t> reverse(const std::vector<std::optional<std::uint32_t>>& objects) {
    // Entries without an object are skipped. Should two indices name the same object, the lower
    // one is kept, because emplace does not overwrite.
    std::map<std::uint32_t, std::uint32_t> out;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]) out.emplace(*objects[i], static_cast<std::uint32_t>(i));
    return out;
}

// The tree slot of a character of the tree, or null.
std::int32_t* tree_slot_of(game::Town& town, std::uint8_t kind, std::uint64_t id) {
    // The pointer leads into the town's own record, so a write through it changes the character.
    const auto in = [](auto& map, std::uint64_t key) -> std::int32_t* {
        const auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second.character.tree_slot;
    };
    switch (kind) {
        case 0: {
            // Citizens are found by their index, the other kinds by entity in their maps.
            auto& records = town.agents.character_records;
            return id < records.size() ? &records[id].tree_slot : nullptr;
        }
        case 1:
            return in(town.characters.animals, id);
        case 2:
            return in(town.characters.boats, id);
        default:
            return in(town.characters.nomads, id);
    }
}

// Puts the loaded tree's characters into the slots, sequence numbers and
// list places the record kept. The load placed every character in the node
// its position gives, as the running town had, so the node counts stay.
// A record that does not describe the loaded characters, or whose lists do
// not close over their own nodes, leaves the tree as loaded.
bool restore_tree_order(game::Town& town, const CharacterTreeOrder& order) {
    // The new slots and heads are built in local copies, and the town changes only after the last
    // check has passed. Each early return therefore leaves the loaded tree whole.
    game::CharacterTree& tree = town.characters.tree;
    const std::size_t n = order.slot_count;
    // Used and free slots together must make up the tree: a tree of 8 slots with 5 used needs a
    // free list of 3. With the taken marks below, each slot number is then named exactly once.
    if (order.slots.size() + order.free_list.size() != n) return false;
    // Keyed by kind and id together, since a citizen's index can equal an animal's entity number.
    std::map<std::pair<std::uint8_t, std::uint64_t>, std::size_t> loaded;
    for (std::size_t i = 0; i < tree.slots.size(); ++i) {
        const game::CharacterSlot& s = tree.slots[i];
        if (s.kind == game::CharacterKind::Free) continue;
        loaded.emplace(std::pair{static_cast<std::uint8_t>(s.kind), s.id}, i);
    }
    // A different number of characters means the record belongs to other contents than those
    // loaded.
    if (loaded.size() != order.slots.size()) return false;
    const auto inside = [n](std::int32_t slot) { return slot >= 0 && static_cast<std::size_t>(slot) < n; };
    std::vector<game::CharacterSlot> slots(n);
    std::vector<bool> taken(n, false);
    for (const std::int32_t f : order.free_list) {
        // A slot outside the tree or listed twice ends the restore.
        if (!inside(f) || taken[static_cast<std::size_t>(f)]) return false;
        taken[static_cast<std::size_t>(f)] = true;
    }
    std::size_t linked = 0;
    for (const TreeSlotRecord& t : order.slots) {
        if (!inside(t.slot) || taken[static_cast<std::size_t>(t.slot)]) return false;
        taken[static_cast<std::size_t>(t.slot)] = true;
        const auto it = loaded.find({t.kind, t.character});
        if (it == loaded.end()) return false;
        // Kind, id and node come from the loaded slot; the record supplies just the sequence
        // number and the links.
        game::CharacterSlot s = tree.slots[it->second];
        s.sequence = t.sequence;
        s.next = t.next;
        s.prev = t.prev;
        // A character in a node is on that node's list, so its links must be valid slot numbers.
        // One with a negative node is on no list, and its links are not looked at.
        if (s.node >= 0) {
            if (!inside(t.next) || !inside(t.prev)) return false;
            ++linked;
        }
        slots[static_cast<std::size_t>(t.slot)] = s;
    }
    std::vector<std::int32_t> heads(tree.heads.size(), -1);
    std::size_t visited = 0;
    for (const auto& [node, head] : order.heads) {
        if (node < 0 || static_cast<std::size_t>(node) >= heads.size() || !inside(head)) return false;
        // A node may have one head; a second entry for it is refused.
        if (heads[static_cast<std::size_t>(node)] >= 0) return false;
        heads[static_cast<std::size_t>(node)] = head;
        // The list from its head round to it again: every slot on it in this
        // node, each linked back to the one before.
        std::int32_t at = head;
        do {
            const game::CharacterSlot& s = slots[static_cast<std::size_t>(at)];
            // The node test comes before s.next is used as an index: a slot in a node had its
            // links checked above. Counting visits against `linked` also ends the walk when the
            // links run in a circle that misses the head.
            if (s.kind == game::CharacterKind::Free || s.node != node || ++visited > linked) return false;
            // The next slot must point back here, so the list reads the same in both directions. A
            // single slot links to itself and passes.
            if (slots[static_cast<std::size_t>(s.next)].prev != at) return false;
            at = s.next;
        } while (at != head);
    }
    // Fewer visits than linked slots means some character has a node but is on no list that a head
    // reaches.
    if (visited != linked) return false;
    // From here on nothing can be refused. The four parts of the tree are replaced together, as
    // their slot numbers refer to each other.
    tree.slots = std::move(slots);
    tree.heads = std::move(heads);
    tree.free_list = order.free_list;
    tree.sequence = order.sequence;
    // Runs on the new slots and lists, so it has to follow the four assignments.
    game::character_tree_relist(tree);
    // Characters remember the slot they are in, and those numbers have just changed with the
    // order.
    for (const TreeSlotRecord& t : order.slots)
        if (std::int32_t* field = tree_slot_of(town, t.kind, t.character)) *field = t.slot;
    return true;
}

void info(std::string_view text) {
    const auto& log = HM_LOGGER(kSaveTarget);
    HM_LOG(log, info, "{}", text);
}

}  // namespace

// Keys without a table return the index itself, so no item is left out for want of a key. The
// result fits a town with the same indices.
ContinuityRecord make_continuity_record(const game::Town& town) { return record_of(town, Keys{}, Keys{}); }

// Turns object ids into the indices of the loaded town through the link's tables read backwards.
// Parts that name no citizen or entity are copied as they are, items whose object was not loaded
// are dropped, and entity_order is not carried over. A record already in town indices is returned
// unchanged.
ContinuityRecord record_by_town_indices(const ContinuityRecord& record, const SaveLink& link) {
    if (record.keys == RecordKeys::TownIndices) return record;
    ContinuityRecord out;
    out.commute = record.commute;
    out.job_pass_marks = record.job_pass_marks;
    out.job_clock = record.job_clock;
    out.environment = record.environment;
    out.achievement_cursor = record.achievement_cursor;
    out.achievement_waits = record.achievement_waits;
    out.achievements_done = record.achievements_done;
    out.regions_at = record.regions_at;
    out.region_positions = record.region_positions;
    const auto citizens = reverse(link.citizen_objects);
    const auto entities = reverse(link.entity_objects);
    const auto citizen = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        const auto it = citizens.find(id);
        return it == citizens.end() ? std::nullopt : std::optional(it->second);
    };
    // The loop takes each walk by value, so the new number goes into a copy and the given record
    // stays as it was.
    for (WalkRecord w : record.walks) {
        if (const auto c = citizen(w.character)) {
            w.character = *c;
            out.walks.push_back(std::move(w));
        }
    }
    for (MessageTarget t : record.message_targets) {
        const auto c = citizen(t.character);
        // The entity is stored in 64 bits but object ids have 32. Without the range test,
        // 0x100000005 would be cut to 5 and match another object.
        const auto e = t.entity <= 0xFFFFFFFFu ? entities.find(static_cast<std::uint32_t>(t.entity)) : entities.end();
        if (!c || e == entities.end()) continue;
        t.character = *c;
        t.entity = e->second;
        out.message_targets.push_back(t);
    }
    for (CitizenClock clock : record.citizen_clocks) {
        if (const auto c = citizen(clock.citizen)) {
            clock.citizen = *c;
            out.citizen_clocks.push_back(clock);
        }
    }
    // The clocks were in the order of the saved citizens, which need not be the loaded order.
    // Applying them demands clock c for citizen c, so they are sorted by the new index.
    std::sort(out.citizen_clocks.begin(), out.citizen_clocks.end(),
              [](const CitizenClock& a, const CitizenClock& b) { return a.citizen < b.citizen; });
    const auto entity = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        const auto it = entities.find(id);
        return it == entities.end() ? std::nullopt : std::optional(it->second);
    };
    if (record.tree) {
        CharacterTreeOrder tree = *record.tree;
        // One character that was not loaded drops the whole order, for the same reason
        // tree_order_of keeps it whole.
        bool known = true;
        for (TreeSlotRecord& t : tree.slots) {
            // Kind 0 is a citizen and looks in the citizens' table; the other kinds are entities.
            const auto index = t.kind == 0 ? citizen(t.character) : entity(t.character);
            if (!index) known = false;
            else t.character = *index;
        }
        if (known) out.tree = std::move(tree);
    }
    for (TornadoRun t : record.tornadoes) {
        if (const auto e = entity(t.entity)) {
            t.entity = *e;
            out.tornadoes.push_back(t);
        }
    }
    for (const auto& [id, name] : record.entity_names)
        if (const auto e = entities.find(id); e != entities.end()) out.entity_names.emplace_back(e->second, name);
    for (const std::uint32_t id : record.growing_displays)
        if (const auto e = entity(id)) out.growing_displays.push_back(*e);
    return out;
}

// Puts a record back into a loaded town. Commutes, job marks and the job clock need no citizen or
// entity numbers and go first; the rest is applied only when the record is in town indices. Each
// part checks its own indices, so an item that does not fit is skipped without stopping the
// others.
void apply_continuity_record(game::Town& town, const ContinuityRecord& record) {
    (void)game::restore_commute_progress(town.commute, record.commute, town.town_map.cell_count());
    for (const auto& [id, mark] : record.job_pass_marks) {
        // Marks for jobs the town does not have are ignored.
        const auto job = town.jobs.works.find(id);
        if (job != town.jobs.works.end()) job->second.pass_mark = mark;
    }
    // The marks have just changed, so the search memo is emptied along with them.
    town.jobs.search_memo.forget();
    town.jobs.clock = record.job_clock;
    // Citizens and entities named by save objects need the load's link.
    if (record.keys != RecordKeys::TownIndices) return;
    for (const TornadoRun& t : record.tornadoes) {
        // Updates tornadoes the town already has and adds none.
        const auto it = town.tornado_state.tornadoes.find(t.entity);
        if (it == town.tornado_state.tornadoes.end()) continue;
        it->second.active = t.active;
        it->second.strength = t.strength;
        it->second.rate = t.rate;
        it->second.moving = t.moving;
    }
    // The result is not needed: a refused order leaves the tree as it was loaded.
    if (record.tree) restore_tree_order(town, *record.tree);
    auto& characters = town.agents.character_records;
    for (const WalkRecord& w : record.walks) {
        if (w.character >= characters.size()) continue;
        // The recorded position must still hold a move. Anything else there, or nothing at all,
        // means the stack differs and the walk is skipped.
        game::CharacterAction* action = action_at(characters[w.character].actions, w.level, w.entry);
        auto* move = action != nullptr ? std::get_if<std::unique_ptr<game::action::MoveTo>>(action) : nullptr;
        if (move == nullptr || *move == nullptr) continue;
        (*move)->waiting = w.waiting;
        (*move)->pending_path = w.pending_path;
    }
    for (const MessageTarget& t : record.message_targets) {
        // Both numbers are used as indices, here or later by the message, so both must exist in
        // the town.
        if (t.character >= characters.size() || t.entity >= town.placed.size()) continue;
        game::CharacterAction* action = action_at(characters[t.character].actions, t.level, t.entry);
        auto* send = action != nullptr ? std::get_if<game::action::SendComponentMessage>(action) : nullptr;
        // The saved action names no building; one that does is not the
        // message the record was written for.
        if (send == nullptr || send->message.component_type > 1 || send->message.entity_present != 0) continue;
        send->message.entity_present = 1;
        send->message.entity = t.entity;
    }
    // An age the clock does not give restarts the clock at the next step,
    // so a clock that does not fit the loaded age does no harm; clocks that
    // are not those of the loaded citizens, in order, are not put back.
    const auto& clocks = record.citizen_clocks;
    // All or nothing: with three citizens the clocks must be for 0, 1 and 2 in that order. A
    // missing one, as in 0 and 2, or another order, as in 0, 2, 1, leaves all the loaded clocks
    // alone.
    bool every_citizen = clocks.size() == town.citizens.size();
    for (std::size_t c = 0; every_citizen && c < clocks.size(); ++c) every_citizen = clocks[c].citizen == c;
    if (every_citizen) {
        auto& records = town.agents.citizen_records;
        for (std::size_t c = 0; c < town.citizens.size(); ++c) {
            const CitizenClock& clock = clocks[c];
            town.citizens[c].age_origin = clock.age_origin;
            town.citizens[c].age_lived = clock.age_lived;
            // The citizen and character records may be shorter than the citizens, so each is
            // checked on its own.
            if (c < records.size()) records[c].step_clock = clock.step_clock;
            // Records before version 6 have no speed, and the loaded one stays.
            if (clock.normal_speed && c < characters.size()) characters[c].normal_speed = *clock.normal_speed;
        }
    }
    // A loaded entity's shown growth stands still until its growth moves
    // again; one that was still catching up in the running town goes on.
    for (const std::uint32_t e : record.growing_displays) {
        if (e >= town.placed.size()) continue;
        game::PlacedEntity& p = town.placed[e];
        // Marks growth only on a living entity that has a growth state, the same condition under
        // which it was recorded.
        if (p.alive == 1 && p.growth.state != game::GrowthKind::None) p.growth.changed = 1;
    }
    // A name the commands would refuse (a crafted save) is not taken.
    for (const auto& [entity, name] : record.entity_names)
        if (entity < town.placed.size() && !name.empty() && !entity_name_refusal(name))
            town.entity_names[entity] = name;
}

// Adds the parts from outside the town to the record by indices. Without a town it still carries
// the environment and the achievement turns. The entity order and the regions' places come only
// from the overload that takes save objects.
ContinuityRecord make_continuity_record(const SimState& sim) {
    ContinuityRecord rec = sim.town ? make_continuity_record(*sim.town) : ContinuityRecord{};
    if (sim.environment) rec.environment = game::save_environment_progress(*sim.environment);
    put_achievement_turns(rec, sim.achievement_tracker);
    return rec;
}

namespace {

// The regions' positions when all of them are listed in one bucket.
std::vector<std::uint64_t> region_positions_of(const core::Scheduler& s, std::span<const std::uint64_t> regions) {
    // Gives one position per region in the order of `regions`, or an empty list when one of them
    // fails a check. A partial list would be useless, since place_map_regions matches positions to
    // regions by index.
    std::vector<std::uint64_t> out;
    std::optional<std::int64_t> bucket;
    for (const std::uint64_t id : regions) {
        const core::SchedulerSlot* slot = core::scheduler_slot(s, id);
        if (slot == nullptr || slot->bucket < 0 || slot->bucket >= static_cast<std::int64_t>(core::kSchedulerBuckets))
            return {};
        // Positions are stored without their bucket, so they mean something only if all regions
        // share one.
        if (bucket && *bucket != slot->bucket) return {};
        bucket = slot->bucket;
        const auto& list = s.buckets[static_cast<std::size_t>(slot->bucket)];
        // The slot's position has to lead back to the same id in the bucket, or it says nothing
        // about the real order.
        if (slot->position >= list.size() || list[slot->position] != id) return {};
        out.push_back(slot->position);
    }
    return out;
}

}  // namespace

// The form that goes into a save file: citizens and entities are named by the objects the save
// wrote, so the record can be matched after a load that numbers them differently.
ContinuityRecord make_continuity_record(const SimState& sim, const SavedTownObjects& objects,
                                        std::span<const std::uint64_t> regions) {
    ContinuityRecord rec;
    if (sim.town) {
        rec = record_of(*sim.town, Keys{&objects.citizens}, Keys{&objects.entities});
        // The ids are listed in the order of the town's entities, without those that were not
        // written.
        for (const auto& id : objects.entities)
            if (id) rec.entity_order.push_back(*id);
        rec.regions_at = map_regions_place(sim.scheduler, regions);
        // Both the start of an unbroken run and the single positions are kept. Applying the record
        // prefers the positions and falls back on the start.
        rec.region_positions = region_positions_of(sim.scheduler, regions);
    }
    // Set after the town's part, because assigning the result of record_of replaces the whole
    // record. It is set without a town too.
    rec.keys = RecordKeys::SaveObjects;
    if (sim.environment) rec.environment = game::save_environment_progress(*sim.environment);
    put_achievement_turns(rec, sim.achievement_tracker);
    return rec;
}

namespace {

// The bucket list and index of the regions' first slot when every slot is
// listed, one after another, in one bucket; none otherwise.
std::optional<std::pair<std::size_t, std::uint64_t>> regions_run(const core::Scheduler& s,
                                                                 std::span<const std::uint64_t> regions) {
    if (regions.empty()) return std::nullopt;
    const core::SchedulerSlot* first = core::scheduler_slot(s, regions.front());
    if (first == nullptr || first->bucket < 0 || first->bucket >= static_cast<std::int64_t>(core::kSchedulerBuckets))
        return std::nullopt;
    const auto bucket = static_cast<std::size_t>(first->bucket);
    const std::vector<std::uint64_t>& list = s.buckets[bucket];
    const std::uint64_t at = first->position;
    // The first test makes the subtraction valid. With 10 entries and a start at 8 there are 2
    // left, too few for 3 regions.
    if (at >= list.size() || list.size() - at < regions.size()) return std::nullopt;
    // The regions must stand in the order given, with nothing between them.
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (list[at + i] != regions[i]) return std::nullopt;
    return std::pair{bucket, at};
}

}  // namespace

// Returns the index within the bucket and not which bucket it is; the place is used again relative
// to the bucket the regions are in after the load.
std::optional<std::uint64_t> map_regions_place(const core::Scheduler& scheduler,
                                               std::span<const std::uint64_t> regions) {
    const auto run = regions_run(scheduler, regions);
    if (!run) return std::nullopt;
    return run->second;
}

// Moves the regions as one block to the place given, within the bucket they are in now. Nothing
// happens without a place, or when the regions do not form an unbroken run.
void place_map_regions(core::Scheduler& scheduler, std::span<const std::uint64_t> regions,
                       std::optional<std::uint64_t> at) {
    const auto run = regions_run(scheduler, regions);
    if (!at || !run) return;
    std::vector<std::uint64_t>& list = scheduler.buckets[run->first];
    const std::uint64_t from = run->second;
    // A place past the end is held to the last one where the block fits: 10 entries and 3 regions
    // allow at most 7. The run was found in this list, so the subtraction cannot go below zero.
    const std::uint64_t to = std::min<std::uint64_t>(*at, list.size() - regions.size());
    if (to == from) return;
    // The span covers the old and the new place of the block, and entries outside it do not move.
    // In [a b R S c], moving R S from 2 to 0 turns the first four entries into [R S a b].
    const auto begin = list.begin() + static_cast<std::ptrdiff_t>(std::min(from, to));
    const auto end = list.begin() + static_cast<std::ptrdiff_t>(std::max(from, to) + regions.size());
    const auto n = static_cast<std::ptrdiff_t>(regions.size());
    // Regions moving forward rotate left, moving back rotate right.
    if (to < from)
        std::rotate(begin, end - n, end);
    else
        std::rotate(begin, begin + n, end);
    // Each slot keeps its position in the bucket, so all entries in the turned span need it
    // written again, not just the regions.
    for (std::uint64_t p = std::min(from, to); p < std::max(from, to) + regions.size(); ++p)
        if (core::SchedulerSlot* slot = core::scheduler_slot(scheduler, list[p])) slot->position = p;
}

// Gives each region its own recorded place, so regions with other entries between them can be put
// back as they were. When the positions cannot be used, it falls back on moving the block to
// regions_at.
void place_map_regions(core::Scheduler& scheduler, std::span<const std::uint64_t> regions,
                       const ContinuityRecord& record) {
    const auto run = regions_run(scheduler, regions);
    const std::vector<std::uint64_t>& at = record.region_positions;
    // Records before version 6 have no positions, and another number of them cannot be matched to
    // the regions.
    if (!run || at.size() != regions.size()) {
        place_map_regions(scheduler, regions, record.regions_at);
        return;
    }
    std::vector<std::uint64_t>& list = scheduler.buckets[run->first];
    const std::size_t n = list.size();
    // For each place in the bucket, the region that is to stand there, if there is one.
    std::vector<std::optional<std::uint64_t>> kept(n);
    for (std::size_t i = 0; i < at.size(); ++i) {
        // A place outside the bucket or claimed twice rules out the positions. The bucket has not
        // been touched yet, so the fallback starts from the loaded order.
        if (at[i] >= n || kept[at[i]]) {
            place_map_regions(scheduler, regions, record.regions_at);
            return;
        }
        kept[at[i]] = regions[i];
    }
    std::vector<std::uint64_t> members;
    members.reserve(n - regions.size());
    // Gathers the other entries in their present order by leaving out the run of regions.
    for (std::size_t p = 0; p < n; ++p)
        if (p < run->second || p >= run->second + regions.size()) members.push_back(list[p]);
    std::size_t next = 0;
    for (std::size_t p = 0; p < n; ++p) {
        // Regions take their places and the others fill the gaps in order: [a R S b] with
        // positions 0 and 3 becomes [R a b S]. The regions' places are distinct and inside the
        // list, so the gaps are exactly as many as the members.
        list[p] = kept[p] ? *kept[p] : members[next++];
        if (core::SchedulerSlot* slot = core::scheduler_slot(scheduler, list[p])) slot->position = p;
    }
}

// Puts the achievement turns back only when the record's two lists and the tracker's two lists all
// have the same length. A record before version 4 has none, and the tracker stays as it is. The
// tracker's lists must be sized before this is called.
void apply_achievement_continuity(SimState& sim, const ContinuityRecord& record) {
    AchievementTracker& tracker = sim.achievement_tracker;
    const std::size_t n = record.achievement_waits.size();
    if (n == 0 || n != tracker.elapsed.size() || n != tracker.unlocked_before.size() || record.achievements_done.size() != n)
        return;
    tracker.cursor = record.achievement_cursor;
    tracker.elapsed = record.achievement_waits;
    tracker.unlocked_before = record.achievements_done;
}

// A record keyed by save objects is first translated through the link. Without a link it is passed
// on as it is, and then only the commutes and jobs are applied. The achievement turns and the
// regions are not touched here; they have functions of their own.
void apply_continuity_record(SimState& sim, const ContinuityRecord& record) {
    if (sim.town) {
        if (record.keys == RecordKeys::SaveObjects && sim.save_link)
            apply_continuity_record(*sim.town, record_by_town_indices(record, *sim.save_link));
        else
            apply_continuity_record(*sim.town, record);
    }
    // A record without progress (an older one, or one of a town without an
    // environment) leaves the environment as loaded.
    if (sim.environment && !record.environment.empty())
        (void)game::restore_environment_progress(*sim.environment, record.environment);
}

// Writes the newest layout, whatever version a record was read from. The order and widths must
// match read_body, including the smallest element sizes it gives to its counts.
std::vector<std::uint8_t> encode_continuity_record(const ContinuityRecord& record, std::uint32_t game_state_crc) {
    std::vector<std::uint8_t> out;
    core::append_u32le(out, kMagic);
    core::append_u32le(out, kVersion);
    // Ties the record to one game state; read_continuity_record compares it with the game state
    // beside it in the file.
    core::append_u32le(out, game_state_crc);
    out.push_back(static_cast<std::uint8_t>(record.keys));
    put_sized(out, record.commute);
    core::append_u32le(out, static_cast<std::uint32_t>(record.walks.size()));
    for (const WalkRecord& walk : record.walks) {
        core::append_u32le(out, walk.character);
        core::append_u32le(out, walk.level);
        core::append_u32le(out, walk.entry);
        out.push_back(walk.waiting ? 1 : 0);
        // The three states read_body tells apart: 0 without a pending path, 1 with an empty
        // result, 2 with a path and its cells.
        if (!walk.pending_path) {
            out.push_back(0);
        } else if (!*walk.pending_path) {
            out.push_back(1);
        } else {
            out.push_back(2);
            core::append_u32le(out, static_cast<std::uint32_t>((*walk.pending_path)->size()));
            for (const std::int32_t c : **walk.pending_path) core::append_i32le(out, c);
        }
    }
    core::append_u32le(out, static_cast<std::uint32_t>(record.job_pass_marks.size()));
    for (const auto& [id, mark] : record.job_pass_marks) {
        core::append_i32le(out, id);
        core::append_i32le(out, mark);
    }
    // The cast to unsigned keeps the bits, so a negative clock comes back unchanged through
    // read_i64.
    core::append_u64le(out, static_cast<std::uint64_t>(record.job_clock));
    put_sized(out, record.environment);
    core::append_u32le(out, static_cast<std::uint32_t>(record.citizen_clocks.size()));
    for (const CitizenClock& c : record.citizen_clocks) {
        core::append_u32le(out, c.citizen);
        core::append_u32le(out, std::bit_cast<std::uint32_t>(c.age_origin));
        core::append_u64le(out, static_cast<std::uint64_t>(c.age_lived));
        core::append_u64le(out, static_cast<std::uint64_t>(c.step_clock));
        // Flag and speed are both written even without a speed, which keeps each clock at 29
        // bytes.
        out.push_back(c.normal_speed ? 1 : 0);
        core::append_u32le(out, std::bit_cast<std::uint32_t>(c.normal_speed.value_or(0.0f)));
    }
    core::append_u32le(out, static_cast<std::uint32_t>(record.entity_order.size()));
    for (const std::uint32_t id : record.entity_order) core::append_u32le(out, id);
    core::append_u32le(out, static_cast<std::uint32_t>(record.message_targets.size()));
    for (const MessageTarget& t : record.message_targets) {
        core::append_u32le(out, t.character);
        core::append_u32le(out, t.level);
        core::append_u32le(out, t.entry);
        core::append_u64le(out, t.entity);
    }
    core::append_u64le(out, record.achievement_cursor);
    // One count stands for both lists, so only entries that have a wait and a flag are written.
    const std::size_t achievements = std::min(record.achievement_waits.size(), record.achievements_done.size());
    core::append_u32le(out, static_cast<std::uint32_t>(achievements));
    for (std::size_t i = 0; i < achievements; ++i) {
        core::append_u64le(out, record.achievement_waits[i]);
        // Brought down to 0 or 1, because the reader refuses a larger flag.
        out.push_back(record.achievements_done[i] != 0 ? 1 : 0);
    }
    out.push_back(record.regions_at ? 1 : 0);
    // A missing place is written as 0; the flag before it tells it apart from a real place 0.
    core::append_u64le(out, record.regions_at.value_or(0));
    core::append_u32le(out, static_cast<std::uint32_t>(record.region_positions.size()));
    for (const std::uint64_t p : record.region_positions) core::append_u64le(out, p);
    // Nothing of the tree follows when the flag is 0.
    out.push_back(record.tree ? 1 : 0);
    if (const auto& tree = record.tree) {
        core::append_u32le(out, tree->slot_count);
        core::append_u64le(out, tree->sequence);
        core::append_u32le(out, static_cast<std::uint32_t>(tree->free_list.size()));
        for (const std::int32_t slot : tree->free_list) core::append_i32le(out, slot);
        core::append_u32le(out, static_cast<std::uint32_t>(tree->slots.size()));
        for (const TreeSlotRecord& t : tree->slots) {
            core::append_i32le(out, t.slot);
            out.push_back(t.kind);
            core::append_u32le(out, t.character);
            core::append_u64le(out, t.sequence);
            core::append_i32le(out, t.next);
            core::append_i32le(out, t.prev);
        }
        core::append_u32le(out, static_cast<std::uint32_t>(tree->heads.size()));
        for (const auto& [node, head] : tree->heads) {
            core::append_i32le(out, node);
            core::append_i32le(out, head);
        }
    }
    core::append_u32le(out, static_cast<std::uint32_t>(record.tornadoes.size()));
    for (const TornadoRun& t : record.tornadoes) {
        core::append_u32le(out, t.entity);
        core::append_i32le(out, t.active);
        core::append_u32le(out, std::bit_cast<std::uint32_t>(t.strength));
        core::append_u32le(out, std::bit_cast<std::uint32_t>(t.rate));
        out.push_back(t.moving);
    }
    core::append_u32le(out, static_cast<std::uint32_t>(record.entity_names.size()));
    for (const auto& [entity, name] : record.entity_names) {
        core::append_u32le(out, entity);
        put_sized(out, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    }
    // Entity numbers alone: being listed is all the record says about them.
    core::append_u32le(out, static_cast<std::uint32_t>(record.growing_displays.size()));
    for (const std::uint32_t entity : record.growing_displays) core::append_u32le(out, entity);
    // The check value covers all the bytes so far, header included. It is worked out before the
    // four bytes are added, so it does not cover itself.
    core::append_u32le(out, core::crc32(out));
    return out;
}

// Takes the record apart in the order that gives each step sound input: length, check value,
// magic, version, then the body. The game state's CRC is returned with the record for the caller
// to compare.
std::expected<std::pair<ContinuityRecord, std::uint32_t>, std::string> decode_continuity_record(
    std::span<const std::uint8_t> bytes) {
    // 16 bytes are the least that can be looked at: a 12-byte header with magic, version and
    // game-state CRC, and the 4-byte check value at the end.
    if (bytes.size() < 16) return std::unexpected(fmt::format("a record of {} bytes is too short", bytes.size()));
    const auto body = bytes.first(bytes.size() - 4);
    // Compared before any field is used, so a damaged record is refused as a whole.
    if (core::crc32(body) != core::load_u32le(bytes.data() + body.size()))
        return std::unexpected(std::string("the record's check value does not match"));
    core::ByteReader r(body);
    if (core::load_u32le(body.data()) != kMagic) return std::unexpected(std::string("no continuity record"));
    const std::uint32_t version = core::load_u32le(body.data() + 4);
    if (version < 1 || version > kVersion) return std::unexpected(fmt::format("continuity record version {}", version));
    const std::uint32_t crc = core::load_u32le(body.data() + 8);
    // The three header numbers were read directly, so the reader starts behind them.
    r.position = 12;
    auto rec = read_body(r, version);
    if (!rec) return std::unexpected(rec.error().to_string());
    // Bytes left over mean the body does not have the layout of its version.
    if (!r.at_end()) return std::unexpected(fmt::format("{} bytes after the record", r.remaining()));
    return std::pair{std::move(*rec), crc};
}

// Builds the save file with the record as a third section. The game state's section has to be made
// before the record, which carries its CRC.
std::expected<std::vector<std::uint8_t>, std::string> save_write_container_with_record(
    const formats::SaveSummary& summary, std::span<const std::uint8_t> game_state, const ContinuityRecord& record) {
    auto summary_bytes = formats::save_write_summary(summary);
    if (!summary_bytes) return std::unexpected(summary_bytes.error().to_string());
    const std::vector<std::uint8_t> s1 = formats::write_lzf_container(*summary_bytes);
    const std::vector<std::uint8_t> s2 = formats::write_lzf_container(game_state);
    // The CRC is taken over the section as it is stored in the file and not over the bytes handed
    // in, since the stored section is what the reader has at hand.
    const std::vector<std::uint8_t> s3 = encode_continuity_record(record, core::crc32(s2));
    // 48 bytes: a 12-byte head (two 2-byte and two 4-byte numbers) and three table entries of 12.
    constexpr std::uint64_t kHead = 12 + 3 * 12;
    const std::uint64_t total = kHead + s1.size() + s3.size() + s2.size();
    // The table holds offsets and lengths in 32 bits. With the total within that range, the casts
    // below lose nothing.
    if (total > 0xFFFFFFFFu) return std::unexpected(fmt::format("a save of {} bytes is too large for its section table", total));
    // Summary, game state, record: the game state stays the second entry and
    // ends the file, the record lies between the two.
    std::vector<std::uint8_t> table;
    // Each entry is an index, an offset from the start of the file and a length. With a summary of
    // 100 bytes and a record of 50, the summary starts at 48, the record at 148 and the game state
    // at 198.
    core::append_u32le(table, 0);
    core::append_u32le(table, static_cast<std::uint32_t>(kHead));
    core::append_u32le(table, static_cast<std::uint32_t>(s1.size()));
    core::append_u32le(table, 1);
    core::append_u32le(table, static_cast<std::uint32_t>(kHead + s1.size() + s3.size()));
    core::append_u32le(table, static_cast<std::uint32_t>(s2.size()));
    core::append_u32le(table, kRecordIndex);
    core::append_u32le(table, static_cast<std::uint32_t>(kHead + s1.size()));
    core::append_u32le(table, static_cast<std::uint32_t>(s3.size()));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    // The table version and the number of entries, which read_continuity_record looks at to find
    // the record.
    core::append_u16le(out, 2);
    core::append_u16le(out, 3);
    core::append_u32le(out, formats::kSaveMarker);
    // Covers the table, the summary and the game state. The record's bytes are not part of it;
    // they have a check value of their own.
    core::append_u32le(out, formats::save_check_value(table, s1, s2));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), s1.begin(), s1.end());
    // The sections must follow in the order the offsets were worked out: summary, record, game
    // state.
    out.insert(out.end(), s3.begin(), s3.end());
    out.insert(out.end(), s2.begin(), s2.end());
    return out;
}

// Finds the record in a save file and returns it only if it decodes and belongs to the game state
// stored with it. No result is a normal outcome: the save can be loaded without a record, and the
// log says why there is none.
std::optional<ContinuityRecord> read_continuity_record(std::span<const std::uint8_t> file) {
    const auto sections = formats::save_parse_container(file);
    if (!sections) return std::nullopt;  // the save itself is refused by its reader
    // Only a version-2 table with a third entry of the record's index holds one.
    std::optional<std::span<const std::uint8_t>> bytes;
    // The size test comes first, because the header fields are read straight from the bytes.
    if (file.size() >= 12 && core::load_u16le(file.data()) == 2 && core::load_u32le(file.data() + 4) == formats::kSaveMarker) {
        const std::uint64_t n = core::load_u16le(file.data() + 2);
        // The first two entries are the summary and the game state, so the search starts at the
        // third.
        for (std::uint64_t i = 2; i < n; ++i) {
            // Entries are 12 bytes each after the 12-byte head, so entry 2 starts at byte 36.
            const std::uint64_t at = 12 + 12 * i;
            if (at + 12 > file.size()) break;
            if (core::load_u32le(file.data() + at) != kRecordIndex) continue;
            const std::uint64_t offset = core::load_u32le(file.data() + at + 4);
            const std::uint64_t length = core::load_u32le(file.data() + at + 8);
            // Offset and length are 32-bit values added in 64 bits, so the sum cannot wrap. A
            // section reaching past the end of the file counts as no record.
            if (offset + length <= file.size()) bytes = file.subspan(offset, length);
            break;
        }
    }
    if (!bytes) {
        info("the save has no continuity record; walks, commutes, jobs and the weather start as saved");
        return std::nullopt;
    }
    auto decoded = decode_continuity_record(*bytes);
    if (!decoded) {
        info(fmt::format("the save's continuity record is unreadable ({}); walks, commutes, jobs and the weather start as saved",
                         decoded.error()));
        return std::nullopt;
    }
    // The record is intact here but may describe another state, for instance when the game state
    // was replaced and the record kept. Its indices and ids would then point at the wrong things.
    if (decoded->second != core::crc32(sections->game_state)) {
        info("the save's continuity record belongs to another game state; walks, commutes, jobs and the weather start as saved");
        return std::nullopt;
    }
    return std::move(decoded->first);
}

}  // namespace hm::sim

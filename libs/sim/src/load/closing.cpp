// The closing passes of a town load: every character enters the character
// tree, the link records the saved object of every entity and citizen, saved
// entities that no pass rebuilt keep their place in the scheduler as
// placeholders, and the scheduler takes on the saved order.
#include <algorithm>
#include <unordered_map>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

namespace {

// The scheduler value of a placeholder: this base plus its number.
constexpr std::uint64_t kPlaceholderBase = 0x60000000u;

// One character waiting to enter the tree. The index is a citizen index for kind 0 and an entity
// id for the other kinds.
struct TreeEntry {
    std::uint32_t key = 0;  // the saved id of the character component
    std::uint32_t kind = 0; // 0 citizen, 1 animal, 2 boat, 3 nomad
    std::uint64_t index = 0;
};

// Finds the record an entry refers to, or null when there is none. A dead citizen also gives null
// and so stays out of the tree. The pointer leads into the town's own containers, so it must not
// be kept across changes to them.
game::CharacterRecord* character_of(game::Town& town, const TreeEntry& e) {
    switch (e.kind) {
        case 0:
            if (e.index >= town.agents.character_records.size() || e.index >= town.citizens.size() ||
                !town.citizens[e.index].alive)
                return nullptr;
            return &town.agents.character_records[e.index];
        case 1: {
            const auto it = town.characters.animals.find(e.index);
            return it == town.characters.animals.end() ? nullptr : &it->second.character;
        }
        case 2: {
            const auto it = town.characters.boats.find(e.index);
            return it == town.characters.boats.end() ? nullptr : &it->second.character;
        }
        default: {
            const auto it = town.characters.nomads.find(e.index);
            return it == town.characters.nomads.end() ? nullptr : &it->second.character;
        }
    }
}

}  // namespace

// Collects all characters first and adds them only after sorting, so that the order of insertion
// follows the saved component ids and not the entity list. Animals, boats, nomads and citizens
// must already be in the town.
void load_character_tree(TownLoad& load, game::Town& town) {
    std::vector<TreeEntry> entries;
    for (const SavedEntity& e : load.saved_entities()) {
        const formats::SavedObject* character = load.component(*e.object, "CharacterComponent");
        if (character == nullptr) continue;
        TreeEntry entry{character->index, 0, 0};
        const auto placed = load.entities.find(e.id);
        if (placed != load.entities.end() && town.characters.animals.contains(placed->second)) {
            entry.kind = 1;
        } else if (placed != load.entities.end() && town.characters.boats.contains(placed->second)) {
            entry.kind = 2;
        } else if (placed != load.entities.end() && town.characters.nomads.contains(placed->second)) {
            entry.kind = 3;
        } else {
            // Citizens are not found through the entity map but through the saved id of their
            // CitizenComponent, which load.citizens turns into a citizen index.
            const formats::SavedObject* citizen = load.component(*e.object, "CitizenComponent");
            if (citizen == nullptr) continue;
            const auto c = load.citizens.find(citizen->index);
            if (c == load.citizens.end()) continue;
            entries.push_back({character->index, 0, c->second});
            continue;
        }
        // Reached only when one of the three lookups above succeeded, so placed is a valid
        // iterator here.
        entry.index = placed->second;
        entries.push_back(entry);
    }
    // Stable, so entries with equal keys stay in the order of saved_entities.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
    for (const TreeEntry& e : entries) {
        game::CharacterRecord* record = character_of(town, e);
        // A slot of 0 or more means the character is in the tree already; adding it again would
        // give it two slots.
        if (record == nullptr || record->tree_slot >= 0) continue;
        record->tree_slot = game::character_tree_add(town.characters, e.kind, e.index, record->position, record->radius);
        auto& slots = town.characters.tree.slots;
        // The heading is not among the arguments of character_tree_add, so it is written
        // afterwards, and only if the returned slot exists.
        if (record->tree_slot >= 0 && static_cast<std::size_t>(record->tree_slot) < slots.size())
            slots[static_cast<std::size_t>(record->tree_slot)].heading = record->direction;
    }
}

// Gives every living citizen a slot in the scheduler. The result has one entry per citizen, empty
// for the dead, and restore_saved_schedule indexes citizen_schedule in the same way.
std::vector<std::optional<std::uint64_t>> schedule_loaded_citizens(const game::Town& town,
                                                                   core::Scheduler& scheduler) {
    std::vector<std::optional<std::uint64_t>> out(town.citizens.size());
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        if (!town.citizens[i].alive) continue;
        // The value is offset by kFirstCitizenAgent, so the citizen index can be recovered by
        // subtracting it.
        const auto id = core::schedule_extra_slot(scheduler, game::kFirstCitizenAgent + i, kCitizenBucket);
        HM_ASSERT(id.has_value(), "the citizens' scheduler bucket is invalid");
        out[i] = *id;
    }
    return out;
}

// Works in a fixed order: the link first, then a scheduling id for each saved entity, then
// placeholders, and finally the saved order itself. The citizens must be scheduled before this,
// since their ids are read from out.citizen_schedule.
void restore_saved_schedule(TownLoad& load, const game::Town& town, LoadedTown& out) {
    const LoadedSave& save = load.save;
    core::Scheduler& scheduler = out.scheduler;
    SaveLink& link = out.link;
    // Turns the load's maps around, from town index to saved id. Entries stay empty for entities
    // and citizens that did not come from the save.
    link.entity_objects.assign(town.placed.size(), std::nullopt);
    for (const auto& [id, p] : load.entities) loaded_at(link.entity_objects, p) = id;
    link.citizen_objects.assign(town.citizens.size(), std::nullopt);
    for (const auto& [id, c] : load.citizens) loaded_at(link.citizen_objects, c) = id;
    link.scheduled_objects.clear();

    // Saved id -> scheduling id: restored entities, then citizens' entities,
    // then placeholders for whatever is left.
    std::unordered_map<std::uint32_t, std::uint64_t> ids;
    for (std::size_t p = 0; p < link.entity_objects.size(); ++p) {
        // A restored entity's own index is its scheduling id. One that sits in no bucket is not
        // recorded here and receives a placeholder below if the save lists it.
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, p);
        if (link.entity_objects[p] && slot != nullptr && slot->bucket != core::kBucketNone)
            ids[*link.entity_objects[p]] = p;
    }
    for (std::size_t c = 0; c < link.citizen_objects.size(); ++c) {
        if (!link.citizen_objects[c] || c >= out.citizen_schedule.size() || !out.citizen_schedule[c]) continue;
        const formats::SavedObject* citizen = load.object(link.citizen_objects[c]);
        if (citizen == nullptr) continue;
        // The saved lists name the citizen's entity, not the citizen object, so the citizen's slot
        // is filed under the entity's id.
        if (const auto entity = read_ref(citizen->fields, saved_path::kBaseEntity)) ids[*entity] = *out.citizen_schedule[c];
    }
    for (std::size_t p = 0; p < save.entities.size(); ++p) {
        const auto& id = save.entities[p].index;
        // Skips ids that already have a scheduling id, including those given a placeholder earlier
        // in this loop, so a repeated id gets only one.
        if (!id || ids.contains(*id)) continue;
        // Used when the save has no scheduling entry at this position or its class is not a known
        // bucket.
        std::int64_t bucket = core::kBucketUnvisited;
        if (p < save.scheduling.size()) {
            const std::uint32_t saved = save.scheduling[p].scheduler_class;
            if (saved < core::kSchedulerBuckets) bucket = saved;
        }
        // Stamped with the scheduler's clock, which the entity pass set to the
        // save's stamp.
        const auto slot =
            core::schedule_extra_slot(scheduler, kPlaceholderBase + link.scheduled_objects.size(), bucket);
        HM_ASSERT(slot.has_value(), "a placeholder's bucket is invalid");
        // This also advances the numbering, which uses the list's size: the first placeholder has
        // the value 0x60000000, the next 0x60000001.
        link.scheduled_objects.emplace_back(*slot, *id);
        ids.emplace(*id, *slot);
    }

    // Translates each saved class list into scheduling ids. References without an id or without a
    // match are left out, and the others keep their relative order.
    std::array<std::vector<std::uint64_t>, core::kSchedulerBuckets> orders;
    for (std::size_t c = 0; c < core::kSchedulerBuckets && c < save.class_lists.size(); ++c) {
        for (const formats::SavePtr& ref : save.class_lists[c]) {
            if (!ref.index) continue;
            if (const auto it = ids.find(*ref.index); it != ids.end()) orders[c].push_back(it->second);
        }
    }
    std::array<std::uint64_t, core::kSchedulerBuckets> cursors{};
    for (std::size_t c = 0; c < core::kSchedulerBuckets; ++c) {
        // The cursors start five words from the end: with 12 words, bucket 0 reads word 7 and
        // bucket 1 word 8. There must be at least five words and no more than five buckets, or the
        // index leaves the range. A negative cursor becomes 0.
        const auto saved = static_cast<std::int32_t>(save.scheduler_words[save.scheduler_words.size() - 5 + c]);
        cursors[c] = saved < 0 ? 0 : static_cast<std::uint64_t>(saved);
    }
    std::vector<core::SavedSlot> slots;
    // Entities and scheduling entries belong together by position, so only the length both share
    // is read.
    for (std::size_t p = 0; p < std::min(save.entities.size(), save.scheduling.size()); ++p) {
        const auto& id = save.entities[p].index;
        if (!id) continue;
        const auto it = ids.find(*id);
        if (it == ids.end()) continue;
        const std::uint32_t saved = save.scheduling[p].scheduler_class;
        slots.push_back({it->second, saved < core::kSchedulerBuckets ? static_cast<std::int64_t>(saved)
                                                                      : core::kBucketUnvisited,
                         static_cast<std::int64_t>(save.scheduling[p].value)});
    }
    // Comes last because the orders and slots refer to scheduling ids, and the placeholders among
    // them had to be created first.
    core::restore_scheduler(scheduler, orders, cursors, slots);
}

}  // namespace hm::sim

// The save's scheduler tables from the town's component scheduler, and the
// active flags pass that closes a save.
#include <unordered_map>

#include "hm/game/model/ids.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;

// Turns the running scheduler into the save's class lists and scheduling records, and settles the
// active bits. citizen_slot_ids finds the slot of each citizen by its agent number.
// save_scheduler_tables joins those with the entity slots and the extra pairs into one map from
// slot to object, walks the buckets through it to fill the class lists, then inverts it to update
// the record of each listed entity. save_active_flags is a separate pass over component fields,
// followed by the entities' own flags.
std::vector<std::optional<std::uint64_t>> citizen_slot_ids(const core::Scheduler& scheduler,
                                                           std::size_t citizen_count) {
    std::vector<std::optional<std::uint64_t>> out(citizen_count);
    const auto scan = [&](const std::vector<core::SchedulerSlot>& slots, std::uint64_t base) {
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const core::SchedulerSlot& slot = slots[s];
            // Smaller values are not citizens, and subtracting from them would wrap to a huge
            // unsigned number.
            if (slot.bucket == core::kBucketNone || slot.value < game::kFirstCitizenAgent) continue;
            const std::uint64_t citizen = slot.value - game::kFirstCitizenAgent;
            // The first slot found for a citizen wins. Value kFirstCitizenAgent + 3 in main slot
            // 40 gives out[3] = 40; in the extra list the same index gives kExtraSlotBase + 40.
            if (citizen < citizen_count && !out[citizen]) out[citizen] = base + s;
        }
    };
    // Main slots are scanned first, so they take precedence over extra ones.
    scan(scheduler.slots, 0);
    scan(scheduler.extra_slots, core::kExtraSlotBase);
    return out;
}

namespace {

// A slot id that names a slot: an entity slot that is no placeholder, or an
// extra slot inside its list.
bool usable_slot(const core::Scheduler& s, std::uint64_t id) {
    if (id < core::kExtraSlotBase) return id < s.slots.size() && s.slots[id].bucket != core::kBucketNone;
    return id - core::kExtraSlotBase < s.extra_slots.size();
}

// Where an object stands in the saved class lists, which can differ from its place in the
// scheduler's bucket because unmapped slots are left out.
struct ClassPlace {
    std::uint32_t bucket = 0;
    std::int32_t position = 0;
};

// Object id -> slot id: of two slots carrying one object, the lower id.
std::unordered_map<std::uint32_t, std::uint64_t> invert_object_map(const std::map<std::uint64_t, std::uint32_t>& slots) {
    std::unordered_map<std::uint32_t, std::uint64_t> objects;
    objects.reserve(slots.size());
    // The map is walked in rising slot order and try_emplace keeps the first entry, so slots 7 and
    // 40 that both carry object 9 give 9 -> 7.
    for (const auto& [slot, object] : slots) objects.try_emplace(object, slot);
    return objects;
}

}  // namespace

void save_scheduler_tables(SaveContext& ctx, std::span<const std::pair<std::uint64_t, std::uint32_t>> extra) {
    const core::Scheduler& scheduler = ctx.sim.scheduler;
    LoadedSave& save = ctx.save;

    // Slot id -> object id; later insertions replace earlier ones. Ordered, so
    // that its inversion below does not depend on hashing.
    std::map<std::uint64_t, std::uint32_t> slot_map;
    // An entity's index in the table doubles as its slot id. The three sources are entered in
    // order of weight: entities, then citizens, then the extra pairs, which override both.
    for (std::size_t i = 0; i < ctx.entities.size(); ++i) {
        if (ctx.entities[i] && usable_slot(scheduler, i)) slot_map.insert_or_assign(i, *ctx.entities[i]);
    }
    const auto citizen_slots = citizen_slot_ids(scheduler, ctx.town.citizens.size());
    for (std::size_t k = 0; k < ctx.citizens.size() && k < ctx.town.citizens.size(); ++k) {
        if (!ctx.citizens[k] || !citizen_slots[k] || !ctx.town.citizens[k].alive) continue;
        const Fields* citizen = object_fields(save, *ctx.citizens[k]);
        if (citizen == nullptr) continue;
        // The slot has to name the citizen's entity, while the table holds its component, hence
        // the step through the base entity pointer.
        if (const auto entity = formats::fields_get_ptr(*citizen, saved_path::kBaseEntity)) {
            slot_map.insert_or_assign(*citizen_slots[k], *entity);
        }
    }
    for (const auto& [slot, object] : extra) slot_map.insert_or_assign(slot, object);

    // Makes sure the lists indexed below exist. This needs kSchedulerBuckets to be no larger than
    // kClassLists; lists beyond the buckets keep their content.
    save.class_lists.resize(formats::kClassLists);
    std::unordered_map<std::uint32_t, ClassPlace> class_map;
    for (std::size_t b = 0; b < core::kSchedulerBuckets; ++b) {
        std::vector<SavePtr> mapped;
        mapped.reserve(scheduler.buckets[b].size());
        for (const std::uint64_t slot : scheduler.buckets[b]) {
            const auto it = slot_map.find(slot);
            // Slots without a saved object are dropped and the rest close up: slots 4, 9 and 11
            // with 9 unmapped get positions 0 and 1.
            if (it == slot_map.end()) continue;
            // The position is read before the push below, so it is the index the object is about
            // to take.
            class_map.insert_or_assign(it->second, ClassPlace{static_cast<std::uint32_t>(b),
                                                              static_cast<std::int32_t>(mapped.size())});
            mapped.push_back(SavePtr{it->second});
        }
        save.class_lists[b] = std::move(mapped);
        // The cursors follow the first kClassLists words, so bucket 2 has its cursor at
        // kClassLists + 2.
        save.scheduler_words[formats::kClassLists + b] = static_cast<std::uint32_t>(scheduler.cursors[b]);
    }

    const auto object_map = invert_object_map(slot_map);

    for (std::size_t p = 0; p < save.entities.size() && p < save.scheduling.size(); ++p) {
        const auto& id = save.entities[p].index;
        if (!id) continue;
        const auto it = object_map.find(*id);
        // An entity that no slot carries keeps the record it already has.
        if (it == object_map.end()) continue;
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, it->second);
        if (slot == nullptr) continue;
        formats::SchedulingEntry& record = save.scheduling[p];
        record.word_1 = static_cast<std::uint32_t>(p);
        if (const auto place = class_map.find(*id); place != class_map.end()) {
            record.word_2 = static_cast<std::uint32_t>(place->second.position);
            record.scheduler_class = place->second.bucket;
        } else {
            // The object has a slot but stands in no bucket list, so its position is marked as
            // none and the class comes from the slot itself.
            record.word_2 = 0xFFFFFFFFu;
            record.scheduler_class = static_cast<std::uint32_t>(slot->bucket);
        }
        record.value = static_cast<std::uint64_t>(slot->last_visit);
    }
}

void save_active_flags(SaveContext& ctx) {
    LoadedSave& save = ctx.save;
    for (auto& [id, object] : save.objects) {
        std::uint32_t active = 0;
        if (object.type_name == "ParticleComponent") {
            const auto* v = formats::fields_find_path(object.fields, saved_path::kParticleSlots);
            const auto* slots = v != nullptr ? std::get_if<SaveList>(v) : nullptr;
            // Without a readable slot list the state is unknown, so the stored flags are left
            // alone.
            if (slots == nullptr) continue;
            for (const Fields& slot : slots->items) {
                for (const formats::SaveField& f : slot) {
                    if (f.name != "on") continue;
                    const auto* on = std::get_if<bool>(&f.value);
                    // One slot that is on is enough; the breaks below leave the field loop and
                    // then the slot loop.
                    if (on != nullptr && *on) active = 4;
                    break;
                }
                if (active != 0) break;
            }
        } else if (object.type_name == "StatusIconComponent") {
            const auto* v = formats::fields_find_path(object.fields, saved_path::kStatusBits);
            const auto bits = v != nullptr ? formats::read_int_value(*v) : std::nullopt;
            if (!bits) continue;
            active = *bits != 0 ? 4 : 0;
        } else {
            continue;
        }
        const auto* flags = formats::fields_find_path(object.fields, saved_path::kBaseFlags);
        const auto value = flags != nullptr ? formats::read_int_value(*flags) : std::nullopt;
        if (!value) continue;
        // Only bit 4 changes: flags 7 with active 0 become 3, and flags 3 with active 4 become 7.
        formats::fields_write_int(object.fields, saved_path::kBaseFlags,
                                  static_cast<std::int32_t>((static_cast<std::uint32_t>(*value) & ~4u) | active));
    }
    std::vector<std::uint32_t> listed;
    for (const SavePtr& p : save.entities) {
        if (p.index) listed.push_back(*p.index);
    }
    // Comes after the component loop because these flags are derived from the components, whose
    // active bits must be settled first.
    for (const std::uint32_t entity : listed) {
        const auto flags = entity_flags_from_components(ctx, entity);
        // With no flags to derive, the entity keeps its stored ones.
        if (!flags) continue;
        if (Fields* f = object_fields(save, entity)) formats::fields_write_int(*f, saved_path::kEntityFlags, static_cast<std::int32_t>(*flags));
    }
}

}  // namespace hm::sim

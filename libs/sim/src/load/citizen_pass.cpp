// The citizens pass of a town load: every citizen's record, character and
// behaviour, and the citizen order.
#include <algorithm>

#include "hm/formats/registry/registry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// A citizen's disease is stored as a position in this list, so the order of its names matters.
constexpr std::string_view kDiseaseList = "Game/Disease/Diseases.rsc:resource";

// A building named through one of its component objects: the object's
// `base.entity` in the entity id map.
std::optional<game::EntityId> building_of(const TownLoad& load, const Fields& f, std::string_view path) {
    // The reference may be absent or name no object; load.object returns null for both.
    const formats::SavedObject* object = load.object(read_ref(f, path));
    if (object == nullptr) return std::nullopt;
    return read_entity_field(object->fields, load.entities, saved_path::kBaseEntity);
}

// The ring of a citizen's family, from its head around `citizen.ring_next`,
// as long as the links name citizens and at most as many as there are.
std::vector<game::CitizenIndex> family_ring(const TownLoad& load, const Fields& citizen) {
    std::vector<game::CitizenIndex> ring;
    // A citizen without a head has no family ring, and the result is empty.
    const auto head = read_ref(citizen, saved_path::kCitizenRingHead);
    if (!head) return ring;
    std::optional<std::uint32_t> current = head;
    // The size limit ends a chain that loops without coming back to its head. With five citizens
    // and links 1 to 2, 2 to 3 and 3 back to 2, the walk stops after 1, 2, 3, 2, 3.
    while (current && ring.size() < load.citizens.size()) {
        const auto index = load.citizens.find(*current);
        if (index == load.citizens.end()) break;
        ring.push_back(index->second);
        const formats::SavedObject* object = load.object(current);
        if (object == nullptr) break;
        current = read_ref(object->fields, saved_path::kCitizenRingNext);
        // The normal end of a closed ring. The head was already added in the first round, so a
        // head that links to itself gives a ring of one.
        if (current == head) break;
    }
    return ring;
}

// Fills the records at index i, which must already exist in all the agent arrays. Names and
// references are resolved first, then the citizen object's own fields are written, and last come
// the components of the citizen's entity. Fields the save lacks fall back either to a fixed value
// or to what the record already holds, depending on the field.
void load_citizen(TownLoad& load, game::Town& town, game::CitizenIndex i, const Fields& f) {
    game::Agents& agents = town.agents;
    game::CitizenRecord& r = loaded_at(agents.citizen_records, i);
    game::CharacterRecord& character = loaded_at(agents.character_records, i);
    game::CitizenAIComponent& ai = loaded_at(agents.ai_records, i);
    const formats::SavedObject* entity = load.object(read_ref(f, saved_path::kBaseEntity));

    auto foods = read_known_materials(u32s_at(f, saved_path::kCitizenFoods), load.save, load.interning);
    // A missing or unknown profession makes the citizen a laborer, so the record always has a
    // profession.
    std::uint64_t profession = town.profession_settings.laborer;
    if (const std::string* path = read_text_field(load.save, f, saved_path::kCitizenProfession))
        profession = find_profession_slot(town, *path).value_or(profession);
    // Unlike the profession, an unknown accident has no fallback and stays empty.
    std::optional<std::uint64_t> accident;
    if (const std::string* path = read_text_field(load.save, f, saved_path::kCitizenAccident))
        accident = find_profession_slot(town, *path);
    std::optional<std::uint64_t> disease;
    if (const std::string* path = read_text_field(load.save, f, saved_path::kCitizenDisease)) {
        const std::string key = resource_path_key(*path);
        // The key must match an entry of disease_keys, which load_citizens fills beforehand. The
        // position found is the disease number: a match on the third key gives 2.
        const auto it = std::find(load.disease_keys.begin(), load.disease_keys.end(), key);
        if (it != load.disease_keys.end()) disease = static_cast<std::uint64_t>(it - load.disease_keys.begin());
    }
    const formats::SavedObject* storage = entity != nullptr ? load.component(*entity, "StorageComponent") : nullptr;
    const std::vector<game::CitizenIndex> ring = family_ring(load, f);
    const auto school = building_of(load, f, saved_path::kCitizenSchool);

    r.hunger = formats::fields_read_f32(f, saved_path::kCitizenHunger, 0.0f);
    r.cold = formats::fields_read_f32(f, saved_path::kCitizenCold, 0.0f);
    r.reproduction = formats::fields_read_f32(f, saved_path::kCitizenReproduction, 0.0f);
    // Health and happiness keep the record's present value when the save has none, whereas the
    // needs above fall back to 0.
    r.health = find_f32(f, saved_path::kCitizenHealth).value_or(r.health);
    r.happiness = find_f32(f, saved_path::kCitizenHappiness).value_or(r.happiness);
    r.health_events = static_cast<std::uint32_t>(read_int_field(f, saved_path::kCitizenHealthEvents));
    r.health_timer = formats::fields_read_time(f, saved_path::kCitizenHealthTimer);
    r.disease_clock = formats::fields_read_time(f, saved_path::kCitizenDiseaseClock);
    r.disease = disease;
    // One saved time serves two purposes: for a sick citizen it is what is left of the disease,
    // otherwise what is left of the immunity. Which one applies depends on whether the disease
    // name was resolved above, so a name not in the list is treated as no disease.
    const game::Micros left = formats::fields_read_time(f, saved_path::kCitizenDiseaseLeft);
    if (disease) {
        r.disease_left = left;
        r.in_care = true;
    } else {
        r.immunity_left = left;
    }
    r.spread = formats::fields_read_time(f, saved_path::kCitizenSpread);
    // The educated mark travels among the saved flags; the town keeps it
    // with the citizen's life, not in the record's flags.
    r.flags = static_cast<std::uint32_t>(read_int_field(f, saved_path::kCitizenFlags)) &
              ~game::bits_of(game::CitizenFlag::Schooled);
    r.happiness_timer = formats::fields_read_time(f, saved_path::kCitizenHappinessTimer);
    r.foods = std::move(foods);
    r.profession = profession;
    r.tool_uses = read_int_field(f, saved_path::kCitizenToolUses);
    r.tool_status = read_int_field(f, saved_path::kCitizenToolStatus);
    r.clothing = read_int_field(f, saved_path::kCitizenClothing);
    r.clothing_remaining = formats::fields_read_time(f, saved_path::kCitizenClothingRemaining);
    r.clothing_status = read_int_field(f, saved_path::kCitizenClothingStatus);
    r.supply_activity = read_int_field(f, saved_path::kCitizenSupplyActivity);
    r.job = read_int_field(f, saved_path::kCitizenJob);
    r.home = read_entity_field(f, load.entities, saved_path::kCitizenHome);
    r.home_slot = read_int_field(f, saved_path::kCitizenHomeSlot);
    r.workplace = read_entity_field(f, load.entities, saved_path::kCitizenWorkplace);
    r.accident = accident;
    r.school = school;
    // The citizen's life holds a second copy of the school, which read_citizen_lives left empty.
    // Both must name the same building.
    loaded_at(town.citizens, i).school_copy = school;
    r.school_time = formats::fields_read_time(f, saved_path::kCitizenSchoolTime);
    r.schooled = read_bool_field(f, saved_path::kCitizenSchooled).value_or(false);
    r.doctor = building_of(load, f, saved_path::kCitizenDoctor);
    r.priest = building_of(load, f, saved_path::kCitizenPriest);
    r.children = ring;
    // Without a storage component the carried goods and the capacity stay as the record has them.
    if (storage != nullptr) {
        r.carried = read_storage_items(read_list_field(storage->fields, saved_path::kStorageItems), load.save, load.interning);
        r.capacity = read_int_field(storage->fields, saved_path::kStorageCapacity);
        // The town keeps no accepted-goods word for carried goods.
    }

    // Everything below is read from components of the entity, so a citizen without one keeps the
    // character and behaviour it had before this call.
    if (entity == nullptr) return;
    if (const formats::SavedObject* status = load.component(*entity, "StatusIconComponent"))
        r.status_bits = static_cast<std::uint32_t>(read_int_field(status->fields, saved_path::kStatusBits));
    if (const formats::SavedObject* model = load.component(*entity, "ModelComponent")) {
        const Fields& m = model->fields;
        if (const auto p = find_triple(m, saved_path::kModelPosition)) character.position = *p;
        // All three yaws get the one saved angle, so the displayed and the target yaw start out
        // equal and no turn is left half done.
        if (const auto yaw = find_f32(m, saved_path::kModelYaw)) {
            character.turn.displayed_yaw = *yaw;
            character.turn.target_yaw = *yaw;
            character.turn.base_yaw = *yaw;
        }
        // The type is checked before list_items is used, because the field may hold something
        // other than a list.
        if (const SaveValue* list = formats::fields_find_path(m, saved_path::kModelAnimations);
            list != nullptr && std::holds_alternative<formats::SaveList>(*list)) {
            auto layers = read_animations(list_items(list));
            // An empty result keeps the layers the character already has instead of leaving it
            // with none.
            if (!layers.empty()) character.animations.layers = std::move(layers);
        }
    }
    if (const formats::SavedObject* component = load.component(*entity, "CharacterComponent")) {
        const Fields& c = component->fields;
        if (const auto d = find_triple(c, saved_path::kCharacterDirection)) character.direction = *d;
        character.target_heading = formats::fields_read_f32(c, saved_path::kCharacterTargetHeading, 0.0f);
        character.speed = formats::fields_read_f32(c, saved_path::kCharacterSpeed, 0.0f);
        character.flag_28 = read_bool_field(c, saved_path::kCharacterFlag28).value_or(false) ? 1 : 0;
    }
    if (const formats::SavedObject* behaviour = load.component(*entity, "CitizenAIComponent")) {
        const Fields& a = behaviour->fields;
        ai.current_goal = static_cast<std::uint32_t>(read_int_field(a, saved_path::kAiCurrentActivity));
        // A negative number means nothing is queued. Zero is a valid goal, so -1 becomes nullopt
        // while 0 stays 0.
        const std::int32_t queued = read_int_field(a, saved_path::kAiQueuedActivity);
        ai.queued_goal = queued >= 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(queued)) : std::nullopt;
        const SaveValue* v = formats::fields_find_path(a, saved_path::kAiCooldowns);
        if (const auto* cooldowns = v != nullptr ? std::get_if<std::vector<std::int64_t>>(v) : nullptr) {
            // Saved and current cooldown counts may differ. If 12 are saved and there is room for
            // 10, the first 10 are copied; if fewer are saved, the remaining ones keep their
            // values.
            const std::size_t n = std::min(cooldowns->size(), ai.cooldowns.size());
            std::copy_n(cooldowns->begin(), n, ai.cooldowns.begin());
        }
        ai.urgent_eating = read_bool_field(a, saved_path::kAiUrgentEating).value_or(false);
        ai.urgent_warming = read_bool_field(a, saved_path::kAiUrgentWarming).value_or(false);
        ai.since_loiter = formats::fields_read_time(a, saved_path::kAiSinceLoiter);
        ai.carrying_time = formats::fields_read_time(a, saved_path::kAiCarryingTime);
    }
}

}  // namespace

// Returns the keys in list order, since positions in the result serve as disease numbers. An
// unreadable or unparsable list gives no keys, and then no saved disease can be matched.
std::vector<std::string> read_disease_keys(const formats::ResourceIndex& resources) {
    const auto bytes = formats::pkg_read_by_key(resources, kDiseaseList);
    if (!bytes) return {};
    const auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    return resource_keys_of_names(list->names);
}

void load_citizens(TownLoad& load, game::Town& town) {
    // Must come before the loop, because load_citizen looks up diseases in these keys; reading
    // them here also means the list is parsed once and not per citizen.
    load.disease_keys = read_disease_keys(load.resources);
    // The visiting order does not matter: each call writes to its own index, and links between
    // citizens are followed in the save's objects, not in records still being filled.
    for (const auto& [id, index] : load.citizens) {
        const formats::SavedObject* object = load.object(id);
        if (object == nullptr) continue;
        load_citizen(load, town, index, object->fields);
    }
    // The order starts as 0, 1, 2 and so on over all the town's citizens, including those whose
    // saved object was not found.
    town.agents.order.resize(town.citizens.size());
    for (std::size_t i = 0; i < town.agents.order.size(); ++i) town.agents.order[i] = i;
}

}  // namespace hm::sim

// The citizens pass of a town load: every citizen's record, character and
// behaviour, and the citizen order.
#include <algorithm>

#include "hm/formats/registry/registry.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

constexpr std::string_view kDiseaseList = "Game/Disease/Diseases.rsc:resource";

// A building named through one of its component objects: the object's
// `base.entity` in the entity id map.
std::optional<game::EntityId> building_of(const TownLoad& load, const Fields& f, std::string_view path) {
    const formats::SavedObject* object = load.object(read_ref(f, path));
    if (object == nullptr) return std::nullopt;
    return read_entity_field(object->fields, load.entities, "base.entity");
}

// The ring of a citizen's family, from its head around `citizen.ring_next`,
// as long as the links name citizens and at most as many as there are.
std::vector<game::CitizenIndex> family_ring(const TownLoad& load, const Fields& citizen) {
    std::vector<game::CitizenIndex> ring;
    const auto head = read_ref(citizen, "citizen.ring_head");
    if (!head) return ring;
    std::optional<std::uint32_t> current = head;
    while (current && ring.size() < load.citizens.size()) {
        const auto index = load.citizens.find(*current);
        if (index == load.citizens.end()) break;
        ring.push_back(index->second);
        const formats::SavedObject* object = load.object(current);
        if (object == nullptr) break;
        current = read_ref(object->fields, "citizen.ring_next");
        if (current == head) break;
    }
    return ring;
}

void load_citizen(TownLoad& load, game::Town& town, game::CitizenIndex i, const Fields& f) {
    game::Agents& agents = town.agents;
    game::CitizenRecord& r = loaded_at(agents.citizen_records, i);
    game::CharacterRecord& character = loaded_at(agents.character_records, i);
    game::CitizenAIComponent& ai = loaded_at(agents.ai_records, i);
    const formats::SavedObject* entity = load.object(read_ref(f, "base.entity"));

    auto foods = read_known_materials(u32s_at(f, "citizen.foods"), load.save, load.interning);
    std::uint64_t profession = town.profession_settings.laborer;
    if (const std::string* path = read_text_field(load.save, f, "citizen.profession"))
        profession = find_profession_slot(town, *path).value_or(profession);
    std::optional<std::uint64_t> accident;
    if (const std::string* path = read_text_field(load.save, f, "citizen.accident"))
        accident = find_profession_slot(town, *path);
    std::optional<std::uint64_t> disease;
    if (const std::string* path = read_text_field(load.save, f, "citizen.disease")) {
        const std::string key = resource_path_key(*path);
        const auto it = std::find(load.disease_keys.begin(), load.disease_keys.end(), key);
        if (it != load.disease_keys.end()) disease = static_cast<std::uint64_t>(it - load.disease_keys.begin());
    }
    const formats::SavedObject* storage = entity != nullptr ? load.component(*entity, "StorageComponent") : nullptr;
    const std::vector<game::CitizenIndex> ring = family_ring(load, f);
    const auto school = building_of(load, f, "citizen.school");

    r.hunger = formats::fields_read_f32(f, "citizen.hunger", 0.0f);
    r.cold = formats::fields_read_f32(f, "citizen.cold", 0.0f);
    r.reproduction = formats::fields_read_f32(f, "citizen.reproduction", 0.0f);
    r.health = find_f32(f, "citizen.health").value_or(r.health);
    r.happiness = find_f32(f, "citizen.happiness").value_or(r.happiness);
    r.health_events = static_cast<std::uint32_t>(read_int_field(f, "citizen.health_events"));
    r.health_timer = formats::fields_read_time(f, "citizen.health_timer");
    r.disease_clock = formats::fields_read_time(f, "citizen.disease_clock");
    r.disease = disease;
    const game::Micros left = formats::fields_read_time(f, "citizen.disease_left");
    if (disease) {
        r.disease_left = left;
        r.in_care = true;
    } else {
        r.immunity_left = left;
    }
    r.spread = formats::fields_read_time(f, "citizen.spread");
    // The educated mark travels among the saved flags; the town keeps it
    // with the citizen's life, not in the record's flags.
    r.flags = static_cast<std::uint32_t>(read_int_field(f, "citizen.flags")) & ~kEducatedCitizenFlag;
    r.happiness_timer = formats::fields_read_time(f, "citizen.happiness_timer");
    r.foods = std::move(foods);
    r.profession = profession;
    r.tool_uses = read_int_field(f, "citizen.tool_uses");
    r.tool_status = read_int_field(f, "citizen.tool_status");
    r.clothing = read_int_field(f, "citizen.clothing");
    r.clothing_remaining = formats::fields_read_time(f, "citizen.clothing_remaining");
    r.clothing_status = read_int_field(f, "citizen.clothing_status");
    r.supply_activity = read_int_field(f, "citizen.supply_activity");
    r.job = read_int_field(f, "citizen.job");
    r.home = read_entity_field(f, load.entities, "citizen.home");
    r.home_slot = read_int_field(f, "citizen.home_slot");
    r.workplace = read_entity_field(f, load.entities, "citizen.workplace");
    r.accident = accident;
    r.school = school;
    loaded_at(town.citizens, i).school_copy = school;
    r.school_time = formats::fields_read_time(f, "citizen.school_time");
    r.schooled = read_bool_field(f, "citizen.schooled").value_or(false);
    r.doctor = building_of(load, f, "citizen.doctor");
    r.priest = building_of(load, f, "citizen.priest");
    r.children = ring;
    if (storage != nullptr) {
        r.carried = read_storage_items(read_list_field(storage->fields, "storage.items"), load.save, load.interning);
        r.capacity = read_int_field(storage->fields, "storage.capacity");
        // The town keeps no accepted-goods word for carried goods.
    }

    if (entity == nullptr) return;
    if (const formats::SavedObject* status = load.component(*entity, "StatusIconComponent"))
        r.status_bits = static_cast<std::uint32_t>(read_int_field(status->fields, "status.bits"));
    if (const formats::SavedObject* model = load.component(*entity, "ModelComponent")) {
        const Fields& m = model->fields;
        if (const auto p = find_triple(m, "model.position")) character.position = *p;
        if (const auto yaw = find_f32(m, "model.yaw")) {
            character.turn.displayed_yaw = *yaw;
            character.turn.target_yaw = *yaw;
            character.turn.base_yaw = *yaw;
        }
        if (const SaveValue* list = formats::fields_find_path(m, "model.animations");
            list != nullptr && std::holds_alternative<formats::SaveList>(*list)) {
            auto layers = read_animations(list_items(list));
            if (!layers.empty()) character.animations.layers = std::move(layers);
        }
    }
    if (const formats::SavedObject* component = load.component(*entity, "CharacterComponent")) {
        const Fields& c = component->fields;
        if (const auto d = find_triple(c, "character.direction")) character.direction = *d;
        character.target_heading = formats::fields_read_f32(c, "character.target_heading", 0.0f);
        character.speed = formats::fields_read_f32(c, "character.speed", 0.0f);
        character.flag_28 = read_bool_field(c, "character.flag_28").value_or(false) ? 1 : 0;
    }
    if (const formats::SavedObject* behaviour = load.component(*entity, "CitizenAIComponent")) {
        const Fields& a = behaviour->fields;
        ai.current_goal = static_cast<std::uint32_t>(read_int_field(a, "ai.current_activity"));
        const std::int32_t queued = read_int_field(a, "ai.queued_activity");
        ai.queued_goal = queued >= 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(queued)) : std::nullopt;
        const SaveValue* v = formats::fields_find_path(a, "ai.cooldowns");
        if (const auto* cooldowns = v != nullptr ? std::get_if<std::vector<std::int64_t>>(v) : nullptr) {
            const std::size_t n = std::min(cooldowns->size(), ai.cooldowns.size());
            std::copy_n(cooldowns->begin(), n, ai.cooldowns.begin());
        }
        ai.urgent_eating = read_bool_field(a, "ai.urgent_eating").value_or(false);
        ai.urgent_warming = read_bool_field(a, "ai.urgent_warming").value_or(false);
        ai.since_loiter = formats::fields_read_time(a, "ai.since_loiter");
        ai.carrying_time = formats::fields_read_time(a, "ai.carrying_time");
    }
}

}  // namespace

std::vector<std::string> read_disease_keys(const formats::ResourceIndex& resources) {
    const auto bytes = formats::pkg_read_by_key(resources, kDiseaseList);
    if (!bytes) return {};
    const auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    return resource_keys_of_names(list->names);
}

void load_citizens(TownLoad& load, game::Town& town) {
    load.disease_keys = read_disease_keys(load.resources);
    for (const auto& [id, index] : load.citizens) {
        const formats::SavedObject* object = load.object(id);
        if (object == nullptr) continue;
        load_citizen(load, town, index, object->fields);
    }
    town.agents.order.resize(town.citizens.size());
    for (std::size_t i = 0; i < town.agents.order.size(); ++i) town.agents.order[i] = i;
}

}  // namespace hm::sim

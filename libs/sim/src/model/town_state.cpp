// A town's state from its parts and the citizen template, and the
// simulation state it lives in.
#include "hm/sim/model/town_state.hpp"

#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/path/pathfind/regions.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/path/sectors/sector_map.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/template_parts.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// The rule parameters by key, in their order; the i32 ones are marked, and
// the 12th is read in months and kept in seconds.
struct ParameterKey {
    std::uint32_t key;
    bool integer;
};
constexpr ParameterKey kParameterKeys[24] = {
    {68, false},  {116, false}, {180, false}, {184, false}, {200, false}, {204, false},
    {232, false}, {236, false}, {108, false}, {164, false}, {188, true},  {304, false},
    {112, false}, {208, false}, {240, false}, {272, true},  {252, true},  {256, true},
    {260, true},  {264, true},  {268, false}, {276, false}, {280, true},  {248, true},
};

std::optional<formats::CitizenDescription> read_citizen(const formats::ResourceIndex& resources,
                                                        const std::string& key) {
    auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":citizen"));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_citizen_description(*bytes);
    if (!d) return std::nullopt;
    return std::move(*d);
}

// The first flag of the first profession of the town's list; 0 when the
// list is empty or that profession does not read.
std::uint8_t first_profession_flag(const formats::ResourceIndex& resources, const SimResources& mods) {
    const std::vector<std::string> list = mods_profession_list(mods, resources);
    if (list.empty()) return 0;
    auto bytes = read_resource_by_key(resources, list.front());
    if (!bytes) return 0;
    auto p = formats::parse_profession(*bytes);
    return p && p->works_anywhere ? 1 : 0;
}

float as_f32(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

game::Thresholds citizen_parameters(const formats::CitizenDescription* description, std::uint8_t profession_flag) {
    game::Thresholds out{};
    if (description == nullptr) return out;
    for (std::size_t i = 0; i < 24; ++i) {
        const ParameterKey k = kParameterKeys[i];
        if (k.integer) {
            out[i] = std::bit_cast<std::uint32_t>(formats::citizen_parameter_i32(*description, k.key));
        } else {
            float f = formats::citizen_parameter_f32(*description, k.key);
            if (i == 11) f = f * 300.0f;
            out[i] = std::bit_cast<std::uint32_t>(f);
        }
    }
    out[24] = profession_flag;
    return out;
}

CitizenValueMaps citizen_value_maps(const formats::CitizenDescription& description) {
    std::map<std::uint32_t, game::DescriptionValue> values;
    for (const auto& [key, v] : description.parameters) {
        if (const auto* f = std::get_if<float>(&v))
            values[key] = *f;
        else
            values[key] = std::get<std::int32_t>(v);
    }
    const game::RuleTables t = game::build_rule_tables(values);
    CitizenValueMaps maps;
    for (const auto& [key, v] : t.floats) maps.f32.emplace_hint(maps.f32.end(), std::to_underlying(key), v);
    for (const auto& [key, v] : t.ints) maps.i32.emplace_hint(maps.i32.end(), std::to_underlying(key), v);
    return maps;
}

game::CharacterValues character_values_from(const formats::ResourceIndex& resources, std::string_view key) {
    formats::CharacterDescription d;
    if (auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":character"))) {
        if (auto parsed = formats::parse_character_description(*bytes)) d = *parsed;
    }
    return game::CharacterValues{{d.float_1, d.float_2, d.float_3, d.float_4, d.float_5, d.float_6, d.float_7,
                                  d.float_8, d.float_9},
                                 d.flag};
}

game::Agents new_agents(const std::vector<game::CitizenBase>& citizens, const game::TownMap& map,
                        const game::CharacterValues& values, const game::Thresholds& parameters,
                        std::pair<std::int32_t, std::int32_t> storage_values,
                        const game::HouseholdParameters& household) {
    game::Agents a;
    const std::size_t n = citizens.size();
    a.citizen_records.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        game::CitizenRecord& r = a.citizen_records[j];
        r.school = citizens[j].school_copy;
        r.capacity = storage_values.first;
        r.health = as_f32(parameters[8]);
        r.happiness = as_f32(parameters[9]);
        r.schooled = citizens[j].educated;
    }
    // A citizen is one of its guardian's children. A guardian at or past the
    // count (as a damaged save could hold) lists nobody: no record outside
    // the list is touched.
    for (std::size_t j = 0; j < n; ++j) {
        const auto& g = citizens[j].guardian;
        if (g && *g < n) a.citizen_records[*g].children.push_back(j);
    }
    a.character_records.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        game::CharacterRecord& c = a.character_records[j];
        c.animations.layers.push_back({});
        c.values = values;
        c.position = citizens[j].position;
        c.speed = values.values[1];
        c.normal_speed = values.values[1];
        c.radius = values.values[0];
        // A NaN age or adult age counts as a child's.
        c.scale = citizens[j].age >= household.adult_age ? 1.0f : 0.66f;
        c.tree_slot = -1;
    }
    a.ai_records.resize(n);
    a.order.resize(n);
    for (std::size_t j = 0; j < n; ++j) a.order[j] = j;
    const path::CellTypes types{map.cell_types};
    a.sector_map = path::new_sector_map(map.side(), types);
    a.path_finder = path::new_path_search(map.side(), types);
    a.regions = path::label_regions(map.side(), types);
    a.cells = map.cell_types;
    a.storage_values = storage_values;
    a.character_values = values;
    a.map_stamp = map.type_stamp;
    a.changed_cells_seen = map.changed_cells.size();
    return a;
}

game::Town load_entity_templates(const formats::ResourceIndex& resources, std::string_view citizen_template,
                                 game::Town parts, const SimResources& mods) {
    game::Town& town = parts;
    const std::string key = resource_path_key(citizen_template);
    // 1. The citizens' model, under its fixed key whatever the template.
    std::optional<game::ModelPart> model;
    if (auto bytes = read_resource_by_key(resources, "Template\\Citizen.rsc:model")) {
        if (auto d = formats::load_model_description(*bytes)) model = model_part_of(*d);
    }
    // 2, 3. Character values and rule parameters.
    const game::CharacterValues values = character_values_from(resources, key);
    const std::optional<formats::CitizenDescription> citizen = read_citizen(resources, key);
    const std::uint8_t flag = citizen ? first_profession_flag(resources, mods) : 0;
    town.thresholds = citizen_parameters(citizen ? &*citizen : nullptr, flag);
    // 4. The storage pair, second number first.
    std::pair<std::int32_t, std::int32_t> storage{};
    if (auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":storage"))) {
        if (auto d = formats::parse_storage_description(*bytes))
            storage = {d->capacity, std::bit_cast<std::int32_t>(d->accepts)};
    }
    // 5, 6. The agents, each citizen with its slot of the character tree.
    town.agents = new_agents(town.citizens, town.town_map, values, town.thresholds, storage, town.household);
    {
        // One pass over the tree's slots instead of one scan per citizen; the
        // first slot of a citizen id wins, as the scan in index order finds it.
        std::map<std::uint64_t, std::int32_t> slots;
        const auto& nodes = town.characters.tree.slots;
        for (std::size_t s = 0; s < nodes.size(); ++s)
            if (nodes[s].kind == game::CharacterKind::Citizen) slots.try_emplace(nodes[s].id, static_cast<std::int32_t>(s));
        for (std::size_t i = 0; i < town.agents.character_records.size(); ++i)
            if (const auto it = slots.find(i); it != slots.end()) town.agents.character_records[i].tree_slot = it->second;
    }
    // 7. The value maps.
    if (citizen) {
        CitizenValueMaps maps = citizen_value_maps(*citizen);
        town.agents.citizen_values_f32 = maps.f32;
        town.agents.citizen_values_i32 = maps.i32;
        town.rules = {};
        for (const auto& [key, v] : maps.f32) town.rules.floats.emplace_hint(town.rules.floats.end(), game::RuleKey{key}, v);
        for (const auto& [key, v] : maps.i32) town.rules.ints.emplace_hint(town.rules.ints.end(), game::RuleKey{key}, v);
    }
    // 8. Diseases.
    if (auto bytes = read_resource_by_key(resources, "Game/Disease/Diseases.rsc:resource")) {
        if (auto list = formats::parse_external_list(*bytes)) town.agents.diseases = load_diseases(resources, list->names);
    }
    // 9, 14. The name tables, kept only as a pair.
    auto names = load_name_databases(resources);
    if (names[0] && names[1]) {
        town.male_names = std::make_shared<const formats::NameDatabase>(std::move(*names[0]));
        town.female_names = std::make_shared<const formats::NameDatabase>(std::move(*names[1]));
    }
    // 10. Named professions.
    town.named_professions.clear();
    for (const NamedProfession& p : load_named_professions(resources, {"laborer", "child", "student"}))
        town.named_professions.push_back(profession_entry_of(p.name, &p.profession));
    // 11, 12. The citizen template and the citizens' animations.
    town.citizen_template = std::string(citizen_template);
    town.citizen_model = model;
    town.citizen_animations.clear();
    if (model) town.citizen_animations = load_animation_groups(model->variants, resources);
    // 13. Profession entries.
    town.profession_settings = load_profession_entries(resources, mods_profession_list(mods, resources));
    // 16. Raw materials of the templates the parts interned.
    resolve_template_materials(town, resources);
    // 18. The citizens' sound events.
    town.agents.anim_audio_events.clear();
    load_template_anim_audio_events(resources, collect_animation_groups(town.citizen_animations),
                                    town.agents.anim_audio_events);
    // 19. The citizens' professions.
    if (citizen) {
        town.agents.citizen_professions = resolve_citizen_professions(
            {citizen->reference_a, citizen->reference_b, citizen->reference_c}, town.profession_settings);
    }
    return parts;
}

SimState new_sim_state(std::uint32_t seed) {
    SimState s;
    s.rng = core::rand_seed(seed);
    return s;
}

void set_town(SimState& sim, game::Town town) {
    sim.town.reset();
    std::vector<ProfessionRecord> texts;
    for (const game::ProfessionEntry& p : town.profession_settings.professions) {
        const std::size_t colon = p.key.rfind(':');
        texts.push_back({colon == std::string::npos ? p.key : p.key.substr(colon + 1), p.name, p.string_table});
    }
    for (const game::ProfessionEntry& p : town.named_professions) texts.push_back({p.key, p.name, p.string_table});
    sim.profession_records = std::move(texts);
    // Entities that ended before the town was set (a saved town) leave the
    // scheduler at the first frame, as those that end later do.
    for (std::size_t e = 0; e < town.placed.size(); ++e)
        if (town.placed[e].alive == 0) town.ended.push_back(e);
    sim.town = std::move(town);
    sync_citizen_schedule(sim);
}

void sync_citizen_schedule(SimState& sim) {
    if (!sim.town) return;
    auto& registered = sim.citizen_schedule;
    if (registered.size() < sim.town->citizens.size()) registered.resize(sim.town->citizens.size());
    // Only the scheduler changes below, never the citizens or the size of
    // the slots: local views keep their bounds out of the loop.
    const std::span<const game::CitizenBase> citizens = sim.town->citizens;
    const std::span<std::optional<std::uint64_t>> slots = registered;
    for (std::size_t i = 0; i < citizens.size(); ++i) {
        const bool alive = citizens[i].alive;
        std::optional<std::uint64_t>& slot = slots[i];
        if (alive == slot.has_value()) continue;
        if (alive) {
            const auto id = core::schedule_extra_slot(sim.scheduler, game::kFirstCitizenAgent + i, kCitizenBucket);
            HM_ASSERT(id.has_value(), "the citizens' scheduler bucket is invalid");
            slot = *id;
        } else {
            core::unschedule_components(sim.scheduler, *slot);
            slot.reset();
        }
    }
}

}  // namespace hm::sim

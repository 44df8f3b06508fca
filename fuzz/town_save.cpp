// Fuzzes the saver with a crafted base save: the bytes are read as a game
// state, and a small town linked to its entities and citizens (as a town
// loaded from it would be) is saved into it. Whatever the base holds, the save
// completes, and what it writes encodes. The simulation's records, the
// achievement states and the state digest go into a copy of the same base,
// and every object is read as a goal instance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/sim/save/save.hpp"

using namespace hm;

namespace {

namespace a = game::action;

game::ActionStack all_kinds() {
    game::ActionStack s;
    const auto level = [&](game::CharacterAction action) {
        s.levels.emplace_back();
        s.levels.back().push_back(game::ActionEntry{std::move(action), true});
    };
    auto move = std::make_unique<a::MoveTo>();
    move->path = {1, 2, 3};
    level(std::move(move));
    level(a::PlayAnimation{});
    level(a::PerformWork{});
    level(a::SendComponentMessage{{.entity_present = 1, .entity = 1, .component_type = 5}});
    level(a::CompleteRoad{});
    level(a::ConsumeRawMaterial{.inventory = 0, .items = {{0, 1}}});
    level(a::PickupStoredRawMaterial{.storage = 0, .items = {{1, 1}}});
    level(a::ShowTool{});
    level(a::CompleteTask{});
    level(a::AnimateNaturalResource{.entity = 2});
    level(a::RemoveNaturalResource{.entity = 2});
    level(a::PickupRawMaterial{.entity = 3});
    level(a::CreateRawMaterial{.template_index = 0, .workplace = 0});
    level(a::HuntAnimal{.lodge = 1});
    level(a::RemoveAnimal{.entity = 3});
    level(a::CreateNaturalResource{.template_index = 1});
    level(a::DropOffRawMaterial{.storage = 0, .material = 1});
    s.on_empty.push_back(game::ActionEntry{a::CompleteTask{}, false});
    return s;
}

// Four placed entities (one gone), three citizens in a ring (one gone), a
// home, a service building, a map of 2 x 2 cells and a scheduler that names
// everything.
sim::SimState make_town() {
    sim::SimState sim;
    game::Town& town = sim.town.emplace();
    town.templates.resize(2);
    town.templates[0].key = "Template\\Hut.rsc:resource";
    town.templates[1].key = "Template\\Tree.rsc:resource";
    town.raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}, {.key = "Game\\Raw\\Bread.rsc:resource"}};
    town.profession_settings.professions = {{.key = "Game\\Profession\\Laborer.rsc:resource"}};
    for (std::uint64_t i = 0; i < 4; ++i) {
        game::PlacedEntity e;
        e.template_index = i % 2;
        e.yaw = -90.0f * static_cast<float>(i);
        e.bucket = i;
        e.spawn_timers = std::vector<game::Micros>{1, 2};
        e.growth.state = game::GrowthKind::Mortal;
        e.alive = i == 3 ? 0 : 1;
        town.placed.push_back(e);
    }
    game::Site site;
    site.inventory = 0;
    site.residence = game::ResidenceRecord{.families = {{0, 1}}, .fuel = 3};
    town.sites[0] = site;
    town.building_records[0] = {.families = {{2}}, .fuel = 1};
    town.attendances[1] = {.visitors = {0, 2}};
    for (std::uint64_t k = 0; k < 3; ++k) {
        town.citizens.push_back({.name = "c", .sex = static_cast<std::uint8_t>(k % 2), .alive = k != 1});
        game::CitizenRecord r;
        r.home = 0;
        r.school = 1;
        r.children = {0, 1, 2};
        r.foods = {0, 1};
        r.carried = {{.material = 1, .count = 2}};
        r.disease = k;
        town.agents.citizen_records.push_back(r);
        game::CharacterRecord c;
        c.actions = all_kinds();
        c.animations.layers.push_back({});
        town.agents.character_records.push_back(std::move(c));
        town.agents.ai_records.emplace_back();
        town.agents.order.push_back(k);
    }
    game::TownMap& map = town.town_map;
    map.width = 2;
    map.cell_types = {1, 2, 3, 4};
    map.occupancy = {{1, 0}, {1, 1}, {0, 0}, {1, 9}};
    map.ground_cells = {{1, 2}, {0, 0}, {1, 3}, {1, 0}};
    core::Scheduler& s = sim.scheduler;
    for (std::uint64_t i = 0; i < 3; ++i) (void)core::schedule_components(s, i, i, i);
    for (std::uint64_t k = 0; k < 3; ++k) {
        s.extra_slots.push_back({game::kFirstCitizenAgent + k, 1, s.buckets[1].size(), 0, true});
        s.buckets[1].push_back(core::kExtraSlotBase + k);
    }
    return sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto save = formats::save_parse_block_tree(formats::Bytes(data, size));
    if (!save) return 0;
    sim::SimState sim = make_town();
    // Linked to the base's entities in list order and to its citizen
    // components in id order, as far as it has them.
    sim::SaveLink& link = sim.save_link.emplace();
    for (std::size_t i = 0; i < sim.town->placed.size(); ++i) {
        link.entity_objects.push_back(i < save->entities.size() ? save->entities[i].index : std::nullopt);
    }
    for (const auto& [id, object] : save->objects) {
        if (object.type_name == "CitizenComponent" && link.citizen_objects.size() < sim.town->citizens.size())
            link.citizen_objects.push_back(id);
    }
    link.scheduled_objects = {{core::kExtraSlotBase + 7, 1}, {2, 0xFFFFFFFFu}};
    const formats::ResourceIndex resources;
    const sim::LoadedSave base = *save;
    (void)sim::town_save(sim, resources, *save);
    (void)formats::save_write_state(*save);

    // The whole simulation, with a tracker whose names match any saved
    // achievement after a case and slash fold, and goal reads of every object.
    sim.environment.emplace();
    sim.event_log.entries.emplace_back();
    struct Texts final : sim::TextLookup {
        std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
        sim::TextAt text_at(std::string_view, std::int32_t) override { return {}; }
    } texts;
    std::vector<sim::AchievementProgress> tracker;
    const std::vector<std::string> goal_names{"Goal\\A.rsc:resource", "goal/b.rsc:resource"};
    for (const auto& [id, name] : base.references) {
        if (tracker.size() == 16) break;  // a bounded tracker, as a game's is
        tracker.push_back({.name = name, .goals = std::vector<sim::GoalState>(2, {.time = 1, .complete = true}),
                           .goal_names = goal_names});
    }
    (void)sim::state_digest(sim, resources, texts, base, "Fuzzton", tracker);
    for (const auto& [id, object] : base.objects) (void)sim::read_goal_instances(base, id, goal_names, 3);
    return 0;
}

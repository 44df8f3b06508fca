// Agent view costs per step: the path map sync after ground changes (inside
// one class and across the walkable line), a whole commute cycle with the
// reassignment of 1,000 citizens and its heaviest step alone, and the animals
// pass over 500 animals.
#include <benchmark/benchmark.h>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/commute/commute.hpp"
#include "hm/game/agents/views/animals.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

// 16 cells of a 256 × 256 town change each step and change back the next;
// with `cross` they cross the walkable line, so the regions are labelled
// again.
void BM_PathMapSync(benchmark::State& state) {
    const bool cross = state.range(0) != 0;
    TownKit kit(256);
    (void)kit.context();
    Town& town = kit.town();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const std::uint8_t kind = flip ? (cross ? kKindDeep : std::uint8_t{3}) : kKindFlat;
        for (std::int32_t k = 0; k < 16; ++k) set_cell_type(town.town_map, kit.cell(10 + k * 15, 20 + k * 13), kind);
        sync_path_map(town.agents, town.town_map);
        benchmark::DoNotOptimize(town.agents.regions.data());
    }
}
BENCHMARK(BM_PathMapSync)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::int32_t bench_pick_cell(TownContext& ctx, EntityId e) { return commute_activity_cell(ctx, e); }

// 1,000 adults in 250 homes of 4 and 50 workshops of 20 places over five
// professions, on a 96 × 96 town cut by a river into two regions.
struct CommuteBenchTown {
    TownKit kit{96};
    std::vector<std::uint8_t> adult{};
    CommuteBenchTown();
};

CommuteBenchTown::CommuteBenchTown() {
    TownKit& kit = this->kit;
    kit.paint(47, 0, 48, 95, 12);
    kit.paint(47, 40, 48, 41, kKindFlat);  // a ford
    Town& town = kit.town();
    town.rules.floats[RuleKey::AdultAge] = 16.0f;
    kit.hooks().activity_pick_cell = &bench_pick_cell;
    const std::uint64_t laborer = kit.add_profession("p:laborer");
    std::vector<std::uint64_t> trades;
    for (int p = 0; p < 5; ++p) trades.push_back(kit.add_profession("p:trade" + std::to_string(p)));
    const std::uint64_t house = kit.building("house", 1, 1);
    const std::uint64_t shop = kit.building("shop", 1, 1);

    std::vector<EntityId> shops;
    for (int w = 0; w < 50; ++w) {
        const EntityId e = kit.place(shop, 3 + (w % 10) * 9, 5 + (w / 10) * 18);
        Workplace wp;
        wp.profession = trades[static_cast<std::size_t>(w % 5)];
        wp.own_profession = wp.profession;
        town.professions.workplaces[e] = wp;
        town.professions.profession_workplaces[*wp.profession].push_back(e);
        shops.push_back(e);
    }
    for (int h = 0; h < 250; ++h) {
        const EntityId e = kit.place(house, 1 + (h % 25) * 3 + (h % 25 >= 15 ? 20 : 0) % 90, 2 + (h / 25) * 9);
        town.inventories.push_back({{}, 100, ~0u});
        ResidenceRecord r;
        r.families.resize(1);
        r.inventory = town.inventories.size() - 1;
        town.building_records[e] = r;
        town.professions.residences.push_back(e);
        for (int m = 0; m < 4; ++m) {
            const std::size_t w = static_cast<std::size_t>((h * 4 + m) % 50);
            const CitizenIndex c = kit.add_citizen(0, 0, {.age = 30.0f, .profession = *town.professions.workplaces[shops[w]].profession});
            town.agents.citizen_records[c].home = e;
            town.agents.citizen_records[c].home_slot = 0;
            town.agents.citizen_records[c].workplace = shops[w];
            town.professions.workplaces[shops[w]].workers.push_back(c);
            town.building_records[e].families[0].push_back(c);
        }
    }
    (void)laborer;
    adult.assign(town.citizens.size(), 1);
}

// One whole cycle: collection, the sector searches of its pairs, the moves and
// the hand-out of the places.
void BM_CommuteReassignment(benchmark::State& state) {
    CommuteBenchTown t;
    TownContext ctx = t.kit.context();
    for (auto _ : state) {
        CommuteState cs;
        assign_jobs_by_commute(ctx, cs, t.adult, kCommutePeriod);
        while (cs.next >= 0) assign_jobs_by_commute(ctx, cs, t.adult, 0);
        benchmark::DoNotOptimize(t.kit.town().agents.citizen_records.data());
    }
}
BENCHMARK(BM_CommuteReassignment)->Unit(benchmark::kMillisecond);

// The heaviest step of a cycle alone: the last pair, the families' moves and
// the hand-out of the places to 1,000 adults, which one step of the game
// carries once every 300 s.
void BM_CommuteLastStep(benchmark::State& state) {
    CommuteBenchTown t;
    TownContext ctx = t.kit.context();
    CommuteState ready;
    assign_jobs_by_commute(ctx, ready, t.adult, kCommutePeriod);
    while (ready.next > 0) assign_jobs_by_commute(ctx, ready, t.adult, 0);
    for (auto _ : state) {
        state.PauseTiming();
        CommuteState cs = ready;
        state.ResumeTiming();
        assign_jobs_by_commute(ctx, cs, t.adult, 0);
        benchmark::DoNotOptimize(t.kit.town().agents.citizen_records.data());
    }
}
BENCHMARK(BM_CommuteLastStep)->Unit(benchmark::kMillisecond);

// 500 animals of one animation set, each working through a long action, in
// the character tree.
void BM_AnimalsPass(benchmark::State& state) {
    TownKit kit(128);
    Town& town = kit.town();
    AnimationSet set;
    set.name = "male";
    AnimationClipData clip;
    clip.duration = 1'000'000;
    clip.loops = true;
    clip.frames_per_second = 30.0f;
    clip.seconds_per_frame = 1.0f / 30.0f;
    clip.last_frame = 30;
    clip.event_frames = {5, 20};
    clip.event_names = {"hoof", "snort"};
    for (int f = 0; f < 30; ++f) clip.frames.push_back(std::vector<hm::core::PoseTransform>(12));
    set.clips = {clip, clip};
    town.characters.animation_sets["male"] = set;
    town.sound_triggers.triggers = {{"hoof", "Sound/Hoof.wav", 0.2f}};
    for (EntityId id = 0; id < 500; ++id) {
        Animal& a = town.characters.animals[id * 3 + 1];
        a.character.animation_set = 0;
        a.character.position = {static_cast<float>(id % 100) - 50.0f, static_cast<float>(id / 5) - 50.0f, 0.0f};
        a.character.radius = 0.5f;
        a.character.animations.layers.push_back({.clip = id % 2});
        a.character.actions.levels.push_back({});
        a.character.actions.levels.back().push_back({action::PerformWork{.clip = 1, .duration = 3'600'000'000}, false});
        a.character.tree_slot = character_tree_add(town.characters, 1, id * 3 + 1, a.character.position, 0.5f);
    }
    (void)kit.context();
    for (auto _ : state) {
        update_animals(town, kit.rng(), kit.heights(), 0.016666f, &character_tree_move);
        town.sound_requests.clear();
    }
}
BENCHMARK(BM_AnimalsPass)->Unit(benchmark::kMicrosecond);

}  // namespace

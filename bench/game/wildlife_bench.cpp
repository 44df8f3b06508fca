// Wildlife: one step's wildlife visits plus the animal pass with about 2,000
// animals in 36 herds on a 256-cell map, and one monthly cycle of a 128 × 128
// population.
#include <benchmark/benchmark.h>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/views/animals.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

// Template indices handed out by the kit; add_kinds() also uses them as keys of the parameter
// maps.
struct Kinds {
    std::uint64_t animal = 0, herd = 0, population = 0;
};

// Registers an animal, a herd and a population template and links them by index: the population
// names the herd, the herd names the animal. The order of registration therefore matters. It also
// replaces the town's character tree, so call it before any character is added.
Kinds add_kinds(hm::testkit::TownKit& kit, std::int32_t cell_size, std::int32_t herd_size, std::int32_t herd_max) {
    Town& town = kit.town();
    town.characters.tree = new_character_tree();
    Kinds k;
    EntityTemplate a;
    a.key = "wild:deer";
    a.bucket = 2;
    k.animal = kit.add_template(a);
    EntityTemplate h;
    h.key = "wild:herd";
    h.bucket = 3;
    k.herd = kit.add_template(h);
    EntityTemplate p;
    p.key = "wild:population";
    p.bucket = 4;
    k.population = kit.add_template(p);
    AnimalParameters ap{.home_size = 3, .life = 20.0f, .maturity = 2.0f, .idle_time = 3.0f, .turn_when_idle = true,
                        .radius = 0.3f};
    ap.character_values[1] = 1.0f;
    town.characters.animal_parameters[k.animal] = ap;
    // Smallest and largest size are both herd_max, so herds have one fixed size and the workload
    // does not vary with the draw.
    town.characters.herd_parameters[k.herd] =
        HerdParameters{.max_size = herd_max, .min_size = herd_max, .rest = 0.05f, .rest_spread = 0.05f,
                       .roam_size = 8, .regrow_period = 0.5f, .animal_template = k.animal};
    town.characters.population_parameters[k.population] =
        PopulationParameters{.has_herds = true, .herd_template = k.herd, .cell_size = cell_size,
                             .herd_size = herd_size, .counted_types = 1u << 2, .capacity = 10, .regrowth = 3,
                             .resurvey = true};
    // The deer walk on clip 0 and stand on the others.
    auto group = std::make_shared<AnimationGroupData>();
    group->key = "wild:deer:animations";
    town.character_animation_groups[{k.animal, 0}] = group;
    AnimationSet set;
    // The animation group's key doubles as the set's name and as its key in animation_sets; the
    // three must agree for the deer's group to lead to these clips.
    set.name = group->key;
    // Each clip lasts one second, 30 frames at 30 a second. Only clip 0 carries a shift, 0.05
    // along y in each frame.
    for (int c = 0; c < 4; ++c) {
        AnimationClipData clip;
        clip.duration = 1'000'000;
        clip.loops = true;
        clip.frames_per_second = 30.0f;
        clip.seconds_per_frame = 1.0f / 30.0f;
        clip.last_frame = 30;
        for (int i = 0; i < 30; ++i)
            clip.frames.push_back({hm::core::PoseTransform{{}, {0.0f, c == 0 ? 0.05f : 0.0f, 0.0f}}});
        set.clips.push_back(clip);
    }
    town.characters.animation_sets[set.name] = set;
    kit.refresh_paths();
    return k;
}

void BM_WildlifeStep(benchmark::State& state) {
    hm::testkit::TownKit kit(256);
    // A herd square of 42 cells fits 256 / 42 = 6 times along each side, giving 36 herds and 36 *
    // 56 = 2,016 animals.
    const Kinds k = add_kinds(kit, 4, 42, 56);  // 6 × 6 herds of 56
    hm::core::Scheduler scheduler;
    Town& town = kit.town();
    {
        // This view serves the set-up only; the loop builds a fresh one each step over the same
        // town and scheduler.
        Wildlife w = town_wildlife(town, kit.rng(), kit.heights(), scheduler);
        setup_herds(w, k.population);
    }
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        // 16,667 µs is the same sixtieth of a second as dt, so the scheduler and the animal pass
        // advance together. The clock moves before the buckets run, because what is due depends on
        // it.
        scheduler.clock = hm::core::saturating_add(scheduler.clock, std::int64_t{16'667});
        Wildlife w = town_wildlife(town, kit.rng(), kit.heights(), scheduler);
        for (std::size_t b = 0; b < hm::core::kSchedulerBuckets; ++b)
            for (const hm::core::DueItem& item : hm::core::run_bucket(scheduler, b))
                update_wildlife_entity(w, item.id, item.elapsed);
        // Emptied every step, so the record of visits does not grow with the number of iterations.
        scheduler.visited.clear();
        // Runs between the visits and the animal pass, so animals removed by a visit are gone
        // before the pass walks the rest.
        flush_removed_animals(town.characters, town.placed, scheduler);
        update_animals(town, kit.rng(), kit.heights(), dt,
                       static_cast<CharacterTreeMoveFn>(&character_tree_move));
    }
    // Read after the loop, so the counters show the numbers at the end of the run, which can
    // differ from those set up.
    state.counters["animals"] = static_cast<double>(town.characters.animals.size());
    state.counters["herds"] = static_cast<double>(town.characters.herds.size());
}
BENCHMARK(BM_WildlifeStep)->Unit(benchmark::kMicrosecond);

void BM_PopulationMonth(benchmark::State& state) {
    hm::testkit::TownKit kit(128);
    const Kinds k = add_kinds(kit, 1, 128, 0);
    Town& town = kit.town();
    // These switches must be changed before setup_herds(), which builds the population from this
    // template. Without herds, the herd_max of 0 passed above plays no part.
    town.characters.population_parameters[k.population].has_herds = false;
    town.characters.population_parameters[k.population].resurvey = false;
    hm::core::Scheduler scheduler;
    Wildlife w = town_wildlife(town, kit.rng(), kit.heights(), scheduler);
    setup_herds(w, k.population);
    // The population exists only once setup_herds() has run; before that, index 0 would be out of
    // range.
    const EntityId e = town.characters.populations[0].entity;
    // A month is 300 s, or 300,000,000 µs; the one extra microsecond carries the elapsed time past
    // its end, so each call completes a cycle. The time is handed in directly and the scheduler's
    // clock stands still.
    for (auto _ : state) update_wildlife_entity(w, e, 300'000'001);
    state.counters["cells"] = static_cast<double>(town.characters.populations[0].cells.size());
}
BENCHMARK(BM_PopulationMonth)->Unit(benchmark::kMicrosecond);

}  // namespace

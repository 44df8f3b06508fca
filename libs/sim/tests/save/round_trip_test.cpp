// Saved, read back with the town loader's readers, and saved again.
#include "hm/game/agents/character/animation.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/save_builders.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// A looping deer with a walk clip of two moving frames, played by two
// copies at once.
game::AnimationSet deer_set() {
    // Both clips get the same contents: two poses at two frames per second, which fill the one
    // second that the duration gives in microseconds. The second rotation is a unit quaternion,
    // since 0.6 squared plus 0.8 squared is 1.
    game::AnimationSet set;
    set.name = "Animation/Deer.rsc";
    set.clips.resize(2);
    for (auto& clip : set.clips) {
        clip.frames.push_back({core::PoseTransform{{0, 0, 0, 1}, {0, 0, 0}}});
        clip.frames.push_back({core::PoseTransform{{0, 0.6f, 0, 0.8f}, {1, 2, 3}}});
        clip.frames_per_second = 2;
        clip.duration = 1'000'000;
        clip.loops = true;
        clip.shared_copies = 2;
    }
    return set;
}

// Refers to the list inside the save, not to a copy, so the result lives only as long as the save.
// The path is dereferenced unchecked: the save must already hold animations.entries.
const std::vector<Fields>& saved_entries(const LoadedSave& save) {
    return items(*formats::fields_find_path(save.animations, "animations.entries"));
}

TEST(SharedAnimationRoundTrip, SavedLoadedAndSavedAgainIsByteIdenticalAndOneStepRebuildsEachInstance) {
    const game::AnimationSet set = deer_set();
    World first;
    game::SharedAnimations& registry = first.town().shared_animations;
    // Clip 1 is acquired before clip 0, so the order of the registry differs from the order of the
    // clips in the set.
    game::shared_animation_acquire(registry, set.name, 1, set);
    game::shared_animation_acquire(registry, set.name, 0, set);
    // A slot given back: a new acquire would fill it.
    registry.entries.push_back(game::SharedAnimationEntry{.free = true});
    // The step comes before the save, so what is written is a registry already in play and not one
    // fresh from acquire.
    game::shared_animations_update(registry, 300'000);
    first.run();
    // A save the game wrote earlier carries blend pairs and a set flag on its
    // instances; a reused element keeps them.
    for (Fields& entry : std::get<SaveList>(*formats::fields_get_path(first.save.animations, "animations.entries")).items) {
        SaveValue* instances = formats::fields_get_path(entry, "instances");
        for (Fields& instance : std::get<SaveList>(*instances).items) {
            *formats::fields_get_path(instance, "flag") = true;
            *formats::fields_get_path(instance, "pairs") =
                SaveList{{Fields{{"rotation", std::vector<float>{0, 0, 0, 1}}, {"translation", std::vector<float>{7, 8, 9}},
                                  {"rotation_2", std::vector<float>{0, 0, 0, 1}}, {"translation_2", std::vector<float>{4, 5, 6}}}}};
        }
    }
    // Taken after the edits above, so the set flags and the pairs are part of what the second save
    // has to reproduce.
    const std::vector<std::uint8_t> bytes = testkit::make_state_bytes(first.save);

    // Loaded: the entries read back into a town's registry.
    World loaded;
    // The flags and pairs were put into the save and not into the registry. The second world
    // therefore starts from a copy of that save, whose elements it can reuse; a blank save would
    // have nothing to keep.
    loaded.save = first.save;
    const AnimationGroupMap groups{{resource_path_key(set.name), set}};
    game::shared_animations_restore(loaded.town().shared_animations,
                                    read_shared_animation_entries(saved_entries(first.save), first.save, groups));
    // Two acquired clips and the free slot. The check is fatal because the next line indexes entry
    // 2.
    ASSERT_EQ(loaded.town().shared_animations.entries.size(), 3u);
    EXPECT_TRUE(loaded.town().shared_animations.entries[2].free);
    loaded.run();
    EXPECT_EQ(testkit::make_state_bytes(loaded.save), bytes);

    // One step on: every instance is rebuilt, its clip started afresh at the
    // new time, its pairs carried over.
    World stepped;
    stepped.save = first.save;
    // A copy, so the step below leaves the loaded world's registry as it was.
    stepped.town().shared_animations = loaded.town().shared_animations;
    game::shared_animations_update(stepped.town().shared_animations, 33'333);
    stepped.run();
    const auto& before = saved_entries(first.save);
    const auto& after = saved_entries(stepped.save);
    ASSERT_EQ(after.size(), 3u);
    // The free slot was pushed without copies, so a step has nothing to rebuild in it and its
    // saved entry stays equal.
    EXPECT_EQ(after[2], before[2]);
    for (const std::size_t e : {0u, 1u}) {
        const auto& old_instances = items(*formats::fields_find_path(before[e], "instances"));
        const auto& new_instances = items(*formats::fields_find_path(after[e], "instances"));
        ASSERT_EQ(new_instances.size(), 2u) << e;
        for (std::size_t k = 0; k < new_instances.size(); ++k) {
            const Fields& state = items(*formats::fields_find_path(new_instances[k], "states")).front();
            const auto& copy = stepped.town().shared_animations.entries[e].copies[k];
            // A SaveValue holds one of several types, and values of different types are unequal
            // even when their numbers agree. These checks therefore pin the type too, such as 64
            // bits for blend and 32 for instance.
            EXPECT_EQ(*formats::fields_find_path(state, "elapsed"), SaveValue(copy.time)) << e << k;
            EXPECT_NE(*formats::fields_find_path(state, "elapsed"),
                      *formats::fields_find_path(items(*formats::fields_find_path(old_instances[k], "states")).front(),
                                                 "elapsed"));
            EXPECT_EQ(*formats::fields_find_path(state, "blend"), SaveValue(std::int64_t{0}));
            EXPECT_EQ(*formats::fields_find_path(state, "left"), SaveValue(std::int64_t{0}));
            EXPECT_EQ(*formats::fields_find_path(state, "instance"), SaveValue(std::int32_t{-1}));
            EXPECT_EQ(*formats::fields_find_path(state, "started"), SaveValue(true));
            // The edit set this flag to true, and the save without a step kept it. False shows
            // that the instance was built anew.
            EXPECT_EQ(*formats::fields_find_path(new_instances[k], "flag"), SaveValue(false));
            EXPECT_EQ(*formats::fields_find_path(new_instances[k], "pairs"),
                      *formats::fields_find_path(old_instances[k], "pairs"));
        }
    }
}

// A town of one site (entity 0), one pile (entity 1) and three citizens whose
// registry holds a job of every kind with its payload filled in.
struct JobRoundTrip : World {
    // Object ids of the saved CitizenComponents, in town order. The job payloads below name
    // citizens by town index, 0 to 2, and not by these ids.
    std::vector<std::uint32_t> citizens;

    JobRoundTrip() {
        town().town_map.width = 16;
        add_template("Template\\Wheat.rsc:resource");
        town().raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}, {.key = "Game\\Raw\\Bread.rsc:resource"}};
        town().profession_settings.professions = {{.key = "Game\\Profession\\Laborer.rsc:resource"},
                                                  {.key = "Game\\Profession\\Smith.rsc:resource"}};
        town().profession_settings.laborer = 0;
        // The order of these two calls fixes the indexes: the site becomes entity 0 and the pile
        // entity 1, which the site, the pile and the jobs below rely on.
        entity(placed(), {"WorkComponent", "StorageComponent"});
        entity(placed(), {"RawMaterialComponent"});
        town().sites[0].entity = 0;
        town().piles[1] = game::Pile{.claimer = 2, .count = 4, .state = 3};
        for (int k = 0; k < 3; ++k) citizens.push_back(citizen());

        namespace j = game::job;
        const std::string wheat = resource_path_key("Template\\Wheat.rsc:resource");
        // The position in this list matters: it gives each job its id, 100 plus the position, and
        // the loop below singles out position 3, the pick-up, and position 18, the road.
        std::vector<game::JobKind> kinds{
            j::GatherRawMaterials{.stored = {3, -1}, .transit = {0, 7}, .citizens = {0, 2}},
            j::BuildStructure{.occupied = {1, 0, 1}, .citizens = {1}, .cursor = 2, .destroy = 1},
            j::ClearArea{.filter = resource_path_key("Template\\Tree.rsc:resource"),
                         .assigned = {{0, 2}},
                         .keyed = {{17, 0}, {40, 1}},
                         .clear_resources = 1,
                         .clear_piles = 1},
            j::Pickup{},
            j::ConsumeProduce{.citizens = {{true, 1}, {false, 0}}, .points = {0, 2, 255}, .cycles = 5, .full = 1},
            j::LocationWork{.citizen = 2},
            j::HerbalistWork{.citizens = {0}, .value_58 = 9},
            j::ForesterWork{.citizens = {1, 2}, .counter = -4},
            j::HuntWork{.citizens = {2}},
            j::PlantArea{.description = wheat, .cells = {1, 0}, .keyed = {{3, 2}}},
            j::TendArea{.citizens = {0, 1, 2}, .value_58 = 11},
            j::HarvestArea{.cells = {0, 0, 1}, .keyed = {{5, 0}}},
            j::PlantOrchard{.description = wheat, .cells = {1}, .keyed = {{8, 1}}},
            j::HarvestOrchard{.cells = {1, 1}, .keyed = {{9, 2}, {12, 0}}},
            j::PastureWork{.citizens = {1}},
            j::ClearStorage{.citizens = {0}},
            j::FireWork{.citizens = {0, 2}},
            j::TradeWork{.orders = {{0, {1, 6}}, {2, {0, 2}}}},
            j::BuildRoad{.builder = 1, .material = 0, .cell = 33, .type = 2, .old_kind = 1, .old_built = 255, .old_type = 4},
            j::MarketWork{.orders = {{1, {{1, 3}, {0, 1}}}}},
            j::FishingWork{.citizens = {{false, 0}, {true, 2}}, .values = {4, -2}, .value_68 = 13},
        };
        game::JobRegistry& r = town().jobs;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            game::Job job;
            job.id = static_cast<game::JobId>(100 + k);
            job.kind = std::move(kinds[k]);
            // The pick-up belongs to the pile, entity 1, and the road work to no entity. The other
            // jobs share the site, entity 0.
            job.entity = k == 3 ? 1 : k == 18 ? game::kNoIndex : 0;
            // Priorities run 1, 4, 7 up to 61 without a repeat, so no job overwrites another in
            // the priorities map. Job 118, for example, has position 18 and priority 55.
            job.priority = static_cast<std::int32_t>(k * 3 + 1);
            job.cell = static_cast<std::int32_t>(k * 11);
            job.patience = 1'000 * static_cast<game::Micros>(k);
            job.patience_base = 500'000;
            job.far_count = static_cast<std::int32_t>(k % 4);
            job.profession = k % 2;
            // The lookup tables are filled while the job is still whole, because the last line of
            // the loop moves it into works.
            r.priorities[job.priority] = job.id;
            r.by_profession[job.profession].insert(job.id);
            if (k % 3 == 0) r.categories[k % game::kJobCategories].insert(job.id);
            r.works.emplace(job.id, std::move(job));
        }
        // Job 101 sits at position 1, which the loop leaves without a category, so this is the one
        // it gets.
        r.categories[13].insert(101);
        // The 21 jobs use ids 100 to 120 and priorities up to 61, so both counters stand just past
        // the last value used: 121, and 64 as 21 times 3 plus 1.
        r.next_id = 121;
        r.next_priority = 64;
        r.pass = 5;
    }

    // The registry as the loader's jobs pass rebuilds it from the save.
    game::Town loaded() {
        // Gets the tables that the jobs refer to, but no jobs. The pile is given its count alone,
        // so a claimer or state found on it afterwards was put there by the load.
        game::Town back;
        back.town_map.width = 16;
        back.templates = town().templates;
        back.raw_materials = town().raw_materials;
        back.profession_settings = town().profession_settings;
        back.sites[0].entity = 0;
        back.piles[1] = game::Pile{.count = 4};
        // Compares normalised keys, so two spellings of one path match. The first match wins, and
        // a name that is not in the list gives nullopt.
        const auto find_key = [](const auto& list, std::string_view name) -> std::optional<std::uint64_t> {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (resource_path_key(list[i].key) == resource_path_key(name)) return i;
            return std::nullopt;
        };
        LoadInterning interning;
        // These callbacks hold a reference to the local town, so they must not outlive this
        // function. The search itself is copied into them.
        interning.template_index = [&, find_key](std::string_view name) { return find_key(back.templates, name); };
        interning.raw_material_index = [&, find_key](std::string_view name) {
            return find_key(back.raw_materials, name);
        };
        TownLoad load(resources, save, interning);
        // Turns the save link around, from object id to town index. The dereference needs each
        // placed entity to have a saved object, as both have here.
        for (std::size_t e = 0; e < link().entity_objects.size(); ++e) load.entities[*link().entity_objects[e]] = e;
        for (std::size_t c = 0; c < link().citizen_objects.size(); ++c) load.citizens[*link().citizen_objects[c]] = c;
        load_jobs(load, back);
        return back;
    }
};

TEST(JobRegistryRoundTrip, EveryKindComesBackEqualAndASecondSaveGivesTheSameBytes) {
    JobRoundTrip w;
    // The save has to run before loaded(), which reads the jobs out of it. Counts that are all
    // zero mean that no record was dropped on the way.
    const SaveCounts counts = w.run();
    EXPECT_EQ(counts, SaveCounts{});
    game::Town back = w.loaded();

    // Neither the pass mark nor the registry's clock is in the save (the
    // continuity record carries them), nor the orchard planting's two words.
    game::JobRegistry want = w.town().jobs;
    ASSERT_EQ(back.jobs.works.size(), want.works.size());
    for (auto& [id, job] : back.jobs.works) {
        const game::Job& expected = want.works.at(id);
        // Checked apart from the full comparison, so a failure tells a wrong kind from a wrong
        // payload.
        EXPECT_EQ(job.kind.index(), expected.kind.index()) << id;
        EXPECT_TRUE(job == expected) << "job " << id << " of kind " << expected.kind.index();
    }
    EXPECT_EQ(back.jobs.categories, want.categories);
    EXPECT_EQ(back.jobs.priorities, want.priorities);
    EXPECT_EQ(back.jobs.by_profession, want.by_profession);
    EXPECT_EQ(back.jobs.next_id, want.next_id);
    EXPECT_EQ(back.jobs.next_priority, want.next_priority);
    EXPECT_EQ(back.jobs.pass, want.pass);
    // The pick-up's claim lives in its pile, and a road work reserves its cell.
    EXPECT_EQ(back.piles.at(1).claimer, std::optional<game::CitizenIndex>{2});
    EXPECT_EQ(back.piles.at(1).state, 3u);
    // Job 118 is the road work at position 18, whose payload names cell 33.
    EXPECT_EQ(back.reserved_cells.at(33), 118);

    // The town read back, saved into that save again: no object is added and
    // the bytes do not change.
    const std::vector<std::uint8_t> bytes = testkit::make_state_bytes(w.save);
    const std::size_t objects = w.save.objects.size();
    // Only the jobs and piles are replaced by what was loaded; the rest of the town stays, so a
    // changed byte points at these two.
    w.town().jobs = back.jobs;
    w.town().piles = back.piles;
    EXPECT_EQ(w.run(), SaveCounts{});
    EXPECT_EQ(w.save.objects.size(), objects);
    EXPECT_EQ(testkit::make_state_bytes(w.save), bytes);
}

}  // namespace
}  // namespace hm::sim::save_test

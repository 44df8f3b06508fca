// A hunting lodge in the test kit's town frame among a population of deer:
// its hunter's job step sends him out, he kills a herd animal and the meat
// reaches the storehouse.
#include <gtest/gtest.h>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// Builds a town with one deer population, a one-man lodge and a storehouse, then runs town frames
// until meat is stored or the frame budget is spent. Setup order matters: templates and parameters
// come before the herds, and the lodge comes last because its cell is taken from a living animal.
// The population names its herd template and the herd its animal template, so setup_herds needs
// only the population. The clip helper gives a deer its motion through the root step of the
// frames. During the loop the test remembers which animal was marked as hunted, so it can check
// afterwards that this one is gone.
AnimationClipData deer_clip(float root_step) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    // 30 frames of 1/30 s make a one-second loop, and the same root step along y stands in each of
    // them.
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    return c;
}

TEST(HuntingFrame, AHunterKillsAHerdAnimalAndItsMeatIsStored) {
    TownKit kit{32};
    FrameTables tables;
    Town& town = kit.town();
    town.characters.tree = new_character_tree();
    EntityTemplate a;
    a.key = "hx:deer";
    a.bucket = 2;
    const std::uint64_t animal = kit.add_template(a);
    EntityTemplate h;
    h.key = "hx:herd";
    h.bucket = 3;
    const std::uint64_t herd = kit.add_template(h);
    EntityTemplate p;
    p.key = "hx:population";
    p.bucket = 4;
    const std::uint64_t population = kit.add_template(p);
    AnimalParameters ap{.home_size = 3, .life = 20.0f, .life_spread = 1.0f, .maturity = 2.0f,
                        .breed_interval = 1.0f, .idle_time = 3.0f, .turn_when_idle = true, .radius = 0.3f};
    ap.character_values[1] = 1.0f;
    town.characters.animal_parameters[animal] = ap;
    town.characters.herd_parameters[herd] = HerdParameters{.max_size = 6, .min_size = 3, .rest = 0.05f,
                                                           .rest_spread = 0.05f, .roam_size = 5,
                                                           .regrow_period = 0.5f, .animal_template = animal};
    // The counted type is bit 2, the same number as the deer template's bucket.
    town.characters.population_parameters[population] =
        PopulationParameters{.has_herds = true, .herd_template = herd, .cell_size = 4, .herd_size = 16,
                             .counted_types = 1u << 2, .capacity = 10, .regrowth = 3, .resurvey = true};
    auto group = std::make_shared<AnimationGroupData>();
    group->key = "hx:deer:animations";
    town.character_animation_groups[{animal, 0}] = group;
    AnimationSet set;
    // The set is stored under the group's key, so that string alone ties the animation group to
    // its clips.
    set.name = group->key;
    // Only the first clip has a root step; the other three keep the animal in place.
    set.clips = {deer_clip(0.05f), deer_clip(0.0f), deer_clip(0.0f), deer_clip(0.0f)};
    set.default_blend = 0.1f;
    town.characters.animation_sets[set.name] = set;
    kit.refresh_paths();
    {
        // The block ends this view of the town before any frame runs.
        Wildlife w = town_wildlife(town, kit.rng(), kit.heights(), tables.scheduler);
        setup_herds(w, population);
    }
    tables.placed_seen = town.placed.size();

    testkit::install_walk_animations(kit);
    testkit::set_fixture_needs(kit);
    const std::uint64_t laborer = kit.add_profession("hx:laborer");
    const std::uint64_t hunter = kit.add_profession("hx:hunter");
    town.profession_settings.laborer = laborer;
    town.profession_settings.professions[laborer].job_order_hiring = true;
    const std::uint64_t meat = kit.add_material("hx:meat", 0x800, 1);
    EntityTemplate pile;
    pile.key = "hx:pile:meat";
    pile.has_model = true;
    pile.raw_material = meat;
    pile.raw_material_values = {2, 4};
    // Yields are keyed by the animal's template, not by the single animal, and name the pile
    // template that carries the meat.
    town.characters.yields[animal] = {kit.add_template(std::move(pile))};
    const EntityId store = kit.place_storage(1, 1, 2, 2, 100);
    for (std::int32_t i = 0; i < 2; ++i) kit.add_citizen(3 + i, 4, {30.0f, 0, laborer, 10});

    // The lodge stands by the first herd, its hunt earned.
    const Animal& near = town.characters.animals.at(town.characters.herds[0].animals.front());
    // A cell index is row × 32 + column. An animal in column 10, row 12 has index 394, so the
    // lodge goes to column 394 % 32 = 10 and row 394 ÷ 32 + 2 = 14. The clamp to 29 keeps it off
    // the map's far edge.
    const std::int32_t near_cell = wildlife_cell_index(32, near.character.position.x, near.character.position.y);
    const std::int32_t lx = std::clamp(near_cell % 32, 0, 29);
    const std::int32_t ly = std::clamp(near_cell / 32 + 2, 0, 29);
    SiteTemplate st;
    st.entity_template = kit.building("hx:lodge", 1, 1);
    st.machine_kinds = {MachineKind::Workplace, MachineKind::Production};
    st.profession = hunter;
    st.workers = 1;
    st.has_hunting = true;
    st.hunt = std::pair{1.0f, 6u};
    st.hunting_interval = 1.0f;
    st.radius = 6;
    const EntityId lodge = kit.place_site(kit.add_site_template(std::move(st)), lx, ly);
    town.sites.at(lodge).machine.pending = 2;
    town.sites.at(lodge).hunt_time = 300'000'000;
    // The first number is the stock and the second the limit, so with 0 of 1000 no category holds
    // the hunter back.
    for (ProductionLimit& l : town.production_limits) l = {0, 1000};
    const CitizenIndex c = kit.add_citizen(lx, std::min(ly + 1, 31), {30.0f, 1, hunter, 10});
    // The employment is written by hand on three sides: the citizen's workplace, the workplace's
    // workers and the profession's list of workplaces. They have to agree.
    town.agents.citizen_records[c].workplace = lodge;
    town.agents.citizen_records[c].tool_uses = 1;
    town.professions.workplaces[lodge] = Workplace{.profession = hunter, .workers = {c}, .default_limit = 1};
    town.professions.profession_workplaces[hunter].push_back(lodge);

    const auto stored = [&] {
        // The count is summed because meat may lie in more than one inventory entry.
        std::int64_t n = 0;
        for (const InventoryItem& i : town.inventories.at(town.sites.at(store).inventory).items)
            if (i.material == meat) n += i.count;
        return n;
    };
    std::optional<EntityId> prey;
    // At most 18,000 frames of 1/30 s, which is 600 seconds of game time; the loop ends early with
    // the first stored meat.
    for (int step = 0; step < 60 * 300 && stored() == 0; ++step) {
        testkit::run_town_frame(kit, tables, 1.0f / 30.0f);
        // Once prey is known the search stops, so an animal hunted in a later frame can't replace
        // it.
        if (prey) continue;
        for (const auto& [id, a] : town.characters.animals)
            if ((a.flags & kAnimalHunted) != 0) prey = id;
    }
    // Asserted first because the at() below would throw for a job that isn't in the store.
    ASSERT_TRUE(town.jobs.works.contains(town.sites.at(lodge).job));
    EXPECT_TRUE(std::holds_alternative<job::HuntWork>(town.jobs.works.at(town.sites.at(lodge).job).kind));
    ASSERT_TRUE(prey.has_value()) << "the hunter never took prey";
    // The id was noted while the animal lived; its absence from the store now shows that it was
    // taken.
    EXPECT_FALSE(town.characters.animals.contains(*prey));
    EXPECT_GT(stored(), 0) << "the meat never reached the storehouse";
}

}  // namespace
}  // namespace hm::game

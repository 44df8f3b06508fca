// A population with four herds living in the kit's town frame: the herds
// rest, move and regrow, the animals walk inside their areas, and every
// collection agrees with the others after each frame's flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// Runs whole town frames over a wild population and checks after each one that the animal records,
// kinds, herds, character tree, scheduler and placed entities still agree. WildTown first
// registers templates, parameters and animation clips, and then lets setup_herds create the herds
// from them. wildlife_disagreement reads that state without changing it and returns the first
// mismatch as text, so a failure names the animal and the step. One test watches the herds for
// half an hour of town time, the other follows a hunter until its prey is gone and the meat lies
// on the ground.
AnimationClipData clip(float root_step) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    // Thirty frames a second with this root step each give the speed: 0.05 a frame is 1.5 units a
    // second, and 0 stands still.
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    return c;
}

struct WildTown {
    TownKit kit{32};
    FrameTables tables;
    std::uint64_t animal = 0, herd = 0, population = 0;
    WildTown() {
        Town& town = kit.town();
        // The tree must exist before setup_herds, which enters the animals in it.
        town.characters.tree = new_character_tree();
        EntityTemplate a;
        a.key = "wild:deer";
        a.bucket = 2;
        animal = kit.add_template(a);
        EntityTemplate h;
        h.key = "wild:herd";
        h.bucket = 3;
        herd = kit.add_template(h);
        EntityTemplate p;
        p.key = "wild:population";
        p.bucket = 4;
        population = kit.add_template(p);
        AnimalParameters ap{.home_size = 3, .life = 20.0f, .life_spread = 1.0f, .maturity = 2.0f,
                            .breed_interval = 1.0f, .idle_time = 3.0f, .turn_when_idle = true, .radius = 0.3f};
        ap.character_values[1] = 1.0f;
        town.characters.animal_parameters[animal] = ap;
        // The three parameter sets form a chain, from population to herd template to animal
        // template, so the animal and herd ids have to be registered first.
        town.characters.herd_parameters[herd] =
            HerdParameters{.max_size = 6, .min_size = 3, .rest = 0.05f, .rest_spread = 0.05f, .roam_size = 5,
                           .regrow_period = 0.5f, .animal_template = animal};
        // counted_types has bit 2 set, the same number as the deer template's bucket.
        town.characters.population_parameters[population] =
            PopulationParameters{.has_herds = true, .herd_template = herd, .cell_size = 4, .herd_size = 16,
                                 .counted_types = 1u << 2, .capacity = 10, .regrowth = 3, .resurvey = true};
        // The deer walk on clip 0 and stand on the others.
        auto group = std::make_shared<AnimationGroupData>();
        group->key = "wild:deer:animations";
        // The group is filed under the deer template, and its key doubles as the name of the clip
        // set stored below. The two strings must stay equal for the deer to find its clips.
        town.character_animation_groups[{animal, 0}] = group;
        AnimationSet set;
        set.name = group->key;
        // Only clip 0 has a root step, so an animal covers ground with that clip alone.
        set.clips = {clip(0.05f), clip(0.0f), clip(0.0f), clip(0.0f)};
        set.default_blend = 0.1f;
        town.characters.animation_sets[set.name] = set;
        kit.refresh_paths();
        Wildlife w = town_wildlife(town, kit.rng(), kit.heights(), tables.scheduler);
        // Comes last because it reads what was registered above. It also schedules the animals, as
        // the first check in the test below relies on before a frame has run.
        setup_herds(w, population);
        // Marks what setup has placed as already seen by the frame's tables.
        tables.placed_seen = town.placed.size();
    }
};

// The first disagreement between the wildlife collections, the world, the
// tree and the scheduler, or none.
std::optional<std::string> wildlife_disagreement(const Town& town, const core::Scheduler& scheduler) {
    const CharacterStore& s = town.characters;
    const auto where = [](EntityId e) { return "animal " + std::to_string(e); };
    for (const auto& [id, a] : s.animals) {
        const auto k = s.kinds.find(id);
        if (k == s.kinds.end() || k->second.kind != WildlifeKind::Animal) return where(id) + " has no kind entry";
        // The index is checked against the size before it is used, so a stale id is reported
        // instead of read out of range.
        if (id >= town.placed.size() || town.placed[id].alive == 0) return where(id) + " has no living entity";
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, id);
        if (slot == nullptr || !slot->active) return where(id) + " is not scheduled";
        // A negative slot becomes a huge number in this cast, but the sign is tested first in the
        // condition, so that number is never used as an index.
        const auto tree = static_cast<std::size_t>(a.character.tree_slot);
        if (a.character.tree_slot < 0 || tree >= s.tree.slots.size() || s.tree.slots[tree].id != id ||
            s.tree.slots[tree].kind != CharacterKind::Animal)
            return where(id) + " has no tree slot of its own";
        // An animal without a herd is fine. With one, it must be listed exactly once: 0 means it
        // was lost and 2 that it was added twice.
        if (a.herd && (*a.herd >= s.herds.size() ||
                       std::count(s.herds[*a.herd].animals.begin(), s.herds[*a.herd].animals.end(), id) != 1))
            return where(id) + " is not once in its herd";
    }
    // The same links from the other side: a record erased without its kind entry is invisible to
    // the loop over the records.
    for (const auto& [id, k] : s.kinds)
        if (k.kind == WildlifeKind::Animal && !s.animals.contains(id)) return where(id) + " is a kind without record";
    for (std::size_t h = 0; h < s.herds.size(); ++h)
        for (const EntityId id : s.herds[h].animals) {
            // An animal's herd is optional, and an empty one never equals h, so an animal that
            // left but is still listed is caught here.
            const auto a = s.animals.find(id);
            if (a == s.animals.end() || a->second.herd != h) return where(id) + " is listed by a herd it left";
        }
    // Covers the placed entities as a whole, not just animals: whatever has ended must have no
    // active slot.
    for (EntityId e = 0; e < town.placed.size(); ++e) {
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, e);
        if (town.placed[e].alive == 0 && slot != nullptr && slot->active) return where(e) + " ended but is scheduled";
    }
    return std::nullopt;
}

TEST(WildlifeFrame, FourHerdsLiveHalfAnHour) {
    WildTown t;
    const Town& town = t.kit.town();
    ASSERT_EQ(town.characters.herds.size(), 4u);
    std::size_t first_animals = town.characters.animals.size();
    // Four herds with at least 3 animals each make 12.
    ASSERT_GE(first_animals, 12u);
    ASSERT_EQ(wildlife_disagreement(town, t.tables.scheduler), std::nullopt);

    std::size_t moves = 0, rests = 0, walks = 0, inside = 0, outside = 0;
    // Holds each herd's state in the frame before, so that changes are counted instead of frames.
    // It starts as false, so a herd that sets out in the first frame counts as a move.
    std::vector<bool> moving(4, false);
    std::vector<std::size_t> most(4, 0);
    constexpr float kDt = 1.0f / 30.0f;
    // 54,000 steps of 1/30 s are 1,800 s. At 300 s a month that makes six months.
    for (int step = 0; step < 30 * 60 * 30; ++step) {
        testkit::run_town_frame(t.kit, t.tables, kDt);
        const auto bad = wildlife_disagreement(town, t.tables.scheduler);
        // Asserted in each step, so the run stops at the first bad frame with the town as the
        // fault left it.
        ASSERT_EQ(bad, std::nullopt) << "step " << step;
        for (std::size_t h = 0; h < 4; ++h) {
            const Herd& herd = town.characters.herds[h];
            if (herd.moving && !moving[h]) ++moves;
            if (!herd.moving && moving[h]) ++rests;
            moving[h] = herd.moving;
            // Keeps the largest size seen, because a herd may be smaller again by the end.
            most[h] = std::max(most[h], herd.animals.size());
            // A resting herd's idle animals stand inside the herd area; one
            // may still finish a walk it began before the herd moved on.
            if (herd.moving || herd.target < 0) continue;
            const AnimalArea area = herd_area(town.characters, town.town_map, h);
            for (const EntityId id : herd.animals) {
                const Animal& a = town.characters.animals.at(id);
                // Leaves out animals that haven't taken over the herd's present area, and those
                // with an action still running.
                if (a.area != area || !a.character.actions.levels.empty()) continue;
                const std::int32_t cell = wildlife_cell_index(32, a.character.position.x, a.character.position.y);
                // The conditional picks one of the two counters itself, and the increment then
                // applies to that counter.
                ++(area_contains_cell(area, 32, cell) ? inside : outside);
            }
        }
        for (const auto& [id, a] : town.characters.animals)
            if (!a.character.actions.levels.empty()) ++walks;
    }
    // The counts are sums over the four herds, so 8 is two a herd on average.
    EXPECT_GE(moves, 8u) << "every herd set out more than once";
    EXPECT_GE(rests, 8u);
    EXPECT_GT(walks, 0u);
    // A few idle animals outside are allowed, up to about one in twenty, for the late walks
    // described above.
    EXPECT_GT(inside, 20 * outside) << inside << " inside, " << outside << " outside";
    // The herds grew towards their size of 6.
    for (std::size_t h = 0; h < 4; ++h) EXPECT_EQ(most[h], 6u) << "herd " << h;
    // Six months of clock were worked off.
    EXPECT_LE(town.characters.populations[0].clock, 300'000'000);
    // The digest of animals, herds and populations is kept: equal in every
    // build.
    EXPECT_EQ(testkit::town_digest(town, t.kit.rng()), 4933775923427353596u);
}

// A hunter of a lodge with its hunt earned stands among the first herd.
TEST(WildlifeFrame, AHunterKillsAHerdAnimal) {
    WildTown t;
    Town& town = t.kit.town();
    // The citizen needs walking clips of its own; WildTown registers clips for the deer alone.
    testkit::install_walk_animations(t.kit);
    const std::uint64_t meat = t.kit.add_material("wild:meat", 0x20, 1);
    EntityTemplate pile;
    pile.key = "wild:pile:meat";
    pile.has_model = true;
    pile.raw_material = meat;
    pile.raw_material_values = {2, 4};
    // Links the deer to the pile template its kill leaves behind. The search for the meat at the
    // end compares against this entry.
    town.characters.yields[t.animal] = {t.kit.add_template(std::move(pile))};
    SiteTemplate st;
    st.entity_template = t.kit.building("wild:lodge", 1, 1);
    st.has_hunting = true;
    st.hunting_interval = 1.0f;
    const EntityId lodge = t.kit.place_site(t.kit.add_site_template(st), 2, 2);
    // One month in microseconds, equal to the interval of 1 set above, so the lodge needn't wait
    // before its first hunt.
    town.sites.at(lodge).hunt_time = 300'000'000;
    const Herd& first = town.characters.herds[0];
    const Animal& near = town.characters.animals.at(first.animals.front());
    const std::int32_t near_cell = wildlife_cell_index(32, near.character.position.x, near.character.position.y);
    // Turns the cell index back into x and y: on a map 32 wide, index 70 is x 6, y 2.
    const CitizenIndex c = t.kit.add_citizen(near_cell % 32, near_cell / 32);
    CitizenRecord& r = town.agents.citizen_records[c];
    r.tool_uses = 1;
    r.capacity = 6;
    r.workplace = lodge;
    auto& levels = town.agents.character_records[c].actions.levels;
    // The hunt is put straight onto the action stack, in a level of its own, so the test doesn't
    // depend on a job being handed out.
    levels.emplace_back();
    levels.back().push_back(ActionEntry{action::HuntAnimal{lodge, false}, true});

    std::optional<EntityId> prey;
    std::int32_t prey_cell = -1;
    const std::size_t piles_before = town.piles.size();
    // Ends once a prey was seen and its record is gone, or after 3,600 steps, which are two
    // minutes of town time.
    for (int step = 0; step < 60 * 60 && !(prey && !town.characters.animals.contains(*prey)); ++step) {
        testkit::run_town_frame(t.kit, t.tables, 1.0f / 30.0f);
        ASSERT_EQ(wildlife_disagreement(town, t.tables.scheduler), std::nullopt) << "step " << step;
        // The prey is looked for until it is found, but the frames and the check for disagreements
        // go on.
        if (prey) continue;
        for (const auto& [id, a] : town.characters.animals)
            if ((a.flags & kAnimalHunted) != 0) {
                prey = id;
                // Noted while the record still exists, since the kill erases it. The prey may
                // still move a little afterwards, hence the margin of two cells below.
                prey_cell = wildlife_cell_index(32, a.character.position.x, a.character.position.y);
                // The herd lost it at once.
                EXPECT_FALSE(a.herd.has_value());
                for (const Herd& h : town.characters.herds)
                    EXPECT_EQ(std::count(h.animals.begin(), h.animals.end(), id), 0);
            }
    }
    // Asserted, not just expected, because the lines below read the optional.
    ASSERT_TRUE(prey.has_value()) << "the hunter never took prey";
    EXPECT_FALSE(town.characters.animals.contains(*prey)) << "the kill never came";
    EXPECT_FALSE(town.characters.kinds.contains(*prey));
    // The entity keeps its index after death and is only marked as no longer alive, so reading it
    // here is valid.
    EXPECT_EQ(town.placed[*prey].alive, 0);
    // The kill's meat lies by the prey's cell.
    ASSERT_GT(town.piles.size(), piles_before);
    bool near_prey = false;
    // Piles are keyed by their entity's id, which leads to the template and the cell.
    for (const auto& [id, p] : town.piles) {
        const PlacedEntity& e = town.placed[id];
        // Skips piles of other templates, so only this deer's meat can satisfy the check.
        if (e.template_index != town.characters.yields[t.animal][0]) continue;
        near_prey = near_prey || (std::abs(e.x - prey_cell % 32) <= 2 && std::abs(e.y - prey_cell / 32) <= 2);
    }
    EXPECT_TRUE(near_prey);
}

}  // namespace
}  // namespace hm::game

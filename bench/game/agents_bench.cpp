// Agent costs: the think step of 1,000 idle citizens (needs, urgent rules,
// the full goal choice with its shuffle and sort, and the goal handlers with
// the town's loiter spot search), the loiter spot search on its own over
// maps of two sizes, and the character tree's queries over a town-sized
// crowd.
#include <benchmark/benchmark.h>

#include <random>

#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/agents/behaviour/thinking.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

// Fills the goal slots that have no handler in the table, so that a goal chosen there reports that
// it did not start instead of calling a null pointer.
bool not_started(GoalHandlerContext&) { return false; }
bool no_fire(const TownContext&, std::optional<EntityId>, std::optional<EntityId>, Vec3) { return false; }
void no_visit(TownContext&, CitizenIndex, EntityId) {}

void BM_ThinkSteps(benchmark::State& state) {
    TownKit kit(64);
    Town& town = kit.town();
    const auto n = static_cast<CitizenIndex>(state.range(0));
    const float th[] = {16, 20, 30, 10, 50, 80, 50, 80};
    // The thresholds are raw 32-bit words, and these eight hold the bits of a float: 16.0f goes in
    // as 0x41800000. Storing the number 16 itself would read back as a tiny float. Slot 10 below
    // is set as a plain integer.
    for (std::size_t i = 0; i < 8; ++i) town.thresholds[i] = std::bit_cast<std::uint32_t>(th[i]);
    town.thresholds[10] = 20;
    // Both entries use the key that the next line registers, with a set that holds no clips.
    town.shared_characters = {SharedCharacter{"kit"}, SharedCharacter{"kit"}};
    town.characters.animation_sets["kit"] = AnimationSet{};
    for (CitizenIndex i = 0; i < n; ++i) {
        // Fills the 64 × 64 map row by row, one citizen to a cell: number 999 stands at 999 % 64 =
        // 39, 999 / 64 = 15. Above 4,096 citizens the cells would be used again.
        const CitizenIndex c = kit.add_citizen(static_cast<std::int32_t>(i % 64), static_cast<std::int32_t>((i / 64) % 64),
                                               {.age = 20.0f + static_cast<float>(i % 40),
                                                .sex = static_cast<std::uint8_t>(i & 1)});
        CitizenRecord& r = town.agents.citizen_records[c];
        r.health = 100;
        r.happiness = 50;
        r.hunger = static_cast<float>(i % 100);
        // 7 and 100 share no factor, so each run of 100 citizens takes every cold value once but
        // in another order than hunger: citizen 15 has hunger 15 and cold 5. The needs are thus
        // spread over the crowd instead of rising together.
        r.cold = static_cast<float>((i * 7) % 100);
        r.clothing = i % 3 == 0 ? 0 : 1;
    }
    const JobStepTable steps = work_job_steps();
    GoalTable table = agents_goal_table();
    // The table keeps only a pointer, so the steps must live as long as the table is used.
    table.job_steps = &steps;
    for (auto& slot : table.goals) {
        if (slot == nullptr) slot = &not_started;
    }
    table.citizen_near_fire = &no_fire;
    table.plan_building_visit = &no_visit;
    TownContext ctx = kit.context();
    for (auto _ : state) {
        // Counts from 0 instead of keeping the indexes that add_citizen returned, so it relies on
        // a fresh kit numbering its citizens without gaps. Only the action stacks are reset
        // between passes; other changes to the town carry over.
        for (CitizenIndex c = 0; c < n; ++c) {
            // Idle again, so that every step makes the full choice.
            town.agents.character_records[c].actions = ActionStack{};
            think_citizen(ctx, table, c, 16667);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    std::int64_t planned = 0;
    // Counts the citizens left with a plan after the last pass. A figure near 0 would show that
    // the timing covers little more than choices that came to nothing.
    for (CitizenIndex c = 0; c < n; ++c) planned += town.agents.character_records[c].actions.levels.empty() ? 0 : 1;
    state.counters["planned"] = static_cast<double>(planned);
}
BENCHMARK(BM_ThinkSteps)->Arg(1000);

// One loiter spot search from a citizen's cell on a map of width × width
// cells with 40 taverns (happiness places with a use point) and a tree on
// every 16th cell; the search reads the locations it may pick and the 13 × 13
// cells round the citizen.
void BM_LoiterSearch(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    TownKit kit(width);
    Town& town = kit.town();
    SiteTemplate st;
    st.entity_template = kit.building("tavern", 2, 2);
    town.templates[st.entity_template].use_points = {{0.0f, -2.0f, 0.0f}};
    st.happiness = HappinessSettings{.kind = 1, .radius = 3, .mode = kHappinessWithoutGoods};
    const std::uint64_t tavern = kit.add_site_template(st);
    std::mt19937 gen(11);
    // The upper bound leaves room for a 2 × 2 tavern: on a map 64 wide the highest start is 60,
    // well inside the last cell, 63.
    std::uniform_int_distribution<std::int32_t> at(2, width - 4);
    for (int i = 0; i < 40; ++i) town.happiness_places.push_back(kit.place_site(tavern, at(gen), at(gen)));
    const std::uint64_t tree = kit.natural("tree");
    // Both widths are multiples of 16, so the trees stand in columns at x = 0, 16, 32 and so on: k
    // = 80 on a map 64 wide is x 16, y 1. Cells already taken, as by a tavern, are skipped.
    for (std::int32_t k = 0; k < width * width; k += 16)
        if (town.town_map.occupancy[static_cast<std::size_t>(k)].set == 0) kit.place(tree, k % width, k / width);
    std::vector<std::int32_t> cells(256);
    for (std::int32_t& c : cells) c = at(gen) + at(gen) * width;
    TownContext ctx = kit.context();
    std::size_t k = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        // The start cells are drawn before the loop to keep the generator out of the timing. Their
        // number is a power of two, so the mask wraps the counter: search 257 uses cell 1 again.
        const auto spot = find_loiter_spot(ctx, cells[k++ & 255], std::nullopt, 20);
        found += spot && spot->entity ? 1 : 0;
        benchmark::DoNotOptimize(spot);
    }
    state.counters["at_a_place"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoiterSearch)->Arg(64)->Arg(256);

// The generator is passed by reference, so a caller that draws query points afterwards goes on in
// the same sequence and does not repeat the characters' positions.
CharacterTree crowd(std::size_t n, std::mt19937& gen) {
    std::uniform_real_distribution<float> coord(-400.0f, 400.0f);
    CharacterTree tree = new_character_tree();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t s = character_tree_add(tree, i % 4 == 0 ? CharacterKind::Animal : CharacterKind::Citizen, i,
                                                  Vec3{coord(gen), coord(gen), 0}, 0.5f);
        tree.slots[static_cast<std::size_t>(s)].heading = Vec3{1, 0, 0};
    }
    return tree;
}

void BM_TreeInRadius(benchmark::State& state) {
    std::mt19937 gen(7);
    const CharacterTree tree = crowd(static_cast<std::size_t>(state.range(0)), gen);
    std::uniform_real_distribution<float> coord(-400.0f, 400.0f);
    std::vector<Vec3> points(256);
    for (Vec3& p : points) p = Vec3{coord(gen), coord(gen), 0};
    std::size_t k = 0;
    for (auto _ : state) {
        // The crowd is spread over the same 800 × 800 square whatever its size, so more characters
        // also means a denser crowd: a circle of radius 8 covers about 201 of 640,000 square
        // units, which is some 0.3 characters of 1,000 and 3 of 10,000.
        benchmark::DoNotOptimize(character_tree_in_radius(tree, points[k++ & 255], 8.0f));
    }
}
BENCHMARK(BM_TreeInRadius)->Arg(1000)->Arg(10000);

void BM_TreeBlocked(benchmark::State& state) {
    std::mt19937 gen(7);
    const CharacterTree tree = crowd(static_cast<std::size_t>(state.range(0)), gen);
    std::int32_t s = 0;
    const auto count = static_cast<std::int32_t>(tree.slots.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(character_tree_blocked(tree, s));
        s = s + 1 == count ? 0 : s + 1;
    }
}
BENCHMARK(BM_TreeBlocked)->Arg(1000)->Arg(10000);

void BM_TreeMove(benchmark::State& state) {
    std::mt19937 gen(7);
    CharacterTree tree = crowd(static_cast<std::size_t>(state.range(0)), gen);
    std::int32_t s = 0;
    const auto count = static_cast<std::int32_t>(tree.slots.size());
    float step = 0.05f;
    for (auto _ : state) {
        Vec3 p = tree.slots[static_cast<std::size_t>(s)].position;
        p.x += step;
        character_tree_move(tree, s, p, 0.5f);
        s = s + 1 == count ? 0 : s + 1;
        // The direction turns after each full round of the slots, so the next round brings
        // everyone back, to within rounding. Without this the crowd would drift along x for as
        // long as the benchmark runs.
        if (s == 0) step = -step;
    }
}
BENCHMARK(BM_TreeMove)->Arg(10000);

}  // namespace

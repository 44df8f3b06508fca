// The path tool's query and highlights, and the small services: saved
// material items, highlight transforms and worker places per profession.
#include <gtest/gtest.h>

#include <random>

#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/driver/services.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::tools_test {
namespace {

// Seeds both the simulation's generator in sim_of and the reference generator in expect_draws, so
// the two can differ only by the numbers the simulation has drawn.
constexpr std::uint32_t kSeed = 290;
constexpr std::uint8_t kWall = 12;  // a kind nobody walks on

// Tells how many numbers were drawn by comparing the next three outputs with a standard generator
// that skipped that many; after 1 draw these are the second to fourth outputs. The generator comes
// in by value, so the check's own draws don't move the caller's and the same state can be checked
// again.
void expect_draws(core::Mt19937 g, std::size_t draws) {
    std::mt19937 oracle(kSeed);
    oracle.discard(draws);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core::rand_next_u32(g), oracle()) << "after " << draws << " draws";
}

// A citizen living in `home` and working in `work`.
game::CitizenIndex commuter(testkit::TownKit& kit, game::EntityId home, game::EntityId work) {
    const auto& h = kit.town().placed[home];
    const game::CitizenIndex c = kit.add_citizen(h.x, h.y);
    // Home and workplace go on the citizen's record alone. The buildings' own lists of workers and
    // families stay as they were, so a test that queries a building fills those lists itself.
    kit.town().agents.citizen_records[c].home = home;
    kit.town().agents.citizen_records[c].workplace = work;
    return c;
}

// Paths are refreshed while the kit still holds the town; then the town is moved out. After this
// call a test must reach the town through the returned state, though the ids and indices it took
// earlier still apply.
SimState sim_of(testkit::TownKit& kit) {
    kit.refresh_paths();
    SimState sim;
    sim.town = std::move(kit.town());
    sim.rng = core::rand_seed(kSeed);
    return sim;
}

TEST(PathTool, ALongWayShowsItsFirst2048CellsAndARepeatedQueryDrawsNothing) {
    // A corridor winding through 40 rows of 80 cells: the only way from the
    // first row to the last is more than 3000 cells long.
    testkit::TownKit kit(80);
    // Wall everywhere first, then open even rows, then one gap in each odd row. The order matters,
    // as later paint replaces earlier. Rows 0 to 78 give 40 * 80 open cells plus 39 gaps between
    // them, 3,239 in all, well past the 2048 limit.
    kit.paint(0, 0, 79, 79, kWall);
    for (std::int32_t y = 0; y < 80; y += 2) kit.paint(0, y, 79, y, 2);
    for (std::int32_t y = 1; y < 80; y += 2) {
        // The gaps change sides so that each row has to be walked from end to end: y = 1 opens x =
        // 79, y = 3 opens x = 0, y = 5 opens x = 79 again.
        const std::int32_t x = (y / 2) % 2 == 0 ? 79 : 0;
        kit.paint(x, y, x, y, 2);
    }
    const auto hut = kit.building("hut", 1, 1);
    const auto mill = kit.building("mill", 1, 1);
    // Two use points at the mill: the query picks one with a draw.
    kit.town().templates[mill].use_points = {kit.centre_of(0, 78), kit.centre_of(1, 78)};
    const game::EntityId home = kit.place(hut, 0, 0);
    const game::EntityId work = kit.place(mill, 0, 78);
    const game::CitizenIndex c = commuter(kit, home, work);
    SimState sim = sim_of(kit);

    PathTool tool;
    path_tool_query(tool, sim, path_target::Citizen{c});
    EXPECT_EQ(tool.cells.size(), kPathToolCellLimit);
    // Steps join neighbouring cells of the way, so there is one fewer than cells.
    EXPECT_EQ(tool.steps.size(), kPathToolCellLimit - 1);
    EXPECT_TRUE(tool.cells.contains(0));
    // Cells are numbered y * 80 + x, so this is the mill's cell (0, 78). It is missing because the
    // way is cut off from its far end, while cell 0 at the home stays.
    EXPECT_FALSE(tool.cells.contains(78 * 80));
    expect_draws(sim.rng, 1);
    // The searcher's own settings are as before.
    EXPECT_FALSE(sim.town->agents.path_finder.occupied_blocks);

    const PathTool first = tool;
    path_tool_query(tool, sim, path_target::Citizen{c});
    EXPECT_EQ(tool, first);
    // Still one draw counted from the seed. Equal tools alone would not prove that the search was
    // skipped, since a second search could pick the same use point again.
    expect_draws(sim.rng, 1);

    // Another target empties the tool even when it finds no way.
    path_tool_query(tool, sim, path_target::Placed{home});
    // The home lists no workers or families, so the query has nobody to follow. The old cells must
    // go all the same, or the former citizen's way would show under the new target.
    EXPECT_TRUE(tool.cells.empty());
    EXPECT_TRUE(tool.steps.empty());
    EXPECT_EQ(tool.target, PathTarget(path_target::Placed{home}));
}

TEST(PathTool, ABuildingGivesItsWorkersOnlyWithAProfessionAndAlwaysItsResidents) {
    testkit::TownKit kit(16);
    const auto hut = kit.building("hut", 1, 1);
    const game::EntityId a_home = kit.place(hut, 1, 1);
    const game::EntityId a_work = kit.place(hut, 10, 1);
    const game::EntityId b_home = kit.place(hut, 1, 12);
    const game::EntityId b_work = kit.place(hut, 10, 12);
    const game::CitizenIndex a = commuter(kit, a_home, a_work);
    const game::CitizenIndex b = commuter(kit, b_home, b_work);
    const game::CitizenIndex homeless = kit.add_citizen(3, 3);
    kit.town().agents.citizen_records[homeless].workplace = a_work;
    const game::EntityId hall = kit.place(hut, 5, 5);
    // The hall is neither home nor workplace of these citizens; it just lists them. The ways shown
    // are therefore their own commutes, which lets the test compare them with queries for each
    // citizen.
    kit.town().professions.workplaces[hall].workers = {a, homeless};
    kit.town().building_records[hall].families = {{b}};
    SimState sim = sim_of(kit);

    PathTool only_b;
    path_tool_query(only_b, sim, path_target::Citizen{b});
    // Without this, two empty sets would pass the comparison below.
    ASSERT_FALSE(only_b.cells.empty());
    PathTool hall_tool;
    path_tool_query(hall_tool, sim, path_target::Placed{hall});
    EXPECT_EQ(hall_tool.cells, only_b.cells);

    // Profession 0 counts as having one. Setting it adds the way of worker a to that of resident
    // b.
    sim.town->professions.workplaces[hall].profession = 0;
    PathTool both;
    path_tool_query(both, sim, path_target::Placed{hall});
    PathTool only_a;
    path_tool_query(only_a, sim, path_target::Citizen{a});
    std::set<std::int32_t> joined = only_a.cells;
    joined.insert(only_b.cells.begin(), only_b.cells.end());
    EXPECT_EQ(both.cells, joined);
    // A citizen without a home adds nothing.
    PathTool none;
    path_tool_query(none, sim, path_target::Citizen{homeless});
    EXPECT_TRUE(none.cells.empty());
}

TEST(PathTool, HighlightsFollowTheSetOrder) {
    PathTool tool;
    // With a map 16 wide, cell 17 is (1, 1), 18 is (2, 1) and 34 is (2, 2), so the step from 18 to
    // 34 becomes the line from (2, 1) to (2, 2).
    tool.cells = {17, 18, 34};
    tool.steps = {{17, 18}, {18, 34}};
    const PathHighlights h = path_tool_highlights(tool, 16);
    EXPECT_EQ(h.cells, (std::vector<HighlightCell>{{1, 1, 4, 0xFFFCCC4Cu, 0},
                                                   {2, 1, 4, 0xFFFCCC4Cu, 0},
                                                   {2, 2, 4, 0xFFFCCC4Cu, 0}}));
    ASSERT_EQ(h.lines.size(), 2u);
    EXPECT_EQ(h.lines[1], (PathLine{2, 1, 2, 2, 5, 0xFFFCCC4Cu, 0.15f}));
}

// --- services ----------------------------------------------------------------

TEST(Services, SavedMaterialItems) {
    testkit::ResourceSet set;
    testkit::put_template(set, "Template/Plank.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x40, 3)}});
    const formats::ResourceIndex resources = set.mount();
    // Reference 3 leads to the raw material above; reference 4 names a template that the resources
    // don't hold.
    const std::map<std::uint32_t, std::string> references = {{3, "Template/Plank.rsc"}, {4, "Template/Nothing.rsc"}};
    using formats::SaveValue;
    auto block = [](SaveValue material, SaveValue count) {
        return formats::Fields{{"material", std::move(material)}, {"count", std::move(count)}};
    };
    struct Case {
        const char* name;
        formats::Fields block;
        std::optional<MaterialItem> item;
    };
    // A missing count or one of an unread type still gives an item, with count 0. A material that
    // can't be resolved gives no item at all.
    const Case cases[] = {
        {"i32 count", block(formats::SaveExt{3}, std::int32_t{12}), MaterialItem{0, 12}},
        {"i16 count is sign-extended", block(formats::SaveExt{3}, std::int16_t{-2}), MaterialItem{0, -2}},
        {"u16 count reads 0", block(formats::SaveExt{3}, std::uint16_t{9}), MaterialItem{0, 0}},
        {"no count", formats::Fields{{"material", formats::SaveExt{3}}}, MaterialItem{0, 0}},
        {"unknown reference", block(formats::SaveExt{9}, std::int32_t{1}), std::nullopt},
        {"no raw material", block(formats::SaveExt{4}, std::int32_t{1}), std::nullopt},
        {"material not a reference", block(std::int32_t{3}, std::int32_t{1}), std::nullopt},
    };
    // Shared by all cases on purpose: the first good read adds the plank at index 0 and later ones
    // find it there, so the list ends with one entry and failed reads add none.
    std::vector<game::RawMaterial> materials;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_material_item(c.block, references, resources, materials), c.item);
    }
    EXPECT_EQ(materials.size(), 1u);
}

TEST(Services, HighlightTransformsOfCitizensAndPlacedEntities) {
    testkit::TownKit kit(16);
    // The variant's index is not the sex value: sex 0 gets the second model here and sex 1 the
    // first.
    kit.town().citizen_model = game::ModelPart{.variants = {{{std::string("Models/Man.gm")}, {}},
                                                            {{std::string("Models/Woman.gm")}, {}}}};
    kit.town().household.adult_age = 2.0f;
    const game::CitizenIndex child = kit.add_citizen(2, 2, {.age = 1.5f, .sex = 0});
    const game::CitizenIndex man = kit.add_citizen(3, 3, {.age = 30.0f, .sex = 1});
    const auto hut = kit.building("hut", 1, 1);
    // One variant with two meshes, the first of them null, so that mesh index 0 finds no model and
    // index 1 finds the hut.
    kit.town().templates[hut].model = game::ModelPart{.variants = {{{std::nullopt, std::string("Models/Hut.gm")}, {}}}};
    const game::EntityId e = kit.place(hut, 4, 4);
    kit.town().placed[e].scale = {2.0f, 3.0f, 4.0f, 1.0f};
    SimState sim = sim_of(kit);
    const game::PlacedEntity& p = sim.town->placed[e];

    // The first argument chooses the list: 1 looks among citizens, 0 among placed entities. At age
    // 1.5, below the adult age of 2, the model is scaled to 0.66; the man of 30 keeps full size.
    const auto c = entity_model_transform(1, child, sim);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->model, "Models/Woman.gm");
    EXPECT_EQ(c->columns[0][0], 0.66f);
    EXPECT_EQ(c->columns[2][2], 0.66f);
    const auto m = entity_model_transform(1, man, sim);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->model, "Models/Man.gm");
    EXPECT_EQ(m->columns[1][1], 1.0f);

    // The placed entity's mesh index picks the model; its scale one per column.
    sim.town->placed[e].model = 1;
    const auto t = entity_model_transform(0, e, sim);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->model, "Models/Hut.gm");
    EXPECT_EQ(t->columns[0][0], 2.0f);
    EXPECT_EQ(t->columns[1][1], 3.0f);
    EXPECT_EQ(t->columns[2][2], 4.0f);
    EXPECT_EQ(t->translation, (std::array<float, 3>{p.position.x, p.position.y, p.position.z}));
    // A null model, a mesh index past the list, an index past the lists.
    sim.town->placed[e].model = 0;
    EXPECT_FALSE(entity_model_transform(0, e, sim));
    sim.town->placed[e].model = 2;
    EXPECT_FALSE(entity_model_transform(0, e, sim));
    EXPECT_FALSE(entity_model_transform(0, 999, sim));
    EXPECT_FALSE(entity_model_transform(1, 999, sim));
}

TEST(Services, ProfessionCapacityCountsEnabledWorkplaces) {
    game::Town town;
    auto& registry = town.professions;
    registry.workplaces[1] = game::Workplace{.limit = 3, .default_limit = 8};
    registry.workplaces[2] = game::Workplace{.limit = 0, .default_limit = 5};  // limit 0: the default
    registry.workplaces[3] = game::Workplace{.limit = 4, .default_limit = 4, .enabled = false};
    registry.profession_workplaces[0] = {1, 2, 3, 99};  // 99 is no workplace
    registry.profession_workplaces[2] = {3};
    registry.profession_workplaces[7] = {1};  // past the count asked for
    // Profession 0 gets 3 from the first workplace and the default 5 from the second, 8 together;
    // the disabled one and the unknown id add nothing. Profession 2 has just the disabled one and
    // gets 0, and 1 and 3 have no entry.
    EXPECT_EQ(profession_capacity(town, 4), (std::vector<std::int32_t>{8, 0, 0, 0}));
}

}  // namespace
}  // namespace hm::sim::tools_test

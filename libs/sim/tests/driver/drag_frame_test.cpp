// Drags in the town frame: a road dragged through the Drag command is laid
// by the town's builders; a fenced pen is built by them and comes into
// service as a pasture; a bridge dragged over a river is built by them and a
// citizen then walks across it on its deck.
#include <gtest/gtest.h>

#include <cmath>

#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/wildlife.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim::drag_frame_test {
namespace {

namespace pc = player_command;
namespace cr = command_result;

TEST(DragFrame, ADraggedRoadIsBuiltByBuilders) {
    testkit::TownKit kit = testkit::fixture_town(8);
    testkit::FrameTables tables;
    const std::uint64_t builder = kit.town().profession_settings.builder;
    kit.add_citizen(18, 12, {.profession = builder});
    kit.town().profession_settings.professions[builder].job_order_hiring = true;
    const std::uint64_t stone = kit.add_material("fx:stone", 0x1000, 1);
    kit.stock(kit.town().storages.front().inventory, stone, 20);

    // The drag runs on the simulation's town; the frame then runs on the
    // kit's.
    SimState sim;
    sim.town = std::move(kit.town());
    sim.terrain = kit.heights();
    DragTool road;
    road.name = "fx:road";
    road.road = RoadToolPart{.material = stone, .kind = true, .ty = 10};
    tool_map_put(sim.tools, "fx:road", road);
    const Drag drag{"fx:road", kit.cell(22, 14), kit.cell(20, 14), 0, std::nullopt, true};
    ASSERT_EQ(apply_player_command(sim, {}, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragDone}));
    ASSERT_EQ(sim.town->changes.commands.size(), 3u);
    kit.town() = std::move(*sim.town);

    const auto built = [&] {
        for (std::int32_t x = 20; x <= 22; ++x)
            if (kit.town().town_map.road_variants[static_cast<std::size_t>(kit.cell(x, 14))] != game::kRoadBuilt)
                return false;
        return true;
    };
    bool done = false;
    for (int frame = 0; frame < 12000 && !done; ++frame) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        done = built();
    }
    ASSERT_TRUE(done);
    for (std::int32_t x = 20; x <= 22; ++x) {
        const auto i = static_cast<std::size_t>(kit.cell(x, 14));
        EXPECT_EQ(kit.town().town_map.cell_types[i], 10) << x;
        EXPECT_EQ(kit.town().town_map.road_types[i], 1) << x;
    }
}

// A pen of a package: a fenced area of 3 to 12 cells a side whose gate
// (3 × 1) stands in the middle of a side, with its fence pieces.
formats::ResourceIndex pen_resources() {
    testkit::ResourceSet set;
    for (const char* n : {"Gate", "Post", "Corner", "End", "Fence", "Feature", "Pen"})
        testkit::put_template(set, std::string("Template/") + n + ".rsc", 2, {});
    formats::CreateFencedDescription fenced;
    fenced.cell_mask = 1u << 2;
    fenced.fence_parts = {"Template/Gate.rsc", "Template/Post.rsc",  "Template/Corner.rsc",
                          "Template/End.rsc",  "Template/Fence.rsc", "Template/Feature.rsc"};
    fenced.max_width = 12;
    fenced.max_height = 12;
    fenced.min_width = 3;
    fenced.min_height = 3;
    fenced.centred = true;
    set.put("Template\\Pen.rsc:createfenced", testkit::make_description(fenced));
    formats::CreatePlacedDescription gate;
    gate.width = 3;
    gate.height = 1;
    set.put("Template\\Gate.rsc:createplaced", testkit::make_description(gate));
    return set.mount();
}

// A pen dragged out with the fenced tool: its area becomes a site that the
// builders build, stage by stage along its fence, and that then comes into
// service as a pasture over its rectangle.
TEST(DragFrame, AFencedPenIsBuiltByBuildersAndServesAsAPasture) {
    const formats::ResourceIndex resources = pen_resources();
    testkit::TownKit kit = testkit::fixture_town(8);
    testkit::FrameTables tables;
    game::Town& town = kit.town();
    const std::uint64_t builder = town.profession_settings.builder;
    town.profession_settings.professions[builder].job_order_hiring = true;
    kit.add_citizen(22, 22, {.profession = builder});

    SimState sim;
    sim.town = std::move(kit.town());
    sim.terrain = kit.heights();
    const CommandResult started = apply_player_command(sim, resources, pc::StartTool{"Template/Pen.rsc"});
    ASSERT_TRUE(std::holds_alternative<cr::DragToolStarted>(started));
    ASSERT_TRUE(std::get<cr::DragToolStarted>(started).tool.fenced);
    // The pen's site: cleared, built, then a pasture. Its builders stand on
    // its west and east sides.
    std::uint64_t pen_template = sim.town->templates.size();
    for (std::uint64_t i = 0; i < sim.town->templates.size(); ++i)
        if (sim.town->templates[i].key == "Template\\Pen.rsc:resource") pen_template = i;
    ASSERT_LT(pen_template, sim.town->templates.size());
    sim.town->templates[pen_template].build_points = {{-3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}};
    game::SiteTemplate st;
    st.key = sim.town->templates[pen_template].key;
    st.entity_template = pen_template;
    st.machine_kinds = {game::MachineKind::ClearArea,
                        game::MachineKind::Build,
                        game::MachineKind::Pasture};
    st.profession = builder;
    st.work_per_stage = 1;
    st.clearing = game::SiteClearing{};
    st.pasture = 4;
    sim.town->site_templates.push_back(std::move(st));

    const std::size_t main = sim.town->placed.size();
    const Drag drag{"Template/Pen.rsc", kit.cell(25, 23), kit.cell(29, 27), 0, std::nullopt, true};
    ASSERT_EQ(apply_player_command(sim, resources, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragDone}));
    kit.town() = std::move(*sim.town);
    ASSERT_TRUE(town.sites.contains(main));
    // A 5 × 5 pen: sixteen cells of fence to build.
    EXPECT_EQ(town.sites.at(main).stages, 16);
    EXPECT_FALSE(town.sites.at(main).parts.empty());
    ASSERT_TRUE(town.characters.pasture_livestock.contains(main));
    game::Workplace builders;
    builders.profession = builder;
    builders.default_limit = 2;
    town.professions.workplaces[main] = builders;

    std::vector<std::int8_t> states;
    int frame = 0;
    for (; frame < 30000; ++frame) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        const std::int8_t s = town.sites.at(main).machine.state;
        if (states.empty() || states.back() != s) states.push_back(s);
        if (s == 2) break;
        ASSERT_TRUE(std::find(town.characters.pasture_list.begin(), town.characters.pasture_list.end(), main) ==
                    town.characters.pasture_list.end())
            << "a pasture before it was built, frame " << frame;
    }
    ASSERT_LT(frame, 30000) << "the pen was not finished; its state is " << int{states.back()};
    // Built through its stages by the builders, then in service.
    EXPECT_GE(town.sites.at(main).build_progress, 16);
    EXPECT_EQ(states.back(), 2);
    EXPECT_NE(std::find(states.begin(), states.end(), 8), states.end());
    EXPECT_NE(std::find(town.characters.pasture_list.begin(), town.characters.pasture_list.end(), main),
              town.characters.pasture_list.end());
    const game::PastureLivestock& pasture = town.characters.pasture_livestock.at(main);
    EXPECT_EQ(std::tuple(pasture.rect.x, pasture.rect.y, pasture.rect.w, pasture.rect.h), std::tuple(25, 23, 5, 5));
    for (const auto& [id, job] : town.jobs.works)
        if (job.entity == main) {
            EXPECT_FALSE(std::holds_alternative<game::job::BuildStructure>(job.kind)) << id;
        }
}

// The river (columns 6 and 7 of shallow water) parts the storehouse's corner
// from the rest of the fixture town. The bridge's pieces lay their decks half
// a unit above the water when they are placed, but the water stays water
// until the builders have finished: then the site's ground stamping gives
// the pieces' cells their walkable kind, the path map takes the change, and
// a citizen's walk to the far bank runs over the deck.
TEST(DragFrame, ACitizensPathCrossesANewBridgeOnItsFloor) {
    constexpr std::uint8_t kFlat = 2;
    constexpr std::uint8_t kWater = 7;
    constexpr std::int32_t kRow = 16;
    testkit::TownKit kit = testkit::fixture_town(8);
    testkit::FrameTables tables;
    kit.paint(6, 0, 7, 31, kWater);
    game::Town& town = kit.town();
    const std::uint64_t builder = town.profession_settings.builder;
    town.profession_settings.professions[builder].job_order_hiring = true;
    kit.add_citizen(12, 12, {.profession = builder});
    const std::uint64_t traveller = kit.add_profession("fx:traveller");
    const game::CitizenIndex walker = kit.add_citizen(12, kRow, {.profession = traveller});

    BridgeTool bridge;
    bridge.template_index = kit.building("fx:bridge", 1, 1);
    // The builders stand on the banks.
    town.templates[bridge.template_index].build_points = {{-1.6f, 0.0f, 0.0f}, {1.6f, 0.0f, 0.0f}};
    const char* names[] = {"fx:bridge-end", "fx:span1", "fx:span2", "fx:span4", "fx:span8"};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint64_t piece = kit.building(names[i], 1, 1, "#\n");
        game::EntityTemplate& t = town.templates[piece];
        t.floor_flag = 1;
        game::FloorMesh deck;
        deck.triangles.push_back({{game::Vec3{-3, -3, 0.5f}, game::Vec3{3, -3, 0.5f}, game::Vec3{0, 3, 0.5f}}});
        t.floor_mesh = std::make_shared<const game::FloorMesh>(std::move(deck));
        bridge.pieces[i] = piece;
    }
    bridge.span_kinds = 1u << kWater;
    bridge.bank_kinds = 1u << kFlat;
    bridge.required_kinds = 1u << kWater;
    bridge.side_kinds = (1u << kFlat) | (1u << kWater);
    // Cleared, then built by builders, then its pieces' floors registered.
    game::SiteTemplate st;
    st.key = "fx:bridge";
    st.entity_template = bridge.template_index;
    st.machine_kinds = {game::MachineKind::ClearArea,
                        game::MachineKind::Build,
                        game::MachineKind::MultiObject};
    st.profession = builder;
    st.workers = 2;
    st.work_per_stage = 2;
    st.clearing = game::SiteClearing{};
    kit.add_site_template(std::move(st));

    const std::int32_t east = kit.cell(12, kRow);
    const std::int32_t west = kit.cell(3, kRow);
    const auto reachable = [&] {
        game::TownContext ctx = kit.context();
        return game::cells_in_same_region(town.town_map, town.agents.regions, east, west);
    };
    ASSERT_FALSE(reachable());

    SimState sim;
    sim.town = std::move(kit.town());
    sim.terrain = kit.heights();
    DragTool tool;
    tool.name = "fx:bridge";
    tool.bridge = bridge;
    tool_map_put(sim.tools, "fx:bridge", tool);
    const std::size_t main = sim.town->placed.size();
    const Drag drag{"fx:bridge", kit.cell(5, kRow), kit.cell(8, kRow), 0, std::nullopt, true};
    ASSERT_EQ(apply_player_command(sim, {}, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragDone}));
    kit.town() = std::move(*sim.town);
    ASSERT_TRUE(town.sites.contains(main));
    game::Workplace builders;
    builders.profession = builder;
    builders.default_limit = 2;
    town.professions.workplaces[main] = builders;
    // Placed: the decks are there, the river is not crossed yet.
    EXPECT_EQ(town.town_map.floors.floor_counts[static_cast<std::size_t>(kit.cell(6, kRow))], 1);
    EXPECT_FALSE(reachable());

    std::vector<std::int8_t> states;
    int frame = 0;
    for (; frame < 20000; ++frame) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        const std::int8_t s = town.sites.at(main).machine.state;
        if (states.empty() || states.back() != s) states.push_back(s);
        if (s == 2) break;
        ASSERT_EQ(town.town_map.cell_types[static_cast<std::size_t>(kit.cell(6, kRow))], kWater) << "frame " << frame;
    }
    ASSERT_LT(frame, 20000) << "the bridge was not finished; its state is " << int{states.back()};
    EXPECT_EQ(states.back(), 2);
    for (const std::int32_t x : {6, 7})
        EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(kit.cell(x, kRow))], kFlat) << x;
    // The rest of the river is water still.
    EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(kit.cell(6, kRow + 1))], kWater);
    EXPECT_TRUE(reachable());

    // The walker is sent from the middle of its cell east of the river.
    town.agents.character_records[walker].position = kit.centre_of(12, kRow);
    {
        game::TownContext ctx = kit.context();
        auto move = std::make_unique<game::action::MoveTo>();
        move->walk_clip = 1;
        move->target = kit.centre_of(3, kRow);
        move->flags = 0xE1F;
        move->path_index = -1;
        game::push_citizen_action(ctx, walker, game::CharacterAction{std::move(move)});
    }
    bool on_deck = false;
    bool arrived = false;
    for (int k = 0; k < 3000 && !arrived; ++k) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        const game::Vec3 at = town.agents.character_records[walker].position;
        const std::int32_t cell = game::world_to_cell_index(32, at.x, at.y);
        if (cell == kit.cell(6, kRow) || cell == kit.cell(7, kRow)) {
            on_deck = true;
            EXPECT_NEAR(at.z, 0.5f, 1e-3f) << "frame " << k;
        }
        // Never in the river beside the bridge.
        EXPECT_NE(town.town_map.cell_types[static_cast<std::size_t>(cell)], kWater)
            << "frame " << k << " at " << at.x << ", " << at.y;
        arrived = cell == west;
    }
    EXPECT_TRUE(on_deck);
    EXPECT_TRUE(arrived);
}

}  // namespace
}  // namespace hm::sim::drag_frame_test

// Player commands: each variant's effect, result and draws (std::mt19937 is
// the oracle of the draws), the refusals that change nothing, tool start and
// the tool map, and two simulations fed the same commands.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include <fmt/format.h>

#include "hm/core/overloaded.hpp"
#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/sim_fakes.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/sim_town.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::sim::commands_test {
namespace {

namespace pc = player_command;
namespace cr = command_result;
using game::command::ClearRoad;
using game::command::Demolish;
using game::command::SetLimit;

// World seeds its simulation with this number and expect_draws seeds the oracle with it, so the
// two streams line up. A test that gave a simulation another seed could not count its draws with
// expect_draws.
constexpr std::uint32_t kSeed = 290;

// The generator must have taken exactly `draws` numbers: its next outputs
// are those of the oracle after as many.
void expect_draws(core::Mt19937 g, std::size_t draws) {
    std::mt19937 oracle(kSeed);
    oracle.discard(draws);
    // Three outputs in a row are compared, so a single chance match cannot pass for the right
    // position in the stream.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core::rand_next_u32(g), oracle()) << "after " << draws << " draws";
}

// A simulation of a small kit town (16 × 16 flat cells) on the oracle's seed.
struct World {
    testkit::TownKit kit{16};
    SimState sim;
    explicit World(bool town = true, bool map = true) {
        kit.natural("kit:tree");
        kit.refresh_paths();
        // The town is moved, not copied: from here on the kit's own town is a moved-from object,
        // and tests must reach the town through town() below.
        if (town) sim.town = std::move(kit.town());
        if (map) sim.terrain = kit.heights();
        sim.rng = core::rand_seed(kSeed);
    }
    // Dereferences the simulation's town without a check, so it may be called only on a World
    // built with a town.
    game::Town& town() { return *sim.town; }
};

// An index with nothing mounted, for commands whose outcome in these tests does not depend on any
// template or name list.
formats::ResourceIndex no_resources() { return {}; }

// --- Town ------------------------------------------------------------------

TEST(PlayerCommand, TownCommandsQueueInArrivalOrderAndAreDroppedWithoutATown) {
    struct Case {
        const char* name;
        bool town;
        std::vector<game::Command> sent;
        std::vector<game::Command> queued;
    };
    // The second case sends SetLimit, Demolish and the same SetLimit again. Expecting three
    // entries in that order rules out both merging equal commands and sorting them by kind.
    const std::vector<Case> cases = {
        {"no town", false, {Demolish{0}, SetLimit{0, 3}}, {}},
        {"arrival order, duplicates kept", true, {SetLimit{0, 3}, Demolish{0}, SetLimit{0, 3}},
         {SetLimit{0, 3}, Demolish{0}, SetLimit{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.town);
        // The commands name entity 0, which the town must hold to take them.
        if (c.town) w.town().placed.resize(1);
        for (const game::Command& command : c.sent)
            EXPECT_EQ(apply_player_command(w.sim, no_resources(), pc::Town{command}), CommandResult(cr::Nothing{}));
        // Without a town there is no change list to read, so that case checks just the result and
        // the untouched generator.
        if (c.town) {
            EXPECT_EQ(w.town().changes.commands, c.queued);
        }
        expect_draws(w.sim.rng, 0);
    }
}

// --- ApplyQueued -----------------------------------------------------------

struct SyncSeen {
    int calls = 0;
    float seconds = 0;
    std::int32_t year = 0;
    std::size_t commands = 0;
};
SyncSeen g_sync;

void recording_sync(SimState& sim, const formats::ResourceIndex&) {
    ++g_sync.calls;
    g_sync.seconds = sim.town->calendar_seconds;
    g_sync.year = sim.town->calendar_year;
    // Takes the queue out and leaves an empty one behind, so the sync consumes the commands as it
    // counts them.
    g_sync.commands = std::exchange(sim.town->changes.commands, {}).size();
}

TEST(PlayerCommand, ApplyQueuedRunsTheSyncWithOrWithoutTheCalendar) {
    struct Case {
        const char* name;
        bool map;
        bool with_calendar;
        int calls;
        float seconds;
        std::int32_t year;
    };
    // The simulation's calendar is set to time 150,000,000 and year 7, the town's to 12 seconds
    // and year 3. With the calendar the sync must see 150,000,000 / 1,000,000 = 150 seconds and
    // year 7, which shows the copy is made before the sync runs; without it the town's own 12 and
    // 3 stand.
    const Case cases[] = {
        {"with the calendar", true, true, 1, 150.0f, 7},
        {"without the calendar", true, false, 1, 12.0f, 3},
        {"without a map", false, true, 0, 0.0f, 0},
    };
    // The other passes are fakes, so whatever happens to the queue in this test comes from
    // recording_sync alone.
    SimPasses passes = testkit::fake_passes();
    passes.town_registry_sync = recording_sync;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(true, c.map);
        w.sim.calendar.time = 150'000'000;
        w.sim.calendar.year = 7;
        w.town().calendar_seconds = 12.0f;
        w.town().calendar_year = 3;
        w.town().changes.commands = {Demolish{0}, Demolish{0}};
        g_sync = {};
        EXPECT_EQ(apply_player_command(w.sim, no_resources(), pc::ApplyQueued{c.with_calendar}, nullptr, passes),
                  CommandResult(cr::Nothing{}));
        EXPECT_EQ(g_sync.calls, c.calls);
        // With no map the sync is not run, and the two commands must still be waiting: not
        // applying the queue is different from dropping it. The fields of g_sync hold nothing to
        // compare then.
        if (c.calls == 0) {
            EXPECT_EQ(w.town().changes.commands.size(), 2u);
            continue;
        }
        EXPECT_EQ(g_sync.seconds, c.seconds);
        EXPECT_EQ(g_sync.year, c.year);
        EXPECT_EQ(g_sync.commands, 2u);
    }
}

// --- Upgrade ---------------------------------------------------------------

TEST(PlayerCommand, UpgradeQueuesTheTemplateIndexOnlyWhenTheTemplateIsFound) {
    testkit::ResourceSet set;
    testkit::put_template(set, "Template/Hall.rsc", 0, {});
    const formats::ResourceIndex resources = set.mount();
    World w;
    w.kit.town();  // moved out; the sim holds it
    const std::uint64_t entity = 0;
    w.town().placed.resize(1);
    // The number of templates before the command is also the index that the next added template
    // will get, which is how the expected Upgrade is built below.
    const std::size_t before = w.town().templates.size();

    // A template that cannot be found is not a refusal: the result is the same Nothing as on
    // success. The difference shows in the town, where neither a queued command nor a new template
    // may appear.
    EXPECT_EQ(apply_player_command(w.sim, resources, pc::Upgrade{entity, "Template/Missing.rsc"}),
              CommandResult(cr::Nothing{}));
    EXPECT_TRUE(w.town().changes.commands.empty());
    EXPECT_EQ(w.town().templates.size(), before);

    EXPECT_EQ(apply_player_command(w.sim, resources, pc::Upgrade{entity, "Template/Hall.rsc"}),
              CommandResult(cr::Nothing{}));
    // The player's command names a template by path, the queued one by index. The door therefore
    // has to add Hall to the town's templates first and queue the index it got, here the old size
    // of the list.
    ASSERT_EQ(w.town().templates.size(), before + 1);
    EXPECT_EQ(w.town().changes.commands,
              (std::vector<game::Command>{game::command::Upgrade{entity, before}}));
    expect_draws(w.sim.rng, 0);
}

// --- StartTool -------------------------------------------------------------

testkit::Resource placed_object() {
    formats::CreatePlacedDescription d;
    d.mask = 0x4;
    d.width = 3;
    d.height = 2;
    d.free_cell_angle = 90;
    return testkit::make_description(d);
}
// The word carries more than the tool keeps: Hall's 0x107 is expected back as cell type 7 and
// Lane's 0x1209 as 0x09, the low byte in each case.
testkit::Resource map_object(std::uint32_t word, std::string footprint) {
    formats::MapDescription m;
    m.word_1 = word;
    m.string_1 = std::move(footprint);
    return testkit::make_map_description(m);
}
// One variant per entry, each with a lesser model and then the given one.
testkit::Resource model_object(std::vector<formats::CrsReference> last_models) {
    formats::ModelDescription m;
    // The length of the list is the number of variants, so an empty list makes a model object that
    // exists but has no variant to choose from.
    for (auto& last : last_models)
        m.variants.push_back({std::nullopt, {std::string("Models/Low.gm"), std::move(last)}});
    return testkit::make_model_description(m);
}
// The marker is the path of another template, or null for a removal without one. Both forms are
// needed, since the marker decides whether the tool also gets a marker drag.
testkit::Resource removal_object(std::optional<std::string> marker) {
    formats::CreateRemovalDescription d;
    d.marker = std::move(marker);
    d.clear_roads = true;
    return testkit::make_description(d);
}
testkit::Resource road_object() {
    formats::CreateRoadDescription d;
    d.road_kind = 1;
    return testkit::make_description(d);
}
// An empty list is enough: the tests expect the path tool from the mere presence of a createpath
// object that parses.
testkit::Resource path_object() { return testkit::make_external_list({}); }

// Templates whose creation objects make each kind of tool.
formats::ResourceIndex tool_resources() {
    testkit::ResourceSet set;
    for (const char* path : {"Template/Hall.rsc", "Template/Empty.rsc", "Template/Hut.rsc", "Template/Remove.rsc",
                             "Template/Road.rsc", "Template/Lane.rsc", "Template/Look.rsc", "Template/None.rsc",
                             "Template/Broken.rsc", "Template/Marker.rsc"})
        testkit::put_template(set, path, 0, {});
    // Placement wins over removal and path.
    set.put("Template/Hall.rsc:createplaced", placed_object());
    set.put("Template/Hall.rsc:map", map_object(0x107, "xxx\nxxx\n"));
    // Three variants, so the choice takes a draw modulo 3. Their last models cover a mesh that is
    // there, one that is not mounted and a null reference. The first is spelled with a backslash
    // and a resource suffix, while the mesh is mounted as Models/Hall.gm, so the lookup must bring
    // both spellings together.
    set.put("Template/Hall.rsc:model", model_object({"Models\\Hall.gm:resource", "Models/Gone.gm", std::nullopt}));
    formats::GraphicsMesh mesh;
    // The two vectors are opposite corners of the mesh's box. They come back in the tool's
    // model_bounds as the six numbers -1, -2, 0, 1, 2, 5.5.
    mesh.vector_1 = {-1.0f, -2.0f, 0.0f};
    mesh.vector_2 = {1.0f, 2.0f, 5.5f};
    set.put("Models/Hall.gm", testkit::make_graphics_mesh(mesh, 0));
    set.put("Template/Hall.rsc:createremoval", removal_object(std::nullopt));
    set.put("Template/Hall.rsc:createpath", path_object());
    set.put("Template/Empty.rsc:createplaced", placed_object());
    set.put("Template/Empty.rsc:map", map_object(2, "xxx\nxxx\n"));
    // A model without variants leaves nothing to choose, so the placement tool must start without
    // taking a number from the generator.
    set.put("Template/Empty.rsc:model", model_object({}));
    // A placement object without its map: the next tool is tried.
    set.put("Template/Hut.rsc:createplaced", placed_object());
    set.put("Template/Hut.rsc:createroad", road_object());
    // Removal wins over road.
    set.put("Template/Remove.rsc:createremoval", removal_object("Template/Marker.rsc"));
    set.put("Template/Remove.rsc:createroad", road_object());
    // The marker template needs its own createdrag object: that is where the removal tool's
    // marker_drag comes from.
    set.put("Template/Marker.rsc:createdrag", testkit::make_description(formats::CreateDragDescription{}));
    set.put("Template/Road.rsc:createroad", road_object());
    set.put("Template/Lane.rsc:createroad", road_object());
    // A road template that does have a map object, unlike Road, so that the two tests of the road
    // part see it both with and without the map's word.
    set.put("Template/Lane.rsc:map", map_object(0x1209, ""));
    set.put("Template/Look.rsc:createpath", path_object());
    // A removal object that does not parse: a warning, then the path tool.
    set.put("Template/Broken.rsc:createremoval", testkit::make_external_list({"x"}));
    set.put("Template/Broken.rsc:createpath", path_object());
    return set.mount();
}

// Names the tool by the parts that a drag tool carries. Removal is what remains when none of road,
// area, fenced and bridge is set, so a new kind of drag tool needs its own line here or it will be
// reported as removal.
std::string kind_of(const CommandResult& r) {
    return std::visit(core::Overloaded{
                          [](const cr::PlacementToolStarted&) { return std::string("placement"); },
                          [](const cr::DragToolStarted& d) -> std::string {
                              if (d.tool.road) return "road";
                              if (d.tool.area) return "area";
                              if (d.tool.fenced) return "fenced";
                              if (d.tool.bridge) return "bridge";
                              return "removal";
                          },
                          [](const cr::PathToolStarted&) { return std::string("path"); },
                          [](const cr::NoTool&) { return std::string("none"); },
                          [](const auto&) { return std::string("other"); },
                      },
                      r);
}

TEST(PlayerCommand, StartToolTriesPlacementThenDragThenPath) {
    const formats::ResourceIndex resources = tool_resources();
    struct Case {
        const char* name;
        bool town;
        const char* tool;
        std::size_t draws;
        std::size_t map_entries;
    };
    // The last two columns are the draws and the entries in the tool map. Hall draws once to pick
    // among three variants, Empty has none to pick. Only the drag tools, road and removal here,
    // leave a map entry; placement and path tools leave none.
    const Case cases[] = {
        {"Template/Hall.rsc", true, "placement", 1, 0},
        {"Template/Empty.rsc", true, "placement", 0, 0},
        {"Template/Hut.rsc", true, "road", 0, 1},
        {"Template/Remove.rsc", true, "removal", 0, 1},
        {"Template/Road.rsc", true, "road", 0, 1},
        {"Template/Look.rsc", true, "path", 0, 0},
        {"Template/Broken.rsc", true, "path", 0, 0},
        {"Template/None.rsc", true, "none", 0, 0},
        {"Template/Absent.rsc", true, "none", 0, 0},
        {"Template/Hall.rsc", false, "none", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.town ? "" : " without a town"));
        // A new World for each case starts both the generator and the tool map afresh, so the two
        // counts below belong to one command.
        World w(c.town);
        const CommandResult r = apply_player_command(w.sim, resources, pc::StartTool{c.name});
        EXPECT_EQ(kind_of(r), c.tool);
        expect_draws(w.sim.rng, c.draws);
        EXPECT_EQ(w.sim.tools.entries.size(), c.map_entries);
    }
}

TEST(PlayerCommand, StartedToolsCarryWhatTheirObjectsSay) {
    const formats::ResourceIndex resources = tool_resources();
    World w;
    const auto placement = apply_player_command(w.sim, resources, pc::StartTool{"Template/Hall.rsc"});
    const auto& p = std::get<cr::PlacementToolStarted>(placement).tool;
    // The placement was the first command in this World, so its variant must be the oracle's first
    // output modulo the three variants.
    std::mt19937 oracle(kSeed);
    EXPECT_EQ(p.variant, oracle() % 3);
    EXPECT_EQ(p.rules.cell_type, 7);
    EXPECT_EQ(p.rules.footprint, "xxx\nxxx\n");
    EXPECT_EQ(p.rules.width, 3);
    EXPECT_EQ(p.free_cell_angle, 90);
    // The last model of each variant gives its box: read, missing, null.
    EXPECT_EQ(p.model_bounds, (std::vector<ModelBounds>{{true, {-1.0f, -2.0f, 0.0f, 1.0f, 2.0f, 5.5f}}, {}, {}}));
    // A tool that has just started has not been put on a cell yet, so it covers no rectangle.
    EXPECT_FALSE(p.rect);
    // The template was asked for with a slash and no suffix, but the town keeps it under the
    // backslash spelling with the resource suffix. Comparing with the name as sent would fail.
    EXPECT_EQ(w.town().templates[p.template_index].key, "Template\\Hall.rsc:resource");

    const auto removal = apply_player_command(w.sim, resources, pc::StartTool{"Template/Remove.rsc"});
    const DragTool& r = std::get<cr::DragToolStarted>(removal).tool;
    // The marker holds an index into the town's templates, so starting the tool must have added
    // the marker's template to the town. The ASSERT guards the dereference on the next line.
    ASSERT_TRUE(r.marker);
    EXPECT_EQ(w.town().templates[*r.marker].key, "Template\\Marker.rsc:resource");
    EXPECT_TRUE(r.marker_drag);
    EXPECT_TRUE(r.removal.clear);
    // A start of -1 means that no drag has begun; cell numbers count from 0.
    EXPECT_EQ(r.start, -1);
    EXPECT_TRUE(r.manhattan);

    const auto road = apply_player_command(w.sim, resources, pc::StartTool{"Template/Road.rsc"});
    EXPECT_EQ(std::get<cr::DragToolStarted>(road).tool.road, (RoadToolPart{std::nullopt, true, 0}));
    const auto lane = apply_player_command(w.sim, resources, pc::StartTool{"Template/Lane.rsc"});
    EXPECT_EQ(std::get<cr::DragToolStarted>(lane).tool.road->ty, 0x09);

    // A null marker gives neither marker nor marker drag.
    const auto hall_removal = start_tool(resources, w.sim, "Template/Hall.rsc");
    ASSERT_TRUE(hall_removal);
    EXPECT_FALSE(hall_removal->marker);
    EXPECT_FALSE(hall_removal->marker_drag);
}

// The key is the name just as it was sent, not the template it leads to. Two spellings of one road
// therefore hold two entries, while sending the same spelling again refreshes the entry it already
// has.
TEST(PlayerCommand, TheToolMapKeepsExactNamesAndReplacesAnEntryOfTheSameName) {
    const formats::ResourceIndex resources = tool_resources();
    World w;
    testkit::LogCapture log(kToolStartLog);
    for (const char* name : {"Template/Road.rsc", "Template\\Road.rsc:createroad", "Template/Road.rsc"})
        (void)apply_player_command(w.sim, resources, pc::StartTool{name});
    // Other letter case names no template: the packages hold only the first.
    (void)apply_player_command(w.sim, resources, pc::StartTool{"Template/ROAD.rsc"});
    ASSERT_EQ(w.sim.tools.entries.size(), 3u);
    // Starts are numbered from 0 in order of arrival. Template/Road.rsc was sent first and third,
    // so its entry carries 2, the number of its latest start and not of its first.
    EXPECT_EQ(w.sim.tools.entries.at("Template/Road.rsc").started, 2u);
    EXPECT_EQ(w.sim.tools.entries.at("Template\\Road.rsc:createroad").tool.name, "Template\\Road.rsc:createroad");
    EXPECT_EQ(tool_map_find(w.sim.tools, "template/road.rsc"), nullptr);
    // Both spellings probe the same objects: the tools differ only in name.
    DragTool a = w.sim.tools.entries.at("Template/Road.rsc").tool;
    a.name = "Template\\Road.rsc:createroad";
    EXPECT_EQ(a, w.sim.tools.entries.at("Template\\Road.rsc:createroad").tool);

    // The broken removal object warns with the name as given.
    (void)apply_player_command(w.sim, resources, pc::StartTool{"Template/Broken.rsc"});
    EXPECT_NE(log.text().find("Template/Broken.rsc: "), std::string::npos);
}

// Peers must drop the same entries at the same time, or a later drag that names a tool would find
// it on one side and not on the other. The test feeds two simulations one series of names that
// overruns the limit.
TEST(PlayerCommand, TheToolMapIsBoundedAlikeOnEveryPeer) {
    const formats::ResourceIndex resources = tool_resources();
    World a, b;
    // Three names too many force three entries out. Name 0 is started again after name 3, which
    // makes 1, 2 and 3 the oldest starts: those go, while 0 and 4 stay.
    const std::size_t names = kToolMapLimit + 3;
    for (std::size_t i = 0; i < names; ++i) {
        // The number after the colon makes every name a different key, though each still leads to
        // the Road template and starts a road tool.
        const PlayerCommand c = pc::StartTool{"Template/Road.rsc:" + std::to_string(i)};
        (void)apply_player_command(a.sim, resources, c);
        (void)apply_player_command(b.sim, resources, c);
        // Restarting an old name keeps it: it is the newest start now.
        if (i == 3) (void)apply_player_command(a.sim, resources, pc::StartTool{"Template/Road.rsc:0"});
        if (i == 3) (void)apply_player_command(b.sim, resources, pc::StartTool{"Template/Road.rsc:0"});
    }
    EXPECT_EQ(a.sim.tools.entries.size(), kToolMapLimit);
    // Compares the whole maps, with the start numbers the entries carry, and not just which names
    // survived.
    EXPECT_EQ(a.sim.tools, b.sim.tools);
    EXPECT_NE(tool_map_find(a.sim.tools, "Template/Road.rsc:0"), nullptr);
    EXPECT_EQ(tool_map_find(a.sim.tools, "Template/Road.rsc:1"), nullptr);
    EXPECT_EQ(tool_map_find(a.sim.tools, "Template/Road.rsc:3"), nullptr);
    EXPECT_NE(tool_map_find(a.sim.tools, "Template/Road.rsc:4"), nullptr);
    EXPECT_NE(tool_map_find(a.sim.tools, "Template/Road.rsc:" + std::to_string(names - 1)), nullptr);
}

TEST(DragTool, DragFieldsEnterACopyAndComeBack) {
    DragTool tool;
    tool.name = "Template/Road.rsc";
    // Every field differs from what a fresh tool holds or from its neighbours, so a swapped or
    // forgotten field breaks the round trip through drag_of_tool below.
    const Drag drag{"Template/Road.rsc", 17, 40, 3, std::array<std::int32_t, 4>{1, 2, 3, 4}, false};
    const DragTool copy = tool_with_drag(tool, drag);
    EXPECT_EQ(copy.start, 17);
    EXPECT_EQ(copy.end, 40);
    EXPECT_EQ(copy.rotation, 3);
    EXPECT_FALSE(copy.manhattan);
    EXPECT_EQ(drag_of_tool(copy), drag);
    // The tool passed in keeps its start of -1: the drag goes into the returned copy, and the
    // stored tool can serve for the next drag.
    EXPECT_EQ(tool.start, -1);
}

// --- RandomTownName --------------------------------------------------------

struct Transition {
    const char* letters;
    std::uint8_t can_end;
    // A bit set: bits 0 to 25 stand for a to z and bit 26 for the end of the name, so one mask can
    // allow several letters and the end together.
    std::uint32_t followers;
};
constexpr std::uint32_t kEnd = 1u << 26;
// The argument must be a lower-case letter from a to z. For example l is 11 places after a, so its
// mask is 1 shifted by 11, or 0x800; any other character would shift to a wrong bit or out of
// range.
constexpr std::uint32_t letter(char c) { return 1u << static_cast<unsigned>(c - 'a'); }

// Writes the list in the order the reader takes it: the number of rows, the rows of nine bytes
// each (four letters, one flag, a four-byte mask), then the starts. A start is the index of the
// row whose letters begin a name.
formats::ResourceIndex names_resources(std::vector<Transition> transitions, std::vector<std::uint16_t> starts) {
    testkit::ResourceSet set;
    const auto bytes = testkit::make_resource("NameDatabase", 5, [&](testkit::CrsBuilder& b) {
        b.i32(static_cast<std::int32_t>(transitions.size()));
        for (const Transition& t : transitions) {
            // Takes exactly four characters without a length check, so each row's letters must be
            // a string of at least four.
            for (int i = 0; i < 4; ++i) b.u8(static_cast<std::uint8_t>(t.letters[i]));
            b.u8(t.can_end).u32(t.followers);
        }
        b.i32(static_cast<std::int32_t>(starts.size()));
        for (auto s : starts) b.u16(s);
        b.i32(0);  // no listed words
        b.i32(0);
    });
    set.put_entry("Game/Names/Cities_resource.crs", bytes);
    return set.mount();
}

TEST(PlayerCommand, RandomTownNameLengthsAndTheVillEnding) {
    // "Avil" then 'l' then the end: "Avill", four draws (start, target
    // length, two followers).
    const formats::ResourceIndex avill = names_resources({{"avil", 0, letter('l')}, {"vill", 1, kEnd}}, {0});
    // "Vill" alone is shorter than 5: 50 walks of three draws, the last kept.
    const formats::ResourceIndex vill = names_resources({{"vill", 1, kEnd}}, {0});
    struct Case {
        const char* name;
        const formats::ResourceIndex* resources;
        std::int32_t max_length;
        CommandResult result;
        std::size_t draws;
    };
    // The list leaves one possible follower at every step, so the draws cannot change the name and
    // the lengths can vary freely. Avill ends in vill and gains an e; the bare Vill does not. The
    // last case needs 50 walks of three draws, 150 in all.
    const Case cases[] = {
        {"15 asks for 5 to 10", &avill, 15, cr::TownName{"Aville"}, 4},
        {"16", &avill, 16, cr::TownName{"Aville"}, 4},
        {"17", &avill, 17, cr::TownName{"Aville"}, 4},
        {"191, the longest", &avill, 191, cr::TownName{"Aville"}, 4},
        {"a bare Vill stays", &vill, 40, cr::TownName{"Vill"}, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        EXPECT_EQ(apply_player_command(w.sim, *c.resources, pc::RandomTownName{c.max_length}), c.result);
        expect_draws(w.sim.rng, c.draws);
        // The parsed list stays in the simulation after its first use, and the next request need
        // not read it again.
        EXPECT_TRUE(w.sim.town_names);
    }
}

// A missing list is not a refusal: it is logged and answered with Nothing. The failure must not be
// remembered, or the second request, made with the list mounted, would get no name either.
TEST(PlayerCommand, WithoutANameListTheTownNameIsNothingAndTriedAgainLater) {
    World w;
    testkit::LogCapture log(kCommandLog);
    EXPECT_EQ(apply_player_command(w.sim, no_resources(), pc::RandomTownName{30}), CommandResult(cr::Nothing{}));
    EXPECT_NE(log.text().find("town names: "), std::string::npos);
    EXPECT_FALSE(w.sim.town_names);
    const formats::ResourceIndex avill = names_resources({{"avil", 0, letter('l')}, {"vill", 1, kEnd}}, {0});
    EXPECT_EQ(apply_player_command(w.sim, avill, pc::RandomTownName{30}), CommandResult(cr::TownName{"Aville"}));
}

// --- Refusals --------------------------------------------------------------

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Fills in the template index and leaves the rest empty. With an index out of range that is
// enough, since the refusal expected is the one about the index and not about the empty rules.
Placement placement_of_template(std::uint64_t index) {
    Placement p;
    p.template_index = index;
    return p;
}

// Each case starts from a state where an unwanted change would show: a tool in the map, a command
// in the queue, a cell in the path tool. After the refusal every one of them is compared with its
// copy.
TEST(PlayerCommand, EachBadFormIsRefusedAndChangesNothing) {
    const formats::ResourceIndex resources = tool_resources();
    // One byte over the limit, the shortest name that must be refused. The reasons below quote the
    // resulting 1025 bytes, and the exchange list of the next line is one pair over its limit in
    // the same way.
    const std::string long_name(kMaxCommandName + 1, 'a');
    std::vector<game::command::ExchangePair> many(kMaxExchangePairs + 1, {0, 1});
    struct Case {
        const char* name;
        PlayerCommand command;
        const char* reason;
    };
    // The last column need only occur somewhere in the reason. Each command is wrong in a single
    // respect where possible, such as a valid entity 0 with a name that is too long, so the text
    // shows which check refused it.
    const std::vector<Case> cases = {
        {"town: profession", pc::Town{game::command::SetCount{99, 1}}, "profession 99 outside"},
        {"town: road marker", pc::Town{ClearRoad{3, 999}}, "marker template 999 outside"},
        {"town: road cell", pc::Town{ClearRoad{-1, 0}}, "cell -1 outside"},
        {"town: long exchange", pc::Town{game::command::Exchange{0, many, {}}}, "exchange of 1025 pairs"},
        {"upgrade: entity", pc::Upgrade{999, "Template/Hall.rsc"}, "entity 999 outside"},
        {"upgrade: name", pc::Upgrade{0, long_name}, "template name of 1025 bytes"},
        {"start tool: name", pc::StartTool{long_name}, "template name of 1025 bytes"},
        {"place: template", pc::Place{placement_of_template(999)}, "template 999 outside"},
        {"drag: cell", pc::DragCommand{Drag{"Template/Road.rsc", -1, 1, 0, std::nullopt, true}}, "drag cell -1 outside"},
        {"drag: name", pc::DragCommand{Drag{long_name, 0, 1, 0, std::nullopt, true}}, "template name of 1025 bytes"},
        {"path query: entity", pc::PathQuery{path_target::Placed{999}}, "entity 999 outside"},
        {"path query: citizen", pc::PathQuery{path_target::Citizen{5}}, "citizen 5 outside"},
        {"town name: 14", pc::RandomTownName{14}, "town name length 14 outside 15 to 191"},
        {"town name: 192", pc::RandomTownName{192}, "town name length 192"},
        {"town name: negative", pc::RandomTownName{-30}, "town name length -30"},
        {"rename: name", pc::RenameTown{long_name}, "town name of 1025 bytes"},
        {"category limit: category", pc::SetCategoryLimit{21, 5}, "material category 21 outside 0 to 20"},
        {"category limit: negative", pc::SetCategoryLimit{3, -1}, "limit -1 outside 0 to 999999"},
        {"category limit: too high", pc::SetCategoryLimit{3, 1000000}, "limit 1000000 outside"},
        {"notify filter", pc::SetNotifyFilter{6, true}, "notify filter 6 outside 0 to 5"},
        {"rename entity: entity", pc::RenameEntity{999, "Mill"}, "entity 999 outside"},
        {"rename entity: 10,000 bytes", pc::RenameEntity{0, std::string(10000, 'm')}, "entity name of 10000 bytes"},
        {"rename entity: line break", pc::RenameEntity{0, "Mill\nHouse"}, "control character 0x0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Entity 0 must exist, otherwise the cases that use it with a bad name or a bad list would
        // be refused for the entity instead.
        w.town().placed.resize(1);
        (void)apply_player_command(w.sim, resources, pc::StartTool{"Template/Road.rsc"});
        w.town().changes.commands = {Demolish{0}};
        // The path tool is handed to the command below, because a path query without one does
        // nothing and its target would not be judged.
        PathTool path;
        path.cells = {4};
        const std::uint64_t digest = testkit::town_digest(w.town(), w.sim.rng);
        const core::Mt19937 rng = w.sim.rng;
        const ToolMap tools = w.sim.tools;
        const auto limits = w.sim.stock.limit;
        const auto filters = w.sim.event_log.notify;
        // Some refusals come from the command door and others from the rules of the agents, each
        // with its own log target. Both are captured and searched together, so a refusal logged in
        // both places would count as two and fail.
        testkit::LogCapture log(kCommandLog);
        testkit::LogCapture rules_log(game::kAgentsLogTarget);
        const CommandResult r = apply_player_command(w.sim, resources, c.command, &path);
        ASSERT_TRUE(std::holds_alternative<cr::Refused>(r));
        EXPECT_NE(std::get<cr::Refused>(r).reason.find(c.reason), std::string::npos) << std::get<cr::Refused>(r).reason;
        // Logged once, by whichever check refused it.
        EXPECT_EQ(count_of(log.text() + rules_log.text(), "command refused: "), 1u);
        EXPECT_EQ(testkit::town_digest(w.town(), w.sim.rng), digest);
        EXPECT_EQ(w.sim.rng, rng);
        EXPECT_EQ(w.sim.tools, tools);
        EXPECT_EQ(w.town().changes.commands, (std::vector<game::Command>{Demolish{0}}));
        EXPECT_EQ(path.cells, (std::set<std::int32_t>{4}));
        // The refused town name lengths must be turned away before the name list is loaded.
        EXPECT_FALSE(w.sim.town_names);
        EXPECT_EQ(w.sim.stock.limit, limits);
        EXPECT_EQ(w.sim.event_log.notify, filters);
        EXPECT_TRUE(w.town().entity_names.empty());
    }
}

// The limit, the switch and the name act at once (no sync), draw nothing and
// queue nothing; an empty name gives the entity back its template's.
TEST(PlayerCommand, LimitsSwitchesAndNamesTakeEffectAtOnce) {
    World w;
    w.town().placed.resize(2);
    const auto apply = [&](PlayerCommand c) {
        EXPECT_EQ(apply_player_command(w.sim, no_resources(), c), CommandResult(cr::Nothing{}));
    };
    apply(pc::SetCategoryLimit{20, 999999});
    apply(pc::SetCategoryLimit{0, 0});
    apply(pc::SetNotifyFilter{0, true});
    apply(pc::SetNotifyFilter{5, false});
    apply(pc::RenameEntity{1, "Old Mill"});
    apply(pc::RenameEntity{0, "Gone"});
    // The second name for entity 0 is empty, which must remove its entry. The expected map holds
    // entity 1 alone, so an entry kept with an empty string would fail.
    apply(pc::RenameEntity{0, ""});
    EXPECT_EQ(w.sim.stock.limit[20], 999999u);
    EXPECT_EQ(w.sim.stock.limit[0], 0u);
    // Filter 0 is set to true and 5 to false; the four between are not touched and show that the
    // filters start switched on.
    EXPECT_EQ(w.sim.event_log.notify, (std::array<bool, 6>{true, true, true, true, true, false}));
    EXPECT_EQ(w.town().entity_names, (std::map<game::EntityId, std::string>{{1, "Old Mill"}}));
    EXPECT_TRUE(w.town().changes.commands.empty());
    expect_draws(w.sim.rng, 0);
}

// Every town command that names an entity: one past the placed list is
// refused at the door with the reason, not reported as done and dropped at
// the sync.
TEST(PlayerCommand, ATownCommandForAnEntityTheTownLacksIsRefused) {
    namespace c = game::command;
    const std::vector<game::Command> commands = {
        c::AddWorker{7},
        c::RemoveWorker{7},
        c::ChangeMaxWorkers{7, 1},
        c::SetEnabled{7, true},
        c::SetCrop{7, std::nullopt},
        c::FieldAction{7, 1},
        c::SetLimit{7, 3},
        c::Demolish{7},
        c::CancelDemolition{7},
        c::StateMessage{7, 0},
        c::Control{7, 0, 0},
        c::SetRecipe{7, 0},
        c::Upgrade{7, 0},
        c::Exchange{7, {}, {}},
        c::Trade{7, game::trade_setting::Held{true}},
    };
    for (const game::Command& command : commands) {
        // The commands have no names to print, so the trace gives the position of the type in the
        // command variant.
        SCOPED_TRACE(command.index());
        World w;
        // Seven entities have the indexes 0 to 6, which makes 7 the first one outside: a check
        // that let the count itself through would be caught.
        w.town().placed.resize(7);
        testkit::LogCapture log(kCommandLog);
        const CommandResult r = apply_player_command(w.sim, no_resources(), pc::Town{command});
        ASSERT_TRUE(std::holds_alternative<cr::Refused>(r));
        EXPECT_EQ(std::get<cr::Refused>(r).reason, "entity 7 outside the town's 7 placed entities");
        EXPECT_NE(log.text().find("command refused: entity 7 outside"), std::string::npos) << log.text();
        EXPECT_TRUE(w.town().changes.commands.empty());
        // The entity before it is taken.
        w.town().placed.resize(8);
        // The very same command is accepted once an eighth entity exists. This shows that the
        // refusal above was about the entity and not about one of the other arguments.
        EXPECT_EQ(apply_player_command(w.sim, no_resources(), pc::Town{command}), CommandResult(cr::Nothing{}));
    }
}

// A road is cleared where one lies (built on road ground, planned or under
// way); anywhere else the command would turn the ground (water) into flat
// land, and is refused.
TEST(PlayerCommand, AClearRoadWithoutARoadIsRefused) {
    struct Case {
        const char* name;
        std::uint8_t kind;   // the cell's ground kind
        bool planned;        // a road planned on it
        bool refused;
    };
    const std::vector<Case> cases = {
        {"deep water", 8, false, true},
        {"kind 6", 6, false, true},
        {"flat ground", 2, false, true},
        {"a built road", 1, false, false},
        {"a road planned on flat ground", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Cells are numbered row by row on the 16-cell side: column 3 of row 5 is 3 + 5 * 16 = 83,
        // the number quoted in the refusal.
        const std::int32_t cell = 3 + 5 * 16;
        w.town().town_map.cell_types[cell] = c.kind;
        // A plan is marked in road_types while the ground kind stays as it was. The check must
        // look at both: the kind alone would refuse the planned road on flat ground.
        if (c.planned) w.town().town_map.road_types[cell] = 1;
        const CommandResult r = apply_player_command(w.sim, no_resources(), pc::Town{ClearRoad{cell, 0}});
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<cr::Refused>(r));
            EXPECT_EQ(std::get<cr::Refused>(r).reason, "no road at cell 83 to clear");
            EXPECT_TRUE(w.town().changes.commands.empty());
        } else {
            EXPECT_EQ(r, CommandResult(cr::Nothing{}));
        }
        // The ground keeps its kind even when the command is accepted, because the door just
        // queues it and the clearing itself waits for the sync.
        EXPECT_EQ(w.town().town_map.cell_types[cell], c.kind);
    }
}

// A Place carries its template's own rules, as the placement tool read them
// from the template's objects, and a point of the map: a sender's own
// footprint or ground kinds would stand a building where the data never lets
// one stand.
TEST(PlayerCommand, APlaceMustCarryItsTemplatesOwnRulesAndAPointOfTheMap) {
    const formats::ResourceIndex resources = tool_resources();
    // Takes the same road as a player: start Hall's tool, put it on cell 6, 6 and read its state.
    // The result is a placement that would be accepted, and each case then spoils one thing in it.
    // Starting the tool also adds Hall to the town's templates, so the index in the placement is
    // valid.
    const auto placement = [&](World& w) {
        const CommandResult started = apply_player_command(w.sim, resources, pc::StartTool{"Template/Hall.rsc"});
        PlacementTool tool = std::get<cr::PlacementToolStarted>(started).tool;
        placement_tool_at_cell(tool, w.sim, *w.sim.terrain, std::pair{6, 6}, 0);
        auto p = current_tool_state(tool, 0);
        EXPECT_TRUE(p);
        // If the tool gave no placement, the expectation above has already failed, and the default
        // one merely lets the test run on without reading an empty optional.
        return p.value_or(Placement{});
    };
    struct Case {
        const char* name;
        std::function<void(Placement&, World&)> change;
        const char* refusal;  // empty: placed
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first case changes nothing and must be placed. Without it the refusals below would prove
    // little, since a placement that was wrong from the start would be refused as well.
    const std::vector<Case> cases = {
        {"as the tool gives it", [](Placement&, World&) {}, ""},
        {"a 1 x 3 footprint for the 3 x 2 template",
         [](Placement& p, World&) {
             p.rules.width = 1;
             p.rules.height = 3;
             p.rules.footprint = "x\nx\nx\n";
             // The rectangle is altered to fit the new footprint, column 6 and rows 5 to 7. The
             // placement then agrees with itself, and only a comparison with the template's own
             // rules can refuse it.
             p.rect = {6, 5, 6, 7};
         },
         "placement rules that are not those of template"},
        {"every ground kind", [](Placement& p, World&) { p.rules.mask = 0xFFFFFFFFu; },
         "placement rules that are not those of template"},
        {"no footprint", [](Placement& p, World&) { p.rules.footprint.clear(); },
         "placement rules that are not those of template"},
        {"a position of no point", [&](Placement& p, World&) { p.position = {-inf, nan, 3.0f}; },
         "placement position (-inf, nan, 3) is not a point of the map"},
        {"an infinite height", [&](Placement& p, World&) { p.position[2] = inf; }, "is not a point of the map"},
        {"a position ten cells off its footprint", [&](Placement& p, World&) { p.position[0] += 10.0f; },
         "outside its footprint's cells"},
        {"a position four rows before its footprint", [&](Placement& p, World&) { p.position[1] -= 4.0f; },
         "outside its footprint's cells"},
        {"a template without placement rules",
         [](Placement& p, World& w) {
             p.template_index = 0;  // the kit's tree
             (void)w;
         },
         "template kit:tree has no placement rules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Placement p = placement(w);
        c.change(p, w);
        // Taken after the tool has started, because that start draws a number for the variant and
        // adds a template, both of which belong to the preparation and not to the refused command.
        const std::uint64_t digest = testkit::town_digest(w.town(), w.sim.rng);
        const std::size_t placed = w.town().placed.size();
        const CommandResult r = apply_player_command(w.sim, resources, pc::Place{p});
        if (std::string_view(c.refusal).empty()) {
            // The new entity goes to the end of the placed list, so the index reported is the size
            // the list had before.
            EXPECT_EQ(r, CommandResult(cr::Placed{placed}));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<cr::Refused>(r));
        EXPECT_NE(std::get<cr::Refused>(r).reason.find(c.refusal), std::string::npos) << std::get<cr::Refused>(r).reason;
        EXPECT_EQ(testkit::town_digest(w.town(), w.sim.rng), digest);
        EXPECT_EQ(w.town().placed.size(), placed);
    }
}

TEST(PlayerCommand, ScreenCommandsAndMissingPathToolsDoNothing) {
    World w;
    // The path query names an entity that exists, but no path tool is passed along with it. It is
    // therefore answered with Nothing, where a wrong entity with a tool present is refused.
    const std::vector<PlayerCommand> commands = {pc::RenameTown{"Oakham"}, pc::SetSpeed{2}, pc::SetPaused{true},
                                                 pc::PathQuery{path_target::Placed{0}}};
    for (const PlayerCommand& c : commands) {
        w.town().placed.resize(1);
        EXPECT_EQ(apply_player_command(w.sim, no_resources(), c), CommandResult(cr::Nothing{}));
    }
    expect_draws(w.sim.rng, 0);
}

// --- Two peers --------------------------------------------------------------

// The fixture town in a simulation, its buildings and citizens scheduled as
// the town model registers them.
struct Peer {
    testkit::TownKit kit;
    SimState sim;
    PathTool path;
    explicit Peer(std::size_t citizens) : kit(testkit::fixture_town(citizens)), sim(testkit::sim_from_kit(kit)) {
        // Gives every category the same known limit, so a later SetCategoryLimit stands out
        // against it.
        for (std::size_t c = 0; c < kStockCategories; ++c) sim.stock.limit[c] = 1000;
    }
};

// Forty commands of every kind, some refused, as a recording holds them.
std::vector<PlayerCommand> recorded_commands(const game::Town& town) {
    const auto entities = static_cast<std::uint64_t>(town.placed.size());
    const auto cells = static_cast<std::int32_t>(town.town_map.cell_types.size());
    std::vector<PlayerCommand> out;
    // Each round adds exactly one command, so i runs from 0 to 39 and is also the command's place
    // in the list. The 16 kinds come round two and a half times: the first eight three times, the
    // others twice.
    for (std::uint64_t i = 0; out.size() < 40; ++i) {
        const std::uint64_t e = i % entities;
        switch (i % 16) {
            case 0: out.push_back(pc::Town{game::command::SetLimit{e, static_cast<std::int32_t>(i % 4)}}); break;
            case 1: out.push_back(pc::Town{game::command::ChangeMaxWorkers{e, (i % 2) != 0 ? 1 : -1}}); break;
            // For i of 2, 18 and 34 the remainders by 3 are 2, 0 and 1, so the commands switch on,
            // off and on again.
            case 2: out.push_back(pc::Town{game::command::SetEnabled{e, (i % 3) != 0}}); break;
            case 3: out.push_back(pc::ApplyQueued{(i % 2) != 0}); break;
            case 4: out.push_back(pc::PathQuery{path_target::Citizen{i % 4}}); break;
            case 5:
                // The factor 7 spreads the roads over the map: i of 5, 21 and 37 gives the numbers
                // 35, 147 and 259, which the remainder keeps within the town's cells.
                out.push_back(pc::Town{game::command::PlanRoad{static_cast<std::int32_t>(i * 7) % cells, 0, 1, {}}});
                break;
            case 6: out.push_back(pc::Town{game::command::SetCount{999, 1}}); break;  // refused
            case 7: out.push_back(pc::PathQuery{path_target::Placed{e}}); break;
            case 8: out.push_back(pc::StartTool{"Template/Road.rsc"}); break;
            case 9: out.push_back(pc::RandomTownName{12}); break;  // refused
            case 10: out.push_back(pc::Town{game::command::AddWorker{e}}); break;
            case 11: out.push_back(pc::SetPaused{true}); break;
            case 12: out.push_back(pc::Town{game::command::SetRecipe{e, 1}}); break;
            // For i of 13 this limits category 13 to 13, for i of 29 category 8 to 29. Both differ
            // from the 1000 that Peer sets, so the commands leave a trace.
            case 13: out.push_back(pc::SetCategoryLimit{static_cast<std::uint32_t>(i % 21), static_cast<std::int32_t>(i)}); break;
            case 14: out.push_back(pc::SetNotifyFilter{static_cast<std::uint32_t>(i % 7), (i % 2) != 0}); break;
            default: out.push_back(pc::RenameEntity{e, fmt::format("Hall {}", i)}); break;
        }
    }
    return out;
}

// Both peers start from the same fixture and get each command followed by one simulation step.
// Comparing after every step, and stopping at the first difference, ties a divergence to the
// command that caused it.
TEST(PlayerCommand, TwoSimulationsFedTheSameCommandsStayEqualAfterEveryStep) {
    // The step is given by its bits, so it is exactly this float and does not hang on how a
    // decimal number is rounded.
    const float step = std::bit_cast<float>(0x3C888723u);
    Peer a(8), b(8);
    const formats::ResourceIndex resources = tool_resources();
    // Built once, from the first peer's town before any command has changed it, and fed to both
    // peers.
    const std::vector<PlayerCommand> commands = recorded_commands(*a.sim.town);
    ASSERT_EQ(commands.size(), 40u);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        const CommandResult ra = apply_player_command(a.sim, resources, commands[i], &a.path);
        const CommandResult rb = apply_player_command(b.sim, resources, commands[i], &b.path);
        EXPECT_EQ(ra, rb);
        (void)simulation_step(a.sim, resources, step);
        (void)simulation_step(b.sim, resources, step);
        // The digest takes in the town and the generator, so an extra draw on one side shows up
        // even before it has changed anything in the town. The state kept beside them is compared
        // separately below.
        ASSERT_EQ(testkit::town_digest(*a.sim.town, a.sim.rng), testkit::town_digest(*b.sim.town, b.sim.rng));
        ASSERT_EQ(a.sim.stock.limit, b.sim.stock.limit);
        ASSERT_EQ(a.sim.event_log.notify, b.sim.event_log.notify);
        ASSERT_EQ(a.sim.town->entity_names, b.sim.town->entity_names);
        ASSERT_EQ(a.sim.tools, b.sim.tools);
        ASSERT_EQ(a.path, b.path);
    }
    // Road is started twice, at i of 8 and 24, under one name and so leaves one entry. This also
    // shows that the command did take effect, where two empty maps would have been equal too.
    EXPECT_EQ(a.sim.tools.entries.size(), 1u);
}

// A road planned over water is refused at the door; one that the door took
// on dry ground whose cell is water by the sync is refused there: the water
// never becomes a road.
TEST(PlayerCommand, ARoadOverWaterIsRefusedAtTheDoorAndAtTheSync) {
    Peer p(8);
    game::Town& town = *p.sim.town;
    const std::int32_t cell = 2 + 3 * town.town_map.side();
    const auto at = static_cast<std::size_t>(cell);
    const formats::ResourceIndex resources = tool_resources();
    // The door and the sync are expected to give the same reason, the first in its result and the
    // second in the log.
    const std::string reason = fmt::format("cell {} of ground kind 8 takes no road", cell);
    town.town_map.cell_types[at] = 8;
    const CommandResult door = apply_player_command(p.sim, resources, pc::Town{game::command::PlanRoad{cell, 0, 1, {}}});
    ASSERT_TRUE(std::holds_alternative<cr::Refused>(door));
    EXPECT_EQ(std::get<cr::Refused>(door).reason, reason);
    EXPECT_TRUE(town.changes.commands.empty());

    town.town_map.cell_types[at] = 2;
    ASSERT_EQ(apply_player_command(p.sim, resources, pc::Town{game::command::PlanRoad{cell, 0, 1, {}}}),
              CommandResult(cr::Nothing{}));
    // The ground changes between the door and the sync. The approval given at the door is out of
    // date by now, so the sync has to judge the cell again.
    town.town_map.cell_types[at] = 8;
    testkit::LogCapture log(game::kAgentsLogTarget);
    // ApplyQueued answers Nothing even when the sync refuses a queued command, so that refusal can
    // be seen only in the log and in the state of the town.
    ASSERT_EQ(apply_player_command(p.sim, resources, pc::ApplyQueued{false}), CommandResult(cr::Nothing{}));
    EXPECT_NE(log.text().find("command refused: " + reason), std::string::npos) << log.text();
    // A road plan that is carried out reserves its cell, as the next test relies on; no
    // reservation means that no plan was made.
    EXPECT_FALSE(town.reserved_cells.contains(cell));
    EXPECT_EQ(town.town_map.cell_types[at], 8);
}

// A planned road over water (the door refuses to plan one, but a loaded
// town may hold one: here a plan on dry ground whose cell and remembered
// ground are made water), cleared twice in one turn: the door takes both
// (the road lies there when they come), the sync clears the plan and
// refuses the second, so the water stays water.
TEST(PlayerCommand, TwoClearRoadsInOneTurnLeaveTheGroundUnderAPlannedRoad) {
    Peer p(8);
    game::Town& town = *p.sim.town;
    const std::int32_t cell = 2 + 3 * town.town_map.side();
    town.town_map.cell_types[static_cast<std::size_t>(cell)] = 2;
    const formats::ResourceIndex resources = tool_resources();
    ASSERT_EQ(apply_player_command(p.sim, resources, pc::Town{game::command::PlanRoad{cell, 0, 1, {}}}),
              CommandResult(cr::Nothing{}));
    // This first sync turns the queued command into a real plan, with a reserved cell and a work
    // entry for the lines below to alter.
    ASSERT_EQ(apply_player_command(p.sim, resources, pc::ApplyQueued{false}), CommandResult(cr::Nothing{}));
    ASSERT_TRUE(town.reserved_cells.contains(cell));
    town.town_map.cell_types[static_cast<std::size_t>(cell)] = 8;
    // The reserved cell leads to its work, and the work remembers the ground that was there before
    // the plan. Clearing the plan puts that kind back, so it has to be made water together with
    // the cell, or the first clearing would restore dry land.
    std::get<game::job::BuildRoad>(town.jobs.works.at(town.reserved_cells.at(cell)).kind).old_type = 8;
    // The door judges each command against the town as it stands, and nothing is cleared until the
    // sync. Both commands thus find the planned road and are accepted.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(apply_player_command(p.sim, resources, pc::Town{ClearRoad{cell, 0}}), CommandResult(cr::Nothing{}));
    testkit::LogCapture log(game::kAgentsLogTarget);
    ASSERT_EQ(apply_player_command(p.sim, resources, pc::ApplyQueued{false}), CommandResult(cr::Nothing{}));
    EXPECT_FALSE(town.reserved_cells.contains(cell));
    EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(cell)], 8);
    // The second clearing meets a cell whose road is already gone. This line shows that the sync
    // checked again and refused it, and did not leave the water alone by chance.
    EXPECT_NE(log.text().find("command refused: no road at cell"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace hm::sim::commands_test

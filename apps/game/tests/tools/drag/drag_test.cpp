// The drag tool's interaction on the demo town with a road and a removal
// template: the state table of pointer events, the commands it submits
// (through the recording), its sounds, the lockstep form and the create bar.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../gameplay/game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/tools/drag/drag.hpp"
#include "hm/audio/effects.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/driver/commands.hpp"

namespace hm::app::drag_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;
namespace cr = sim::command_result;

// The key serves twice: the template is stored under it and StartTool names the tool by it, so the
// two uses cannot drift apart.
constexpr std::string_view kRoad = "Template\\Road.rsc";
constexpr std::string_view kRemove = "Template\\Remove.rsc";

// The demo data with a road template and a removal that demolishes.
AppContext context_with_drag_templates() {
    // The two templates travel in a package of their own, added behind the demo's packages. The
    // demo data stays as the other tests know it.
    auto packages = demo_packages();
    datagen::ResourceSet set;
    datagen::put_template(set, kRoad, 0,
                          {{"createroad", datagen::make_description(formats::CreateRoadDescription{1, std::nullopt})}});
    formats::CreateRemovalDescription removal;
    removal.demolish = true;
    removal.clear_roads = true;
    datagen::put_template(set, kRemove, 0, {{"createremoval", datagen::make_description(removal)}});
    packages.push_back({"patch0.pkg", set.package()});
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// What one step did, counted from the recording and the playing sounds.
struct Tally {
    std::size_t apply_queued = 0, drags = 0, moves = 0, thunks = 0, errors = 0;
};

// A demo game with a drag tool already chosen, whose pointer is a plain variable instead of a
// mouse over a camera view. The services hold lambdas that capture this, so a Game must stay where
// it was built and not be copied or moved.
struct Game {
    // Declared first because the screen is made from it, and destroyed last for the same reason.
    AppContext app = context_with_drag_templates();
    std::unique_ptr<GameScreen> screen = demo_game(app);
    std::shared_ptr<std::string> recorded = std::make_shared<std::string>();
    std::optional<Cell> cell;
    std::size_t bars_opened = 0;
    ToolServices services;

    explicit Game(std::string_view tool = kRoad) {
        bank_with_placement_sounds(app.audio);
        // Recording starts before the first pointer event, so the recording holds each command
        // that the tool submits.
        record_into(*screen, recorded, 0);
        services = game_tool_services();
        // The tool asks for the cell under the pointer through this service. Answering with the
        // member lets event() put the pointer on a cell, or off the map with nullopt, without any
        // projection.
        services.pointer_cell = [this](const GameScreen&, Cell) { return cell; };
        // One vertex for each marked cell is enough here: the tests look at state, commands and
        // sounds, not at the drawn overlay.
        services.build_cell_overlay = [](const std::vector<sim::HighlightCell>& marks, std::int32_t,
                                         const terrain::HeightField&) {
            return std::vector<CellOverlayVertex>(marks.size());
        };
        services.load_selection_texture = [](const formats::ResourceIndex&) { return DecodedImage{}; };
        // Counts the openings and hands back a bar that is a single group node. This shows how
        // often the tool asks for a bar without needing a dialog in the package.
        services.open_create_bar = [this](DialogStack&, ui::UiContext& ui, const formats::ResourceIndex&,
                                          const formats::ToolbarDescription&, const std::optional<formats::BuildDescription>&) {
            ++bars_opened;
            CreateBar bar;
            bar.root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
            return std::optional<CreateBar>(std::move(bar));
        };
        LoopContext ctx = loop_context(app);
        // StartTool is applied straight to the simulation and does not pass through the recording,
        // so submitted() begins with the first pointer event. The visit moves whichever
        // alternative came back into the one outcome type that choose_tool takes.
        CommandOutcome started = std::visit(
            [](auto&& r) -> CommandOutcome { return std::move(r); },
            sim::apply_player_command(screen->sim, *app.resources, sim::PlayerCommand{pc::StartTool{std::string(tool)}}));
        EXPECT_TRUE(std::holds_alternative<cr::DragToolStarted>(started)) << tool;
        choose_tool(*screen, ctx, tool, std::move(started), services);
    }
    // Cells are numbered row by row: x plus the side of the map times y. The product is formed in
    // 64 bits and narrowed at the end.
    std::int32_t index(Cell c) const {
        return static_cast<std::int32_t>(c.first + std::int64_t{screen->sim.town->town_map.side()} * c.second);
    }
    // Decodes the whole recording on each call and keeps the order, so a test can check which
    // command came before which.
    std::vector<sim::PlayerCommand> submitted() const {
        std::vector<sim::PlayerCommand> out;
        for (const auto& e : entries_of(*recorded))
            if (const auto* c = std::get_if<session::entry::Command>(&e)) out.push_back(c->command);
        return out;
    }
    Tally tally() const {
        Tally t;
        for (const auto& c : submitted()) {
            // A bool adds 0 or 1, so each command raises the count of its own kind alone.
            t.apply_queued += std::holds_alternative<pc::ApplyQueued>(c);
            t.drags += std::holds_alternative<pc::DragCommand>(c);
        }
        // Placement sounds are not commands and do not appear in the recording; they are counted
        // among those playing.
        t.moves = playing(app.audio, kPlacementMoveSound);
        t.thunks = playing(app.audio, kPlacementThunkSound);
        t.errors = playing(app.audio, kPlacementErrorSound);
        return t;
    }
    void event(DragPointer e, std::optional<Cell> at) {
        // The cell has to be set before the update, which reads it through pointer_cell.
        cell = at;
        LoopContext ctx = loop_context(app);
        drag_tool_update(*screen, ctx, e, services);
    }
    // Needs a chosen drag tool, as it dereferences the pointer unchecked. The state table
    // therefore asserts that the tool exists before it reads any field.
    const sim::DragTool& tool() const { return *screen->drag_tool(); }
};

// Two road cells near the start: A, and B three cells east of it.
std::pair<Cell, Cell> two_cells(const Game& g) {
    // The cells are taken relative to the start cell, so they follow the demo map. Both lie in one
    // row, which lets the tests walk from A to B by adding to x.
    const auto [x, y] = g.screen->sim.town->start_cell;
    return {Cell{x - 6, y + 6}, Cell{x - 3, y + 6}};
}

// The order is tied to the events array in the state table: the value is used as an index there.
// Cancel is no pointer event and must stay last, outside the array's nine entries.
enum class Ev { DownA, DownB, DownOff, MoveA, MoveB, MoveOff, UpA, UpB, UpOff, Cancel };
enum class St { Idle, Held, ReleasedOff, ClickMode };
// Result accepts either the thunk or the error, since the simulation decides whether the road can
// be built. Refused means the error sound and nothing else.
enum class Snd { None, Move, Refused, Result };

TEST(DragTool, StateTable) {
    // The fields after the event are the state expected once it has been handled; the last two are
    // the commands added by that event alone, without those of the setup.
    struct Row {
        St state;
        Ev event;
        char start, end;  // 'A', 'B' or '-' (none)
        bool dragging, click_mode, button_held;
        Snd sound;
        std::size_t apply_queued, drags;
    };
    using enum Ev;
    using enum St;
    using enum Snd;
    // Two rows show the main split. Held and released on B sends one Drag and then one
    // ApplyQueued, and ends the drag. Held but released back on A sends nothing and turns to click
    // mode, where the next press ends the drag instead of a release. A release off the map plays
    // the error but keeps the drag alive.
    const Row rows[] = {
        // Idle: a press on a cell starts; a press off the map starts nothing.
        {Idle, DownA, 'A', 'A', true, false, true, Move, 1, 0},
        {Idle, DownB, 'B', 'B', true, false, true, Move, 1, 0},
        {Idle, DownOff, '-', '-', false, false, true, None, 0, 0},
        {Idle, MoveA, '-', '-', false, false, false, None, 0, 0},
        {Idle, MoveB, '-', '-', false, false, false, None, 0, 0},
        {Idle, MoveOff, '-', '-', false, false, false, None, 0, 0},
        {Idle, UpA, '-', '-', false, false, false, None, 0, 0},
        {Idle, UpB, '-', '-', false, false, false, None, 0, 0},
        {Idle, UpOff, '-', '-', false, false, false, None, 0, 0},
        {Idle, Cancel, '-', '-', false, false, false, None, 0, 0},
        // Held, pressed on A and dragged to B.
        {Held, DownA, 'A', 'B', true, false, true, None, 0, 0},
        {Held, DownB, 'A', 'B', true, false, true, None, 0, 0},
        {Held, DownOff, 'A', 'B', true, false, true, None, 0, 0},
        {Held, MoveA, 'A', 'A', true, false, true, Move, 1, 0},
        {Held, MoveB, 'A', 'B', true, false, true, None, 0, 0},
        {Held, MoveOff, 'A', 'B', true, false, true, None, 0, 0},
        {Held, UpA, 'A', 'A', true, true, false, None, 0, 0},
        {Held, UpB, 'A', 'B', false, false, false, Result, 1, 1},
        {Held, UpOff, 'A', 'B', true, false, false, Refused, 1, 0},
        {Held, Cancel, 'A', 'B', false, false, true, None, 0, 0},
        // Released off the map: the next move onto the map ends it.
        {ReleasedOff, DownA, 'A', 'B', true, false, true, None, 0, 0},
        {ReleasedOff, DownOff, 'A', 'B', true, false, true, None, 0, 0},
        {ReleasedOff, MoveA, 'A', 'A', true, true, false, Move, 1, 0},
        {ReleasedOff, MoveB, 'A', 'B', false, false, false, Result, 1, 1},
        {ReleasedOff, MoveOff, 'A', 'B', true, false, false, Refused, 1, 0},
        {ReleasedOff, UpB, 'A', 'B', false, false, false, Result, 1, 1},
        {ReleasedOff, UpOff, 'A', 'B', true, false, false, Refused, 1, 0},
        {ReleasedOff, Cancel, 'A', 'B', false, false, false, None, 0, 0},
        // Click mode after a press and release on A.
        {ClickMode, DownA, 'A', 'A', false, false, true, Result, 1, 1},
        {ClickMode, DownB, 'A', 'B', false, false, true, Result, 1, 1},
        {ClickMode, DownOff, 'A', 'A', false, false, true, Refused, 1, 0},
        {ClickMode, MoveA, 'A', 'A', true, true, false, None, 0, 0},
        {ClickMode, MoveB, 'A', 'B', true, true, false, Move, 1, 0},
        {ClickMode, MoveOff, 'A', 'A', true, true, false, None, 0, 0},
        {ClickMode, UpA, 'A', 'A', true, true, false, None, 0, 0},
        {ClickMode, UpB, 'A', 'A', true, true, false, None, 0, 0},
        {ClickMode, UpOff, 'A', 'A', true, true, false, None, 0, 0},
        {ClickMode, Cancel, 'A', 'A', false, false, false, None, 0, 0},
    };
    for (const Row& r : rows) {
        // A new game for each row, so that no drag, sound or command of one row reaches the next.
        Game g;
        const auto [a, b] = two_cells(g);
        const std::string what = fmt::format("state {} event {}", int(r.state), int(r.event));
        switch (r.state) {
            case Idle: break;
            // The state is reached by real events, not by setting fields, so the row starts from
            // what the tool itself would leave behind.
            case Held: g.event(DragPointer::Down, a), g.event(DragPointer::Moved, b); break;
            case ReleasedOff:
                g.event(DragPointer::Down, a), g.event(DragPointer::Moved, b), g.event(DragPointer::Up, std::nullopt);
                break;
            case ClickMode: g.event(DragPointer::Down, a), g.event(DragPointer::Up, a); break;
        }
        // The setup may have played a move sound and started the cooldown. Without this reset, the
        // move sound of the tested event would be swallowed and rows such as Held with MoveA would
        // fail.
        g.screen->placement_sound_cooldown = 0.0f;
        // Taken after the setup, so the differences below belong to the one event.
        const Tally before = g.tally();
        const std::pair<DragPointer, std::optional<Cell>> events[] = {
            {DragPointer::Down, a},     {DragPointer::Down, b},     {DragPointer::Down, std::nullopt},
            {DragPointer::Moved, a},    {DragPointer::Moved, b},    {DragPointer::Moved, std::nullopt},
            {DragPointer::Up, a},       {DragPointer::Up, b},       {DragPointer::Up, std::nullopt},
        };
        if (r.event == Cancel) {
            // The call reports whether there was a drag to end, which is the case in each state
            // but Idle.
            EXPECT_EQ(drag_tool_cancel_drag(*g.screen), r.state != Idle) << what;
        } else {
            const auto& [e, at] = events[static_cast<int>(r.event)];
            g.event(e, at);
        }
        ASSERT_TRUE(g.screen->drag_tool()) << what;  // the tool stays whatever happens
        // A missing cell is −1 in the tool's start and end, written '-' in the table.
        const auto cell_of = [&](char c) { return c == 'A' ? g.index(a) : c == 'B' ? g.index(b) : -1; };
        EXPECT_EQ(g.tool().start, cell_of(r.start)) << what;
        EXPECT_EQ(g.tool().end, cell_of(r.end)) << what;
        EXPECT_EQ(g.tool().dragging, r.dragging) << what;
        EXPECT_EQ(g.tool().click_mode, r.click_mode) << what;
        EXPECT_EQ(g.tool().button_held, r.button_held) << what;
        const Tally after = g.tally();
        EXPECT_EQ(after.apply_queued - before.apply_queued, r.apply_queued) << what;
        EXPECT_EQ(after.drags - before.drags, r.drags) << what;
        EXPECT_EQ(after.moves - before.moves, r.sound == Move ? 1u : 0u) << what;
        // Thunks and errors are added up because either may answer a Drag; the sum proves that
        // exactly one sound was played.
        const std::size_t results = after.thunks - before.thunks + after.errors - before.errors;
        EXPECT_EQ(results, r.sound == Result || r.sound == Refused ? 1u : 0u) << what;
        if (r.sound == Refused) {
            EXPECT_EQ(after.errors - before.errors, 1u) << what;
        }
    }
}

TEST(DragTool, ClickMoveClickSubmitsOneDragAfterFiveApplyQueued) {
    Game g;
    const auto [a, b] = two_cells(g);
    g.event(DragPointer::Down, a);
    g.event(DragPointer::Up, a);
    // The release on A enters click mode without sending anything, and the third move already
    // reaches the cell of the closing press.
    for (std::int32_t i = 1; i <= 3; ++i) g.event(DragPointer::Moved, Cell{a.first + i, a.second});
    g.event(DragPointer::Down, Cell{a.first + 3, a.second});
    const auto sent = g.submitted();
    ASSERT_EQ(sent.size(), 6u);
    // The press and the three moves give entries 0 to 3. The Drag is entry 4, and one more
    // ApplyQueued follows it.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(sent[i], sim::PlayerCommand{pc::ApplyQueued{false}}) << i;
    const auto* drag = std::get_if<pc::DragCommand>(&sent[4]);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->drag.start, g.index(a));
    // The drag keeps the cell of the first press as its start, even though the button was up
    // during the moves.
    EXPECT_EQ(drag->drag.end, g.index(Cell{a.first + 3, a.second}));
    EXPECT_EQ(drag->drag.template_name, g.tool().name);
    // No key is held, so the default path method applies.
    EXPECT_TRUE(drag->drag.manhattan);
    EXPECT_EQ(g.tally().thunks + g.tally().errors, 1u);
}

TEST(DragTool, FiveCellsWithinTheCooldownGiveOneMoveSound) {
    Game g;
    const auto [a, b] = two_cells(g);
    g.event(DragPointer::Down, a);
    // No time passes between these events. The press plays the move sound and starts the cooldown,
    // which silences the five moves that follow; their commands are sent all the same.
    for (std::int32_t i = 1; i <= 5; ++i) g.event(DragPointer::Moved, Cell{a.first + i, a.second});
    g.event(DragPointer::Up, Cell{a.first + 5, a.second});
    const Tally t = g.tally();
    EXPECT_EQ(t.moves, 1u);
    EXPECT_EQ(t.apply_queued, 7u);  // the press, five cells, and after the Drag
    EXPECT_EQ(t.drags, 1u);
}

TEST(DragTool, TheDragCarriesTheRestrictionAndThePathMethod) {
    struct Case {
        bool restricted;
        bool path_method;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        Game g;
        const auto [a, b] = two_cells(g);
        // The area is given by two corner cells, x and y of A and then of B, so the whole drag
        // lies inside it.
        const std::array<std::int32_t, 4> area{a.first, a.second, b.first, b.second};
        if (c.restricted) g.screen->tutorial_tool_lock = PlayerRestriction{.area = area, .rotation = 0};
        // Differs from the lock's rotation of 0 on purpose: the drag must carry the rotation of
        // the screen, restricted or not.
        g.screen->structure_rotation = 3;
        g.event(DragPointer::Down, a);
        // Held at the moment of release.
        g.screen->held[static_cast<std::size_t>(
            std::find_if(INPUT_ACTIONS.begin(), INPUT_ACTIONS.end(), [](const InputAction& x) { return x.name == "PathMethod"; }) -
            INPUT_ACTIONS.begin())] = c.path_method;
        // The key went down after the press, so the Drag can show it only if the tool reads the
        // key when it sends the command.
        g.event(DragPointer::Up, b);
        const auto sent = g.submitted();
        // ApplyQueued commands stand before and after the Drag, so it is looked up by type and not
        // by position.
        const auto it = std::find_if(sent.begin(), sent.end(),
                                     [](const sim::PlayerCommand& x) { return std::holds_alternative<pc::DragCommand>(x); });
        ASSERT_NE(it, sent.end());
        const sim::Drag& drag = std::get<pc::DragCommand>(*it).drag;
        EXPECT_EQ(drag.restrict_rect, c.restricted ? std::optional(area) : std::nullopt);
        // The flag is the opposite of the key: holding PathMethod turns the Manhattan path off.
        EXPECT_EQ(drag.manhattan, !c.path_method);
        EXPECT_EQ(drag.rotation, 3);
    }
}

TEST(DragTool, InALockstepGameOnlyTheDragAndOneApplyQueuedAreScheduled) {
    Game g;
    // Set before the first event, so that the whole drag runs in lockstep form.
    g.screen->lockstep = session::lockstep_new(0, 0, 2);
    const auto [a, b] = two_cells(g);
    g.event(DragPointer::Down, a);
    for (std::int32_t i = 1; i <= 3; ++i) g.event(DragPointer::Moved, Cell{a.first + i, a.second});
    g.event(DragPointer::Up, b);
    std::vector<sim::PlayerCommand> scheduled;
    // The scheduled commands are grouped by the update that will apply them; joining the groups
    // gives one list in that order.
    for (const auto& [update, commands] : g.screen->lockstep->local_commands)
        scheduled.insert(scheduled.end(), commands.begin(), commands.end());
    // The same gesture in a local game also sends an ApplyQueued for the press and for each new
    // cell. Here those are left out, and just the Drag and the one after it are scheduled.
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<pc::DragCommand>(scheduled[0]));
    EXPECT_EQ(scheduled[1], sim::PlayerCommand{pc::ApplyQueued{false}});
    // The session plays the drag's sound when the turn applies it.
    const Tally t = g.tally();
    EXPECT_EQ(t.thunks + t.errors, 0u);
    // The tool lets go of the drag at once, although the command is still waiting for its turn.
    EXPECT_FALSE(g.tool().dragging);
}

TEST(DragTool, TheCreateBarOpensOnceWhileDraggingAndClosesAfter) {
    Game g;
    g.screen->dialog_stack = new_dialog_state(g.app.ui);
    // The road template brings no toolbar description. An empty one is enough here, since the
    // replaced service ignores its contents.
    g.screen->drag_tool()->toolbar = formats::ToolbarDescription{};
    const auto [a, b] = two_cells(g);
    // Moving without a press starts no drag, so no bar may open yet.
    g.event(DragPointer::Moved, a);
    EXPECT_FALSE(g.screen->create_bar);
    g.event(DragPointer::Down, a);
    for (std::int32_t i = 1; i <= 3; ++i) g.event(DragPointer::Moved, Cell{a.first + i, a.second});
    ASSERT_TRUE(g.screen->create_bar);
    // Four events ran while dragging; the later ones update the open bar instead of opening
    // another.
    EXPECT_EQ(g.bars_opened, 1u);
    g.event(DragPointer::Up, b);
    EXPECT_FALSE(g.screen->create_bar);
}

TEST(DragTool, ScreenRectangleOfADragHidesBehindTheCamera) {
    Game g;
    const auto [a, b] = two_cells(g);
    // The map is centred on the world's origin, so a cell's world position is its index less half
    // the side, and its middle is another 0.5 further.
    const std::int32_t half = static_cast<std::int32_t>(g.screen->sim.town->town_map.side()) / 2;
    // Looking north at A's centre: A's end of the drag is the middle of the
    // screen, B's lies to its right.
    const float ax = static_cast<float>(a.first - half) + 0.5f;
    g.screen->world_view->camera = OrbitCamera{ax, static_cast<float>(a.second - half) + 0.5f, 0.0f, -45.0f, 40.0f};
    const auto rect = drag_screen_rect(*g.screen, g.index(a), g.index(b), 800.0f, 600.0f);
    ASSERT_TRUE(rect);
    // The camera aims at A, so A lands in the middle of the 800 pixels. B lies three cells to the
    // right, which must stretch the rectangle well past 450.
    EXPECT_NEAR((*rect)[0], 400.0f, 0.5f);
    EXPECT_GT((*rect)[2], 450.0f);
    // The eye a little above the ground between the two ends: one end behind it.
    g.screen->world_view->camera = OrbitCamera{static_cast<float>(a.first - half) + 1.5f,
                                               static_cast<float>(a.second - half), 90.0f, -5.0f, 1.0f};
    // A point behind the eye has no usable place on the screen, so a single hidden end is enough
    // to give no rectangle at all. The create bar hides when it gets none.
    EXPECT_FALSE(drag_screen_rect(*g.screen, g.index(a), g.index(b), 800.0f, 600.0f));
}

TEST(DragTool, TheBuildCostIsReadFromTheTemplatesBuildObject) {
    AppContext app = demo_context();
    // The demo's house has a ":build" object; the road has none.
    EXPECT_TRUE(template_build_cost(*app.resources, "Template\\House.rsc:resource"));
    // A name that leads to no build object gives an empty result, not an error.
    EXPECT_FALSE(template_build_cost(*app.resources, "Template\\NoSuchRoad.rsc"));
}

// Both ways of dragging leave the same town.
TEST(DragTool, ClickMoveClickAndPressDragReleaseGiveTheSameTown) {
    std::vector<sim::Digest> digests;
    for (const bool click : {false, true}) {
        Game g;
        const auto [a, b] = two_cells(g);
        g.event(DragPointer::Down, a);
        // Releasing on the pressed cell switches to click mode, so from here on the two runs
        // differ in how they end: one by a second press, the other by the release.
        if (click) g.event(DragPointer::Up, a);
        for (std::int32_t i = 1; i <= 3; ++i) g.event(DragPointer::Moved, Cell{a.first + i, a.second});
        g.event(click ? DragPointer::Down : DragPointer::Up, b);
        // The digest is taken after the closing Drag has been applied. It covers the game's state
        // and not the recording or the sounds, and both runs start from the same demo data.
        const auto digest = game_state_digest(*g.screen, *g.app.resources, 0);
        ASSERT_TRUE(digest) << digest.error();
        digests.push_back(*digest);
    }
    EXPECT_EQ(digests[0], digests[1]);
}

// A removal dragged over a house is one Drag that the simulation carries
// out, ending the drag with the thunk. (The demo's houses stand in a state
// that no removal takes down: what it does to them is the simulation's.)
TEST(DragTool, ARemovalDraggedOverAHouseIsCarriedOut) {
    Game g(kRemove);
    const game::Town& town = *g.screen->sim.town;
    std::optional<std::size_t> house;
    // Stops at the first living house, recognised by its template key; its index is kept because
    // the cells come from the placed entity.
    for (std::size_t i = 0; i < town.placed.size() && !house; ++i)
        if (town.placed[i].alive && town.templates[town.placed[i].template_index].key.find("House") != std::string::npos)
            house = i;
    ASSERT_TRUE(house);
    const auto& p = town.placed[*house];
    // The rectangle reaches one cell past the house on each side: its last column is x + w − 1, so
    // x + w is just outside. The two corners differ, so the release ends the drag instead of
    // entering click mode.
    const Cell from{p.x - 1, p.y - 1}, to{p.x + p.w, p.y + p.h};
    g.event(DragPointer::Down, from);
    g.event(DragPointer::Moved, to);
    g.event(DragPointer::Up, to);
    const Tally t = g.tally();
    EXPECT_EQ(t.drags, 1u);
    // The thunk, and no error, shows that the simulation accepted the command, whatever became of
    // the house.
    EXPECT_EQ(t.thunks, 1u);
    EXPECT_EQ(t.errors, 0u);
    EXPECT_FALSE(g.tool().dragging);
}

}  // namespace
}  // namespace hm::app::drag_tests

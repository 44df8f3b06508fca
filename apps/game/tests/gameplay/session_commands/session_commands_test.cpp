// Commands from outside the game's own input: a lockstep turn's commands with
// the local player's feedback and the other players' own path tools, and a
// replay's commands keeping their tools.
#include <gtest/gtest.h>

#include <algorithm>

#include "../game_support.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/session_commands/session_commands.hpp"
#include "hm/audio/effects.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::session_command_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;
namespace cr = sim::command_result;

// A two-player lockstep (local slot 0) whose turn for `update` holds the
// given commands of each player.
void turn(GameScreen& screen, std::uint64_t update, std::vector<sim::PlayerCommand> ours,
          std::vector<sim::PlayerCommand> theirs) {
    if (!screen.lockstep) screen.lockstep = session::lockstep_new(0, 0, 2);
    for (auto& c : ours) session::lockstep_schedule_command(*screen.lockstep, update, std::move(c));
    ASSERT_TRUE(session::lockstep_receive_turn(*screen.lockstep, net::peer_message::Turn{1, update, std::move(theirs)}));
    screen.update_count = update;
}

sim::PathTool path_tool_at(std::uint64_t citizen) {
    sim::PathTool t;
    t.target = sim::path_target::Citizen{citizen};
    return t;
}

TEST(SessionCommands, WithoutASessionNothingHappensAndATurnIsTakenOnce) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    EXPECT_TRUE(apply_session_commands(*screen, ctx));
    EXPECT_FALSE(screen->applying_remote_commands);

    // A turn not complete yet: nothing applied, asked again later.
    screen->lockstep = session::lockstep_new(0, 0, 2);
    session::lockstep_schedule_command(*screen->lockstep, 1, sim::PlayerCommand{pc::SetSpeed{2}});
    screen->update_count = 1;
    EXPECT_FALSE(apply_session_commands(*screen, ctx));
    EXPECT_EQ(screen->speed_index, 0);
    ASSERT_TRUE(session::lockstep_receive_turn(*screen->lockstep,
                                               net::peer_message::Turn{1, 1, {sim::PlayerCommand{pc::SetPaused{true}}}}));
    EXPECT_TRUE(apply_session_commands(*screen, ctx));
    EXPECT_EQ(screen->speed_index, 2);
    EXPECT_TRUE(screen->paused);
    EXPECT_FALSE(screen->applying_remote_commands);
    // The second call at the same update gets nothing and applies nothing.
    screen->speed_index = 0;
    screen->paused = false;
    EXPECT_TRUE(apply_session_commands(*screen, ctx));
    EXPECT_EQ(screen->speed_index, 0);
    EXPECT_FALSE(screen->paused);
}

// The demo data with one more template, whose ":createpath" object starts a
// path tool. The demo's house starts no tool in a bare town.
constexpr std::string_view kWalker = "Template/Walker.rsc";
const std::string kHouse = std::string(datagen::kNewGameHouse) + ":resource";

AppContext context_with_path_template() {
    auto packages = demo_packages();
    datagen::ResourceSet set;
    set.put(std::string(kWalker) + ":createpath", datagen::make_external_list({}));
    packages.push_back({"patch0.pkg", set.package()});
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// Another player's tool starts and path queries act on that player's own
// path tool, kept per slot between its commands; the local player's tools
// stay as they were.
TEST(SessionCommands, AnotherPlayersToolsAreItsOwn) {
    AppContext app = context_with_path_template();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    ASSERT_GE(screen->sim.town->citizens.size(), 2u);
    const sim::PathTool ours = path_tool_at(0);
    screen->tool = ours;

    struct Step {
        std::uint8_t player;
        sim::PlayerCommand command;
        std::optional<sim::PathTarget> ours;    // our path tool's target after it
        std::optional<std::optional<sim::PathTarget>> theirs;  // the peer's kept tool's target, none: no tool kept
    };
    const sim::PathTarget first = sim::path_target::Citizen{0};
    const sim::PathTarget second = sim::path_target::Citizen{1};
    const Step steps[] = {
        {1, pc::SetSpeed{1}, first, std::nullopt},                               // no tool: none kept
        {1, pc::StartTool{std::string(kWalker)}, first, std::optional<sim::PathTarget>{}},  // a fresh one, kept
        {1, pc::PathQuery{second}, first, second},                                // the query acts on the peer's
        {1, pc::StartTool{kHouse}, first, second},                                // no tool started: the peer keeps its
        {0, pc::PathQuery{second}, second, second},                               // ours acts on ours
        {1, pc::StartTool{std::string(kWalker)}, second, std::optional<sim::PathTarget>{}},  // the peer's replaced
    };
    std::uint64_t update = 1;
    for (const Step& s : steps) {
        if (s.player == 0) turn(*screen, update, {s.command}, {});
        else turn(*screen, update, {}, {s.command});
        ASSERT_TRUE(apply_session_commands(*screen, ctx)) << update;
        ASSERT_TRUE(screen->path_tool()) << update;
        EXPECT_EQ(screen->path_tool()->target, s.ours) << update;
        EXPECT_FALSE(screen->placement_tool()) << update;
        EXPECT_FALSE(screen->drag_tool()) << update;
        if (!s.theirs) {
            EXPECT_FALSE(screen->remote_path_tools.contains(1)) << update;
        } else {
            ASSERT_TRUE(screen->remote_path_tools.contains(1)) << update;
            EXPECT_EQ(screen->remote_path_tools.at(1).target, *s.theirs) << update;
        }
        EXPECT_FALSE(screen->remote_path_tools.contains(0));
        ++update;
    }
}

TEST(SessionCommands, DragFeedbackSoundsAndTheMoveSoundsCooldown) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    bank_with_placement_sounds(app.audio);
    LoopContext ctx = loop_context(app);
    struct Step {
        std::uint8_t byte;
        float cooldown_before;  // what the frame left
        float cooldown_after;
    };
    // Two move feedbacks within 0.05 s play once; the thunk and the error
    // always play; the cool-down runs out and the move sound plays again.
    const Step steps[] = {{0, 0.0f, kMoveSoundCooldown}, {0, 0.03f, 0.03f}, {1, 0.03f, 0.03f}, {1, 0.03f, 0.03f},
                          {2, 0.03f, 0.03f},             {7, 0.03f, 0.03f}, {0, -0.001f, kMoveSoundCooldown}};
    for (const Step& s : steps) {
        screen->placement_sound_cooldown = s.cooldown_before;
        local_command_feedback(*screen, ctx, "", cr::Dragged{s.byte});
        EXPECT_EQ(screen->placement_sound_cooldown, s.cooldown_after) << int(s.byte);
    }
    EXPECT_EQ(playing(app.audio, kPlacementMoveSound), 2u);
    EXPECT_EQ(playing(app.audio, kPlacementThunkSound), 2u);
    EXPECT_EQ(playing(app.audio, kPlacementErrorSound), 2u);

    // A missing sound plays nothing and says nothing (the bank holds the
    // demo's sound as missing).
    AppContext bare = demo_context();
    bare.audio.bank.entries[audio::effect_bank_key(kPlacementThunkSound)] = nullptr;
    LoopContext bare_ctx = loop_context(bare);
    local_command_feedback(*screen, bare_ctx, "", cr::Dragged{1});
    EXPECT_EQ(playing(bare.audio, kPlacementThunkSound), 0u);
}

TEST(SessionCommands, ATownNameFillsTheOpenMapParametersDialog) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    ui::UiContext& ui = ctx.ui();
    const ui::NodeId edit = ui::push_node(ui, ui::make_node(ui::ControlNode{ui::EditControl{}}));
    ui::UiNode button_node = ui::make_node(ui::GroupNode{});
    button_node.enabled = false;
    const ui::NodeId button = ui::push_node(ui, std::move(button_node));
    const auto edit_text = [&] { return ui::control_as<ui::EditControl>(ui.nodes[edit])->text.text; };

    // Closed: the name is dropped.
    local_command_feedback(*screen, ctx, "", cr::TownName{"Oakby"});
    EXPECT_EQ(edit_text(), "");
    EXPECT_FALSE(ui.nodes[button].enabled);
    // Open: the edit box shows it and the confirm button is enabled.
    screen->popup = game_popup::MapParams{edit, std::nullopt, button, std::nullopt, 0};
    local_command_feedback(*screen, ctx, "", cr::TownName{"Oakby"});
    EXPECT_EQ(edit_text(), "Oakby");
    EXPECT_TRUE(ui.nodes[button].enabled);
    // Through a turn: the local player's RandomTownName reaches the dialog,
    // a peer's does not.
    turn(*screen, 1, {}, {sim::PlayerCommand{pc::RandomTownName{30}}});
    ASSERT_TRUE(apply_session_commands(*screen, ctx));
    EXPECT_EQ(edit_text(), "Oakby");
}

// A replayed tool start replaces the screen's tool, as the player's own
// start does; a start that finds no tool leaves the tool in place.
TEST(LocalCommand, ReplayedToolStartsReplaceTheTool) {
    AppContext app = context_with_path_template();
    auto screen = demo_game(app);
    screen->tool = path_tool_at(0);
    apply_local_command(*screen, *app.resources, sim::PlayerCommand{pc::StartTool{kHouse}});
    EXPECT_TRUE(screen->placement_tool());
    EXPECT_FALSE(screen->path_tool());
    apply_local_command(*screen, *app.resources, sim::PlayerCommand{pc::StartTool{std::string(kWalker)}});
    ASSERT_TRUE(screen->path_tool());
    EXPECT_EQ(*screen->path_tool(), sim::PathTool{});
    apply_local_command(*screen, *app.resources, sim::PlayerCommand{pc::StartTool{"Template\\NoSuchThing.rsc"}});
    ASSERT_TRUE(screen->path_tool());
    EXPECT_EQ(*screen->path_tool(), sim::PathTool{});
    EXPECT_FALSE(screen->placement_tool());
    EXPECT_FALSE(screen->drag_tool());
    // Other commands still reach the game.
    apply_local_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{2}});
    EXPECT_EQ(screen->speed_index, 2);
}

}  // namespace
}  // namespace hm::app::session_command_tests

// The game screen's script commands: words and numbers, the save name's
// check, the dragged square, and the commands on the demo game, whose
// submitted player commands are read back from its recording.
#include <gtest/gtest.h>

#include "../game_support.hpp"
#include "hm/app/gameplay/script/script.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::script_tests {
namespace {

using namespace game_support;

TEST(ScriptWords, SplitAtUnicodeWhiteSpace) {
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"speed 10", {"speed", "10"}},
        {"  event\t12   345 ", {"event", "12", "345"}},
        {"a\u00A0b\u3000c\u2003d\u0085e", {"a", "b", "c", "d", "e"}},  // no-break, ideographic, em and next-line
        {"caf\u00E9 \u200Bx", {"caf\u00E9", "\u200Bx"}},                // a zero-width space is not white space
        {"bad\xFF byte", {"bad\xFF", "byte"}},
        // Overlong forms of a blank and a surrogate are no white space.
        {"a\xC0\xA0" "b \xE0\x80\xA0" "c", {"a\xC0\xA0" "b", "\xE0\x80\xA0" "c"}},
        {"\xED\xA0\x80 x", {"\xED\xA0\x80", "x"}},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(script_words(line), want) << line;
}

TEST(ScriptNumbers, DigitsWithAnOptionalSign) {
    const std::pair<std::string_view, std::optional<std::int32_t>> signed_cases[] = {
        {"0", 0},   {"+5", 5},  {"-3", -3},  {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
        {"", std::nullopt}, {"1x", std::nullopt}, {" 1", std::nullopt}, {"+-1", std::nullopt}, {"-+1", std::nullopt},
        {"\u0661", std::nullopt},  // an Arabic-Indic one: ASCII digits only
    };
    for (const auto& [word, want] : signed_cases) EXPECT_EQ(script_signed32(word), want) << word;
    const std::pair<std::string_view, std::optional<std::uint64_t>> unsigned_cases[] = {
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"+10", 10u}, {"-1", std::nullopt},
        {"007", 7u},
    };
    for (const auto& [word, want] : unsigned_cases) EXPECT_EQ(script_unsigned(word, UINT32_MAX), want) << word;
    EXPECT_EQ(script_unsigned("18446744073709551615", UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(script_unsigned("18446744073709551616", UINT64_MAX), std::nullopt);
}

TEST(UnicodeLower, EachCodePointByItsOwnMapping) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Carpenter", "carpenter"},
        {"\u00C4RZTIN \u00DF", "\u00E4rztin \u00DF"},              // Latin-1; sharp s has no small form of its own
        {"\u1E9E", "\u00DF"},                                       // capital sharp s
        {"\u0130", "i\u0307"},                                      // dotted capital I: two code points
        {"\u0049\u0131", "i\u0131"},                                // dotless small i stays
        {"\u039B\u0399\u0398\u039F\u03A3", "\u03BB\u03B9\u03B8\u03BF\u03C2"},  // Greek, a final sigma
        {"\u041B\u0415\u0421\u041E\u0420\u0423\u0411 \u0401", "\u043B\u0435\u0441\u043E\u0440\u0443\u0431 \u0451"},
        {"\u0531\u0556", "\u0561\u0586"},                           // Armenian
        {"\u10A0\u13A0", "\u2D00\uAB70"},                           // Georgian and Cherokee
        {"\u212A\u2126\u2160\u24B6\uFF21", "k\u03C9\u2170\u24D0\uFF41"},  // Kelvin, Ohm, numeral, circled, full width
        {"\U00010400\U0001E900", "\U00010428\U0001E922"},             // Deseret and Adlam, four bytes
        {"\u01C5\u01C4", "\u01C6\u01C6"},                           // title case and capital DZ with caron
        {"\u0101\u0100\u017F", "\u0101\u0101\u017F"},                // a small letter and the long s stay
        {"\u4E2D\u6587 123", "\u4E2D\u6587 123"},                   // no case
        // A capital sigma that ends a word is the final small one; a lone
        // one, one before a letter, and one after an apostrophe are not.
        {"\u039F\u0394\u039F\u03A3 \u03A3\u0391\u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1\u03C2"},
        {"\u03A3", "\u03C3"},
        {"\u0391\u03A3'\u0392", "\u03B1\u03C3'\u03B2"},             // the apostrophe is case-ignorable
        {"\u0391\u0301\u03A3.", "\u03B1\u0301\u03C2."},             // so is a combining accent
        {"A\u03A3\xFF", "a\u03C2\xFF"},                            // a stray byte is no letter
        {"A\xFF" "B\xC0\x81", "a\xFF" "b\xC0\x81"},                // bytes that are not UTF-8 stay
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(unicode_lower(text), want) << text;
}

TEST(ScriptSaveName, APathOrAControlCharacterIsRefused) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Probe", true},       {"My town 2", true}, {"Été", true},     {"a.b", true},
        {"", false},           {"../x", false},     {"..", false},     {"a/b", false},
        {"a\\b", false},       {"a\x01", false},     {"a\x7F", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const auto& [name, taken] : cases) EXPECT_EQ(!script_save_name_refusal(name), taken) << name;
}

TEST(DragSquare, ClampedToTheMapIn64Bits) {
    struct Case {
        std::pair<std::int32_t, std::int32_t> centre;
        std::int32_t radius;
        std::pair<std::int64_t, std::int64_t> want;
    };
    const Case cases[] = {
        {{10, 20}, 0, {20 * 64 + 10, 20 * 64 + 10}},  // the start cell alone
        {{10, 20}, 2, {18 * 64 + 8, 22 * 64 + 12}},
        {{1, 62}, 3, {59 * 64 + 0, 63 * 64 + 4}},     // past the edge: the square shrinks
        {{10, 20}, INT32_MAX, {0, 63 * 64 + 63}},     // the whole map, without overflow
        {{10, 20}, INT32_MIN, {63 * 64 + 63, 0}},     // a negative radius turns the corners round
        {{10, 20}, -2, {22 * 64 + 12, 18 * 64 + 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(drag_square(c.centre, 64, c.radius), c.want) << c.radius;
}

// The demo game with its HUD, recording into a string.
struct DemoGame {
    AppContext app = demo_context();
    std::unique_ptr<GameScreen> screen = demo_game(app);
    std::shared_ptr<std::string> recorded = std::make_shared<std::string>();
    DemoGame() {
        screen->toolbar = ToolbarState{};
        record_into(*screen, recorded, 0);
    }
    bool run(std::string_view line) {
        LoopContext ctx = loop_context(app);
        return run_script(*screen, ctx, line);
    }
    std::vector<sim::PlayerCommand> submitted() const {
        std::vector<sim::PlayerCommand> out;
        for (const auto& e : entries_of(*recorded))
            if (const auto* c = std::get_if<session::entry::Command>(&e)) out.push_back(c->command);
        return out;
    }
};

TEST(RunScript, SpeedTakesOnlyTheFourSpeeds) {
    const std::tuple<std::string_view, bool, std::uint8_t> cases[] = {
        {"speed 1", true, 0}, {"speed 2", true, 1}, {"speed +5", true, 2}, {"speed 10 extra", true, 3},
        {"speed 3", false, 0}, {"speed", false, 0}, {"speed -1", false, 0}, {"speed 4294967306", false, 0},
        {"Speed 2", false, 0},
    };
    for (const auto& [line, taken, index] : cases) {
        DemoGame game;
        EXPECT_EQ(game.run(line), taken) << line;
        EXPECT_EQ(game.screen->speed_index, index) << line;
        const auto sent = game.submitted();
        if (taken) {
            ASSERT_EQ(sent.size(), 1u) << line;
            EXPECT_EQ(sent[0], sim::PlayerCommand{sim::player_command::SetSpeed{index}}) << line;
        } else {
            EXPECT_TRUE(sent.empty()) << line;
        }
    }
}

TEST(RunScript, ScreenshotEventTogglePauseAndProfession) {
    DemoGame game;
    GameScreen& s = *game.screen;
    const std::pair<std::string_view, ScreenshotRequest> shots[] = {
        {"screenshot", ScreenshotRequest::WithoutUi},
        {"screenshot UI", ScreenshotRequest::WithoutUi},
        {"screenshot ui", ScreenshotRequest::WithUi},
        {"screenshot other", ScreenshotRequest::WithoutUi},
    };
    for (const auto& [line, want] : shots) {
        EXPECT_TRUE(game.run(line)) << line;
        EXPECT_EQ(s.take_screenshot_request(), want) << line;
        EXPECT_EQ(s.take_screenshot_request(), ScreenshotRequest::None) << line;
    }

    const std::size_t events = s.sim.event_log.entries.size();
    EXPECT_TRUE(game.run("event 12 x"));
    EXPECT_TRUE(game.run("event 13 345"));
    EXPECT_FALSE(game.run("event"));
    EXPECT_FALSE(game.run("event twelve 3"));
    ASSERT_EQ(s.sim.event_log.entries.size(), events + 2);
    EXPECT_EQ(s.sim.event_log.entries[events].kind, 12);
    EXPECT_EQ(s.sim.event_log.entries[events].cell, -1);
    EXPECT_EQ(s.sim.event_log.entries[events].severity, 3);
    EXPECT_EQ(s.sim.event_log.entries[events + 1].cell, 345);

    EXPECT_TRUE(game.run("toggle_pause"));
    EXPECT_TRUE(s.paused);
    EXPECT_TRUE(game.run("toggle_pause"));
    EXPECT_FALSE(s.paused);

    EXPECT_TRUE(game.run("profession 0 -3"));
    EXPECT_FALSE(game.run("profession 0"));
    EXPECT_FALSE(game.run("profession -1 2"));
    const auto sent = game.submitted();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], sim::PlayerCommand{sim::player_command::SetPaused{true}});
    EXPECT_EQ(sent[1], sim::PlayerCommand{sim::player_command::SetPaused{false}});
    EXPECT_EQ(sent[2], (sim::PlayerCommand{sim::player_command::Town{game::Command{game::command::SetCount{0, -3}}}}));
}

TEST(RunScript, UnknownAndEmptyLinesAreNotTaken) {
    DemoGame game;
    for (std::string_view line : {"", "   ", "jump", "SAVE x", "place", "remove", "remove Road", "save"})
        EXPECT_FALSE(game.run(line)) << line;
    EXPECT_TRUE(game.submitted().empty());
    EXPECT_FALSE(game.screen->save_request);
}

TEST(RunScript, SaveSetsARequestUnderACheckedName) {
    DemoGame game;
    GameScreen& s = *game.screen;
    EXPECT_FALSE(game.run("save ../../etc"));
    EXPECT_FALSE(s.save_request);
    EXPECT_TRUE(game.run("save Probe"));
    ASSERT_TRUE(s.save_request);
    EXPECT_EQ(s.save_request->target, SaveTarget{SaveToStore{"Probe"}});
    EXPECT_TRUE(s.wants_snapshot());
    EXPECT_TRUE(game.run("save Other"));
    EXPECT_EQ(s.save_request->target, SaveTarget{SaveToStore{"Other"}});
}

TEST(RunScript, SelectACitizenOrTheLastBuilding) {
    DemoGame game;
    GameScreen& s = *game.screen;
    game::Town& town = *s.sim.town;
    // Keep five living citizens, the last ones of the table.
    std::vector<std::size_t> living;
    for (std::size_t i = 0; i < town.citizens.size(); ++i)
        if (town.citizens[i].alive) living.push_back(i);
    ASSERT_GE(living.size(), 5u);
    for (std::size_t k = 0; k + 5 < living.size(); ++k) town.citizens[living[k]].alive = false;
    const std::vector<std::size_t> five(living.end() - 5, living.end());

    EXPECT_FALSE(game.run("select citizen 5"));
    EXPECT_FALSE(s.selected_entity);
    EXPECT_TRUE(game.run("select citizen 4"));
    EXPECT_EQ(s.selected_entity, (EntityKey{1, five[4]}));
    EXPECT_TRUE(game.run("select citizen bad"));  // an invalid position is 0
    EXPECT_EQ(s.selected_entity, (EntityKey{1, five[0]}));
    EXPECT_TRUE(game.run("select profession"));  // no word matches every profession
    EXPECT_EQ(s.selected_entity, (EntityKey{1, five[0]}));
    EXPECT_FALSE(game.run("select profession no-such-profession"));

    ASSERT_FALSE(town.sites.empty());
    const EntityKey last{0, town.sites.rbegin()->first};
    for (std::string_view line : {"select", "select building", "select 3"}) {
        s.selected_entity.reset();
        EXPECT_TRUE(game.run(line)) << line;
        EXPECT_EQ(s.selected_entity, last) << line;
    }
    // The buildings whose template's name holds a word, by position in
    // index order.
    std::vector<std::uint64_t> huts;
    for (const auto& [entity, site] : town.sites)
        if (town.templates[town.placed[entity].template_index].key.find("Hut") != std::string::npos)
            huts.push_back(entity);
    ASSERT_GE(huts.size(), 2u);
    const std::tuple<std::string_view, std::optional<std::uint64_t>> buildings[] = {
        {"select building hut", huts[0]},
        {"select building HUT 1", huts[1]},
        {"select building hut 9", std::nullopt},
        {"select building no-such-building", std::nullopt},
    };
    for (const auto& [line, entity] : buildings) {
        s.selected_entity.reset();
        EXPECT_EQ(game.run(line), entity.has_value()) << line;
        if (entity) {
            EXPECT_EQ(s.selected_entity, (EntityKey{0, *entity})) << line;
        }
    }
    // Without the HUD nothing is selected.
    s.toolbar.reset();
    s.selected_entity.reset();
    EXPECT_FALSE(game.run("select citizen 0"));
    EXPECT_FALSE(s.selected_entity);
}

// The profession's name and the word are compared in Unicode lower case.
TEST(RunScript, SelectProfessionMatchesInUnicodeLowerCase) {
    DemoGame game;
    GameScreen& s = *game.screen;
    game::Town& town = *s.sim.town;
    const std::uint64_t woodcutter = s.sim.profession_records.size();
    s.sim.profession_records.push_back(
        sim::ProfessionRecord{"Game:\u0553\u0531\u0545\u054F\u0531\u0540\u0531\u054F", "woodcutter", std::nullopt});
    std::vector<std::size_t> living;
    for (std::size_t i = 0; i < town.citizens.size() && i < town.agents.citizen_records.size(); ++i)
        if (town.citizens[i].alive) living.push_back(i);
    ASSERT_GE(living.size(), 3u);
    for (const std::size_t i : living) town.agents.citizen_records[i].profession = UINT64_MAX;
    town.agents.citizen_records[living[1]].profession = woodcutter;
    town.agents.citizen_records[living[2]].profession = woodcutter;
    const std::tuple<std::string_view, bool, std::size_t> cases[] = {
        {"select profession \u0583\u0561\u0575\u057F", true, 1},     // small Armenian letters find capitals
        {"select profession \u0553\u0561\u0545\u057F\u0561\u0570\u0561\u057F 1", true, 2},
        {"select profession \u0583\u0561\u0575\u057F 2", false, 0},  // only two of them
        {"select profession game:", true, 1},                         // the whole name, folder too
        {"select profession", true, 0},                               // no word: every citizen
    };
    for (const auto& [line, taken, which] : cases) {
        s.selected_entity.reset();
        EXPECT_EQ(game.run(line), taken) << line;
        if (taken) {
            EXPECT_EQ(s.selected_entity, (EntityKey{1, living[which]})) << line;
        }
    }
}

// A game that draws its models refreshes them after a placement; one whose
// town view went missing is a broken invariant.
TEST(RunScriptDeathTest, PlaceWithoutTheTownViewStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DemoGame game;
    ASSERT_TRUE(game.screen->world_view && game.screen->world_view->models);
    game.screen->town_view.reset();
    LoopContext ctx = loop_context(game.app);
    EXPECT_DEATH(refresh_town_view(*game.screen, ctx), "the town view comes with the town");
}

// The demo data with a road and a removal template, whose tools are drag
// tools.
AppContext context_with_drag_templates() {
    auto packages = demo_packages();
    datagen::ResourceSet set;
    datagen::put_template(set, "Template\\Road.rsc", 0,
                          {{"createroad", datagen::make_description(formats::CreateRoadDescription{1, std::nullopt})}});
    formats::CreateRemovalDescription removal;
    removal.demolish = true;
    datagen::put_template(set, "Template\\Remove.rsc", 0, {{"createremoval", datagen::make_description(removal)}});
    packages.push_back({"patch0.pkg", set.package()});
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// `remove` starts its own drag tool and submits one Drag over the square
// around the start cell with the tool's own fields, as a player's drag of
// that tool would; the game's tool stays as it was.
TEST(RunScript, RemoveDragsTheSquareWithTheToolsOwnFields) {
    const struct {
        std::string_view line;
        bool taken;
        std::int32_t radius;
    } cases[] = {
        {"remove Template\\Remove.rsc 2", true, 2},
        {"remove Template\\Road.rsc 0 extra", true, 0},
        {"remove Template\\Remove.rsc +1", true, 1},
        {"remove Template\\Remove.rsc two", false, 0},
        {"remove Template\\House.rsc 1", false, 0},  // a placement tool
    };
    for (const auto& c : cases) {
        AppContext app = context_with_drag_templates();
        auto screen = demo_game(app);
        screen->toolbar = ToolbarState{};
        auto recorded = std::make_shared<std::string>();
        record_into(*screen, recorded, 0);
        LoopContext ctx = loop_context(app);
        testkit::LogCapture log(kScriptLog);
        EXPECT_EQ(run_script(*screen, ctx, c.line), c.taken) << c.line;
        EXPECT_FALSE(screen->drag_tool()) << c.line;
        std::vector<sim::Drag> drags;
        for (const auto& e : entries_of(*recorded))
            if (const auto* cmd = std::get_if<session::entry::Command>(&e))
                if (const auto* d = std::get_if<sim::player_command::DragCommand>(&cmd->command)) drags.push_back(d->drag);
        if (!c.taken) {
            EXPECT_TRUE(drags.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(drags.size(), 1u) << c.line;
        const game::Town& town = *screen->sim.town;
        const auto [sx, sy] = town.start_cell;
        const auto width = static_cast<std::int32_t>(town.town_map.side());
        const auto words = script_words(c.line);
        EXPECT_EQ(drags[0].template_name, words[1]) << c.line;
        EXPECT_TRUE(drags[0].manhattan) << c.line;  // the drag tools' own default
        EXPECT_EQ(drags[0].start, (sy - c.radius) * width + (sx - c.radius)) << c.line;
        EXPECT_EQ(drags[0].end, (sy + c.radius) * width + (sx + c.radius)) << c.line;
        const std::string logged = fmt::format("script dragged {} from {} to {} (start ({}, {})); ", words[1],
                                               drags[0].start, drags[0].end, sx, sy);
        EXPECT_NE(log.text().find(logged), std::string::npos) << log.text();
    }
}

TEST(RunScript, WithoutATownTownCommandsAreNotTaken) {
    AppContext app = demo_context();
    auto screen = game_screen_new(sim::new_game_params_default());
    screen->toolbar = ToolbarState{};
    LoopContext ctx = loop_context(app);
    for (std::string_view line : {"profession 0 1", "select", "select citizen 0", "place Template\\WoodcuttersHut.rsc",
                                  "remove Road 2", "tool Road", "pause", "open Stock"})
        EXPECT_EQ(run_script(*screen, ctx, line), line == "open Stock") << line;
    // Rotation turns in four steps whatever the town.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(run_script(*screen, ctx, "rotate"));
        EXPECT_EQ(screen->structure_rotation, i % 4);
    }
}

}  // namespace
}  // namespace hm::app::script_tests

namespace hm::app::script_tests {
namespace {

// The demo's woodcutter's hut has its placement rules: `place` starts its
// tool, finds a place near the start and places it through the one door,
// and the game's own tool stays as it was.
TEST(RunScript, PlaceOfTheDemosWoodcuttersHutIsTaken) {
    DemoGame game;
    GameScreen& s = *game.screen;
    const std::size_t before = s.sim.town->placed.size();
    EXPECT_TRUE(game.run("place Template\\WoodcuttersHut.rsc"));
    EXPECT_EQ(s.sim.town->placed.size(), before + 1);
    EXPECT_FALSE(s.placement_tool());
    const auto sent = game.submitted();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sim::PlayerCommand{sim::player_command::StartTool{"Template\\WoodcuttersHut.rsc"}});
    EXPECT_TRUE(std::holds_alternative<sim::player_command::Place>(sent[1]));
    // A removal tool the data does not have is not taken.
    EXPECT_FALSE(game.run("remove Template\\NoSuchTool.rsc 2"));
}

}  // namespace
}  // namespace hm::app::script_tests

#include "hm/session/lockstep.hpp"

namespace hm::app::script_tests {
namespace {

// In a lockstep game commands wait for their turn: the speed is scheduled
// (taken, unchanged yet), while place, remove and the unrecorded event are
// not taken, so the players' towns stay alike.
TEST(RunScript, ALockstepGameQueuesOrRefuses) {
    DemoGame game;
    GameScreen& s = *game.screen;
    s.lockstep = session::lockstep_new(2, 0, 2);
    const std::size_t events = s.sim.event_log.entries.size();
    EXPECT_TRUE(game.run("speed 5"));
    EXPECT_EQ(s.speed_index, 0);
    EXPECT_FALSE(game.run("event 12 3"));
    EXPECT_EQ(s.sim.event_log.entries.size(), events);
    EXPECT_FALSE(game.run("place Template\\WoodcuttersHut.rsc"));
    EXPECT_FALSE(game.run("remove Template\\Road.rsc 1"));
}

}  // namespace
}  // namespace hm::app::script_tests

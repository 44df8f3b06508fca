// The probe: its command lines and answers on a booted context, the
// synthetic clicks, combo choices and typing, and its JSON text checked
// against Python's json module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "hm/app/loops/input.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/probe/json.hpp"
#include "hm/app/probe/probe.hpp"
#include "hm/ui/input/events.hpp"
#include "probe_screen.hpp"

namespace hm::app::probe_test {

namespace fs = std::filesystem;

// The window size that the tests hand to the probe together with a line. Layout depends on it, and
// with it the node rectangles in the answers and the point where a click lands.
constexpr std::uint32_t kW = 1280, kH = 720;

// The answer as one text: the value's JSON, or "error: " and the message.
std::string answer(ProbeFixture& f, std::string_view line) {
    const ProbeResult r = probe_command(f.app, kW, kH, line);
    // Value and refusal come back as one string, so a table row can expect either in the same
    // column. A failing check then also prints the probe's own message instead of a bare false.
    return r ? probe_json_text(*r) : "error: " + r.error();
}

// ---- the command line ----

TEST(ProbeLine, WordAndArgumentAreSplitAtTheFirstBlankAndTrimmed) {
    // The trimming at the ends takes wider blanks than the split does: tab, newline, U+3000 and
    // U+00A0 go from the outside of the line, while a tab inside it stays part of the word. In the
    // third row the blank after "=" survives, because it lies inside the argument; the typing
    // tests depend on that.
    const struct {
        const char* line;
        const char* word;
        const char* arg;
    } cases[] = {
        {"state", "state", ""},
        {"  ui   kind:button  ", "ui", "kind:button"},
        {"\t\u3000type editName= a b \u00a0\n", "type", "editName= a b"},
        {"   ", "", ""},
        {"key\ta down", "key\ta", "down"},  // only U+0020 splits
    };
    for (const auto& c : cases) {
        // A line of blanks alone gives two empty strings, not an error. Refusing the empty word is
        // left to probe_command.
        const auto [word, arg] = split_probe_line(c.line);
        EXPECT_EQ(word, c.word) << c.line;
        EXPECT_EQ(arg, c.arg) << c.line;
    }
}

// The window size is divided by percent / 100 times the scale factor. With 200 and 1.25 the
// divisor is 2.5, so 1280 x 800 becomes 512 x 320; with 150 it is 1.5, and 853.33 x 533.33 rounds
// to 853 x 533.
TEST(ProbeLine, LogicalSizeFollowsTheUiScale) {
    ProbeFixture f;
    // Two rows guard the limits. At -50 percent the divisor is held at 0.25, so 1000 x 3 grows to
    // 4000 x 12 instead of turning negative. The width 0xFFFFFFFF has to come back exactly; single
    // precision would round it to 4294967296, which no longer fits 32 bits.
    const struct {
        std::int32_t percent;
        float factor;
        std::uint32_t w, h;
        std::pair<std::uint32_t, std::uint32_t> want;
    } cases[] = {
        {100, 1.0f, 1280, 800, {1280, 800}},
        {150, 1.0f, 1280, 800, {853, 533}},
        {200, 1.25f, 1280, 800, {512, 320}},
        {-50, 1.0f, 1000, 3, {4000, 12}},           // the scale is at least 0.25
        {100, 1.0f, 0xFFFFFFFF, 1, {0xFFFFFFFF, 1}},
        {80, 1.0f, 3, 5, {4, 6}},                    // 3.75 and 6.25 round to the nearest
        {100, 0.8f, 1, 1, {1, 1}},                   // 1.25 rounds down
    };
    for (const auto& c : cases) {
        // Both inputs of the scale live in the application and are written anew for each row, so
        // one fixture serves the whole table and no row depends on the one before.
        f.app.options.game.ui_scale = c.percent;
        f.app.scale_factor = c.factor;
        EXPECT_EQ(probe_logical_size(f.app, c.w, c.h), c.want) << c.percent << " " << c.factor;
    }
}

// ---- answers ----

TEST(ProbeCommands, AnswersAndMessages) {
    ProbeFixture f;
    f.open(testkit::kInputFormDialog);
    // All rows run on one fixture in this order. The wanted texts fix several rules: command words
    // are case sensitive, but a key letter is not and is answered in lower case; a quote in an
    // unknown word is escaped; numbers may use an exponent and are answered as floats. The codes
    // 23 and 48 lie 25 apart, just as a and z do. An infinite wheel turn is read as a number but
    // answered as null, since JSON has no infinity.
    const struct {
        const char* line;
        const char* want;
    } cases[] = {
        {"   ", "error: unknown probe command \"\""},
        {"KEY a down", "error: unknown probe command \"KEY\""},
        {"st\"ate", "error: unknown probe command \"st\\\"ate\""},
        {"ui", "error: empty query"},
        {"ui \"editName", "error: unclosed quote in \"editName"},
        {"ui nothing", "[]"},
        {"key A down", "{\"code\":23,\"key\":\"a\"}"},
        {"key z up", "{\"code\":48,\"key\":\"z\"}"},
        {"key a  down ", "{\"code\":23,\"key\":\"a\"}"},
        {"key ab down", "error: key ab down: a letter a to z"},
        {"key 1 down", "error: key 1 down: a letter a to z"},
        {"key a", "error: key LETTER down|up"},
        {"key a sideways", "error: key a sideways: down or up"},
        {"drag 3", "error: drag DX DY"},
        {"drag 3 x", "error: drag DX DY"},
        {"drag 1e1 -2.5", "{\"drag\":[10.0,-2.5]}"},
        {"wheel inf", "{\"wheel\":null}"},
        {"wheel -1", "{\"wheel\":-1.0}"},
        {"wheel", "error: wheel : a number"},
        {"wheel two", "error: wheel two: a number"},
        {"type editName", "error: type NAME=TEXT"},
        {"type nothing=x", "error: type nothing=x: not found"},
        {"combo editName", "error: combo NAME=ITEM"},
        {"combo editName=One", "error: combo editName=One: not found"},
        {"click nothing", "error: click nothing: nothing matches"},
        {"state", "{\"cursor\":\"Hourglass\",\"dialogs\":[\"Dialog\\\\InputForm.rsc:root\"],\"loop\":\"Game/Menu\",\"quit\":false}"},
        {"script load x.sav", "error: script load x.sav: not taken by Game/Menu"},
        {"town", "error: town: no town in Game/Menu"},
        {"camera", "error: camera: no town in Game/Menu"},
        {"citizens 3", "error: citizens: no town in Game/Menu"},
        {"reload game", "error: reload \"game\": only menu"},
        {"reload menu", "{\"reload\":\"menu\"}"},
    };
    // The reload row comes last in the table, so the check below sees the request that it left in
    // the application.
    for (const auto& c : cases) EXPECT_EQ(answer(f, c.line), c.want) << c.line;
    // The request waits for the next update.
    EXPECT_TRUE(std::holds_alternative<ReloadMenu>(f.app.reload));
}

// The answers alone would not show that anything was sent, so this test compares the events that
// the screen recorded, in order and in full.
TEST(ProbeCommands, KeysDragsAndWheelsReachTheScreenThroughTheDispatchers) {
    ProbeFixture f;
    ASSERT_EQ(answer(f, "key a down"), "{\"code\":23,\"key\":\"a\"}");
    ASSERT_EQ(answer(f, "key a up"), "{\"code\":23,\"key\":\"a\"}");
    ASSERT_EQ(answer(f, "drag 1e1 -2"), "{\"drag\":[10.0,-2.0]}");
    ASSERT_EQ(answer(f, "wheel 2"), "{\"wheel\":2.0}");
    // The line gets an answer like the others, yet it must leave no event behind: the list below
    // ends with the turn of 2, and an extra Wheel would break the comparison.
    ASSERT_EQ(answer(f, "wheel inf"), "{\"wheel\":null}");  // the screen gets no turn it cannot use
    const std::uint32_t left = 13;  // "Left", on A
    // Pressing the key yields only the action bound to it, while releasing it yields the raw
    // release with the key's code 23 and then the action's release. The drag arrives as the
    // numbers 10 and -2, whichever way the line spelled them.
    const std::vector<InputEvent> want = {ActionPressed{left}, RawRelease{1, 23}, ActionReleased{left},
                                          PointerDrag{10, -2}, Wheel{2}};
    EXPECT_EQ(f.screen->inputs, want);
}

TEST(ProbeCommands, ScriptLinesAndScreenQueriesGoToTheScreen) {
    ProbeFixture f("Game/Game");
    // The screen decides whether a script line is taken. Here it accepts what starts with "speed",
    // so the second line shows how a refusal is reported, with the screen's path in the message.
    f.screen->on_script = [](std::string_view line) { return line.starts_with("speed"); };
    EXPECT_EQ(answer(f, "script speed 3"), "{\"done\":\"speed 3\"}");
    EXPECT_EQ(answer(f, "script  jump "), "error: script jump: not taken by Game/Game");
    // Both lines reach the screen, the refused one too, and they arrive without the blanks around
    // them.
    EXPECT_EQ(f.screen->scripts, (std::vector<std::string>{"speed 3", "jump"}));

    std::vector<ProbeQuery> asked;
    // The callback gives a different kind of answer for each word: an error, a valid value, a
    // value that does not parse, and the default answer for a word that it does not know. Each
    // query is recorded first, so the arguments can be checked afterwards.
    f.screen->on_probe = [&](const ProbeQuery& q) {
        asked.push_back(q);
        if (q.word == "town") return ProbeAnswer{ProbeAnswer::Kind::Error, "town: the game has no town yet"};
        if (q.word == "stock") return ProbeAnswer{ProbeAnswer::Kind::Value, "{\"wood\":1e15,\"a\":[1,-2,0.5]}"};
        if (q.word == "animals") return ProbeAnswer{ProbeAnswer::Kind::Value, "{\"broken\""};
        return ProbeAnswer{};
    };
    // An error from the screen is passed on word for word after the usual prefix.
    EXPECT_EQ(answer(f, "town"), "error: town: the game has no town yet");
    // The screen's text is parsed and written again, not copied. That sorts "a" before "wood" and
    // turns 1e15 into 1000000000000000.0, while the integers 1 and -2 stay integers.
    EXPECT_EQ(answer(f, "stock  Wood "), "{\"a\":[1,-2,0.5],\"wood\":1000000000000000.0}");
    // Only the first 48 characters are compared, so the test fixes the start of the message and
    // not what follows about the broken text.
    EXPECT_EQ(answer(f, "animals").substr(0, 48), "error: animals: the screen's answer is no JSON v");
    // A default ProbeAnswer means that the screen has nothing to say, and the probe then gives the
    // same "no town" message as for a screen without a callback.
    EXPECT_EQ(answer(f, "buildings"), "error: buildings: no town in Game/Game");
    ASSERT_EQ(asked.size(), 4u);
    // A query without an argument carries no value at all, which a screen can tell apart from an
    // empty string. A given argument is trimmed and keeps its capitals.
    EXPECT_EQ(asked[0].argument, std::nullopt);
    EXPECT_EQ(asked[1].argument, "Wood");
}

TEST(ProbeCommands, TheVanillaFlagSwitchesTheProbeOff) {
    ProbeFixture f;
    // The flag belongs to no fixture and would carry over into later tests, so it is switched back
    // before anything is checked. The answer is kept in a string for that reason.
    set_vanilla_mode(true);
    const std::string refused = answer(f, "key a down");
    set_vanilla_mode(false);
    EXPECT_EQ(refused, "error: vanilla run: the probe is off");
    // The refusal has to come before the key is dispatched; an error text with the event already
    // sent would not be enough.
    EXPECT_TRUE(f.screen->inputs.empty());
}

// ---- node summaries and queries ----

TEST(ProbeNodes, SummariesCarryEveryMember) {
    ProbeFixture f;
    // The order of opening matters: the form is opened second and is therefore the dialog that
    // queries list first.
    const ui::NodeId every = f.open(kEveryDialog);
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    (void)laid_out_dialogs(f.app, kW, kH);
    // Builds the wanted "rect" member from the node itself, after the layout call above has run.
    // The test thus does not depend on coordinates, only on the summary showing the same left,
    // top, right and bottom as the node.
    const auto rect = [&](ui::NodeId root, std::string_view name) {
        const ui::Rect r = f.app.ui.nodes[f.node(root, name)].rect;
        return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + "]";
    };
    // The members come in sorted order, as everywhere in the probe's JSON. The colour 4294967295
    // is 0xFFFFFFFF written as an unsigned number; a signed 32-bit value would show as -1. An edit
    // has "caret" where a check box has "checked".
    EXPECT_EQ(answer(f, "ui editName"), "[{\"caret\":false,\"colour\":4294967295,\"enabled\":true,\"kind\":\"edit\",\"name\":\"editName\",\"rect\":" +
                                            rect(form, "editName") +
                                            ",\"ref\":\"Dialog\\\\InputForm.rsc:editName\",\"text\":\"\"}]");
    EXPECT_EQ(answer(f, "ui check"), "[{\"checked\":false,\"colour\":4294967295,\"enabled\":true,\"kind\":\"check\",\"name\":\"check\",\"rect\":" +
                                         rect(every, "check") + ",\"ref\":\"Dialog\\\\Every.rsc:check\",\"text\":\"\"}]");
    const ProbeResult slider = probe_command(f.app, kW, kH, "ui slider");
    ASSERT_TRUE(slider && slider->size() == 1);
    // A slider has a "value" from the start, and it is a number, not text.
    EXPECT_EQ((*slider)[0]["value"], 0.0);
    // An edit's value is its text read as a number, and only then.
    EXPECT_EQ(answer(f, "ui edit").find("\"value\""), std::string::npos);
    // The same edit had no "value" while it was empty. After this line its text reads as 12.5, so
    // the next summary must carry the member.
    ASSERT_EQ(answer(f, "type edit=12.5"), "{\"typed\":\"12.5\"}");
    const ProbeResult edit = probe_command(f.app, kW, kH, "ui edit");
    ASSERT_TRUE(edit && edit->size() == 1);
    EXPECT_EQ((*edit)[0]["value"], 12.5);
    // The most recently opened dialog comes first.
    const ProbeResult buttons = probe_command(f.app, kW, kH, "ui buttonOk");
    ASSERT_TRUE(buttons);
    // Both dialogs own a buttonOk, and one query finds the two. The "ref" member, made of the
    // package path and the node's name, is what tells them apart.
    ASSERT_EQ(buttons->size(), 2u);
    EXPECT_EQ((*buttons)[0]["ref"], "Dialog\\InputForm.rsc:buttonOk");
    EXPECT_EQ((*buttons)[1]["ref"], "Dialog\\Every.rsc:buttonOk");
    EXPECT_EQ(answer(f, "state"),
              "{\"cursor\":\"Hourglass\",\"dialogs\":[\"Dialog\\\\InputForm.rsc:root\",\"Dialog\\\\Every.rsc:root\"],\"loop\":\"Game/Menu\","
              "\"quit\":false}");
}

TEST(ProbeNodes, NamesAndTextsFromPackagesStayOneValidJsonLine) {
    ProbeFixture f;
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    ui::UiNode& edit = f.app.ui.nodes[f.node(form, "editName")];
    // The bytes are written straight into the node, past the typing path, since 0xFF is never
    // valid in UTF-8 and the 0xC3 at the end of the text lacks its second byte. Each must come out
    // as U+FFFD, the bytes EF BF BD, while the newline and 0x01 become escapes.
    edit.name = "edit\nName\xff\x01";
    ui::control_as<ui::EditControl>(edit)->text.text = "a\"b\\c\td\xc3";
    const std::string text = answer(f, "ui kind:edit");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"name\":\"edit\\nName\xef\xbf\xbd\\u0001\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\":\"a\\\"b\\\\c\\td\xef\xbf\xbd\""), std::string::npos) << text;
    // The line must also pass the project's own parser, which refuses invalid UTF-8.
    EXPECT_TRUE(parse_probe_json(text));
}

// The every-class dialog's document links its second word to "tip".
TEST(ProbeNodes, ADocumentTellsItsHoveredLinkAndTheLinkAClickFollowed) {
    ProbeFixture f;
    const ui::NodeId every = f.open(kEveryDialog);
    // Queries the document afresh on each call and returns one member as JSON text, so null, a
    // number and an object can all be compared as strings. It returns a value, which rules out the
    // ASSERT macros; a failed query is reported and gives an empty string.
    const auto field = [&](std::string_view name) {
        const ProbeResult r = probe_command(f.app, kW, kH, "ui document");
        EXPECT_TRUE(r && r->size() == 1) << (r ? r->dump() : r.error());
        return r ? probe_json_text((*r)[0][std::string(name)]) : std::string();
    };
    EXPECT_EQ(field("hovered_link"), "null");
    EXPECT_EQ(field("hovered_target"), "null");
    EXPECT_EQ(field("link_event"), "null");

    const ui::NodeId doc = f.node(every, "document");
    const ui::Document& d = ui::control_as<ui::DocumentControl>(f.app.ui.nodes[doc])->document;
    ASSERT_EQ(d.links.size(), 1u);
    const ui::Rect r = f.app.ui.nodes[doc].rect;
    // The link's box is relative to the document, so the document's own corner is added. Two more
    // units each way put the pointer inside the box and not on its edge.
    dispatch_pointer_move(f.app, r.left + d.links[0].left + 2, r.top + d.links[0].top + 2);
    EXPECT_EQ(field("hovered_link"), "0");
    EXPECT_EQ(field("hovered_target"), "\"tip\"");
    // The link is followed by a press and a release at the place where the pointer already is, so
    // the move above has to come first.
    dispatch_pointer_button(f.app, true);
    dispatch_pointer_button(f.app, false);
    EXPECT_EQ(field("link_event"), "{\"link\":0,\"target\":\"tip\"}");
    ASSERT_FALSE(f.screen->ui_events.empty());
    // Recording the followed link for the probe must not swallow it: the screen's last event is
    // still that of link 0.
    EXPECT_EQ(f.screen->ui_events.back(), ui::link_event(doc, 0)) << "the screen still gets the event";
    // A point 40 below the document's lower edge ends the hover. Hovering describes the present
    // and falls back to null, whereas the followed link is a record of the past and remains.
    dispatch_pointer_move(f.app, r.left, r.bottom + 40);
    EXPECT_EQ(field("hovered_link"), "null");
    EXPECT_EQ(field("link_event"), "{\"link\":0,\"target\":\"tip\"}") << "the last one stays";
}

TEST(ProbeCommands, DialogOpensAPackagesDialogAboveTheOthers) {
    ProbeFixture f;
    f.open(testkit::kInputFormDialog);
    // The line names the package's resource, while the state lists the root node of what was
    // opened. The new dialog stands first in that list, before the form.
    EXPECT_EQ(answer(f, "dialog Dialog\\Every.rsc:resource"), "{\"opened\":\"Dialog\\\\Every.rsc:resource\"}");
    EXPECT_EQ(answer(f, "state"),
              "{\"cursor\":\"Hourglass\",\"dialogs\":[\"Dialog\\\\Every.rsc:root\",\"Dialog\\\\InputForm.rsc:root\"],\"loop\":\"Game/Menu\","
              "\"quit\":false}");
    EXPECT_EQ(answer(f, "dialog Dialog\\Nothing.rsc:resource"),
              "error: dialog \"Dialog\\\\Nothing.rsc:resource\": cannot be opened");
    EXPECT_EQ(answer(f, "dialog"), "error: dialog \"\": cannot be opened");
    // Without a dialog stack the probe gives a different error from that of an unknown resource,
    // so a caller can tell a wrong name from a screen that cannot show dialogs.
    f.screen->stack.reset();
    EXPECT_EQ(answer(f, "dialog Dialog\\Every.rsc:resource"),
              "error: dialog Dialog\\Every.rsc:resource: Game/Menu has no dialogs");
}

// ---- clicks, combos and typing ----

TEST(ProbeInput, AClickAnswersTheNodeAsItWasBeforeIt) {
    ProbeFixture f;
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    const ui::NodeId ok = f.node(form, "buttonOk");
    // The screen disables the button that was clicked.
    f.screen->on_ui = [&](LoopContext& ctx, const ui::UiEvent& e) {
        // The handler changes the node while the click is still being handled. A summary taken
        // after the dispatch would therefore say "enabled": false.
        if (e.node == ok) ctx.ui().nodes[ok].enabled = false;
        return Transition::stay();
    };
    const ProbeResult first = probe_command(f.app, kW, kH, "click buttonOk");
    ASSERT_TRUE(first) << first.error();
    // The answer shows the button as enabled, so it was put together before the screen's handler
    // ran.
    EXPECT_EQ((*first)["enabled"], true);
    EXPECT_EQ(f.screen->ui_events.size(), 1u);
    // The name still matches, but the node is now disabled. The message tells this apart from
    // "nothing matches", and the event count below stays at 1 because no click was sent.
    EXPECT_EQ(answer(f, "click buttonOk"), "error: click buttonOk: 1 match, none usable");
    EXPECT_EQ(f.screen->ui_events.size(), 1u);

    // The screen saw the pointer at the centre, then the button; the window
    // pointer that the application remembers stays where it was.
    const ui::Rect r = f.app.ui.nodes[ok].rect;
    // The list may be longer than three, but it must not be shorter, since the next lines index
    // it. The centre is found with integer division: edges 10 and 15 give 12.
    ASSERT_GE(f.screen->inputs.size(), 3u);
    EXPECT_EQ(f.screen->inputs[0], InputEvent(PointerMoved{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    EXPECT_EQ(f.screen->inputs[1], InputEvent(PointerDownOverUi{}));
    EXPECT_EQ(f.screen->inputs[2], InputEvent(PointerUp{}));
    EXPECT_FALSE(f.app.pointer);
}

TEST(ProbeInput, TypeKeepsBlanksAndComboTrimsThem) {
    ProbeFixture f;
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    const ui::NodeId every = f.open(kEveryDialog);
    // The argument is split at "=". The name before it is trimmed, while the blanks that follow it
    // belong to the text, so both leading blanks reach the edit.
    EXPECT_EQ(answer(f, "type editName=  two words"), "{\"typed\":\"  two words\"}");
    EXPECT_EQ(f.edit_text(form, "editName"), "  two words");
    // Typing again replaces the text.
    EXPECT_EQ(answer(f, "type  editName =x"), "{\"typed\":\"x\"}");
    EXPECT_EQ(f.edit_text(form, "editName"), "x");

    // Drops the events of the typing above, so that the count at the end covers only the combo
    // commands.
    f.screen->ui_events.clear();
    // Item texts are compared without regard to case. The answer repeats the text as the line gave
    // it, while the control shows the item's own spelling, "Three", at index 2.
    EXPECT_EQ(answer(f, "combo  combo = tHREE "), "{\"selected\":\"tHREE\"}");
    const ui::NodeId combo = f.node(every, "combo");
    const auto* c = ui::control_as<ui::ComboControl>(f.app.ui.nodes[combo]);
    EXPECT_EQ(ui::node_as<ui::ListNode>(f.app.ui.nodes[c->list])->selected, 2u);
    EXPECT_EQ(ui::node_text(f.app.ui, combo), "Three");
    // The three refusals are an item that does not exist, a mere beginning of an item, and a node
    // that is not a combo box. The count of one selection at the end also proves that none of them
    // sent an event.
    EXPECT_EQ(answer(f, "combo combo=Four"), "error: combo combo=Four: not found");
    EXPECT_EQ(answer(f, "combo combo=Thre"), "error: combo combo=Thre: not found");
    EXPECT_EQ(answer(f, "combo check=One"), "error: combo check=One: not found");
    // The screen hears of the choice once, as of a pick from the list.
    ASSERT_FALSE(f.screen->ui_events.empty());
    EXPECT_EQ(f.screen->ui_events.back(), ui::selected_event(combo, 2));
    EXPECT_EQ(std::count_if(f.screen->ui_events.begin(), f.screen->ui_events.end(),
                            [](const ui::UiEvent& e) { return e.kind == ui::kEventSelected; }),
              1);
}

TEST(ProbeInput, SameNamedControlsActInTheMoreRecentDialog) {
    ProbeFixture f;
    // Two copies of one dialog give two nodes with the same name, so only the order of opening can
    // decide which one is meant.
    const ui::NodeId older = f.open(testkit::kInputFormDialog);
    const ui::NodeId newer = f.open(testkit::kInputFormDialog);
    ASSERT_EQ(answer(f, "type editName=hello"), "{\"typed\":\"hello\"}");
    EXPECT_EQ(f.edit_text(newer, "editName"), "hello");
    EXPECT_EQ(f.edit_text(older, "editName"), "");
    const ui::NodeId every_older = f.open(kEveryDialog);
    const ui::NodeId every_newer = f.open(kEveryDialog);
    // The older combo's text is noted before the command, so the last check proves it unchanged
    // without knowing which item it starts with.
    const std::string shown = ui::node_text(f.app.ui, f.node(every_older, "combo"));
    ASSERT_EQ(answer(f, "combo combo=two"), "{\"selected\":\"two\"}");
    EXPECT_EQ(ui::node_text(f.app.ui, f.node(every_newer, "combo")), "Two");
    EXPECT_EQ(ui::node_text(f.app.ui, f.node(every_older, "combo")), shown);
}

TEST(ProbeInput, TypingNeverEmptiesAnEditThatTheClickDidNotReach) {
    ProbeFixture f;
    const ui::NodeId save = f.open(kSaveDialog);
    // This first command fills the edit and leaves the focus on it, which is the state that the
    // banner case below needs.
    ASSERT_EQ(answer(f, "type editSave=My town"), "{\"typed\":\"My town\"}");
    f.open(kBannerDialog);
    // The banner takes no input: a click at its centre lands on the save
    // name's edit, which must keep its text.
    EXPECT_EQ(answer(f, "type banner=oops"), "error: type banner=oops: not found");
    EXPECT_EQ(f.edit_text(save, "editSave"), "My town");
    // The focus is still on the save name's edit, so having a focused edit is no proof that the
    // named node was reached. Replacing the text on that evidence alone would have wiped "My
    // town".
    EXPECT_EQ(f.app.ui.focused, f.node(save, "editSave"));
    // Typing into the edit by its own name still works.
    EXPECT_EQ(answer(f, "type editSave=Other"), "{\"typed\":\"Other\"}");
    EXPECT_EQ(f.edit_text(save, "editSave"), "Other");
}

TEST(ProbeInput, WithoutDialogsNothingIsFound) {
    ProbeFixture f;
    // With no stack, queries give an empty list and the state an empty "dialogs", not an error.
    // Only commands that need a node to act on fail.
    f.screen->stack.reset();
    EXPECT_EQ(answer(f, "ui *"), "[]");
    EXPECT_EQ(answer(f, "state"), "{\"cursor\":\"Hourglass\",\"dialogs\":[],\"loop\":\"Game/Menu\",\"quit\":false}");
    EXPECT_FALSE(type_into_node(f.app, "editName", "x", kW, kH));
    EXPECT_FALSE(select_combo_item_by_text(f.app, "combo", "One", kW, kH));
    EXPECT_EQ(answer(f, "click *"), "error: click *: nothing matches");
}

// ---- the JSON text ----

TEST(ProbeJson, FixedTextsAsPythonWritesThem) {
    // Each text is what json.dumps(v, sort_keys=True, separators=(",", ":"),
    // ensure_ascii=False) gives for the value.
    const double inf = std::numeric_limits<double>::infinity();
    // The rows sit on both sides of the switches in notation: 1e15 is written out and 1e16 is not,
    // 0.0001 is written out and 1e-5 is not, and exponents have at least two digits. The float
    // 0.1f shows the digits of its widened value. Integers cover the ends of the signed and
    // unsigned 64-bit ranges. Keys sort by byte value, so "Z" precedes "a" and the two-byte key
    // comes last. DEL, the slash and U+2028 stay unescaped.
    const struct {
        ProbeValue value;
        const char* want;
    } cases[] = {
        {probe_number(1e15), "1000000000000000.0"},
        {probe_number(1234567890123456.0), "1234567890123456.0"},
        {probe_number(1e16), "1e+16"},
        {probe_number(1e-5), "1e-05"},
        {probe_number(0.0001), "0.0001"},
        {probe_number(2.0), "2.0"},
        {probe_number(-0.0), "-0.0"},
        {probe_number(static_cast<double>(0.1f)), "0.10000000149011612"},
        {probe_number(5e-324), "5e-324"},
        {probe_number(1.7976931348623157e308), "1.7976931348623157e+308"},
        {probe_number(123456789.125), "123456789.125"},
        {probe_number(-1.5e-7), "-1.5e-07"},
        {probe_number(inf), "null"},
        {probe_number(std::nan("")), "null"},
        {ProbeValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {ProbeValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {ProbeValue{{"b", 1}, {"a", nullptr}, {"\xc3\xa9", true}, {"Z", "x\x01\x7f\n\b\f\r\t\"\\/\xe2\x80\xa8"}},
         "{\"Z\":\"x\\u0001\x7f\\n\\b\\f\\r\\t\\\"\\\\/\xe2\x80\xa8\",\"a\":null,\"b\":1,\"\xc3\xa9\":true}"},
        {ProbeValue::array({ProbeValue::array(), ProbeValue::object(), "", 0}), "[[],{},\"\",0]"},
        {ProbeValue{{"t", probe_number(1.2)}, {"ok", ProbeValue{{"x", probe_number(inf)}}}},
         "{\"ok\":{\"x\":null},\"t\":1.2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_json_text(c.value), c.want);
    EXPECT_EQ(quoted_text("a\"b\x1f"), "\"a\\\"b\\u001f\"");
}

TEST(ProbeJson, ScreenAnswersAreReadBackWithinBounds) {
    // A number keeps its kind on the way through: 1.0 remains a float and 2 an integer.
    EXPECT_EQ(probe_json_text(*parse_probe_json("{\"b\":[1.0,2],\"a\":\"x\"}")), "{\"a\":\"x\",\"b\":[1.0,2]}");
    EXPECT_FALSE(parse_probe_json(""));
    EXPECT_FALSE(parse_probe_json("{\"a\":"));
    EXPECT_FALSE(parse_probe_json("\"\xff\""));
    // The nesting limit is tested from both sides: one bracket more than kProbeJsonDepth is
    // refused, and exactly that many are read. The brackets are balanced in both texts, so depth
    // is the only possible reason for a refusal.
    const std::string deep = std::string(kProbeJsonDepth + 1, '[') + std::string(kProbeJsonDepth + 1, ']');
    EXPECT_FALSE(parse_probe_json(deep));
    const std::string fits = std::string(kProbeJsonDepth, '[') + std::string(kProbeJsonDepth, ']');
    EXPECT_TRUE(parse_probe_json(fits));
}

// Python's json module, the independent reference: it reads every line that
// the writer gave and writes it again with sorted keys and compact
// separators; each must come out byte for byte the same.
TEST(ProbeJson, PythonWritesEveryLineTheSame) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
    // The process id keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("hm_probe_json_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A fixed seed makes each run write the same lines, so a mismatch can be repeated.
    std::mt19937_64 rng(3130);
    std::string lines;
    const auto add = [&](const ProbeValue& v) { lines += probe_json_text(v) + "\n"; };
    // One draw of 64 bits feeds all five members. Read as a double or float it reaches tiny
    // values, infinities and NaN as well. Such patterns seldom have ordinary sizes, so "s" adds a
    // whole number from -1000000 to 1000000 times a power of ten from -20 to 20; bits of 0 give
    // -1000000 times 1e-20.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = rng();
        const double d = std::bit_cast<double>(bits);
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const double scaled = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) *
                              std::pow(10.0, static_cast<int>(bits % 41) - 20);
        add(ProbeValue{{"d", probe_number(d)}, {"f", probe_number(f)}, {"s", probe_number(scaled)},
                       {"i", static_cast<std::int64_t>(bits)}, {"u", bits}});
    }
    std::string every_ascii;
    // Goes through all 128 ASCII characters, NUL included, so each control character has its
    // escape compared. Because newlines are escaped, the text still fills a single line.
    for (int c = 0; c < 0x80; ++c) every_ascii.push_back(static_cast<char>(c));
    add(ProbeValue{{"text", every_ascii}, {"z\xe2\x80\xa9", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\xa0 \xe2\x80\xa8"}});
    add(ProbeValue{{"B", 1}, {"a", ProbeValue::array({nullptr, true, false, ProbeValue::object()})}, {"A", -1}});
    const fs::path in = dir / "answers.jsonl", out = dir / "python.jsonl";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(in, std::ios::binary) << lines;
    const std::string command =
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    sys.stdout.write(json.dumps(json.loads(line), sort_keys=True, separators=(\",\", \":\"), "
        "ensure_ascii=False) + \"\\n\")' '" +
        in.string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream got(out, std::ios::binary);
    std::stringstream s;
    s << got.rdbuf();
    fs::remove_all(dir);
    const std::string python = s.str();
    // The loop below stops at the end of the shorter text, so lines missing at the end would go
    // unnoticed without this check of the sizes.
    ASSERT_EQ(python.size(), lines.size());
    std::istringstream a(lines), b(python);
    std::string la, lb;
    int mismatches = 0;
    while (std::getline(a, la) && std::getline(b, lb)) {
        // Only the first five differing lines are printed, but all of them are counted.
        if (la != lb && ++mismatches <= 5) ADD_FAILURE() << "ours   " << la << "\npython " << lb;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace hm::app::probe_test

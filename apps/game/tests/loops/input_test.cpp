// Input routing: keys, typed text, the pointer, its buttons and the wheel
// through the dialogs to a screen that records what reaches it, and the
// display names of bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hm/ui/input/events.hpp"
#include "hm/ui/resources/resources.hpp"
#include "input_screen.hpp"

namespace hm::app {
namespace {

// These tests feed input to the dispatch functions and compare three things: the events that
// reached the recording screen, the UI events the dialogs produced, and the state of the nodes
// afterwards. Input is offered to the open dialogs first, and what they leave goes to the screen,
// with keys and buttons turned into the actions bound to them. Most routing cases are rows of one
// table, each run on a fixture of its own; the single tests after it cover modal focus, screen
// switches, scaling, a screen without dialogs and committed text. Node positions are valid only
// after a layout, so a dialog opened during a test needs another one before it is clicked.
constexpr std::uint8_t code(KeyCode k) { return static_cast<std::uint8_t>(k); }
constexpr std::uint8_t code(MouseCode m) { return static_cast<std::uint8_t>(m); }

// These numbers index the bindings in the options. The tests count on the default keys, W for
// forward and A for left, and on the order of the numbers: a key bound to both 11 and 12 reports
// 11 first.
constexpr std::uint32_t kActionForward = 11;
constexpr std::uint32_t kActionBack = 12;
constexpr std::uint32_t kActionLeft = 13;  // KeyA

// ---- display names and the control-character test ----

TEST(KeyBindingName, DeviceAndCodeNameTheEntry) {
    datagen::UiPackageBuilder with;
    // An entry's key is the device's name followed by the code, so code 27 on the keyboard is
    // looked up as "Keyboard27".
    with.string_table("Dialog\\StringTable.rsc:keyNames", {{"Keyboard27", "E"},
                                                           {"Keyboard3", "F3"},
                                                           {"Mouse4", "Left button"},
                                                           {"Gamepad1", "Pad A"},
                                                           {"Unbound", "(none)"}});
    ui::UiContext named = ui::new_ui_context(with.index());
    // This context has no string table at all, in which case the lookup key itself becomes the
    // name.
    ui::UiContext bare = ui::new_ui_context(datagen::UiPackageBuilder{}.index());
    struct Case {
        std::optional<KeyBinding> binding;
        std::string with_table, without_table;
    };
    // Device 1 is the keyboard, 2 the mouse and 0 the gamepad. The last case sets the two failures
    // apart: a table that lacks the entry gives an empty name, a missing table gives the key.
    const std::vector<Case> cases = {
        {KeyBinding{1, 27}, "E", "Keyboard27"},
        {KeyBinding{7, 3}, "F3", "Keyboard3"},  // an unknown device names a keyboard key
        {KeyBinding{2, 4}, "Left button", "Mouse4"},
        {KeyBinding{0, 1}, "Pad A", "Gamepad1"},
        {std::nullopt, "(none)", "Unbound"},
        {KeyBinding{1, 99}, "", "Keyboard99"},  // a readable table without the entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_binding_name(named, c.binding), c.with_table) << c.without_table;
        EXPECT_EQ(key_binding_name(bare, c.binding), c.without_table);
    }
}

TEST(ControlCharacters, BelowSpaceAndFrom127To159) {
    // The range is one of code points, not bytes: U+0085 and U+009F take two bytes each and count,
    // while U+00A0 is the first one past the range. One control character anywhere is enough, as
    // in "ab\tc", and an empty text has none.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},          {"a", false},         {"Zoë", false},     {"\xc2\xa0", false},  // U+00A0
        {"\r", true},         {"\x1b", true},       {"ab\tc", true},    {"\x7f", true},
        {"\xc2\x85", true},   {"\xc2\x9f", true},   {"\x1f", true},     {" ", false},
    };
    for (const auto& [text, control] : cases) EXPECT_EQ(has_control_character(text), control) << text;
}

// ---- routing ----

// Steps and checks are captureless lambdas, held as function pointers: a
// std::function would instantiate a manager and an invoker per lambda.
struct Step {
    std::string what;
    // With no captures, a step gets at its state through the fixture alone, so whatever one step
    // leaves for the next has to live there.
    void (*run)(InputFixture&);
};

// Both lists are complete and in order: an event too many fails a case just as a missing one does.
struct Want {
    std::vector<InputEvent> inputs;
    std::vector<std::string> ui_events;  // "kind node-name"
};

// Node ids are given out at run time, so the table names nodes instead and this finds the name for
// an id. In the cases below kind 0 is a pressed button, 1 a selected list row, 2 a changed edit
// and 3 a committed one. A node outside the list of names gives "?", which matches no wanted
// entry.
std::string describe(const InputFixture& f, const ui::UiEvent& e) {
    for (const std::string name : {"editName", "buttonOk", "listItems", "buttonModal", "editModal"}) {
        // The modal's names exist only while it is open, and asking the fixture for an absent node
        // records a failure, so each name is looked for first.
        bool found = false;
        for (const auto& d : f.screen->stack->dialogs) found = found || ui::find_node_by_name(f.app.ui, d.root, name);
        if (!found) continue;
        // "listItems" names the clip around the list, but events carry the list node inside it.
        const ui::NodeId id = name == "listItems" ? f.list_id() : f.node(name);
        if (id == e.node) return std::to_string(e.kind) + " " + name;
    }
    return std::to_string(e.kind) + " ?";
}

// The press goes to wherever the pointer is, so the move has to come first. Over a dialog's
// control the screen sees three events: the move, a press marked as over the UI, and the release.
void click(InputFixture& f, std::string_view name) {
    const auto [x, y] = f.centre(name);
    dispatch_pointer_move(f.app, x, y);
    dispatch_pointer_button(f.app, true);
    dispatch_pointer_button(f.app, false);
}

// The three parts serve different ends: the UI key drives the dialogs, the text is what gets
// typed, and the code finds the bound actions. Text or code may be absent, as on a key without a
// code.
void key(InputFixture& f, ui::UiKey k, std::optional<std::string_view> text, std::optional<KeyCode> c) {
    dispatch_key_input(f.app, k, text, c ? std::optional<std::uint8_t>(code(*c)) : std::nullopt);
}

// A wanted PointerMoved{} stands for any position.
void expect_inputs(const std::vector<InputEvent>& got, const std::vector<InputEvent>& want) {
    // A failed ASSERT leaves only this function, so the caller still goes on to compare the UI
    // events. It also keeps the loop from reading past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // A wanted move with a position, such as {900, 600}, is not the default value and is
        // compared exactly.
        if (const auto* m = std::get_if<PointerMoved>(&want[i]); m && *m == PointerMoved{}) {
            EXPECT_TRUE(std::holds_alternative<PointerMoved>(got[i])) << i;
        } else {
            EXPECT_EQ(got[i], want[i]) << i;
        }
    }
}

TEST(InputRouting, ScriptedSequencesGiveTheRecordedEventsAndNodeStates) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        Want want;
        // Null when the two event lists already say everything.
        void (*check)(InputFixture&);
    };
    // An action's event depends on nobody taking the key before: "a" changes a focused edit and
    // sends nothing, but without a focus it sends action 13. An input bound to several actions
    // sends one event for each, as the right button does with 6 and Cancel.
    const std::vector<Case> cases = {
        {"a click on the dialog's button goes to the dialogs first",
         {{"click buttonOk", [](InputFixture& f) { click(f, "buttonOk"); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {"0 buttonOk"}},
         [](InputFixture& f) { EXPECT_FALSE(f.app.ui.pressed); }},
        {"a press away from the dialogs is the screen's",
         {{"press at 900,600",
           [](InputFixture& f) {
               dispatch_pointer_move(f.app, 900, 600);
               // The point is on the screen but outside the form. False tells the caller that no
               // dialog took the press, and the screen then gets PointerDown instead of
               // PointerDownOverUi.
               EXPECT_FALSE(dispatch_pointer_button(f.app, true));
               dispatch_pointer_button(f.app, false);
           }}},
         {{PointerMoved{900, 600}, PointerDown{}, PointerUp{}}, {}},
         nullptr},
        {"\"a\" into a focused edit sends no action, though A is bound",
         {{"click the edit", [](InputFixture& f) { click(f, "editName"); }},
          {"type a", [](InputFixture& f) { key(f, 'a', "a", KeyCode::KeyA); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {"2 editName"}},
         [](InputFixture& f) { EXPECT_EQ(f.edit_text("editName"), "a"); }},
        {"A with no edit focused sends its action",
         {{"type a", [](InputFixture& f) { key(f, 'a', "a", KeyCode::KeyA); }}},
         {{ActionPressed{kActionLeft}}, {}},
         nullptr},
        {"Tab moves the focus and sends no action, though it is bound",
         {{"bind Tab", [](InputFixture& f) { f.app.options.bindings[kActionForward].alternate = key_input(KeyCode::Tab); }},
          {"Tab", [](InputFixture& f) { key(f, ui::kKeyTab, std::nullopt, KeyCode::Tab); }}},
         {{}, {}},
         [](InputFixture& f) { EXPECT_EQ(f.app.ui.focused, f.node("editName")); }},
        {"Enter's carriage return is never typed: it commits the edit",
         {{"click the edit", [](InputFixture& f) { click(f, "editName"); }},
          {"type x", [](InputFixture& f) { key(f, 'x', "x", KeyCode::KeyX); }},
          {"Enter", [](InputFixture& f) { key(f, ui::kKeyEnter, "\r", KeyCode::Enter); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {"2 editName", "3 editName"}},
         [](InputFixture& f) {
             // The text is still the single "x", so the carriage return was not added to it, and
             // committing took the focus away.
             EXPECT_EQ(f.edit_text("editName"), "x");
             EXPECT_FALSE(f.app.ui.focused);
         }},
        {"text with a control character is not typed at all",
         {{"click the edit", [](InputFixture& f) { click(f, "editName"); }},
          {"type a and escape", [](InputFixture& f) { key(f, 'a', "a\x1b", KeyCode::KeyA); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {}},
         [](InputFixture& f) { EXPECT_EQ(f.edit_text("editName"), ""); }},
        {"Enter without a focus presses the button with its hot key",
         {{"Enter", [](InputFixture& f) { key(f, ui::kKeyEnter, std::nullopt, KeyCode::Enter); }}},
         {{}, {"0 buttonOk"}},
         nullptr},
        {"Escape that no dialog takes is Cancel; a mouse button bound to Cancel is its action",
         {{"Escape", [](InputFixture& f) { key(f, ui::kKeyEscape, std::nullopt, KeyCode::Escape); }},
          {"bind right button to Cancel",
           [](InputFixture& f) { f.app.options.bindings[kActionCancel].alternate = mouse_input(MouseCode::Right); }},
          {"right button", [](InputFixture& f) { dispatch_button_press(f.app, code(MouseCode::Right)); }}},
         {{Cancel{}, ActionPressed{6}, ActionPressed{kActionCancel}}, {}},
         nullptr},
        {"a key without a code reaches the dialogs only",
         {{"click the edit", [](InputFixture& f) { click(f, "editName"); }},
          {"type z on a codeless key", [](InputFixture& f) { key(f, 'z', "z", std::nullopt); }},
          {"Escape commits", [](InputFixture& f) { key(f, ui::kKeyEscape, std::nullopt, KeyCode::Escape); }},
          {"z again, unfocused", [](InputFixture& f) { key(f, 'z', "z", std::nullopt); }},
          {"no UI key either", [](InputFixture& f) { key(f, kNoUiKey, std::nullopt, std::nullopt); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {"2 editName", "3 editName"}},
         [](InputFixture& f) { EXPECT_EQ(f.edit_text("editName"), "z"); }},
        {"a release sends RawRelease, then one ActionReleased per bound action",
         {{"bind W to Back too", [](InputFixture& f) { f.app.options.bindings[kActionBack].alternate = key_input(KeyCode::KeyW); }},
          {"release W", [](InputFixture& f) { dispatch_input_release(f.app, kDeviceKeyboard, code(KeyCode::KeyW)); }}},
         {{RawRelease{1, 45}, ActionReleased{kActionForward}, ActionReleased{kActionBack}}, {}},
         nullptr},
        {"the wheel over the list scrolls it; elsewhere it is the screen's",
         {{"over the list",
           [](InputFixture& f) {
               const auto [x, y] = f.centre("listItems");
               dispatch_pointer_move(f.app, x, y);
               // One line down scrolls the list by 8. The list uses the wheel up, so the screen is
               // given only the move.
               dispatch_wheel(f.app, -1.0f);
           }},
          {"away", [](InputFixture& f) {
               dispatch_pointer_move(f.app, 900, 600);
               dispatch_wheel(f.app, 2.5f);
           }}},
         {{PointerMoved{}, PointerMoved{900, 600}, Wheel{2.5f}}, {}},
         [](InputFixture& f) { EXPECT_EQ(f.list().scroll, 8); }},
        {"a non-finite wheel or drag never reaches the screen; the dialogs saw it saturated",
         {{"infinite wheel over the list",
           [](InputFixture& f) {
               const auto [x, y] = f.centre("listItems");
               dispatch_pointer_move(f.app, x, y);
               // Minus infinity ends at the same scroll of 8 as a single line does, so the list
               // stays within its range instead of overflowing.
               dispatch_wheel(f.app, -std::numeric_limits<float>::infinity());
           }},
          {"away",
           [](InputFixture& f) {
               dispatch_pointer_move(f.app, 900, 600);
               dispatch_wheel(f.app, std::numeric_limits<float>::infinity());
               dispatch_wheel(f.app, std::numeric_limits<float>::quiet_NaN());
               // One non-finite part is enough to drop a whole drag, whichever of the two it is.
               dispatch_pointer_drag(f.app, std::numeric_limits<float>::infinity(), 0.0f);
               dispatch_pointer_drag(f.app, 1.0f, std::numeric_limits<float>::quiet_NaN());
               // A finite drag comes last to show that drags do reach the screen from here, so the
               // missing ones were dropped for their values.
               dispatch_pointer_drag(f.app, 3.0f, -2.0f);
           }}},
         {{PointerMoved{}, PointerMoved{900, 600}, PointerDrag{3.0f, -2.0f}}, {}},
         [](InputFixture& f) { EXPECT_EQ(f.list().scroll, 8); }},
        {"a click on a list row selects it",
         {{"click the list", [](InputFixture& f) { click(f, "listItems"); }}},
         {{PointerMoved{}, PointerDownOverUi{}, PointerUp{}}, {"1 listItems"}},
         [](InputFixture& f) { EXPECT_TRUE(f.list().selected); }},
        {"a modal dialog takes the input root",
         {{"open the modal",
           [](InputFixture& f) {
               ASSERT_TRUE(open_modal_dialog(*f.screen->stack, f.app.ui, testkit::kInputModalDialog).opened);
               // The new dialog's nodes have no usable rectangles until this runs, and a later
               // step clicks one of them.
               f.layout();
           }},
          {"click where the form's button is",
           [](InputFixture& f) {
               // The form is still open under the modal, so its button is found and has a
               // rectangle. The press there is not the form's any more, though: the screen gets a
               // plain PointerDown and no button event follows.
               const ui::Rect r = f.app.ui.nodes[f.node("buttonOk")].rect;
               dispatch_pointer_move(f.app, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
               dispatch_pointer_button(f.app, true);
               dispatch_pointer_button(f.app, false);
           }},
          {"Enter finds no hot key under the modal root",
           [](InputFixture& f) { key(f, ui::kKeyEnter, std::nullopt, KeyCode::Enter); }},
          {"Tab", [](InputFixture& f) { key(f, ui::kKeyTab, std::nullopt, KeyCode::Tab); }},
          {"click the modal's button", [](InputFixture& f) { click(f, "buttonModal"); }}},
         {{PointerMoved{}, PointerDown{}, PointerUp{}, PointerMoved{}, PointerDownOverUi{}, PointerUp{}},
          {"0 buttonModal"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps bindings, focus and scroll set by one case out of the
        // next.
        InputFixture f;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            s.run(f);
        }
        expect_inputs(f.take_inputs(), c.want.inputs);
        std::vector<std::string> ui_events;
        // The names are resolved while the fixture and its dialogs are still there, as an id means
        // nothing without them.
        for (const ui::UiEvent& e : f.take_ui_events()) ui_events.push_back(describe(f, e));
        EXPECT_EQ(ui_events, c.want.ui_events);
        if (c.check) c.check(f);
    }
}

TEST(InputRouting, TabUnderAModalDialogStaysInIt) {
    InputFixture f;
    ASSERT_TRUE(open_modal_dialog(*f.screen->stack, f.app.ui, testkit::kInputModalDialog).opened);
    f.layout();
    std::vector<ui::NodeId> focus;
    // Three presses over two focusable nodes show the wrap: button, edit, then the button again,
    // with the form's edit left out.
    for (int i = 0; i < 3; ++i) {
        key(f, ui::kKeyTab, std::nullopt, KeyCode::Tab);
        // No focus is recorded as 0, so it shows up as a mismatch in the comparison below.
        focus.push_back(f.app.ui.focused.value_or(0));
    }
    EXPECT_EQ(focus, (std::vector<ui::NodeId>{f.node("buttonModal"), f.node("editModal"), f.node("buttonModal")}));
    // The loop ended on the button, so one more Tab is needed to reach the edit before typing.
    key(f, ui::kKeyTab, std::nullopt, KeyCode::Tab);
    key(f, 'q', "q", KeyCode::KeyQ);
    EXPECT_EQ(f.edit_text("editModal"), "q");
    EXPECT_EQ(f.edit_text("editName"), "");
    // The dialogs used up every Tab as well as the typed letter.
    EXPECT_TRUE(f.take_inputs().empty());
}

TEST(InputRouting, AfterASwitchTheRestOfTheBatchIsDropped) {
    InputFixture f;
    // Forward's key also moves back: two actions on one key.
    f.app.options.bindings[kActionBack].alternate = key_input(KeyCode::KeyW);
    Recorded next_seen;
    // Any event asks for the switch, so the first of the two actions already does.
    f.screen->on_input = [&](LoopContext&, const InputEvent&) {
        return Transition::to(std::make_unique<RecordingScreen>("Next", next_seen));
    };
    // W stands for Forward and Back, in that order. Forward's answer requests the new screen, and
    // Back is then not delivered to the old one.
    key(f, 'w', "w", KeyCode::KeyW);
    EXPECT_EQ(f.take_inputs(), (std::vector<InputEvent>{ActionPressed{kActionForward}}));
    // The switch is only requested at this point. Dispatching does not carry it out, which leaves
    // a stretch in which neither screen may get input.
    ASSERT_TRUE(f.app.screens.pending);
    // Everything until the switch is done is dropped too.
    dispatch_pointer_move(f.app, 5, 5);
    dispatch_input_release(f.app, kDeviceKeyboard, code(KeyCode::KeyW));
    dispatch_wheel(f.app, 1.0f);
    EXPECT_TRUE(f.take_inputs().empty());
    // Dropped events are not saved up for the next screen either.
    EXPECT_TRUE(next_seen.inputs.empty());
}

TEST(InputRouting, PointerPositionsAreScaledIntoUiUnits) {
    struct Case {
        std::int32_t ui_scale;
        float scale_factor;
        std::int32_t x, y;
        PointerMoved want;
    };
    // A position is divided by the UI scale in percent and by the window's scale factor, and the
    // fraction is cut off towards zero: 51 at 200% gives 25, and -7 at a factor of 1.5 gives -4,
    // not -5. At 10%, a billion would become ten billion, which is held at the limit of 32 bits.
    const std::vector<Case> cases = {
        {100, 1.0f, 100, 51, {100, 51}},
        {200, 1.0f, 100, 51, {50, 25}},
        {100, 1.5f, -7, 9, {-4, 6}},
        {10, 1.0f, 1'000'000'000, -1'000'000'000, {std::numeric_limits<std::int32_t>::max(),
                                                   std::numeric_limits<std::int32_t>::min()}},
    };
    for (const Case& c : cases) {
        InputFixture f;
        f.app.options.game.ui_scale = c.ui_scale;
        f.app.scale_factor = c.scale_factor;
        dispatch_pointer_move(f.app, c.x, c.y);
        EXPECT_EQ(f.take_inputs(), (std::vector<InputEvent>{c.want})) << c.ui_scale << " " << c.scale_factor;
        // The application keeps the position in window pixels as it came, while the UI context
        // gets the scaled one.
        EXPECT_EQ(f.app.pointer, std::pair(c.x, c.y));
        EXPECT_EQ(f.app.ui.pointer_x, c.want.x);
        EXPECT_EQ(f.app.ui.pointer_y, c.want.y);
    }
}

TEST(InputRouting, AScreenWithoutDialogsGetsActionsButNoButtonEvents) {
    InputFixture f;
    // From here on the screen returns no dialog stack.
    f.screen->stack.reset();
    // Neither the press nor the release leaves an event in the list below, although the key, the
    // wheel and the move all do.
    EXPECT_FALSE(dispatch_pointer_button(f.app, true));
    EXPECT_FALSE(dispatch_pointer_button(f.app, false));
    key(f, 'a', "a", KeyCode::KeyA);
    dispatch_wheel(f.app, 1.0f);
    dispatch_pointer_move(f.app, 10, 20);
    EXPECT_EQ(f.take_inputs(),
              (std::vector<InputEvent>{ActionPressed{kActionLeft}, Wheel{1.0f}, PointerMoved{10, 20}}));
}

TEST(InputRouting, CommittedTextIsTypedUnlessItHoldsAControlCharacter) {
    InputFixture f;
    // Committed text goes to the focused edit, so the click has to come first.
    click(f, "editName");
    type_committed_text(f.app, "日本");  // the font maps neither: nothing is typed
    type_committed_text(f.app, "ab");
    // A text with a control character is refused whole: neither "c" nor "d" turns up in the edit.
    type_committed_text(f.app, "c\nd");
    type_committed_text(f.app, "\x1b");
    EXPECT_EQ(f.edit_text("editName"), "ab");
    // Not flushed: the change waits in the queue for the next delivery.
    EXPECT_TRUE(f.take_ui_events().empty());
    // "ab" makes one change, not one for each letter, and the refused texts add none.
    EXPECT_EQ(f.app.ui.events.size(), 1u);
}

}  // namespace
}  // namespace hm::app

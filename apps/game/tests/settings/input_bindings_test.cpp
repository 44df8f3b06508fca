// The input actions' bindings: the built-in table, the settings form and the
// lookups of input routing and the rebind dialog.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hm/app/settings/input_bindings.hpp"

namespace hm::app {
namespace {

// Positions in INPUT_ACTIONS. A binding list keeps that table's order, so these index it directly
// and shift if a row is put in before them.
constexpr std::uint32_t kForward = 11;
constexpr std::uint32_t kTool9 = 44;
constexpr std::uint32_t kMouseX = 0;

Settings store_of(std::string_view text) {
    Settings s;
    settings_parse_text(s, text);
    return s;
}

TEST(InputBindings, DefaultsAreTheBuiltInTable) {
    // An empty store has to read as the built-in table, so both go through the same checks.
    for (const auto& bindings : {default_input_bindings(), read_input_bindings(Settings{})}) {
        ASSERT_EQ(bindings.size(), 50u);
        std::set<std::string> names;
        std::size_t rebindable = 0;
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            EXPECT_EQ(bindings[i].name, INPUT_ACTIONS[i].name);
            EXPECT_EQ(bindings[i].primary, INPUT_ACTIONS[i].default_binding) << i;
            EXPECT_EQ(bindings[i].alternate, std::nullopt) << i;
            // A set drops repeats, so 50 names at the end prove that no two actions share one. A
            // shared name would mean shared settings keys.
            names.insert(bindings[i].name);
            rebindable += bindings[i].rebindable ? 1 : 0;
        }
        EXPECT_EQ(names.size(), 50u);
        EXPECT_EQ(rebindable, 45u);
    }
    // Spot checks where the numbering is easy to slip: the axes, the last
    // tool on Digit0, the screenshot keys and the path method on ShiftLeft.
    const auto d = default_input_bindings();
    // A row is index, name, {device, code} and the rebindable flag.
    const std::vector<std::tuple<std::size_t, std::string, KeyBinding, bool>> rows = {
        {0, "MouseX", {2, 0}, false},        {4, "MouseWheel", {2, 12}, false},   {7, "MouseMiddle", {2, 6}, true},
        {8, "Cancel", {1, 0}, true},         {22, "PathMethod", {1, 62}, true},   {23, "TogglePause", {1, 71}, true},
        {32, "Toolbar8", {1, 9}, true},      {33, "ScreenshotNoUI", {1, 74}, true}, {34, "Screenshot", {1, 75}, true},
        {35, "Tool0", {1, 14}, true},        {44, "Tool9", {1, 13}, true},        {49, "Camera4", {1, 24}, true},
    };
    for (const auto& [i, name, binding, rebindable] : rows) {
        EXPECT_EQ(d[i].name, name);
        EXPECT_EQ(d[i].primary, binding) << name;
        EXPECT_EQ(d[i].rebindable, rebindable) << name;
    }
}

TEST(InputBindings, ReadFromTheInputSection) {
    struct Case {
        std::string text;
        std::uint32_t action;
        std::optional<KeyBinding> primary, alternate;
    };
    // A stored number is device * 256 + code, so 518 is 2 * 256 + 6, or {2, 6}. A negative number
    // means unbound, which is not the same as a missing key, as that keeps the default. Zero is a
    // real binding, {0, 0}.
    const std::vector<Case> cases = {
        {"InputCancelAlt=256", kActionCancel, KeyBinding{1, 0}, KeyBinding{1, 0}},
        {"InputCancel=-5", kActionCancel, std::nullopt, std::nullopt},
        {"InputCancel=-1\nInputCancelAlt=518", kActionCancel, std::nullopt, KeyBinding{2, 6}},
        // Masking, not a range check: 70000 >> 8 is 273, masked to 17.
        {"InputForward=70000", kForward, KeyBinding{17, 112}, std::nullopt},
        {"InputForward=0", kForward, KeyBinding{0, 0}, std::nullopt},
        {"InputForward=+513", kForward, KeyBinding{2, 1}, std::nullopt},
        // Values that are no signed 32-bit decimal keep the default.
        {"InputForward=abc\nInputForwardAlt=2147483648", kForward, KeyBinding{1, 45}, std::nullopt},
        {"InputForward=1e3\nInputForwardAlt=", kForward, KeyBinding{1, 45}, std::nullopt},
        {"InputForward=0x100", kForward, KeyBinding{1, 45}, std::nullopt},
        // Keys are exact: another case is another key.
        {"Inputforward=300\nForward=300", kForward, KeyBinding{1, 45}, std::nullopt},
        // The mouse axes are not read.
        {"InputMouseX=600\nInputMouseXAlt=600", kMouseX, KeyBinding{2, 0}, std::nullopt},
        {"InputTool9=-1\nInputTool9Alt=269", kTool9, std::nullopt, KeyBinding{1, 13}},
    };
    for (const Case& c : cases) {
        const auto bindings = read_input_bindings(store_of(c.text));
        EXPECT_EQ(bindings[c.action].primary, c.primary) << c.text;
        EXPECT_EQ(bindings[c.action].alternate, c.alternate) << c.text;
        // Nothing else moves.
        auto others = bindings;
        // With the action under test set back to its default, the whole table must equal the
        // defaults, so a key that reached a second action would show here.
        others[c.action] = default_input_bindings()[c.action];
        EXPECT_EQ(others, default_input_bindings()) << c.text;
    }
}

TEST(InputBindings, WriteThenReadGivesTheSameTable) {
    std::vector<InputBinding> b = default_input_bindings();
    b[kActionCancel].alternate = KeyBinding{2, 4};
    // An unbound primary has to be written as -1. Left out, it would come back as the default {1,
    // 45} on the next read.
    b[kForward].primary.reset();
    // Stored as 17 * 256 + 112 = 4464. Both parts fit in a byte, so the mask used in reading
    // leaves them alone.
    b[kForward].alternate = KeyBinding{17, 112};
    // Device 0 still counts as bound: this is written as 255, not as -1.
    b[kTool9].primary = KeyBinding{0, 255};
    b[kMouseX].primary = KeyBinding{1, 1};  // not rebindable: neither written nor read
    Settings s;
    write_input_bindings(b, s);
    // 45 rebindable actions with two keys apiece, so an alternate that is unbound gets an entry
    // too.
    EXPECT_EQ(s.entries.size(), 90u);
    EXPECT_EQ(s.entries.at("InputCancel"), "256");
    EXPECT_EQ(s.entries.at("InputCancelAlt"), "516");
    EXPECT_EQ(s.entries.at("InputForward"), "-1");
    EXPECT_EQ(s.entries.at("InputForwardAlt"), "4464");
    EXPECT_EQ(s.entries.at("InputTool9"), "255");
    EXPECT_EQ(s.entries.at("InputCamera4"), "280");
    EXPECT_FALSE(s.entries.contains("InputMouseX"));
    EXPECT_FALSE(s.entries.contains("InputMouseWheelAlt"));

    std::vector<InputBinding> want = b;
    // The change to MouseX was never written, so reading gives its default again, while the other
    // changes come back as they were set.
    want[kMouseX].primary = KeyBinding{2, 0};
    EXPECT_EQ(read_input_bindings(s), want);
    // Keys of other sections and the Input flags stay as they are.
    Settings mixed = store_of("InputLegacy=true\nVideoWidth=800\nInputCancel=7");
    // Writing goes into a store that already has entries: the 7 is replaced by Cancel's default, 1
    // * 256 + 0 = 256.
    write_input_bindings(default_input_bindings(), mixed);
    EXPECT_EQ(mixed.entries.at("InputLegacy"), "true");
    EXPECT_EQ(mixed.entries.at("VideoWidth"), "800");
    EXPECT_EQ(mixed.entries.at("InputCancel"), "256");
}

TEST(InputBindings, ActionsBoundToAnInput) {
    std::vector<InputBinding> b = default_input_bindings();
    // Action 5 has this input by default, before any alternate is added.
    EXPECT_EQ(actions_bound_to(b, kDeviceMouse, 4), (std::vector<std::uint32_t>{5}));
    b[kActionCancel].alternate = KeyBinding{kDeviceMouse, 4};
    EXPECT_EQ(actions_bound_to(b, kDeviceMouse, 4), (std::vector<std::uint32_t>{5, 8}));
    // Rebindable or not, primary or alternate, in table order.
    b[3].alternate = KeyBinding{kDeviceMouse, 4};
    EXPECT_EQ(actions_bound_to(b, kDeviceMouse, 4), (std::vector<std::uint32_t>{3, 5, 8}));
    // The same code on another device finds another action, so device and code must both match.
    EXPECT_EQ(actions_bound_to(b, kDeviceKeyboard, 4), (std::vector<std::uint32_t>{27}));  // F4
    EXPECT_EQ(actions_bound_to(b, kDeviceGamepad, 4), std::vector<std::uint32_t>{});
    EXPECT_EQ(actions_bound_to(b, kDeviceKeyboard, 61), std::vector<std::uint32_t>{});
    // An empty list is allowed and finds nothing.
    EXPECT_EQ(actions_bound_to({}, kDeviceMouse, 4), std::vector<std::uint32_t>{});
}

TEST(InputBindings, BindingMatches) {
    std::vector<InputBinding> b = default_input_bindings();
    b[kActionCancel].alternate = KeyBinding{kDeviceMouse, 9};
    struct Case {
        std::uint32_t action;
        std::uint8_t device, code;
        bool want;
    };
    // Either slot is enough for a match: Cancel answers to its default key and to the alternate
    // set above. Action 50 is the first index past the list, and the largest 32-bit value must
    // fail the same bounds check without wrapping round.
    const std::vector<Case> cases = {
        {kActionMouseMiddle, kDeviceMouse, 6, true},
        {kActionMouseMiddle, kDeviceKeyboard, 6, false},
        {kActionMouseMiddle, kDeviceMouse, 5, false},
        {kActionCancel, kDeviceKeyboard, 0, true},
        {kActionCancel, kDeviceMouse, 9, true},
        {50, kDeviceMouse, 6, false},
        {0xFFFFFFFF, kDeviceMouse, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binding_matches(b, c.action, c.device, c.code), c.want) << c.action << " " << int{c.code};
}

TEST(InputBindings, UnbindDuplicateKeyTakesTheInputAway) {
    std::vector<InputBinding> b = default_input_bindings();
    // Both slots now hold the same input, so one call has to clear both and not stop at the first.
    b[kForward].alternate = KeyBinding{1, 45};
    auto other = b;
    unbind_duplicate_key(b, kForward, 1, 45);
    EXPECT_EQ(b[kForward].primary, std::nullopt);
    EXPECT_EQ(b[kForward].alternate, std::nullopt);
    // The same change made by hand on the copy; comparing whole tables shows that no other action
    // was touched.
    other[kForward].primary.reset();
    other[kForward].alternate.reset();
    EXPECT_EQ(b, other);

    const auto before = b;
    // Input {2, 0} is MouseX's default, so this also shows that the call looks at the named action
    // alone and does not search the list for the input.
    unbind_duplicate_key(b, kActionCancel, 2, 0);  // not Cancel's input
    unbind_duplicate_key(b, 50, 1, 0);              // past the list
    unbind_duplicate_key(b, 1000, 1, 0);
    EXPECT_EQ(b, before);
}

}  // namespace
}  // namespace hm::app

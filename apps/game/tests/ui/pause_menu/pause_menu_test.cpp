// The pause menu on the test kit's dialog: which buttons show, which
// button a click names, and the sound categories it mutes while open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/audio/scene.hpp"
#include "hm/testkit/game_ui.hpp"
#include "hm/app/native/demo_data.hpp"

namespace hm::app {
namespace pause_menu_tests {
namespace {

// Holds the UI context, the dialog stack and the audio scene that opening and closing the menu
// work on together. A test opens the menu through all three, then checks the nodes under the
// returned root, the stack's input root and the muted flags. The stack is built from the context,
// so the context must stay declared before it, and a test that swaps the context has to rebuild
// the stack as well. The button lookup dereferences its result unchecked and is only for names
// known to exist under the root.
struct Rig {
    ui::UiContext ui = ui::new_ui_context(testkit::game_ui_builder().index());
    DialogStack dialogs = new_dialog_state(ui);
    AudioSystem audio;  // no output: the categories' flags are what counts

    Rig() { audio.scene = audio::audio_scene_new(); }
    ui::NodeId button(ui::NodeId root, std::string_view name) const { return *ui::find_node_by_name(ui, root, name); }
    bool hidden(ui::NodeId root, std::string_view name) const {
        return (ui.nodes[button(root, name)].flags & ui::kHidden) != 0;
    }
};

// Goal and map are alternatives: a game with goals hides the map button, one without hides the
// goal button, and the other buttons stay visible. The 0xF0 bits are set once with the no-saving
// flag and once without it, to show that they change nothing by themselves.
TEST(PauseMenu, ButtonsShownByGameKindAndTownFlags) {
    struct Case {
        std::string name;
        bool goals;
        std::uint32_t flags;
        std::string hidden;
        bool saving;
    };
    const std::vector<Case> cases = {
        {"free game", false, 0, "buttonGoal", true},
        {"scenario", true, 0, "buttonMap", true},
        {"saving not allowed", false, kTownFlagNoSaving | 0xF0, "buttonGoal", false},
        {"other flags", true, 0xF0, "buttonMap", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto root = open_pause_menu(rig.ui, rig.dialogs, rig.audio, c.goals, c.flags);
        ASSERT_TRUE(root);
        EXPECT_EQ(input_root(rig.dialogs), *root);  // the menu takes the input first
        for (const std::string& name : datagen::pause_button_names()) {
            EXPECT_EQ(rig.hidden(*root, name), name == c.hidden) << name;
            const bool save_or_mod = name == "buttonSave" || name == "buttonMod";
            // Only save and mod depend on the no-saving flag, and they are disabled, not hidden.
            // For any other name the left side of the or is already true, so the button must be
            // enabled in each case.
            EXPECT_EQ(rig.ui.nodes[rig.button(*root, name)].enabled, !save_or_mod || c.saving) << name;
        }
    }
}

// A click can land on a node inside a button, so the lookup has to work from the inner node up to
// the button that holds it.
TEST(PauseMenu, ClickNamesTheButtonThatHoldsTheNode) {
    Rig rig;
    const ui::NodeId root = *open_pause_menu(rig.ui, rig.dialogs, rig.audio, true, 0);
    const std::vector<std::pair<std::string, PauseAction>> cases = {
        {"buttonResume", PauseAction::Resume},       {"buttonMenu", PauseAction::Menu},
        {"buttonQuit", PauseAction::Quit},           {"buttonOptions", PauseAction::Options},
        {"buttonAchievement", PauseAction::Achievement}, {"buttonGoal", PauseAction::Goal},
        {"buttonMap", PauseAction::Map},             {"buttonLoad", PauseAction::Load},
        {"buttonSave", PauseAction::Save},           {"buttonMod", PauseAction::Mod},
    };
    for (const auto& [name, action] : cases) {
        const ui::NodeId button = rig.button(root, name);
        EXPECT_EQ(pause_menu_event(root, rig.ui, button), action) << name;
        // The label inside the button counts as the button.
        const auto* b = ui::node_as<ui::ButtonNode>(rig.ui.nodes[button]);
        ASSERT_TRUE(b && b->label);
        EXPECT_EQ(pause_menu_event(root, rig.ui, *b->label), action) << name;
    }
    // The menu's own background and the stack's root, which lies outside the menu, belong to no
    // button and give None.
    EXPECT_EQ(pause_menu_event(root, rig.ui, root), PauseAction::None);
    EXPECT_EQ(pause_menu_event(root, rig.ui, rig.dialogs.root), PauseAction::None);
}

// Running with both starting states shows that closing clears the mutes and does not restore them:
// with true before, categories 2 to 4 still end up false. Category 1 keeps its starting value
// throughout, and category 0 stays false.
TEST(PauseMenu, MutesMusicAmbienceAndEffectsWhileOpen) {
    for (const bool muted_before : {false, true}) {
        SCOPED_TRACE(muted_before);
        Rig rig;
        rig.audio.scene.muted = {false, muted_before, muted_before, muted_before, muted_before};
        const ui::NodeId root = *open_pause_menu(rig.ui, rig.dialogs, rig.audio, false, 0);
        EXPECT_EQ(rig.audio.scene.muted, (std::array<bool, 5>{false, muted_before, true, true, true}));
        close_pause_menu(rig.ui, rig.dialogs, rig.audio, root);
        // Categories 2 to 4 come back on whatever they were; the interface's
        // own sounds are never touched.
        EXPECT_EQ(rig.audio.scene.muted, (std::array<bool, 5>{false, muted_before, false, false, false}));
        EXPECT_TRUE(rig.dialogs.dialogs.empty());
        // With the menu gone from the stack, input falls back to the stack's own root.
        EXPECT_EQ(input_root(rig.dialogs), rig.dialogs.root);
    }
}

// A failed open must leave no trace, since the caller gets no root to pass to the closing call and
// could not undo a mute.
TEST(PauseMenu, MissingDialogOpensNothingAndMutesNothing) {
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    // The dialog's key gets a single zero byte as its content, from which no menu can be opened.
    b.add(datagen::kPauseDialogKey, std::vector<std::uint8_t>{0});
    Rig rig;
    rig.ui = ui::new_ui_context(b.index());
    // The stack made in the rig's constructor belongs to the context just replaced, so it is
    // created again from the new one.
    rig.dialogs = new_dialog_state(rig.ui);
    EXPECT_FALSE(open_pause_menu(rig.ui, rig.dialogs, rig.audio, false, 0));
    EXPECT_EQ(rig.audio.scene.muted, (std::array<bool, 5>{}));
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
}

// The demo data set, mounted alone.
std::shared_ptr<formats::ResourceIndex> demo_index() {
    // The span only views the embedded bytes; the parser is given its own vector copied from them.
    // If parsing fails the index is returned empty, and the test below then stops at its check of
    // the root.
    const std::span<const std::uint8_t> demo = demo_package();
    auto package = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    auto index = std::make_shared<formats::ResourceIndex>();
    if (package) pkg_mount(*index, std::move(*package));
    return index;
}

// The other tests use the kit's generated dialog; this one checks that the shipped demo data
// carries buttons under the same names. It looks for presence only, so a hidden button counts too.
TEST(PauseMenu, DemoDataHasTheTenButtons) {
    Rig rig;
    rig.ui = ui::new_ui_context(demo_index());
    rig.dialogs = new_dialog_state(rig.ui);
    const auto root = open_pause_menu(rig.ui, rig.dialogs, rig.audio, false, 0);
    ASSERT_TRUE(root);
    for (const std::string& name : datagen::pause_button_names())
        EXPECT_TRUE(ui::find_node_by_name(rig.ui, *root, name)) << name;
}

}  // namespace
}  // namespace pause_menu_tests
}  // namespace hm::app

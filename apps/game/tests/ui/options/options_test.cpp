// The options dialog on the demo's dialog resources: the video choice held to
// the display list, the combos and sliders it shows, OK, Apply and Cancel
// against a settings file, and the key list with its two prompts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../platform/test_support.hpp"
#include "hm/app/ui/options/options.hpp"
#include "hm/formats/datagen/options_builders.hpp"
#include "hm/testkit/game_ui.hpp"
#include "hm/ui/input/events.hpp"

namespace hm::app {
namespace options_tests {
namespace {

// The text a text node shows.
std::string shown_text(const ui::UiContext& ui, ui::NodeId id) {
    // A node that is no text node gives an empty string, the same as a text node without text.
    const auto* t = ui::node_as<ui::TextNode>(ui.nodes[id]);
    return t ? t->text.text : std::string();
}

// The demo's interface package with the options dialog added. Without the action names it leaves
// out one resource, so the dialog still opens but the actions have no names to show.
datagen::UiPackageBuilder options_package(bool with_action_names = true) {
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    for (auto& [key, bytes] : datagen::options_dialog_resources()) {
        if (!with_action_names && key == datagen::kGameKeysKey) continue;
        b.add(key, std::move(bytes));
    }
    return b;
}

// One display adapter "GPU" with output "Screen": 1280x720 (60/1), 1920x1080
// (59/1, 60/1), and the desktop at 1920x1080; multisample indices 0 and 3;
// texture filter up to 16.
DisplayList display_list() {
    DisplayList list;
    list.adapters.push_back(DisplayAdapter{
        "GPU", {DisplayOutput{"Screen", {VideoMode{1280, 720, {{60, 1}}}, VideoMode{1920, 1080, {{59, 1}, {60, 1}}}}}}});
    // Indices 1 and 2 are left out, so a test can ask for a multisample setting that this display
    // list does not offer.
    list.multisample_counts = {0, 3};
    list.monitor_present = 1;
    list.monitor_width = 1920;
    list.monitor_height = 1080;
    list.monitor_extra = 16;
    return list;
}

// Holds what an open options dialog works on and plays the user: its helpers change a control
// where needed and then send the event. ui has to be declared before dialogs, whose initialiser
// reads it.
struct Rig {
    ui::UiContext ui;
    DialogStack dialogs;
    GameOptions options;
    std::optional<OptionsDialog> dialog;

    // Apart from the display list the options keep their defaults; no settings file is loaded
    // here.
    explicit Rig(const datagen::UiPackageBuilder& package = options_package())
        : ui(ui::new_ui_context(package.index())), dialogs(new_dialog_state(ui)) {
        options.display_list = display_list();
    }
    // The reference points into the rig's own optional, so it holds until the dialog is opened
    // again or the rig goes. Opening has to succeed, as the optional is dereferenced after the
    // check.
    OptionsDialog& open() {
        dialog = open_options_dialog(ui, options, dialogs);
        EXPECT_TRUE(dialog);
        return *dialog;
    }
    // True means that the event closed the dialog: OK and Cancel give true when they close it,
    // Apply gives false.
    bool event(const ui::UiEvent& e) { return options_event(*dialog, ui, options, dialogs, e); }
    // The node must exist, since it is dereferenced without a check.
    bool click(std::optional<ui::NodeId> node) { return event(ui::clicked_event(*node)); }
    std::vector<std::string> items(std::optional<ui::NodeId> combo) const {
        const auto* c = ui::control_as<ui::ComboControl>(ui.nodes[*combo]);
        // The combo itself holds no items; it refers to a list node that does.
        return ui::node_as<ui::ListNode>(ui.nodes[c->list])->items;
    }
    // Picks an item as a player does: the list's selection, then the event.
    void pick(std::optional<ui::NodeId> combo, std::size_t item) {
        ui::select_combo_item(ui, *combo, item);
        event(ui::selected_event(*combo, item));
    }
    float slider(std::optional<ui::NodeId> id) const { return ui::control_as<ui::SliderControl>(ui.nodes[*id])->value; }
    void drag(std::optional<ui::NodeId> id, float value) {
        // The changed event names the control but carries no value, so the value has to be on the
        // slider before the event is sent.
        ui::control_as<ui::SliderControl>(ui.nodes[*id])->value = value;
        event(ui::changed_event(*id));
    }
    std::size_t tab() const { return ui::control_as<ui::TabsControl>(ui.nodes[*dialog->tabOptions])->selected; }
    std::string key_text(ui::NodeId cell) const {
        return shown_text(ui, *ui::find_node_by_name(ui, cell, "textInputKey"));
    }
    // Searches every open dialog, not just the topmost. No value means that no such node is open,
    // which differs from a prompt with an empty text.
    std::optional<std::string> prompt_text(std::string_view name) const {
        for (const auto& d : dialogs.dialogs)
            if (const auto node = ui::find_node_by_name(ui, d.root, name)) return shown_text(ui, *node);
        return std::nullopt;
    }
    ui::NodeId prompt_button(std::string_view name) const {
        // The prompt is the dialog opened last. The options dialog below may have a button of the
        // same name, so the search starts at the prompt's root. Some dialog must be open.
        const ui::NodeId root = dialogs.dialogs.back().root;
        return *ui::find_node_by_name(ui, root, name);
    }
};

// The key list leaves out the actions before kFirstListedAction, so a row's number is the action's
// index less that many.
constexpr std::size_t kForwardRow = 11 - kFirstListedAction;
// Indices into options.bindings, unlike kForwardRow, which counts rows of the key list.
constexpr std::size_t kZoomIn = 15, kForward = 11;

TEST(OptionsVideo, SanitizeHoldsTheChoiceToTheDisplayList) {
    struct Case {
        std::string name;
        DisplayList list;
        PendingVideo in;
        PendingVideo out;
    };
    DisplayList no_desktop = display_list();
    no_desktop.monitor_present = 0;
    // The one mode is not the desktop's size either, so the choice falls through to the first
    // mode, which offers no rate to pick from.
    DisplayList no_rates = display_list();
    no_rates.adapters[0].outputs[0].modes = {VideoMode{800, 600, {}}};
    // The interface stays but has nothing below it; an empty DisplayList covers the case without
    // interfaces.
    DisplayList no_outputs = display_list();
    no_outputs.adapters[0].outputs.clear();
    // 59940/1000 is 59.94, nearer to 60, yet 59/1 is expected. 60/0 is read as 60/1 and finds the
    // second rate, so it did not fall back to the first. Without interfaces or adapters the size
    // and the rate are kept, as there is nothing to hold them to, while the indices go to 0. The
    // filter is still cut to the list's maximum: 2 becomes 0 with an empty list, and 4 stays with
    // a maximum of 16.
    const std::vector<Case> cases = {
        // (n, d, interface, adapter, width, height, multisample, filter)
        {"offered mode and rate kept", display_list(), {59, 1, 0, 0, 1920, 1080, 3, 8}, {59, 1, 0, 0, 1920, 1080, 3, 8}},
        {"size not offered: the desktop's", display_list(), {60, 1, 0, 0, 1024, 768, 0, 0}, {60, 1, 0, 0, 1920, 1080, 0, 0}},
        {"no desktop known: the first mode", no_desktop, {60, 1, 0, 0, 1024, 768, 0, 0}, {60, 1, 0, 0, 1280, 720, 0, 0}},
        {"59.94 Hz meets 59/1", display_list(), {59940, 1000, 0, 0, 1920, 1080, 0, 0}, {59, 1, 0, 0, 1920, 1080, 0, 0}},
        {"no rate alike: the first", display_list(), {75, 1, 0, 0, 1920, 1080, 0, 0}, {59, 1, 0, 0, 1920, 1080, 0, 0}},
        {"zero denominator counts as 1", display_list(), {60, 0, 0, 0, 1920, 1080, 0, 0}, {60, 1, 0, 0, 1920, 1080, 0, 0}},
        {"a mode without rates keeps the rate", no_rates, {75, 2, 0, 0, 1, 1, 0, 0}, {75, 2, 0, 0, 800, 600, 0, 0}},
        {"indices out of range", display_list(), {60, 1, 7, -2, 1280, 720, 0, 0}, {60, 1, 0, 0, 1280, 720, 0, 0}},
        {"unusable multisample and a filter past the maximum", display_list(),
         {60, 1, 0, 0, 1280, 720, 1, 99}, {60, 1, 0, 0, 1280, 720, 0, 16}},
        {"no interfaces", DisplayList{}, {60, 1, 4, 5, 1024, 768, 3, 2}, {60, 1, 0, 0, 1024, 768, 0, 0}},
        {"no adapters", no_outputs, {60, 1, 0, 5, 1024, 768, 0, 4}, {60, 1, 0, 0, 1024, 768, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function changes its argument in place, so it gets a copy of the case's input.
        PendingVideo p = c.in;
        sanitize_video_selection(c.list, p);
        EXPECT_EQ(p, c.out);
    }
}

TEST(OptionsVideo, FilterComboStepsByTwoUpToTheMaximum) {
    struct Case {
        std::int32_t maximum;
        std::int32_t pending;
        std::vector<std::int32_t> values;
        std::optional<std::size_t> selected;
    };
    // The values are -1, 0 and 1, then the even numbers up to the maximum. With 16 that makes
    // eleven items, and a pending 8 is item 6. With a maximum of 0 the list ends at 0, so a
    // pending 4 matches no item and nothing is selected.
    const std::vector<Case> cases = {
        {16, 8, {-1, 0, 1, 2, 4, 6, 8, 10, 12, 14, 16}, 6},
        {0, 0, {-1, 0}, 1},
        {0, 4, {-1, 0}, std::nullopt},
        // A display list that claims more than the renderer takes is cut.
        {2'000'000'000, -1, {-1, 0, 1, 2, 4, 6, 8, 10, 12, 14, 16}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        Rig rig;
        OptionsDialog& d = rig.open();
        // The selection comes from the dialog's pending choice, so this has to be set before the
        // combo is filled.
        d.pending.texture_filter = c.pending;
        fill_filter_combo(d, rig.ui, c.maximum);
        // filter_items holds the value behind each item of the combo, place by place, so both must
        // have the same length.
        EXPECT_EQ(d.filter_items, c.values);
        EXPECT_EQ(rig.items(d.comboFilter).size(), c.values.size());
        EXPECT_EQ(combo_selection(rig.ui, d.comboFilter), c.selected);
    }
    Rig rig;
    OptionsDialog& d = rig.open();
    d.pending.texture_filter = 8;
    fill_filter_combo(d, rig.ui, 16);
    // Item 6 stands for the value 8 and item 2 for the value 1: the label shows the value, not the
    // item's number.
    EXPECT_EQ(rig.items(d.comboFilter)[6], "Sharp 8x");
    EXPECT_EQ(rig.items(d.comboFilter)[2], "Sharp 1x");
}

TEST(OptionsVideo, TheCombosShowTheChainOfTheDisplayList) {
    Rig rig;
    rig.options.video.width = 1024;  // not offered: the desktop's size
    rig.options.video.height = 768;
    rig.options.video.refresh_n = 59940;
    rig.options.video.refresh_d = 1000;
    rig.options.video.multisample = 3;
    OptionsDialog& d = rig.open();
    EXPECT_EQ(rig.items(d.comboRenderer), std::vector<std::string>{"GPU"});
    EXPECT_EQ(rig.items(d.comboAdapter), std::vector<std::string>{"Screen"});
    EXPECT_EQ(rig.items(d.comboResolution), (std::vector<std::string>{"1280x720", "1920x1080"}));
    // The desktop's 1920x1080, which is the second mode.
    EXPECT_EQ(combo_selection(rig.ui, d.comboResolution), 1u);
    EXPECT_EQ(rig.items(d.comboRefresh), (std::vector<std::string>{"59", "60"}));
    // The stored 59940/1000 is shown as the offered 59/1.
    EXPECT_EQ(combo_selection(rig.ui, d.comboRefresh), 0u);
    EXPECT_EQ(rig.items(d.comboAntialias), (std::vector<std::string>{"Off", "4x samples"}));
    // The stored index 3 is the second entry of {0, 3}; the combo counts entries, not indices.
    EXPECT_EQ(combo_selection(rig.ui, d.comboAntialias), 1u);

    // The smaller mode offers one rate: the pending rate follows it.
    rig.pick(d.comboResolution, 0);
    // The pending rate was 59/1, which this mode lacks; OK below therefore stores 60/1.
    EXPECT_EQ(rig.items(d.comboRefresh), std::vector<std::string>{"60"});
    rig.pick(d.comboAntialias, 0);
    // The picks so far changed the pending choice; OK is what carries it into the options.
    rig.click(d.buttonOk);
    EXPECT_EQ(rig.options.video.width, 1280);
    EXPECT_EQ(rig.options.video.window_width, 1280);  // a changed size moves the window's too
    EXPECT_EQ(rig.options.video.window_height, 720);
    EXPECT_EQ(rig.options.video.refresh_n, 60);
    EXPECT_EQ(rig.options.video.refresh_d, 1);
    EXPECT_EQ(rig.options.video.multisample, 0);
}

TEST(OptionsDialogTest, ShownValuesAndWhatOkStores) {
    Rig rig;
    // Past the slider's upper end, so 150 is shown, and OK stores the 150.
    rig.options.game.ui_scale = 200;
    // The combo has nine items, 0 to 8, and 12 is held to the last.
    rig.options.game.autosave_interval = 12;
    rig.options.game.last_option = 4;  // the tab count: no such tab
    rig.options.video.fullscreen = false;
    rig.options.video.shadow_scalar = 2;
    OptionsDialog& d = rig.open();
    EXPECT_EQ(rig.slider(d.sliderUIScale), 150.0f);
    EXPECT_EQ(combo_selection(rig.ui, d.comboAutosave), 8u);
    EXPECT_EQ(rig.items(d.comboAutosave).size(), 9u);
    EXPECT_EQ(rig.tab(), 0u);
    EXPECT_EQ(combo_selection(rig.ui, d.comboShadowResolution), 2u);
    // Set without an event, so last_option can come out as 2 only if OK reads the tab control
    // itself.
    ui::control_as<ui::TabsControl>(rig.ui.nodes[*d.tabOptions])->selected = 2;
    // Taken before OK, to show that one OK raises the revision by exactly one.
    const std::int32_t revision = rig.options.revision;
    EXPECT_TRUE(rig.click(d.buttonOk));
    // OK stores what the controls show, even though nobody touched them: 200 has become 150, and
    // the interval 12 has become 8.
    EXPECT_EQ(rig.options.game.ui_scale, 150);
    EXPECT_EQ(rig.options.game.autosave_interval, 8);
    EXPECT_EQ(rig.options.game.last_option, 2);
    EXPECT_FALSE(rig.options.video.fullscreen);
    EXPECT_EQ(rig.options.video.shadow_scalar, 2);
    EXPECT_EQ(rig.options.revision, revision + 1);
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
}

TEST(OptionsDialogTest, AnAbsentControlKeepsItsSetting) {
    // A dialog with nothing but an OK button.
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    formats::ControlDescription ok;
    ok.common = datagen::ui_common(20, 20);
    ok.kind = formats::ButtonDescription{};
    b.add("Dialog/Options.rsc:buttonOk", datagen::make_element(ok));
    // The root is a group with the button as its one child, so a search for any other control
    // comes back empty.
    formats::ControlDescription root;
    root.common = datagen::ui_common();
    root.kind = formats::GroupDescription{{"Dialog/Options.rsc:buttonOk"}};
    b.add("Dialog/Options.rsc:root", datagen::make_element(root));
    formats::Dialog dialog;
    dialog.root = "Dialog/Options.rsc:root";
    // Registered under the name that the options dialog is opened by, in a package without the
    // full dialog's resources.
    b.dialog(kOptionsDialog, dialog);
    Rig rig(b);
    // None of the five settings has a control here, so OK must leave them as they are and not
    // write the value of a missing control.
    rig.options.game.ui_scale = 120;
    rig.options.game.status_icon_scale = 180;
    rig.options.game.autosave_interval = 3;
    rig.options.video.fullscreen = true;
    rig.options.video.reflection_detail = 2;
    OptionsDialog& d = rig.open();
    EXPECT_TRUE(rig.click(d.buttonOk));
    EXPECT_EQ(rig.options.game.ui_scale, 120);
    EXPECT_EQ(rig.options.game.status_icon_scale, 180);
    EXPECT_EQ(rig.options.game.autosave_interval, 3);
    EXPECT_TRUE(rig.options.video.fullscreen);
    EXPECT_EQ(rig.options.video.reflection_detail, 2);
}

TEST(OptionsDialogTest, VolumesChangeAtOnceAndCancelReadsTheStoredOnes) {
    // With a stored volume Cancel returns to 30; without one it returns to the default, 50.
    for (const std::optional<std::int32_t> stored : {std::optional<std::int32_t>(30), std::optional<std::int32_t>()}) {
        SCOPED_TRACE(stored.value_or(-1));
        Rig rig;
        if (stored) (void)settings_set_int(rig.options.store, "Audio", "MusicVolume", *stored);
        // Starts the options in step with the store, from which Cancel reads the volumes again.
        rig.options.audio = settings_read_audio(rig.options.store);
        OptionsDialog& d = rig.open();
        // The fraction is cut off, not rounded: 87.9 gives 87.
        rig.drag(d.sliderMusic, 87.9f);
        EXPECT_EQ(rig.options.audio.music_volume, 87);
        // Converting NaN to an integer is undefined in C++, so it has to be caught before the
        // conversion; it counts as 0.
        rig.drag(d.sliderMusic, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(rig.options.audio.music_volume, 0);
        // Differs from both 30 and 50, so a Cancel that restored nothing would show.
        rig.drag(d.sliderMusic, 12.0f);
        EXPECT_TRUE(rig.click(d.buttonCancel));
        EXPECT_EQ(rig.options.audio.music_volume, stored.value_or(50));
    }
}

// Through a settings file of the test's own.
struct OptionsFile : ::testing::Test {
    testing::TempDir tmp;
    std::filesystem::path file = tmp.path() / "settings.txt";
    testing::ScopedEnv env{{"HOLLENMARK_SETTINGS", file.string()}};
};

TEST_F(OptionsFile, ARebindingSurvivesOkAndTheFileReadsBackTheSame) {
    Rig rig;
    rig.options = settings_load();
    // settings_load has just replaced the whole of the options, the rig's display list included,
    // so it has to be set again.
    rig.options.display_list = display_list();
    // This and the window's place are not edited in the dialog; they must come through OK
    // unchanged rather than go back to defaults.
    rig.options.game.last_terrain = 3;
    rig.options.video.window_x = 44;
    ASSERT_TRUE(settings_write_all(rig.options));
    OptionsDialog& d = rig.open();
    rig.click(d.key_rows[kForwardRow].second);
    // Stands for the update after the prompt opened; until then a captured key is ignored.
    arm_key_prompt(d);
    capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, kDeviceKeyboard, static_cast<std::uint8_t>(KeyCode::KeyG));
    // The new key is in the options at once, before OK; OK is what brings it into the file.
    EXPECT_EQ(rig.options.bindings[kForward].alternate, key_input(KeyCode::KeyG));
    EXPECT_TRUE(rig.click(d.buttonOk));

    // Read afresh from the file, so the checks below compare what was written with what is in
    // memory.
    const GameOptions again = settings_load();
    EXPECT_EQ(again.bindings, rig.options.bindings);
    EXPECT_EQ(again.bindings.size(), kInputActionCount);
    EXPECT_EQ(again.game, rig.options.game);
    EXPECT_EQ(again.game.last_terrain, 3);
    EXPECT_EQ(again.video.window_x, 44);
    EXPECT_EQ(again.audio, rig.options.audio);
}

TEST_F(OptionsFile, CancelAfterApplyKeepsWhatApplyStored) {
    Rig rig;
    rig.options = settings_load();
    rig.options.display_list = display_list();
    OptionsDialog& d = rig.open();
    rig.drag(d.sliderEffect, 40.0f);
    EXPECT_FALSE(rig.click(d.buttonApply));
    // Changed after Apply and not stored, so Cancel has to drop it.
    rig.drag(d.sliderEffect, 90.0f);
    EXPECT_TRUE(rig.click(d.buttonCancel));
    // Cancel goes back to the last stored volume, the 40 from Apply, not to the one from when the
    // dialog opened.
    EXPECT_EQ(rig.options.audio.effect_volume, 40);
    EXPECT_EQ(settings_load().audio.effect_volume, 40);
}

// A settings file that cannot be written (its folder is a plain file here,
// which fails for every user) is said in the dialog, above the buttons: OK
// keeps the dialog open, and the notice goes once a store succeeds.
TEST_F(OptionsFile, AStoreThatFailsIsSaidInTheDialog) {
    const std::filesystem::path taken = tmp.path() / "taken";
    testing::write_text(taken, "x");
    const std::filesystem::path unwritable = taken / "settings.txt";
    // Takes the place of the fixture's own path for the rest of this test.
    testing::ScopedEnv here{{"HOLLENMARK_SETTINGS", unwritable.string()}};
    Rig rig;
    rig.options = settings_load();
    rig.options.display_list = display_list();
    OptionsDialog& d = rig.open();
    // The notice is not part of the dialog's resources; it comes into being with the first store
    // that fails.
    EXPECT_FALSE(ui::find_node_by_name(rig.ui, d.root, kNotStoredText));
    rig.drag(d.sliderEffect, 40.0f);

    EXPECT_FALSE(rig.click(d.buttonOk));  // still open
    const auto notice = ui::find_node_by_name(rig.ui, d.root, kNotStoredText);
    ASSERT_TRUE(notice);
    // The end of the message is the system's own text for a path that leads through a plain file.
    EXPECT_EQ(shown_text(rig.ui, *notice), "The settings were not stored: " + unwritable.string() + ": Not a directory");
    EXPECT_EQ(rig.ui.nodes[*notice].flags & ui::kHidden, 0u);
    // In the column that holds the buttons' row, just above it.
    const auto buttons = ui::find_node_by_name(rig.ui, d.root, "buttons");
    ASSERT_TRUE(buttons);
    bool above = false;
    // Looks for a parent that has the notice and, directly after it, the buttons' row among its
    // children. The check of at + 1 keeps at[1] inside the list when the notice is the last child.
    rig.ui.nodes.for_each([&](ui::NodeId, const ui::UiNode& n) {
        const auto at = std::find(n.children.begin(), n.children.end(), *notice);
        if (at != n.children.end() && at + 1 != n.children.end() && at[1] == *buttons) above = true;
    });
    EXPECT_TRUE(above);
    EXPECT_EQ(rig.options.audio.effect_volume, 40);  // kept in memory all the same

    EXPECT_FALSE(rig.click(d.buttonApply));  // tried again, told again
    EXPECT_EQ(rig.ui.nodes[*notice].flags & ui::kHidden, 0u);

    std::filesystem::remove(taken);
    // Apply gives false whether or not it could store, so the success shows in the hidden notice
    // and in the file.
    EXPECT_FALSE(rig.click(d.buttonApply));
    // The notice is hidden, not removed, so its node id from the first failure is still good here.
    EXPECT_NE(rig.ui.nodes[*notice].flags & ui::kHidden, 0u);
    EXPECT_EQ(settings_load().audio.effect_volume, 40);
    EXPECT_TRUE(rig.click(d.buttonOk));
}

TEST(OptionsKeys, TheListShowsNamesAndKeysOfEveryRow) {
    Rig rig;
    OptionsDialog& d = rig.open();
    // Stops the test when rows are missing, since the lines below index them.
    ASSERT_EQ(d.key_rows.size(), static_cast<std::size_t>(datagen::kOptionsKeyRows));
    EXPECT_EQ(rig.key_text(d.key_rows[kForwardRow].first), "W");
    EXPECT_EQ(rig.key_text(d.key_rows[kForwardRow].second), "None");
    EXPECT_EQ(rig.key_text(d.key_rows[0].first), "Left button");
    const auto list = ui::find_node_by_name(rig.ui, d.root, "inputList");
    const auto* table = ui::control_as<ui::TableControl>(rig.ui.nodes[*list]);
    // Column 0 holds the action's name, and the table numbers its rows as key_rows does.
    for (const ui::TableCell& c : table->cells)
        if (c.column == 0 && c.row == kForwardRow) {
            EXPECT_EQ(shown_text(rig.ui, c.node), "Forward");
        }
}

TEST(OptionsKeys, AReleaseCountsFromTheUpdateAfterThePromptOpened) {
    Rig rig;
    OptionsDialog& d = rig.open();
    rig.click(d.key_rows[kForwardRow].first);
    ASSERT_TRUE(std::holds_alternative<rebind_prompt::PressKey>(d.rebind));
    EXPECT_EQ(rig.prompt_text("inputBindText"), "Press a key or mouse button for Forward.");
    const KeyBinding g = key_input(KeyCode::KeyG);
    // Sent before arm_key_prompt, so it must change nothing. Otherwise the release of the click
    // that opened the prompt would itself be taken as the new key.
    capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, g.device, g.code);
    EXPECT_TRUE(std::holds_alternative<rebind_prompt::PressKey>(d.rebind));  // the click's own release
    arm_key_prompt(d);
    // The wheel, a mouse axis and codes past the keyboard's are no keys.
    for (const KeyBinding ignored : {mouse_input(MouseCode::Wheel), mouse_input(MouseCode::DeltaX),
                                     KeyBinding{kDeviceKeyboard, 105}, KeyBinding{kDeviceGamepad, 3}})
        capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, ignored.device, ignored.code);
    EXPECT_TRUE(std::holds_alternative<rebind_prompt::PressKey>(d.rebind));
    // Cancel while it waits does nothing.
    EXPECT_FALSE(options_cancel_input(d, rig.ui, rig.options, rig.dialogs));
    EXPECT_TRUE(std::holds_alternative<rebind_prompt::PressKey>(d.rebind));
    capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, g.device, g.code);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.rebind));
    EXPECT_EQ(rig.options.bindings[kForward].primary, g);
    EXPECT_EQ(rig.key_text(d.key_rows[kForwardRow].first), "G");
    // The options dialog is the one that is left.
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);  // the prompt closed
}

TEST(OptionsKeys, TheActionsOwnKeyMovesToTheOtherSlotWithoutAsking) {
    Rig rig;
    OptionsDialog& d = rig.open();
    rig.click(d.key_rows[kForwardRow].second);
    arm_key_prompt(d);
    // W is the key that Forward holds in its first slot by default, and the prompt was opened for
    // its second.
    const KeyBinding w = key_input(KeyCode::KeyW);
    capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, w.device, w.code);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.rebind));
    // The key moves rather than being held twice, so the first slot ends up empty. No question
    // comes up, as no other action loses a key.
    EXPECT_EQ(rig.options.bindings[kForward].primary, std::nullopt);
    EXPECT_EQ(rig.options.bindings[kForward].alternate, w);
}

TEST(OptionsKeys, AKeyOfAnotherActionAsksFirst) {
    // With and without the action names: actions whose names cannot be read
    // still ask before a key changes hands.
    for (const bool names : {true, false}) {
        for (const bool confirm : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "names " << names << " confirm " << confirm);
            Rig rig(options_package(names));
            OptionsDialog& d = rig.open();
            // A copy to show that the bindings stay untouched while the question is open, and
            // after No.
            const std::vector<InputBinding> before = rig.options.bindings;
            rig.click(d.key_rows[kForwardRow].first);
            arm_key_prompt(d);
            const KeyBinding insert = key_input(KeyCode::Insert);
            capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, insert.device, insert.code);
            // Points into d.rebind, so it is good until the answer below changes that state.
            const auto* taken = std::get_if<rebind_prompt::KeyTaken>(&d.rebind);
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->holder, kZoomIn);
            // The sentence is built from the actions' names, so its wording is checked just where
            // they can be read.
            if (names) {
                EXPECT_EQ(rig.prompt_text("inputBoundText"), "Insert is bound to Zoom in. Move it to Forward?");
            }
            EXPECT_EQ(rig.options.bindings, before);
            rig.click(rig.prompt_button(confirm ? "buttonYes" : "buttonNo"));
            EXPECT_TRUE(std::holds_alternative<std::monostate>(d.rebind));
            EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
            if (confirm) {
                // The two actions do not swap keys: Zoom in loses Insert and gets nothing in
                // return.
                EXPECT_EQ(rig.options.bindings[kZoomIn].primary, std::nullopt);
                EXPECT_EQ(rig.options.bindings[kForward].primary, insert);
                EXPECT_EQ(rig.key_text(d.key_rows[kForwardRow].first), "Insert");
            } else {
                EXPECT_EQ(rig.options.bindings, before);
            }
        }
    }
}

TEST(OptionsKeys, CancelInputClosesTheQuestionThenTheDialog) {
    Rig rig;
    OptionsDialog& d = rig.open();
    // Taken before the change below, which goes straight into the options without being stored;
    // Cancel has to bring these back.
    const std::vector<InputBinding> stored = rig.options.bindings;
    rig.options.bindings[kForward].alternate = key_input(KeyCode::KeyG);  // a rebinding not yet stored
    rig.click(d.key_rows[kForwardRow].first);
    arm_key_prompt(d);
    // Insert belongs to Zoom in, so this leads to the question and not straight to a binding.
    capture_rebind_key(d, rig.ui, rig.options, rig.dialogs, kDeviceKeyboard, static_cast<std::uint8_t>(KeyCode::Insert));
    ASSERT_TRUE(std::holds_alternative<rebind_prompt::KeyTaken>(d.rebind));
    // False, as the options dialog stays open: this cancel answers the question alone. While the
    // prompt still waits for a key, cancel does nothing at all.
    EXPECT_FALSE(options_cancel_input(d, rig.ui, rig.options, rig.dialogs));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.rebind));
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
    // With no prompt open the same input acts as the Cancel button, so it also takes back the
    // rebinding.
    EXPECT_TRUE(options_cancel_input(d, rig.ui, rig.options, rig.dialogs));
    EXPECT_EQ(rig.options.bindings, stored);
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
}

TEST(OptionsKeys, ConfirmInTheKeyPromptUnbindsTheSlot) {
    Rig rig;
    OptionsDialog& d = rig.open();
    rig.click(d.key_rows[kForwardRow].first);
    // While the prompt is open the dialog's own buttons do nothing.
    EXPECT_FALSE(rig.click(d.buttonOk));
    EXPECT_EQ(rig.dialogs.dialogs.size(), 2u);
    // The prompt's own OK, found from the topmost dialog. It is a click and not a captured key, so
    // the prompt need not be armed first.
    rig.click(rig.prompt_button("buttonOk"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.rebind));
    // Confirming without a key empties the slot that was clicked, which held W.
    EXPECT_EQ(rig.options.bindings[kForward].primary, std::nullopt);
    EXPECT_EQ(rig.key_text(d.key_rows[kForwardRow].first), "None");
}

}  // namespace
}  // namespace options_tests
}  // namespace hm::app

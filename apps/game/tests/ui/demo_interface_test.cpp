// The demo data set carries what the toolbar, the pause menu and the event
// notifications need: a game on it shows all three.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/ui/event_notify.hpp"
#include "hm/app/ui/pause_menu.hpp"
#include "hm/app/ui/toolbar.hpp"
#include "hm/audio/scene.hpp"
#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/registry/registry.hpp"

namespace hm::app {
namespace demo_interface_tests {
namespace {

// Mounts the built-in demo package and takes one UI context and one dialog stack through the
// toolbar, the pause menu and the event notifications in turn. The package must be mounted before
// the registry is built and the context made, as both read its index. Each part is opened on the
// shared stack and then checked for the nodes it needs. Where a later step dereferences a result,
// an ASSERT stops the test first.
TEST(DemoInterface, ToolbarPauseMenuAndNotifications) {
    const std::span<const std::uint8_t> demo = demo_package();
    // The parser takes a vector of its own, so the demo's bytes are copied out of the span.
    auto package = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    ASSERT_TRUE(package);
    auto index = std::make_shared<formats::ResourceIndex>();
    formats::pkg_mount(*index, std::move(*package));
    // The registry's walk starts where the application's does.
    const formats::ResourceRegistry registry = formats::registry_build(*index, formats::registry_collect_lists({}));
    ui::UiContext ui = ui::new_ui_context(index);
    DialogStack dialogs = new_dialog_state(ui);

    ToolbarState toolbar =
        build_toolbar_contents(*index, registry, {}, [](ui::UiContext&, const std::optional<KeyBinding>&) {
            return std::string("key");
        });
    EXPECT_EQ(toolbar.entries.size(), datagen::standard_toolbar_entries().size());
    set_toolbar_bindings(toolbar, ui, dialogs, {});
    ASSERT_TRUE(toolbar.root_panel);
    EXPECT_EQ(toolbar.root_panel->entry_nodes.size(), 11u);
    // An entry node is a pair: the UI node, then the index of its entry in toolbar.entries.
    const ui::NodeId menu = toolbar.root_panel->entry_nodes.front().first;
    EXPECT_EQ(ui.nodes[menu].name, "buildMenu");
    // The click is answered with false although it opens the flyout, so the flyout itself is
    // checked next.
    EXPECT_FALSE(toolbar_event(toolbar, ui, dialogs, menu));
    ASSERT_TRUE(toolbar.flyout);
    std::size_t limited = 0;
    for (const auto& [node, entry] : toolbar.flyout->entry_nodes) {
        ASSERT_TRUE(toolbar.entries[entry].description) << ui.nodes[node].name;
        // Counts the entries with a limit of exactly 1; one of the flyout's three has it.
        limited += toolbar.entries[entry].description->limit == 1 ? 1 : 0;
    }
    EXPECT_EQ(toolbar.flyout->entry_nodes.size(), 3u);
    EXPECT_EQ(limited, 1u);

    AudioSystem audio;
    audio.scene = audio::audio_scene_new();
    const auto pause = open_pause_menu(ui, dialogs, audio, false, 0);
    ASSERT_TRUE(pause);
    for (const std::string& name : datagen::pause_button_names())
        EXPECT_TRUE(ui::find_node_by_name(ui, *pause, name)) << name;
    close_pause_menu(ui, dialogs, audio, *pause);

    game::EventLog log;
    // Opened while the log is still empty, so the goal pushed below is the one event that can pop
    // up.
    auto notify = open_event_notify(ui, dialogs, log);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->capacity, datagen::kNotifySlots);
    for (const NotifySlot& slot : notify->slots) {
        EXPECT_TRUE(slot.image);
        EXPECT_TRUE(slot.button);
    }
    game::TownEvent goal;
    goal.kind = 26;
    goal.severity = 4;
    goal.icon = 10;
    goal.category = 12;
    goal.stored_text = "Goal: met";
    log.entries.push_back(goal);
    // One frame of a sixtieth of a second is enough to raise the popup.
    EXPECT_TRUE(show_event_popups(*notify, ui, dialogs, log, 1.0f / 60, 0));
    ASSERT_EQ(notify->popups.size(), 1u);
    EXPECT_TRUE(notify->popups[0].ok);
}

}  // namespace
}  // namespace demo_interface_tests
}  // namespace hm::app

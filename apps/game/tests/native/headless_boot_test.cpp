// The headless set-up over the application context, and the boot of the
// built-in demo data through its splash and loading dialog to the menu.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"

namespace hm::app {
namespace {

// The span from demo_package only views the bytes, so they are copied into a vector that the
// package owns.
std::vector<BasePackage> headless_demo_packages() {
    const std::span<const std::uint8_t> demo = demo_package();
    return {{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
}

TEST(HeadlessSetUp, OptionsAreTheBuiltInDefaults) {
    const GameOptions o = headless_options();
    EXPECT_TRUE(o.store.entries.empty());
    EXPECT_FALSE(o.store.persist);  // the user's settings file is never written
    EXPECT_EQ(o.audio, AudioOptions{});
    // Comparing with AudioOptions{} would still pass if the default itself changed, so this pins
    // one value.
    EXPECT_EQ(o.audio.music_volume, 50);
    EXPECT_EQ(o.input, InputOptions{});
    EXPECT_EQ(o.game, GameplayOptions{});
    EXPECT_EQ(o.video, VideoOptions{});
    EXPECT_EQ(o.bindings, default_input_bindings());
    // Asserted, not expected: the test must stop here before index 0 is read from an empty list.
    ASSERT_EQ(o.display_list.adapters.size(), 1u);
    EXPECT_EQ(o.display_list.adapters[0].name, "Default");
    ASSERT_EQ(o.display_list.adapters[0].outputs.size(), 1u);
    EXPECT_EQ(o.display_list.adapters[0].outputs[0].name, "Default");
    EXPECT_EQ(o.display_list.adapters[0].outputs[0].modes,
              (std::vector<VideoMode>{VideoMode{1280, 720, {{60, 1}}}}));
    // The braces make a list holding the single count 1.
    EXPECT_EQ(o.display_list.multisample_counts, std::vector<std::uint8_t>{1});
    EXPECT_EQ(o.display_list.monitor_present, 0u);
}

TEST(HeadlessSetUp, TheDemoDataBootsToTheMenu) {
    auto made = headless_context(headless_demo_packages(), std::nullopt);
    ASSERT_TRUE(made) << made.error();
    // This refers into `made`, which must outlive every use of it.
    AppContext& app = *made;
    int updates = 0;
    bool splash_shown = false;
    // The current screen is looked up afresh after each update, since an update can replace it.
    while (app.screens.current->name() != "Game/Menu") {
        app_update(app, 0.016666f);
        // A boot that never reaches the menu fails at the 400th update, about 6.7 s of game time,
        // instead of looping forever.
        ASSERT_LT(++updates, 400);
        // The flag stays set once any update leaves exactly one dialog open; a screen may have no
        // stack at all.
        if (DialogStack* stack = app.screens.current->dialogs(); stack && stack->dialogs.size() == 1) splash_shown = true;
    }
    EXPECT_TRUE(splash_shown);
    ASSERT_TRUE(app.global);
    // The defaults stand second, where the new-game dialog selects them.
    const auto names = [](const auto& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    };
    // Whole lists are compared, so order and length matter too: Fair and Medium must sit at index
    // 1.
    EXPECT_EQ(names(app.global->climates), (std::vector<std::string>{"Cold", "Fair"}));
    EXPECT_EQ(names(app.global->start_conditions), (std::vector<std::string>{"Easy", "Medium", "Hard"}));
    EXPECT_EQ(names(app.global->terrains), (std::vector<std::string>{"Valleys"}));
}

}  // namespace
}  // namespace hm::app

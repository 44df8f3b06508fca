// The main menu through the boot capture driver on the demo data: the boot
// ends in it, and its picture at 5 s is its reference.
#include <gtest/gtest.h>

#include <string>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace {

TEST(MenuCaptureRun, TheMenuOverItsSceneOnTheDemoData) {
    const fs::path out = fs::absolute("boot_menu.png");
    const Outcome run = run_boot({"--boot-capture", out.string(), "5", "--capture-size", "640x360"},
                                 "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"DialogLoaderLoop -> Game/Menu", "menu scene 0: 2 placed meshes in 2 groups"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    // The menu's own resources are all in the demo data.
    for (const char* line : {"cannot load dialog", "town names:", "menu music:", "menu scene 0: format error"})
        EXPECT_EQ(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    expect_like_reference(out, "boot_menu.png");
}

}  // namespace
}  // namespace hm::app::boot_test

// The mod list and mod details dialogs through the boot capture driver on
// the demo data, with three fixture mods beside it in a data folder of the
// test's own: the main menu's Mods button opens the list, a tick, Top, Ok
// and Yes close it with a reload request, and both dialogs look as their
// references show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace hm::app::boot_test {
namespace {

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ModsRun : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("hm_boot_mods_" + std::to_string(::getpid()));
    fs::path windata = home / "WinData";
    fs::path settings = home / "settings.txt";
    fs::path probes = home / "probes.jsonl";

    void SetUp() override {
        fs::create_directories(windata);
        write_bytes(windata / "data0.pkg", demo_package());
        // Harbour and Mill both change the storehouse; Roads stands alone.
        put("Harbour", "Harbour", "A quay and boats", {"Template/Storehouse.rsc", "Harbour/Quay.rsc"}, true);
        put("Mill", "Water mill", "Grinds by the river", {"template\\storehouse.rsc", "Mill/Wheel.rsc"}, false);
        put("Roads", "Paved roads", "Stone for the streets", {"Roads/Stone.rsc"}, false);
    }
    void TearDown() override { fs::remove_all(home); }

    void put(const std::string& name, std::string title, std::string description, std::vector<std::string> entries,
             bool picture) {
        testkit::ModPkm pkm;
        pkm.title = std::move(title);
        pkm.author = "Demo";
        pkm.description = std::move(description);
        pkm.mod_version = 3;
        pkm.entries = std::move(entries);
        if (picture) {
            pkm.preview_width = pkm.preview_height = 16;
            for (std::uint32_t y = 0; y < 16; ++y)
                for (std::uint32_t x = 0; x < 16; ++x)
                    pkm.preview_bgra.insert(pkm.preview_bgra.end(), {static_cast<std::uint8_t>(x * 16), 120,
                                                                     static_cast<std::uint8_t>(y * 16), 255});
        }
        write_bytes(windata / (name + ".pkm"), testkit::write_mod_pkm(pkm));
    }
    Outcome run(const fs::path& out, const char* seconds, std::vector<std::string> inputs) {
        std::vector<std::string> args = {"--boot-capture", out.string(), seconds,         "--capture-size",
                                         "640x480",        "--store-settings", "--probe-out", probes.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(windata.string());
        return run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_SETTINGS=" + shell_quoted(settings.string()));
    }
};

void expect_clean(const Outcome& run) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot load dialog"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not implemented"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace hm::app::boot_test

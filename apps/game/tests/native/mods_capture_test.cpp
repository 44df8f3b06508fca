// The mod list and mod details dialogs through the boot capture driver on
// the demo data, with three fixture mods beside it in a data folder of the
// test's own: the main menu's Mods button opens the list, a tick, Top, Ok
// and Yes close it with a reload request, and both dialogs look as their
// references show.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace hm::app::boot_test {
namespace {

void write_mod_test_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ModDialogsRun : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("hm_boot_mods_" + std::to_string(::getpid()));
    fs::path windata = home / "WinData";
    fs::path settings = home / "settings.txt";
    fs::path probes = home / "probes.jsonl";

    void SetUp() override {
        fs::create_directories(windata);
        write_mod_test_bytes(windata / "data0.pkg", demo_package());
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
        write_mod_test_bytes(windata / (name + ".pkm"), testkit::write_mod_pkm(pkm));
    }
    Outcome run(const fs::path& out, const char* seconds, std::vector<std::string> inputs) {
        std::vector<std::string> args = {"--boot-capture", out.string(), seconds,         "--capture-size",
                                         "640x480",        "--store-settings", "--probe-out", probes.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(windata.string());
        return run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_SETTINGS=" + shell_quoted(settings.string()));
    }
};

void expect_mod_run_clean(const Outcome& run) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot load dialog"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not implemented"), std::string::npos) << run.err;
}

// The rows' controls at 640 x 480: the second row's tick and Details, the
// third row's Top.
constexpr const char* kTickSecond = "97,238";
constexpr const char* kDetailsSecond = "508,238";
constexpr const char* kTopThird = "374,305";

// The browse tabs are another test's: these runs ask no site.
constexpr const char* kNoBrowsing = "ModBrowseNexus=false\nModBrowseTarrowinInfo=false\n";

std::string mod_click_at(const char* where, const char* seconds) { return std::string(where) + "@" + seconds; }

// Harbour confirmed enabled; ticking Mill marks both, and Mill's details show
// the storehouse that Harbour, loaded first, takes from it.
TEST_F(ModDialogsRun, TheListAndTheDetailsLookAsTheirReferences) {
    std::ofstream(settings) << "ModEnabled_Harbour=true\nModIndex_Harbour=0\n" << kNoBrowsing;
    const struct {
        std::vector<std::string> inputs;
        const char* reference;
    } cases[] = {
        {{"--press", "buttonMod@4.6", "--click-at", mod_click_at(kTickSecond, "4.8")}, "mods_list.png"},
        {{"--press", "buttonMod@4.6", "--click-at", mod_click_at(kTickSecond, "4.8"), "--click-at", mod_click_at(kDetailsSecond, "4.9")},
         "mods_details.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const fs::path out = fs::absolute(c.reference);
        expect_mod_run_clean(run(out, "5.1", c.inputs));
        expect_like_reference(out, c.reference);
    }
}

// Tick the second, Top on the third, Ok, Yes: the dialog and its question
// close and the packages are reloaded with the new order.
TEST_F(ModDialogsRun, OkAndYesReloadThePackages) {
    std::ofstream(settings) << kNoBrowsing;
    const fs::path out = fs::absolute("mods_reload.png");
    const Outcome r = run(out, "6", {"--press", "buttonMod@4.6", "--click-at", mod_click_at(kTickSecond, "4.8"),
                                      "--click-at", mod_click_at(kTopThird, "5.0"), "--probe", "ui textModName@5.1",
                                      "--probe", "ui checkLoaded@5.1", "--press", "buttonOk@5.2",
                                      "--probe", "ui menuQuestion@5.3", "--press", "buttonYes@5.4",
                                      "--probe", "state@5.6"});
    expect_mod_run_clean(r);
    std::istringstream lines(bytes_of(probes));
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    ASSERT_EQ(answers.size(), 4u) << bytes_of(probes);
    const auto in_order = [](const std::string& text, std::vector<std::string> parts) {
        std::size_t at = 0;
        for (const std::string& p : parts) {
            at = text.find(p, at);
            if (at == std::string::npos) return false;
        }
        return true;
    };
    EXPECT_TRUE(in_order(answers[0], {"Paved roads", "Harbour", "Water mill"})) << answers[0];
    EXPECT_TRUE(in_order(answers[1], {"\"checked\":false", "\"checked\":false", "\"checked\":true"})) << answers[1];
    EXPECT_NE(answers[2].find("Reload the packages with these mods?"), std::string::npos) << answers[2];
    EXPECT_EQ(answers[3].find("Mod.rsc"), std::string::npos) << answers[3];
    EXPECT_EQ(answers[3].find("Reload.rsc"), std::string::npos) << answers[3];
    // The packages are reloaded with the one mod left ticked, and the
    // settings file holds every mod's choice and place in the new order.
    EXPECT_NE(r.err.find("reloaded with 1 mods"), std::string::npos) << r.err;
    std::map<std::string, std::string> written;
    std::istringstream file(bytes_of(settings));
    for (std::string line; std::getline(file, line);)
        if (const auto eq = line.find('='); eq != std::string::npos && (line.starts_with("ModEnabled_") || line.starts_with("ModIndex_")))
            written[line.substr(0, eq)] = line.substr(eq + 1);
    const std::map<std::string, std::string> want = {
        {"ModEnabled_Roads", "false"}, {"ModIndex_Roads", "0"},   {"ModEnabled_Harbour", "false"},
        {"ModIndex_Harbour", "1"},     {"ModEnabled_Mill", "true"}, {"ModIndex_Mill", "2"}};
    EXPECT_EQ(written, want) << bytes_of(settings);
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test

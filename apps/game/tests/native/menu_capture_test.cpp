// The main menu through the boot capture driver on the demo data: the boot
// ends in it, its picture at 5 s is its reference, and scripted presses,
// typing and probes drive it to quit or into a new game.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"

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

// The dialogs the menu opens, pictured over its scene a little after
// their button is pressed.
TEST(MenuCaptureRun, TheNewGameAndTheBusyLoadDialogs) {
    const struct {
        const char* press;
        const char* seconds;
        const char* reference;
    } cases[] = {
        {"buttonNew@4.6", "4.8", "boot_menu_new_game.png"},
        {"buttonLoad@4.6", "4.7", "boot_menu_load_busy.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const fs::path out = fs::absolute(c.reference);
        const Outcome run = run_boot({"--boot-capture", out.string(), c.seconds, "--capture-size", "640x360",
                                      "--press", c.press},
                                     "HOLLENMARK_MENU_SCENE=0");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
        expect_like_reference(out, c.reference);
    }
}

bool has_dialog(const nlohmann::json& state, const std::string& part) {
    if (!state.contains("dialogs")) return false;
    for (const auto& d : state["dialogs"])
        if (d.is_string() && d.get<std::string>().find(part) != std::string::npos) return true;
    return false;
}

// What a state probe must show at its time: the loop, whether the program
// quits, and a dialog whose name holds a part (none: not looked at).
struct StateWant {
    double t;
    const char* loop;
    bool quit;
    const char* dialog;
};

struct MenuRunCase {
    const char* what;
    std::vector<std::string> inputs;  // timed options; a state probe is added for each want
    std::vector<StateWant> wants;
    std::vector<const char*> log_lines;
};

TEST(MenuCaptureRun, ScriptedInputDrivesTheMenu) {
    const MenuRunCase cases[] = {
        {"the menu is up", {}, {{4.5, "Game/Menu", false, "MainMenu"}}, {}},
        {"Quit", {"--press", "buttonQuit@4.6"}, {{4.5, "Game/Menu", false, "MainMenu"}, {4.8, "Game/Menu", true, ""}}, {}},
        {"a new game named in its dialog",
         {"--press", "buttonNew@4.6", "--text", "editName=Ashford@4.8", "--press", "buttonOk@4.9"},
         {{4.7, "Game/Menu", false, "NewGame"}, {5.2, "DialogLoaderLoop", false, "Loading"}, {6.5, "Game/Game", false, ""}},
         {"new game: Ashford / ", "DialogLoaderLoop -> Game/Game"}},
    };
    for (const MenuRunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = fs::absolute("boot_menu_run.png");
        const fs::path probes = fs::absolute("boot_menu_run.jsonl");
        fs::remove(probes);
        std::vector<std::string> args = {"--boot-capture", out.string(), "7", "--capture-size", "320x200",
                                         "--probe-out", probes.string()};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        for (const StateWant& w : c.wants) {
            args.push_back("--probe");
            args.push_back("state@" + nlohmann::json(w.t).dump());
        }
        const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0");
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = probe_lines(probes);
        ASSERT_EQ(lines.size(), c.wants.size()) << bytes_of(probes);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const StateWant& w = c.wants[i];
            SCOPED_TRACE(w.t);
            ASSERT_TRUE(lines[i].contains("ok")) << lines[i].dump();
            const nlohmann::json& state = lines[i]["ok"];
            EXPECT_EQ(state["loop"], w.loop) << state.dump();
            EXPECT_EQ(state["quit"], w.quit) << state.dump();
            if (*w.dialog != '\0') {
                EXPECT_TRUE(has_dialog(state, w.dialog)) << state.dump();
            }
        }
        for (const char* line : c.log_lines) EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
        EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
        fs::remove(probes);
    }
}

// The dialogs' tick runs every update of the menu: a wheel notch over the
// options' key list scrolls it by a third of its view, over a few updates,
// and back; the town name's caret in the new-game dialog blinks every half
// second once the name is typed.
TEST(MenuCaptureRun, TheWheelScrollsTheKeyListAndTheCaretBlinks) {
    const fs::path out = fs::absolute("boot_menu_tick.png");
    const fs::path probes = fs::absolute("boot_menu_tick.jsonl");
    fs::remove(probes);
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "7.9", "--capture-size", "640x480", "--probe-out", probes.string(),
         "--press", "buttonOptions@4.6", "--press", "tabKeys@4.7", "--probe", "ui textInputKey@4.8",
         "--move", "320,250@4.9", "--wheel", "-1@5.0", "--probe", "ui textInputKey@5.5",
         "--wheel", "1@5.6", "--probe", "ui textInputKey@6.1", "--press", "buttonCancel@6.2",
         "--press", "buttonNew@6.4", "--text", "editName=Ashford@6.6", "--probe", "ui editName@6.7",
         "--probe", "ui editName@7.3", "--probe", "ui editName@7.8"},
        "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 6u) << bytes_of(probes);
    const auto first_key_top = [&](std::size_t i) { return lines[i]["ok"].at(0)["rect"][1].get<int>(); };
    const int top = first_key_top(0);
    const int scrolled = first_key_top(1);
    EXPECT_LT(scrolled, top - 50) << lines[1].dump();
    EXPECT_EQ(first_key_top(2), top) << lines[2].dump();
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(lines[i]["ok"].at(0)["text"], "Ashford") << lines[i].dump();
    EXPECT_EQ(lines[3]["ok"].at(0)["caret"], true) << lines[3].dump();
    EXPECT_EQ(lines[4]["ok"].at(0)["caret"], false) << lines[4].dump();
    EXPECT_EQ(lines[5]["ok"].at(0)["caret"], true) << lines[5].dump();
    fs::remove(probes);
    fs::remove(out);
}

// A demo town saved after a few game minutes, loaded from the main menu by
// the `load PATH` script: the menu hands over through the loading dialog to
// the game, whose town probe shows the town that was saved.
TEST(MenuCaptureRun, ASaveLoadedFromTheMenuShowsTheSavedTown) {
    const std::span<const std::uint8_t> demo = demo_package();
    auto context =
        headless_context({{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}}, std::nullopt);
    ASSERT_TRUE(context) << context.error();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(*context->resources, params);
    ASSERT_TRUE(game) << game.error();
    run_steps(game->sim, *context->resources, params, 3600);
    const auto file = new_town_save_file(*game, *context->resources, params);
    ASSERT_TRUE(file) << file.error();
    const fs::path save = fs::absolute("menu_load_run.sav");
    {
        std::ofstream out(save, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    }
    const game::Town& town = *game->sim.town;
    std::uint64_t living = 0;
    for (const game::CitizenBase& c : town.citizens) living += c.alive ? 1 : 0;

    const fs::path out = fs::absolute("menu_load_run.png");
    const fs::path probes = fs::absolute("menu_load_run.jsonl");
    fs::remove(probes);
    const Outcome run = run_boot({"--boot-capture", out.string(), "7", "--capture-size", "320x200", "--probe-out",
                                  probes.string(), "--script", "load " + save.string() + "@4.6", "--probe",
                                  "state@5.0", "--probe", "state@6.5", "--probe", "town@6.6"},
                                 "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 3u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
    EXPECT_EQ(lines[0]["ok"]["loop"], "DialogLoaderLoop") << lines[0].dump();
    EXPECT_EQ(lines[1]["ok"]["loop"], "Game/Game") << lines[1].dump();
    const nlohmann::json& shown = lines[2]["ok"];
    EXPECT_EQ(shown["name"], params.town_name) << shown.dump();
    EXPECT_EQ(shown["year"], game->sim.calendar.year) << shown.dump();
    EXPECT_EQ(shown["population"], living) << shown.dump();
    EXPECT_EQ(shown["buildings"], town.sites.size()) << shown.dump();
    EXPECT_NE(run.err.find("DialogLoaderLoop -> Game/Game"), std::string::npos) << run.err;
    fs::remove(probes);
    fs::remove(save);
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test

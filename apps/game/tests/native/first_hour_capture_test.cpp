// The demo's first hour played with the pointer alone, in one boot capture at
// 800 × 480: a new town, a house, a woodcutter's hut and a road placed from
// the build menu, the house's site window, builders and woodcutters hired in
// the town hall's window (opened by the toolbar's town button), every
// utility window of the toolbar opened, dragged by its title, closed and
// reopened where it was left, the pause menu, the game sped up until the
// house stands, saved, left for the main menu and loaded again, then the
// first scenario started and its goals shown over the pause menu. The game's
// own screenshot key takes a picture of each step; the windows' texts are
// read off them, and the controls of the save dialog, the scenario list and
// the goal window are found inside their frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace first_hour {
namespace {

// Where the controls are drawn at 800 × 480 (seed 7); the probes below check
// that each click did what it stands for.
struct Spot {
    int x, y;
};
constexpr Spot kNew{123, 128}, kFound{478, 359};
constexpr Spot kBuildMenu{270, 460}, kEvents{304, 460}, kOptions{338, 460}, kTownInfo{372, 460}, kFaster{610, 460};
constexpr Spot kHouseEntry{168, 420}, kWoodcutterEntry{270, 420}, kRoadEntry{372, 420};
constexpr Spot kHouseSpot{180, 300}, kWoodcutterSpot{250, 365}, kRoadFrom{300, 380}, kRoadTo{480, 380};
constexpr Spot kJobsTab{353, 104}, kBuilderUp{407, 176}, kWoodcutterUp{408, 240};
constexpr Spot kHallTitle{320, 12}, kHallMoved{420, 150};
constexpr Spot kResume{400, 144}, kMainMenu{400, 168}, kGoals{400, 264}, kPauseSave{400, 312};
constexpr Spot kSaveButton{244, 354}, kSaveBack{556, 354};
constexpr Spot kMenuLoad{123, 156}, kFirstSave{306, 167}, kLoadButton{244, 358};
constexpr Spot kMenuScenario{123, 240}, kFirstScenario{290, 185}, kStart{323, 312};
// A utility window opens at the top left; its title bar is grabbed here.
constexpr Spot kUtilityTitle{40, 12};

struct Utility {
    const char* name;    // its toolbar entry
    const char* dialog;  // its dialog's file
    Spot button;
    Spot moved;        // where its title is dropped
    std::vector<std::string> reads;  // texts its picture shows
};

const std::vector<Utility>& utilities() {
    static const std::vector<Utility> list = {
        {"utilityEvents", "EventLog", kEvents, {300, 40}, {"Event log", "Notify me of", "Deaths", "Newest"}},
        {"utilityStatus", "StatusBar", {644, 460}, {420, 60}, {"Town of", "Wood", "Firewood", "Food", "Health"}},
        {"utilityLimits", "Limits", {678, 460}, {500, 30}, {"Limits", "Wood", "Food"}},
        {"utilityProfessions", "Professions", {712, 460}, {460, 70}, {"Professions", "Laborer", "Builder", "Woodcutter"}},
        {"utilityMinimap", "Minimap", {746, 460}, {600, 20}, {"Map"}},
        {"utilityHelp", "Help", {780, 460}, {380, 80}, {"Help", "Getting started", "Back"}},
    };
    return list;
}

std::string at(Spot s) { return std::to_string(s.x) + "," + std::to_string(s.y); }
std::string when(double t) { return nlohmann::json(t).dump(); }

struct Script {
    std::vector<std::string> args;
    int screenshots = 0;

    void click(Spot s, double t) { add({"--move", at(s) + "@" + when(t - 0.03), "--click-at", at(s) + "@" + when(t)}); }
    void drag(Spot from, Spot to, double t) {
        const Spot mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        add({"--move", at(from) + "@" + when(t), "--mouse-down", at(from) + "@" + when(t + 0.05), "--move",
             at(mid) + "@" + when(t + 0.1), "--move", at(to) + "@" + when(t + 0.15), "--mouse-up",
             at(to) + "@" + when(t + 0.2)});
    }
    void probe(const std::string& what, double t) { add({"--probe", what + "@" + when(t)}); }
    // The game's screenshot key: the picture of this step, with its windows.
    int screenshot(double t) {
        add({"--hold", "Screenshot@" + when(t) + "-" + when(t + 0.05)});
        return screenshots++;
    }
    void add(std::initializer_list<std::string> more) { args.insert(args.end(), more); }
};

struct Step {
    std::string probe;
    std::size_t line = 0;
};

struct HourRun {
    fs::path home = fs::temp_directory_path() / ("hm_first_hour_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("first_hour_goals.png");
    Outcome run;
    std::vector<nlohmann::json> lines;
    std::map<std::string, std::size_t> at_probe;  // a named probe's line
    std::map<std::string, int> shot;              // a named step's screenshot
    std::map<std::string, Spot> moved;            // where each utility window was dropped

    HourRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        Script s;
        std::size_t probe_count = 0;
        const auto named = [&](const std::string& name, const std::string& what, double t) {
            s.probe(what, t);
            at_probe[name] = probe_count++;
        };
        s.add({"--boot-capture", picture.string(), "41.0", "--capture-size", "800x480", "--probe-out",
               probes.string()});
        // A new town from the main menu.
        s.click(kNew, 4.6);
        s.click(kFound, 4.9);
        // A house, a woodcutter's hut and a road from the build menu; the
        // road's entry clicked again puts its tool away.
        s.click(kBuildMenu, 6.8);
        s.click(kHouseEntry, 6.9);
        s.click(kHouseSpot, 7.0);
        s.click(kWoodcutterEntry, 7.1);
        s.click(kWoodcutterSpot, 7.2);
        s.click(kRoadEntry, 7.3);
        s.drag(kRoadFrom, kRoadTo, 7.35);
        s.click(kRoadEntry, 7.6);
        s.click(kBuildMenu, 7.7);
        named("placed", "buildings", 7.75);
        // The house's site: its window says what it still needs.
        s.click(kHouseSpot, 7.8);
        named("siteTitle", "ui labelTitle", 7.9);
        shot["site"] = s.screenshot(7.92);
        // The town hall's window from the toolbar; its jobs page hires two
        // builders and two woodcutters.
        s.click(kTownInfo, 8.0);
        named("hallTitle", "ui labelTitle", 8.1);
        s.click(kJobsTab, 8.2);
        for (const double t : {8.3, 8.4}) s.click(kBuilderUp, t);
        for (const double t : {8.5, 8.6}) s.click(kWoodcutterUp, t);
        named("hired", "citizens", 8.7);
        shot["hall"] = s.screenshot(8.72);
        named("hallBefore", "ui borderTitle", 8.78);
        s.drag(kHallTitle, kHallMoved, 8.8);
        named("hallMoved", "ui borderTitle", 9.05);
        // Each utility window: opened, its picture, dragged by its title,
        // closed by its button, opened again where it was left, closed.
        double t = 9.2;
        for (const Utility& u : utilities()) {
            s.click(u.button, t);
            named(std::string(u.name) + "Title", "ui labelTitle", t + 0.08);
            named(std::string(u.name) + "Open", "ui root", t + 0.09);
            shot[u.name] = s.screenshot(t + 0.1);
            s.drag(kUtilityTitle, u.moved, t + 0.2);
            s.click(u.button, t + 0.5);
            named(std::string(u.name) + "Closed", "state", t + 0.55);
            s.click(u.button, t + 0.6);
            named(std::string(u.name) + "Again", "ui borderTitle", t + 0.68);
            s.click(u.button, t + 0.75);
            moved[u.name] = u.moved;
            t += 0.9;
        }
        // The pause menu from the toolbar's options button.
        s.click(kOptions, t);
        named("pause", "state", t + 0.1);
        s.click(kResume, t + 0.3);
        // Ten times as fast, until the house stands.
        for (const double f : {t + 0.5, t + 0.6, t + 0.7}) s.click(kFaster, f);
        named("built", "buildings", 24.8);
        named("stock", "stock", 24.8);
        // Saved from the pause menu, then to the main menu and loaded again.
        s.click(kOptions, 25.0);
        s.click(kPauseSave, 25.3);
        for (const std::string node : {"root", "buttonSave", "buttonCancel"}) named("save " + node, "ui " + node, 26.2);
        s.click(kSaveButton, 26.3);
        s.click(kSaveBack, 27.0);
        s.click(kMainMenu, 28.3);
        s.click(kMenuLoad, 29.9);
        s.click(kFirstSave, 31.1);
        s.click(kLoadButton, 31.4);
        named("loaded", "buildings", 34.6);
        shot["loaded"] = s.screenshot(34.65);
        // The first scenario, and its goals from the pause menu.
        s.click(kOptions, 34.9);
        s.click(kMainMenu, 35.2);
        s.click(kMenuScenario, 36.8);
        s.click(kFirstScenario, 37.2);
        for (const std::string node : {"root", "buttonOk"}) named("scenarios " + node, "ui " + node, 37.3);
        s.click(kStart, 37.5);
        s.click(kOptions, 40.2);
        s.click(kGoals, 40.5);
        named("goalTitle", "ui textScenario", 40.8);
        named("goals", "ui textGoal", 40.8);
        for (const std::string node : {"root", "buttonOk"}) named("goal " + node, "ui " + node, 40.8);
        s.add({"--move", "700,100@40.85"});
        run = run_boot(s.args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
        lines = probe_lines(probes);
    }
    ~HourRun() { fs::remove_all(home); }

    const nlohmann::json& answer(const std::string& name) const {
        static const nlohmann::json missing;
        const auto it = at_probe.find(name);
        return it != at_probe.end() && it->second < lines.size() ? lines[it->second] : missing;
    }
    fs::path screenshot(const std::string& step) const {
        return home / "Screenshots" / ("Screenshot" + std::to_string(shot.at(step)) + ".bmp");
    }
};

class FirstHourRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new HourRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static HourRun& run() { return *run_; }

    // The texts of the nodes a `ui` probe found.
    static std::vector<std::string> texts(const nlohmann::json& answer) {
        std::vector<std::string> out;
        for (const auto& node : answer.value("ok", nlohmann::json::array())) out.push_back(node.value("text", ""));
        return out;
    }
    // An object's field, or an empty object.
    static nlohmann::json field(const nlohmann::json& object, const char* name) {
        return object.is_object() ? object.value(name, nlohmann::json::object()) : nlohmann::json::object();
    }
    // The houses a `buildings` answer counts as built or under construction.
    static int houses(const nlohmann::json& answer, const char* which) {
        return field(field(field(answer, "ok"), which), "by_name").value("House", 0);
    }
    // The node of a `ui` answer that belongs to the dialog (by its file), or null.
    static nlohmann::json node_of(const nlohmann::json& answer, std::string_view dialog) {
        for (const auto& node : answer.value("ok", nlohmann::json::array()))
            if (node.value("ref", "").find(dialog) != std::string::npos) return node;
        return nlohmann::json();
    }
    static bool shows(const nlohmann::json& state, std::string_view dialog) {
        for (const auto& d : state.value("ok", nlohmann::json::object()).value("dialogs", nlohmann::json::array()))
            if (d.get<std::string>().find(dialog) != std::string::npos) return true;
        return false;
    }
    // What tesseract reads in a box of a screenshot.
    static std::string read_box(const fs::path& bmp, int left, int top, int right, int bottom) {
        const auto shot = read_bmp(bmp);
        if (!shot) return "(no screenshot " + bmp.string() + ")";
        testkit::Picture box;
        right = std::min<int>(right, static_cast<int>(shot->width));
        bottom = std::min<int>(bottom, static_cast<int>(shot->height));
        box.width = static_cast<std::uint32_t>(right - left);
        box.height = static_cast<std::uint32_t>(bottom - top);
        for (int y = top; y < bottom; ++y) {
            const auto* row = &shot->rgba[(static_cast<std::size_t>(y) * shot->width + static_cast<std::size_t>(left)) * 4];
            box.rgba.insert(box.rgba.end(), row, row + static_cast<std::size_t>(box.width) * 4);
        }
        // Light text on the windows' dark faces: read from the whole range
        // and with the dark cut away, the two readings joined (a small
        // button's label is sometimes missed by one of them).
        std::string text;
        for (const int floor : {0, 140}) text += ocr_reading(box, floor).value_or("(tesseract did not run)");
        return text;
    }
    // Every label read, none of the stand-ins of a window without its texts.
    static void expect_window_reads(const std::string& text, const std::vector<std::string>& labels) {
        for (const std::string& label : labels) EXPECT_NE(text.find(label), std::string::npos) << label << " in:\n" << text;
        for (const char* stand_in : {" good", "good ", ".rsc", "A place of the town"})
            EXPECT_EQ(text.find(stand_in), std::string::npos) << stand_in << " in:\n" << text;
    }

private:
    static inline HourRun* run_ = nullptr;
};

TEST_F(FirstHourRun, TheTownIsBuiltWithClicksAlone) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), run().at_probe.size()) << run().run.err;
    for (const auto& line : run().lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
    EXPECT_EQ(run().run.err.find("recursive UI reference"), std::string::npos) << run().run.err;
    const nlohmann::json placed = field(field(run().answer("placed"), "ok"), "under_construction");
    EXPECT_EQ(field(placed, "by_name").value("House", 0), 1) << placed.dump();
    EXPECT_EQ(field(placed, "by_name").value("WoodcuttersHut", 0), 1) << placed.dump();
    const nlohmann::json hired = field(field(run().answer("hired"), "ok"), "by_profession");
    EXPECT_EQ(hired.value("builder", 0), 2) << hired.dump();
    EXPECT_EQ(hired.value("woodcutter", 0), 2) << hired.dump();
    // The start's three houses and the new one stand, and stand again in the
    // game loaded from the save.
    for (const char* probe : {"built", "loaded"}) {
        EXPECT_EQ(houses(run().answer(probe), "built"), 4) << probe << ": " << run().answer(probe).dump();
        EXPECT_EQ(houses(run().answer(probe), "under_construction"), 0) << probe << ": " << run().answer(probe).dump();
    }
    EXPECT_TRUE(shows(run().answer("pause"), "Pause")) << run().answer("pause").dump();
    // To the main menu at the start, after the save and before the scenario.
    std::size_t menus = 0;
    for (std::size_t at = 0; (at = run().run.err.find("-> Game/Menu", at)) != std::string::npos; ++at) ++menus;
    EXPECT_EQ(menus, 3u) << run().run.err;
}

TEST_F(FirstHourRun, EveryWindowIsTitledByItsName) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_EQ(texts(run().answer("siteTitle")), std::vector<std::string>{"House"});
    EXPECT_EQ(texts(run().answer("hallTitle")), std::vector<std::string>{"Town hall"});
    // The town hall's window, dragged, stays pinned beside the utility windows.
    for (const Utility& u : utilities()) {
        const nlohmann::json title = node_of(run().answer(std::string(u.name) + "Title"), u.dialog);
        EXPECT_EQ(title.value("text", "(none)"), u.reads.front()) << u.name << ": " << title.dump();
    }
}

// A window dragged by its title bar stays where it was dropped; a utility
// window closed and opened again comes back there.
TEST_F(FirstHourRun, WindowsAreDraggedAndReopenWhereTheyWereLeft) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    const nlohmann::json before = node_of(run().answer("hallBefore"), "EntityWindow").value("rect", nlohmann::json());
    const nlohmann::json after = node_of(run().answer("hallMoved"), "EntityWindow").value("rect", nlohmann::json());
    ASSERT_TRUE(before.is_array() && after.is_array()) << run().answer("hallMoved").dump();
    EXPECT_EQ(after[0].get<int>() - before[0].get<int>(), kHallMoved.x - kHallTitle.x) << after.dump();
    EXPECT_EQ(after[1].get<int>() - before[1].get<int>(), kHallMoved.y - kHallTitle.y) << after.dump();
    for (const Utility& u : utilities()) {
        SCOPED_TRACE(u.name);
        EXPECT_FALSE(shows(run().answer(std::string(u.name) + "Closed"), u.dialog))
            << run().answer(std::string(u.name) + "Closed").dump();
        const nlohmann::json again = node_of(run().answer(std::string(u.name) + "Again"), u.dialog).value("rect", nlohmann::json());
        ASSERT_TRUE(again.is_array()) << run().answer(std::string(u.name) + "Again").dump();
        // Grabbed at kUtilityTitle, so its top-left corner moved by the drop's offset.
        const int left = again[0].get<int>(), top = again[1].get<int>();
        EXPECT_EQ(left - (u.moved.x - kUtilityTitle.x), 6) << again.dump();
        EXPECT_EQ(top - (u.moved.y - kUtilityTitle.y), 6) << again.dump();
    }
}

TEST_F(FirstHourRun, EachWindowReadsAsWhatItIs) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    {
        SCOPED_TRACE("the house's site");
        expect_window_reads(read_box(run().screenshot("site"), 0, 0, 420, 330),
                            {"House", "A home for one family", "built", "Builders"});
    }
    {
        SCOPED_TRACE("the town hall's jobs");
        expect_window_reads(read_box(run().screenshot("hall"), 260, 0, 560, 320),
                            {"Town hall", "Profession", "Builder", "Woodcutter"});
    }
    // Each utility window is read inside its own frame: the town around a
    // small window gives tesseract trees and water to misread.
    for (const Utility& u : utilities()) {
        SCOPED_TRACE(u.name);
        const nlohmann::json rect = node_of(run().answer(std::string(u.name) + "Open"), u.dialog).value("rect", nlohmann::json());
        ASSERT_TRUE(rect.is_array() && rect.size() == 4) << run().answer(std::string(u.name) + "Open").dump();
        expect_window_reads(read_box(run().screenshot(u.name), rect[0].get<int>(), rect[1].get<int>(),
                                     rect[2].get<int>(), rect[3].get<int>()),
                            u.reads);
    }
}

// The save dialog's and the scenario list's buttons and the goal window's
// line and button stand inside their panels' frames, clear of the border.
TEST_F(FirstHourRun, DialogsKeepTheirControlsInsideTheirFrames) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    constexpr int kBorder = 4;  // the panel's outline and bronze line, with the panel's colour inside
    const struct {
        const char* dialog;
        const char* frame;
        const char* control;
    } cases[] = {
        {"SaveLoad", "save root", "save buttonSave"},
        {"SaveLoad", "save root", "save buttonCancel"},
        {"Scenario", "scenarios root", "scenarios buttonOk"},
        {"Goal", "goal root", "goal buttonOk"},
        {"Goal", "goal root", "goals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const nlohmann::json frame = node_of(run().answer(c.frame), c.dialog).value("rect", nlohmann::json());
        const nlohmann::json control = node_of(run().answer(c.control), c.dialog).value("rect", nlohmann::json());
        ASSERT_TRUE(frame.is_array() && control.is_array()) << run().answer(c.frame).dump() << run().answer(c.control).dump();
        EXPECT_GE(control[0].get<int>(), frame[0].get<int>() + kBorder) << frame.dump() << " " << control.dump();
        EXPECT_GE(control[1].get<int>(), frame[1].get<int>() + kBorder) << frame.dump() << " " << control.dump();
        EXPECT_LE(control[2].get<int>(), frame[2].get<int>() - kBorder) << frame.dump() << " " << control.dump();
        EXPECT_LE(control[3].get<int>(), frame[3].get<int>() - kBorder) << frame.dump() << " " << control.dump();
    }
}

TEST_F(FirstHourRun, TheScenarioStartsWithItsGoalsOnScreen) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_EQ(texts(run().answer("goalTitle")), std::vector<std::string>{"Goals of A Growing Town"});
    EXPECT_EQ(texts(run().answer("goals")), std::vector<std::string>{"Twelve people live in the town"});
    const auto text = ocr_text(run().picture);
    ASSERT_TRUE(text) << run().picture;
    // The goal window over the pause menu reads as itself alone.
    expect_window_reads(*text, {"Goals of A Growing Town", "Twelve people live in the town"});
}

}  // namespace
}  // namespace first_hour
}  // namespace hm::app::boot_test

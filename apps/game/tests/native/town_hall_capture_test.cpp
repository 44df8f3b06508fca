// The town hall's window on a new demo town two game months old, through the
// boot capture driver: its population numbers are the town's, a pick in the
// graph's lists redraws the graph at once, and the overview and graph tabs
// are drawn as their references show them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace town_hall {
namespace {

// A new town at the highest speed: two game months pass by 66 s.
const std::vector<std::string> kTwoMonths = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9", "--script",
                                             "speed 10@6", "--script", "select building TownHall@66"};

struct HallRun {
    fs::path home;
    fs::path picture;
    Outcome run;
    std::vector<nlohmann::json> lines;

    HallRun(const std::string& name, const std::vector<std::string>& timed) {
        home = fs::temp_directory_path() / ("hm_town_hall_" + name + "_" + std::to_string(::getpid()));
        picture = fs::absolute("town_hall_" + name + ".png");
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        std::vector<std::string> args = {"--boot-capture", picture.string(), "68", "--capture-size", "640x360",
                                         "--probe-out", probes.string()};
        args.insert(args.end(), kTwoMonths.begin(), kTwoMonths.end());
        args.insert(args.end(), timed.begin(), timed.end());
        run = run_boot(args, "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                 shell_quoted(home.string()));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    ~HallRun() { fs::remove_all(home); }

    const nlohmann::json& answer(std::size_t i) const {
        static const nlohmann::json missing;
        return i < lines.size() ? lines[i] : missing;
    }
    // The text of the one control a "ui" probe found.
    std::string text_at(std::size_t i) const {
        const nlohmann::json& found = answer(i)["ok"];
        if (!found.is_array() || found.size() != 1) return "(" + answer(i).dump() + ")";
        return found[0].value("text", "");
    }
};

class TownHallRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        overview_ = new HallRun("overview", {"--probe", "town@67", "--probe", "ui numberCitizens@67", "--probe",
                                             "ui numberAdults@67", "--probe", "ui numberChildren@67", "--probe",
                                             "ui textMonth@67"});
        // The graph of the population, then of the food in stock, picked
        // while the graph's sample count stays the same.
        graph_ = new HallRun("graph", {"--probe", "click tabGraph@66.5", "--probe", "ui number0@66.6", "--combo",
                                       "graphCombo=Food@66.7", "--probe", "ui number0@66.7", "--probe",
                                       "stock@66.7", "--combo", "graphCombo=Population@66.8"});
    }
    static void TearDownTestSuite() {
        delete overview_;
        delete graph_;
        overview_ = graph_ = nullptr;
    }
    static HallRun& overview() { return *overview_; }
    static HallRun& graph() { return *graph_; }

private:
    static inline HallRun* overview_ = nullptr;
    static inline HallRun* graph_ = nullptr;
};

TEST_F(TownHallRun, ThePopulationIsTheTowns) {
    const HallRun& r = overview();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.lines.size(), 5u) << r.run.err;
    const nlohmann::json& town = r.answer(0)["ok"];
    ASSERT_TRUE(town.contains("population")) << r.answer(0).dump();
    EXPECT_GT(town["population"].get<int>(), 0);
    EXPECT_EQ(r.text_at(1), std::to_string(town["population"].get<int>()));
    EXPECT_EQ(r.text_at(2), std::to_string(town["adults"].get<int>()));
    EXPECT_EQ(r.text_at(3), std::to_string(town["children"].get<int>()));
    // Two months in: the third month of the first year.
    EXPECT_EQ(town["month"].get<int>(), 2);
    EXPECT_EQ(r.text_at(4), "March");
}

TEST_F(TownHallRun, TheOverviewIsDrawn) {
    const HallRun& r = overview();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    expect_like_reference(r.picture, "town_hall_overview.png");
    // The number of citizens as a person reads it off the window. The scene
    // shows faintly through the window's panel and can mislead the two usual
    // readings where the window stands over a roof: a third one cuts the
    // dark at a middle floor.
    const auto text = ocr_text(r.picture);
    const auto picture = load_png(r.picture);
    ASSERT_TRUE(text && picture) << "tesseract (Debian's tesseract-ocr and tesseract-ocr-eng) did not read " << r.picture;
    const std::string read = *text + ocr_reading(*picture, 100).value_or("");
    for (const std::string& label : {std::string("Families"), std::string("March"), r.text_at(1)})
        EXPECT_NE(read.find(label), std::string::npos) << label << " in:\n" << read;
}

TEST_F(TownHallRun, APickRedrawsTheGraphAtOnce) {
    const HallRun& r = graph();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.lines.size(), 4u) << r.run.err;
    // The population's scale: a town of some tens.
    const std::string people = r.text_at(1);
    EXPECT_TRUE(people == "10" || people == "20" || people == "30") << people;
    // The food in store, hundreds of units, gets a scale in hundreds or
    // thousands from the very pick.
    const std::string food = r.text_at(2);
    EXPECT_GE(std::atoi(food.c_str()), 100) << food << " " << r.answer(3).dump();
    EXPECT_NE(food, people);
}

TEST_F(TownHallRun, TheGraphIsDrawn) {
    ASSERT_EQ(graph().run.status, 0) << graph().run.err;
    expect_like_reference(graph().picture, "town_hall_graph.png");
}

}  // namespace
}  // namespace town_hall
}  // namespace hm::app::boot_test

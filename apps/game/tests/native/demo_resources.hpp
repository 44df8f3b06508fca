// The built-in demo data set's resources, read as the headless tools read
// them: what the tests of the demo town look templates and saves up in; and
// the road cells of a save; the checks of a run that built the demo's town.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::test_support {

inline formats::ResourceIndex demo_resources() {
    const std::span<const std::uint8_t> demo = demo_package();
    std::vector<BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(context) << context.error();
    return *context->resources;
}

// The road cells of a save the run wrote, each with whether it is only
// planned (builders have not laid it yet).
inline std::map<std::size_t, bool> road_cells(const formats::ResourceIndex& resources, const std::filesystem::path& save) {
    std::map<std::size_t, bool> cells;
    std::ifstream in(save, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto file = sim::parse_save_file(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(file) << save << ": " << file.error().to_string();
    if (!file) return cells;
    auto loaded = sim::simulation_from_save(resources, *file);
    EXPECT_TRUE(loaded && loaded->town) << save;
    if (!loaded || !loaded->town) return cells;
    const game::TownMap& map = loaded->town->town_map;
    for (std::size_t i = 0; i < map.road_types.size(); ++i)
        if (map.road_types[i] != game::kNoRoad) cells[i] = map.road_variants[i] == game::kRoadPlanned;
    return cells;
}

// A run that founded the demo town and built on it answered two probes: the
// stock right after the start, then the buildings once the tools were used.
// The start's goods count as what they are (logs and planks as wood,
// firewood as firewood, berries as food, nothing as stone); each named
// building stands under construction once; the save the run wrote last
// holds the road it dragged.
inline void expect_demo_town_built(const std::filesystem::path& probes, std::span<const char* const> names,
                                   const std::filesystem::path& save, const std::string& err) {
    std::vector<nlohmann::json> answers;
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) answers.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_EQ(answers.size(), 2u) << err;
    const nlohmann::json& stock = answers[0]["ok"];
    EXPECT_EQ(stock["wood"], 160) << stock.dump();
    EXPECT_EQ(stock["firewood"], 40) << stock.dump();
    EXPECT_EQ(stock["food"], 200) << stock.dump();
    EXPECT_EQ(stock["stone"], 0) << stock.dump();
    const nlohmann::json& sites = answers[1]["ok"]["under_construction"]["by_name"];
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sites.contains(name)) << answers[1].dump();
        EXPECT_EQ(sites[name], 1) << answers[1].dump();
    }
    EXPECT_GE(road_cells(demo_resources(), save).size(), 5u);
}

}  // namespace hm::app::test_support

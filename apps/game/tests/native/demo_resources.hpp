// The built-in demo data set's resources, read as the headless tools read
// them: what the tests of the demo town look templates and saves up in; and
// the road cells of a save.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

}  // namespace hm::app::test_support

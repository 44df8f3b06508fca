// The town's boat route points taken from a map's first river, and the lines
// of all its rivers: a generated map's river paths and a loaded map's saved
// terrain give the same.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "hm/sim/model/map_setup.hpp"

namespace hm::sim {
namespace {

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The saved terrain keeps each coordinate's float bits.
formats::MapComponent saved_form(const std::vector<std::vector<terrain::MapPoint>>& rivers) {
    formats::MapComponent c;
    for (const auto& river : rivers) {
        auto& list = c.pair_lists.emplace_back();
        for (const auto& p : river) list.emplace_back(std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y));
    }
    return c;
}

TEST(MapRivers, TheFirstRiverGivesTheRoutePointsWhetherGeneratedOrLoaded) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::vector<std::vector<terrain::MapPoint>> rivers;
        Points expected;
    };
    const Case cases[] = {
        {"the first river only, toward zero",
         {{{-30.9f, 12.2f}, {-0.5f, 0.5f}, {14.0f, -32.0f}}, {{99.0f, 99.0f}}},
         {{-30, 12}, {0, 0}, {14, -32}}},
        {"a point far outside saturates", {{{1e10f, -1e10f}}}, {{kMax, std::numeric_limits<std::int32_t>::min()}}},
        {"an empty first river", {{}, {{3.0f, 4.0f}}}, {}},
        {"no river", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapData generated;
        generated.rivers = c.rivers;
        EXPECT_EQ(map_river_points(generated), c.expected);
        // A loaded map holds its rivers only in the saved terrain; reading
        // the float bits as integers would put the boats at 10⁹.
        MapData loaded;
        loaded.saved = saved_form(c.rivers);
        EXPECT_EQ(map_river_points(loaded), c.expected);
        // Every river's whole line, as the ambience places its water along
        // them: a loaded map has them from its saved terrain too.
        EXPECT_EQ(map_river_lines(generated), c.rivers);
        EXPECT_EQ(map_river_lines(loaded), c.rivers);
    }
}

}  // namespace
}  // namespace hm::sim

// The demo town's arrivals: a town hall that the start puts up beside the
// storehouse, where newcomers come in from the map's edge in waves in spring
// and summer. A player takes them in (or sends them away) at the hall; those
// still waiting when the season ends leave again.
#include "demo_parts.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/generators.hpp"

namespace hm::demo {

namespace {

using namespace hm::formats;
using namespace hm::datagen;

constexpr const char* kTownHall = kDemoTownHall;
Resource footprint(std::int32_t w, std::int32_t h) {
    std::string rows;
    for (std::int32_t r = 0; r < h; ++r) rows += std::string(static_cast<std::size_t>(w), 'x') + '\n';
    return make_map_description({2, rows, true, false, false, 0});
}

void put_town_hall(ResourceSet& set) {
    ImmigrationDescription hall;
    hall.immigrant_template = kNewGameCitizen;
    // Newcomers come once the town has a few people of its own: a wave of a
    // tenth to a third of the town, one to one and a half months after the
    // last, from the third month to the seventh (spring and summer).
    hall.min_town_count = 4;
    hall.min_share = 0.1f;
    hall.max_share = 0.3f;
    hall.interval = 1.0f;
    hall.interval_spread = 0.5f;
    hall.first_month = 2;
    hall.last_month = 6;
    put_template(set, kTownHall, kSiteBucket,
                 {{"map", footprint(2, 2)},
                  {"build", make_description(BuildDescription{{}, 4, false})},
                  {"immigration", make_description(hall)}});
}

// The start condition that the main demo source put, with the hall placed
// north-east of the storehouse, clear of the other starting buildings.
void place_town_hall(ResourceSet& set) {
    const auto start_bytes = pkg_read_by_key(set.mount(), kNewGameStartCondition);
    std::optional<MapGenerator> start;
    if (start_bytes)
        if (auto parsed = parse_map_generator(*start_bytes)) start = std::move(*parsed);
    // The start is read back and written again: only the hall may change.
    if (!start || make_map_generator(*start) != *start_bytes) {
        std::fprintf(stderr, "hm_demo_data: the start condition does not read back as it was written\n");
        std::exit(1);
    }
    start->start_entities.push_back({kTownHall, {3, static_cast<std::uint32_t>(-5), 2, 2, 0}});
    set.put(kNewGameStartCondition, make_map_generator(*start));
}

}  // namespace

void put_demo_arrivals(ResourceSet& set) {
    put_town_hall(set);
    place_town_hall(set);
}

}  // namespace hm::demo

// The terrain pipeline: the stages in their fixed order on the calling
// thread (only the surface pass spreads rows over workers), then the
// conversions into what the map keeps.
#include "hm/terrain/pipeline/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <cstdlib>
#include <string>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/par.hpp"
#include "hm/core/words.hpp"
#include "hm/terrain/carving/carving.hpp"
#include "hm/terrain/heights/base_heights.hpp"
#include "hm/terrain/rivers/rivers.hpp"
#include "hm/terrain/surface/surface.hpp"

namespace hm::terrain {
namespace {

core::FormatResult<void> check_radius(const char* name, std::int32_t value, std::int32_t limit) {
    if (value < -limit || value > limit) return core::format_error("{} {} is outside {}..{}", name, value, -limit, limit);
    return {};
}

core::FormatResult<void> check_count(const char* name, std::int32_t value, std::int32_t limit) {
    if (value > limit) return core::format_error("{} {} is above {}", name, value, limit);
    return {};
}

std::uint64_t magnitude(std::int32_t v) { return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(v))); }

// Grid points of one stamp that reaches at most `reach` from its centre: it
// covers one point more on each side, cut to the grid.
std::uint64_t stamp_points(std::uint64_t reach, std::uint64_t side) {
    const std::uint64_t width = std::min(2 * reach + 3, side);
    return width * width;
}

// A profile of steepness b and radius r reaches 0.99 within
// r + ln 99 / ln b of its centre (within that distance for a radius below 0
// too); one unit more covers the rounding of a radius drawn in floats.
constexpr std::uint64_t kFlatReachPastRadius = 10;  // b = 1.75: ln 99 / ln b = 8.2
constexpr std::uint64_t kLakeReachPastRadius = 7;   // b = 2.25: 5.7
// Both stamps of one river point of the wider template: valley (radius 10,
// steepness 1.25, reach 31) and bed (radius 4, steepness 4, reach 8).
constexpr std::uint64_t kRiverPointStamp = 65 * 65 + 19 * 19;
// A link disc: radius 10, steepness 1.75, reach 19.
constexpr std::uint64_t kLinkReach = 19;

struct StampBound {
    std::uint64_t rivers = 0;
    std::uint64_t lakes = 0;
    std::uint64_t flats = 0;  // with the discs that link them
    std::uint64_t total() const { return rivers + lakes + flats; }
};

// The worst case of an entry whose sizes, counts and radii are already
// bounded, which keeps every product here far below 2^64.
StampBound stamp_bound(const formats::TerrainSizeEntry& e) {
    const std::uint64_t cells = 2 * static_cast<std::uint64_t>(e.map_size);
    const std::uint64_t side = cells + 1;
    const auto count = [](std::int32_t c) { return static_cast<std::uint64_t>(std::max(c, 0)); };
    StampBound b;

    // Both carvings stamp a valley and a bed at every point of every river.
    const std::uint64_t rivers = 1 + count(e.branch_river_count);
    b.rivers = 2 * rivers * side * std::min(kRiverPointStamp, 2 * side * side);

    // Both carvings stamp every lake disc: the lobes, then the central disc
    // of radius (lake radius - largest lobe radius).
    const std::uint64_t lake_discs = count(e.lake_count_max) * (count(e.lake_lobe_count) + 1);
    const std::uint64_t lake_radius = std::max({magnitude(e.lake_lobe_radius_min), magnitude(e.lake_lobe_radius_max),
                                                magnitude(e.lake_radius_min) + magnitude(e.lake_lobe_radius_max),
                                                magnitude(e.lake_radius_max) + magnitude(e.lake_lobe_radius_max)});
    b.lakes = 2 * lake_discs * stamp_points(lake_radius + kLakeReachPastRadius, side);

    // Flat centres lie within T = |K| + |radius| + 1 of the map centre on
    // each axis, so two are less than 2√2 T apart; a link lays a disc every
    // 2 units of such a distance, for each cluster but the first.
    const std::uint64_t flats = count(e.flat_count);
    const std::uint64_t flat_radius = std::max(magnitude(e.flat_radius_min), magnitude(e.flat_radius_max));
    const std::uint64_t spread = magnitude((e.map_size >> 1) - 2) + flat_radius + 1;
    const std::uint64_t links = flats * (3 * spread / 2 + 1);
    b.flats = flats * stamp_points(flat_radius + kFlatReachPastRadius, side) + links * stamp_points(kLinkReach, side);
    return b;
}

}  // namespace

std::uint64_t terrain_stamp_bound(const formats::TerrainSizeEntry& size) { return stamp_bound(size).total(); }

core::FormatResult<void> check_terrain_size(const formats::TerrainSizeEntry& e) {
    if (e.map_size < 1) return core::format_error("map size {} is outside 1..{}", e.map_size, kMaxMapSize);
    if (e.map_size > kMaxMapSize) {
        // Only for the message: the product passes 64 bits for the largest sizes.
        const double side = 2.0 * static_cast<double>(e.map_size) + 1.0;
        const double gib = side * side * static_cast<double>(kTerrainBytesPerPoint) / 1073741824.0;
        return core::format_error("map size {} is outside 1..{}: its terrain would need about {:.0f} GiB", e.map_size,
                                  kMaxMapSize, gib);
    }
    HM_CHECK(check_count("flat count", e.flat_count, kMaxFlatCount));
    HM_CHECK(check_count("hill count", e.hill_count, kMaxHillCount));
    HM_CHECK(check_count("branch river count", e.branch_river_count, kMaxBranchRiverCount));
    HM_CHECK(check_count("lake count maximum", e.lake_count_max, kMaxLakeCount));
    HM_CHECK(check_count("lake lobe count", e.lake_lobe_count, kMaxLakeLobeCount));
    HM_CHECK(check_count("droplet count", e.droplet_count, kMaxDropletCount));
    if (e.lake_count_min > e.lake_count_max) {
        return core::format_error("lake count minimum {} is above its maximum {}", e.lake_count_min, e.lake_count_max);
    }
    if (e.lake_radius_min > e.lake_radius_max) {
        return core::format_error("lake radius minimum {} is above its maximum {}", e.lake_radius_min,
                                  e.lake_radius_max);
    }
    const std::int32_t limit = std::max(2 * e.map_size, kMinRadiusLimit);
    HM_CHECK(check_radius("flat radius minimum", e.flat_radius_min, limit));
    HM_CHECK(check_radius("flat radius maximum", e.flat_radius_max, limit));
    HM_CHECK(check_radius("hill radius minimum", e.hill_radius_min, limit));
    HM_CHECK(check_radius("hill radius maximum", e.hill_radius_max, limit));
    HM_CHECK(check_radius("lake radius minimum", e.lake_radius_min, limit));
    HM_CHECK(check_radius("lake radius maximum", e.lake_radius_max, limit));
    HM_CHECK(check_radius("lake lobe radius minimum", e.lake_lobe_radius_min, limit));
    HM_CHECK(check_radius("lake lobe radius maximum", e.lake_lobe_radius_max, limit));

    const StampBound b = stamp_bound(e);
    if (b.total() > kMaxStampedPoints) {
        // Name the fields behind the largest share.
        std::string cause;
        if (b.flats >= b.lakes && b.flats >= b.rivers) {
            cause = fmt::format("flat count {} with flat radii up to {}", e.flat_count,
                                std::max(magnitude(e.flat_radius_min), magnitude(e.flat_radius_max)));
        } else if (b.lakes >= b.rivers) {
            cause = fmt::format("lake count maximum {} with lake lobe count {}", e.lake_count_max, e.lake_lobe_count);
        } else {
            cause = fmt::format("branch river count {}", e.branch_river_count);
        }
        return core::format_error("{} on map size {} could stamp up to {} grid points, above {}", cause, e.map_size,
                                  b.total(), kMaxStampedPoints);
    }
    return {};
}

TerrainOutput generate_terrain(const formats::TerrainSizeEntry& size, std::uint32_t seed, std::size_t threads) {
    TerrainGenState state = make_terrain_state(size, seed);
    generate_base_heights(state);
    generate_rivers(state);
    place_hills(state);
    carve_droplet_valleys(state);
    carve_rivers(state);

    TerrainOutput out;
    out.grid_cells = static_cast<std::uint64_t>(state.grid_cells);
    out.heights.reserve(state.heights.size());
    for (const float h : state.heights) out.heights.push_back(height_to_fixed(h));

    out.surface = core::words_to_bytes(build_surface(state, threads));
    out.river_paths = core::reversed_first_words(std::span<const std::vector<RiverPoint>>(state.rivers),
                                                 [](const RiverPoint& p) { return MapPoint{p.x, p.y}; });

    out.water = build_water(state.rivers, state.lakes, out.heights, state.grid_cells);
    return out;
}

core::FormatResult<TerrainOutput> map_generate_with(std::size_t threads, const formats::TerrainGenerator& generator,
                                                    std::uint32_t size_index, std::uint32_t seed) {
    const auto started = std::chrono::steady_clock::now();
    if (generator.sizes.empty()) return core::format_error("terrain {} has no map sizes", generator.name);
    const std::size_t pick = std::min<std::size_t>(size_index, generator.sizes.size() - 1);
    const formats::TerrainSizeEntry& size = generator.sizes[pick];
    HM_CHECK(check_terrain_size(size));

    TerrainOutput out = generate_terrain(size, seed, threads);

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    const auto seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    const auto& log = HM_LOGGER("hollenmark_sim::town::map");
    HM_LOG(log, info, "generated {} {} seed {} ({} cells) in {}s",
           generator.name, size_index, seed, out.grid_cells, seconds);
    return out;
}

core::FormatResult<TerrainOutput> map_generate(const formats::TerrainGenerator& generator, std::uint32_t size_index,
                                               std::uint32_t seed) {
    return map_generate_with(core::par_thread_count(), generator, size_index, seed);
}

HeightField terrain_height_field(const TerrainOutput& terrain) {
    return {terrain.heights, static_cast<std::uint32_t>(terrain.grid_cells + 1)};
}

}  // namespace hm::terrain

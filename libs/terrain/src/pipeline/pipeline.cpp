// The terrain pipeline: the stages in their fixed order on the calling
// thread (only the surface pass spreads rows over workers), then the
// conversions into what the map keeps.
#include "hm/terrain/pipeline/pipeline.hpp"

#include <algorithm>
#include <chrono>

#include "hm/core/log.hpp"
#include "hm/core/par.hpp"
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

}  // namespace

core::FormatResult<void> check_terrain_size(const formats::TerrainSizeEntry& e) {
    if (e.map_size < 1 || e.map_size > kMaxMapSize) {
        return core::format_error("map size {} is outside 1..{}", e.map_size, kMaxMapSize);
    }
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

    const std::vector<std::uint32_t> surface = build_surface(state, threads);
    out.surface.reserve(surface.size() * 4);
    for (const std::uint32_t v : surface) {
        for (int b = 0; b < 4; ++b) out.surface.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }

    out.river_paths.reserve(state.rivers.size());
    for (const auto& river : state.rivers) {
        auto& path = out.river_paths.emplace_back();
        path.reserve(river.size());
        for (auto p = river.rbegin(); p != river.rend(); ++p) path.push_back({p->x, p->y});
    }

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
    const auto log = core::logger("hollenmark_sim::town::map");
    if (log->should_log(spdlog::level::info)) {
        log->info("generated {} {} seed {} ({} cells) in {}s", generator.name, size_index, seed, out.grid_cells,
                  seconds);
    }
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

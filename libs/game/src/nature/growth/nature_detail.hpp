// Helpers shared by the growth module's files.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/nature/growth/growth.hpp"

namespace hm::game::nature_detail {

inline constexpr const char* kNatureLogTarget = "hollenmark::game::nature";

inline const EntityTemplate& template_at(const Town& town, std::uint64_t index) {
    HM_ASSERT(index < town.templates.size(), "template index outside the template list");
    return town.templates[index];
}

inline std::int32_t map_side(const TownMap& map) {
    HM_ASSERT(map.width > 0 && map.width <= 0x7FFF, "town map without cells");
    return static_cast<std::int32_t>(map.width);
}

// The cell index of (x, y), which must lie on the map.
std::int64_t cell_index(const TownMap& map, std::int32_t x, std::int32_t y);
// The world position of a cell's centre on a map `w` cells wide (z 0); the
// cell need not lie on the map.
Vec3 cell_centre_unchecked(std::int32_t w, std::int64_t cell);
Vec3 cell_centre(const TownMap& map, std::int64_t cell);

// The individual's maximum: -1 when the base is 0 or less (no draw), else a
// draw within the tolerance around the base.
float draw_maximum(SeedingContext& ctx, const EntityTemplate& t);
// The seed timer of a new individual: a draw of up to `seed_months` months.
Micros seed_timer(SeedingContext& ctx, const GrowthParams& g);

// The template's fixed footprint size, when it has one.
std::optional<std::pair<std::int32_t, std::int32_t>> fixed_footprint_size(const EntityTemplate& t);

// Seed and child attempts of one visit, held to what the cells within the
// spread radius can take (and at least 64): each placed one takes a free cell
// there, so further attempts could place nothing the earlier ones could not,
// while a tiny period from the data would ask for billions of attempts and
// their draws.
std::uint64_t bounded_attempts(std::uint64_t n, std::int32_t spread_radius);

// Logs a warning the first time `seen` is passed, then never again: damaged
// data that the rules pass over would otherwise flood the log.
void warn_once(std::atomic<bool>& seen, std::string_view what);

// Whether a placed entity's growth state is one the rules may grow: a
// `Fixed` template's entity with a growth state (from a save or a mod) is
// treated as having none, logged once.
bool grows(const PlacedEntity& p, const EntityTemplate& t);

}  // namespace hm::game::nature_detail

// A new town from a start condition on a generated map: the cells, the start
// cell, the start entities and natural resources, the scheduler, the first
// citizens, the character tree, herds, stock, known kinds and livestock, then
// the town record with the sites of its start entities. Every draw comes
// from the simulation's generator in a fixed order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::sim {

// A start entity with its template resolved (none when its path names no
// template): the cell offset from the start cell, the footprint size and the
// rotation in degrees.
struct ResolvedStartEntry {
    std::optional<std::uint64_t> template_index;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t rotation = 0;
    bool operator==(const ResolvedStartEntry&) const = default;
};

// What the rules called by the assembly work on.
struct NewTownWorld {
    game::Town& town;
    const terrain::HeightField& terrain;
    core::Mt19937& rng;
    core::Scheduler& scheduler;
    const formats::ResourceIndex& resources;
};

// The rules of nature, wildlife, pastures and fire that the assembly calls.
// The production table holds the ones that are built; the others are named
// stand-ins that change nothing and say so once in the log.
struct NewTownRules {
    // Appends the start entities around the start cell (no footprints).
    void (*seed_start_area)(NewTownWorld& world, const std::vector<ResolvedStartEntry>& entries, std::int32_t x,
                            std::int32_t y) = nullptr;
    // Seeds the natural resources of the templates over the map, outside the
    // square radius around the start cell.
    void (*seed_new_map)(NewTownWorld& world, const std::vector<std::uint64_t>& templates, std::int32_t x,
                         std::int32_t y, std::int64_t radius_squared) = nullptr;
    // The fire grid of the new town map.
    void (*new_fire_grid)(NewTownWorld& world) = nullptr;
    // The wild populations' templates, registered; then each one's herds.
    std::vector<std::uint64_t> (*register_populations)(NewTownWorld& world,
                                                       const std::vector<std::string>& paths) = nullptr;
    void (*setup_herds)(NewTownWorld& world, std::uint64_t population) = nullptr;
    // A livestock kind's template, registered on first use.
    std::optional<std::uint64_t> (*ensure_livestock_kind)(NewTownWorld& world, std::string_view path) = nullptr;
    // `count` animals of the kind near the point.
    void (*spawn_livestock_animal)(NewTownWorld& world, std::uint64_t kind, std::int32_t count, game::Vec3 point,
                                   float spread) = nullptr;
};

const NewTownRules& production_new_town_rules();

// Start conditions whose counts drive draws and look-ups beyond these are
// refused.
inline constexpr std::int32_t kMaxKnownPicks = 4096;
inline constexpr std::int32_t kMaxLivestockPicks = 4096;
inline constexpr std::int32_t kMaxLivestockPerPick = 4096;

std::vector<ResolvedStartEntry> resolve_start_entries(const formats::ResourceIndex& resources,
                                                      const std::vector<formats::StartEntity>& entries,
                                                      std::vector<game::EntityTemplate>& templates);

// Marks a start entity's footprint on the town map (ground kinds unless its
// template suppresses them, then occupancy).
void stamp_start_footprint(game::TownMap& map, const std::vector<game::EntityTemplate>& templates,
                           const game::PlacedEntity& entity, game::EntityId index);

// The bytes of a path with '\' read as '/', or none.
std::optional<std::vector<std::uint8_t>> read_resource_slash_path(const formats::ResourceIndex& resources,
                                                                  std::string_view path);

// Lists the cells of every living storage-display entity that has none yet;
// only the entities placed since the last call are looked at.
void update_storage_display_cells(game::Town& town);

// What a new town needs before its first draw: its start condition, read,
// the cell its start area is centred on and the ground kind of every cell.
struct NewTownStart {
    formats::MapGenerator condition;
    std::pair<std::int32_t, std::int32_t> cell;
    std::vector<std::uint8_t> kinds;
};

// Why a start condition settles no town on a map.
struct NoNewTownStart {
    enum class Why : std::uint8_t { Missing, Unreadable, NoStartArea };
    Why why = Why::Missing;
    // What the assembly logs; empty for a missing start condition, which it
    // passes over in silence.
    std::string text;
};

// The start condition read and its start cell found on a map of `width`
// cells per side, or why no town stands on this map. The assembly goes
// through here, so a caller that asks first is told what the assembly will do.
std::expected<NewTownStart, NoNewTownStart> new_town_start(const formats::ResourceIndex& resources,
                                                        std::string_view start_condition, std::int32_t width,
                                                        const terrain::HeightField& terrain);

// The town of a start condition on a map of `width` cells per side (half the
// terrain's size), drawing on the simulation's generator and registering its
// entities with the simulation's scheduler. None when the start condition is
// missing (silently), does not parse or asks for more draws than allowed (a
// warning), or the map has no start cell (a warning naming the radius).
std::optional<game::Town> assemble_new_town(const formats::ResourceIndex& resources, std::string_view start_condition,
                                            std::int32_t width, const terrain::HeightField& terrain,
                                            core::Mt19937& rng, core::Scheduler& scheduler,
                                            const NewTownRules& rules = production_new_town_rules(),
                                            const SimResources& mods = {});

}  // namespace hm::sim

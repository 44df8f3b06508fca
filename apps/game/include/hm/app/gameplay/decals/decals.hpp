// The decal rebuild of a game: the ground textures under placed buildings,
// the work-radius rings of the placement preview and of open entity windows,
// and the roads, kept in step with the town. It runs after every update's
// steps and rebuilds only when a cheap key of its inputs moved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/decals/decal_state.hpp"
#include "hm/app/gfx/road_decals.hpp"
#include "hm/app/ui/entity_ui/page_ids.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::app {

struct GameScreen;

inline constexpr std::string_view kSimulationLog = "hollenmark::gameplay::simulation";
// The entity window slot that shows a work radius: a slot with no page of
// its own.
inline constexpr std::uint32_t kRadiusPageId = kEmptyPageId;

// Brings the world view's decals up to date with the town: nothing without a
// town, a world view or heights; nothing when the key of the inputs is the
// last rebuild's. Otherwise the entity decals, the rings and the roads, in
// that order, replace the view's decal list (when it has one) and its decal
// generation goes up by one.
void rebuild_decals(GameScreen& screen, const formats::ResourceIndex& resources);

// The decal of one template by its resource name: "{}:decal" of a name that
// ends in ":resource"; null for any other name or a missing or unreadable one.
SharedDecalDescription read_template_decal(const formats::ResourceIndex& resources, std::string_view name);
// Appends the decals of the templates past the cache's end.
void read_template_decals(const formats::ResourceIndex& resources, std::span<const game::EntityTemplate> templates,
                          std::vector<SharedDecalDescription>& cache);

// The first variant's texture of the stone road's and the dirt road's decal.
std::array<std::optional<std::string>, 2> read_road_decals(const formats::ResourceIndex& resources);

// A template's "{}:radius" entry: the name up to its first ':' with '\' as '/'.
RadiusEntry read_radius_entry(const formats::ResourceIndex& resources, std::string_view name);

// SipHash-1-3 (zero keys) over every active placed entity whose template has
// a decal: its index, cell rectangle, rotation bits and variation, then its
// decal state when it has one.
std::uint64_t decal_fingerprint(std::span<const game::PlacedEntity> placed,
                                std::span<const SharedDecalDescription> cache, const EntityDecalStates& states);

// Where decal cells sit in the height field: its row length less one (n)
// and the offset of the map's cell 0 in it.
struct DecalGrid {
    std::int32_t n = 0;
    std::int32_t offset = 0;
    std::int64_t map_width = 0;  // cells per side of the town's map
};
DecalGrid decal_grid(const terrain::HeightField& heights, std::uint64_t map_width);

// The opacity byte of an entity decal: 255 with the flag, else the opacity ×
// 255 toward zero, its low 8 bits (NaN gives 0).
std::uint8_t decal_opacity_byte(float opacity, bool flag);
// Texture rectangle number `variation`, (0, 0, 1, 1) past the list's end.
std::array<float, 4> decal_texture_rect(const formats::DecalDescription& desc, std::uint64_t variation);

// The decal rectangle of a placed entity with its texture, or none when it
// gives no decal (inactive, empty, no description, no variant or texture, a
// variant index outside the list, or a footprint wholly off the map).
struct EntityDecal {
    DecalRect rect;
    std::string texture;
};
std::optional<EntityDecal> entity_decal_rect(const game::PlacedEntity& e, std::uint64_t index,
                                             const SharedDecalDescription& desc, const EntityDecalStates& states,
                                             std::int64_t map_width);
std::vector<Decal> build_entity_decals(const formats::ResourceIndex& resources,
                                       std::span<const game::PlacedEntity> placed,
                                       std::span<const SharedDecalDescription> cache, const EntityDecalStates& states,
                                       const terrain::HeightField& heights, std::uint64_t map_width,
                                       DecalCache& materials);

// A ring's rectangle x − r … x + r, y − r … y + r worked out in 64 bits and
// clipped to the map, its annulus r − 2 … r + 2 kept about the true centre;
// none when the ring lies wholly off the map or its radius is negative.
std::optional<DecalRect> ring_decal_rect(const DecalRing& ring, std::int64_t map_width);
std::vector<Decal> build_ring_decal(const formats::ResourceIndex& resources, const DecalRing& ring,
                                    const terrain::HeightField& heights, std::uint64_t map_width,
                                    DecalCache& materials);

// The town's roads as the road decal builder reads them: each cell's road
// material (kNoRoad for none), fully opaque.
RoadGrid town_road_grid(const game::TownMap& map);

// The rings of this update: the placement preview's first, then one per open
// entity window (not a citizen's) that shows the radius page, in window
// order. Reads "{}:radius" of templates not seen before into the cache.
std::vector<DecalRing> collect_decal_rings(GameScreen& screen, const formats::ResourceIndex& resources);

}  // namespace hm::app

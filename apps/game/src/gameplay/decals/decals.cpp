// The decal rebuild of a game screen.
#include "hm/app/gameplay/decals/decals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/log.hpp"
#include "hm/core/siphash.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/world/entity.hpp"

namespace hm::app {

namespace {

std::string slashed(std::string_view name) {
    return core::slashed_name(name);
}

bool ends_with_resource(std::string_view name) {
    constexpr std::string_view kSuffix = ":resource";
    return name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// A missing entry and one that does not parse look the same to the caller: no decal.
std::optional<formats::DecalDescription> read_decal(const formats::ResourceIndex& resources, const std::string& key) {
    auto bytes = formats::pkg_read_by_key(resources, key);
    if (!bytes) return std::nullopt;
    auto desc = formats::parse_decal_description(*bytes);
    if (!desc) return std::nullopt;
    return std::move(*desc);
}

// Refuses what does not fit, for positions, where a clamped value would put the ring in the wrong
// place. saturate_radius clamps instead, since a radius at the limit still covers the whole map.
std::optional<std::int32_t> fits_i32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::int32_t saturate_radius(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The rectangle [x0, x1] × [y0, y1] clipped to the map; none when nothing is left.
bool clip_to_map(std::int64_t& x0, std::int64_t& y0, std::int64_t& x1, std::int64_t& y1, std::int64_t w) {
    // Both ends are inclusive, hence w - 1. On a map 64 wide, -3..2 becomes 0..2, while 70..72
    // becomes 70..63 and counts as empty. The arguments are changed even when the result is false.
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, w - 1);
    y1 = std::min<std::int64_t>(y1, w - 1);
    return x0 <= x1 && y0 <= y1;
}

// One rectangle may give several meshes. Each that can be built becomes its own decal; one that
// fails is left out and the rest are kept.
void append_quads(std::vector<Decal>& out, const formats::ResourceIndex& resources, const DecalRect& rect,
                  const std::string& texture, const terrain::HeightField& heights, const DecalGrid& grid,
                  DecalCache& materials) {
    for (DecalGeometry& mesh : build_road_decal_quads(rect, heights, grid.n, grid.offset))
        if (auto d = build_scene_decals(resources, texture, std::move(mesh.vertex_bytes), mesh.indices, materials))
            out.push_back(std::move(*d));
}

}  // namespace

// Swaps the ":resource" ending of the template's key for ":decal" and reads that entry. Null
// stands for a name without that ending, a missing entry or one that does not parse, and callers
// take it as a template without a decal.
SharedDecalDescription read_template_decal(const formats::ResourceIndex& resources, std::string_view name) {
    if (!ends_with_resource(name)) return nullptr;
    const std::string base = slashed(name.substr(0, name.size() - std::string_view(":resource").size()));
    auto desc = read_decal(resources, base + ":decal");
    if (!desc) return nullptr;
    return std::make_shared<const formats::DecalDescription>(std::move(*desc));
}

void read_template_decals(const formats::ResourceIndex& resources, std::span<const game::EntityTemplate> templates,
                          std::vector<SharedDecalDescription>& cache) {
    // The cache runs parallel to the templates, so the loop starts at its end and reads only those
    // added since the last call. A null is stored as well: it keeps the indices in step and stops
    // a missing decal from being looked up again. An entry already cached is not read again if its
    // template changes.
    for (std::size_t i = cache.size(); i < templates.size(); ++i)
        cache.push_back(read_template_decal(resources, templates[i].key));
}

// Slot 0 is stone and slot 1 is dirt. A slot stays empty when the entry cannot be read or has no
// images.
std::array<std::optional<std::string>, 2> read_road_decals(const formats::ResourceIndex& resources) {
    std::array<std::optional<std::string>, 2> out;
    const std::array<std::string, 2> names = {"Template/StoneRoad.rsc:decal", "Template/DirtRoad.rsc:decal"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto desc = read_decal(resources, names[i]);
        if (desc && !desc->images.empty()) out[i] = desc->images.front();
    }
    return out;
}

RadiusEntry read_radius_entry(const formats::ResourceIndex& resources, std::string_view name) {
    // Cuts at the first colon; a name without one is used whole, because substr takes npos as the
    // rest of the string.
    const std::string base = slashed(name.substr(0, name.find(':')));
    auto bytes = formats::pkg_read_by_key(resources, base + ":radius");
    if (!bytes) return {};
    auto desc = formats::parse_radius_description(*bytes);
    if (!desc) return {};
    return RadiusEntry{static_cast<std::int32_t>(desc->radius), std::move(desc->decal)};
}

// Sums up what the entities' decals are built from, so that rebuild_decals can tell whether
// anything changed without building them. A new input to entity_decal_rect has to be hashed here
// too, or the old decals would stay on screen.
std::uint64_t decal_fingerprint(std::span<const game::PlacedEntity> placed,
                                std::span<const SharedDecalDescription> cache, const EntityDecalStates& states) {
    core::SipHasher13 h;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const game::PlacedEntity& e = placed[i];
        // Entities that would show no decal stay out of the hash, so placing or removing one does
        // not force a rebuild. The cache must already cover the templates when this runs.
        if (e.alive == 0 || e.template_index >= cache.size() || !cache[e.template_index]) continue;
        // The index goes in as well, because the decal states are looked up by it.
        h.write_u64(i);
        h.write_u32(static_cast<std::uint32_t>(e.x));
        h.write_u32(static_cast<std::uint32_t>(e.y));
        h.write_u32(static_cast<std::uint32_t>(e.w));
        h.write_u32(static_cast<std::uint32_t>(e.h));
        // Hashes the bits of the angle, so even the smallest turn gives a new fingerprint.
        h.write_u32(std::bit_cast<std::uint32_t>(e.yaw));
        h.write_u64(e.variant);
        if (auto s = states.find(i); s != states.end()) {
            h.write_u8(s->second.flag);
            h.write_u32(static_cast<std::uint32_t>(s->second.variant));
        }
    }
    return h.finish();
}

DecalGrid decal_grid(const terrain::HeightField& heights, std::uint64_t map_width) {
    DecalGrid g;
    // A row of n + 1 heights bounds n cells, so 65 heights make 64 cells. An empty field gives 0
    // rather than wrapping round.
    g.n = heights.size == 0 ? 0 : static_cast<std::int32_t>(heights.size - 1);
    g.map_width = static_cast<std::int64_t>(std::min<std::uint64_t>(map_width, std::numeric_limits<std::int32_t>::max()));
    // Floor division: a map wider than its height grid sits at a negative offset.
    const std::int64_t diff = static_cast<std::int64_t>(g.n) - g.map_width;
    // Centres the map in the height grid. 96 cells for a map 64 wide give an offset of 16. With 64
    // cells and a width of 67 the difference is -3 and the offset -2, where plain division would
    // give -1.
    g.offset = static_cast<std::int32_t>(diff >= 0 ? diff / 2 : -((-diff + 1) / 2));
    return g;
}

// The flag makes the decal fully opaque whatever its opacity. Otherwise 0.5 gives 127, and values
// above 1 wrap instead of stopping at 255: 1.5 gives 382, whose low byte is 126.
std::uint8_t decal_opacity_byte(float opacity, bool flag) {
    if (flag) return 255;
    const float v = opacity * 255.0f;
    if (std::isnan(v)) return 0;
    // Toward zero, then the low 8 bits of the 32-bit integer.
    const std::int64_t whole = static_cast<std::int64_t>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole) & 0xFFu);
}

std::array<float, 4> decal_texture_rect(const formats::DecalDescription& desc, std::uint64_t variation) {
    // A variation without a rectangle of its own shows the whole texture.
    if (variation >= desc.vectors.size()) return {0.0f, 0.0f, 1.0f, 1.0f};
    return desc.vectors[static_cast<std::size_t>(variation)];
}

// Two variants are in play: the one from the states picks the image, and the entity's own picks
// the part of that image to show. Nothing is returned for a dead entity, an empty footprint, a
// missing image or a footprint wholly off the map.
std::optional<EntityDecal> entity_decal_rect(const game::PlacedEntity& e, std::uint64_t index,
                                             const SharedDecalDescription& desc, const EntityDecalStates& states,
                                             std::int64_t map_width) {
    if (e.alive == 0 || e.w < 1 || e.h < 1 || !desc) return std::nullopt;
    std::int64_t variant = 0;
    bool flag = false;
    if (auto s = states.find(index); s != states.end()) {
        variant = s->second.variant;
        flag = s->second.flag != 0;
    }
    if (variant < 0 || static_cast<std::uint64_t>(variant) >= desc->images.size()) return std::nullopt;
    const auto& texture = desc->images[static_cast<std::size_t>(variant)];
    if (!texture) return std::nullopt;
    std::int64_t x0 = e.x, y0 = e.y;
    // The last cell is inclusive: x = 10 with w = 3 covers 10 to 12. The sums are done in 64 bits,
    // so a position near the 32-bit limit cannot overflow before the clip.
    std::int64_t x1 = x0 + e.w - 1, y1 = y0 + e.h - 1;
    if (!clip_to_map(x0, y0, x1, y1, map_width)) return std::nullopt;
    const std::array<float, 4> uv = decal_texture_rect(*desc, e.variant);
    EntityDecal out;
    out.texture = *texture;
    DecalRect& r = out.rect;
    r.material = *texture;
    r.min_cell = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)};
    r.max_cell = {static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
    r.uv_min = {uv[0], uv[1]};
    r.uv_max = {uv[2], uv[3]};
    r.rotation = e.yaw;
    r.uv_scale = desc->word_2;
    r.alpha = decal_opacity_byte(desc->word_1, flag);
    r.tiled = false;
    return out;
}

std::vector<Decal> build_entity_decals(const formats::ResourceIndex& resources,
                                       std::span<const game::PlacedEntity> placed,
                                       std::span<const SharedDecalDescription> cache, const EntityDecalStates& states,
                                       const terrain::HeightField& heights, std::uint64_t map_width,
                                       DecalCache& materials) {
    std::vector<Decal> out;
    const DecalGrid grid = decal_grid(heights, map_width);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const game::PlacedEntity& e = placed[i];
        // The cache is indexed by template, so an entity whose template has not been read yet is
        // passed over.
        if (e.template_index >= cache.size()) continue;
        // The loop index doubles as the key into the states, the same key decal_fingerprint uses.
        if (auto d = entity_decal_rect(e, i, cache[e.template_index], states, grid.map_width))
            append_quads(out, resources, d->rect, d->texture, heights, grid, materials);
    }
    return out;
}

// The cells are the square around the centre, clipped to the map, and the ring itself is a band of
// 2 to either side of the radius. Centre (30, 30) with radius 10 gives cells 20 to 40 and radii 8
// and 12. A negative radius gives none.
std::optional<DecalRect> ring_decal_rect(const DecalRing& ring, std::int64_t map_width) {
    if (ring.r < 0) return std::nullopt;
    const std::int64_t r = ring.r;
    std::int64_t x0 = std::int64_t{ring.x} - r, y0 = std::int64_t{ring.y} - r;
    std::int64_t x1 = std::int64_t{ring.x} + r, y1 = std::int64_t{ring.y} + r;
    if (!clip_to_map(x0, y0, x1, y1, map_width)) return std::nullopt;
    DecalRect rect;
    rect.material = ring.decal;
    rect.min_cell = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)};
    rect.max_cell = {static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
    rect.uv_min = {0.0f, 0.0f};
    rect.uv_max = {1.0f, 1.0f};
    rect.annulus = true;
    // Done in 64 bits and then clamped, since r + 2 can pass the 32-bit limit.
    rect.inner_radius = saturate_radius(r - 2);
    rect.outer_radius = saturate_radius(r + 2);
    // The centre is the unclipped one, so a ring that hangs over the map's edge keeps its true
    // shape.
    rect.centre = std::array<std::int64_t, 2>{ring.x, ring.y};
    rect.rotation = 0.0f;
    rect.uv_scale = 1.0f;
    rect.alpha = 255;
    rect.tiled = false;
    return rect;
}

std::vector<Decal> build_ring_decal(const formats::ResourceIndex& resources, const DecalRing& ring,
                                    const terrain::HeightField& heights, std::uint64_t map_width,
                                    DecalCache& materials) {
    std::vector<Decal> out;
    const DecalGrid grid = decal_grid(heights, map_width);
    if (auto rect = ring_decal_rect(ring, grid.map_width))
        append_quads(out, resources, *rect, ring.decal, heights, grid, materials);
    return out;
}

// Turns the town's road types into the two-byte cells the road mesh takes: the type, then a fixed
// 255. A map of no width, or with fewer road types than cells, gives an empty grid.
RoadGrid town_road_grid(const game::TownMap& map) {
    RoadGrid grid;
    // The square is taken before the width is checked. It may wrap for a huge width, but the last
    // test below refuses widths past 32 bits before the product is used.
    const std::size_t cells = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.width);
    if (map.width == 0 || map.road_types.size() < cells || map.width > std::numeric_limits<std::uint32_t>::max())
        return grid;
    grid.width = static_cast<std::uint32_t>(map.width);
    grid.cells.resize(cells * 2);
    for (std::size_t i = 0; i < cells; ++i) {
        grid.cells[i * 2] = map.road_types[i];
        grid.cells[i * 2 + 1] = 255;
    }
    return grid;
}

// Gathers the rings to show, the placement preview first and then the open windows. The town must
// exist, which rebuild_decals checks beforehand. It also fills the screen's radius cache.
std::vector<DecalRing> collect_decal_rings(GameScreen& screen, const formats::ResourceIndex& resources) {
    std::vector<DecalRing> rings;
    const game::Town& town = *screen.sim.town;
    // The placement preview: the tool the player holds, as its start command gave it.
    if (screen.placement_tool()) {
        const sim::PlacementTool& tool = *screen.placement_tool();
        if (tool.rect && tool.radius && tool.radius->decal) {
            const game::Rect& p = *tool.rect;
            // The shift rounds down for negative differences too, so the middle does not depend on
            // which corner comes first: 4 and 7 give 5, and so do 7 and 4.
            const std::int64_t x = std::int64_t{p.x0} + ((std::int64_t{p.x1} - p.x0) >> 1);
            const std::int64_t y = std::int64_t{p.y0} + ((std::int64_t{p.y1} - p.y0) >> 1);
            if (auto cx = fits_i32(x), cy = fits_i32(y); cx && cy)
                rings.push_back({*cx, *cy, static_cast<std::int32_t>(tool.radius->radius), *tool.radius->decal});
        }
    }
    for (const EntityWindow& w : screen.entity_windows.windows) {
        // For windows of kind 1 the id is not taken as an index into the placed entities.
        if (w.key.kind == 1) continue;
        if (std::find(w.page_ids.begin(), w.page_ids.end(), kRadiusPageId) == w.page_ids.end()) continue;
        if (w.key.id >= town.placed.size()) continue;
        const game::PlacedEntity& e = town.placed[static_cast<std::size_t>(w.key.id)];
        if (e.alive == 0) continue;
        auto it = screen.radius_cache.find(e.template_index);
        // A failed read is cached as well, so a template without a radius entry is not looked up
        // on every call.
        if (it == screen.radius_cache.end()) {
            RadiusEntry entry;
            if (e.template_index < town.templates.size())
                entry = read_radius_entry(resources, town.templates[static_cast<std::size_t>(e.template_index)].key);
            it = screen.radius_cache.emplace(e.template_index, std::move(entry)).first;
        }
        if (!it->second.decal) continue;
        // The middle cell of the footprint: x = 10 with w = 3 gives 11. An even width takes the
        // higher of the two middle cells, so w = 4 gives 12.
        const auto cx = fits_i32(std::int64_t{e.x} + e.w / 2);
        const auto cy = fits_i32(std::int64_t{e.y} + e.h / 2);
        if (cx && cy) rings.push_back({*cx, *cy, it->second.radius, *it->second.decal});
    }
    return rings;
}

// Builds the decals anew only when their key differs from the last one, so it is cheap to call
// when nothing changed. Without a town, world view or terrain it does nothing.
void rebuild_decals(GameScreen& screen, const formats::ResourceIndex& resources) {
    if (!screen.sim.town || !screen.world_view || !screen.sim.terrain) return;
    const game::Town& town = *screen.sim.town;
    // Must run before the fingerprint and the build, since both skip entities whose template is
    // not in the cache yet.
    read_template_decals(resources, town.templates, screen.decal_cache);
    std::vector<DecalRing> rings = collect_decal_rings(screen, resources);
    // The town keeps no per-entity decal state yet: every entity shows its
    // template decal's first variant.
    static const EntityDecalStates kNoStates;
    DecalKey key;
    key.terrain_revision = screen.world_view->terrain.version;
    key.entity_fingerprint = decal_fingerprint(town.placed, screen.decal_cache, kNoStates);
    // Roads are the one decal input the fingerprint does not see; their change
    // counter stands for the town's revision.
    key.town_revision = static_cast<std::uint32_t>(town.town_map.road_changes);
    key.rings.reserve(rings.size());
    for (const DecalRing& r : rings) key.rings.push_back({r.x, r.y, r.r});
    // The rings are collected before this test because opening a radius page or moving the preview
    // has to change the key.
    if (screen.decal_key && *screen.decal_key == key) return;
    screen.decal_key = std::move(key);

    const terrain::HeightField& heights = *screen.sim.terrain;
    const std::uint64_t width = town.town_map.width;
    std::vector<Decal> decals = build_entity_decals(resources, town.placed, screen.decal_cache, kNoStates, heights,
                                                    width, screen.decal_materials);
    for (const DecalRing& r : rings) {
        std::vector<Decal> ring = build_ring_decal(resources, r, heights, width, screen.decal_materials);
        std::move(ring.begin(), ring.end(), std::back_inserter(decals));
    }
    // Counts what is in the list before the roads, so the first number in the log takes in the
    // rings as well as the entities.
    const std::size_t before_roads = decals.size();
    const std::vector<std::optional<std::string>> road_materials(screen.road_decals.begin(), screen.road_decals.end());
    std::vector<Decal> roads =
        build_road_decal_mesh(resources, town_road_grid(town.town_map), heights, road_materials, screen.decal_materials);
    std::move(roads.begin(), roads.end(), std::back_inserter(decals));
    const auto& log = HM_LOGGER(kSimulationLog);
    HM_LOG(log, debug, "decals rebuilt: {} entities, {} in all", before_roads, decals.size());
    WorldView& view = *screen.world_view;
    if (!view.scene_geometry) return;
    // The whole list is replaced, never patched, in the order entities, rings, roads. The version
    // goes up only after the new list is in place, so a changed version stands for a new list.
    view.scene_geometry->decals = std::move(decals);
    ++view.decal_version;
}

}  // namespace hm::app

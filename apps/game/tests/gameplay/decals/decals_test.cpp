/*
 * Checks how placed entities, work-radius rings and roads become decals on the ground. The first
 * tests call the single rules directly: the fingerprint, the opacity byte, the rectangles of
 * entities and rings, and the reading of resources. The later ones run rebuild_decals on a small
 * screen made by decal_screen with resources from decal_package, change an input, call it again
 * and read decal_version to see whether the geometry was built anew. The screen keeps its caches
 * and its decal_key between calls, so the order of calls inside such a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/app/gameplay/decals/decals.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app {
namespace {

// Cells run from 0 to 15, so 15 is where clipped rectangles end in the tests below.
constexpr std::int32_t kMapWidth = 16;

// Writes the description field by field in the order the reader takes them: opacity, variant
// textures, a scale, the rectangle count, four floats per rectangle, two flags. The format has no
// names to go by, so the count must match the rectangles that follow, or the flags are read from
// the wrong place.
std::vector<std::uint8_t> decal_resource(const std::vector<std::optional<std::string>>& variants, float opacity,
                                         const std::vector<std::array<float, 4>>& rects = {}) {
    return datagen::make_resource("DecalDescription", 0, [&](datagen::CrsBuilder& b) {
        b.f32(opacity).refs(variants).f32(1.0f).i32(static_cast<std::int32_t>(rects.size()));
        for (const auto& r : rects) b.f32(r[0]).f32(r[1]).f32(r[2]).f32(r[3]);
        b.boolean(false).boolean(false);
    });
}

std::vector<std::uint8_t> radius_resource(std::uint32_t radius, std::optional<std::string> decal) {
    return datagen::make_description(formats::RadiusDescription{radius, std::move(decal)});
}

// The scene package's decal materials, a house whose decal is the plain mark
// and whose work radius is drawn with it, a well with a radius but no decal
// of its own, and the two roads.
formats::ResourceIndex decal_package() {
    formats::ResourceIndex index = testkit::scene_package();
    testkit::ResourcePackage extra;
    extra.add("Template/House.rsc:decal", decal_resource({std::string(testkit::kMarkDecal)}, 0.5f));
    extra.add("Template/House.rsc:radius", radius_resource(3, std::string(testkit::kMarkDecal)));
    extra.add("Template/Well.rsc:radius", radius_resource(4, std::string(testkit::kMarkDecal)));
    extra.add("Template/StoneRoad.rsc:decal", decal_resource({std::string(testkit::kRoadDecal)}, 1.0f));
    // A decal without variants: the description can be read but names no texture, which is how the
    // dirt road ends up without a decal.
    extra.add("Template/DirtRoad.rsc:decal", decal_resource({}, 1.0f));
    formats::ResourceIndex more = extra.index();
    for (formats::DataPackage& p : more.packages) formats::pkg_mount(index, std::move(p));
    return index;
}

// The fields not set here keep their defaults, which make a living, unturned entity. Tests that
// need an ended or turned one change it afterwards.
game::PlacedEntity entity(std::uint64_t template_index, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    game::PlacedEntity e;
    e.template_index = template_index;
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    return e;
}

// A 16-cell map with a house (template 0) at (4, 5) 2 × 3 and a well
// (template 1) at (10, 10), flat ground, and a view with a decal list.
std::unique_ptr<GameScreen> decal_screen() {
    auto screen = std::make_unique<GameScreen>();
    game::Town town;
    town.templates.resize(2);
    // One key is written with a backslash and the other with a slash, so the house gets its decal
    // only if both spellings lead to the same resource.
    town.templates[0].key = "Template\\House.rsc:resource";
    town.templates[1].key = "Template/Well.rsc:resource";
    town.placed = {entity(0, 4, 5, 2, 3), entity(1, 10, 10, 1, 1)};
    town.town_map.width = kMapWidth;
    // The map has to be filled with kNoRoad because 0 is a road type; zeroed cells would cover the
    // whole map with road.
    town.town_map.road_types.assign(kMapWidth * kMapWidth, game::kNoRoad);
    screen->sim.town = std::move(town);
    // Heights belong to cell corners, so 16 cells a side need 17 samples a side.
    screen->sim.terrain = terrain::HeightField{std::vector<std::int16_t>((kMapWidth + 1) * (kMapWidth + 1), 0),
                                               kMapWidth + 1};
    screen->world_view.emplace();
    screen->world_view->scene_geometry.emplace();
    return screen;
}

// A cell is drawn as two triangles, that is six indices, so the index count tells how many cells a
// decal covers.
std::size_t cells_of(const Decal& d) { return d.index_count / 6; }

// The 0 in the key marks a placed entity; a citizen's key has 1 there. The radius page comes
// second in the window's list, so it has to be found at any position, not just the first.
void open_radius_window(GameScreen& screen, std::uint64_t entity) {
    screen.entity_windows.windows.push_back(EntityWindow{EntityKey{0, entity}, {1u, kRadiusPageId}, 0});
}

TEST(DecalFingerprint, EmptyTownAndWhatMovesIt) {
    // The cache is indexed by template: template 0 has a description and template 1 has none.
    // Entity 1 therefore gives no decal, and the last two cases build on that.
    const std::vector<SharedDecalDescription> cache = {std::make_shared<const formats::DecalDescription>(), nullptr};
    // The value for a town with nothing placed is pinned, so a change to how the hash starts shows
    // up here, even where the comparisons below would still agree with each other.
    EXPECT_EQ(decal_fingerprint({}, cache, {}), 0xD1FBA762150C532Cull);
    const std::vector<game::PlacedEntity> base = {entity(0, 1, 2, 3, 4), entity(1, 5, 5, 1, 1)};
    const std::uint64_t h = decal_fingerprint(base, cache, {});
    EXPECT_NE(h, 0xD1FBA762150C532Cull);
    struct Case {
        const char* what;
        void (*change)(std::vector<game::PlacedEntity>&, EntityDecalStates&);
        bool moves;
    };
    // Whatever alters the drawn decal must move the fingerprint, or the old decal would stay on
    // the ground. Changes to an entity without a decal must leave it alone, since they would cost
    // a rebuild that draws the same thing.
    const Case cases[] = {
        {"moved one cell", [](auto& p, auto&) { p[0].x += 1; }, true},
        {"turned", [](auto& p, auto&) { p[0].yaw = 90.0f; }, true},
        {"another variation", [](auto& p, auto&) { p[0].variant = 2; }, true},
        {"a decal state", [](auto&, auto& s) { s[0] = EntityDecalState{1, 0}; }, true},
        {"ended", [](auto& p, auto&) { p[0].alive = 0; }, true},
        {"a template without a decal moved", [](auto& p, auto&) { p[1].x += 3; }, false},
        {"a state of an entity without a decal", [](auto&, auto& s) { s[1] = EntityDecalState{1, 0}; }, false},
    };
    // Each case changes its own copy of the base, so one change cannot hide or cancel another.
    for (const Case& c : cases) {
        auto placed = base;
        EntityDecalStates states;
        c.change(placed, states);
        EXPECT_EQ(decal_fingerprint(placed, cache, states) != h, c.moves) << c.what;
    }
}

TEST(EntityDecal, OpacityByteAndTextureRectangle) {
    // The product with 255 is cut to a whole number and then to its low byte, not held to 0..255.
    // So 0.5 gives 127.5 and then 127, 2.0 gives 510 and then 254, and −0.5 gives −127 and then
    // 129. The flag sets 255 whatever the opacity.
    const struct {
        float opacity;
        bool flag;
        std::uint8_t want;
    } opacities[] = {{0.5f, false, 127}, {std::nanf(""), false, 0}, {1.0f, false, 255}, {0.0f, false, 0},
                     {0.2f, true, 255},  {2.0f, false, 254},         {-0.5f, false, 129}, {1e30f, false, 0x80}};
    for (const auto& c : opacities)
        EXPECT_EQ(decal_opacity_byte(c.opacity, c.flag), c.want) << c.opacity << " " << c.flag;

    formats::DecalDescription d;
    d.vectors = {{0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.0f, 1.0f}};
    EXPECT_EQ(decal_texture_rect(d, 1), (std::array<float, 4>{0.5f, 0.5f, 1.0f, 1.0f}));
    // An index past the list falls back to the whole texture. The largest index is tried as well
    // because a check that first added 1 to it would wrap to 0 and let it through.
    EXPECT_EQ(decal_texture_rect(d, 2), (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(decal_texture_rect(d, std::numeric_limits<std::uint64_t>::max()), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(EntityDecal, WhichEntitiesGiveADecal) {
    auto desc = std::make_shared<formats::DecalDescription>();
    desc->word_1 = 0.5f;
    desc->word_2 = 2.0f;
    // The second variant has no texture, so index 1 is inside the list and still must give no
    // decal.
    desc->images = {std::string("Tex/A.rsc"), std::nullopt};
    const SharedDecalDescription shared = desc;
    const SharedDecalDescription no_variants = std::make_shared<const formats::DecalDescription>();
    struct Case {
        const char* what;
        game::PlacedEntity e;
        SharedDecalDescription d;
        // Keyed by entity index. The first number of a state is the flag that forces full opacity
        // and the second picks the variant; an entity without a state uses variant 0 and the
        // description's own opacity.
        EntityDecalStates states;
        bool gives;
    };
    auto ended = entity(0, 2, 2, 2, 2);
    ended.alive = 0;
    // The last case starts at cell 2 with the largest 32-bit width, so its far edge does not fit
    // 32 bits. The sum needs a wider type: wrapped to a negative number, it would put the house
    // off the map, while it should be clipped and still give a decal.
    const Case cases[] = {
        {"plain", entity(0, 2, 2, 2, 2), shared, {}, true},
        {"variant index past the list", entity(0, 2, 2, 2, 2), shared, {{0, {0, 2}}}, false},
        {"negative variant index", entity(0, 2, 2, 2, 2), shared, {{0, {0, -1}}}, false},
        {"variant without a texture", entity(0, 2, 2, 2, 2), shared, {{0, {0, 1}}}, false},
        {"no variants", entity(0, 2, 2, 2, 2), no_variants, {}, false},
        {"no description", entity(0, 2, 2, 2, 2), nullptr, {}, false},
        {"no width", entity(0, 2, 2, 0, 2), shared, {}, false},
        {"ended", ended, shared, {}, false},
        {"wholly off the map", entity(0, 40, 2, 2, 2), shared, {}, false},
        {"footprint past 32 bits", entity(0, 2, 2, std::numeric_limits<std::int32_t>::max(), 2), shared, {}, true},
    };
    for (const Case& c : cases) {
        const auto got = entity_decal_rect(c.e, 0, c.d, c.states, kMapWidth);
        EXPECT_EQ(got.has_value(), c.gives) << c.what;
    }
    auto e = entity(0, 2, 3, 2, 4);
    e.yaw = 90.0f;
    const auto plain = entity_decal_rect(e, 0, shared, {}, kMapWidth);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->texture, "Tex/A.rsc");
    EXPECT_EQ(plain->rect.min_cell, (std::array<std::int32_t, 2>{2, 3}));
    // The far corner is the last cell covered, not one past it: 2 + 2 − 1 = 3 and 3 + 4 − 1 = 6.
    EXPECT_EQ(plain->rect.max_cell, (std::array<std::int32_t, 2>{3, 6}));
    EXPECT_EQ(plain->rect.alpha, 127);
    EXPECT_EQ(plain->rect.rotation, 90.0f);
    EXPECT_EQ(plain->rect.uv_scale, 2.0f);
    const auto flagged = entity_decal_rect(e, 0, shared, {{0, {1, 0}}}, kMapWidth);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->rect.alpha, 255);
    const auto huge = entity_decal_rect(entity(0, 2, 2, std::numeric_limits<std::int32_t>::max(), 2), 0, shared, {},
                                        kMapWidth);
    ASSERT_TRUE(huge);
    // Clipped to the last cell of the map, 16 − 1 = 15.
    EXPECT_EQ(huge->rect.max_cell[0], kMapWidth - 1);
}

TEST(RingDecal, RectangleAnnulusAndClipping) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        DecalRing ring;
        std::optional<std::array<std::int32_t, 4>> rect;  // x0, y0, x1, y1
    };
    // The rectangle is the centre plus and minus the radius, cut to the map. Around (1, 14) with
    // radius 3, x runs from −2 to 4 and becomes 0 to 4, and y runs from 11 to 17 and becomes 11 to
    // 15. With all three at the 32-bit maximum the near edge is exactly 0, so the ring still
    // touches the map, but the far edge needs 64 bits.
    const Case cases[] = {
        {"inside", {8, 7, 3, "D"}, std::array<std::int32_t, 4>{5, 4, 11, 10}},
        {"over the edge", {1, 14, 3, "D"}, std::array<std::int32_t, 4>{0, 11, 4, 15}},
        {"wholly off", {40, 7, 3, "D"}, std::nullopt},
        {"negative radius", {8, 7, -3, "D"}, std::nullopt},
        {"radius past 32 bits at the edge", {kMax, kMax, kMax, "D"}, std::array<std::int32_t, 4>{0, 0, 15, 15}},
        {"far centre, small radius", {kMax, 0, 5, "D"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ring_decal_rect(c.ring, kMapWidth);
        // This has to stop the test on a mismatch, because the lines after it read both optionals.
        ASSERT_EQ(got.has_value(), c.rect.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->min_cell, (std::array<std::int32_t, 2>{(*c.rect)[0], (*c.rect)[1]})) << c.what;
        EXPECT_EQ(got->max_cell, (std::array<std::int32_t, 2>{(*c.rect)[2], (*c.rect)[3]})) << c.what;
        EXPECT_TRUE(got->annulus);
        EXPECT_EQ(got->alpha, 255);
        // The centre is kept unclipped even when the rectangle is cut; moving it to the map's edge
        // would bend the ring around the wrong point.
        EXPECT_EQ(got->centre, (std::array<std::int64_t, 2>{c.ring.x, c.ring.y})) << c.what;
    }
    // The ring spans the radius plus and minus 2, so 3 gives 1 and 5. For the largest radius the
    // outer value is held at the 32-bit maximum instead of wrapping round to a negative one.
    const auto ring = ring_decal_rect({8, 7, 3, "D"}, kMapWidth);
    EXPECT_EQ(ring->inner_radius, 1);
    EXPECT_EQ(ring->outer_radius, 5);
    const auto huge = ring_decal_rect({kMax, kMax, kMax, "D"}, kMapWidth);
    EXPECT_EQ(huge->outer_radius, kMax);
    EXPECT_EQ(huge->inner_radius, kMax - 2);
}

TEST(TemplateDecals, ReadByResourceName) {
    const formats::ResourceIndex index = decal_package();
    struct Case {
        const char* name;
        bool has;
    };
    // Either slash works, but the name must end in :resource, as a town's template keys do; a bare
    // path or another part gives no decal. The well is found but has just a radius, so it too
    // gives none.
    const Case cases[] = {{"Template\\House.rsc:resource", true},
                          {"Template/House.rsc:resource", true},
                          {"Template/House.rsc", false},
                          {"Template/House.rsc:model", false},
                          {"Template/Well.rsc:resource", false}};
    for (const Case& c : cases) EXPECT_EQ(read_template_decal(index, c.name) != nullptr, c.has) << c.name;
    const auto roads = read_road_decals(index);
    EXPECT_EQ(roads[0], std::string(testkit::kRoadDecal));
    EXPECT_EQ(roads[1], std::nullopt);  // a decal without variants
    // The scene package by itself holds neither road, and both slots come back empty rather than
    // as an error.
    EXPECT_EQ(read_road_decals(testkit::scene_package()), (std::array<std::optional<std::string>, 2>{}));
}

TEST(RebuildDecals, BuildsOnceAndAgainOnlyWhenAnInputMoves) {
    const formats::ResourceIndex index = decal_package();
    auto screen = decal_screen();
    GameScreen& s = *screen;
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 1u);
    // One slot per template. The empty slot for the well records that it has no decal.
    ASSERT_EQ(s.decal_cache.size(), 2u);
    EXPECT_TRUE(s.decal_cache[0]);
    EXPECT_FALSE(s.decal_cache[1]);
    ASSERT_EQ(s.world_view->scene_geometry->decals.size(), 1u);  // the house
    // The house covers 2 × 3 cells.
    EXPECT_EQ(cells_of(s.world_view->scene_geometry->decals[0]), 6u);

    rebuild_decals(s, index);  // nothing moved
    EXPECT_EQ(s.world_view->decal_version, 1u);

    // The well's window shows its radius: a ring r ± 2 about its centre.
    open_radius_window(s, 1);
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 2u);
    ASSERT_EQ(s.decal_key->rings.size(), 1u);
    EXPECT_EQ(s.decal_key->rings[0], (std::array<std::int32_t, 3>{10, 10, 4}));
    ASSERT_EQ(s.world_view->scene_geometry->decals.size(), 2u);
    // Counts the wanted cells independently of the ring code. The square around (10, 10) with
    // radius 4 has 81 cells; the 9 nearest the centre have a squared distance below 4 and drop
    // out, and the corners at 32 stay within 36, which leaves 72.
    std::size_t annulus = 0;
    for (int y = 6; y <= 14; ++y)
        for (int x = 6; x <= 14; ++x) {
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            if (d2 >= 4 && d2 <= 36) ++annulus;
        }
    EXPECT_EQ(cells_of(s.world_view->scene_geometry->decals[1]), annulus);

    // A citizen's window and a window without the radius page draw no ring.
    s.entity_windows.windows.push_back(EntityWindow{EntityKey{1, 0}, {kRadiusPageId}, 0});
    // The house does have a radius resource, so the absence of the radius page is what keeps its
    // ring away.
    s.entity_windows.windows.push_back(EntityWindow{EntityKey{0, 0}, {1u}, 0});
    // Entity 99 is past the placed list: a window left open for something that is gone must be
    // passed over, without a lookup beyond the end.
    s.entity_windows.windows.push_back(EntityWindow{EntityKey{0, 99}, {kRadiusPageId}, 0});
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 2u);

    // Closing the window takes the ring away at the next update.
    s.entity_windows.windows.clear();
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 3u);
    EXPECT_EQ(s.world_view->scene_geometry->decals.size(), 1u);
    EXPECT_EQ(s.radius_cache.size(), 1u);  // read once, kept
}

TEST(RebuildDecals, PlacementPreviewRingFollowsThePreview) {
    const formats::ResourceIndex index = decal_package();
    auto screen = decal_screen();
    GameScreen& s = *screen;
    sim::PlacementTool tool;
    tool.name = "Template/House.rsc:resource";
    tool.radius = formats::RadiusDescription{2, std::string(testkit::kMarkDecal)};
    // The rectangle holds two corners, and the ring's centre is their middle, rounded down: (3 +
    // 5) / 2 = 4 and (3 + 6) / 2 = 4. Moved one cell along x, it gives 5 and 4.
    tool.rect = game::Rect{3, 3, 5, 6};
    s.tool = tool;
    rebuild_decals(s, index);
    ASSERT_EQ(s.decal_key->rings.size(), 1u);
    EXPECT_EQ(s.decal_key->rings[0], (std::array<std::int32_t, 3>{4, 4, 2}));
    const std::uint64_t first = s.world_view->decal_version;
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, first);
    // The screen holds its own copy of the tool, so the preview has to be moved through
    // placement_tool(); a change to the local variable would not reach it.
    s.placement_tool()->rect = game::Rect{4, 3, 6, 6};
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, first + 1);
    EXPECT_EQ(s.decal_key->rings[0], (std::array<std::int32_t, 3>{5, 4, 2}));
}

TEST(RebuildDecals, RoadsComeLastAndTheirChangesRebuild) {
    const formats::ResourceIndex index = decal_package();
    auto screen = decal_screen();
    GameScreen& s = *screen;
    // The road textures are put on the screen by hand here, from the same resources that
    // rebuild_decals is given.
    s.road_decals = read_road_decals(index);
    game::TownMap& map = s.sim.town->town_map;
    for (int x = 2; x < 6; ++x) map.road_types[static_cast<std::size_t>(12 * kMapWidth + x)] = 0;
    rebuild_decals(s, index);
    ASSERT_EQ(s.world_view->scene_geometry->decals.size(), 2u);
    // Index 0 is the house, so the road comes after it, with the four cells from x = 2 to 5 in row
    // 12.
    EXPECT_EQ(cells_of(s.world_view->scene_geometry->decals[1]), 4u);
    EXPECT_EQ(s.world_view->scene_geometry->decals[1].kind, DecalTiled);

    // Road changes are noticed through a counter, not by comparing cells. Code that edits
    // road_types must raise road_changes as well, or the old road stays drawn.
    map.road_types[static_cast<std::size_t>(12 * kMapWidth + 6)] = 0;
    rebuild_decals(s, index);  // the change counter did not move
    EXPECT_EQ(s.world_view->decal_version, 1u);
    ++map.road_changes;
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 2u);
    // The fifth cell is the one set before the counter moved; the rebuild reads the map as it
    // stands now.
    EXPECT_EQ(cells_of(s.world_view->scene_geometry->decals[1]), 5u);
    // A terrain change rebuilds too.
    ++s.world_view->terrain.version;
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 3u);
}

TEST(RebuildDecals, WithoutADecalListOrATownNothingIsKept) {
    const formats::ResourceIndex index = decal_package();
    auto screen = decal_screen();
    GameScreen& s = *screen;
    // Without scene geometry there is nowhere to put the decals, so the version must stay at 0.
    s.world_view->scene_geometry.reset();
    rebuild_decals(s, index);
    EXPECT_EQ(s.world_view->decal_version, 0u);
    EXPECT_TRUE(s.decal_key);  // the inputs were seen: the next update stays idle

    auto no_town = decal_screen();
    no_town->sim.town.reset();
    rebuild_decals(*no_town, index);
    // Without a town no key is stored, in contrast to the case above, so the next update does not
    // take its inputs as already seen.
    EXPECT_FALSE(no_town->decal_key);
    EXPECT_EQ(no_town->world_view->decal_version, 0u);
}

}  // namespace
}  // namespace hm::app

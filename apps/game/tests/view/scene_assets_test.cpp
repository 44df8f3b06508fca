// Scene assets and decals from the packages: resource keys, the sky asset
// and what it takes from its mesh, decal materials classified once through
// the cache, and geometry that cannot be drawn refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/view/scene_assets.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app {
namespace {

// A package of resources under their names.
formats::ResourceIndex package_of(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& resources) {
    // Each name goes through scene_resource_key first, so "Sky.rsc" is filed as "Sky.rsc:resource"
    // and the tests can ask for it by the short name.
    datagen::PkgFile pkg;
    for (const auto& [name, bytes] : resources) {
        datagen::add_entry(pkg, formats::pkg_resource_key(scene_resource_key(name)), bytes);
    }
    formats::ResourceIndex index;
    // EXPECT rather than ASSERT, since a fatal gtest assertion can only stand in a function
    // returning void. If the header does not parse, the failure is recorded, the mount is skipped
    // and the caller gets an empty index.
    auto parsed = formats::pkg_parse_header(datagen::write_package(pkg));
    EXPECT_TRUE(parsed.has_value());
    if (parsed) formats::pkg_mount(index, std::move(*parsed));
    return index;
}

// A 1 by 1 image resource. The sky tests also put it in the material's clear slot, where it is
// enough for the asset to load.
std::vector<std::uint8_t> one_texel(std::array<std::uint8_t, 4> rgba) {
    return testkit::scene_image_resource(testkit::rgba_image(1, 1, rgba));
}

// A mesh of 8 vertices whose first range draws `indices` from index 2 of
// its index data (the two before it belong to no range).
formats::GraphicsMesh mesh_drawing(std::vector<std::uint16_t> indices, std::optional<std::string> material = "Sky.rsc") {
    // Only the first part's index data and its first range are replaced. The vertices stay the
    // dome's 8, so 0 to 7 are the indices a test may use without being refused.
    auto m = testkit::sky_dome_mesh(std::move(material));
    // The two leading 7s are valid indices on purpose: a loader that ignored index_start would not
    // fail but return bytes starting 7, 0, 7, 0, which the byte comparison catches.
    std::vector<std::uint16_t> all = {7, 7};
    all.insert(all.end(), indices.begin(), indices.end());
    m.parts[0].indices_a = testkit::index_bytes(all);
    m.parts[0].ranges[0].index_start = 2;
    // The count leaves out the two leading entries: for {1, 2, 3} the data holds 5 indices, and
    // the range starts at 2 and counts 3.
    m.parts[0].ranges[0].index_count = static_cast<std::uint32_t>(indices.size());
    return m;
}

std::vector<std::uint8_t> mesh_bytes(const formats::GraphicsMesh& m) { return datagen::make_graphics_mesh(m, 1); }

// Default vertices of 20 bytes each, so 4 of them give 80 bytes. Their values do not matter here;
// the tests look at the size and at the bytes coming through unchanged.
std::vector<std::uint8_t> decal_bytes(std::size_t vertices) {
    std::vector<testkit::DecalVertexDesc> v(vertices);
    return testkit::decal_vertex_bytes(v);
}

// Two triangles sharing the edge from 0 to 2. The highest index is 3, so the quad needs the 4
// vertices that decal_bytes(4) gives.
const std::vector<std::uint16_t> kQuad = {0, 1, 2, 0, 2, 3};

// Two separate rules: backslashes turn forward whether or not there is a colon, and ":resource" is
// appended only when there is none. A full key therefore comes back unchanged, and normalising a
// name twice does no harm.
TEST(SceneResourceKeys, SlashesTurnForwardAndAColonMeansAKeyAlready) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Models\\Sky\\SkyMesh.rsc", "Models/Sky/SkyMesh.rsc:resource"},
        {"Models/Sky/SkyMesh.rsc", "Models/Sky/SkyMesh.rsc:resource"},
        {"Models\\Sky\\SkyMesh.rsc:mesh", "Models/Sky/SkyMesh.rsc:mesh"},
        {"Textures/Sky.rsc:resource", "Textures/Sky.rsc:resource"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(scene_resource_key(name), key) << name;
}

TEST(SceneAssets, TheSkyIsTheWholeStreamTheFirstRangesIndicesAndTheClearCube) {
    const auto index = testkit::scene_package();
    const auto sky = load_scene_asset(index, "Models\\Sky\\SkyMesh.rsc");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->vertex_bytes, testkit::sky_dome_mesh().parts[0].vertices_a);
    EXPECT_EQ(sky->vertex_bytes.size(), 8u * kSkyVertexBytes);
    EXPECT_EQ(sky->index_count, 36u);
    // The whole index data is expected because the dome's first range covers all of it, and 36
    // two-byte indices make 72 bytes, already a multiple of four, so no padding is added.
    EXPECT_EQ(sky->index_bytes, testkit::sky_dome_mesh().parts[0].indices_a);
    EXPECT_NE(sky->image.cube, 0u);
    EXPECT_EQ(sky->image.levels.size(), 6u);
}

// Indices are 16-bit with the low byte first. Three take 6 bytes and get two zero bytes to reach
// 8; four fill 8 bytes and get none.
TEST(SceneAssets, IndicesAreTakenFromTheRangesFirstIndexAndPaddedToWholeWords) {
    struct Case {
        std::vector<std::uint16_t> indices;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 0, 2, 0, 3, 0, 0, 0}},
        {{4, 5, 6, 7}, {4, 0, 5, 0, 6, 0, 7, 0}},
    };
    for (const auto& c : cases) {
        const auto index = package_of({{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing(c.indices))},
                                       {"Sky.rsc", testkit::scene_material_resource("Sky", {{"clear", "Cube.rsc"}})},
                                       {"Cube.rsc", one_texel({1, 2, 3, 4})}});
        const auto a = load_scene_asset(index, "Sky/Mesh.rsc");
        ASSERT_TRUE(a) << c.indices.size();
        EXPECT_EQ(a->index_bytes, c.bytes);
        // The count stays that of the range and does not include padding: 3 for the first case,
        // although its 8 bytes have room for 4. Counting from the bytes would draw an extra index
        // 0.
        EXPECT_EQ(a->index_count, c.indices.size());
    }
}

// The loader follows a chain from mesh to material name, material, clear slot and image. Each case
// breaks one link while the pieces before it are in place, so the refusal comes from that link.
TEST(SceneAssets, EachMissingPieceLeavesNoAsset) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> resources;
    };
    const auto cube = one_texel({1, 2, 3, 4});
    const auto material = testkit::scene_material_resource("Sky", {{"clear", "Cube.rsc"}});
    // In "no clear slot" the same image is present under "diffuse", which shows that no other slot
    // is taken in its stead.
    const Case cases[] = {
        {"no mesh", {{"Sky.rsc", material}, {"Cube.rsc", cube}}},
        {"an unparsable mesh", {{"Sky/Mesh.rsc", {1, 2, 3}}, {"Sky.rsc", material}, {"Cube.rsc", cube}}},
        {"no material name", {{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 2}, std::nullopt))}, {"Cube.rsc", cube}}},
        {"no material", {{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 2}))}, {"Cube.rsc", cube}}},
        {"no clear slot",
         {{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 2}))},
          {"Sky.rsc", testkit::scene_material_resource("Sky", {{"diffuse", "Cube.rsc"}})},
          {"Cube.rsc", cube}}},
        {"a clear slot without a value",
         {{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 2}))},
          {"Sky.rsc", testkit::scene_material_resource("Sky", {{"clear", std::nullopt}})},
          {"Cube.rsc", cube}}},
        {"no cube", {{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 2}))}, {"Sky.rsc", material}}},
    };
    // One capture spans all the cases. The three-byte mesh that does not parse is silent here as
    // well, unlike a broken material or image, which the SceneMaterials test expects to be warned
    // about.
    testkit::LogCapture log("hollenmark::view::scene_assets");
    for (const auto& c : cases) {
        EXPECT_FALSE(load_scene_asset(package_of(c.resources), "Sky/Mesh.rsc")) << c.what;
    }
    EXPECT_EQ(log.text(), "");  // missing resources are not worth a word
}

// A broken sky mesh must not make the sky's draw read outside its buffers:
// an index past the stream's vertices leaves the world without a sky.
TEST(SceneAssets, AnIndexPastTheStreamsVerticesLeavesNoSkyWithAWarning) {
    // With 8 vertices the last valid index is 7, so 8 is the first one out of range. The material
    // and the image are present, which leaves the index as the only reason to refuse.
    const auto index = package_of({{"Sky/Mesh.rsc", mesh_bytes(mesh_drawing({0, 1, 8}))},
                                   {"Sky.rsc", testkit::scene_material_resource("Sky", {{"clear", "Cube.rsc"}})},
                                   {"Cube.rsc", one_texel({1, 2, 3, 4})}});
    testkit::LogCapture log("hollenmark::view::scene_assets");
    EXPECT_FALSE(load_scene_asset(index, "Sky/Mesh.rsc"));
    EXPECT_EQ(log.text(), "warning Sky/Mesh.rsc: index 8 names a vertex past the mesh's 8\n");
}

TEST(SceneMaterials, PathAndSlotsOrAWarningForWhatDoesNotParse) {
    const auto index = package_of({{"Good.rsc", testkit::scene_material_resource("Base/Water.rsc", {{"normal", "N.rsc"}, {"x", std::nullopt}})},
                                   {"Broken.rsc", {9, 9, 9, 9}},
                                   {"Image.rsc", one_texel({1, 2, 3, 4})},
                                   {"BrokenImage.rsc", {9, 9}}});
    testkit::LogCapture log("hollenmark::view::scene_assets");
    const auto good = load_scene_material(index, "Good.rsc");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->path, "Base/Water.rsc");
    // A slot without a value is kept as a parameter with an empty reference, not dropped, and the
    // slots keep their order.
    ASSERT_EQ(good->parameters.size(), 2u);
    EXPECT_EQ(good->parameters[0].name, "normal");
    EXPECT_EQ(good->parameters[0].reference, std::optional<std::string>("N.rsc"));
    EXPECT_FALSE(good->parameters[1].reference);
    EXPECT_FALSE(load_scene_material(index, "Missing.rsc"));
    EXPECT_TRUE(load_scene_image(index, "Image.rsc"));
    EXPECT_FALSE(load_scene_image(index, std::nullopt));
    // Checked before the broken resources are loaded: up to here a missing material and an absent
    // image name have both given nothing, without a warning.
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(load_scene_material(index, "Broken.rsc"));
    EXPECT_FALSE(load_scene_image(index, "BrokenImage.rsc"));
    const std::string text = log.text();
    // rfind with position 0 tests for a prefix. Only the start of the warning is fixed, so the
    // parser's own wording of the reason may change.
    EXPECT_EQ(text.rfind("warning Broken.rsc: ", 0), 0u) << text;
    // The leading newline shows that the second warning begins a line of its own, after the
    // material's.
    EXPECT_NE(text.find("\nwarning BrokenImage.rsc: "), std::string::npos) << text;
}

// ---- decals ----

TEST(SceneDecals, TheMaterialsPathDecidesTheKindAndTheMaskSlot) {
    struct Case {
        const char* path;
        std::uint8_t kind;
        const char* mask;  // the image the mask slot holds
    };
    // Every material here fills both the tiles and the blend slot, so the path alone decides the
    // outcome. Only DecalBlend takes its mask from "blend"; the tiled and plain kinds take
    // "tiles".
    const Case cases[] = {
        {"Materials/Base/TiledDecal.rsc", DecalTiled, "Tiles.rsc"},
        {"Materials/Base/TiledSnowDecal.rsc", DecalTiled, "Tiles.rsc"},
        {"Materials/Base/DecalBlend.rsc", DecalBlend, "Blend.rsc"},
        {"Materials/Base/Decal.rsc", DecalPlain, "Tiles.rsc"},
        {"", DecalPlain, "Tiles.rsc"},
    };
    for (const auto& c : cases) {
        // An empty path in the table becomes a material with no path at all, which still makes a
        // plain decal.
        const auto index = package_of(
            {{"M.rsc", testkit::scene_material_resource(*c.path ? std::optional<std::string>(c.path) : std::nullopt,
                                                        {{"diffuse", "D.rsc"}, {"tiles", "Tiles.rsc"}, {"blend", "Blend.rsc"},
                                                         {"snow", "S.rsc"}})},
             {"D.rsc", one_texel({1, 0, 0, 255})},
             {"Tiles.rsc", one_texel({2, 0, 0, 255})},
             {"Blend.rsc", one_texel({3, 0, 0, 255})},
             {"S.rsc", one_texel({4, 0, 0, 255})}});
        // The cache must be new for each case: materials are remembered by name and every case
        // calls its own "M.rsc", so a shared cache would repeat the first case's kind.
        DecalCache cache;
        const auto d = build_scene_decals(index, "M.rsc", decal_bytes(4), kQuad, cache);
        ASSERT_TRUE(d) << c.path;
        EXPECT_EQ(d->kind, c.kind) << c.path;
        // Images are compared by their cache entries, which are keyed by the name as the
        // material's slot gives it.
        EXPECT_EQ(d->mask, cache.images.at(c.mask)) << c.path;
        EXPECT_EQ(d->diffuse, cache.images.at("D.rsc"));
        EXPECT_EQ(d->snow, cache.images.at("S.rsc"));
        EXPECT_EQ(d->index_count, 6u);
        EXPECT_EQ(d->index_bytes, (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 3, 0}));
        EXPECT_EQ(d->vertex_bytes, decal_bytes(4));
    }
}

TEST(SceneDecals, MissingImagesStillMakeADecalAndImagesAreSharedByName) {
    const auto index = package_of(
        {{"A.rsc", testkit::scene_material_resource("TiledDecal", {{"diffuse", "D.rsc"}, {"tiles", std::nullopt}})},
         {"B.rsc", testkit::scene_material_resource("Decal", {{"diffuse", "D.rsc"}, {"snow", "Gone.rsc"}})},
         {"D.rsc", one_texel({1, 0, 0, 255})}});
    DecalCache cache;
    const auto a = build_scene_decals(index, "A.rsc", decal_bytes(4), kQuad, cache);
    const auto b = build_scene_decals(index, "B.rsc", decal_bytes(4), kQuad, cache);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->diffuse);
    EXPECT_EQ(a->diffuse, b->diffuse);  // one image for both materials
    EXPECT_FALSE(a->mask);
    EXPECT_FALSE(a->snow);
    EXPECT_FALSE(b->snow);
    // A failed load takes an entry too, holding no image, while a slot without a value or a slot
    // that is not there adds none.
    EXPECT_EQ(cache.images.size(), 2u);  // "D.rsc" and the failed "Gone.rsc"
    EXPECT_FALSE(cache.images.at("Gone.rsc"));
}

TEST(SceneDecals, AMaterialIsReadOnceAndAFailedOneIsNeverReadAgain) {
    const auto index = package_of({{"Road.rsc", testkit::scene_material_resource("TiledDecal", {{"diffuse", "D.rsc"}})},
                                   {"Broken.rsc", {9, 9, 9, 9}},
                                   {"D.rsc", one_texel({1, 0, 0, 255})}});
    // Holds no resources, so a decal built from it can only get its material and image from the
    // cache.
    const formats::ResourceIndex empty;
    DecalCache cache;
    testkit::LogCapture log("hollenmark::view::scene_assets");
    const auto first = build_scene_decals(index, "Road.rsc", decal_bytes(4), kQuad, cache);
    // From the cache: nothing is read the second time, so an empty index will do.
    const auto second = build_scene_decals(empty, "Road.rsc", decal_bytes(4), kQuad, cache);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->diffuse, second->diffuse);
    EXPECT_FALSE(build_scene_decals(index, "Broken.rsc", decal_bytes(4), kQuad, cache));
    EXPECT_FALSE(build_scene_decals(index, "Broken.rsc", decal_bytes(4), kQuad, cache));
    // The failure itself is stored as a kind, which is how the second call can refuse without
    // reading the resource again.
    EXPECT_EQ(cache.materials.at("Broken.rsc").kind, kDecalFailed);
    // Copied before the "Missing.rsc" call below, so the line count covers the two "Broken.rsc"
    // calls alone.
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // one read, one warning
    EXPECT_FALSE(build_scene_decals(index, "Missing.rsc", decal_bytes(4), kQuad, cache));
}

TEST(SceneDecals, GeometryThatCannotBeDrawnIsLeftOut) {
    // A material without any slots is enough, since missing images do not prevent a decal. What is
    // refused below is refused for its geometry.
    const auto index = package_of({{"Road.rsc", testkit::scene_material_resource("TiledDecal", {})}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint16_t> indices;
        const char* warning;  // empty: none
    };
    // 80 bytes plus 10 make 90, four and a half vertices.
    auto ragged = decal_bytes(4);
    ragged.resize(ragged.size() + 10);
    // Empty geometry is left out silently, while malformed geometry gets a warning naming the
    // material. Index 4 against 4 vertices is the first value out of range.
    const Case cases[] = {
        {"no indices", decal_bytes(4), {}, ""},
        {"no vertices", {}, kQuad, ""},
        {"part of a vertex", ragged, kQuad, "warning Road.rsc: a decal of 90 vertex bytes is not whole 20-byte vertices; left out\n"},
        {"an index past the vertices", decal_bytes(4), {0, 1, 4}, "warning Road.rsc: decal index 4 names a vertex past its 4; left out\n"},
    };
    for (const auto& c : cases) {
        // A new cache and capture for each case keep one case's warning out of the next one's
        // comparison.
        DecalCache cache;
        testkit::LogCapture log("hollenmark::view::scene_assets");
        EXPECT_FALSE(build_scene_decals(index, "Road.rsc", c.vertices, c.indices, cache)) << c.what;
        EXPECT_EQ(log.text(), c.warning) << c.what;
    }
}

TEST(SceneDecals, LayoutGeometryNeedsVerticesIndicesAndAMaterialName) {
    const auto index = testkit::scene_package();
    const formats::SceneContent world = testkit::scene_world();
    formats::SceneDecal road = world.decals.at(0);
    DecalCache cache;
    const auto d = scene_decals_from_layout(index, cache, road);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DecalTiled);
    EXPECT_EQ(d->vertex_bytes.size(), road.vertices.size() * kDecalVertexBytes);
    // Vertices are packed back to back with no gap, so the second one starts at byte 20.
    EXPECT_TRUE(std::equal(road.vertices[1].begin(), road.vertices[1].end(), d->vertex_bytes.begin() + 20));
    EXPECT_EQ(d->index_count, road.indices.size());

    // Each variant starts from the complete decal and loses one thing, so each refusal has a
    // single cause. For the same reason bare is assigned from road again before its vertices are
    // cleared, which brings its indices back.
    formats::SceneDecal unnamed = road;
    unnamed.material.reset();
    EXPECT_FALSE(scene_decals_from_layout(index, cache, unnamed));
    formats::SceneDecal bare = road;
    bare.indices.clear();
    EXPECT_FALSE(scene_decals_from_layout(index, cache, bare));
    bare = road;
    bare.vertices.clear();
    EXPECT_FALSE(scene_decals_from_layout(index, cache, bare));
}

}  // namespace
}  // namespace hm::app

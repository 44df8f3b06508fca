// Entity picking: which entity a ray meets first, the part poses, the line of
// sight test, the boxes, the site members and the caches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/tools/picking/picking.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/picking_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"

namespace hm::app::picking_tests {
namespace {

using testkit::picking_table;

using sim::path_target::Citizen;
using sim::path_target::Placed;

constexpr std::string_view kHouse = "Template/House.rsc:resource";
constexpr std::string_view kWall = "Models/Picking/Wall.rsc";
constexpr std::string_view kTwisted = "Models/Picking/Twisted.rsc";

// A wall of 2 × 2 in the plane y = 0 (x −1..1, z 0..2), whose front faces −y:
// a ray travelling +y meets it, one travelling −y passes through.
formats::MeshNode wall_part(std::int32_t parent = -1) {
    formats::MeshNode n;
    n.name = "wall";
    n.parent = parent;
    n.rotation = {0, 0, 0, 1};
    n.vertices = {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}};
    n.triangles = {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}};
    return n;
}

formats::NodeMesh mesh_of(std::vector<formats::MeshNode> parts) {
    formats::NodeMesh m;
    m.nodes = std::move(parts);
    return m;
}

// The house's table: variant 0 shows the wall in state 0 and nothing in
// state 1; variant 1 shows a wall whose only part names itself as its parent
// after an empty first part. Citizens of both models are walls too.
formats::ResourceIndex package() {
    formats::MeshNode empty;
    empty.rotation = {0, 0, 0, 1};
    testkit::ResourcePackage p;
    p.add("Template/House.rsc:picking", picking_table({{std::string(kWall), std::nullopt}, {std::string(kTwisted)}}));
    p.add("Template/Citizen.rsc:picking", picking_table({{std::string(kWall)}, {std::string(kWall)}}));
    p.add(kWall, datagen::make_node_mesh(mesh_of({wall_part()})));
    p.add(kTwisted, datagen::make_node_mesh(mesh_of({empty, wall_part(1)})));
    return p.index();
}

struct Thing {
    bool citizen = false;
    float y = 0;
    float heading = 0;
    std::uint64_t variant = 0;
    std::uint64_t state = 0;
    bool shown = true;
};

game::Town town_of(const std::vector<Thing>& things) {
    game::Town town;
    town.templates.push_back(game::EntityTemplate{.key = std::string(kHouse)});
    for (const Thing& t : things) {
        if (t.citizen) {
            game::CitizenBase c;
            c.position = {0, t.y, 0};
            c.alive = t.shown;
            town.citizens.push_back(c);
            game::CharacterRecord r;
            r.turn.displayed_yaw = t.heading;
            town.agents.character_records.push_back(std::move(r));
        } else {
            game::PlacedEntity p;
            p.template_index = 0;
            p.position = {0, t.y, 0};
            p.yaw = t.heading;
            p.variant = t.variant;
            p.model = t.state;
            p.alive = t.shown ? 1 : 0;
            town.placed.push_back(p);
        }
    }
    return town;
}

TEST(PickEntity, TheFirstFrontHitWinsAndTiesGoToTheLaterCandidate) {
    const auto resources = package();
    const std::optional<PickTarget> occupant = Placed{7};
    struct Case {
        const char* what;
        std::vector<Thing> things;
        float origin_x, max_distance;
        std::optional<PickTarget> initial, want;
    };
    const Case cases[] = {
        {"a house", {{false, 0}}, 0, 100, occupant, Placed{0}},
        {"a citizen in front of it", {{false, 0}, {true, -2}}, 0, 100, occupant, Citizen{0}},
        {"a citizen behind it", {{false, 0}, {true, 3}}, 0, 100, occupant, Placed{0}},
        {"at an equal distance the citizen", {{false, 0}, {true, 0}}, 0, 100, occupant, Citizen{0}},
        {"the later of two houses at one distance", {{false, 0}, {false, 0}}, 0, 100, occupant, Placed{1}},
        {"no mesh hit: the cell's occupant", {{false, 0}}, 5, 100, occupant, occupant},
        {"no mesh and no terrain: none", {{false, 0}}, 5, 400, std::nullopt, std::nullopt},
        {"the terrain is nearer", {{false, 0}}, 0, 5, occupant, occupant},
        {"turned about: a back face is not hit", {{false, 0, 180}}, 0, 100, occupant, occupant},
        {"model state none", {{false, 0, 0, 0, game::kNoIndex}}, 0, 100, occupant, occupant},
        {"an empty entry", {{false, 0, 0, 0, 1}}, 0, 100, occupant, occupant},
        {"a state past the row", {{false, 0, 0, 0, 5}}, 0, 100, occupant, occupant},
        {"a variant past the table", {{false, 0, 0, 9, 0}}, 0, 100, occupant, occupant},
        {"a part naming itself as parent", {{false, 0, 0, 1, 0}}, 0, 100, occupant, occupant},
        {"a hidden house", {{false, 0, 0, 0, 0, false}}, 0, 100, occupant, occupant},
        {"an absent citizen", {{false, 0}, {true, -2, 0, 0, 0, false}}, 0, 100, occupant, Placed{0}},
    };
    for (const Case& c : cases) {
        PickingCache cache;
        const game::Town town = town_of(c.things);
        EXPECT_EQ(pick_entity(cache, resources, town, {c.origin_x, -10, 1}, {0, 1, 0}, c.max_distance, c.initial), c.want)
            << c.what;
    }
}

TEST(PickEntity, AMemberOfASiteSelectsTheSite) {
    const auto resources = package();
    // Placed 0 is the site's own entity (without a mesh), 1 and 2 its parts;
    // a later site listing part 2 again takes it.
    game::Town town = town_of({{false, 5, 0, 0, game::kNoIndex}, {false, 0}, {false, -3}, {false, 9}});
    town.sites[0].parts = {1, 2};
    town.sites[3].parts = {2};
    EXPECT_EQ(build_site_member_map(town), (std::map<std::uint64_t, std::uint64_t>{{1, 0}, {2, 3}}));
    PickingCache cache;
    EXPECT_EQ(pick_entity(cache, resources, town, {0, -10, 1}, {0, 1, 0}, 100, std::nullopt), PickTarget{Placed{3}});
    town.placed[2].alive = 0;
    EXPECT_EQ(pick_entity(cache, resources, town, {0, -10, 1}, {0, 1, 0}, 100, std::nullopt), PickTarget{Placed{0}});
    EXPECT_TRUE(build_site_member_map(game::Town{}).empty());
}

TEST(SegmentHitsEntity, ABackFaceBlocksTheSightFromEitherSide) {
    const auto resources = package();
    const game::Town town = town_of({{false, 0}, {false, 0, 0, 0, game::kNoIndex}});
    struct Case {
        gfx::Vec3 a, b;
        std::optional<bool> want;
    };
    const Case cases[] = {
        {{0, -5, 1}, {0, 5, 1}, true},   // through the front
        {{0, 5, 1}, {0, -5, 1}, true},   // through the back
        {{0, -5, 1}, {0, -1, 1}, false}, // stops short
        {{3, -5, 1}, {3, 5, 1}, false},  // passes beside
        {{0, 0, 1}, {0, 0, 1}, false},   // no length
    };
    for (const Case& c : cases) {
        PickingCache cache;
        EXPECT_EQ(segment_hits_entity(cache, resources, town, 0, c.a, c.b), c.want)
            << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    }
    PickingCache cache;
    EXPECT_EQ(segment_hits_entity(cache, resources, town, 1, {0, -5, 1}, {0, 5, 1}), std::nullopt);
    EXPECT_EQ(segment_hits_entity(cache, resources, town, 9, {0, -5, 1}, {0, 5, 1}), std::nullopt);
}

TEST(ComposePartPoses, PartsFollowTheirParentWithTheStoredRotationConjugated) {
    // The second part hangs one unit along x from the first with a stored
    // quarter turn (x, y, z of the opposite sign); the third names a parent
    // after itself and hangs from the entity instead.
    formats::MeshNode root = wall_part();
    root.translation = {5, 5, 5};  // the first part stands at the entity's pose whatever it stores
    formats::MeshNode child = wall_part(0);
    child.translation = {1, 0, 0};
    child.rotation = {0, 0, -std::sqrt(0.5f), std::sqrt(0.5f)};
    formats::MeshNode orphan = wall_part(7);
    orphan.translation = {0, 1, 0};
    const auto entity = entity_pose({10, 0, 0}, 90);
    const auto poses = compose_part_poses(mesh_of({root, child, orphan}), entity);
    ASSERT_EQ(poses.size(), 3u);
    EXPECT_EQ(poses[0], entity);
    const auto near = [](const formats::Vec3f& got, const formats::Vec3f& want) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    };
    near(poses[1].translation, {10, 1, 0});
    near(poses[2].translation, {9, 0, 0});
    // The quarter turn of the entity and the child's together: a half turn.
    near(formats::pose_transform_point(poses[1], {1, 0, 0}), {9, 1, 0});
}

TEST(EntityBounds, TheMeshBoxOrElseTheFootprint) {
    const auto resources = package();
    game::Town town = town_of({{false, 0, 90}, {false, 0, 0, 0, game::kNoIndex}, {true, 0}});
    town.placed[0].position = {10, 20, 1};
    town.placed[1].position = {10, 20, 1};
    town.placed[1].w = 2;
    town.placed[1].h = 4;
    town.templates[0].key = "Template\\House.rsc:resource";  // a backslash finds the same table
    PickingCache cache;
    const auto turned = entity_bounds(cache, resources, town, false, 0);
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->min.x, 10, 1e-5f);
    EXPECT_NEAR(turned->min.y, 19, 1e-5f);
    EXPECT_NEAR(turned->min.z, 1, 1e-5f);
    EXPECT_NEAR(turned->max.x, 10, 1e-5f);
    EXPECT_NEAR(turned->max.y, 21, 1e-5f);
    EXPECT_NEAR(turned->max.z, 3, 1e-5f);
    EXPECT_EQ(entity_bounds(cache, resources, town, false, 1), (EntityBox{{9, 18, 1}, {11, 22, 1}}));
    EXPECT_TRUE(entity_bounds(cache, resources, town, true, 0));
    EXPECT_EQ(entity_bounds(cache, resources, town, false, 5), std::nullopt);
    // A citizen without a mesh has no box.
    PickingCache empty;
    EXPECT_EQ(entity_bounds(empty, testkit::ResourcePackage{}.index(), town, true, 0), std::nullopt);
}

TEST(PickingCache, AFailedReadIsKeptAndNotTriedAgain) {
    const game::Town town = town_of({{false, 0}});
    PickingCache cache;
    EXPECT_EQ(picking_shape(cache, testkit::ResourcePackage{}.index(), town, false, 0), nullptr);
    ASSERT_TRUE(cache.tables.contains("Template/House.rsc"));
    EXPECT_FALSE(cache.tables.at("Template/House.rsc"));
    // The table exists now, but the failure stays.
    EXPECT_EQ(picking_shape(cache, package(), town, false, 0), nullptr);

    // A mesh that does not read is kept as none as well; one that reads is
    // shared by every entity that names it.
    testkit::ResourcePackage broken;
    broken.add("Template/House.rsc:picking", picking_table({{std::string(kWall)}}));
    broken.add(kWall, {1, 2, 3});
    PickingCache second;
    EXPECT_EQ(picking_shape(second, broken.index(), town, false, 0), nullptr);
    EXPECT_EQ(second.meshes.at(std::string(kWall)), nullptr);
    EXPECT_EQ(picking_shape(second, package(), town, false, 0), nullptr);
    PickingCache third;
    const game::Town two = town_of({{false, 0}, {false, 4}});
    EXPECT_EQ(picking_shape(third, package(), two, false, 0), picking_shape(third, package(), two, false, 1));
}

TEST(PickingCache, AMeshWithAPartNamingItselfSaysSoOnce) {
    const game::Town town = town_of({{false, 0, 0, 1, 0}, {false, 1, 0, 1, 0}});
    const auto resources = package();
    testkit::LogCapture log(kPickingLog);
    PickingCache cache;
    EXPECT_EQ(pick_entity(cache, resources, town, {0, -10, 1}, {0, 1, 0}, 100, std::nullopt), std::nullopt);
    EXPECT_EQ(pick_entity(cache, resources, town, {0, -10, 1}, {0, 1, 0}, 100, std::nullopt), std::nullopt);
    const std::string text = log.text();
    EXPECT_NE(text.find("picking mesh Models/Picking/Twisted.rsc: 0 triangles name vertices past their part and 1 "
                        "parts name themselves as parent"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("picking mesh"), text.rfind("picking mesh")) << text;
}

// The box shape the demo data's buildings and citizens are picked by: a ray
// from outside meets every face, and one from inside, which sees the faces'
// backs, meets none.
TEST(PickEntity, TheBoxShapeIsHitFromOutsideOnEverySideAndNeverFromInside) {
    testkit::ResourcePackage p;
    p.add("Template/House.rsc:picking", datagen::make_picking_table({{"Models/Picking/Box.rsc"}}));
    p.add("Models/Picking/Box.rsc", datagen::make_node_mesh(datagen::box_picking_mesh(1, 1, 2)));
    const formats::ResourceIndex resources = p.index();
    const game::Town town = town_of({{false, 0}});
    // The box spans x, y −1 … 1 and z 0 … 2; its middle is (0, 0, 1).
    const gfx::Vec3 middle{0, 0, 1};
    const gfx::Vec3 outside[] = {{-5, 0, 1}, {5, 0, 1}, {0, -5, 1}, {0, 5, 1}, {0, 0, 6}, {0, 0, -4}};
    for (const gfx::Vec3 from : outside) {
        PickingCache cache;
        const gfx::Vec3 in = (middle - from) * (1.0f / gfx::length(middle - from));
        EXPECT_EQ(pick_entity(cache, resources, town, from, in, 100, std::nullopt), std::optional<PickTarget>(Placed{0}))
            << from.x << " " << from.y << " " << from.z;
        EXPECT_EQ(pick_entity(cache, resources, town, middle, -in, 100, std::nullopt), std::nullopt)
            << from.x << " " << from.y << " " << from.z;
    }
}

// The shapes made from drawn models. A building's follows its walls and its
// pitched roof, seen from outside; a citizen's traced figure lets a ray
// through between the legs, where the box it stands in catches it.
TEST(PickEntity, ShapesMadeFromADrawnModelAreHitWhereTheModelIsDrawn) {
    datagen::BuildingShape house;
    house.hx = 1.0f;
    house.hy = 0.8f;
    house.wall_height = 1.5f;
    house.roof_height = 1.0f;
    const formats::GraphicsMesh drawn = datagen::building_model_mesh(house, "walls", "roof", "trim");
    const formats::GraphicsMesh figure = datagen::citizen_model_mesh({false}, {"a", "b", "c", "d", "e"});
    struct Ray {
        const char* what;
        formats::NodeMesh shape;
        gfx::Vec3 from, direction;
        std::optional<float> distance;  // to the first hit; none: no hit
    };
    const float ridge = house.wall_height + house.roof_height;
    // On the slope, a quarter of the way from the ridge to the wall.
    const float slope = ridge - 0.25f * house.roof_height;
    const Ray rays[] = {
        {"the ridge from above", datagen::model_picking_mesh(drawn), {0, 0, 10}, {0, 0, -1}, 10 - ridge},
        {"the slope from above", datagen::model_picking_mesh(drawn), {0, -0.2f, 10}, {0, 0, -1}, 10 - slope},
        {"above the eaves, past the roof", datagen::model_picking_mesh(drawn), {0, -1.5f, 10}, {0, 0, -1}, std::nullopt},
        {"a gable from the side", datagen::model_picking_mesh(drawn), {-5, 0, ridge - 0.1f}, {1, 0, 0}, 4},
        {"above a gable's edge", datagen::model_picking_mesh(drawn), {-5, 0.7f, ridge - 0.1f}, {1, 0, 0}, std::nullopt},
        {"out of the house from within", datagen::model_picking_mesh(drawn), {0, 0, 1}, {1, 0, 0}, std::nullopt},
        {"between the legs", datagen::model_picking_mesh(figure), {0, -5, 0.2f}, {0, 1, 0}, std::nullopt},
        {"the box between the legs", datagen::model_box_picking_mesh(figure), {0, -5, 0.2f}, {0, 1, 0},
         5 + figure.vector_1[1]},
    };
    const game::Town town = town_of({{false, 0}});
    for (const Ray& r : rays) {
        testkit::ResourcePackage p;
        p.add("Template/House.rsc:picking", datagen::make_picking_table({{"Models/Picking/Shape.rsc"}}));
        p.add("Models/Picking/Shape.rsc", datagen::make_node_mesh(r.shape));
        const formats::ResourceIndex resources = p.index();
        PickingCache cache;
        const auto hit = pick_entity(cache, resources, town, r.from, r.direction, 100, std::nullopt);
        EXPECT_EQ(hit.has_value(), r.distance.has_value()) << r.what;
        if (!r.distance) continue;
        // Just short of the hit picks nothing, just past it picks the house.
        PickingCache again;
        EXPECT_EQ(pick_entity(again, resources, town, r.from, r.direction, *r.distance - 0.01f, std::nullopt),
                  std::nullopt)
            << r.what;
        EXPECT_EQ(pick_entity(again, resources, town, r.from, r.direction, *r.distance + 0.01f, std::nullopt),
                  std::optional<PickTarget>(Placed{0}))
            << r.what;
    }
}

}  // namespace
}  // namespace hm::app::picking_tests

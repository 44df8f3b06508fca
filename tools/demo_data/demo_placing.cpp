// Placement rules, building models and demolition of the demo data: a shed
// with a look of its own, so that its placing ghost shows, and a demolition
// part, so that a removal takes it down; a road and a removal tool to drag.
// None of it is read by the start of a new game: a model or a demolition
// part on one of the start's buildings would change the first run's town.
#include <string>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/generators.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {

using namespace hm::formats;
using namespace hm::datagen;

constexpr const char* kShed = "Template\\Shed.rsc";
constexpr const char* kShedMesh = "Models/Demo/Shed.rsc";
constexpr const char* kShedMaterial = "Materials/Demo/Shed.rsc";
constexpr const char* kShedTexture = "Textures/Demo/Shed.rsc";
constexpr const char* kRoad = "Template\\Road.rsc";
constexpr const char* kRemove = "Template\\Remove.rsc";

// Tools are templates of no scheduler bucket: nothing in the town runs them.
constexpr std::uint32_t kToolBucket = 0;
// What a finished road cell becomes: walkable ground of its own kind.
constexpr std::uint32_t kRoadCellKind = 3;

// A shed that builders put up on a 2 × 2 footprint of flat ground and that
// a removal demolishes. Its box (two model units a cell) is its look.
void put_shed(ResourceSet& set) {
    set.put(std::string(kShedMesh) + ":resource",
            make_graphics_mesh(box_model_mesh(1.8f, 1.8f, 2.4f, kShedMaterial), 1));
    set.put(std::string(kShedTexture) + ":resource", solid_image_resource({150, 104, 62, 255}, 4));
    set.put(std::string(kShedMaterial) + ":resource",
            material_resource(std::string("Materials/Base/Model.rsc"), {{"diffuse", kShedTexture}}));
    ModelDescription model;
    model.variants = {{std::nullopt, {std::string(kShedMesh)}}};
    // Where its two builders stand; the workplace is where they are hired.
    PointList points;
    points.action_points = {{"build", -2.0f, 0, 0, 0}, {"build", 2.0f, 0, 0, 0}};
    const std::string points_key = std::string(kShed) + ":points";
    set.put(points_key, make_point_list(points));
    // Its ground is cleared before it is built.
    ClearAreaDescription clear;
    clear.clear_resources = true;
    clear.clear_piles = true;
    constexpr std::uint32_t kFlat = 1u << 2;
    put_template(set, kShed, kSiteBucket,
                 {{"cleararea", make_description(clear)},
                  {"map", make_map_description({2, "xx\nxx\n", true, false, false, 0})},
                  {"createplaced", make_description(CreatePlacedDescription{kFlat, {}, "", 2, 2, 0, std::nullopt})},
                  {"model", make_model_description(model)},
                  {"interact", make_interact_description({points_key})},
                  {"workplace", make_description(WorkPlaceDescription{std::nullopt, std::nullopt})},
                  {"build", make_description(BuildDescription{{}, 3, false})},
                  {"destroy", make_description(DestroyDescription{})}});
}

void put_road_tool(ResourceSet& set) {
    put_template(set, kRoad, kToolBucket,
                 {{"createroad", make_description(CreateRoadDescription{0, std::nullopt})},
                  {"map", make_map_description({kRoadCellKind, "", false, false, false, 0})}});
}

// Takes down what it is dragged over: a standing building is demolished, one
// being put up or taken down is cancelled.
void put_removal_tool(ResourceSet& set) {
    CreateRemovalDescription removal;
    removal.demolish = true;
    removal.cancel = true;
    put_template(set, kRemove, kToolBucket, {{"createremoval", make_description(removal)}});
}

}  // namespace

void put_demo_placing(datagen::ResourceSet& set) {
    put_shed(set);
    put_road_tool(set);
    put_removal_tool(set);
}

}  // namespace hm::demo

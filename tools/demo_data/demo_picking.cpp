// Picking shapes and the cell marks' texture of the demo data: what a click
// on a building or a citizen is tested against, and what the tools' marks on
// the ground are cut from. None of it is read by the town's rules.
#include <string>

#include "demo_parts.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/picking_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

namespace hm::demo {

namespace {

using namespace hm::datagen;

// Model variants and states a building of the demo may show; each finds the
// same shape.
constexpr int kVariants = 2;
constexpr int kStates = 4;

// A building's table: every variant and state picks its box.
Resource building_table(const std::string& mesh) {
    std::vector<std::vector<std::optional<std::string>>> rows(kVariants,
                                                              std::vector<std::optional<std::string>>(kStates, mesh));
    return make_picking_table(rows);
}

struct PickedBuilding {
    const char* templ;
    const char* mesh;
    float side;    // footprint cells a side
    float height;  // roof height
};

}  // namespace

void put_demo_picking(datagen::ResourceSet& set) {
    const PickedBuilding buildings[] = {
        {"Template\\House.rsc", "Models\\Picking\\House.rsc", 2, 2.5f},
        {"Template\\Storehouse.rsc", "Models\\Picking\\Storehouse.rsc", 3, 3},
        {"Template\\Sawmill.rsc", "Models\\Picking\\Sawmill.rsc", 2, 2.5f},
        {"Template\\WoodcuttersHut.rsc", "Models\\Picking\\WoodcuttersHut.rsc", 2, 2},
        {"Template\\ForagersHut.rsc", "Models\\Picking\\ForagersHut.rsc", 2, 2},
    };
    for (const PickedBuilding& b : buildings) {
        // The box stands a little inside the footprint, as a building's walls do.
        const float half = b.side / 2 - 0.1f;
        set.put(b.mesh, make_node_mesh(box_picking_mesh(half, half, b.height)));
        set.put(std::string(b.templ) + ":picking", building_table(b.mesh));
    }
    // A citizen's row is its model variant: 0 for men, 1 for women.
    constexpr const char* kCitizenMesh = "Models\\Picking\\Citizen.rsc";
    set.put(kCitizenMesh, make_node_mesh(box_picking_mesh(0.3f, 0.3f, 1.8f)));
    set.put("Template\\Citizen.rsc:picking", make_picking_table({{kCitizenMesh}, {kCitizenMesh}}));

    // The path tool: a template whose "createpath" object makes it one; a
    // click with it shows the ways between the homes and the workplaces of
    // what it is clicked on.
    set.put("Template\\Tools\\Paths.rsc:createpath",
            make_resource_with_type_id(0, [](CrsBuilder& b) { b.block(0, [](CrsBuilder&) {}); }));

    // The cell marks: a material whose diffuse image holds the eight strips.
    constexpr const char* kStrips = "Terrain\\SelectionStrips.rsc";
    set.put(kStrips, selection_strips_image());
    set.put("Terrain\\Selection.rsc", material_resource(std::nullopt, {{"diffuse", std::string(kStrips)}}));
}

}  // namespace hm::demo

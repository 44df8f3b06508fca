// Picking shapes and the cell marks' texture of the demo data: what a click
// on a building or a citizen is tested against, and what the tools' marks on
// the ground are cut from. None of it is read by the town's rules.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_parts.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/picking_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/mesh.hpp"

namespace hm::demo {

namespace {

using namespace hm::datagen;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "hm_demo_data: %s\n", what.c_str());
    std::exit(1);
}

// The picking mesh that stands for a drawn mesh: the same name under
// Models/Picking.
std::string picking_name(const std::string& mesh) {
    constexpr std::string_view kModels = "Models/";
    const std::string slashed = core::slashed_name(mesh);
    return "Models/Picking/" + (slashed.starts_with(kModels) ? slashed.substr(kModels.size()) : slashed);
}

using PickingShape = formats::NodeMesh (*)(const formats::GraphicsMesh&);

// A template's picking table after its model: a row for each variant and in
// it an entry for each mesh (a building's construction stages, then the
// finished building), each picking mesh made from its mesh by `shape`.
void put_model_picking(ResourceSet& set, const formats::ResourceIndex& models, const std::string& templ,
                       PickingShape shape) {
    const auto model_bytes = formats::pkg_read_by_key(models, templ + ":model");
    if (!model_bytes) fail("no model of " + templ + " to pick");
    const auto model = formats::parse_model_description(*model_bytes);
    if (!model) fail(templ + ":model: " + model.error().to_string());
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (const formats::ModelVariant& variant : model->variants) {
        auto& row = rows.emplace_back();
        for (const formats::CrsReference& mesh : variant.meshes) {
            if (!mesh) {
                row.emplace_back();
                continue;
            }
            const std::string key = mesh->find(':') == std::string::npos ? *mesh + ":resource" : *mesh;
            const auto mesh_bytes = formats::pkg_read_by_key(models, key);
            if (!mesh_bytes) fail("no mesh " + *mesh + " of " + templ);
            const auto drawn = formats::parse_graphics_mesh(*mesh_bytes);
            if (!drawn) fail(*mesh + ": " + drawn.error().to_string());
            const std::string name = picking_name(*mesh);
            set.put(name, make_node_mesh(shape(*drawn)));
            row.emplace_back(name);
        }
    }
    set.put(templ + ":picking", make_picking_table(rows));
}

}  // namespace

void put_demo_picking(datagen::ResourceSet& set) {
    const formats::ResourceIndex models = set.mount();
    // Every building a player can click: its walls and its pitched roof as
    // they are drawn, at each stage of its building.
    const std::string buildings[] = {kNewGameHouse,
                                     kNewGameStorehouse,
                                     kNewGameWorkshop,
                                     "Template\\WoodcuttersHut.rsc",
                                     "Template\\ForagersHut.rsc",
                                     "Template\\TownHall.rsc",
                                     "Template\\Shed.rsc",
                                     kDemoTradingPost};
    for (const std::string& templ : buildings) put_model_picking(set, models, templ, model_picking_mesh);
    // A citizen: the box its figure stands in, so that a click between its
    // legs still finds it. Its row is its model variant, 0 for men and 1 for
    // women, as for its model.
    put_model_picking(set, models, kNewGameCitizen, model_box_picking_mesh);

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

// The town view's fixture town and its package.
#include "hm/testkit/town_view.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/model_builders.hpp"

namespace hm::testkit {
namespace {

// The outer list becomes the variants and the inner lists the models of a variant, so {{"a", "b"}}
// is one variant with two models and {{"a"}, {"b"}} is two variants with one model.
game::EntityTemplate view_model_template(std::string key, std::vector<std::vector<std::optional<std::string>>> variants) {
    game::EntityTemplate t;
    t.key = std::move(key);
    game::ModelPart m;
    for (auto& v : variants) {
        game::ModelVariantPart part;
        part.models = std::move(v);
        m.variants.push_back(std::move(part));
    }
    t.has_model = true;
    // Counted before the next line moves the part away; after the move the list could no longer be
    // relied on for its size.
    t.variant_count = static_cast<std::int32_t>(m.variants.size());
    t.model = std::move(m);
    return t;
}

// A skinned column with a third bone, "tool", at hand height.
formats::GraphicsMesh person_mesh(const std::string& material) {
    auto m = skinned_strip_mesh(0.2f, material);
    formats::MeshBone tool;
    tool.name = "tool";
    // Parent 1 is the second bone of the strip. The offset translation negates a rest position of
    // (0.4, 0, 1.2), so with the local height of 0.2 the parent joint is taken to stand at height
    // 1.0. Moving the tool means changing both translations together.
    tool.parent = 1;
    tool.local_rotation = {0, 0, 0, 1};
    tool.local_translation = {0.4f, 0, 0.2f};
    tool.offset_rotation = {0, 0, 0, 1};
    tool.offset_translation = {-0.4f, 0, -1.2f};
    m.bones.push_back(tool);
    return m;
}

}  // namespace

// Turns a footprint in cells into a world position: the middle of the footprint, shifted so that
// the middle of the map is the origin. On a map 32 wide, a 2 by 2 entity at cell 4 gets 4 + 1 - 16
// = -11 on that axis. The halving is done in integers, so an odd width rounds down, and the height
// stays 0.
game::PlacedEntity placed_entity(std::uint64_t template_index, std::int32_t x, std::int32_t y, std::int32_t w,
                                 std::int32_t h, float yaw, std::int32_t map_width) {
    game::PlacedEntity p;
    p.template_index = template_index;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.variant = 0;
    p.model = 0;
    const float half = static_cast<float>(map_width / 2);
    p.position = {static_cast<float>(x) + static_cast<float>(w) * 0.5f - half,
                  static_cast<float>(y) + static_cast<float>(h) * 0.5f - half, 0.0f};
    p.yaw = yaw;
    return p;
}

sim::SimState town_view_state(std::size_t trees) {
    constexpr std::int32_t kWidth = 32;
    sim::SimState s;
    game::Town& town = s.town.emplace();
    town.town_map.width = kWidth;
    // Heights belong to cell corners, so a map of 32 cells needs 33 by 33 = 1089 samples, here
    // flat at zero.
    s.terrain = terrain::HeightField{std::vector<std::int16_t>(std::size_t{kWidth + 1} * (kWidth + 1), 0), kWidth + 1};

    // Raw materials, templates and placed entities are referred to by kView constants, so the
    // order of the pushes below has to agree with those constants. Insert new entries at the end,
    // or change the constants too.
    for (const char* key : {"Template\\Wood.rsc:resource", "Template\\Stone.rsc:resource", "Template\\Food.rsc:resource"}) {
        game::RawMaterial r;
        r.key = key;
        r.unit_size = 1;
        town.raw_materials.push_back(r);
    }
    town.templates.push_back(view_model_template("Template\\House.rsc:resource", {{"Models/House.rsc", "Models/HouseLod.rsc"}}));
    town.templates.push_back(view_model_template("Template\\Shed.rsc:resource", {{"Models/House.rsc"}}));
    town.templates.push_back(view_model_template("Template\\Storehouse.rsc:resource", {{"Models/Storehouse.rsc"}}));
    // Applies to the template pushed just before, so this line has to stay directly behind that
    // push. The same holds for the raw material of the logs and the cleared alive flag of the
    // second house.
    town.templates.back().storage_display = true;
    town.templates.push_back(view_model_template(
        "Template\\Logs.rsc:resource", {{"Models/Logs1.rsc", "Models/Logs2.rsc", "Models/Logs3.rsc", "Models/Logs4.rsc"}}));
    town.templates.back().raw_material = kViewWood;
    town.templates.push_back(view_model_template("Template\\Boat.rsc:resource", {{"Models/Boat.rsc"}}));
    town.templates.push_back(
        view_model_template("Template\\Nomad.rsc:resource", {{"Models/NomadA.rsc"}, {"Models/NomadB.rsc"}, {"Models/NomadC.rsc"}}));
    town.templates.push_back(view_model_template("Template\\Deer.rsc:resource", {{"Models/Deer.rsc"}}));
    town.templates.push_back(view_model_template("Template\\Tree.rsc:resource", {{"Models/Trunk.rsc"}}));

    town.placed.push_back(placed_entity(kViewHouse, 4, 4, 2, 2, 90.0f, kWidth));
    town.placed.push_back(placed_entity(kViewShed, 4, 10, 2, 2, 0.0f, kWidth));
    town.placed.push_back(placed_entity(kViewStorehouse, 12, 12, 4, 4, 0.0f, kWidth));
    town.placed.push_back(placed_entity(kViewHouse, 20, 4, 2, 2, 0.0f, kWidth));
    town.placed.back().alive = 0;
    // Trees stand in row 22 at every second cell: x = 6, 8, 10 and so on. The thirteenth is at x =
    // 30, the last that fits a map 32 cells wide; the count is not checked here.
    for (std::size_t i = 0; i < trees; ++i) {
        town.placed.push_back(placed_entity(kViewTree, 6 + 2 * static_cast<std::int32_t>(i), 22, 1, 1, 0.0f, kWidth));
    }

    game::Inventory store;
    store.capacity = 100;
    // Half of the capacity of 100 is filled, and with one material, so the storehouse is neither
    // empty nor full.
    store.items.push_back({kViewWood, 50, 0});
    town.inventories.push_back(store);
    game::StorageListEntry entry;
    entry.placed = kViewStoreEntity;
    entry.inventory = 0;
    town.storages.push_back(entry);
    // The pile slots: the storehouse's cells, row by row.
    std::vector<std::int32_t> cells;
    // A cell index is x + y * width. Slot 0 is 12 + 12 * 32 = 396, slot 5 is 13 + 13 * 32 = 429
    // and slot 15 is 495, which covers the 4 by 4 footprint placed at (12, 12).
    for (std::int32_t i = 0; i < 16; ++i) cells.push_back((12 + i % 4) + (12 + i / 4) * kWidth);
    town.storage_display_cells.emplace(kViewStoreEntity, cells);

    game::ModelPart people;
    people.variants.resize(2);
    people.variants[0].models = {std::string("Models/Man.rsc")};
    people.variants[1].models = {std::string("Models/Woman.rsc")};
    town.citizen_model = people;
    town.household.adult_age = 2.0f;
    for (int i = 0; i < 2; ++i) {
        game::CitizenBase c;
        c.sex = i == 0 ? 1 : 0;
        // The first citizen is exactly at the adult age and the second is one float step below it,
        // so the two lie on either side of the age limit with nothing in between.
        c.age = i == 0 ? 2.0f : std::nextafter(2.0f, 0.0f);
        c.appearance = 3 + i;
        c.position = {-4.0f + 2.0f * static_cast<float>(i), -6.0f, 0.0f};
        game::CharacterRecord motion;
        motion.position = c.position;
        motion.turn.displayed_yaw = 30.0f * static_cast<float>(i);
        town.citizens.push_back(c);
        // Citizens, character records and citizen records get one entry per pass, so the same
        // index means the same person in the three lists. Skipping a push for one citizen would
        // shift the later ones.
        town.agents.character_records.push_back(std::move(motion));
        game::CitizenRecord record;
        if (i == 0) {
            record.shown_tool = -2;  // carrying goods
            // Wood and stone tie at 3 and food has 1. The package below holds a carried mesh for
            // the first two, so this load covers goods with and without a model.
            record.carried = {{kViewWood, 3, 0}, {kViewStone, 3, 0}, {kViewFood, 1, 0}};
        }
        town.agents.citizen_records.push_back(record);
    }

    game::Animal deer;
    deer.template_index = kViewDeer;
    deer.size = 1.5f;
    deer.character.position = {6.0f, -8.0f, 0.0f};
    // Animals, boats and nomads are keyed by ids rather than by list position, and their positions
    // are world coordinates given directly, without the conversion from cells.
    town.characters.animals.emplace(500, std::move(deer));
    game::TradeBoat boat;
    boat.template_index = kViewBoat;
    boat.character.position = {-10.0f, 10.0f, 0.0f};
    town.characters.boats.emplace(900, std::move(boat));
    game::NomadRecord nomad;
    nomad.template_index = kViewNomad;
    // Variant 2 is the third in the nomad template, whose model is NomadC. It is the one nomad
    // mesh in the package, so another variant here needs its mesh added there.
    nomad.variant = 2;
    nomad.character.position = {10.0f, -10.0f, 0.0f};
    town.characters.nomads.emplace(600, std::move(nomad));
    return s;
}

// Builds resources for the model names used by the state. HouseLod, NomadA and NomadB are named by
// templates but get no mesh here.
formats::ResourceIndex town_view_package() {
    ResourcePackage p;
    p.add_mesh("Models/House.rsc", box_model_mesh(1.0f, 1.0f, 1.8f, "Materials/Wall.rsc"));
    p.add_mesh("Models/Storehouse.rsc", box_model_mesh(2.0f, 2.0f, 0.3f, "Materials/Floor.rsc"));
    // The four pile meshes differ in their last size, 0.2, 0.4, 0.6 and 0.8, so the model chosen
    // can be told from its bounds.
    for (int i = 1; i <= 4; ++i) {
        p.add_mesh("Models/Logs" + std::to_string(i) + ".rsc",
                   box_model_mesh(0.3f, 0.3f, 0.2f * static_cast<float>(i), "Materials/Wood.rsc"));
    }
    p.add_mesh("Models/Man.rsc", person_mesh("Materials/Coat.rsc"));
    p.add_mesh("Models/Woman.rsc", person_mesh("Materials/Dress.rsc"));
    p.add_mesh("Models/CarriedWood.rsc", box_model_mesh(0.15f, 0.15f, 0.3f, "Materials/Wood.rsc"));
    p.add_mesh("Models/CarriedStone.rsc", box_model_mesh(0.12f, 0.12f, 0.12f, "Materials/Floor.rsc"));
    p.add_mesh("Models/Trunk.rsc", tree_model_mesh(2.5f, "Materials/Bark.rsc", "Materials/Leaves.rsc"));
    // Leaves are added by hand because their material has a billboard base, while the materials
    // from the colour table below share the plain model base.
    p.add("Materials/Leaves.rsc",
          material_resource("Materials/Trees/Billboard/Leaves.rsc", {{"diffuse", std::string("Textures/Leaves.rsc")}}));
    p.add("Textures/Leaves.rsc", solid_image_resource({60, 130, 40, 255}, 4));
    p.add_mesh("Models/Boat.rsc", box_model_mesh(0.8f, 2.0f, 0.5f, "Materials/Wood.rsc"));
    p.add_mesh("Models/NomadC.rsc", person_mesh("Materials/Dress.rsc"));
    p.add_mesh("Models/Deer.rsc", box_model_mesh(0.3f, 0.6f, 0.8f, "Materials/Bark.rsc"));
    const std::pair<const char*, std::array<std::uint8_t, 4>> colours[] = {
        {"Wall", {200, 190, 170, 255}}, {"Floor", {150, 140, 130, 255}}, {"Wood", {150, 100, 50, 255}},
        {"Coat", {60, 80, 160, 255}},   {"Dress", {170, 60, 60, 255}},   {"Bark", {100, 70, 40, 255}},
    };
    // One table row yields a material and the texture it points to: "Wall" gives
    // Materials/Wall.rsc and Textures/Wall.rsc. A mesh using a new material name needs a row here.
    for (const auto& [name, rgba] : colours) {
        const std::string texture = std::string("Textures/") + name + ".rsc";
        p.add(std::string("Materials/") + name + ".rsc",
              material_resource("Materials/Base/Model.rsc", {{"diffuse", texture}}));
        p.add(texture, solid_image_resource(rgba, 4));
    }
    // The carried model of each raw material; food has none.
    const auto carried = [](std::optional<std::string> mesh) {
        formats::ModelDescription d;
        formats::ModelVariant v;
        v.meshes = {std::move(mesh)};
        d.variants.push_back(v);
        return datagen::make_model_description(d);
    };
    p.add("Template/Wood.rsc:model", carried("Models/CarriedWood.rsc"));
    p.add("Template/Stone.rsc:model", carried("Models/CarriedStone.rsc"));
    return p.index();
}

}  // namespace hm::testkit

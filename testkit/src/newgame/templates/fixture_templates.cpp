// The fixture town's templates as package resources.
#include "hm/testkit/fixture_templates.hpp"

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/nature/fire/fire.hpp"

namespace hm::testkit {

namespace {

using namespace formats;

TemplateObject part(std::string kind, Resource bytes) { return {std::move(kind), std::move(bytes)}; }

// "fx:pile:planks" gives "Fixture\fx_pile_planks.rsc".
std::string path_of(std::string_view key) {
    // Just the three separators are replaced, so keys that differ in nothing else, such as "a:b"
    // and "a/b", would end in one file. Town keys must stay distinct after this step.
    std::string name(key);
    for (char& c : name)
        if (c == ':' || c == '\\' || c == '/') c = '_';
    return "Fixture\\" + name + ".rsc";
}

}  // namespace

// Adds what a hand-made town lacks: the fire grid, and a residence record for each listed home
// that has none. A second call adds no second record, because homes already recorded are passed
// over.
void complete_kit_town(game::Town& town) {
    game::ensure_fire_grid(town);
    for (const game::EntityId home : town.professions.residences) {
        const auto site = town.sites.find(home);
        // Passes over an id without a site, a site that already holds a residence, and a home with
        // a record. The lookup has to come first, as the other tests read through the iterator.
        if (site == town.sites.end() || site->second.residence || town.building_records.contains(home)) continue;
        const game::SiteTemplate& st = town.site_templates.at(site->second.template_index);
        if (!st.residence) continue;
        town.building_records.emplace(home, game::new_residence_record(*st.residence, site->second.inventory));
    }
}

// Writes the town's professions, templates and materials into the set and changes the town to
// match: template and material keys become resource keys, and empty pile values are filled in.
// Since path_of works on the original keys, a second call on the same town would give different
// paths.
void put_fixture_town_templates(ResourceSet& set, game::Town& town) {
    // The town's professions replace the new-game list, in the town's order,
    // under the town's own keys.
    std::vector<std::optional<std::string>> professions;
    for (const game::ProfessionEntry& e : town.profession_settings.professions) {
        Profession p;
        // Keeps what follows the last colon: "fx:job:baker" gives "baker". Without a colon, rfind
        // returns npos, adding 1 wraps to 0, and the whole key is kept.
        p.name = e.key.substr(e.key.rfind(':') + 1);
        p.works_anywhere = e.job_order_hiring;
        // The bits are copied, not converted, so carry_limit must stay four bytes wide.
        p.carry_capacity = std::bit_cast<std::uint32_t>(e.carry_limit);
        p.listed = true;
        set.put(e.key, make_description(p));
        professions.push_back(e.key);
    }
    set.put("Game/Profession/Profession.rsc:professionList", make_external_list(professions));

    // A good is the template of its piles: a material and every template
    // holding it share one resource. A material without a template of its own
    // gets one of its own name.
    std::vector<std::string> material_paths;
    // Marks the materials that some template writes, so that the last loop adds a resource just
    // for the others.
    std::vector<bool> material_written(town.raw_materials.size(), false);
    for (const game::RawMaterial& m : town.raw_materials) material_paths.push_back(path_of(m.key));
    // Replaces a material's default path with that of a template holding it. When several hold the
    // same material, the last one wins, and all of them are then written to its path.
    for (game::EntityTemplate& t : town.templates)
        if (t.raw_material && *t.raw_material < town.raw_materials.size()) material_paths[*t.raw_material] = path_of(t.key);

    // All paths are worked out before any template is written, because a recipe may name an output
    // template that comes later in the list, and because the loop below overwrites the keys they
    // are made from.
    std::vector<std::string> template_paths;
    for (const game::EntityTemplate& t : town.templates)
        template_paths.push_back(t.raw_material && *t.raw_material < town.raw_materials.size()
                                     ? material_paths[*t.raw_material]
                                     : path_of(t.key));

    for (std::size_t i = 0; i < town.templates.size(); ++i) {
        game::EntityTemplate& t = town.templates[i];
        std::vector<TemplateObject> parts;
        if (t.map) parts.push_back(part("map", make_map_description({2, t.map->footprint, true, false, false, 0})));
        if (t.has_model) parts.push_back(part("model", make_model_description(ModelDescription{})));
        std::string path = path_of(t.key);
        if (t.raw_material && *t.raw_material < town.raw_materials.size()) {
            const game::RawMaterial& m = town.raw_materials[*t.raw_material];
            path = material_paths[*t.raw_material];
            // A template is a good's only when its two values are not both 0:
            // the kit's piles take a good's usual (1, 0).
            if (t.raw_material_values[0] == 0 && t.raw_material_values[1] == 0) {
                // The pair is written back to the town and not just to the resource, and the
                // yields get the same 1 and 0, so the town in memory agrees with its package.
                t.raw_material_values = {1, 0};
                t.yields[0] = 1;
                t.yields[1] = 0;
            }
            parts.push_back(part("rawmaterial", make_raw_material(m.flags, m.unit_size,
                                                                    std::bit_cast<std::uint32_t>(t.raw_material_values[0]),
                                                                    std::bit_cast<std::uint32_t>(t.raw_material_values[1]))));
            material_written[*t.raw_material] = true;
        }
        // Finds the site template that points at entity template i. The break at the end means the
        // first match alone adds parts; a template without a match gets no build part and stays a
        // plain object.
        for (const game::SiteTemplate& st : town.site_templates) {
            if (st.entity_template != i) continue;
            parts.push_back(part("build", make_description(BuildDescription{{}, 3, false})));
            if (st.residence)
                parts.push_back(
                    part("residence", make_description(ResidenceDescription{st.residence->families, 0, 0, 0})));
            if (st.storage) {
                StorageDescription store;
                store.accepts = st.storage->accepted;
                store.capacity = st.storage->amount;
                // The two storage parts are added together, the location before the store itself.
                parts.push_back(part("storagelocation", make_description(StorageLocationDescription{0})));
                parts.push_back(part("storage", make_description(store)));
            }
            // Uses the key under which the profession was put above, so the two match. An index
            // outside the list throws.
            if (st.profession)
                parts.push_back(part("workplace", make_description(WorkPlaceDescription{
                                                        town.profession_settings.professions.at(*st.profession).key,
                                                        std::nullopt})));
            if (st.consume_produce) {
                ConsumeProduceDescription produce;
                // The town's recipes hold indices and the package needs paths: an input of
                // material 2 becomes material_paths[2], and an output template 5 becomes
                // template_paths[5]. The output amount is set to 1 for each recipe, and an index
                // out of range throws.
                for (const game::ProduceRecipe& r : st.consume_produce->recipes) {
                    Recipe recipe;
                    for (const auto& [material, amount] : r.inputs)
                        recipe.inputs.push_back({material_paths.at(material), static_cast<std::uint32_t>(amount)});
                    recipe.output = template_paths.at(r.output_template);
                    recipe.output_amount = 1;
                    produce.recipes.push_back(std::move(recipe));
                }
                produce.cycle_cost = st.consume_produce->input_per_cycle;
                produce.word_2 = std::bit_cast<std::uint32_t>(st.consume_produce->tool);
                produce.word_3 = std::bit_cast<std::uint32_t>(st.consume_produce->value);
                produce.work_seconds = st.consume_produce->work_time;
                parts.push_back(part("consumeproduce", make_description(produce)));
            }
            // A site with 0 workers gets no work part at all, rather than one that says 0.
            if (st.workers != 0)
                parts.push_back(part("work", make_description(WorkDescription{static_cast<std::uint32_t>(st.workers),
                                                                                0, 0, false, 0, false})));
            break;
        }
        // The town takes over the key that put_template returns, so its templates can be found in
        // the package by key.
        t.key = put_template(set, path, t.bucket, parts);
    }
    for (std::size_t m = 0; m < town.raw_materials.size(); ++m) {
        game::RawMaterial& material = town.raw_materials[m];
        // These materials have no pile, so they get the values (0, 0), which keeps their template
        // from counting as a good's.
        if (!material_written[m])
            put_template(set, material_paths[m], 6,
                         {part("rawmaterial", make_raw_material(material.flags, material.unit_size, 0, 0))});
        // Done for every material, whether a template or this loop wrote it: path
        // "Fixture\fx_planks.rsc" gives key "Fixture\fx_planks.rsc:resource".
        material.key = material_paths[m] + ":resource";
    }
}

}  // namespace hm::testkit

// The loader's calls bound to the town model.
#include "hm/sim/load/model_calls.hpp"

#include "hm/sim/model/animal_kinds.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/sim/model/registrations.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_citizens.hpp"
#include "hm/sim/model/town_state.hpp"

namespace hm::sim {

TownModelCalls production_town_model_calls(const formats::ResourceIndex& resources, const SimResources& mods) {
    TownModelCalls calls;
    calls.template_index = [](const formats::ResourceIndex& index, std::string_view path,
                              std::vector<game::EntityTemplate>& templates) {
        return template_index(index, path, templates);
    };
    calls.raw_material_index = [](const formats::ResourceIndex& index, std::string_view path,
                                  std::vector<game::RawMaterial>& materials) {
        return raw_material_index(index, materials, path);
    };
    // The education threshold is the last of the citizen template's household
    // numbers; a template without them educates no one by education alone.
    calls.education_threshold = [](const formats::ResourceIndex& index,
                                   std::string_view citizen_template) -> std::optional<std::int32_t> {
        const auto household = load_household_parameters(index, citizen_template);
        if (!household) return std::nullopt;
        return household->value_6;
    };
    calls.build_town = [mods](const formats::ResourceIndex& index, std::string_view citizen_template,
                              game::Town parts) {
        parts.household = load_household_parameters(index, citizen_template).value_or(game::HouseholdParameters{});
        game::Town town = load_entity_templates(index, citizen_template, std::move(parts), mods);
        // The citizens' sets are there before the saved shared clips are
        // matched to them.
        install_citizen_animations(town);
        return town;
    };
    calls.build_site_template = [&resources, mods](game::Town& town, std::uint64_t entity_template) {
        return build_site_template(town, resources, entity_template, mods);
    };
    calls.apply_site_template = [](game::Town& town, std::uint64_t site_template, game::EntityId entity) {
        apply_site_template(town, site_template, entity);
    };
    // The saved animals, herds and populations run on the kinds their
    // templates describe, read as a new town reads them (without its herds).
    calls.load_population_templates = [](const formats::ResourceIndex& index, const std::vector<std::string>& keys,
                                         game::Town& town) { (void)register_populations(index, keys, town); };
    calls.load_livestock_template = [](const formats::ResourceIndex& index, std::string_view key, game::Town& town) {
        (void)ensure_livestock_kind(index, key, town);
    };
    calls.load_character_template = [](const formats::ResourceIndex& index, std::string_view key, game::Town& town) {
        (void)register_boat_character(town, index, key);
    };
    calls.load_trade_goods = [&resources, mods](game::Town& town) { collect_trade_values(town, resources, mods); };
    return calls;
}

}  // namespace hm::sim

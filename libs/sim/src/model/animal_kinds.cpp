// The town's animal kinds from their templates' component descriptions.
#include "hm/sim/model/animal_kinds.hpp"

#include <bit>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/economy/farming.hpp"
#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/nature.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Fills the town's parameter tables for animals, livestock, herds and populations from component
// descriptions. A path is interned to a template index, which is the key in these tables, and
// component_object then finds, reads and parses the wanted component of that template.
// register_populations follows the references from population to herd to animal, and both it and
// ensure_livestock_kind use register_animal_kind for the animal part. A resource that is missing
// or does not parse ends its branch with an empty result and no error. The new_town functions pass
// the parts of a NewTownWorld on.
constexpr std::string_view kAnimalKindsLog = "hollenmark_sim::town";

// Materials are resolved after each interning, so a template that this call brings in is not left
// with unresolved ones until some later step.
std::optional<std::uint64_t> intern_kind(game::Town& town, const formats::ResourceIndex& resources,
                                    std::string_view path) {
    auto index = template_index(resources, path, town.templates);
    resolve_template_materials(town, resources);
    return index;
}

// The object of the first component of that name, parsed.
template <class Parse>
auto component_object(const formats::ResourceIndex& resources, const std::vector<ComponentRef>& refs,
                      std::string_view name, Parse parse) -> std::optional<typename decltype(parse(
                                                               std::declval<std::vector<std::uint8_t>&>()))::value_type> {
    for (const ComponentRef& r : refs) {
        // The first component of that name decides. If it cannot be read or parsed the result is
        // empty, and a later one of the same name is not tried.
        if (r.name != name) continue;
        auto bytes = read_resource_by_key(resources, resource_path_key(r.reference));
        if (!bytes) return std::nullopt;
        auto d = parse(*bytes);
        if (!d) return std::nullopt;
        return std::move(*d);
    }
    return std::nullopt;
}

}  // namespace

// Gives an empty list when the description is missing or does not parse, so callers treat such a
// template like one without components.
std::vector<ComponentRef> template_component_refs(const formats::ResourceIndex& resources, std::string_view path) {
    std::vector<ComponentRef> out;
    auto bytes = read_resource_by_key(resources, resource_path_key(path));
    if (!bytes) return out;
    auto d = formats::parse_component_description(*bytes);
    if (!d) return out;
    for (const formats::CrsReference& c : d->components) {
        if (!c) continue;
        // The name is what follows the last colon: "x:y:herd" gives "herd", and a reference
        // without a colon is its own name. The full reference is kept beside it because
        // component_object reads the resource through it.
        const std::size_t colon = c->rfind(':');
        out.push_back({colon == std::string::npos ? *c : c->substr(colon + 1), *c});
    }
    return out;
}

// The template must already be interned, as the assertion demands. Both the animal and the
// character description have to parse before anything in the town is changed; a second call for
// the same template replaces its parameters.
void register_animal_kind(const formats::ResourceIndex& resources, std::string_view path,
                          std::uint64_t template_index, game::Town& town) {
    HM_ASSERT(template_index < town.templates.size(), "template index outside the list");
    const std::vector<ComponentRef> refs = template_component_refs(resources, path);
    const auto animal = component_object(resources, refs, "animal", [](const std::vector<std::uint8_t>& b) {
        return formats::parse_animal_description(b);
    });
    const auto character = component_object(resources, refs, "character", [](const std::vector<std::uint8_t>& b) {
        return formats::parse_character_description(b);
    });
    if (!animal || !character) return;
    game::AnimalParameters p;
    // Texts keep one entry per reference, with nullopt for an empty one, so positions match the
    // description. The templates below are packed instead: "a", "", "b" give three texts but at
    // most two templates.
    for (const std::string& r : animal->references)
        p.texts.push_back(r.empty() ? std::nullopt : std::optional<std::string>(r));
    p.home_size = static_cast<std::int32_t>(animal->word_1);
    p.area_per_animal = static_cast<std::int32_t>(animal->word_2);
    p.life = animal->value_1;
    p.life_spread = animal->value_2;
    p.maturity = animal->value_3;
    p.breed_interval = animal->value_4;
    // Copies the bits and not the number: 1.0f becomes 1065353216, not 1.
    p.unused = std::bit_cast<std::uint32_t>(animal->value_5);
    p.idle_time = animal->value_6;
    p.turn_when_idle = animal->flag;
    for (const std::string& r : animal->references) {
        if (r.empty()) continue;
        if (const auto t = intern_kind(town, resources, r)) p.templates.push_back(*t);
    }
    p.radius = character->float_1;
    p.character_values = {character->float_1, character->float_2, character->float_3,
                          character->float_4, character->float_5, character->float_6,
                          character->float_7, character->float_8, character->float_9};
    // Taken after the references above have been interned, since interning works on this same list
    // and a reference held across its growth could dangle.
    const game::EntityTemplate& t = town.templates[template_index];
    // Variants without animations get no entry, so a lookup by template and variant has to allow
    // for a missing one.
    for (std::size_t v = 0; v < t.variant_animations.size(); ++v)
        if (t.variant_animations[v]) town.character_animation_groups[{template_index, v}] = t.variant_animations[v];
    town.characters.animal_parameters[template_index] = std::move(p);
}

std::optional<std::uint64_t> ensure_livestock_kind(const formats::ResourceIndex& resources, std::string_view path,
                                                   game::Town& town) {
    const auto t = intern_kind(town, resources, path);
    if (!t) return std::nullopt;
    // Makes repeated calls cheap: a kind already in the table returns its index without its
    // descriptions being read again.
    if (town.characters.livestock_parameters.contains(*t)) return t;
    register_animal_kind(resources, path, *t, town);
    const auto livestock =
        component_object(resources, template_component_refs(resources, path), "livestock",
                         [](const std::vector<std::uint8_t>& b) { return formats::parse_livestock_description(b); });
    // Checked after the animal part is registered, so a template that has no livestock component
    // can still have gained animal parameters although the result is empty.
    if (!livestock) return std::nullopt;
    game::LivestockParameters p;
    if (livestock->animal_template) p.produce_template = intern_kind(town, resources, *livestock->animal_template);
    p.produce_period = livestock->yield_interval;
    p.limit_category = static_cast<std::int32_t>(livestock->material_category);
    town.characters.livestock_parameters[*t] = p;
    return t;
}

// Returns the template indexes of the populations registered, in path order. Paths that fail are
// left out, so the result can be shorter than the input; a path given twice is listed twice.
std::vector<std::uint64_t> register_populations(const formats::ResourceIndex& resources,
                                                const std::vector<std::string>& paths, game::Town& town) {
    std::vector<std::uint64_t> out;
    for (const std::string& path : paths) {
        const auto c = intern_kind(town, resources, path);
        if (!c) continue;
        const auto pop = component_object(
            resources, template_component_refs(resources, path), "population",
            [](const std::vector<std::uint8_t>& b) { return formats::parse_population_description(b); });
        if (!pop) continue;
        game::PopulationParameters p;
        if (pop->animal_template) {
            if (const auto h = intern_kind(town, resources, *pop->animal_template)) {
                // Set as soon as the herd template is interned, before its description has been
                // read. It therefore does not promise an entry in herd_parameters, which is
                // missing if the herd or its animal cannot be resolved or the sizes are refused.
                p.has_herds = true;
                p.herd_template = *h;
                const auto herd = component_object(
                    resources, template_component_refs(resources, *pop->animal_template), "herd",
                    [](const std::vector<std::uint8_t>& b) { return formats::parse_herd_description(b); });
                const auto a = herd && herd->reference ? intern_kind(town, resources, *herd->reference) : std::nullopt;
                if (herd && a) {
                    register_animal_kind(resources, *herd->reference, *a, town);
                    game::HerdParameters hp;
                    hp.max_size = static_cast<std::int32_t>(herd->word_1);
                    hp.min_size = static_cast<std::int32_t>(herd->word_2);
                    hp.rest = herd->value_1;
                    hp.rest_spread = herd->value_2;
                    hp.roam_size = static_cast<std::int32_t>(herd->word_3);
                    hp.regrow_period = herd->value_3;
                    hp.animal_template = *a;
                    // Equal bounds pass and mean herds of one fixed size; at most 3 with at least
                    // 5 is refused.
                    if (hp.max_size < hp.min_size) {
                        // Drawing max - min would wrap to about 4·10⁹ animals.
                        const auto& log = HM_LOGGER(kAnimalKindsLog);
                        HM_LOG(log, warn, "{}: herds of at most {} but at least {} animals; no herds",
                               *pop->animal_template, hp.max_size, hp.min_size);
                    } else {
                        town.characters.herd_parameters[*h] = hp;
                    }
                }
            }
        }
        p.name = pop->label;
        p.cell_size = static_cast<std::int32_t>(pop->word_0);
        p.herd_size = static_cast<std::int32_t>(pop->word_1);
        p.counted_types = pop->word_2;
        p.blocking_types = pop->word_3;
        p.occupied_blocks = pop->flag_a;
        p.capacity = static_cast<std::int32_t>(pop->word_4);
        p.regrowth = static_cast<std::int32_t>(pop->word_5);
        p.unused = pop->word_6;
        p.resurvey = pop->flag_b;
        // Reached even when the herd part failed, so the population is still registered with its
        // own values.
        town.characters.population_parameters[*c] = std::move(p);
        out.push_back(*c);
    }
    return out;
}

std::vector<std::uint64_t> new_town_register_populations(NewTownWorld& world, const std::vector<std::string>& paths) {
    return register_populations(world.resources, paths, world.town);
}

void new_town_setup_herds(NewTownWorld& world, std::uint64_t population) {
    game::Wildlife w = game::town_wildlife(world.town, world.rng, world.terrain, world.scheduler);
    game::setup_herds(w, population);
}

// Asking again for a registered kind costs little more than the interning, because
// ensure_livestock_kind stops at the existing entry. An empty result means that there is no
// livestock kind to spawn from.
std::optional<std::uint64_t> new_town_ensure_livestock_kind(NewTownWorld& world, std::string_view path) {
    return ensure_livestock_kind(world.resources, path, world.town);
}

void new_town_spawn_livestock_animal(NewTownWorld& world, std::uint64_t kind, std::int32_t count, game::Vec3 point,
                                     float spread) {
    game::Wildlife w = game::town_wildlife(world.town, world.rng, world.terrain, world.scheduler);
    game::spawn_livestock_animal(w, kind, count, point, spread);
}

}  // namespace hm::sim

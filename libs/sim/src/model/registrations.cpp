// Registrations of the templates that site templates point to.
#include "hm/sim/model/registrations.hpp"

#include "hm/formats/economy/happiness.hpp"
#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Looks up a template by resource path and hangs parsed extras on it, read from sibling resources
// whose key differs only in its suffix, such as ":character" or ":tombstone". The register
// functions intern the path first, because the resulting template index is the key under which the
// town's maps store the extras. A template reference is taken only after that lookup has run.
// Collecting trade values goes through the same lookup, but starts from the component description
// list instead of one given path.
std::optional<std::uint64_t> intern(game::Town& town, const formats::ResourceIndex& resources,
                                    std::string_view path) {
    auto index = template_index(resources, path, town.templates);
    resolve_template_materials(town, resources);
    return index;
}

std::optional<formats::CharacterDescription> read_character(const formats::ResourceIndex& resources,
                                                            const std::string& key) {
    auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":character"));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_character_description(*bytes);
    if (!d) return std::nullopt;
    return *d;
}

// The character values as the rules read them from the template (the first
// is the radius).
std::vector<float> character_values_of(const formats::CharacterDescription& d) {
    return {d.float_1, d.float_2, d.float_3, d.float_4, d.float_5, d.float_6, d.float_7, d.float_8, d.float_9};
}

}  // namespace

std::optional<TombstoneRegistration> register_tombstone(game::Town& town, const formats::ResourceIndex& resources,
                                                        std::string_view path) {
    const auto index = intern(town, resources, path);
    if (!index) return std::nullopt;
    // The pair 60 and 24 stands unless a tombstone description can be read and parsed, which then
    // replaces both. An absent description is therefore no failure; only an unknown path is.
    TombstoneRegistration out{*index, {60.0f, 24.0f}};
    const std::string key = resource_path_key(path);
    if (auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":tombstone"))) {
        if (auto d = formats::parse_tombstone_description(*bytes)) out.size = {d->lifetime, d->lifetime_spread};
    }
    return out;
}

// Three outcomes: no index when the path gives no template, an index with false when the template
// has no readable character, and an index with true once values and character are stored. Callers
// must test the flag, not the index.
BoatRegistration register_boat_character(game::Town& town, const formats::ResourceIndex& resources,
                                         std::string_view path) {
    const auto index = intern(town, resources, path);
    if (!index) return {};
    const auto character = read_character(resources, resource_path_key(path));
    if (!character) return {false, index};
    game::EntityTemplate& t = town.templates[*index];
    // Only the first variant's group is entered, as variant 0, whereas immigrants get one entry
    // for each variant that has one.
    if (!t.variant_animations.empty() && t.variant_animations.front())
        town.character_animation_groups[{*index, 0}] = t.variant_animations.front();
    t.character_values = character_values_of(*character);
    town.boat_characters[*index] = *character;
    return {true, index};
}

// The character is required and the nomad description optional. A failed character read returns
// nothing, although the template has already been looked up by then.
std::optional<std::uint64_t> register_immigrant_character(game::Town& town, const formats::ResourceIndex& resources,
                                                          std::string_view path) {
    const auto index = intern(town, resources, path);
    if (!index) return std::nullopt;
    const std::string key = resource_path_key(path);
    const auto character = read_character(resources, key);
    if (!character) return std::nullopt;
    game::EntityTemplate& t = town.templates[*index];
    for (std::size_t v = 0; v < t.variant_animations.size(); ++v)
        if (t.variant_animations[v]) town.character_animation_groups[{*index, v}] = t.variant_animations[v];
    t.character_values = character_values_of(*character);
    town.citizen_characters[*index] = *character;
    if (auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":nomad"))) {
        if (auto nomad = formats::parse_nomad_description(*bytes)) town.nomad_descriptions[*index] = *nomad;
    }
    return index;
}

void collect_trade_values(game::Town& town, const formats::ResourceIndex& resources, const SimResources& mods) {
    // A filled list is never collected again. If no entry qualifies it stays empty, and the next
    // call scans once more.
    if (!town.trade_values.empty()) return;
    for (const std::string& name : component_description_list(mods, resources)) {
        const std::string key = resource_path_key(name);
        if (!key.starts_with("Template") || !key.ends_with(":resource")) continue;
        auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":value"));
        if (!bytes) continue;
        auto value = formats::parse_value_description(*bytes);
        if (!value) continue;
        // The lookup waits until the value has parsed, so templates without a usable value are
        // passed over before it.
        const auto index = intern(town, resources, key);
        if (!index) continue;
        // Stays empty for goods that have a value but no raw material resource; they are still
        // listed.
        std::optional<std::uint64_t> material;
        if (resource_exists(resources, replace_resource_suffix(key, ":rawmaterial")))
            material = raw_material_index(resources, town.raw_materials, key);
        town.trade_values.push_back({material, *index, std::move(*value)});
    }
}

}  // namespace hm::sim

// The parameters of the town's animal kinds, herds and populations, read from
// their templates' component descriptions into the character store, and the
// wildlife and livestock calls of a new town's assembly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/model/assembly.hpp"

namespace hm::sim {

// One component reference of a template: the text after its last ':' (the
// whole reference without one) and the whole reference.
struct ComponentRef {
    std::string name;
    std::string reference;
    bool operator==(const ComponentRef&) const = default;
};

// The template's component references in order; empty when its component
// description is missing or does not parse.
std::vector<ComponentRef> template_component_refs(const formats::ResourceIndex& resources, std::string_view path);

// The animal parameters of the template (from its "animal" and "character"
// components) and the animation groups of its variants; nothing when either
// component is missing or does not parse.
void register_animal_kind(const formats::ResourceIndex& resources, std::string_view path,
                          std::uint64_t template_index, game::Town& town);

// The livestock kind of the path, registered on first use; none when the path
// names no template or the template has no readable "livestock" component.
std::optional<std::uint64_t> ensure_livestock_kind(const formats::ResourceIndex& resources, std::string_view path,
                                                   game::Town& town);

// The population kinds of the paths with their herd and animal kinds; the
// indices of the populations registered, in path order.
std::vector<std::uint64_t> register_populations(const formats::ResourceIndex& resources,
                                                const std::vector<std::string>& paths, game::Town& town);

// The calls of a new town's assembly (`NewTownRules`).
std::vector<std::uint64_t> new_town_register_populations(NewTownWorld& world, const std::vector<std::string>& paths);
void new_town_setup_herds(NewTownWorld& world, std::uint64_t population);
std::optional<std::uint64_t> new_town_ensure_livestock_kind(NewTownWorld& world, std::string_view path);
void new_town_spawn_livestock_animal(NewTownWorld& world, std::uint64_t kind, std::int32_t count, game::Vec3 point,
                                     float spread);

}  // namespace hm::sim

// Town-wide tables that site templates fill as they meet other templates: the
// characters of immigrants and trade boats with their animation groups, the
// nomad descriptions, the cemeteries' tombstones and the trade values. Every
// call interns with `template_index` and then resolves raw materials, so that
// the templates met on the way get theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/mods.hpp"

namespace hm::sim {

// A tombstone template and its size; (60, 24) when the template has no
// readable ":tombstone" object.
struct TombstoneRegistration {
    std::uint64_t template_index = 0;
    std::pair<float, float> size{};
    bool operator==(const TombstoneRegistration&) const = default;
};
std::optional<TombstoneRegistration> register_tombstone(game::Town& town, const formats::ResourceIndex& resources,
                                                        std::string_view path);

// The boat's template and whether its ":character" object was registered
// (the index is meaningful when the template was found).
struct BoatRegistration {
    bool registered = false;
    std::optional<std::uint64_t> template_index;
    bool operator==(const BoatRegistration&) const = default;
};
BoatRegistration register_boat_character(game::Town& town, const formats::ResourceIndex& resources,
                                         std::string_view path);

// The citizen template of an immigration component, when it and its
// ":character" object are found; its animation groups and nomad description
// are registered with it.
std::optional<std::uint64_t> register_immigrant_character(game::Town& town, const formats::ResourceIndex& resources,
                                                          std::string_view path);

// Fills the town's trade values once, from the templates of the template
// resource list that have a ":value" object.
void collect_trade_values(game::Town& town, const formats::ResourceIndex& resources, const SimResources& mods);

}  // namespace hm::sim

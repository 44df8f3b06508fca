// The placement tool's state as StartTool builds it from a template's
// ":createplaced" object and its map, model and interface objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

inline constexpr const char* kPlacementToolLog = "hollenmark_sim::tools::placement_tool";

// A variant's mesh box as the interface reads it: lower then upper corner.
struct ModelBounds {
    bool present = false;
    std::array<float, 6> values{};
    friend bool operator==(const ModelBounds&, const ModelBounds&) = default;
};

struct PlacementTool {
    std::string name{};
    game::PlacementRules rules{};
    formats::ModelDescription models{};
    std::vector<ModelBounds> model_bounds{};  // one per variant
    std::optional<formats::ToolbarDescription> toolbar{};
    std::optional<formats::BuildDescription> build{};
    std::optional<formats::RadiusDescription> radius{};
    std::uint64_t template_index = 0;
    std::uint64_t variant = 0;
    std::optional<game::Rect> rect{};
    std::int32_t free_cell_angle = 0;
    std::array<float, 3> position{};
    bool valid = false;
    friend bool operator==(const PlacementTool&, const PlacementTool&) = default;
};

// None when the template has no ":createplaced" object (a warning when it
// does not parse), no readable ":map" or ":model", or cannot be found.
// Draws the model variant from the simulation's generator; a template
// without variants takes variant 0 and draws nothing.
std::optional<PlacementTool> start_placement_tool(const formats::ResourceIndex& resources, SimState& sim,
                                                  std::string_view name);

}  // namespace hm::sim

// The placement tool's start: footprint rules from the ":createplaced" and
// ":map" objects, the model variant drawn, and the interface's objects.
#include "hm/sim/driver/placement_tool.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/model/assembly.hpp"

namespace hm::sim {

namespace {

template <class Parse>
auto read_optional(const formats::ResourceIndex& resources, std::string_view base, std::string_view object,
                   Parse parse) -> std::optional<typename std::invoke_result_t<Parse, formats::Bytes>::value_type> {
    const auto bytes = read_tool_object(resources, base, object);
    if (!bytes) return std::nullopt;
    auto parsed = parse(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

ModelBounds variant_bounds(const formats::ResourceIndex& resources, const formats::ModelVariant& variant) {
    if (variant.meshes.empty() || !variant.meshes.back()) return {};
    const auto bytes = read_resource_slash_path(resources, tool_base_name(*variant.meshes.back()) + ":resource");
    if (!bytes) return {};
    const auto mesh = formats::parse_graphics_mesh(*bytes);
    if (!mesh) return {};
    return ModelBounds{true,
                       {mesh->vector_1[0], mesh->vector_1[1], mesh->vector_1[2], mesh->vector_2[0], mesh->vector_2[1],
                        mesh->vector_2[2]}};
}

}  // namespace

std::optional<PlacementTool> start_placement_tool(const formats::ResourceIndex& resources, SimState& sim,
                                                  std::string_view name) {
    if (!sim.town) return std::nullopt;
    const std::string base = tool_base_name(name);
    const auto placed_bytes = read_tool_object(resources, base, "createplaced");
    if (!placed_bytes) return std::nullopt;
    auto placed = formats::parse_create_placed_description(*placed_bytes);
    if (!placed) {
        const auto log = core::logger(kPlacementToolLog);
        if (log->should_log(spdlog::level::warn)) log->warn("{}: {}", name, placed.error().to_string());
        return std::nullopt;
    }
    auto map = read_optional(resources, base, "map", formats::parse_map_description);
    if (!map) return std::nullopt;
    auto models = read_optional(resources, base, "model", formats::parse_model_description);
    if (!models) return std::nullopt;
    const auto index = intern_tool_template(*sim.town, resources, base);
    if (!index) return std::nullopt;

    PlacementTool tool;
    tool.name = std::string(name);
    // No variants: variant 0, and `rand_below(0)` takes nothing from the
    // generator.
    const auto variants = static_cast<std::uint32_t>(std::min<std::size_t>(models->variants.size(), UINT32_MAX));
    tool.variant = core::rand_below(sim.rng, variants);
    tool.toolbar = read_optional(resources, base, "toolbar", formats::parse_toolbar_description);
    tool.build = read_optional(resources, base, "build", formats::parse_build_description);
    tool.model_bounds.reserve(models->variants.size());
    for (const formats::ModelVariant& v : models->variants) tool.model_bounds.push_back(variant_bounds(resources, v));
    tool.rules = game::PlacementRules{
        .mask = placed->mask,
        .masks = std::move(placed->masks),
        .mask_chars = std::move(placed->mask_chars),
        .footprint = std::move(map->string_1),
        .width = placed->width,
        .height = placed->height,
        .cell_type = static_cast<std::uint8_t>(map->word_1 & 0xFFu),
    };
    tool.radius = read_optional(resources, base, "radius", formats::parse_radius_description);
    tool.models = std::move(*models);
    tool.template_index = *index;
    tool.free_cell_angle = placed->free_cell_angle;
    return tool;
}

}  // namespace hm::sim

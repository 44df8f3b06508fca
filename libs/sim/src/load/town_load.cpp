// The frame of a town load: the start condition, the passes in their order,
// and the "loaded" line.
#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/citizens.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

namespace {

constexpr std::string_view kTarget = "hollenmark_sim::town::load";
constexpr std::string_view kMediumStart = "Game\\StartCondition\\Medium.rsc:resource";

// The citizen template of the save's start condition, or the reason why
// there is none.
std::expected<std::string, std::string> start_condition(const formats::ResourceIndex& resources,
                                                        const LoadedSave& save) {
    const auto& log = HM_LOGGER(kTarget);
    const std::string* stored = resource_name_of_id(save, save.header[1]);
    const std::string name = stored != nullptr ? *stored : std::string();
    auto bytes = formats::pkg_read_by_key(resources, resource_path_key(name));
    if (!bytes) {
        HM_LOG(log, warn, "{}: missing; using Medium", name);
        bytes = formats::pkg_read_by_key(resources, kMediumStart);
        if (!bytes) return std::unexpected(fmt::format("no start condition: {} and {} are missing", core::debug_quoted(name), kMediumStart));
    }
    auto generator = formats::parse_map_generator(*bytes);
    if (!generator) {
        const std::string error = generator.error().to_string();
        HM_LOG(log, warn, "{}: {}", name, error);
        return std::unexpected(fmt::format("start condition {}: {}", core::debug_quoted(name), error));
    }
    return std::move(generator->citizen_template);
}

}  // namespace

std::string not_restored_text(const std::map<std::string, std::uint64_t>& counts) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, count] : counts) {
        if (!first) out += ", ";
        first = false;
        out += core::debug_quoted(name) + ": " + std::to_string(count);
    }
    return out + "}";
}

std::expected<LoadedTown, std::string> town_load(const formats::ResourceIndex& resources, const LoadedSave& save,
                                                 const TownModelCalls& model,
                                                 std::span<const std::uint32_t> entity_order) {
    auto citizen_template = start_condition(resources, save);
    if (!citizen_template) return std::unexpected(citizen_template.error());
    const auto map_size = static_cast<std::int32_t>(save.spawner_word);
    // Every cell and footprint the passes compute must lie on a map.
    if (map_size < 1) return std::unexpected(fmt::format("the saved map has no cells (size {})", map_size));

    LoadedTown out;
    game::Town parts;
    TownLoad load(resources, save, {});
    load.entity_order.assign(entity_order.begin(), entity_order.end());
    // The interning always reaches the town's current lists.
    game::Town* current = &parts;
    load.interning.template_index = [&](std::string_view key) -> std::optional<std::uint64_t> {
        if (!model.template_index) return std::nullopt;
        return model.template_index(resources, key, current->templates);
    };
    load.interning.raw_material_index = [&](std::string_view key) -> std::optional<std::uint64_t> {
        if (!model.raw_material_index) return std::nullopt;
        return model.raw_material_index(resources, key, current->raw_materials);
    };
    // The raw-material kinds are the town's trade goods, by their templates.
    load.interning.material_kind_key = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i >= current->trade_values.size()) return std::nullopt;
        const std::uint64_t t = current->trade_values[i].template_index;
        if (t >= current->templates.size()) return std::nullopt;
        return current->templates[t].key;
    };

    // The town's known raw materials are saved in the order of its table: taken
    // first, they give the loaded table the saved town's order, which the
    // rules' walks over the table and every index held outside it follow.
    (void)read_known_materials(u32s_at(save.town, saved_path::kTownKnownMaterials), save, load.interning);

    load_entities(load, parts.templates, parts.placed, out.scheduler, map_size);
    auto map = restore_town_map(save, map_size, load.entities, load.interning);
    if (!map) return std::unexpected(map.error());
    parts.town_map = std::move(map->map);
    out.map_extras = std::move(*map);
    // The fire fighters' grid: one square of well lists per 8 x 8 cells.
    const std::int32_t squares = map_size >> 3;
    parts.fire_fighting.squares_per_row = squares;
    parts.fire_fighting.wells.assign(static_cast<std::size_t>(squares) * static_cast<std::size_t>(squares), {});

    const auto& log = HM_LOGGER(kTarget);
    HM_LOG(log, info, "loaded {}: {} placed entities, {} templates; not restored yet: {}",
           save.town_name, parts.placed.size(), parts.templates.size(), not_restored_text(load.not_restored));

    const std::int32_t threshold =
        model.education_threshold ? model.education_threshold(resources, *citizen_template).value_or(0) : 0;
    SavedTownCitizens citizens = read_town_citizens(save, threshold);
    load.citizens = citizens.ids;
    parts.citizens = std::move(citizens.citizens);
    out.town = model.build_town ? model.build_town(resources, *citizen_template, std::move(parts)) : std::move(parts);
    current = &out.town;

    load_buildings(load, out.town, model);
    load_piles(load, out.town);
    load_town_lists(load, out.town);
    load_citizens(load, out.town);
    load_residences(load, out.town);
    load_wildlife(load, out.town, model);
    load_producers(load, out.town, model);
    load_jobs(load, out.town);
    load_action_stacks(load, out.town);
    load_water(load, out.town);
    load_shared_animations(load, out.town);

    load_character_tree(load, out.town);
    out.citizen_schedule = schedule_loaded_citizens(out.town, out.scheduler);
    restore_saved_schedule(load, out.town, out);
    return out;
}

}  // namespace hm::sim

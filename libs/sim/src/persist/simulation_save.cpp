// The simulation's own records in a saved game and the state digest.
#include "hm/sim/persist/simulation_save.hpp"

#include <algorithm>

#include "hm/core/crc32.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/driver/event_text.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SaveValue;

namespace {

std::vector<Fields>* list_at(Fields& fields, std::string_view path) {
    SaveValue* v = formats::fields_get_path(fields, path);
    auto* list = v != nullptr ? std::get_if<SaveList>(v) : nullptr;
    return list != nullptr ? &list->items : nullptr;
}

Fields effect_element(const std::optional<game::EnvironmentEffect>& effect) {
    if (!effect) return Fields{{"active", false}};
    return Fields{{"active", true}, {"direction", effect->direction}, {"intensity", effect->intensity}};
}

void environment_save(const game::Environment& env, Fields& c) {
    formats::fields_write_int(c, "environment.state", env.state);
    formats::fields_write_int(c, "environment.level", env.level);
    formats::fields_write_f32(c, "environment.temperature", env.temperature);
    formats::fields_replace(c, "environment.season", std::vector<float>(env.season.begin(), env.season.end()));
    formats::fields_write_f32(c, "environment.baseline", env.baseline);
    formats::fields_write_f32(c, "environment.baseline_target", env.baseline_target);
    formats::fields_write_f32(c, "environment.bias", env.bias);
    formats::fields_write_f32(c, "environment.bias_target", env.bias_target);
    formats::fields_write_int(c, "environment.slice", env.slice);
    if (auto* effects = list_at(c, "environment.effects")) {
        const std::size_t n = std::min<std::size_t>(effects->size(), env.effects.size());
        for (std::size_t i = 0; i < n; ++i) (*effects)[i] = effect_element(env.effects[i]);
    }
}

// One element {count, values} per history series.
std::vector<Fields> history_elements(const game::TownHistory& history) {
    std::vector<Fields> out;
    out.reserve(history.series.size());
    for (const auto& series : history.series) {
        std::vector<std::uint32_t> values;
        values.reserve(series.size());
        for (const std::int32_t v : series) values.push_back(static_cast<std::uint32_t>(v));
        out.push_back(Fields{{"count", static_cast<std::int32_t>(values.size())}, {"values", std::move(values)}});
    }
    return out;
}

void stock_save(const game::StockTable& stock, Fields& town) {
    if (auto* items = list_at(town, "town.stock")) {
        const std::size_t n = std::min<std::size_t>(items->size(), stock.count.size());
        for (std::size_t i = 0; i < n; ++i) {
            Fields& e = (*items)[i];
            formats::fields_write_int(e, "count", stock.count[i]);
            formats::fields_write_int(e, "previous", stock.previous[i]);
            formats::fields_write_int(e, "limit", static_cast<std::int32_t>(stock.limit[i]));
            formats::fields_write_time(e, "cooldown", stock.cooldown[i]);
        }
    }
    if (auto* items = list_at(town, "town.capacity_records")) {
        const std::size_t n = std::min<std::size_t>(items->size(), stock.capacity_records.size());
        for (std::size_t i = 0; i < n; ++i) {
            Fields& e = (*items)[i];
            formats::fields_write_int(e, "used", stock.capacity_records[i].used);
            formats::fields_write_int(e, "capacity", stock.capacity_records[i].capacity);
            formats::fields_write_time(e, "cooldown", stock.capacity_records[i].cooldown);
        }
    }
}

}  // namespace

void simulation_state_save(const SimState& sim, TextLookup& texts, LoadedSave& save) {
    generator_save(sim.rng, save);
    Fields& c = save.components;
    formats::fields_write_int(c, "calendar.value", sim.calendar.year);
    formats::fields_write_time(c, "calendar.time", sim.calendar.time);
    if (sim.environment) environment_save(*sim.environment, c);
    for (std::size_t i = 0; i < sim.event_log.notify.size(); ++i)
        formats::fields_write_flag(c, "event_log.notify_" + std::to_string(i), sim.event_log.notify[i]);
    formats::fields_replace(c, "event_log.entries", SaveList{event_entries_save(sim.event_log.entries, texts)});

    std::vector<Fields> history = history_elements(sim.history);
    if (auto* stored = list_at(save.town, "town.history"); stored != nullptr && stored->size() == history.size())
        *stored = std::move(history);
    formats::fields_write_time(save.town, "town.time_198", sim.history.timer);
    stock_save(sim.stock, save.town);
}

LoadedSave simulation_save(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements) {
    LoadedSave state = loaded;
    achievement_states_save(achievements, state);
    state.town_name = std::string(name);
    if (has_town(sim)) town_save(sim, resources, state);
    simulation_state_save(sim, texts, state);
    return state;
}

std::uint32_t state_digest(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements) {
    LoadedSave state = simulation_save(sim, resources, texts, loaded, name, achievements);
    // The pages a player has open are no part of the town. The interface's
    // record is an object of its own in the save.
    for (auto& [id, object] : state.objects) {
        if (object.type_name != "UIComponent") continue;
        if (SaveValue* pages = formats::fields_get_path(object.fields, "ui.pages")) *pages = SaveList{};
    }
    const auto bytes = formats::save_write_state(state);
    return bytes ? core::crc32(*bytes) : 0;
}

}  // namespace hm::sim

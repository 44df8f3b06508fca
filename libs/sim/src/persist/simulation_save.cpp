// The simulation's own records in a saved game and the state digest.
#include "hm/sim/persist/simulation_save.hpp"

#include <algorithm>

#include "hm/core/crc32.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/driver/event_text.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SaveValue;

namespace {

// Gives the list's elements for editing in place, or null when the path is absent or holds
// something other than a SaveList. The callers take null as nothing to write, so a list is not
// created here for a save that lacks one.
std::vector<Fields>* list_at(Fields& fields, std::string_view path) {
    SaveValue* v = formats::fields_get_path(fields, path);
    auto* list = v != nullptr ? std::get_if<SaveList>(v) : nullptr;
    return list != nullptr ? &list->items : nullptr;
}

// An inactive effect carries the flag alone. Its element is assigned whole by environment_save, so
// the direction and intensity of an effect that has ended do not linger in the save.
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
        // The stored list keeps its length. With 4 stored elements and 2 effects in the
        // simulation, elements 0 and 1 are rewritten and elements 2 and 3 keep their loaded
        // contents.
        const std::size_t n = std::min<std::size_t>(effects->size(), env.effects.size());
        for (std::size_t i = 0; i < n; ++i) (*effects)[i] = effect_element(env.effects[i]);
    }
}

// Writes single fields into the stored elements instead of replacing them, so other fields of an
// element survive. Both lists keep their stored length, and entries beyond the shorter side are
// skipped.
void stock_save(const game::StockTable& stock, Fields& town) {
    if (auto* items = list_at(town, "town.stock")) {
        // Only the size of count bounds the loop. The arrays previous, limit and cooldown are read
        // with the same index and must be at least as long.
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

// Needs a save that already has its lists: effects, stock, capacity records and history are
// updated only where the loaded state holds them.
void simulation_state_save(const SimState& sim, TextLookup& texts, LoadedSave& save) {
    generator_save(sim.rng, save);
    Fields& c = save.components;
    formats::fields_write_int(c, "calendar.value", sim.calendar.year);
    formats::fields_write_time(c, "calendar.time", sim.calendar.time);
    // Without an environment in the simulation, the environment fields keep the values of the
    // loaded save.
    if (sim.environment) environment_save(*sim.environment, c);
    // The flag's index becomes part of the field name: three flags are written as
    // event_log.notify_0 to event_log.notify_2.
    for (std::size_t i = 0; i < sim.event_log.notify.size(); ++i)
        formats::fields_write_flag(c, "event_log.notify_" + std::to_string(i), sim.event_log.notify[i]);
    // Replaced as a whole, so the saved length follows the log, unlike the lists that are edited
    // through list_at.
    formats::fields_replace(c, "event_log.entries", SaveList{event_entries_save(sim.event_log.entries, texts)});

    std::vector<Fields> history = build_count_values_list(sim.history.series);
    // History is written completely or not at all. If 12 series are built and the save holds 10
    // elements, the stored list stays as it was.
    if (auto* stored = list_at(save.town, "town.history"); stored != nullptr && stored->size() == history.size())
        *stored = std::move(history);
    formats::fields_write_time(save.town, "town.time_198", sim.history.timer);
    stock_save(sim.stock, save.town);
}

namespace {

// Writes the simulation into `state`, a copy of the save it came from.
void simulation_save_into(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                          LoadedSave& state, std::string_view name,
                          std::span<const AchievementProgress> achievements, SavedTownObjects* objects = nullptr) {
    achievement_states_save(achievements, state);
    state.town_name = std::string(name);
    // Without a town this step is skipped: the copy keeps its loaded town records, and the
    // caller's objects are not touched. The name, the achievements and the simulation records are
    // written either way.
    if (has_town(sim)) town_save(sim, resources, state, objects);
    // Runs after town_save, so for any town field that both write, the value from here stands.
    simulation_state_save(sim, texts, state);
}

// Changes the state it is given by emptying the pages, so callers pass a copy or a scratch state.
std::uint32_t digest_of(LoadedSave& state) {
    // The pages a player has open are no part of the town. The interface's
    // record is an object of its own in the save.
    for (auto& [id, object] : state.objects) {
        if (object.type_name != "UIComponent") continue;
        // The list is emptied only where the field exists; a record without it gains none. Two
        // states that differ only in these lists therefore get the same digest.
        if (SaveValue* pages = formats::fields_get_path(object.fields, "ui.pages")) *pages = SaveList{};
    }
    const auto bytes = formats::save_write_state(state);
    // Zero is the result when the writer gives no bytes.
    return bytes ? core::crc32(*bytes) : 0;
}

}  // namespace

LoadedSave simulation_save(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements, SavedTownObjects* objects) {
    // Starting from the full loaded save carries over whatever the simulation does not write
    // itself.
    LoadedSave state = loaded;
    simulation_save_into(sim, resources, texts, state, name, achievements, objects);
    return state;
}

// Taken by value because digest_of empties the page lists; the caller's save stays intact.
std::uint32_t saved_state_digest(LoadedSave state) { return digest_of(state); }

std::uint32_t state_digest(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements) {
    LoadedSave state = loaded;
    // Uses the same writer as simulation_save, so the digest follows what a save would contain,
    // apart from the open pages.
    simulation_save_into(sim, resources, texts, state, name, achievements);
    return digest_of(state);
}

std::uint32_t StateDigester::operator()(const SimState& sim, const formats::ResourceIndex& resources,
                                        TextLookup& texts, const LoadedSave& loaded, std::string_view name,
                                        std::span<const AchievementProgress> achievements) {
    // state_ still holds the previous call's result, with its pages emptied. It must be reset
    // completely to the loaded save first, or old values would enter this digest. Since state_ is
    // shared between calls, one digester cannot serve two calls at once.
    assign_save_reusing(state_, loaded);
    simulation_save_into(sim, resources, texts, state_, name, achievements);
    return digest_of(state_);
}

void assign_save_reusing(LoadedSave& to, const LoadedSave& from) {
    // Member by member, so that the object map is not copied whole; a new
    // member of the saved state must be added here (the size check catches
    // one on the usual 64-bit build).
#if defined(__GLIBCXX__) && __SIZEOF_POINTER__ == 8
    static_assert(sizeof(LoadedSave) == 1024, "a member of the saved state is missing below");
#endif
    to.version = from.version;
    to.references = from.references;
    to.next_index_block = from.next_index_block;
    to.header = from.header;
    to.generator_words = from.generator_words;
    to.town_name = from.town_name;
    to.root_flag = from.root_flag;
    to.root_object = from.root_object;
    to.achievements = from.achievements;
    to.animations = from.animations;
    to.retained_block = from.retained_block;
    to.camera = from.camera;
    to.scheduler_version = from.scheduler_version;
    to.scheduler_stamp = from.scheduler_stamp;
    to.entities = from.entities;
    to.class_lists = from.class_lists;
    to.scheduler_words = from.scheduler_words;
    to.scheduling = from.scheduling;
    to.map = from.map;
    to.town = from.town;
    to.spawner_word = from.spawner_word;
    to.spawners = from.spawners;
    to.spawner_tail = from.spawner_tail;
    to.components = from.components;
    to.wide_strings = from.wide_strings;
    // Both maps are ordered by id: objects of both are assigned in place
    // (their field lists keep their storage), the rest are added or erased.
    auto at = to.objects.begin();
    // Walks both maps in step, with `at` on the first target object not yet dealt with. Example:
    // the target has ids 2, 5, 9 and the source 2, 7. Object 2 is assigned, 5 is erased, 7 is
    // inserted before 9, and 9 goes in the final erase.
    for (const auto& [id, object] : from.objects) {
        while (at != to.objects.end() && at->first < id) at = to.objects.erase(at);
        if (at != to.objects.end() && at->first == id) {
            at->second = object;
        } else {
            // Here `at` is the first object with a larger id, or the end, which is the exact place
            // for the new one, so the hint spares a search.
            at = to.objects.emplace_hint(at, id, object);
        }
        ++at;
    }
    // Whatever is left has ids above the last source id. An empty source clears the map.
    to.objects.erase(at, to.objects.end());
}

}  // namespace hm::sim

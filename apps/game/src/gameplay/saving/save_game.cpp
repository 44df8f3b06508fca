// The game state of a save of the running game, and the whole save file.
#include <fmt/format.h>

#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/frame/minimap.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::app {

namespace {

// Builds the state of the running game and packs it into the bytes of a save file. save_game asks
// save_extensions for the state, serializes it, adds a summary and wraps both in a container.
// save_extensions starts from a copy of the loaded save's state, or from a fresh state made out of
// the generated map, and the helpers then write over that one LoadedSave in a numbered order. The
// town step also fills the SavedTownObjects that the continuity record needs later. The screen is
// only read, and a failure comes back as a text instead of a file.
sim::AchievementRecord goal_set_record(const GoalInstanceSet& set) {
    sim::AchievementRecord record;
    record.name = set.name;
    for (const GoalInstanceRecord& g : set.goals)
        record.goals.push_back(sim::GoalRecord{g.goal, g.kind, static_cast<std::int32_t>(g.flags), g.timer});
    return record;
}

// A new game's fresh state: its generated map brought up to date with the
// running town's heights.
std::optional<sim::LoadedSave> fresh_state(const GameScreen& screen) {
    // With no generated map there is nothing to build from. The empty result passes through
    // save_extensions and becomes an error text in save_game.
    if (!screen.generated_map) return std::nullopt;
    const sim::SimState& s = screen.sim;
    sim::NewGameEnvironmentInput env;
    env.header = *screen.generated_map;
    if (s.terrain && !s.terrain->heights.empty()) {
        env.header.heights.clear();
        env.header.heights.reserve(s.terrain->heights.size());
        // The cast keeps the 16 bits as they are: a height of -1 is stored as 65535.
        for (const std::int16_t h : s.terrain->heights) env.header.heights.push_back(static_cast<std::uint16_t>(h));
    }
    env.params = screen.start;
    // The same header words as every other new-game state of the town, so
    // that its save and its digest agree.
    env.effect_entries = s.environment ? 2 : 0;
    env.history_series = static_cast<std::uint32_t>(s.history.series.size());
    // The switch is cut to one byte, so the -1 a tutorial sets is written as 255. Without a town
    // or an environment the value is 0.
    env.simulation_value =
        sim::has_town(s) && s.environment ? static_cast<std::uint8_t>(s.environment->tornado_switch) : 0u;
    if (sim::has_town(s)) env.town_map_size = s.town->town_map.side();
    return sim::create_new_game_environment(env);
}

// Stores two images: one rendered now from the simulation (the _28 records) and the one handed
// over with the last snapshot (the _18 records). Each count record holds the number of words in
// its image.
void write_minimap_records(const GameScreen& screen, sim::LoadedSave& state) {
    const SaveMinimap& m = screen.save_minimap;
    // When no minimap came with the snapshot, both images are left out, the rendered one included.
    if (m.size == 0 && m.pixels.empty()) return;
    formats::Fields& c = state.components;
    std::vector<std::uint32_t> town = minimap_words(sim::minimap_render(screen.sim));
    // The count has to be taken before the next line moves the words away.
    write_integer_record(c, "minimap.count_28", static_cast<std::int64_t>(town.size()));
    replace_record(c, "minimap.image_28", std::move(town));
    write_integer_record(c, "minimap.count_18", static_cast<std::int64_t>(m.pixels.size()));
    replace_record(c, "minimap.image_18", m.pixels);
    write_integer_record(c, "minimap.size", m.size);
}

// Needs screen.scenario to be set, which save_extensions checks before the call.
void write_scenario(const GameScreen& screen, sim::LoadedSave& state) {
    const ScenarioState& scenario = *screen.scenario;
    state.root_flag = scenario.done;
    // A root object already in the state is updated in place, so only its goal states change.
    // Otherwise a new instance is built below and becomes the root.
    if (state.root_object.index && state.objects.contains(*state.root_object.index)) {
        std::vector<std::string> references;
        // References and states run in parallel: entry k of each belongs to goal k. Loading
        // matches the goals by these same list names.
        for (const ScenarioGoal& g : scenario.goals) references.push_back(g.reference);
        sim::goal_states_save(state, *state.root_object.index, references, scenario.states);
        return;
    }
    // If no instance comes back, root_object stays as it was, while the done flag above is already
    // written.
    if (const auto id = sim::save_achievement_instance(state, goal_set_record(scenario_goal_instances(scenario))))
        state.root_object = formats::SavePtr{*id};
}

// A fresh state gets the whole pose and three tool records. A loaded state has only the slots for
// position, heading, pitch and distance replaced.
void write_camera(const GameScreen& screen, sim::LoadedSave& state, bool fresh) {
    if (!state.camera || !screen.world_view) return;
    const auto* camera = std::get_if<OrbitCamera>(&screen.world_view->camera);
    if (camera == nullptr) return;  // the raised-target camera of a follow is not saved
    formats::SaveCamera& c = *state.camera;
    if (fresh) {
        write_f32_record(state.components, "tools.value_3c", camera->zoom_goal);
        write_f32_record(state.components, "tools.value_40", camera_tool_pitch(camera->zoom_goal, camera->tilt));
        write_f32_record(state.components, "tools.value_44", camera->tilt);
        c = saved_camera_pose(*camera);
        return;
    }
    // Slot 9 is passed over on purpose of keeping the loaded value, as are the slots outside 7 to
    // 12.
    c[7] = camera->x;
    c[8] = camera->y;
    c[10] = camera->heading;
    c[11] = camera->pitch;
    c[12] = camera->distance;
}

}  // namespace

std::optional<sim::LoadedSave> save_extensions(const GameScreen& screen, const formats::ResourceIndex& resources,
                                               sim::SavedTownObjects* objects) {
    const sim::SimState& s = screen.sim;
    // Decided by the loaded save alone: a new game takes the fresh path again at each later save
    // while the screen holds no loaded save.
    const bool fresh = !screen.loaded_save;
    // 1: the starting state.
    std::optional<sim::LoadedSave> made = fresh ? fresh_state(screen) : std::optional(screen.loaded_save->state);
    if (!made) return std::nullopt;
    sim::LoadedSave& state = *made;
    if (fresh) write_minimap_records(screen, state);
    // 2: achievements.
    if (fresh) {
        // The fresh path builds a record for each achievement set and replaces the list. The
        // loaded path writes only the progress into the state it was given.
        std::vector<sim::AchievementRecord> records;
        for (const GoalInstanceSet& set : achievement_instances(s)) records.push_back(goal_set_record(set));
        replace_record(state.achievements, "achievements.instances",
                       formats::SaveList{sim::collect_achievement_instances(state, records)});
    } else {
        sim::achievement_states_save(sim::achievement_progress(s), state);
    }
    // 3-4.
    if (screen.scenario) write_scenario(screen, state);
    state.town_name = screen.start.town_name;
    // 5: the town. The screen keeps no ambience of its own yet, so a new
    // game's town is written with no emitters paired to it.
    if (sim::has_town(s)) {
        // Both calls receive `objects`, since the continuity record refers to the town by what was
        // written here.
        if (fresh)
            (void)sim::town_save_components(s, resources, state, {}, nullptr, objects);
        else
            (void)sim::town_save(s, resources, state, objects);
    }
    // 6-7.
    write_camera(screen, state, fresh);
    sim::SimStringTables texts(resources);
    sim::simulation_state_save(s, texts, state);
    return made;
}

// Takes the summary entries from the rule hooks and passes everything on to the overload below,
// which lets a caller supply those entries itself.
SaveGameResult save_game(const GameScreen& screen, const formats::ResourceIndex& resources,
                         std::span<const mods::ModPackage> packages, std::optional<std::string> title,
                         std::optional<std::vector<std::uint8_t>> snapshot) {
    const std::vector<formats::SaveSummaryEntry> hooks = rule_hook_save_entries();
    return save_game(screen, resources, packages, hooks, std::move(title), std::move(snapshot));
}

SaveGameResult save_game(const GameScreen& screen, const formats::ResourceIndex& resources,
                         std::span<const mods::ModPackage> packages,
                         std::span<const formats::SaveSummaryEntry> hook_entries, std::optional<std::string> title,
                         std::optional<std::vector<std::uint8_t>> snapshot) {
    const auto& log = HM_LOGGER(kSavingLog);
    const auto unwritten = [](std::string_view why) {
        return std::unexpected(fmt::format("the game state could not be written: {}", why));
    };
    // Must outlive the state step: save_extensions fills it and make_continuity_record reads it at
    // the end.
    sim::SavedTownObjects objects;
    const std::optional<sim::LoadedSave> state = save_extensions(screen, resources, &objects);
    // An empty state has just one cause, a fresh game whose generated map is absent, so the text
    // can name it.
    if (!state) return unwritten("a new game without a generated map has no state");
    auto body = formats::save_write_state(*state);
    if (!body) return unwritten(body.error().to_string());
    if (body->empty()) return unwritten("the state came out empty");
    formats::SaveSummary summary;
    // A loaded game's summary is the base, so fields not set below carry over. That includes its
    // old preview when no snapshot is given or the snapshot has the wrong size.
    if (screen.loaded_save) summary = screen.loaded_save->summary;
    // A given title wins even when it is an empty string; only an absent one falls back to the
    // town's name.
    summary.name = title ? std::move(*title) : screen.start.town_name;
    // Assigning drops the entries of the loaded summary, so they do not pile up from save to save.
    // The hook entries follow the package entries.
    summary.entries = mod_save_entries(packages);
    summary.entries.insert(summary.entries.end(), hook_entries.begin(), hook_entries.end());
    if (snapshot) {
        // A preview of another size would make the summary unwritable and
        // lose the whole save: the save goes on without it.
        constexpr auto kPreviewBytes = static_cast<std::size_t>(kSavePreviewWidth) * kSavePreviewHeight * 4;
        if (snapshot->size() == kPreviewBytes) {
            summary.preview = std::move(*snapshot);
            summary.preview_width = kSavePreviewWidth;
            summary.preview_height = kSavePreviewHeight;
        } else {
            HM_LOG(log, warn, "save: the preview holds {} bytes, not the {} of {} x {} pixels; it is left out",
                   snapshot->size(), kPreviewBytes, kSavePreviewWidth, kSavePreviewHeight);
        }
    }
    // A town's save carries the application's own record of it, by the
    // objects this save wrote, so that a loaded town runs on as if it had
    // never been saved (the regions' place in their scheduler bucket among it).
    std::expected<std::vector<std::uint8_t>, std::string> file;
    // Without a town there is no continuity record, and the plain container is written. That
    // writer has its own error type, which is turned into text here so both branches end in the
    // same `file`.
    if (sim::has_town(screen.sim)) {
        file = sim::save_write_container_with_record(
            summary, *body, sim::make_continuity_record(screen.sim, objects, screen.map_regions));
    } else if (auto plain = formats::save_write_container(summary, *body)) {
        file = std::move(*plain);
    } else {
        file = std::unexpected(plain.error().to_string());
    }
    if (!file) return unwritten(file.error());
    return std::move(*file);
}

}  // namespace hm::app

/*
 * Follows a game of several players without being one of them: it runs the same simulation from
 * the start save and the players' turns, and reports digests or a whole saved town.
 * watch_handle_message takes in what arrives: a start record builds s.game, turns go into its
 * lockstep, a resync replaces the town. watch_apply_turn then works through the turns that are
 * due, one update at a time, applying commands, reporting and stepping. Until a start record is
 * taken s.game is empty and turns are dropped; saving and digesting need it to be set.
 */
#include "hm/session/watch.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "hm/core/assert.hpp"
#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/map_regions.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/simulation_save.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;
namespace pc = sim::player_command;

std::shared_ptr<spdlog::logger> watch_log() {
    static const auto log = core::logger(kWatchLog);
    return log;
}

// The length of one step as every game passes it: the float nearest 0.016666.
const float kStep = std::bit_cast<float>(0x3C888723u);

struct Built {
    sim::SimState simulation;
    sim::SaveFile loaded;
};

// Parses and rebuilds a town without touching the session, so both callers can fail here and leave
// a running game as it was. The steps follow the loading order of a player's game; another order
// could give another digest for the same save.
std::expected<Built, std::string> build(const WatchData& data, std::span<const std::uint8_t> bytes) {
    auto file = sim::parse_save_file(core::Bytes(bytes.data(), bytes.size()));
    if (!file) return std::unexpected(file.error().to_string());
    // A save with its continuity record (a player's own) comes back as the
    // town that saved it would have run on.
    auto simulation = sim::simulation_from_save(data.resources, *file, data.mods);
    if (!simulation) return std::unexpected(simulation.error().to_string());
    // As a player's game loads the town: its citizens' shared animations,
    // and the map's regions again, where the file's record says they stood.
    if (simulation->town) {
        if (simulation->town->shared_characters.empty()) sim::install_citizen_animations(*simulation->town);
        const std::vector<std::uint64_t> regions =
            sim::register_town_regions(data.resources, simulation->scheduler, simulation->town->town_map.side(),
                                       sim::game_snapshot(file->state).start_condition);
        // Placing needs the handles register_town_regions has just returned, so registration comes
        // first.
        if (file->continuity) sim::place_map_regions(simulation->scheduler, regions, *file->continuity);
    }
    // As in the players' games: a game of several players tracks the data's
    // achievements with none unlocked before it (the players' own earlier
    // unlocks would set them apart), so its digest holds the same progress.
    sim::achievements_start(*simulation, data.resources, false);
    sim::achievements_restore(simulation->achievement_tracker, simulation->achievement_definitions, file->state);
    if (file->continuity) sim::apply_achievement_continuity(*simulation, *file->continuity);
    return Built{std::move(*simulation), std::move(*file)};
}

// The town written into a save tree, as a save and a digest both start.
sim::LoadedSave town_tree(WatchSession& s) {
    auto& g = *s.game;
    return sim::simulation_save(g.simulation, s.game_data->resources, *s.texts, g.loaded_save.state,
                                g.record.town_name, sim::achievement_progress(g.simulation));
}

// Everything that can fail comes before s.game is set, so after a refused record a later one can
// still be taken. A second start record, or one for an update other than 0, is ignored and counts
// as success.
std::expected<void, std::string> take_start(WatchSession& s, const pm::Start& start) {
    if (s.game || start.update != 0) return {};
    // The lockstep would lower a long delay; a follower refuses it instead, as
    // it refuses an interval no player digests at.
    if (start.input_delay > kWatchMaxInputDelay)
        return std::unexpected(fmt::format("the start record's input delay {} is over {}", start.input_delay,
                                           kWatchMaxInputDelay));
    if (start.digest_interval > kWatchMaxDigestInterval)
        return std::unexpected(fmt::format("the start record's digest interval {} is over {}",
                                           start.digest_interval, kWatchMaxDigestInterval));
    Lockstep lockstep = lockstep_new(start.input_delay, kNoLocalPlayer, start.players);
    for (const std::uint8_t slot : start.left) (void)lockstep_player_left(lockstep, slot);
    auto built = build(*s.game_data, start.save);
    if (!built) return std::unexpected(built.error());
    // Braced initialisers run in the order written, so the record is read from the loaded state
    // before that state is moved out further down. An empty last_update differs from any update
    // number, so the first update also passes the check in watch_apply_turn.
    WatchGame game{.record = sim::game_snapshot(built->loaded.state),
                   .lockstep = std::move(lockstep),
                   .last_update = std::nullopt,
                   .simulation = std::move(built->simulation),
                   .loaded_save = std::move(built->loaded),
                   .player_tools = {},
                   .digest_interval = start.digest_interval};
    s.game.emplace(std::move(game));
    HM_LOG(watch_log(), info, "watching a game of {} players", start.players);
    return {};
}

// Town name, speed and pause are kept in the watched game beside the simulation, so those three
// commands are handled here and return early. Any other command goes to the simulation, together
// with the path tool the player holds, if there is one.
void apply_command(WatchSession& s, std::uint8_t player, const PlayerCommand& command) {
    auto& g = *s.game;
    if (const auto* rename = std::get_if<pc::RenameTown>(&command)) {
        g.record.town_name = rename->name;
        return;
    }
    if (const auto* speed = std::get_if<pc::SetSpeed>(&command)) {
        // Speed indexes kWatchSteps, so larger values are cut: a command carrying 255 sets 3.
        g.speed = std::min<std::uint8_t>(speed->speed, 3);
        return;
    }
    if (const auto* paused = std::get_if<pc::SetPaused>(&command)) {
        g.paused = paused->paused;
        return;
    }
    std::optional<WatchTool> tool;
    // The tool leaves the map while the command runs. It is put back below unless the result
    // carries a newly started tool, which takes its place, so a player holds at most one.
    if (auto it = g.player_tools.find(player); it != g.player_tools.end()) {
        tool = std::move(it->second);
        g.player_tools.erase(it);
    }
    // Points into the local tool, so what the command changes through it is kept when the tool
    // goes back into the map.
    sim::PathTool* path = tool ? std::get_if<sim::PathTool>(&*tool) : nullptr;
    auto result = sim::apply_player_command(g.simulation, s.game_data->resources, command, path);
    std::visit(core::Overloaded{
                   [&](sim::command_result::DragToolStarted& r) { tool = std::move(r.tool); },
                   [&](sim::command_result::PlacementToolStarted& r) { tool = std::move(r.tool); },
                   [&](sim::command_result::PathToolStarted& r) { tool = std::move(r.tool); },
                   [](auto&) {},
               },
               result);
    if (tool) g.player_tools.insert_or_assign(player, std::move(*tool));
}

}  // namespace

WatchSession watch_new(std::shared_ptr<const WatchData> data) {
    WatchSession s;
    // The string tables are built before the move, since data is null after it.
    s.texts = std::make_unique<sim::SimStringTables>(data->resources);
    s.game_data = std::move(data);
    return s;
}

// Turns and joins that come before the start record are dropped without an error, and message
// kinds not named here are ignored the same way. Errors come only from a start record or a resync.
std::expected<void, std::string> watch_handle_message(WatchSession& s, const net::PeerMessage& message) {
    return std::visit(core::Overloaded{
                          [&](const pm::Start& m) { return take_start(s, m); },
                          [&](const pm::Turn& m) -> std::expected<void, std::string> {
                              if (s.game) (void)lockstep_receive_turn(s.game->lockstep, m);
                              return {};
                          },
                          [&](const pm::PlayerStart& m) -> std::expected<void, std::string> {
                              if (s.game) lockstep_player_joined(s.game->lockstep, m.slot, m.update);
                              return {};
                          },
                          [&](const pm::Resync& m) { return watch_reload(s, m.update, m.save); },
                          [](const auto&) -> std::expected<void, std::string> { return {}; },
                      },
                      message);
}

std::expected<void, std::string> watch_reload(WatchSession& s, std::uint64_t update,
                                              std::span<const std::uint8_t> save) {
    // A reload the lockstep cannot restart at would leave the session at an
    // update whose turns never come: it would stop advancing, and the room's
    // digest checks would wait on it for ever. The game goes on as it was,
    // and the save is not even read.
    if (s.game) {
        if (const std::uint64_t last = lockstep_restart_limit(s.game->lockstep); update > last) {
            std::string error = fmt::format("a resync at update {} lies beyond update {}", update, last);
            HM_LOG(watch_log(), err, "{}; refused", error);
            return std::unexpected(std::move(error));
        }
    }
    // Built in full before anything in the session changes, so a save that cannot be loaded leaves
    // the running game untouched. Without a game the save is still checked, then discarded.
    auto built = build(*s.game_data, save);
    if (!built) return std::unexpected(built.error());
    if (!s.game) return {};
    auto& g = *s.game;
    if (built->simulation.town) {
        // Each tool the old simulation knew is started anew in the built one under the same name;
        // one that cannot be started there is left out. This has to run before the old simulation
        // is overwritten below.
        for (const auto& [name, entry] : g.simulation.tools.entries) {
            if (auto tool = sim::start_tool(s.game_data->resources, built->simulation, name))
                sim::tool_map_put(built->simulation.tools, name, std::move(*tool));
        }
    }
    g.record = sim::game_snapshot(built->loaded.state);
    g.simulation = std::move(built->simulation);
    g.loaded_save = std::move(built->loaded);
    g.update = update;
    g.player_tools.clear();
    // The limit was checked on entry and nothing since has touched the lockstep, so this restart
    // has to succeed.
    const bool restarted = lockstep_restart_at(g.lockstep, update);
    HM_ASSERT(restarted, "a restart within the limit was refused");
    (void)lockstep_take_outbox(g.lockstep);
    // Marks the update as already handled: when it comes up in watch_apply_turn it goes straight
    // to its steps, with no second town and no digest.
    g.last_update = update;
    return {};
}

// Encodes the live town in two stages, state and then container. The summary is the loaded save's,
// with only the name brought up to date, so a rename since then shows in it. Needs s.game to be
// set.
std::expected<std::vector<std::uint8_t>, std::string> watch_save_town(WatchSession& s) {
    auto& g = *s.game;
    const auto state = formats::save_write_state(town_tree(s));
    if (!state) return std::unexpected("the town cannot be encoded: " + state.error().to_string());
    formats::SaveSummary summary = g.loaded_save.summary;
    summary.name = g.record.town_name;
    auto file = formats::save_write_container(summary, *state);
    if (!file) return std::unexpected("the town cannot be written: " + file.error().to_string());
    return std::move(*file);
}

std::expected<std::uint32_t, std::string> watch_state_digest(WatchSession& s) {
    auto& g = *s.game;
    // The players' own digest, of the same town: the map the save keeps, the
    // town's parameters with its current name, its achievements.
    sim::NewGameSaveInput input;
    if (g.loaded_save.state.map) input.map = *g.loaded_save.state.map;
    input.params = g.record;
    input.achievements = sim::achievement_records_of(g.simulation);
    auto digest = sim::town_digest(g.simulation, s.game_data->resources, *s.texts, input, g.update);
    if (!digest) return std::unexpected("the town cannot be encoded: " + digest.error());
    return digest->crc;
}

// Runs until a turn is not due yet or kWatchUpdatesPerCall updates have been advanced, so a long
// backlog is worked off over several calls.
std::expected<std::vector<WatchReport>, std::string> watch_apply_turn(WatchSession& s) {
    std::vector<WatchReport> reports;
    std::uint64_t advanced = 0;
    while (s.game && advanced < kWatchUpdatesPerCall) {
        auto& g = *s.game;
        const std::uint64_t u = g.update;
        auto due = lockstep_take_due(g.lockstep, u);
        if (!due) break;
        (void)lockstep_take_outbox(g.lockstep);
        // Commands of update u come before its report and its steps, so a digest of u includes the
        // commands but not the steps.
        for (const auto& [player, command] : *due) apply_command(s, player, command);
        if (g.last_update != u) {
            g.last_update = u;
            if (g.town_request) {
                g.town_request = false;
                auto town = watch_save_town(s);
                if (!town) {
                    watch_log()->warn("the town of update {} cannot be sent: {}", u, town.error());
                    return std::unexpected(town.error());
                }
                // The game goes on from the very bytes it reports, as a reader of that save would.
                // The reload reads them, so it comes before they are moved into the report.
                if (auto reloaded = watch_reload(s, u, *town); !reloaded) return std::unexpected(reloaded.error());
                reports.emplace_back(watch_report::Town{std::move(*town), u});
                continue;
            }
            // An interval of 0 turns digests off and is tested first to keep the remainder from
            // dividing by zero. With 50, updates 50, 100 and 150 are digested, and update 0 is
            // not.
            if (g.digest_interval != 0 && u != 0 && u % g.digest_interval == 0) {
                auto crc = watch_state_digest(s);
                if (!crc) {
                    watch_log()->warn("no digest of update {}: {}", u, crc.error());
                    return std::unexpected(crc.error());
                }
                reports.emplace_back(watch_report::Digest{u, g.lockstep.epoch, *crc});
            }
        }
        ++g.update;
        ++advanced;
        // A paused game still advances its update number and calls the simulation, with 0 steps,
        // so it keeps pace with the turns.
        const std::uint32_t steps = g.paused ? 0 : kWatchSteps[g.speed];
        const auto result = sim::simulation_iterate(g.simulation, s.game_data->resources, *s.texts, g.record, steps,
                                                    kStep, true);
        // Comes after the update's commands, so an alert overrides a speed chosen in the same
        // update and holds until the next SetSpeed.
        if (result.alert) g.speed = 0;
    }
    return reports;
}

}  // namespace hm::session

// The headless runs of a town: a new town made, run for a game month, saved
// and reported on (what the executable does until the windowed game exists),
// and the continuation of a saved town (--sim-continue).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/native/headless.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/digest.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/new_town.hpp"

namespace hm::app {

using sim::kNewTownSteps;
using sim::kStepSeconds;
inline constexpr std::string_view kDemoSaveName = "Demo";

// Save files are read whole, at most the save store's cap.
inline constexpr std::uint64_t kSaveFileReadLimit = kSaveFileLimit;

// What a run reports besides its digest.
struct TownReport {
    sim::Digest digest;
    std::uint64_t adults = 0;
    std::uint64_t children = 0;
    std::vector<std::pair<std::string, std::int64_t>> stock;  // per raw material, in the town's order
};

using sim::as_new_game;

// The digest and the counts of a running town; the digest's update is the
// number of steps run, its crc the state digest of the town saved as a new
// game (`sim::town_digest`): the same for a town however often it was
// saved, loaded and continued.
TownReport town_report(const sim::SimState& sim, const formats::ResourceIndex& resources,
                       const sim::NewGameSaveInput& as_new, std::uint32_t steps);

// The report's lines: the digest's text form, "adults {} children {}", then
// "stock {material} {count}" per raw material.
std::string format_town_report(const TownReport& report);

// "update {:>6}  year {} tick {:>10}  citizens {:>4}  state {:08x}"
std::string format_digest(const sim::Digest& digest);

using sim::new_town_save_file;
using sim::new_town_simulation;
using sim::NewTown;
using sim::run_steps;

// The new game's town on the map that `settle_new_game` gives for the
// parameters; the error names the step that failed, or why no town settles
// on the map.
std::expected<NewTown, std::string> new_town_simulation(const formats::ResourceIndex& resources,
                                                        const sim::NewGameParams& params);

// The program without a tool word: finds the data (the built-in demo data when
// there is none), makes the new town, runs it for `steps`, saves it as "Demo"
// in the save folder and prints the report. Gives the exit status. Stopped by
// SIGINT or SIGTERM (stop_signal), it prints the report of the steps it ran,
// saves nothing and ends with stopped_status.
int new_town_run(std::span<const std::string> args, std::uint64_t steps = kNewTownSteps);

struct ToolFailure {
    std::string step;
    std::string error;
};

struct ContinuedSave {
    std::vector<std::uint8_t> file;  // empty when stopped
    TownReport report;
    // The steps run when `stop` ended the run early.
    std::optional<std::uint64_t> stopped_at;
};

// A saved town's file loaded into a bare simulation (its continuity record
// applied when it belongs to the file), run `iterations` steps of 1/60 s and
// saved again; a failure names its step ("parse the save", "load the save",
// "encode").
// `progress`, when given, hears of every tenth of the steps; `stop`, asked
// before every step with the steps run, ends the run early (the town is then
// reported on, not saved).
std::expected<ContinuedSave, ToolFailure> continue_save(const formats::ResourceIndex& resources,
                                                       std::span<const std::uint8_t> bytes, std::uint32_t iterations,
                                                       const std::function<void(std::uint64_t)>& progress = {},
                                                       const std::function<bool(std::uint64_t)>& stop = {});

// --sim-continue SAVE ITERATIONS OUT.sav [WINDATA]. Gives the exit status.
// Stopped by SIGINT or SIGTERM, it prints the report of the steps it ran,
// writes nothing and ends with stopped_status.
int continue_save_tool(std::span<const std::string> args);

}  // namespace hm::app

// The headless runs of a town: the new-town run and the save continuation.
#include "hm/app/native/town_run.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/citizen_animations.hpp"
#include "hm/app/native/stop.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/persist/simulation_save.hpp"

namespace hm::app {

namespace {

constexpr std::string_view kContinueLog = "hollenmark::native::continue_save";
constexpr std::string_view kContinueUsage = "--sim-continue SAVE ITERATIONS OUT.sav [WINDATA]";

// Whether a save is its run's own: the form a running town's save takes
// (every object written anew from the new-game state, numbered as it is
// written), as the headless runs write it. Such a save is continued in the
// same form, so that the continued file is the one its run would have
// written at that step; a save in any other form (one written over the tree
// of an earlier save) is written over its own loaded tree.
bool in_run_form(const sim::SimState& sim, const formats::ResourceIndex& resources, sim::TextLookup& texts,
                 std::span<const std::uint8_t> file, const sim::NewGameSaveInput& as_new) {
    const auto sections = formats::save_parse_container(file);
    if (!sections) return false;
    const auto fresh = formats::save_write_state(sim::new_game_save_state(sim, resources, texts, as_new));
    return fresh && std::ranges::equal(formats::write_lzf_container(*fresh), sections->game_state);
}

}  // namespace

std::string format_digest(const sim::Digest& d) {
    return fmt::format("update {:>6}  year {} tick {:>10}  citizens {:>4}  state {:08x}", d.update, d.year, d.elapsed,
                       d.citizens, d.crc);
}

TownReport town_report(const sim::SimState& sim, const formats::ResourceIndex& resources,
                       const sim::NewGameSaveInput& as_new, std::uint32_t steps) {
    TownReport r;
    sim::SimStringTables texts(resources);
    if (auto digest = sim::town_digest(sim, resources, texts, as_new, steps)) {
        r.digest = *digest;
    } else {
        r.digest.update = steps;
        r.digest.year = static_cast<std::uint32_t>(sim.calendar.year);
        r.digest.elapsed = sim::town_elapsed_micros(sim.calendar);
    }
    if (!sim.town) return r;
    const game::Town& town = *sim.town;
    for (const game::CitizenBase& c : town.citizens) {
        if (!c.alive) continue;
        if (c.age >= town.household.adult_age)
            ++r.adults;
        else
            ++r.children;
    }
    r.digest.citizens = r.adults + r.children;
    std::vector<std::int64_t> counts(town.raw_materials.size(), 0);
    for (const game::Inventory& inventory : town.inventories)
        for (const game::InventoryItem& item : inventory.items)
            if (item.material < counts.size()) counts[item.material] += item.count;
    for (std::size_t i = 0; i < counts.size(); ++i) r.stock.emplace_back(town.raw_materials[i].key, counts[i]);
    return r;
}

std::string format_town_report(const TownReport& report) {
    std::string out = format_digest(report.digest) + "\n";
    out += fmt::format("adults {} children {}\n", report.adults, report.children);
    for (const auto& [material, count] : report.stock) out += fmt::format("stock {} {}\n", material, count);
    return out;
}

std::expected<NewTown, std::string> new_town_simulation(const formats::ResourceIndex& resources,
                                                        const sim::NewGameParams& params) {
    auto map = settle_new_game(resources, params);
    if (!map) return std::unexpected(std::move(map.error().reason));
    return new_town_simulation(resources, params, std::move(*map));
}

int new_town_run(std::span<const std::string> args, std::uint64_t steps) {
    BaseData data = find_base_data(args);
    if (data.given && data.packages.empty()) return no_base_packages(*data.windata);
    auto context = headless_context(std::move(data.packages), std::move(data.windata));
    if (!context) return fatal_stop("game data", context.error());
    const formats::ResourceIndex& resources = *context->resources;

    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto settled = settle_new_game(resources, params);
    if (!settled && settled.error().another_seed_may_settle) {
        // As the new-game dialog does: a seed whose map has no room for the
        // town is passed over for one that has, and the player is told.
        const sim::NewGameParams refused = params;
        for (int n = 0; n < kSettlingSeedDraws && !settled; ++n) {
            ++params.seed;
            settled = settle_new_game(resources, params);
        }
        if (settled) {
            fmt::print(stderr, "new town: the map of seed {} has no flat ground where a town can start; "
                               "seed {} has room: starting there\n",
                       refused.seed, params.seed);
        } else {
            params = refused;
        }
    }
    if (!settled) return fatal_stop("new town", settled.error().reason);
    auto game = new_town_simulation(resources, params, std::move(*settled));
    if (!game) return fatal_stop("new town", game.error());

    StopCheck stop;
    const std::uint64_t ran = run_steps(
        game->sim, resources, params, steps,
        [&](std::uint64_t done) {
            fmt::print(stderr, "new town: {} of {} steps\n", done, steps);
            std::fflush(stderr);
        },
        stop.predicate());
    if (stop.at) {
        const TownReport report = town_report(game->sim, resources, as_new_game(game->sim, game->map, params),
                                              static_cast<std::uint32_t>(ran));
        fmt::print("{}", format_town_report(report));
        return report_stopped("new town", fmt::format("at step {} of {}; nothing saved", ran, steps));
    }

    auto file = new_town_save_file(*game, resources, params);
    if (!file) return fatal_stop("encode", file.error());
    auto path = save_file_path(kDemoSaveName);
    if (!path) return fatal_stop("write the save", path.error());
    if (auto written = write_save_file(kDemoSaveName, *file); !written) return fatal_stop("write the save", written.error());

    const TownReport report = town_report(game->sim, resources, as_new_game(game->sim, game->map, params),
                                          static_cast<std::uint32_t>(steps));
    fmt::print("{}saved {}\n", format_town_report(report), path->string());
    return 0;
}

std::expected<ContinuedSave, ToolFailure> continue_save(const formats::ResourceIndex& resources,
                                                       std::span<const std::uint8_t> bytes, std::uint32_t iterations,
                                                       const std::function<void(std::uint64_t)>& progress,
                                                       const std::function<bool(std::uint64_t)>& stop) {
    auto file = sim::parse_save_file(bytes);
    if (!file) return std::unexpected(ToolFailure{"parse the save", file.error().to_string()});
    const sim::NewGameParams snapshot = sim::game_snapshot(file->state);
    // The file's own record gives the loaded town back what the save format
    // does not hold (walks under way, jobs' marks, the clocks).
    auto sim = sim::simulation_from_save(resources, *file);
    if (!sim) return std::unexpected(ToolFailure{"load the save", sim.error().to_string()});
    std::vector<std::uint64_t> regions;
    if (sim->town) {
        install_citizen_animations(*sim->town);
        // As the game loads a town: the regions again, where they stood.
        regions = register_town_regions(resources, sim->scheduler, sim->town->town_map.side(), snapshot.start_condition);
        if (file->continuity) sim::place_map_regions(sim->scheduler, regions, *file->continuity);
        // The town counts on towards the achievements it had reached.
        sim::restore_achievements(*sim, resources, &file->state);
        if (file->continuity) sim::apply_achievement_continuity(*sim, *file->continuity);
    }

    sim::SimStringTables texts(resources);
    const sim::GeneratedMapRecord map = file->state.map.value_or(sim::GeneratedMapRecord{});
    const bool run_form = sim->town && in_run_form(*sim, resources, texts, bytes, as_new_game(*sim, map, snapshot));
    const std::uint64_t ran = run_steps(*sim, resources, snapshot, iterations, progress, stop);
    if (ran < iterations)
        return ContinuedSave{{}, town_report(*sim, resources, as_new_game(*sim, map, snapshot),
                                             static_cast<std::uint32_t>(ran)), ran};

    sim::SavedTownObjects objects;
    const sim::LoadedSave state =
        run_form ? sim::new_game_save_state(*sim, resources, texts, as_new_game(*sim, map, snapshot), &objects)
                 : sim::simulation_save(*sim, resources, texts, file->state, file->state.town_name,
                                        sim::achievement_progress(*sim), &objects);
    auto out = sim::town_save_file(*sim, state, objects, file->summary, regions);
    if (!out) return std::unexpected(ToolFailure{"encode", out.error()});
    // The digest of the town, not of this file: the same as the town that
    // ran on without being saved would give.
    return ContinuedSave{std::move(*out), town_report(*sim, resources, as_new_game(*sim, map, snapshot), iterations), {}};
}

int continue_save_tool(std::span<const std::string> args) {
    if (args.size() < 3) return fatal_stop("", kContinueUsage);
    const auto line = tool_command_line(args, 4);
    if (!line) return usage_stop(args[0], line.error(), kContinueUsage);
    const std::vector<std::string>& words = line->words;
    if (words.size() < 3) return fatal_stop("", kContinueUsage);
    const auto iterations = count_argument(words, 2, "ITERATIONS", std::nullopt);
    if (!iterations) return usage_stop(args[0], iterations.error(), kContinueUsage);
    if (words.size() < 4) return fatal_stop("", kContinueUsage);
    const std::string& save_arg = words[1];
    const std::string& out_arg = words[3];
    // A folder as OUT would also be taken for the data folder, and the run
    // would fail only at its end; a WINDATA that is no folder would give the
    // demo's data without a word.
    std::error_code ec;
    if (std::filesystem::is_directory(out_arg, ec))
        return usage_stop(args[0], fmt::format("OUT.sav \"{}\" is a folder", out_arg), kContinueUsage);
    if (words.size() > 4 && !std::filesystem::is_directory(words[4], ec))
        return usage_stop(args[0], fmt::format("WINDATA \"{}\" is not a folder", words[4]), kContinueUsage);

    auto bytes = read_regular_file(save_arg, kSaveFileReadLimit);
    if (!bytes) return fatal_stop("read the save", fmt::format("{}: {}", save_arg, bytes.error().message()));
    auto context = headless_setup(args);
    if (!context) return fatal_stop("game data", context.error());
    const formats::ResourceIndex& resources = *context->resources;

    // A long continuation says how far it has come, as the first run does.
    StopCheck stop;
    auto continued = continue_save(
        resources, *bytes, static_cast<std::uint32_t>(*iterations),
        [&](std::uint64_t done) {
            fmt::print(stderr, "continue: {} of {} steps\n", done, *iterations);
            std::fflush(stderr);
        },
        stop.predicate());
    if (!continued) return fatal_stop(continued.error().step, continued.error().error);
    const ContinuedSave& out = *continued;
    if (out.stopped_at) {
        fmt::print("{}", format_town_report(out.report));
        return report_stopped(args[0], fmt::format("at step {} of {}; {} not written", *out.stopped_at, *iterations,
                                                   out_arg));
    }
    if (auto written = write_file_atomic(out_arg, out.file, 0666); !written)
        return fatal_stop("write the save", fmt::format("{}: {}", out_arg, written.error().message()));

    const auto& log = HM_LOGGER(kContinueLog);
    HM_LOG(log, info, "{} iterations of {} written to {}", *iterations, save_arg, out_arg);
    fmt::print("{}saved {}\n", format_town_report(out.report), out_arg);
    return 0;
}

}  // namespace hm::app

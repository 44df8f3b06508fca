// A saved town runs on as the town that was never saved. One straight run of
// the demo town is saved into memory at every 150th step of its first two
// game days (a day being ten seconds, 600 steps) and of the two days after
// its first month (where a meal under way was once lost); every save is loaded
// and run on for a day, through the simulation's own calls and through the
// continuation tool in two parts, and the month's save is continued in two
// parts split at several steps. The digests compared
// are the towns' own (`sim::town_digest`), which do not depend on the
// object numbers a save happened to give.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/citizen_animations.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/frame/tornado.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "demo_resources.hpp"

namespace hm::app::continuation_test {
namespace {

constexpr std::uint64_t kEvery = 150;
constexpr std::uint64_t kDay = 600;
// The save points: the first two days, and the two days after the first
// month (18,450 and 18,600 among them).
constexpr std::uint64_t kMonth = kNewTownSteps;
// A continuation of the month's save is split at each of these steps and
// run on for a day after the split.
constexpr std::uint64_t kSplits[] = {1, 60, 300, 1200, 3600};

std::vector<std::uint64_t> save_points() {
    std::vector<std::uint64_t> out;
    out.push_back(1);  // the first step
    for (std::uint64_t s = 0; s <= 2 * kDay; s += kEvery) out.push_back(s);
    for (std::uint64_t s = kMonth; s <= kMonth + 2 * kDay; s += kEvery) out.push_back(s);
    return out;
}

std::uint32_t digest_of(const sim::SimState& sim, const formats::ResourceIndex& resources,
                        const sim::GeneratedMapRecord& map, const sim::NewGameParams& params) {
    sim::SimStringTables texts(resources);
    return sim::town_digest(sim, resources, texts, as_new_game(sim, map, params), 0).value_or(sim::Digest{}).crc;
}

// The straight run, made once: its saves at the save points, its digests at
// every step a test compares at.
struct StraightRun {
    formats::ResourceIndex resources = test_support::demo_resources();
    std::map<std::uint64_t, std::vector<std::uint8_t>> saves;
    std::map<std::uint64_t, std::uint32_t> digests;
    std::map<std::uint64_t, std::string> reports;  // the report's lines, its update 0

    StraightRun() {
        std::set<std::uint64_t> compared;
        for (const std::uint64_t s : save_points()) {
            compared.insert(s);
            compared.insert(s + kDay);
        }
        for (const std::uint64_t split : kSplits) compared.insert(kMonth + split + kDay);
        const std::vector<std::uint64_t> points = save_points();
        const std::set<std::uint64_t> saved(points.begin(), points.end());
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(resources, params);
        EXPECT_TRUE(game) << game.error();
        std::uint64_t step = 0;
        for (const std::uint64_t at : compared) {
            run_steps(game->sim, resources, params, at - step);
            step = at;
            const TownReport report = town_report(game->sim, resources, as_new_game(game->sim, game->map, params), 0);
            digests[at] = report.digest.crc;
            reports[at] = format_town_report(report);
            if (saved.contains(at)) {
                auto file = new_town_save_file(*game, resources, params);
                EXPECT_TRUE(file) << file.error();
                saves[at] = std::move(*file);
            }
        }
    }
};

const StraightRun& straight_run() {
    static const StraightRun run;
    return run;
}

// A saved town as a game takes it back: the simulation, its citizens'
// clips, its map regions, its achievements where the save left them, and
// the game record.
struct Loaded {
    sim::SimState sim;
    sim::NewGameParams record;
    sim::GeneratedMapRecord map;
};

Loaded load(const formats::ResourceIndex& resources, const std::vector<std::uint8_t>& bytes) {
    auto file = sim::parse_save_file(bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    auto sim = sim::simulation_from_save(resources, *file);
    EXPECT_TRUE(sim && sim->town) << (sim ? "no town" : sim.error().to_string());
    install_citizen_animations(*sim->town);
    const std::vector<std::uint64_t> regions = register_town_regions(
        resources, sim->scheduler, sim->town->town_map.side(), sim::game_snapshot(file->state).start_condition);
    if (file->continuity) sim::place_map_regions(sim->scheduler, regions, *file->continuity);
    sim::restore_achievements(*sim, resources, &file->state);
    if (file->continuity) sim::apply_achievement_continuity(*sim, *file->continuity);
    return Loaded{std::move(*sim), sim::game_snapshot(file->state), file->state.map.value_or(sim::GeneratedMapRecord{})};
}

TEST(Continuation, EverySaveRunsOnAsTheStraightRun) {
    const StraightRun& run = straight_run();
    sim::SimStringTables texts(run.resources);
    for (const auto& [at, bytes] : run.saves) {
        SCOPED_TRACE(at);
        Loaded l = load(run.resources, bytes);
        // The loaded town is the town that was saved, and a day on it is the
        // town that ran straight on.
        EXPECT_EQ(digest_of(l.sim, run.resources, l.map, l.record), run.digests.at(at));
        for (std::uint64_t i = 0; i < kDay; ++i)
            (void)sim::simulation_iterate(l.sim, run.resources, texts, l.record, 1, kStepSeconds, false);
        EXPECT_EQ(digest_of(l.sim, run.resources, l.map, l.record), run.digests.at(at + kDay));
    }
}

TEST(Continuation, TheContinuationToolRunsOnAsTheStraightRun) {
    const StraightRun& run = straight_run();
    for (const auto& [at, bytes] : run.saves) {
        SCOPED_TRACE(at);
        // Continued by nothing: the same file, and the saved town's digest.
        const auto kept = continue_save(run.resources, bytes, 0);
        ASSERT_TRUE(kept) << kept.error().error;
        EXPECT_TRUE(kept->file == bytes);
        EXPECT_EQ(kept->report.digest.crc, run.digests.at(at));
        // A day in two continuations.
        const auto first = continue_save(run.resources, bytes, kEvery);
        ASSERT_TRUE(first) << first.error().error;
        const auto rest = continue_save(run.resources, first->file, kDay - kEvery);
        ASSERT_TRUE(rest) << rest.error().error;
        EXPECT_EQ(rest->report.digest.crc, run.digests.at(at + kDay));
    }
}

TEST(Continuation, AContinuationSplitInTwoEndsInTheStraightRunsState) {
    const StraightRun& run = straight_run();
    const std::vector<std::uint8_t>& month = run.saves.at(kMonth);
    for (const std::uint64_t split : kSplits) {
        SCOPED_TRACE(split);
        const auto first = continue_save(run.resources, month, static_cast<std::uint32_t>(split));
        ASSERT_TRUE(first) << first.error().error;
        const auto second = continue_save(run.resources, first->file, static_cast<std::uint32_t>(kDay));
        ASSERT_TRUE(second) << second.error().error;
        TownReport report = second->report;
        report.digest.update = 0;
        EXPECT_EQ(format_town_report(report), run.reports.at(kMonth + split + kDay));
    }
}

// A crafted save whose workshops list a hundred times the worker slots and
// production points they have (each list repeated in a valid save): the load
// cuts them to what a worker's task word holds, with a warning, and the town
// runs on instead of stopping at the rules' bound a few steps later.
TEST(Continuation, AWorkshopsRepeatedSlotListsStopNothing) {
    const StraightRun& run = straight_run();
    auto file = sim::parse_save_file(run.saves.at(kMonth));
    ASSERT_TRUE(file) << file.error().to_string();
    std::size_t workshops = 0;
    for (auto& [id, object] : file->state.objects) {
        if (object.type_name != "ConsumeProduce") continue;
        ++workshops;
        for (const char* path : {"consume.citizens", "consume.points"}) {
            auto* list = std::get_if<formats::SaveList>(formats::fields_get_path(object.fields, path));
            ASSERT_NE(list, nullptr) << path;
            if (list->items.empty()) list->items.emplace_back();
            const std::vector<formats::Fields> once = list->items;
            for (int k = 1; k < 100; ++k) list->items.insert(list->items.end(), once.begin(), once.end());
        }
    }
    ASSERT_GT(workshops, 0u);
    const auto state = formats::save_write_state(file->state);
    ASSERT_TRUE(state) << state.error().to_string();
    const auto crafted = formats::save_write_container(file->summary, *state);
    ASSERT_TRUE(crafted) << crafted.error().to_string();
    testkit::LogCapture log("hollenmark_sim::town::load::construction::jobs");
    const auto continued = continue_save(run.resources, *crafted, kDay);
    ASSERT_TRUE(continued) << continued.error().error;
    EXPECT_NE(log.text().find("works with more slots or points than a task word holds, cut: {\"ConsumeProduce\": "),
              std::string::npos)
        << log.text();
}

// A town saved while a wave of newcomers walks in to the hall: the nomads,
// their walk and the hall's list of the wave come back, so that the hall
// neither forgets them nor sends another wave, and the loaded town is the
// saved one and runs on as the straight run.
TEST(Continuation, ASaveDuringAWaveOfNewcomersKeepsTheWave) {
    constexpr std::uint64_t kSteps = 150;
    const formats::ResourceIndex resources = test_support::demo_resources();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    ASSERT_TRUE(game) << game.error();
    // The first wave comes early in the third month.
    std::uint64_t step = 0;
    while (game->sim.town->characters.nomads.empty() && step < 3 * kMonth) {
        run_steps(game->sim, resources, params, 200);
        step += 200;
    }
    const std::size_t wave = game->sim.town->characters.nomads.size();
    ASSERT_GT(wave, 0u) << "no wave in three months";
    auto saved = new_town_save_file(*game, resources, params);
    ASSERT_TRUE(saved) << saved.error();
    const std::uint32_t at_save = digest_of(game->sim, resources, game->map, params);
    run_steps(game->sim, resources, params, kSteps);
    const std::uint32_t straight = digest_of(game->sim, resources, game->map, params);

    Loaded l = load(resources, *saved);
    EXPECT_EQ(l.sim.town->characters.nomads.size(), wave);
    std::size_t listed = 0;
    for (const auto& [id, site] : l.sim.town->sites)
        if (site.immigration) listed += site.immigration->newcomers.size();
    EXPECT_EQ(listed, wave);
    EXPECT_EQ(digest_of(l.sim, resources, l.map, l.record), at_save);
    sim::SimStringTables texts(resources);
    for (std::uint64_t i = 0; i < kSteps; ++i)
        (void)sim::simulation_iterate(l.sim, resources, texts, l.record, 1, kStepSeconds, false);
    EXPECT_EQ(digest_of(l.sim, resources, l.map, l.record), straight);

    const auto continued = continue_save(resources, *saved, static_cast<std::uint32_t>(kSteps));
    ASSERT_TRUE(continued) << continued.error().error;
    EXPECT_EQ(continued->report.digest.crc, straight);
}

// The demo's climate forms no tornado and its data holds no tornado
// template: the demo data with one mounted over it.
constexpr const char* kTornadoPath = "Template/Tornado.rsc";

formats::ResourceIndex demo_resources_with_a_tornado() {
    formats::ResourceIndex resources = test_support::demo_resources();
    testkit::ResourceSet set;
    // Speed, minimum path, destroy radius, damage period, scatter radius.
    const formats::TornadoDescription storm{2.0f, 10, 2, 500'000, 3};
    testkit::put_template(set, kTornadoPath, 0, {{"tornado", testkit::make_tornado_description(storm)}});
    // The particle's duration is the time the tornado takes to grow and to fade.
    set.put("Template\\Tornado.rsc:a:particle",
            testkit::make_particle_description({{{std::nullopt, "", false, false, false, false, 20'000'000, 1}}, {}}));
    const formats::ComponentDescription parts{0, {"Template\\Tornado.rsc:tornado", "Template\\Tornado.rsc:a:particle"}};
    set.put(kTornadoPath, testkit::make_component_description(parts));
    set.mount_into(resources);
    return resources;
}

// A town saved 300 steps into a wave of newcomers, with a tornado on its way
// through the town, loaded as the game loads it and continued by the
// continuation tool: for a game year both are the town that ran straight on
// (compared every 200 steps), and the continued file is the straight run's
// own save at the year's end, byte for byte.
TEST(ContinuationYear, ASaveDuringAWaveWithATornadoRunsOnAsTheStraightRun) {
    constexpr std::uint64_t kEvery = 200;
    constexpr std::uint64_t kYear = 12 * kMonth;
    const formats::ResourceIndex resources = demo_resources_with_a_tornado();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    ASSERT_TRUE(game) << game.error();
    game::Town& town = *game->sim.town;
    for (std::uint64_t step = 0; town.characters.nomads.empty() && step < 3 * kMonth; step += 100)
        run_steps(game->sim, resources, params, 100);
    ASSERT_FALSE(town.characters.nomads.empty()) << "no wave in three months";
    // The tornado makes straight for the town's start and on past it.
    const sim::FormedTornado formed = sim::form_tornado(game->sim, resources, kTornadoPath);
    ASSERT_TRUE(formed.formed);
    game::Tornado& tornado = town.tornado_state.tornadoes.at(formed.entity);
    const std::int32_t width = town.town_map.side();
    const game::Vec3 start = tornado.position;
    const game::Vec3 centre{static_cast<float>(town.start_cell.first - width / 2),
                            static_cast<float>(town.start_cell.second - width / 2), 0.0f};
    const game::Vec3 end{2.0f * centre.x - start.x, 2.0f * centre.y - start.y, 0.0f};
    for (std::size_t k = 0; k < tornado.path.size(); ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(tornado.path.size() - 1);
        tornado.path[k] = game::Vec3{start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f, 0.0f};
    }
    run_steps(game->sim, resources, params, 300);
    ASSERT_FALSE(town.characters.nomads.empty());
    ASSERT_EQ(town.tornado_state.tornadoes.size(), 1u);
    const auto saved = new_town_save_file(*game, resources, params);
    ASSERT_TRUE(saved) << saved.error();

    Loaded l = load(resources, *saved);
    EXPECT_EQ(l.sim.town->tornado_state.tornadoes.size(), 1u);
    EXPECT_EQ(digest_of(l.sim, resources, l.map, l.record), digest_of(game->sim, resources, game->map, params));
    sim::SimStringTables texts(resources);
    for (std::uint64_t done = kEvery; done <= kYear; done += kEvery) {
        run_steps(game->sim, resources, params, kEvery);
        for (std::uint64_t i = 0; i < kEvery; ++i)
            (void)sim::simulation_iterate(l.sim, resources, texts, l.record, 1, kStepSeconds, false);
        const std::uint32_t straight = digest_of(game->sim, resources, game->map, params);
        if (digest_of(l.sim, resources, l.map, l.record) != straight) {
            ADD_FAILURE() << "the loaded town leaves the straight run " << done << " steps after the save";
            break;
        }
    }
    // The tornado crossed the town and is gone.
    EXPECT_TRUE(town.tornado_state.tornadoes.empty());

    const auto continued = continue_save(resources, *saved, static_cast<std::uint32_t>(kYear));
    ASSERT_TRUE(continued) << continued.error().error;
    EXPECT_EQ(continued->report.digest.crc, digest_of(game->sim, resources, game->map, params));
    const auto straight_save = new_town_save_file(*game, resources, params);
    ASSERT_TRUE(straight_save) << straight_save.error();
    EXPECT_TRUE(continued->file == *straight_save) << "the continued file is not the straight run's save";
}

}  // namespace
}  // namespace hm::app::continuation_test

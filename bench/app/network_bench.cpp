// The multiplayer game: the state digest of the demo town and of a town of
// about 300 citizens, and one update of eight players over the in-process
// network (their session events, turns, status lines and duties, paused so
// that no simulation step is counted); and the in-process lockstep run of 3
// and 8 players on the demo town, in updates a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/lockstep_test.hpp"
#include "hm/session/command_json.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/testkit/game_world.hpp"

namespace {

using namespace hm;

// The demo data, or the new-game data with `households` founding families.
app::AppContext network_bench_context(std::optional<std::size_t> households) {
    // The ground package goes in first and data0.pkg second, whichever data the second one holds.
    // A failed start ends the process further down, so the benchmarks can use the returned context
    // without testing it.
    auto [ground_name, ground] = testkit::game_ground_package();
    std::vector<app::BasePackage> packages{{ground_name, std::move(ground)}};
    if (households) {
        datagen::ResourceSet set;
        datagen::put_new_game(set, 128);
        formats::MapGenerator start = datagen::new_game_start_condition();
        // assign replaces the whole list of starting households with equal copies, so an argument
        // of 110 leaves exactly 110 entries, whatever the start condition held before.
        start.start_households.assign(*households, formats::StartHousehold{true, 2});
        set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
        packages.push_back({"data0.pkg", set.package()});
    } else {
        // The bytes are copied because a package entry here takes a vector, built from the range
        // of the demo data.
        const auto demo = app::demo_package();
        packages.push_back({"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())});
    }
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

void BM_GameStateDigest(benchmark::State& state) {
    // Argument 0 becomes an empty optional and so picks the demo data; 110 is passed on as the
    // number of founding households.
    app::AppContext ctx = network_bench_context(
        state.range(0) == 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(state.range(0))));
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    // No update runs between iterations, so the same loaded town is digested again and again.
    // Making the context and loading the world stay outside the timed loop.
    for (auto _ : state) benchmark::DoNotOptimize(app::game_state_digest(*screen, *ctx.resources, 600));
    std::size_t citizens = 0;
    // Entries whose alive flag is off are left out, so the counter can be lower than the length of
    // the citizen list. It is counted after the loop and costs the measurement nothing.
    for (const auto& c : screen->sim.town->citizens) citizens += c.alive ? 1 : 0;
    state.counters["citizens"] = static_cast<double>(citizens);
    state.SetLabel(state.range(0) == 0 ? "the demo town" : "the new-game town");
}
BENCHMARK(BM_GameStateDigest)->Arg(0)->Arg(110)->Unit(benchmark::kMillisecond);

void BM_NetworkStepsEightPlayers(benchmark::State& state) {
    constexpr std::uint8_t kPlayers = 8;
    app::AppContext ctx = network_bench_context(std::nullopt);
    app::LoopContext loop = app::loop_context(ctx);
    // This game is loaded just to be saved. Its save goes into the start record from which all
    // eight players are then made, so they begin from the same state.
    auto first = app::game_screen_new(sim::new_game_params_default());
    app::load_world(*first, loop, app::JobThreads{1});
    net::peer_message::Start start;
    start.players = kPlayers;
    start.input_delay = 6;
    start.digest_interval = 600;
    start.save = *app::save_game(*first, *ctx.resources, {}, {}, std::nullopt, std::nullopt);
    // One network is shared by every endpoint made below, and it moves on when the timed loop
    // ticks it.
    auto net = session::local_net_new(2, 1);
    std::vector<std::unique_ptr<app::GameScreen>> games;
    for (std::uint8_t slot = 0; slot < kPlayers; ++slot) {
        // A player is built from the start record with its own slot, 0 to 7, and its own endpoint.
        // The world is then loaded before the session's interface is entered, and the pause is set
        // last, before the first timed update.
        auto game = app::game_from_start_record(
            slot, start, std::make_unique<session::LocalNetEndpoint>(net, slot, kPlayers), {}, ctx.mods);
        if (!game) std::abort();
        app::load_world(**game, loop, app::JobThreads{1});
        app::enter_game_session_ui(**game, loop);
        (*game)->paused = true;
        games.push_back(std::move(*game));
    }
    for (auto _ : state) {
        // All eight players get their update before the network ticks once, so an iteration is one
        // full round. Ticking inside the inner loop would give eight ticks a round and change what
        // is measured.
        for (auto& game : games) benchmark::DoNotOptimize(app::game_frame_update(*game, loop, 1.0f / 60.0f));
        session::local_net_tick(*net);
    }
    // This is the update count of slot 0 alone, read after the loop.
    state.counters["update"] = static_cast<double>(games.front()->update_count);
    state.SetLabel("8 players, one update each, paused");
}
BENCHMARK(BM_NetworkStepsEightPlayers)->Unit(benchmark::kMicrosecond);

// Every player runs updates 0 .. 240 of the demo town over the test network
// with its usual delays and stalls, a digest every 60 updates; the players
// are made outside the timing.
void BM_LockstepTestRun(benchmark::State& state) {
    const auto players = static_cast<std::uint8_t>(state.range(0));
    constexpr std::uint64_t kLast = 240;
    app::AppContext ctx = network_bench_context(std::nullopt);
    app::LoopContext loop = app::loop_context(ctx);
    auto first = app::game_screen_new(sim::new_game_params_default());
    app::load_world(*first, loop, app::JobThreads{1});
    // The save is made once and reused, so the players of each iteration start from the same town.
    const auto save = *app::save_game(*first, *ctx.resources, {}, {}, std::nullopt, std::nullopt);
    // The recording is two JSON lines, a start entry and a digest entry for update 240, with no
    // command between them. Apart from the update number the digest keeps its default values.
    const std::string recording = session::entry_json(session::entry::Start{"bench"}) + "\n" +
                                  session::entry_json(session::entry::Digest{sim::Digest{.update = kLast}}) + "\n";
    std::uint64_t updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The input, the network and the players are made anew for each iteration, since a run
        // uses them up to its last update. The delay of 6 is passed both to the reader of the
        // recording and to the players, so change the two together.
        auto input = session::read_recording_file(recording, players, 6, false);
        auto net = session::local_net_new(8, 1);
        auto peers = app::lockstep_test_players(ctx, save, players, 6, 600, false, net);
        if (!input || !peers) std::abort();
        state.ResumeTiming();
        auto report = app::lockstep_test_run(ctx, *peers, app::LockstepTestSetup{.last_update = kLast}, *net, *input);
        if (!report) std::abort();
        // Updates 0 to 240 are 241 for each player, hence the added one: a run of 3 players adds
        // 723 and a run of 8 adds 1,928.
        updates += (kLast + 1) * players;
        state.PauseTiming();
        // The players are destroyed here, while the clock is stopped, rather than at the end of
        // the scope, where their teardown would be timed.
        peers->clear();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the measured time, so the sum over all iterations is handed
    // over undivided.
    state.counters["updates"] = benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
    state.SetLabel("the demo town, players' updates a second");
}
BENCHMARK(BM_LockstepTestRun)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

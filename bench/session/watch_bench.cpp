// A follower of a room (the relay's own game of it) on saved towns of 50 and
// 300 citizens over the test kit's new-game package: one state digest, and
// the CPU one second of play at the top speed costs (60 updates of 10 steps
// each, two players' turns). A second of play taking t seconds means one core
// carries about 1 / t such rooms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/session/watch.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/save_builders.hpp"

namespace {

using namespace hm;
namespace pm = net::peer_message;
namespace pc = sim::player_command;

std::shared_ptr<const session::WatchData> new_game_data() {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 64);
    set.put("Game/Climate/Temperate.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                b.no_ref().str("Temperate").boolean(true);
                for (int i = 0; i < 55; ++i) b.f32(1.0f);
            }));
    auto d = std::make_shared<session::WatchData>();
    d->resources = set.mount();
    return d;
}

// A town of about `citizens` citizens: entities with a map component stand on
// the package's house, the others on its citizen template.
std::vector<std::uint8_t> town_of(std::size_t citizens) {
    auto s = testkit::make_large_state(citizens);
    constexpr std::int32_t size = 128;
    s.header[1] = testkit::save_reference(s, testkit::kNewGameStartCondition);
    s.header[7] = 0;
    const std::uint32_t house = testkit::save_reference(s, testkit::kNewGameHouse);
    const std::uint32_t citizen = testkit::save_reference(s, testkit::kNewGameCitizen);
    for (const auto& ref : s.entities) {
        formats::Fields& f = s.objects.at(*ref.index).fields;
        const bool placed = sim::saved_entity_component(s, s.objects.at(*ref.index), "MapComponent") != nullptr;
        formats::fields_replace(f, "entity.template", formats::SaveExt{placed ? house : citizen});
    }
    s.map = testkit::make_save_map(size * 2);
    s.spawner_word = static_cast<std::uint32_t>(size);
    s.spawners.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), formats::SpawnerEntry{});
    for (auto& cell : s.spawners) cell.word_2 = 2u << 8;
    return testkit::make_save_file(s);
}

// A follower of a two-player room that has taken the start record of the town.
std::optional<session::WatchSession> follower(std::size_t citizens, benchmark::State& state) {
    auto s = session::watch_new(new_game_data());
    pm::Start start;
    start.players = 2;
    start.input_delay = 6;
    start.digest_interval = 600;
    start.save = town_of(citizens);
    if (auto r = session::watch_handle_message(s, start); !r || !s.game) {
        state.SkipWithError(r ? "no game" : r.error().c_str());
        return std::nullopt;
    }
    return s;
}

void BM_WatchStateDigest(benchmark::State& state) {
    auto s = follower(static_cast<std::size_t>(state.range(0)), state);
    if (!s) return;
    for (auto _ : state) {
        auto digest = session::watch_state_digest(*s);
        if (!digest) return state.SkipWithError(digest.error().c_str());
        benchmark::DoNotOptimize(*digest);
    }
    state.counters["citizens"] = static_cast<double>(s->game->simulation.town->citizens.size());
}
BENCHMARK(BM_WatchStateDigest)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

// One iteration is one second of play at the top speed; the digest every 600
// updates comes once every ten iterations, as in play.
void BM_WatchSecondOfPlayAtTopSpeed(benchmark::State& state) {
    auto s = follower(static_cast<std::size_t>(state.range(0)), state);
    if (!s) return;
    std::uint64_t next = 6;
    (void)session::watch_handle_message(*s, pm::Turn{0, next, {pc::SetSpeed{7}}});
    (void)session::watch_handle_message(*s, pm::Turn{1, next, {}});
    ++next;
    for (auto _ : state) {
        const std::uint64_t until = next + 60;
        for (; next < until; ++next)
            for (std::uint8_t p = 0; p < 2; ++p) (void)session::watch_handle_message(*s, pm::Turn{p, next, {}});
        while (s->game->update < next) {
            auto r = session::watch_apply_turn(*s);
            if (!r) return state.SkipWithError(r.error().c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["citizens"] = static_cast<double>(s->game->simulation.town->citizens.size());
    state.counters["speed"] = static_cast<double>(s->game->speed);
}
BENCHMARK(BM_WatchSecondOfPlayAtTopSpeed)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

// The ambience's share of a frame on the demo town: the environment scan,
// the entity emitters' sync and switches, the crossfade and the scene's
// update, as the game screen runs them in every frame of a running game.
// Still: nothing in the town changed since the last frame; Changing: one
// cell changes kind every frame, so the scan reads the map again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/audio/system.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/random.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace demo_ambience_bench {
namespace {

using namespace hm;

struct NullVoices final : audio::VoiceSink {
    std::uint32_t next = 0;
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        ++next;
        return audio::VoiceId{next, static_cast<std::uint8_t>(next % 64)};
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

void BM_DemoAmbienceFrame(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    const std::span<const std::uint8_t> demo = app::demo_package();
    std::vector<app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = app::headless_context(std::move(packages), std::nullopt);
    if (!context) {
        state.SkipWithError("no demo context");
        return;
    }
    const formats::ResourceIndex& resources = *context->resources;
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = app::new_town_simulation(resources, params);
    if (!game) {
        state.SkipWithError("no demo town");
        return;
    }
    game::Town& town = *game->sim.town;
    app::AudioSystem audio = app::audio_new();
    NullVoices voices;
    audio.sink = &voices;
    core::Mt19937 rng = core::rand_seed(1);
    app::Ambience a = app::ambience_new(audio, resources, params.start_condition, town, {}, 50.0f);
    const std::size_t cell = town.town_map.cell_types.size() / 2;
    for (auto _ : state) {
        if (changing) town.town_map.cell_types[cell] ^= 1;
        app::ambience_update_environment(a, town);
        app::entity_ambience_sync(a, audio, resources, town);
        app::entity_ambience_positions(a, audio, town);
        app::ambience_set_level(a, audio, 50.0f);
        audio::audio_scene_update(audio.scene, voices, 16'667, 100'000, rng, 0, 0, 0, 30);
        benchmark::DoNotOptimize(a.regions.back().chosen);
    }
    state.counters["cells"] = static_cast<double>(town.town_map.cell_types.size());
    state.counters["entities"] = static_cast<double>(town.placed.size());
    state.counters["regions"] = static_cast<double>(a.regions.size());
}
BENCHMARK(BM_DemoAmbienceFrame)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace demo_ambience_bench

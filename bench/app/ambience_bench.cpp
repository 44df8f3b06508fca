// The map ambience's environment scan, which runs in nearly every update of
// a growing town (each time the town changed), on 256² and 1024² maps with
// a forest of scattered occupants; and the entity ambience's per-update pass
// over 2,000 entity emitters, half of them burning sites. Then the
// ambience's share of a frame on the demo town: the environment scan, the
// entity emitters' sync and switches, the crossfade and the scene's update,
// as the game screen runs them in every frame of a running game. Still:
// nothing in the town changed since the last frame; Changing: one cell
// changes kind every frame, so the scan reads the map again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/audio/system.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace ambience_bench {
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

formats::AmbientChoice choice(std::uint32_t kinds, std::optional<std::string> tmpl, std::uint32_t weight) {
    return formats::AmbientChoice{kinds, std::move(tmpl), std::nullopt, std::nullopt, weight};
}

// A w × w town: kinds in bands, one cell in seven held by one of four
// templates, one in eleven under a footprint.
game::Town forest_town(std::uint64_t w) {
    game::Town t;
    t.templates.resize(4);
    for (std::size_t i = 0; i < 4; ++i) t.templates[i].key = "Template\\T" + std::to_string(i) + ".rsc";
    t.placed.resize(4);
    for (std::size_t i = 0; i < 4; ++i) t.placed[i].template_index = i;
    auto& m = t.town_map;
    m.width = w;
    m.cell_types.resize(w * w);
    m.occupancy.resize(w * w);
    m.ground_cells.resize(w * w);
    for (std::uint64_t c = 0; c < w * w; ++c) {
        m.cell_types[c] = static_cast<std::uint8_t>((c / w / 37) % 11);
        if (c % 7 == 0) m.occupancy[c] = {1, c % 4};
        else if (c % 11 == 0) m.ground_cells[c] = {1, (c / 11) % 4};
    }
    return t;
}

void BM_AmbienceUpdateEnvironment(benchmark::State& state) {
    const auto w = static_cast<std::uint64_t>(state.range(0));
    app::Ambience a;
    a.environment = formats::AmbientEnvironmentDescription{
        {choice(0x180, std::nullopt, 2), choice(0x7F, "template/t1.rsc", 3), choice(0x7F, "Template/T2.rsc", 1),
         choice(0xFFF, std::nullopt, 1)},
        0.0f,
        25.0f};
    for (std::uint64_t y = 0; y < w; y += 16)
        for (std::uint64_t x = 0; x < w; x += 16) {
            app::AmbienceRegion r;
            r.x0 = static_cast<std::int32_t>(x);
            r.y0 = static_cast<std::int32_t>(y);
            r.width = r.height = 16;
            a.regions.push_back(std::move(r));
        }
    game::Town town = forest_town(w);
    for (auto _ : state) {
        // A changed cell, as in a growing town: an unchanged map is not read again.
        town.town_map.cell_types[0] ^= 1;
        app::ambience_update_environment(a, town);
        benchmark::DoNotOptimize(a.regions.back().chosen);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w * w));
}
BENCHMARK(BM_AmbienceUpdateEnvironment)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_EntityAmbiencePositions(benchmark::State& state) {
    app::AudioSystem audio = app::audio_new();
    NullVoices voices;
    audio.sink = &voices;
    datagen::UiPackageBuilder package;
    formats::SoundEffect effect;
    effect.radius = 10;
    effect.groups.push_back(formats::SoundGroup{0, {formats::SoundVariant{std::nullopt, 0, 0, 0x3F800000}}});
    package.add("Audio/Fire.rsc:resource", datagen::make_sound_effect(effect));
    package.add("Audio/Home.rsc:resource", datagen::make_sound_effect(effect));
    package.add("Template/House.rsc:ambientemitter",
                datagen::make_ambient_emitter({{"Audio/Fire.rsc:resource", "Audio/Home.rsc:resource"}, false}));
    const auto index = package.index();

    constexpr std::uint64_t kEntities = 2000;
    game::Town town;
    town.templates.resize(1);
    town.templates[0].key = "Template\\House.rsc:resource";
    town.site_templates.resize(1);
    town.site_templates[0].has_fire = true;
    for (std::uint64_t i = 0; i < kEntities; ++i) {
        game::PlacedEntity& p = town.placed.emplace_back();
        p.position = {static_cast<float>(i % 50), static_cast<float>(i / 50), 0};
        game::Site& s = town.sites[i];
        if (i % 2 == 0) s.fire = game::FireState{1'000'000};
        town.building_records[i].families = {{1, 2}};
    }
    app::Ambience a;
    app::entity_ambience_sync(a, audio, *index, town);
    app::entity_ambience_positions(a, audio, town);  // the first pass starts the voices
    for (auto _ : state) {
        app::entity_ambience_positions(a, audio, town);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntities));
}
BENCHMARK(BM_EntityAmbiencePositions)->Unit(benchmark::kMicrosecond);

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
}  // namespace ambience_bench

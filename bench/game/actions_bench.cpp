// Character costs per step: running the action stacks of a town's
// characters, and advancing and blending their animation layers.
#include <benchmark/benchmark.h>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"

namespace {

using namespace hm::game;

constexpr float kStep = 0.016667f;
constexpr Micros kStepUs = 16666;

std::vector<ActionEntry> level_of(CharacterAction a) {
    std::vector<ActionEntry> l;
    l.push_back(ActionEntry{std::move(a), false});
    return l;
}

// A work plan as a job step leaves it: a long piece of work under a task
// completion, with a message and a tool shown on top.
ActionStack work_stack(std::int32_t job) {
    ActionStack s;
    s.levels.push_back(level_of(action::CompleteTask{job, 0}));
    s.levels.push_back(level_of(action::PerformWork{.clip = 2, .duration = 3'600'000'000}));
    s.levels.push_back(level_of(action::ShowTool{3}));
    s.levels.push_back(level_of(action::SendComponentMessage{ComponentMessage{.message = 5, .component_type = 1}}));
    s.on_empty.push_back(ActionEntry{action::SendComponentMessage{}, false});
    return s;
}

AnimationSet bench_set(bool shared) {
    AnimationSet set;
    set.name = "citizen";
    set.default_blend = 0.3f;
    for (int c = 0; c < 4; ++c) {
        AnimationClipData clip;
        clip.duration = 1'000'000;
        clip.loops = true;
        clip.frames_per_second = 30.0f;
        clip.seconds_per_frame = 1.0f / 30.0f;
        clip.first_frame = 0;
        clip.last_frame = 30;
        clip.event_frames = {5, 20};
        clip.shared = shared;
        clip.shared_copies = shared ? 8 : 0;
        for (int f = 0; f < 30; ++f) {
            std::vector<hm::core::PoseTransform> pose(20);
            for (int b = 0; b < 20; ++b) {
                pose[static_cast<std::size_t>(b)].translation = {0.01f * static_cast<float>(f), 0.1f * static_cast<float>(b), 0};
                pose[static_cast<std::size_t>(b)].rotation = {0.0f, 0.1f * static_cast<float>(c), 0.0f, 1.0f};
            }
            clip.frames.push_back(std::move(pose));
        }
        set.clips.push_back(std::move(clip));
    }
    return set;
}

// One step of 1,000 characters that each start a fresh work plan: every
// level is started, the instant ones popped, the work ticked once.
void BM_ActionStacksStartAndTick(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    hm::core::Mt19937 rng = hm::core::rand_seed(1);
    std::vector<Inventory> inventories(4);
    SharedAnimations registry;
    const AnimationSet set = bench_set(false);
    std::vector<CharacterRecord> characters(n);
    for (auto& c : characters) c.animations.layers.push_back({});
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < n; ++i) {
            characters[i].actions = work_stack(static_cast<std::int32_t>(i));
            characters[i].animations.layers.resize(1);
        }
        state.ResumeTiming();
        ActionContext ctx{rng, inventories, registry};
        for (auto& c : characters) update_character(c, ctx, &set, kStep);
        benchmark::DoNotOptimize(ctx.messages.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ActionStacksStartAndTick)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The steady state: 1,000 characters working, each step a tick of the work.
void BM_ActionStacksWorking(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    hm::core::Mt19937 rng = hm::core::rand_seed(1);
    std::vector<Inventory> inventories(4);
    SharedAnimations registry;
    const AnimationSet set = bench_set(false);
    std::vector<CharacterRecord> characters(n);
    {
        ActionContext ctx{rng, inventories, registry};
        for (std::size_t i = 0; i < n; ++i) {
            characters[i].animations.layers.push_back({});
            characters[i].actions = work_stack(static_cast<std::int32_t>(i));
            update_character(characters[i], ctx, &set, kStep);
        }
    }
    for (auto _ : state) {
        ActionContext ctx{rng, inventories, registry};
        for (auto& c : characters) update_character(c, ctx, &set, kStep);
        benchmark::DoNotOptimize(ctx.messages.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ActionStacksWorking)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 2,000 characters' layers advanced and blended for one step; a new clip is
// played every 20 steps, so most characters blend two layers much of the
// time. range(1) = 1 plays the clips shared.
void BM_AnimationLayers(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool shared = state.range(1) != 0;
    SharedAnimations registry;
    const AnimationSet set = bench_set(shared);
    std::vector<AnimationLayers> layers(n);
    std::vector<Pose> poses(n);
    for (std::size_t i = 0; i < n; ++i) play_character_animation(layers[i], registry, &set, i % 4, 0);
    std::uint64_t step = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        if (shared) shared_animations_update(registry, kStepUs);
        for (std::size_t i = 0; i < n; ++i) {
            if ((step + i) % 20 == 0) play_character_animation(layers[i], registry, &set, (step / 20 + i) % 4, 0);
            events += advance_character_animation(layers[i], poses[i], registry, &set, kStepUs).size();
        }
        ++step;
    }
    benchmark::DoNotOptimize(events);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_AnimationLayers)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

// Rule hooks in a running town: the fixture town stepped by the simulation
// driver with an installed hook set, beside a twin whose own end-of-step
// draw stands for the hook's.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/hooks/rule_hooks/hook_set.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/sim_town.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::hooks {
namespace {

using test::fixture;

constexpr int kSteps = 300;

// The fixture town in a simulation, its buildings and citizens scheduled as
// the town model registers them.
struct SimTown {
    testkit::TownKit kit = testkit::fixture_town(30);
    sim::SimState sim = testkit::sim_from_kit(kit);
    std::shared_ptr<core::DrawTrace> trace = std::make_shared<core::DrawTrace>();
    SimTown() {
        for (std::size_t c = 0; c < sim::kStockCategories; ++c) sim.stock.limit[c] = 1000;
        sim.rng.trace.attach(trace);
    }
    void step() { sim::simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f); }
    std::uint64_t digest() const { return testkit::town_digest(*sim.town, sim.rng); }
};

std::unique_ptr<sim::RuleHookSet> hook_set(std::initializer_list<std::pair<const char*, const char*>> named) {
    std::vector<RuleHookFile> files;
    for (const auto& [name, file] : named) files.push_back({name, fixture(file)});
    auto hooks = instantiate_rule_hooks(files);
    EXPECT_TRUE(hooks.has_value()) << hooks.error();
    return std::make_unique<LoadedRuleHooks>(std::move(*hooks));
}

std::vector<std::string> draw_texts(const core::DrawTrace& t) {
    std::vector<std::string> out;
    for (const core::DrawTraceEntry& e : t.entries) out.push_back(e.text);
    return out;
}

TEST(TownWithHooks, AHookDrawingEachStepKeepsTheDigestOfATwinThatDrawsAtTheStepsEnd) {
    SimTown hooked, twin, plain;
    hooked.sim.hooks = hook_set({{"roll", "random_each_step"}});
    for (int i = 0; i < kSteps; ++i) {
        hooked.step();
        twin.step();
        (void)core::rand_below(twin.sim.rng, 100);
        plain.step();
        if (i % 50 == 49) {
            ASSERT_EQ(hooked.digest(), twin.digest()) << "step " << i;
        }
    }
    // The hook's draws are the town's: the trace sees them where the twin's are.
    EXPECT_EQ(draw_texts(*hooked.trace), draw_texts(*twin.trace));
    EXPECT_NE(hooked.digest(), plain.digest());
    EXPECT_TRUE(hooked.sim.event_log.entries.empty());
}

TEST(TownWithHooks, AHookThatPostsTwiceThenTrapsLeavesBothMessagesOneLineAndIsOff) {
    testkit::LogCapture capture("hollenmark_hooks::plugin");
    SimTown hooked, twin;
    hooked.sim.hooks = hook_set({{"noisy", "post_twice_then_trap"}, {"roll", "random_each_step"}});
    for (int i = 0; i < kSteps; ++i) {
        hooked.step();
        twin.step();
        (void)core::rand_below(twin.sim.rng, 100);
    }
    EXPECT_EQ(hooked.digest(), twin.digest());
    std::vector<game::TownEvent> posted;
    for (const game::TownEvent& e : hooked.sim.event_log.entries)
        if (e.stored_text) posted.push_back(e);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(*posted[0].stored_text, "first");
    EXPECT_EQ(*posted[1].stored_text, "second");
    for (const game::TownEvent& e : posted) {
        EXPECT_EQ(e.kind, 25);
        EXPECT_TRUE(e.dated);
        EXPECT_EQ(e.year, 1);
        EXPECT_EQ(e.month, 0);
    }
    EXPECT_EQ(capture.text(), "error rule hook noisy: unreachable instruction executed; it is switched off\n");
    auto* set = dynamic_cast<LoadedRuleHooks*>(hooked.sim.hooks.get());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->hooks()[0].switched_off);
    EXPECT_FALSE(set->hooks()[1].switched_off);
}

TEST(TownWithHooks, HooksReadTheCalendarInWholeMicrosecondsAndTheStockAsCounts) {
    SimTown town;
    town.sim.hooks = hook_set({{"report", "town_report"}});
    // The step moves the calendar on by 16,666 µs before the hooks run.
    town.sim.calendar.time = 1'234'567'891 - 16'666;
    town.step();
    ASSERT_FALSE(town.sim.event_log.entries.empty());
    const std::string text = *town.sim.event_log.entries.back().stored_text;
    EXPECT_TRUE(text.starts_with("year 1, month 4, time 1234567891: ")) << text;
    // The step takes the town's stock from its storages before the hooks run:
    // they read the counts it leaves.
    const std::string stock = ", stock " + std::to_string(town.sim.stock.count[0]) + "/" +
                              std::to_string(town.sim.stock.count[20]) + "/-1, roll ";
    EXPECT_NE(text.find(stock), std::string::npos) << text;
}

}  // namespace
}  // namespace hm::hooks

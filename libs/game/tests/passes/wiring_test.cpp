// The completeness test that keeps the simulation's town frame off until
// every call it makes is filled.
#include <gtest/gtest.h>

#include "hm/game/wiring/wiring.hpp"

namespace hm::game {
namespace {

void no_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {}
bool no_goal(GoalHandlerContext&) { return false; }

// The production calls with every slot that is still empty filled.
struct FilledCalls {
    MessageTable messages = town_messages();
    JobStepTable job_steps = town_job_steps();
    GoalTable goals = town_goal_table();
    PassCalls calls = town_pass_calls();
    FilledCalls() {
        for (auto& h : messages.handlers)
            if (h == nullptr) h = &no_message;
        for (auto& g : goals.goals)
            if (g == nullptr) g = &no_goal;
        if (!goals.citizen_near_fire) goals.citizen_near_fire = [](const TownContext&, std::optional<EntityId>,
                                                                   std::optional<EntityId>, Vec3) { return false; };
        if (!goals.find_loiter_spot)
            goals.find_loiter_spot = [](TownContext&, std::int32_t, std::optional<EntityId>,
                                        std::uint32_t) -> std::optional<LoiterSpot> { return std::nullopt; };
        calls.messages = &messages;
        goals.job_steps = &job_steps;
        calls.job_steps = &job_steps;
        calls.goals = &goals;
        if (!calls.mark_animal_hunted) calls.mark_animal_hunted = [](TownContext&, EntityId) {};
        if (!calls.update_boat) calls.update_boat = [](TownContext&, JobRegistry&) {};
        if (!calls.tornado_damage) calls.tornado_damage = [](TownContext&, JobRegistry&, Micros) {};
        if (!calls.reinit_site) calls.reinit_site = [](TownContext&, JobRegistry&, EntityId) {};
    }
};

TEST(Wiring, CompleteOnlyWithEveryPassCallMessageAndGoalSlot) {
    FilledCalls f;
    EXPECT_TRUE(pass_calls_complete(f.calls));

    struct Case {
        const char* name;
        void (*empty)(FilledCalls&);
    };
    const Case cases[] = {
        {"a pass call", [](FilledCalls& x) { x.calls.tornado_damage = nullptr; }},
        {"a message handler", [](FilledCalls& x) { x.messages.handlers[component::kCreateRawMaterial] = nullptr; }},
        {"a goal handler", [](FilledCalls& x) { x.goals.goals[0] = nullptr; }},
        {"the fire test of the think step", [](FilledCalls& x) { x.goals.citizen_near_fire = nullptr; }},
        {"the loiter spot search", [](FilledCalls& x) { x.goals.find_loiter_spot = nullptr; }},
        {"the goal table", [](FilledCalls& x) { x.calls.goals = nullptr; }},
        {"the work host's fire test", [](FilledCalls& x) { x.job_steps.building_on_fire = nullptr; }},
    };
    for (const Case& c : cases) {
        FilledCalls x;
        c.empty(x);
        EXPECT_FALSE(pass_calls_complete(x.calls)) << c.name;
    }
    // The fishing type needs no handler.
    FilledCalls fishing;
    fishing.messages.handlers[component::kFishing] = nullptr;
    EXPECT_TRUE(pass_calls_complete(fishing.calls));
}

// The slots the production tables must fill themselves, whatever else is
// still missing: a work goal stops the game at an empty fire test.
TEST(Wiring, ProductionFillsTheFireTestsAndTheLoiterSearch) {
    EXPECT_NE(town_job_steps().building_on_fire, nullptr);
    EXPECT_NE(town_goal_table().citizen_near_fire, nullptr);
    EXPECT_NE(town_goal_table().find_loiter_spot, nullptr);
    EXPECT_EQ(town_goal_table().job_steps, &town_job_steps());
}

// Every slot of a rule that is not built holds its named stand-in; only the
// town model's site set-up, which the simulation fills, is left empty.
TEST(Wiring, ProductionLeavesOnlyTheTownModelsSiteSetUpEmpty) {
    PassCalls calls = town_pass_calls();
    EXPECT_FALSE(pass_calls_complete(calls));
    EXPECT_EQ(calls.reinit_site, nullptr);
    calls.reinit_site = [](TownContext&, JobRegistry&, EntityId) {};
    EXPECT_TRUE(pass_calls_complete(calls));
    EXPECT_NE(town_rule_hooks().apply_area_circle, nullptr);
}

}  // namespace
}  // namespace hm::game

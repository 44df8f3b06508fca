// The goal proposals of a citizen's needs and their order.
#include "hm/game/agents/behaviour/decision.hpp"

namespace hm::game {

namespace {

// Idle times (s) past which loitering is pressing; the single-precision
// values the thresholds were written as.
constexpr double kLoiterUnhappy = 75.00000381469727;
constexpr double kLoiterLong = 1800.0000610351562;
constexpr double kLoiterDiscontent = 300.00001525878906;
constexpr Micros kLongCarry = 300'000'000;

}  // namespace

// Builds the list of goals worth trying, with a priority each; the order of the pushes carries no
// priority. With restricted set it stops after the pressing needs and leaves shuffle unset, so
// loitering, work and storing cannot be proposed.
GoalCandidates candidate_goals(const NeedsSnapshot& n, const GoalThresholds& t, const CitizenAIComponent& ai,
                               bool restricted) {
    GoalCandidates c;
    auto push = [&](std::uint32_t goal, std::int32_t priority) { c.list.push_back(GoalCandidate{goal, priority}); };
    if (n.in_care && n.has_doctor) {
        push(5, 6);
        return c;
    }
    if (n.hunger > t.starving) push(14, 7);
    if (n.cold > t.freezing) push(15, 7);
    if (n.hunger > t.hungry) push(0, 6);
    if (n.cold > t.cold) push(1, 6);
    if (n.in_care) {
        push(5, 6);
    } else {
        if (n.on_fire) push(2, 7);
        if (n.clothing == 0) push(3, 3);
        if (t.health_low > n.health) push(4, 3);
    }
    if (restricted) return c;

    c.shuffle = true;
    const double idle = static_cast<double>(ai.since_loiter) * 1e-6;
    // Three ways lead to pressing. At 80 s idle only happiness below the very low threshold does
    // it, at 400 s happiness below the low one is enough, and past 1800 s happiness no longer
    // matters.
    const bool pressing = (idle > kLoiterUnhappy && t.happiness_very_low > n.happiness) || idle > kLoiterLong ||
                          (t.happiness_low > n.happiness && idle > kLoiterDiscontent);
    push(12, pressing ? 2 : 0);

    const bool child = t.child_age > n.age;
    if (n.has_school) {
        if (!n.in_care) push(10, 2);
        return c;
    }
    if (child) {
        if (!n.in_care) push(11, 0);
        if (!n.home_food_ok) push(6, 4);
        if (!n.home_fuel_ok) push(7, 4);
        return c;
    }
    if (n.has_home) {
        // A spouse whose supply activity is 1 covers food and one at 2 covers fuel, so the couple
        // do not both set out for the same thing.
        if (!(n.home_food_ok || (n.spouse_supplying && n.spouse_supply == 1))) push(6, n.hunger > t.starving ? 6 : 4);
        if (!(n.home_fuel_ok || (n.spouse_supplying && n.spouse_supply == 2))) push(7, n.cold > t.freezing ? 6 : 4);
    }
    if (n.in_care) return c;
    if (n.tool_uses < 1) push(8, 5);
    push(9, 2);
    if (n.carried_weight >= 1) push(13, ai.carrying_time > kLongCarry ? 3 : 1);
    return c;
}

void qsort_goals(std::span<GoalCandidate> list) {
    core::qsort(list, [](const GoalCandidate& a, const GoalCandidate& b) {
        // Passing b before a puts higher priorities first: 7 sorts ahead of 3.
        return core::qsort_wrapping_difference(b.priority, a.priority);
    });
}

}  // namespace hm::game

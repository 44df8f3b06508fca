// The goal choice: which goals a citizen's needs propose, with what priority,
// and the order in which they are tried.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "hm/core/assert.hpp"
#include "hm/core/random.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/model/citizen.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

// The proposals of one decision, kept inline: a need proposes each goal kind
// at most once, so a decision never allocates.
class GoalList {
public:
    void push_back(const GoalCandidate& g) {
        HM_ASSERT(size_ < items_.size(), "more goal proposals than goal kinds");
        items_[size_++] = g;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    GoalCandidate& operator[](std::size_t i) { return items_[i]; }
    const GoalCandidate& operator[](std::size_t i) const { return items_[i]; }
    GoalCandidate* begin() { return items_.data(); }
    GoalCandidate* end() { return items_.data() + size_; }
    const GoalCandidate* begin() const { return items_.data(); }
    const GoalCandidate* end() const { return items_.data() + size_; }
    friend bool operator==(const GoalList& a, const GoalList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::array<GoalCandidate, kGoalKinds> items_{};
    std::size_t size_ = 0;
};

struct GoalCandidates {
    GoalList list{};
    bool shuffle = false;
    friend bool operator==(const GoalCandidates&, const GoalCandidates&) = default;
};

// The proposals in building order. A restricted list holds only the urgent
// needs, the care goal and the fire, clothing and medicine goals, and is
// never shuffled.
GoalCandidates candidate_goals(const NeedsSnapshot& n, const GoalThresholds& t, const CitizenAIComponent& ai,
                               bool restricted);

// Larger priority first; the order of equal priorities is what the quicksort
// port leaves of the shuffled order.
void qsort_goals(std::span<GoalCandidate> list);

// The decision with the call that tries one goal given: `try_goal(goal)`
// answers whether the goal started. A queued goal off cooldown is tried
// first; then the candidates, shuffled with one draw per entry and sorted
// when the list asks for it.
template <class TryGoal>
void decide_goal_with(CitizenAIComponent& ai, const NeedsSnapshot& needs, const GoalThresholds& thresholds,
                      bool restricted, core::Mt19937& rng, TryGoal&& try_goal) {
    if (ai.queued_goal) {
        const std::uint32_t queued = *ai.queued_goal;
        HM_ASSERT(queued < kGoalKinds, "queued goal outside the goal kinds");
        if (ai.cooldowns[queued] <= 0 && try_goal(queued)) {
            ai.current_goal = queued;
            ai.queued_goal.reset();
            return;
        }
    }
    GoalCandidates c = candidate_goals(needs, thresholds, ai, restricted);
    if (c.shuffle && !c.list.empty()) {
        const auto n = static_cast<std::uint32_t>(c.list.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = core::rand_below(rng, n);
            if (j != i) std::swap(c.list[i], c.list[j]);
        }
        if (n != 1) qsort_goals(std::span<GoalCandidate>(c.list.begin(), c.list.size()));
    }
    for (const GoalCandidate& g : c.list) {
        HM_ASSERT(g.goal < kGoalKinds, "goal outside the goal kinds");
        if (ai.cooldowns[g.goal] > 0) continue;
        if (try_goal(g.goal)) {
            ai.current_goal = g.goal;
            return;
        }
    }
}

}  // namespace hm::game

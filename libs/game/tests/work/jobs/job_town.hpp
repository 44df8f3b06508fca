// A town kit with jobs: citizens with orders that name jobs, and the checks
// that the registry's indices only name live jobs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hm/game/model/model.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// The current order of a citizen, as levels of one started action each, the
// last on top.
template <class... Actions>
void give_order(testkit::TownKit& kit, CitizenIndex c, Actions&&... actions) {
    auto& stack = kit.town().agents.character_records[c].actions;
    const auto push = [&](CharacterAction a) {
        std::vector<ActionEntry> level;
        level.push_back(ActionEntry{std::move(a), true});
        stack.levels.push_back(std::move(level));
    };
    (push(CharacterAction(std::forward<Actions>(actions))), ...);
}

inline CharacterAction task(JobId job, std::int32_t param = 0) { return action::CompleteTask{job, param}; }

inline Job make_job(JobKind kind, std::uint64_t profession = 0, EntityId entity = kNoIndex) {
    Job j;
    j.kind = std::move(kind);
    j.profession = profession;
    j.entity = entity;
    return j;
}

// Every id that an index holds names a live job, and every live job is in
// the list of its profession.
inline void expect_indices_consistent(const JobRegistry& r) {
    for (const auto& set : r.categories)
        for (JobId id : set) EXPECT_TRUE(r.works.contains(id)) << "category names gone job " << id;
    for (const auto& [p, id] : r.priorities) EXPECT_TRUE(r.works.contains(id)) << "priority names gone job " << id;
    for (const auto& [key, set] : r.by_profession)
        for (JobId id : set) {
            ASSERT_TRUE(r.works.contains(id)) << "profession list names gone job " << id;
            EXPECT_EQ(r.works.at(id).profession, key);
        }
    for (const auto& [id, job] : r.works) {
        EXPECT_EQ(job.id, id);
        ASSERT_TRUE(r.by_profession.contains(job.profession));
        EXPECT_TRUE(r.by_profession.at(job.profession).contains(id));
    }
}

}  // namespace hm::game::test

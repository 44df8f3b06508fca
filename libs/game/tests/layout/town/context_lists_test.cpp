// The town context's per-citizen lists, filled in one walk over the base
// records, against the two walks they were first built by (kept here): equal
// on many random towns with dead citizens, ages at and around the working
// age and not a number, barred citizens, odd sex values, citizen record lists
// shorter and longer than the base list and shared character tables of every
// shape. The contexts hand their lists back for the next build to refill, so
// a build that keeps something of an earlier town's lists shows here too.
// A list refilled for the one citizen whose records changed equals a list
// filled whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

std::vector<std::uint8_t> two_walk_can_work(const Town& town) {
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    const float working_age = std::bit_cast<float>(town.thresholds.at(0));
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const CitizenBase& base = town.citizens[i];
        const bool of_age = base.age >= working_age;
        const bool barred = (town.agents.citizen_records[i].work_flags & kWorkFlagNoHire) != 0;
        out[i] = base.alive && of_age && !barred ? 1 : 0;
    }
    return out;
}

std::vector<std::optional<std::size_t>> two_walk_character_shared(const Town& town) {
    std::vector<std::optional<std::size_t>> out(town.citizens.size());
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        const CitizenBase& base = town.citizens[i];
        if (!base.alive) continue;
        const std::size_t entry = base.sex == 1 ? 0 : 1;
        if (entry < town.shared_characters.size() && town.shared_characters[entry]) out[i] = entry;
    }
    return out;
}

TEST(ContextLists, OneWalkEqualsTheTwoWalksOnRandomTowns) {
    constexpr float kWorkingAge = 16.0f;
    const float ages[] = {0.0f,  15.9f, std::nextafter(kWorkingAge, 0.0f), kWorkingAge, 16.5f, 70.0f,
                          -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    testkit::TownKit kit = testkit::TownKit::small();
    Town& town = kit.town();
    const std::optional<SharedCharacter> filled = SharedCharacter{};
    core::Mt19937 g = core::rand_seed(57);
    const auto below = [&](std::uint32_t n) { return core::rand_below(g, n); };
    // Refilled by each town in turn.
    std::vector<std::uint8_t> kept_can_work;
    std::size_t workers = 0;
    std::size_t shared = 0;
    for (int t = 0; t < 400; ++t) {
        // Towns grow and shrink, so a build may meet lists longer than before.
        const std::size_t citizens = below(3) == 0 ? below(4) : below(300);
        town.citizens.assign(citizens, CitizenBase{});
        const std::size_t records = below(4) == 0 ? below(static_cast<std::uint32_t>(citizens) + 5) : citizens;
        town.agents.citizen_records.assign(records, CitizenRecord{});
        town.thresholds[0] = std::bit_cast<std::uint32_t>(below(8) == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                         : kWorkingAge);
        town.shared_characters.assign(below(4), std::nullopt);
        for (auto& entry : town.shared_characters)
            if (below(3) != 0) entry = filled;
        for (CitizenBase& c : town.citizens) {
            c.age = ages[below(static_cast<std::uint32_t>(std::size(ages)))];
            c.alive = below(5) != 0;
            c.sex = static_cast<std::uint8_t>(below(6) == 0 ? 2 + below(254) : below(2));
        }
        for (CitizenRecord& r : town.agents.citizen_records) r.work_flags = static_cast<std::uint8_t>(below(4));
        const auto check = [&](const TownContext& ctx, const char* which) {
            ASSERT_EQ(ctx.can_work, two_walk_can_work(town)) << "town " << t << ", " << which;
            ASSERT_EQ(ctx.character_shared, two_walk_character_shared(town)) << "town " << t << ", " << which;
            workers += static_cast<std::size_t>(std::count(ctx.can_work.begin(), ctx.can_work.end(), 1));
            shared += static_cast<std::size_t>(
                std::count_if(ctx.character_shared.begin(), ctx.character_shared.end(), [](const auto& e) { return e; }));
        };
        // Each context hands its lists back, so the next town's build refills
        // what this one left; every other town also builds a context inside
        // another, which hands back lists of its own.
        fill_can_work(town, town.thresholds, kept_can_work);
        ASSERT_EQ(kept_can_work, two_walk_can_work(town)) << "town " << t << ", kept can_work";
        TownContext outer = kit.context();
        check(outer, "outer");
        if (t % 2 == 1) {
            TownContext inner = kit.context();
            check(inner, "inner");
            keep_town_context_lists(inner);
            EXPECT_TRUE(inner.can_work.empty() && inner.character_shared.empty());
        }
        keep_town_context_lists(outer);
        EXPECT_TRUE(outer.can_work.empty() && outer.character_shared.empty());
        // A context that fills `can_work` alone.
        TownContext alone = build_town_context_without_lists(town, kit.rng(), kit.heights(), kit.hooks(), {});
        fill_town_context_can_work(alone);
        ASSERT_EQ(alone.can_work, two_walk_can_work(town)) << "town " << t << ", can_work alone";
        EXPECT_TRUE(alone.character_shared.empty());
        keep_town_context_lists(alone);
        if (HasFatalFailure()) return;
    }
    // Both lists hold many set entries, not only empty ones.
    EXPECT_GT(workers, 3000u);
    EXPECT_GT(shared, 3000u);
}

}  // namespace
}  // namespace hm::game

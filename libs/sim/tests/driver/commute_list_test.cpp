// The commute pass hands the views pass a list of each citizen's shared
// character entry. It refills a list kept from step to step; here it is
// compared with the list built new each time (kept here) over towns that
// grow and shrink, with a commute pass run inside the views pass once in a
// while, which must leave the outer pass's list as it was.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/sim_fakes.hpp"

namespace hm::sim {
namespace {

using CharacterList = std::vector<std::optional<std::size_t>>;

CharacterList new_list_each_time(const game::Town& town) {
    CharacterList characters;
    characters.reserve(town.citizens.size());
    for (const game::CitizenBase& c : town.citizens) {
        std::optional<std::size_t> entry;
        if (c.alive) {
            const std::size_t at = static_cast<std::size_t>(c.sex ^ 1u);
            if (at < town.shared_characters.size() && town.shared_characters[at]) entry = at;
        }
        characters.push_back(entry);
    }
    return characters;
}

// What the views pass was handed: the outer call's list as it stood when the
// call began and when it ended (after an inner commute pass, if any), and the
// inner call's.
struct Seen {
    CharacterList outer_at_start{};
    CharacterList outer_at_end{};
    CharacterList inner{};
    CharacterList inner_expected{};
    bool run_inner = false;
    int depth = 0;
};
Seen g_seen;

void recording_views(SimState& sim, std::span<const std::optional<std::size_t>> characters, std::int64_t dt_us) {
    if (g_seen.depth == 1) {
        g_seen.inner.assign(characters.begin(), characters.end());
        return;
    }
    g_seen.outer_at_start.assign(characters.begin(), characters.end());
    if (g_seen.run_inner) {
        // The inner pass sees a town whose living and dead have swapped, so
        // its list differs from the outer one.
        std::vector<game::CitizenBase>& citizens = sim.town->citizens;
        for (game::CitizenBase& c : citizens) c.alive = !c.alive;
        g_seen.inner_expected = new_list_each_time(*sim.town);
        g_seen.depth = 1;
        SimPasses passes = testkit::fake_passes();
        passes.update_views = &recording_views;
        commute_pass(sim, passes, dt_us);
        g_seen.depth = 0;
        for (game::CitizenBase& c : citizens) c.alive = !c.alive;
    }
    g_seen.outer_at_end.assign(characters.begin(), characters.end());
}

TEST(CommuteList, KeptListEqualsTheListBuiltNewEachStep) {
    SimState sim;
    sim.town.emplace();
    game::Town& town = *sim.town;
    SimPasses passes = testkit::fake_passes();
    passes.update_views = &recording_views;
    core::Mt19937 g = core::rand_seed(5);
    const auto below = [&](std::uint32_t n) { return core::rand_below(g, n); };
    std::size_t entries = 0;
    for (int step = 0; step < 300; ++step) {
        town.citizens.resize(below(4) == 0 ? below(3) : below(200));
        for (game::CitizenBase& c : town.citizens) {
            c.alive = below(4) != 0;
            c.sex = static_cast<std::uint8_t>(below(5) == 0 ? below(256) : below(2));
        }
        town.shared_characters.assign(below(4), std::nullopt);
        for (auto& entry : town.shared_characters)
            if (below(3) != 0) entry = game::SharedCharacter{};
        g_seen = Seen{};
        g_seen.run_inner = step % 3 == 0;
        commute_pass(sim, passes, 16666);
        const CharacterList expected = new_list_each_time(town);
        ASSERT_EQ(g_seen.outer_at_start, expected) << "step " << step;
        ASSERT_EQ(g_seen.outer_at_end, expected) << "step " << step;
        if (g_seen.run_inner) {
            ASSERT_EQ(g_seen.inner, g_seen.inner_expected) << "step " << step;
        }
        for (const auto& e : expected) entries += e ? 1 : 0;
    }
    EXPECT_GT(entries, 5000u);
}

}  // namespace
}  // namespace hm::sim

// Pending town changes inside the kit's town frame: the nomads that a town
// hall's wave brought wait at the hall until a state message 7 admits them at
// the start of the next frame; they become citizens who live on, and the
// command queued after the message runs in the same frame.
#include <gtest/gtest.h>

#include "hm/game/model/command.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The hall's machine state while its newcomers wait to be let in.
constexpr std::int8_t kHallNewcomersWaiting = 17;

EntityId sawmill_of(const Town& town) {
    for (const auto& [id, site] : town.sites)
        if (site.consume_produce) return id;
    ADD_FAILURE() << "the fixture town has no sawmill";
    return 0;
}

TEST(ChangesFrame, AStateMessageSevenAdmitsTheWaitingNomadsAndTheNextCommandRunsInTheSameFrame) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    Town& town = kit.town();
    const EntityId hall = testkit::add_counting_town_hall(
        kit, 2, 14, {{0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}},
        NewcomerDescription{.leaving_month = 12});  // they wait all year
    const EntityId sawmill = sawmill_of(town);

    // The wave walks to the hall and waits there.
    std::uint64_t frames = 0;
    while (town.sites.at(hall).machine.state != kHallNewcomersWaiting && frames < 6000) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        ++frames;
    }
    ASSERT_EQ(town.sites.at(hall).machine.state, kHallNewcomersWaiting) << "after " << frames << " frames";
    const std::size_t waiting = town.characters.nomads.size();
    ASSERT_GE(waiting, 1u);
    const std::size_t citizens = town.citizens.size();
    ASSERT_EQ(town.agents.character_records.size(), citizens);

    town.changes.commands = {command::StateMessage{hall, 7}, command::SetRecipe{sawmill, 3}};
    testkit::run_town_frame(kit, tables, 1.0f / 60.0f);

    EXPECT_TRUE(town.changes.commands.empty());
    EXPECT_EQ(town.sites.at(sawmill).consume_produce->selector, 3);
    EXPECT_EQ(town.changes.nomads_admitted, static_cast<std::int32_t>(waiting));
    EXPECT_TRUE(town.characters.nomads.empty());
    ASSERT_EQ(town.citizens.size(), citizens + waiting);
    ASSERT_EQ(town.agents.character_records.size(), citizens + waiting);
    ASSERT_EQ(town.agents.ai_records.size(), citizens + waiting);
    // A man, then his wife, then their daughter: each in the character tree.
    const CitizenIndex man = citizens;
    EXPECT_EQ(town.citizens[man].sex, 1);
    if (waiting >= 2) {
        EXPECT_EQ(town.citizens[man].spouse, std::optional<CitizenIndex>(man + 1));
        EXPECT_EQ(town.citizens[man + 1].spouse, std::optional<CitizenIndex>(man));
    }
    if (waiting >= 3) {
        EXPECT_EQ(town.citizens[man + 2].guardian, std::optional<CitizenIndex>(man + 1));
    }
    for (CitizenIndex c = citizens; c < town.citizens.size(); ++c)
        EXPECT_GE(town.agents.character_records[c].tree_slot, 0) << "citizen " << c;
    EXPECT_NE(town.sites.at(hall).machine.state, kHallNewcomersWaiting);

    // The newcomers live on in the town's frames.
    testkit::run_town_steps(kit, tables, 600);
    for (CitizenIndex c = citizens; c < town.citizens.size(); ++c) EXPECT_TRUE(town.citizens[c].alive) << c;
}

}  // namespace
}  // namespace hm::game

// Players of the fixture town in lockstep over the test network and over a
// relay: they agree at every digest, equal a run that applies the same
// commands without a network, and a player whose generator goes its own way
// is caught at the next digest.
#include <gtest/gtest.h>

#include <cstdio>

#include "hm/server/server.hpp"
#include "hm/testkit/lockstep_rig.hpp"

namespace hm::testkit {
namespace {

namespace pc = sim::player_command;
namespace cmd = game::command;
using namespace std::chrono_literals;

RigSettings settings() {
    RigSettings s;
    s.updates = 400;
    s.digest_every = 50;
    return s;
}

// Worker commands on the fixture's workplaces, several players giving some
// at the same update and one player two at once, so that both their order
// and their update count.
std::vector<std::vector<RigCommand>> scripts(std::uint8_t players) {
    const auto probe = rig_player(0, settings());
    const game::Town& town = *probe->sim.town;
    std::vector<game::EntityId> workplaces;
    for (const auto& [id, w] : town.professions.workplaces) workplaces.push_back(id);
    const auto professions = town.profession_settings.professions.size();
    std::vector<std::vector<RigCommand>> out(players);
    for (std::uint8_t p = 0; p < players; ++p) {
        const auto place = workplaces[p % workplaces.size()];
        auto& s = out[p];
        s.push_back({10u + p, pc::Town{cmd::ChangeMaxWorkers{place, p % 2 == 0 ? 1 : -1}}});
        s.push_back({40, pc::Town{cmd::AddWorker{place}}});
        s.push_back({40, pc::Town{cmd::RemoveWorker{workplaces[(p + 1) % workplaces.size()]}}});
        s.push_back({90u + 11u * p, pc::Town{cmd::SetCount{(p + 1u) % professions, 2 + p % 3}}});
        s.push_back({200u + p, pc::SetSpeed{1}});  // not a town command: nothing to the town
        s.push_back({250, pc::Town{cmd::ChangeMaxWorkers{place, 3}}});
    }
    return out;
}

std::size_t digest_count(const RigSettings& s) { return (s.updates - 1) / s.digest_every; }

TEST(LockstepRig, PlayersOverTheTestNetworkAgreeAndEqualTheRunWithoutANetwork) {
    const auto s = settings();
    for (const std::uint8_t players : {3, 8}) {
        const auto script = scripts(players);
        const auto reference = rig_reference(s, script);
        ASSERT_EQ(reference.size(), digest_count(s));
        // Shown so that runs of other builds (sanitizers, no FMA) can be compared.
        RecordProperty("last_digest_" + std::to_string(players), std::to_string(reference.rbegin()->second));
        std::printf("players %d: the last digest is %016llx\n", players,
                    static_cast<unsigned long long>(reference.rbegin()->second));
        // The commands change the town: a rig that lost them would not pass.
        EXPECT_NE(reference, rig_reference(s, std::vector<std::vector<RigCommand>>(players)));

        LocalRigOptions options;
        options.jitter = 8;
        options.seed = 17u + players;
        options.stall_percent = 20;
        const auto run = run_local_rig(s, script, options);
        ASSERT_TRUE(run.finished) << "players " << int(players) << " after " << run.rounds << " rounds";
        for (const auto& p : run.players) EXPECT_EQ(p->digests, reference) << "player " << int(p->slot);
        const auto& host = *run.players.front();
        ASSERT_EQ(host.verdicts.size(), digest_count(s));
        for (const auto& [update, agree] : host.verdicts) EXPECT_TRUE(agree) << update;
    }
}

TEST(LockstepRig, AGeneratorReseededAtUpdate300IsCaughtAtTheNextDigest) {
    const auto s = settings();
    LocalRigOptions options;
    options.seed = 3;
    options.stall_percent = 10;
    options.reseed = {{2, 300}};
    const auto run = run_local_rig(s, scripts(3), options);
    ASSERT_TRUE(run.finished);
    const auto& host = *run.players.front();
    ASSERT_EQ(host.verdicts.size(), digest_count(s));
    for (const auto& [update, agree] : host.verdicts) EXPECT_EQ(agree, update < 300) << update;
    EXPECT_EQ(run.players[1]->digests, host.digests);
    EXPECT_NE(run.players[2]->digests.at(300), host.digests.at(300));
    EXPECT_EQ(run.players[2]->digests.at(250), host.digests.at(250));
}

TEST(LockstepRig, PlayersOverARealRelayHearTheRelaysVerdicts) {
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = server::start_relay_server(config);
    ASSERT_TRUE(address) << address.error();
    const auto s = settings();
    const auto script = scripts(3);
    const auto reference = rig_reference(s, script);

    const auto agreeing = run_relay_rig("ws://" + *address, s, script, std::nullopt, digest_count(s),
                                        std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(agreeing.finished) << agreeing.rounds << " rounds";
    for (const auto& p : agreeing.players) {
        EXPECT_EQ(p->digests, reference) << "player " << int(p->slot);
        ASSERT_EQ(p->verdicts.size(), digest_count(s));
        for (const auto& [update, agree] : p->verdicts) EXPECT_TRUE(agree) << update;
        EXPECT_TRUE(p->town_requests.empty());
    }

    const auto reseeded = run_relay_rig("ws://" + *address, s, script, std::pair<std::uint8_t, std::uint64_t>{2, 300},
                                        digest_count(s), std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(reseeded.finished) << reseeded.rounds << " rounds";
    for (const auto& p : reseeded.players) {
        ASSERT_EQ(p->verdicts.size(), digest_count(s));
        for (const auto& [update, agree] : p->verdicts) EXPECT_EQ(agree, update < 300) << update;
    }
    // The relay keeps the host's game (the two that agree, the lowest slot) and asks it for its town.
    EXPECT_EQ(reseeded.players[0]->town_requests, (std::vector<std::uint64_t>{300, 350}));
    EXPECT_TRUE(reseeded.players[1]->town_requests.empty());
    EXPECT_TRUE(reseeded.players[2]->town_requests.empty());
    EXPECT_EQ(reseeded.players[0]->digests, reference);
}

}  // namespace
}  // namespace hm::testkit

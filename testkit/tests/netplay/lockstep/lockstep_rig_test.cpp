// Players of the fixture town in lockstep over the test network and over a
// relay: they agree at every digest, equal a run that applies the same
// commands without a network, and a player whose generator goes its own way
// is caught at the next digest. Players of a saved town over a relay that
// runs the room's game itself: the relay's game digests as they do at every
// check, and its town brings back a player gone astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/server/server.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/lockstep_rig.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/ui_builders.hpp"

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

// The new-game package with a climate and one achievement whose goal the
// saved town has met, and a town of a few citizens on it: entities with a map
// component stand on the package's house, the others on its citizen.
std::shared_ptr<const RigSavedTown> saved_town() {
    static const auto town = [] {
        ResourceSet set;
        put_new_game(set, 64);
        set.put("Game/Climate/Temperate.rsc", make_resource("ClimateGenerator", 0, [](CrsBuilder& b) {
                    b.no_ref().str("Temperate").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(0.5f * static_cast<float>(i));
                }));
        set.put("Game/Goal/Settled.rsc", make_goal({std::nullopt, "settled", formats::PopulationGoal{1}}));
        formats::Achievement settlers;
        settlers.title = "First Settlers";
        settlers.goals = {"Game/Goal/Settled.rsc:resource"};
        set.put("Game/Achievement/Settlers.rsc", make_achievement(settlers));
        set.put(sim::kAchievementListKey, make_external_list({"Game/Achievement/Settlers.rsc:resource"}));
        auto data = std::make_shared<session::WatchData>();
        data->resources = set.mount();

        auto state = make_large_state(12);
        constexpr std::int32_t size = 64;
        state.header[1] = save_reference(state, kNewGameStartCondition);
        state.header[7] = 0;
        const std::uint32_t house = save_reference(state, kNewGameHouse);
        const std::uint32_t citizen = save_reference(state, kNewGameCitizen);
        for (const auto& ref : state.entities) {
            formats::Fields& f = state.objects.at(*ref.index).fields;
            const bool placed =
                sim::saved_entity_component(state, state.objects.at(*ref.index), "MapComponent") != nullptr;
            formats::fields_replace(f, "entity.template", formats::SaveExt{placed ? house : citizen});
        }
        state.map = make_save_map(size * 2);
        state.spawner_word = static_cast<std::uint32_t>(size);
        state.spawners.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), formats::SpawnerEntry{});
        for (auto& cell : state.spawners) cell.word_2 = 2u << 8;
        const sim::AchievementRecord record{.goals = {{"Game/Goal/Settled.rsc", "GoalInstance", 1, 0}},
                                            .name = "Game/Achievement/Settlers.rsc"};
        formats::fields_replace(state.achievements, "achievements.instances",
                                formats::SaveList{sim::collect_achievement_instances(state, std::span(&record, 1))});

        const auto game = server::server_game_from_data(data);
        return std::make_shared<const RigSavedTown>(
            RigSavedTown{std::shared_ptr<const session::WatchData>(data), make_save_file(state), game.data, game.mods});
    }();
    return town;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Ends the players' connections and waits, boundedly, until every runner of
// the relay's game has stopped: one still digesting when the test program
// ends would outlive the data it reads.
bool players_leave_and_runners_stop(RigRun& run, LogCapture& watch_log) {
    run.players.clear();
    for (int i = 0; i < 12'000; ++i) {
        const auto text = watch_log.text();
        if (occurrences(text, ": the server runs the game") == occurrences(text, ": the server stops running the game"))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

RigSettings saved_settings() {
    RigSettings s;
    s.updates = 600;
    s.digest_every = 100;
    s.saved = saved_town();
    return s;
}

// Both players rename the town at one update (the later slot's name stays),
// the speed table's top speed and a pause, then other speeds. The speed set
// at 310 runs just after the relay's town of the astray test: a player that
// has run past it must go back to the speed of the town's update.
std::vector<std::vector<RigCommand>> saved_scripts() {
    return {
        {{20, pc::RenameTown{"Alderford"}}, {120, pc::SetSpeed{3}}, {330, pc::SetSpeed{7}}},
        {{20, pc::RenameTown{"Birchwick"}}, {180, pc::SetPaused{true}}, {240, pc::SetPaused{false}},
         {310, pc::SetSpeed{2}}, {420, pc::SetSpeed{1}}},
    };
}

// A relay that runs the room's game on the same data: the checks wait for
// its digest (player 255), so every verdict that agrees is its agreement with
// both players; its digest of each check, as the relay records it, is theirs.
TEST(LockstepRig, TheRelaysGameOfASavedTownDigestsAsBothPlayersDoAtEveryCheck) {
    LogCapture watch_log("hollenmark_server::watch");
    LogCapture rooms_log("hollenmark_net::rooms");
    const auto s = saved_settings();
    const auto script = saved_scripts();
    const auto reference = rig_reference(s, script);
    ASSERT_EQ(reference.size(), digest_count(s));
    std::printf("saved town: the last digest is %08llx\n", static_cast<unsigned long long>(reference.rbegin()->second));
    // The commands change the town: a rig or a relay's game that lost one would not agree.
    EXPECT_NE(reference, rig_reference(s, std::vector<std::vector<RigCommand>>(2)));

    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = server::start_relay_server(
        config, std::make_shared<const server::ServerGame>(server::server_game_from_data(s.saved->data)));
    ASSERT_TRUE(address) << address.error();
    auto run = run_relay_rig("ws://" + *address, s, script, std::nullopt, digest_count(s),
                             std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(run.finished) << run.rounds << " rounds";
    EXPECT_NE(watch_log.text().find(": the server runs the game"), std::string::npos) << watch_log.text();
    for (const auto& p : run.players) {
        EXPECT_EQ(p->digests, reference) << "player " << int(p->slot);
        ASSERT_EQ(p->verdicts.size(), digest_count(s)) << "player " << int(p->slot);
        for (const auto& [update, agree] : p->verdicts) EXPECT_TRUE(agree) << update;
        EXPECT_TRUE(p->resyncs.empty());
    }
    const auto rooms = rooms_log.text();
    for (const auto& [update, crc] : reference) {
        EXPECT_NE(rooms.find(fmt::format("the server's digest of update {} (epoch 0): {:08x}", update, crc)),
                  std::string::npos)
            << update;
    }
    EXPECT_TRUE(players_leave_and_runners_stop(run, watch_log));
}

// The second player's generator is reseeded in the steps of update 250: the
// check at 300 keeps the relay's game, both players load its town and go on
// from it, and every later check agrees.
TEST(LockstepRig, APlayerOfASavedTownGoneAstrayGoesOnFromTheRelaysTown) {
    LogCapture watch_log("hollenmark_server::watch");
    LogCapture rooms_log("hollenmark_net::rooms");
    const auto s = saved_settings();
    const auto script = saved_scripts();
    const auto reference = rig_reference(s, script);
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = server::start_relay_server(
        config, std::make_shared<const server::ServerGame>(server::server_game_from_data(s.saved->data)));
    ASSERT_TRUE(address) << address.error();
    const std::uint64_t last_check = (s.updates - 1) / s.digest_every * s.digest_every;
    const auto heard = [&](const RigPlayer& p) {
        return !p.resyncs.empty() && std::any_of(p.verdicts.begin(), p.verdicts.end(),
                                                 [&](const auto& v) { return v.first == last_check; });
    };
    auto run = run_relay_rig("ws://" + *address, s, script, std::pair<std::uint8_t, std::uint64_t>{1, 250}, heard,
                             std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(run.finished) << run.rounds << " rounds";
    const auto& host = *run.players[0];
    const auto& joiner = *run.players[1];
    EXPECT_NE(rooms_log.text().find("the players differ at update 300; player 255's game is kept"), std::string::npos)
        << rooms_log.text();
    for (const auto* p : {&host, &joiner}) {
        EXPECT_TRUE(p->errors.empty()) << p->errors.front();
        for (const auto& [update, agree] : p->verdicts) {
            if (update < 300) {
                EXPECT_TRUE(agree) << update;
            } else {
                EXPECT_EQ(agree, update != 300) << update;
            }
        }
    }
    // Caught at the first check after it went astray, and not before.
    for (const std::uint64_t u : {100, 200}) EXPECT_EQ(joiner.digests.at(u), reference.at(u)) << u;
    // One town of the relay's, and from it on both players' towns are one again.
    ASSERT_EQ(host.resyncs.size(), 1u);
    EXPECT_GT(host.resyncs.front(), 300u);
    EXPECT_EQ(joiner.resyncs, host.resyncs);
    for (const auto& [update, crc] : host.digests) {
        if (update > host.resyncs.front()) {
            EXPECT_EQ(joiner.digests.at(update), crc) << update;
        }
    }
    EXPECT_TRUE(players_leave_and_runners_stop(run, watch_log));
}

}  // namespace
}  // namespace hm::testkit

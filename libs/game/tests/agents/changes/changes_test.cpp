// Pending town changes: entries carried out in order, admissions before the
// commands that follow them, families of four from the admission points, the
// rerun after an admission bounded by the commands first taken, commands
// refused when a field indexes past its list, and the commands that act on
// the town's own records.
#include <gtest/gtest.h>

#include "../../work/hiring/town_fakes.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/changes/changes.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Every call of a rule built apart is recorded in the town as an event
// request: (call, entity, argument).
enum Call : std::uint32_t {
    // Codes for the recorded calls, which start at 1 so that a zeroed request matches none of
    // them. The tests queue commands in a ChangeTown, run process_pending_town_changes with rules
    // that only write such a record, and compare the records with an expected list built by ev.
    // Records go through the town's own event_requests in call order, so one comparison checks
    // which rules ran, with what argument and in which sequence. Commands that need no rule from
    // the table are checked on the town's fields instead.
    kVisit = 1, kReinit, kHiring, kPastureKind, kOrchardCrop, kFieldCrop, kPastureAnimal, kSiteEvent,
    kWorkplaceState, kDemolitionCb, kNomadCb, kPostCb, kRequestDemolition, kUpgradeBuilding, kControl, kDeals,
    kTrade, kFinish,
};

// The argument is cut to 32 bits here and in ev alike, so a recorded and an expected call compare
// equal for the same input.
void note(TownContext& ctx, Call call, EntityId e, std::int64_t arg = 0) {
    ctx.town.event_requests.push_back({call, static_cast<std::uint32_t>(arg), e});
}

EventRequest ev(Call call, EntityId e, std::int64_t arg = 0) { return {call, static_cast<std::uint32_t>(arg), e}; }

// A town hall's waiting nomads: their count is its mark. The finish of an
// admission queues what the hall's mark 200 + n asks for: n demolitions of
// entity 9 (n > 0), or one more admission at the hall (n = 0).
TownChangeCalls recording_calls() {
    TownChangeCalls c;
    c.trade_visits_pending_change = +[](TownContext& ctx, JobRegistry&, EntityId e) { note(ctx, kVisit, e); };
    c.reinit_site = +[](TownContext& ctx, JobRegistry&, EntityId e) { note(ctx, kReinit, e); };
    c.update_workplace_hiring = +[](TownContext& ctx, JobRegistry&, EntityId e, bool f) { note(ctx, kHiring, e, f); };
    // An absent template is recorded as 77, which tells it apart from template 0 in this and the
    // two crop rules below.
    c.pasture_pending_change = +[](TownContext& ctx, JobRegistry&, EntityId e, std::optional<std::uint64_t> k) {
        note(ctx, kPastureKind, e, static_cast<std::int64_t>(k.value_or(77)));
    };
    c.set_orchard_crop = +[](TownContext& ctx, JobRegistry&, EntityId e, std::optional<std::uint64_t> k) {
        note(ctx, kOrchardCrop, e, static_cast<std::int64_t>(k.value_or(77)));
    };
    c.set_field_crop = +[](TownContext& ctx, JobRegistry&, EntityId e, std::optional<std::uint64_t> k) {
        note(ctx, kFieldCrop, e, static_cast<std::int64_t>(k.value_or(77)));
    };
    c.pasture_handle_animal = +[](TownContext& ctx, JobRegistry&, EntityId e, std::int32_t a) { note(ctx, kPastureAnimal, e, a); };
    c.site_event_callback = +[](TownContext& ctx, JobRegistry&, EntityId e, std::int32_t m) { note(ctx, kSiteEvent, e, m); };
    c.workplace_state_callback = +[](TownContext& ctx, JobRegistry&, EntityId e, std::int32_t m) {
        note(ctx, kWorkplaceState, e, m);
    };
    c.demolition_callback = +[](TownContext& ctx, JobRegistry&, EntityId e, std::int32_t m) { note(ctx, kDemolitionCb, e, m); };
    c.trading_post_callback = +[](TownContext& ctx, JobRegistry&, EntityId e, std::int32_t m) { note(ctx, kPostCb, e, m); };
    c.request_demolition = +[](TownContext& ctx, JobRegistry&, EntityId e) { note(ctx, kRequestDemolition, e); };
    c.upgrade_building = +[](TownContext& ctx, JobRegistry&, EntityId e) { note(ctx, kUpgradeBuilding, e); };
    c.apply_control_message = +[](TownContext& ctx, JobRegistry&, EntityId e, std::uint32_t k, std::int32_t m) {
        // Packs both numbers into one argument: kind 9 with message 2 is recorded as 902.
        note(ctx, kControl, e, k * 100 + static_cast<std::uint32_t>(m));
    };
    c.update_trade_deals = +[](TownContext& ctx, EntityId e, const std::vector<command::ExchangePair>& s,
                               const std::vector<command::ExchangePair>& b) {
        // The tens hold the size of the first list and the units that of the second, so one pair
        // against none gives 10.
        note(ctx, kDeals, e, static_cast<std::int64_t>(s.size() * 10 + b.size()));
    };
    c.apply_trade_setting = +[](TownContext& ctx, EntityId e, const TradeSetting& s) {
        // Only the kind of setting is recorded, as its position among the variant's alternatives,
        // not the values it holds.
        note(ctx, kTrade, e, static_cast<std::int64_t>(s.index()));
    };
    c.nomads_to_admit = +[](TownContext& ctx, EntityId hall) {
        std::vector<Vec3> points;
        const auto it = ctx.town.marks.find(hall);
        const std::uint8_t n = it == ctx.town.marks.end() ? 0 : it->second;
        // Each point's x is its own index, so a test can read from a citizen's position which
        // point it was given. A hall without a mark, or with mark 0, yields no points and so no
        // group to admit.
        for (std::uint8_t k = 0; k < n && k < 100; ++k) points.push_back({static_cast<float>(k), 1.0f, 0.0f});
        return points;
    };
    c.finish_admission = +[](TownContext& ctx, JobRegistry&, EntityId hall) {
        note(ctx, kFinish, hall);
        // The follow-up is read from the mark at hall + 1000, which is 1008 for hall 8. No mark
        // queues nothing, 0 queues another message 7 at the hall, and n queues n demolitions of
        // entity 9. The commands are pushed while the pending list is being carried out, which is
        // the case the admission tests are after.
        const auto it = ctx.town.marks.find(hall + 1000);
        if (it == ctx.town.marks.end()) return;
        if (it->second == 0) {
            ctx.town.changes.commands.push_back(command::StateMessage{hall, 7});
        } else {
            for (int k = 0; k < it->second; ++k) ctx.town.changes.commands.push_back(command::Demolish{9});
        }
    };
    c.add_citizen = +[](TownContext& ctx, float, float, Vec3 at, std::uint8_t sex, bool child,
                        std::optional<CitizenIndex> guardian) {
        Town& town = ctx.town;
        // The index is taken before the push. Citizens, citizen records, character records and AI
        // records are parallel lists, so each must grow by one here or later lookups by this index
        // would hit the wrong entry.
        const CitizenIndex c = town.citizens.size();
        CitizenBase b;
        b.sex = sex;
        b.age = child ? 5.0f : 25.0f;
        b.position = at;
        if (child) b.guardian = guardian;
        town.citizens.push_back(b);
        town.agents.citizen_records.push_back({});
        CharacterRecord ch;
        ch.position = at;
        // A yaw other than zero, so that a test can see it arrive in target_heading, which this
        // rule leaves unset.
        ch.turn.displayed_yaw = 45.0f;
        town.agents.character_records.push_back(std::move(ch));
        town.agents.ai_records.push_back({});
        // A child must come with a guardian who is already in the lists: the optional is
        // dereferenced unchecked, and at() throws for an index not yet added.
        if (child) town.agents.citizen_records.at(*guardian).children.push_back(c);
        return c;
    };
    return c;
}

// A small town with ten huts, the recording rules and the hooks a run needs. Tests change town()
// or calls first, then call run() and read taken().
struct ChangeTown {
    TownKit kit = TownKit::small();
    TownChangeCalls calls = recording_calls();
    std::vector<EntityId> e;  // entities 0 .. 9

    ChangeTown() {
        // Comes before the two assignments below, so that the hooks set here are the ones in force
        // during a run.
        test::install_fakes(kit);
        kit.hooks().nomad_site_callback = +[](TownContext& ctx, EntityId s, std::uint32_t type) { note(ctx, kNomadCb, s, type); };
        // The slot is built from the owner, 103 for citizen 3, so a test can tell that each
        // newcomer was added under its own index.
        kit.hooks().character_tree_add = +[](CharacterStore&, std::uint8_t, std::uint64_t owner, Vec3, float) {
            return static_cast<std::int32_t>(100 + owner);
        };
        const std::uint64_t hut = kit.building("hut", 1, 1);
        // The tests name these huts by the plain numbers 0 to 9, so nothing may be placed ahead of
        // them.
        for (int k = 0; k < 10; ++k) e.push_back(kit.place(hut, k, 15));
        (void)kit.context();
    }
    Town& town() { return kit.town(); }
    void run() {
        // Built for each run, so rules that a test has cleared in calls since the constructor are
        // seen as cleared.
        TownChangeEnv env{kit.rng(), kit.heights(), kit.hooks(), calls};
        process_pending_town_changes(town(), env);
    }
    // Leaves the list empty, so a second call shows only what was recorded since the first.
    std::vector<EventRequest> taken() { return std::exchange(town().event_requests, {}); }
};

TEST(PendingChanges, EmptyListsOnlyBringThePathMapUpToDate) {
    ChangeTown t;
    set_cell_type(t.town().town_map, t.kit.cell(4, 4), kKindDeep);
    t.run();
    // The type was set in the town map but is read here from the agents' cells, so the run must
    // have carried it over even with nothing queued.
    EXPECT_EQ(t.town().agents.cells[static_cast<std::size_t>(t.kit.cell(4, 4))], kKindDeep);
    EXPECT_TRUE(t.taken().empty());
}

TEST(PendingChanges, VisitsThenSetUpsThenCommandsEachInTheOrderQueued) {
    ChangeTown t;
    t.kit.add_material("grain");
    auto& ch = t.town().changes;
    ch.trade_visits = {5, 6};
    t.town().new_sites = {8};  // new sites follow the trade visits
    ch.reinit_sites = {7};
    ch.commands = {command::Demolish{1},
                   command::SetEnabled{2, true},
                   command::StateMessage{3, 1},
                   command::Control{1, 9, 2},
                   command::CancelDemolition{4},
                   command::Exchange{3, {{0, 1}}, {}},
                   command::Trade{3, trade_setting::Held{true}}};
    t.run();
    // The state message for entity 3 reaches three callbacks, demolition, nomad and trading post,
    // in that order, since the message alone does not say which kind of site it is for. Cancelling
    // a demolition shows up as the upgrade call. Entity 8 comes after 5 and 6 because new sites
    // get their visit once the queued visits are done.
    const std::vector<EventRequest> expected = {
        ev(kVisit, 5), ev(kVisit, 6), ev(kVisit, 8), ev(kReinit, 7), ev(kRequestDemolition, 1), ev(kHiring, 2, 1),
        ev(kDemolitionCb, 3, 1), ev(kNomadCb, 3, 1), ev(kPostCb, 3, 1), ev(kControl, 1, 902),
        ev(kUpgradeBuilding, 4), ev(kDeals, 3, 10), ev(kTrade, 3, 6)};
    EXPECT_EQ(t.taken(), expected);
    EXPECT_TRUE(ch.commands.empty() && ch.trade_visits.empty() && ch.reinit_sites.empty() &&
                t.town().new_sites.empty());
    t.run();  // carried out once
    EXPECT_TRUE(t.taken().empty());
}

TEST(PendingChanges, AnAdmissionComesBeforeTheLaterCommandsAndMakesFamiliesOfFour) {
    ChangeTown t;
    t.town().marks[8] = 5;       // five nomads wait at hall 8
    t.town().marks[1008] = 1;    // its finish queues one demolition of 9
    t.town().changes.commands = {command::Demolish{1}, command::StateMessage{8, 7}, command::Demolish{2}};
    // Starts above zero to show that an admission adds to the count: 3 and the five from hall 8
    // make 8.
    t.town().changes.nomads_admitted = 3;
    t.run();
    // The rest of the list runs in the same call, ahead of what the
    // admission queued meanwhile.
    const std::vector<EventRequest> expected = {ev(kRequestDemolition, 1), ev(kFinish, 8), ev(kRequestDemolition, 2),
                                                ev(kRequestDemolition, 9)};
    EXPECT_EQ(t.taken(), expected);
    EXPECT_EQ(t.town().changes.nomads_admitted, 8);

    const Town& town = t.town();
    ASSERT_EQ(town.citizens.size(), 5u);
    struct Who {
        std::uint8_t sex;
        std::optional<CitizenIndex> spouse, guardian;
    };
    // The expected sex, spouse and guardian by index. The first four form a family: man 0 and wife
    // 1 name each other as spouse, and daughter 2 and son 3 have the wife as guardian. The fifth
    // nomad opens the next family as a man, and stays single because nobody follows him.
    const Who who[] = {{1, 1, std::nullopt}, {0, 0, std::nullopt}, {0, std::nullopt, 1}, {1, std::nullopt, 1},
                       {1, std::nullopt, std::nullopt}};
    for (CitizenIndex c = 0; c < 5; ++c) {
        EXPECT_EQ(town.citizens[c].sex, who[c].sex) << c;
        EXPECT_EQ(town.citizens[c].spouse, who[c].spouse) << c;
        EXPECT_EQ(town.citizens[c].guardian, who[c].guardian) << c;
        // The points were handed out in order, one to each nomad.
        EXPECT_EQ(town.citizens[c].position.x, static_cast<float>(c));
        EXPECT_EQ(town.agents.character_records[c].tree_slot, static_cast<std::int32_t>(100 + c));
        EXPECT_EQ(town.agents.character_records[c].target_heading, 45.0f);
    }
    // The children are listed with the wife, in the order they were added.
    EXPECT_EQ(town.agents.citizen_records[1].children, (std::vector<CitizenIndex>{2, 3}));
}

TEST(PendingChanges, AStateMessageSevenWithoutAGroupIsAnOrdinaryMessage) {
    ChangeTown t;
    // Hall 8 has no mark here, so there are no points to admit at and the message goes to the
    // three callbacks like any other. No finish is recorded and the count stays at 0.
    t.town().changes.commands = {command::StateMessage{8, 7}};
    t.run();
    EXPECT_EQ(t.taken(), (std::vector<EventRequest>{ev(kDemolitionCb, 8, 7), ev(kNomadCb, 8, 7), ev(kPostCb, 8, 7)}));
    EXPECT_EQ(t.town().changes.nomads_admitted, 0);
}

TEST(PendingChanges, AdmissionsQueuedByAdmissionsWaitForTheNextCall) {
    // Each finish at hall 8 asks for one more admission there: the call
    // must not go round for ever.
    ChangeTown t;
    t.town().marks[8] = 2;
    t.town().marks[1008] = 0;
    t.town().changes.commands = {command::StateMessage{8, 7}, command::Demolish{2}};
    t.run();
    // Two commands were taken at the start, which allows two passes. The first admits, then runs
    // the demolition; the second admits again from the message queued by the first finish. The
    // message queued by the second finish stays in the list. Two nomads a time make 4.
    EXPECT_EQ(t.taken(), (std::vector<EventRequest>{ev(kFinish, 8), ev(kRequestDemolition, 2), ev(kFinish, 8)}));
    EXPECT_EQ(t.town().changes.commands, (std::vector<Command>{command::StateMessage{8, 7}}));
    EXPECT_EQ(t.town().changes.nomads_admitted, 4);
    // This call starts with one command, so it admits once and again leaves the message that its
    // finish queued.
    t.run();
    EXPECT_EQ(t.taken(), (std::vector<EventRequest>{ev(kFinish, 8)}));
}

TEST(PendingChanges, CropsAndFieldActionsGoToThePastureTheOrchardOrTheField) {
    ChangeTown t;
    Town& town = t.town();
    // Four kinds of target: 1 is an empty pasture, 2 a pasture with an animal, 3 an orchard, and 4
    // a site with none of these, which is treated as a field or workplace.
    town.characters.pasture_livestock[1] = PastureLivestock{};
    town.characters.pasture_livestock[2] = PastureLivestock{.animals = {40}};
    town.sites[3].orchard = OrchardPart{};
    town.sites[4];
    town.changes.commands = {command::SetCrop{1, 0}, command::SetCrop{2, 0}, command::SetCrop{3, 0},
                             command::SetCrop{4, std::nullopt}, command::FieldAction{2, 5}, command::FieldAction{3, 6},
                             command::FieldAction{4, 7}, command::SetLimit{1, 9}, command::SetLimit{4, 9}};
    t.run();
    // SetCrop on 2 leaves no record, and the absent crop for 4 appears as 77. The three field
    // actions split the same way, to the animal, site event and workplace rules.
    const std::vector<EventRequest> expected = {ev(kPastureKind, 1, 0), ev(kOrchardCrop, 3, 0), ev(kFieldCrop, 4, 77),
                                                ev(kPastureAnimal, 2, 5), ev(kSiteEvent, 3, 6), ev(kWorkplaceState, 4, 7)};
    EXPECT_EQ(t.taken(), expected);  // the pasture with animals keeps its kind
    EXPECT_EQ(town.characters.pasture_livestock[1].capacity, 9);
    EXPECT_EQ(town.characters.pasture_livestock[2].capacity, 0);
    // Asked with contains, because operator[] would create the very entry whose absence is
    // checked. A limit on a site that is no pasture must not make it one.
    EXPECT_FALSE(town.characters.pasture_livestock.contains(4));
}

TEST(PendingChanges, RecipesUpgradesRoadsAndProfessionCountsActOnTheTown) {
    ChangeTown t;
    Town& town = t.town();
    // Two weights, so that selector 1 is a valid recipe and differs from the default of the first.
    town.sites[1].consume_produce = ProductionPart{.weights = {1.0f, 1.0f}};
    town.sites[2].demolition = DemolitionPart{};
    town.sites[3];  // not removable
    const std::uint64_t laborer = t.kit.add_profession("p:laborer");
    const std::uint64_t smith = t.kit.add_profession("p:smith");
    // Two laborers and a wanted count of one smith: the count at the end shows that only as many
    // changed profession as were asked for.
    t.kit.add_citizen(1, 1, {.profession = laborer});
    t.kit.add_citizen(2, 1, {.profession = laborer});
    const std::int32_t road = t.kit.cell(6, 6);
    town.town_map.road_types[static_cast<std::size_t>(road)] = 1;  // a built road: clearing leaves it standing

    // Upgrade on 2 stores template 0 for the rebuild and asks for the demolition. On 3, which has
    // no demolition part, it does nothing. Of the two roads to clear only the built one is noted,
    // as cell (7, 7) has none.
    town.changes.commands = {command::SetRecipe{1, 1}, command::Upgrade{2, 0}, command::Upgrade{3, 0},
                             command::ClearRoad{road, 0}, command::ClearRoad{t.kit.cell(7, 7), 0},
                             command::SetCount{smith, 1}};
    t.run();
    EXPECT_EQ(town.sites[1].consume_produce->selector, 1);
    EXPECT_EQ(town.sites[2].demolition->rebuild_template, std::optional<std::uint64_t>(0));
    EXPECT_EQ(t.taken(), (std::vector<EventRequest>{ev(kRequestDemolition, 2)}));
    EXPECT_EQ(town.changes.cleared_roads, (std::vector<std::pair<std::int32_t, std::uint64_t>>{{road, 0}}));
    std::size_t smiths = 0;
    for (const CitizenRecord& r : town.agents.citizen_records) smiths += r.profession == smith ? 1 : 0;
    EXPECT_EQ(smiths, 1u);
}

TEST(PendingChanges, ACommandWhoseFieldIndexesPastItsListIsRefusedWithAReason) {
    ChangeTown t;
    Town& town = t.town();
    // Gives entity 2 what an upgrade needs, so that the unknown template is the reason its command
    // below is refused.
    town.sites[2].demolition = DemolitionPart{};
    // Each entry breaks one bound. The map has 16 by 16 cells, numbered 0 to 255, so 256 is the
    // first number past its end.
    const Command refused[] = {
        command::SetCount{7, 1},                          // no such profession
        command::SetCrop{1, 999},                         // no such crop template
        command::PlanRoad{-1, 1, 1, std::nullopt},        // off the map
        command::PlanRoad{3, 1, 1, 12},                   // no such material
        command::ClearRoad{16 * 16, 1},
        command::Upgrade{2, 999},                         // no such template
        command::Exchange{3, {}, {{50, 1}}},
        command::Trade{3, trade_setting::Keep{50, 1}},
    };
    for (const Command& c : refused) {
        // Opened anew for each command, so the text found below belongs to this refusal and not to
        // an earlier one.
        testkit::LogCapture log(kAgentsLogTarget);
        const auto sites = town.sites;
        const TownMap map = town.town_map;
        const std::size_t jobs = town.jobs.works.size();
        // The valid demolition behind each bad command shows that a refusal skips one entry and
        // does not end the list. Its rule only records the call, so the copies taken above must
        // still match afterwards.
        town.changes.commands = {c, command::Demolish{4}};
        t.run();
        EXPECT_EQ(t.taken(), (std::vector<EventRequest>{ev(kRequestDemolition, 4)})) << c.index();
        EXPECT_EQ(town.sites, sites);
        EXPECT_EQ(town.town_map, map);
        EXPECT_EQ(town.jobs.works.size(), jobs);
        EXPECT_NE(log.text().find("refused"), std::string::npos) << c.index();
    }
}

TEST(PendingChanges, ACommandNeedingARuleThisBuildLacksIsRefusedAndTheNextStillRuns) {
    ChangeTown t;
    Town& town = t.town();
    town.sites[2].demolition = DemolitionPart{};
    // Clearing these entries makes each command below lack a rule it depends on.
    t.calls.update_trade_deals = nullptr;
    t.calls.workplace_state_callback = nullptr;
    t.calls.trading_post_callback = nullptr;
    t.calls.upgrade_building = nullptr;
    t.calls.request_demolition = nullptr;
    // Apart from the missing rule these commands are in order: entity 3 is neither pasture nor
    // orchard, so its field action needs the workplace callback, and entity 2 can be demolished,
    // so its upgrade gets as far as the demolition request.
    const Command refused[] = {
        command::Exchange{3, {}, {}},
        command::FieldAction{3, 1},
        command::StateMessage{3, 10},  // the demolition callback exists: still nothing runs
        command::CancelDemolition{3},
        command::Upgrade{2, 0},        // the rebuild template stays as it was
    };
    for (const Command& c : refused) {
        testkit::LogCapture log("hollenmark::game::changes");
        // Copied before site 9 is given its part. The site is erased again ahead of the
        // comparison, so a difference can only come from the refused command.
        const auto sites = town.sites;
        town.changes.commands = {c, command::SetRecipe{9, 1}};
        // SetRecipe works on the site itself without any entry in calls, so it can still run with
        // five rules gone. The part is assigned afresh each round, which puts the selector back
        // before it is checked.
        town.sites[9].consume_produce = ProductionPart{.weights = {1.0f, 1.0f}};
        t.run();
        EXPECT_EQ(t.taken(), std::vector<EventRequest>{}) << c.index();
        EXPECT_EQ(town.sites[9].consume_produce->selector, 1) << c.index();
        town.sites.erase(9);
        EXPECT_EQ(town.sites, sites) << c.index();
        EXPECT_NE(log.text().find("command refused"), std::string::npos) << c.index();
    }
}

TEST(PendingChanges, TheAdmissionRulesAdmitNobodyAtAnIdWithoutASiteOrAHallNotReady) {
    // The town hall's id comes with a player's, a peer's or a recording's
    // message: an id without a site admits nobody instead of stopping.
    ChangeTown t;
    // Starts from an empty table and takes the game's own rules, since the recording ones would
    // never look at a site.
    TownChangeCalls calls;
    add_town_change_rules(calls);
    Town& town = t.town();
    const auto sites = town.sites;
    TownContext ctx = t.kit.context();
    EXPECT_TRUE(calls.nomads_to_admit(ctx, 12345).empty());
    // The finish gets the same unknown id, and the comparison below shows that it does not create
    // a site for it either.
    calls.finish_admission(ctx, town.jobs, 12345);
    EXPECT_EQ(town.sites, sites);
    // A hall still waiting for arrivals (state 16) has nobody to admit yet.
    town.sites[3].machine.state = 16;
    town.sites[3].immigration = ImmigrationPart{};
    // With a newcomer on the hall's list and a matching nomad in the town, the empty answer cannot
    // be put down to an empty group.
    town.sites[3].immigration->newcomers = {7};
    town.characters.nomads[7].state = 1;
    EXPECT_TRUE(calls.nomads_to_admit(ctx, 3).empty());
}

}  // namespace
}  // namespace hm::game

// Building event callbacks on a test town: the player's field actions,
// hiring, newcomers, trading posts, demolition requests and disasters.
#include <gtest/gtest.h>

#include "building_fakes.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

// Town shared by the tests below, holding one template for each kind of building they exercise.
// The templates are member initialisers, so they run after the BuildingTown base has its kit and
// professions, and the constructor body then fills in the descriptions. Those descriptions must be
// complete before place() is called, because place() looks at the template's profession.
struct CallbackTown : BuildingTown {
    std::uint64_t field_tmpl = site_template({MachineKind::Build, MachineKind::CropField});
    // Without a crop-field part.
    std::uint64_t bare_field_tmpl = site_template({MachineKind::Build, MachineKind::CropField});
    std::uint64_t orchard_tmpl = site_template({MachineKind::Build, MachineKind::Orchard});
    std::uint64_t hall_tmpl = site_template({MachineKind::Immigration, MachineKind::Destroy});
    std::uint64_t dock_tmpl = site_template({MachineKind::Trade});
    CallbackTown() {
        for (std::uint64_t t : {field_tmpl, bare_field_tmpl, orchard_tmpl}) {
            st(t).profession = farmer;
            st(t).workers = 2;
        }
        st(field_tmpl).has_crop_field = true;
        st(orchard_tmpl).has_orchard = true;
        st(hall_tmpl).newcomers = NewcomerDescription{.visitor_risk = 0.5f, .visitor_months = 2, .leaving_month = 9};
        st(hall_tmpl).demolition_tag = 0;
    }
    // Only a template with a profession gets a workplace record. Fields and orchards therefore
    // have one to look up in professions.workplaces, while halls and docks have none.
    EntityId place(std::uint64_t tmpl, std::int32_t x, std::int32_t y) {
        const EntityId e = kit.place_site(tmpl, x, y);
        if (st(tmpl).profession) test::add_workplace(kit, e);
        return e;
    }
    // Adds a nomad and links it both ways, the record naming the hall and the hall's list holding
    // the id. The hall needs its immigration part. The id is 1000 plus the number of nomads, so
    // create the newcomers before any are erased, or an id may repeat and emplace would keep the
    // old record.
    EntityId newcomer(EntityId hall, std::uint8_t state) {
        const EntityId id = 1000 + kit.town().characters.nomads.size();
        NomadRecord n;
        n.town_hall = hall;
        n.state = state;
        n.template_index = 7;
        n.variant = 3;
        kit.town().characters.nomads.emplace(id, std::move(n));
        site(hall).immigration->newcomers.push_back(id);
        return id;
    }
};

// Each row sends one action to a building in a given state and checks the transition it asks for,
// the on/off flag and the workplace. Action 0 starts planting, 1 harvests and 2 flips the flag; 3
// clears an orchard but means nothing to a field. A pending value of -1 means that no transition
// was requested.
TEST(Callbacks, PlayersFieldAndOrchardActions) {
    enum Kind { Field, BareField, Orchard };
    struct Case {
        const char* name;
        Kind kind;
        std::int8_t state;
        std::uint32_t action;
        std::uint8_t flag_before;
        std::int8_t pending;
        std::uint8_t flag_after;
        bool enabled_after;
    };
    // In each row enabled_after agrees with flag_after. A field that is switched off still accepts
    // the planting request and gets pending 9, but its workplace ends up disabled. The row without
    // a crop-field part expects the same result, so a missing part counts as switched off.
    const Case cases[] = {
        {"field, start planting", Field, 2, 0, 1, 9, 1, true},
        {"field switched off, start planting", Field, 2, 0, 0, 9, 0, false},
        {"field without its part, start planting", BareField, 2, 0, 0, 9, 0, false},
        {"field not idle, start planting", Field, 10, 0, 1, -1, 1, true},
        {"field growing, harvest", Field, 10, 1, 1, 11, 1, true},
        {"field idle, harvest", Field, 2, 1, 1, -1, 1, true},
        {"field switched off while built", Field, 8, 2, 1, -1, 0, false},
        {"field switched on", Field, 10, 2, 0, -1, 1, true},
        {"field, unknown action", Field, 2, 3, 1, -1, 1, true},
        {"orchard, start planting", Orchard, 2, 0, 1, 9, 1, true},
        {"orchard replanting, harvest", Orchard, 12, 1, 1, 11, 1, true},
        {"orchard harvesting, harvest", Orchard, 11, 1, 1, -1, 1, true},
        {"orchard switched off", Orchard, 10, 2, 1, -1, 0, false},
        {"orchard growing, cleared", Orchard, 11, 3, 1, 20, 1, true},
        {"orchard idle, cleared", Orchard, 2, 3, 1, -1, 1, true},
        {"orchard, unknown action", Orchard, 10, 4, 1, -1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackTown t;
        const EntityId e = t.place(c.kind == Field ? t.field_tmpl : (c.kind == BareField ? t.bare_field_tmpl : t.orchard_tmpl), 4, 4);
        Site& s = t.site(e);
        // For the bare field neither branch runs, so its flag columns are neither applied here nor
        // compared later; only pending and enabled_after count for that row.
        if (s.crop_field) s.crop_field->flag_48 = c.flag_before;
        if (s.orchard) {
            s.orchard->flag_48 = c.flag_before;
            s.orchard->trees = {{1, 1, std::nullopt, 1}};
        }
        t.put_in_state(e, c.state);
        // The year is set to 6 so that the harvest check further down can recognise it in
        // value_4c.
        TownContext ctx = t.kit.context({.year = 6});
        if (c.kind == Orchard)
            orchard_callback(ctx, e, c.action);
        else
            crop_field_callback(ctx, e, c.action);
        EXPECT_EQ(s.machine.pending, c.pending);
        if (s.crop_field) {
            EXPECT_EQ(s.crop_field->flag_48, c.flag_after);
        }
        if (s.orchard) {
            EXPECT_EQ(s.orchard->flag_48, c.flag_after);
        }
        EXPECT_EQ(t.kit.town().professions.workplaces.at(e).enabled, c.enabled_after);
        // Only the harvest that is accepted reaches these checks. It has to reset the tree's
        // harvest mark and record the 6 that the context was given as its year. The orchard
        // already in state 11 leaves pending at -1 and is skipped.
        if (c.kind == Orchard && c.pending == 11) {
            EXPECT_EQ(s.orchard->trees[0].harvest_mark, 0);
            EXPECT_EQ(s.orchard->value_4c, 6u);
        }
    }
}

// Switching a workplace off has to leave a mark that tells the player's choice from
// construction's. The third row stands in state 2 with transition 1 pending and still expects
// construction's mark, so a rule that looked at the current state alone would fail it.
TEST(Callbacks, HiringUpdateMarksConstructionApartAndWritesWorkersBack) {
    struct Case {
        const char* name;
        std::int8_t state;
        std::int8_t pending;
        std::uint32_t mark;
    };
    const Case cases[] = {
        {"in service: the player's mark", 2, -1, bits_of(WorkplaceFlag::DisabledByPlayer)},
        {"building: construction's mark", 8, -1, bits_of(WorkplaceFlag::DisabledByCause)},
        {"about to be built: construction's mark", 2, 1, bits_of(WorkplaceFlag::DisabledByCause)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackTown t;
        const EntityId e = t.place(t.field_tmpl, 4, 4);
        const CitizenIndex worker = t.kit.add_citizen(2, 2, {.profession = t.farmer});
        // The worker is linked from both sides, in the citizen's record and in the workplace's
        // list. Disabling has to undo both, which the last two checks confirm; clearing one side
        // alone would leave a citizen tied to a workplace that no longer lists them.
        t.kit.town().agents.citizen_records[worker].workplace = e;
        t.kit.town().professions.workplaces.at(e).workers = {worker};
        t.put_in_state(e, c.state);
        t.site(e).machine.pending = c.pending;
        TownContext ctx = t.kit.context();
        update_workplace_hiring(ctx, e, false);
        const Workplace& w = t.kit.town().professions.workplaces.at(e);
        EXPECT_FALSE(w.enabled);
        // Both flag bits are masked in before comparing, so setting the two marks together fails
        // just as setting the wrong one does.
        EXPECT_EQ(w.flags & (bits_of(WorkplaceFlag::DisabledByCause) | bits_of(WorkplaceFlag::DisabledByPlayer)), c.mark);
        EXPECT_TRUE(w.workers.empty());
        EXPECT_FALSE(t.kit.town().agents.citizen_records[worker].workplace);
    }
}

// Follows one hall through a whole admission: message 6 counts arrivals in state 16, the last
// arrival requests state 17, gathering lists those at the gate, and finishing removes the admitted
// ones and requests state 2. The steps build on each other, so their order matters.
TEST(Callbacks, NewcomersArriveAreAdmittedOrSentAway) {
    CallbackTown t;
    const EntityId hall = t.place(t.hall_tmpl, 4, 4);
    const EntityId a = t.newcomer(hall, 0);
    const EntityId b = t.newcomer(hall, 0);
    t.put_in_state(hall, 16);
    TownContext ctx = t.kit.context();

    // The arrivals reach the callback through the rule hooks.
    ASSERT_EQ(ctx.hooks.nomad_site_callback, &nomad_site_callback);
    ctx.hooks.nomad_site_callback(ctx, hall, 6);
    // One of two newcomers has arrived, so the hall keeps waiting. Message 7 in between must not
    // count, otherwise value_50 would read 3 instead of 2 after the next arrival.
    EXPECT_EQ(t.site(hall).machine.pending, -1);
    nomad_site_callback(ctx, hall, 7);  // not its message
    nomad_site_callback(ctx, hall, 6);
    EXPECT_EQ(t.site(hall).immigration->value_50, 2u);
    EXPECT_EQ(t.site(hall).machine.pending, 17);
    // The callback only sets pending; it takes a machine step to make 17 the current state, which
    // gathering depends on.
    t.step(ctx, hall, false);
    EXPECT_EQ(t.site(hall).machine.state, 17);

    // Waiting at the gate: the player admits them.
    t.kit.town().characters.nomads.at(a).state = 1;
    t.kit.town().characters.nomads.at(b).state = 1;
    t.site(hall).immigration->newcomers.push_back(99);  // not in the store
    const auto entries = gather_newcomers(ctx, hall);
    ASSERT_TRUE(entries);
    // The entries carry template index 7 and variant 3 from the nomad records. Id 99 is in the
    // hall's list but has no record, so it is left out rather than failing the lookup.
    EXPECT_EQ(*entries, (std::vector<NewcomerEntry>{{a, 7, 3}, {b, 7, 3}}));
    // Gathering also writes the visitors' effect on the town: the risk is the template's
    // visitor_risk of 0.5, and the time is 600'000'000 for visitor_months of 2.
    EXPECT_EQ(t.kit.town().trade_peak.risk, 0.5f);
    EXPECT_EQ(t.kit.town().trade_peak.time, 600'000'000);
    t.kit.town().characters.nomads.at(b).state = 2;  // left meanwhile
    // Finishing looks at the states again instead of trusting the earlier list. Newcomer a, still
    // in state 1, is erased, while b, now in state 2, keeps its record. The hall's list and
    // counter are emptied in both cases, ready for the next group.
    finish_newcomer_admission(ctx, hall);
    EXPECT_FALSE(t.kit.town().characters.nomads.contains(a));
    EXPECT_TRUE(t.kit.town().characters.nomads.contains(b));
    EXPECT_TRUE(t.site(hall).immigration->newcomers.empty());
    EXPECT_EQ(t.site(hall).immigration->value_50, 0u);
    EXPECT_EQ(t.site(hall).machine.pending, 2);
}

// Message 8 turns the group away: a nomad in state 1 moves to state 2 and loses its link to the
// hall, but its record stays in the store, unlike an admitted one.
TEST(Callbacks, NewcomersAtTheGateSentAway) {
    CallbackTown t;
    const EntityId hall = t.place(t.hall_tmpl, 4, 4);
    const EntityId waiting = t.newcomer(hall, 1);
    const EntityId leaving = t.newcomer(hall, 2);
    t.put_in_state(hall, 17);
    t.site(hall).immigration->value_50 = 2;
    TownContext ctx = t.kit.context();
    // The second hall was never put into state 17, so gathering returns no value at all, which
    // callers can tell apart from an empty list.
    EXPECT_FALSE(gather_newcomers(ctx, t.place(t.hall_tmpl, 10, 10)));  // not at the gate
    nomad_site_callback(ctx, hall, 8);
    const auto& nomads = t.kit.town().characters.nomads;
    EXPECT_EQ(nomads.at(waiting).state, 2);
    EXPECT_FALSE(nomads.at(waiting).town_hall);
    EXPECT_TRUE(nomads.at(leaving).town_hall);  // already leaving: passed over
    EXPECT_TRUE(t.site(hall).immigration->newcomers.empty());
    EXPECT_EQ(t.site(hall).immigration->value_50, 0u);
    EXPECT_EQ(t.site(hall).machine.pending, 2);
}

// With no newcomers listed, an arrival still raises value_50 to 1, but 17 must not be requested. A
// plain "count is at least the list size" test would pass with 1 against 0 and open an empty gate.
TEST(Callbacks, EmptyHallNeverCountsItsArrivalsFull) {
    CallbackTown t;
    const EntityId hall = t.place(t.hall_tmpl, 4, 4);
    t.put_in_state(hall, 16);
    TownContext ctx = t.kit.context();
    nomad_site_callback(ctx, hall, 6);
    EXPECT_EQ(t.site(hall).immigration->value_50, 1u);
    EXPECT_EQ(t.site(hall).machine.pending, -1);
}

// A message counts only in the state it belongs to: docking, 9, in state 18, and ending the visit,
// 10, in state 19. Boat removal, 11, clears the merchant in state 18 but changes nothing in state
// 19.
TEST(Callbacks, TradingPostMessages) {
    struct Case {
        const char* name;
        std::int8_t state;
        std::uint32_t message;
        std::int8_t pending;
        bool notified;
        std::optional<EntityId> merchant;
    };
    const Case cases[] = {
        {"visit ended by the player", 19, 10, 2, false, 1},
        {"boat docks", 18, 9, 19, true, 1},
        {"boat docks at an idle post", 2, 9, -1, false, 1},
        {"boat removed", 18, 11, 2, false, std::nullopt},
        {"boat removed while docked", 19, 11, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackTown t;
        const EntityId dock = t.place(t.dock_tmpl, 4, 4);
        // The merchant starts as 1 in each row, so the final check can tell a merchant that was
        // kept from one that was cleared.
        t.site(dock).trade = TradeState{.merchant = 1};
        t.put_in_state(dock, c.state);
        TownContext ctx = t.kit.context();
        trading_post_callback(ctx, dock, c.message);
        EXPECT_EQ(t.site(dock).machine.pending, c.pending);
        EXPECT_EQ(t.kit.town().event_requests.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(t.kit.town().event_requests[0], (EventRequest{13, 2, dock}));
        }
        EXPECT_EQ(t.site(dock).trade->merchant, c.merchant);
    }
}

// These calls may run the machine themselves, so the checks look at state where a transition must
// already have happened and at pending where it is only requested. The ruin shows the second kind:
// it stays in 7 with 5 pending.
TEST(Callbacks, DemolitionRequestsAndDisasters) {
    CallbackTown t;
    const EntityId hall = t.place(t.hall_tmpl, 4, 4);
    const EntityId waiting = t.newcomer(hall, 1);
    t.put_in_state(hall, 17);
    TownContext ctx = t.kit.context();
    // Demolishing a hall with newcomers at the gate sends them away on the
    // way into demolition.
    request_demolition(ctx, t.jobs(), hall);
    EXPECT_EQ(t.site(hall).machine.state, 5);  // nothing stored, nothing built: straight to the work
    EXPECT_EQ(t.kit.town().characters.nomads.at(waiting).state, 2);
    EXPECT_TRUE(t.site(hall).remove_pending);

    // A ruin is cleared instead of demolished again.
    const EntityId ruin = t.place(t.hall_tmpl, 10, 10);
    t.put_in_state(ruin, 7);
    request_demolition(ctx, t.jobs(), ruin);
    EXPECT_EQ(t.site(ruin).machine.state, 7);
    EXPECT_EQ(t.site(ruin).machine.pending, 5);

    // A building never stepped enters its first state before the disaster.
    const EntityId wreck = t.place(t.hall_tmpl, 16, 16);
    t.site(wreck).machine.pending = 6;
    // With transition 6 pending and the damage flag set, one disaster event must bring the wreck
    // to 7, the same state the ruin above was put in.
    t.site(wreck).demolition->damaged = true;
    site_disaster_event(ctx, t.jobs(), wreck);
    EXPECT_EQ(t.site(wreck).machine.state, 7);

    // Buildings without a site or a demolition part are left alone.
    request_demolition(ctx, t.jobs(), 500);
    // The dock's template has only the Trade machine and so no demolition part; the request must
    // return without moving it out of state 2.
    const EntityId dock = t.place(t.dock_tmpl, 4, 12);
    t.put_in_state(dock, 2);
    request_demolition(ctx, t.jobs(), dock);
    EXPECT_EQ(t.site(dock).machine.state, 2);
}

}  // namespace
}  // namespace hm::game

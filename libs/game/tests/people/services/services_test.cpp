// Service buildings and happiness sources on a small test town.
#include <gtest/gtest.h>

#include "hm/game/people/services/services.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// The area grid stands in as: the counter of the kind at the centre cell
// follows the sign, and the kind's total holds the last radius.
void fake_area(TownMap& map, std::uint32_t kind, std::int32_t x, std::int32_t z, std::int32_t radius, std::int32_t sign) {
    // The flat index is x + z × side, so cell (5, 7) on a side of 16 is 117. Both lookups use
    // at(), so a cell past the end or an unknown kind throws instead of writing elsewhere.
    auto& counter = map.area_counters.at(static_cast<std::size_t>(x + z * map.side())).at(kind);
    // The sum is cut back to eight bits: adding and then removing returns to the old count, while
    // a removal at 0 would leave 255.
    counter = static_cast<std::uint8_t>(counter + sign);
    // Overwritten rather than summed, and on removal as well, so it tells which radius was passed
    // last and not whether an area is still in place.
    map.area_totals.at(kind) = static_cast<std::int16_t>(radius);
}

// Members are built in the order they are declared, so the kit exists before the professions and
// materials are added to it. Bread must stay ahead of ale: the visit test writes them as the bare
// indices 0 and 1.
struct ServiceTown {
    TownKit kit{16};
    std::uint64_t laborer = kit.add_profession("x:laborer");
    std::uint64_t teacher = kit.add_profession("x:teacher");
    std::uint64_t bread = kit.add_material("bread", 0x20);
    std::uint64_t ale = kit.add_material("ale", 0x100);
    ServiceTown() {
        kit.hooks().apply_area_circle = &fake_area;
        add_services_rule_hooks(kit.hooks());
        // One entry for each of the 16 × 16 cells, which the checked index in fake_area relies on.
        town().town_map.area_counters.resize(256);
    }
    Town& town() { return kit.town(); }
    // Takes the template by value, so a caller's copy stays usable. The building's key carries the
    // current template count, which keeps the keys of successive buildings apart. With the default
    // 3 × 2 size, a building at (4, 6) has its centre at (4 + 3 / 2, 6 + 2 / 2) = (5, 7).
    EntityId place(SiteTemplate t, std::int32_t x, std::int32_t y, std::int32_t w = 3, std::int32_t h = 2) {
        t.entity_template = kit.building("b" + std::to_string(town().templates.size()), w, h);
        return kit.place_site(kit.add_site_template(std::move(t)), x, y);
    }
    // Creates the entry when the building has none and sets only its profession. Workers and the
    // enabled flag are left to the caller, who changes them through the returned reference.
    Workplace& workplace(EntityId b, std::optional<std::uint64_t> profession) {
        Workplace& w = town().professions.workplaces[b];
        w.profession = profession;
        return w;
    }
};

TEST(Services, RegisteringMakesTheRecordTheJobAndListsOnce) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> capacity;
        bool workplace;
        std::int32_t expected_capacity;
    };
    const Case cases[] = {
        {"no capacity, no workplace: 15 and a laborer's job", std::nullopt, false, 15},
        {"capacity 4, a teacher's workplace", 4, true, 4},
    };
    for (const Case& c : cases) {
        ServiceTown t;
        SiteTemplate st;
        st.service_capacity = c.capacity;
        const EntityId school = t.place(st, 4, 6);  // 3 × 2: centre cell (5, 7)
        // Switched off beforehand, so that the check at the end of the loop shows registering
        // turned it on and not merely that it was on from the start.
        if (c.workplace) t.workplace(school, t.teacher).enabled = false;
        TownContext ctx = t.kit.context();
        register_service_building(ctx, t.town().jobs, school);
        t.town().attendances.at(school).visitors = {0, 1};
        register_service_building(ctx, t.town().jobs, school);  // again: listed once, no visitors

        const Attendance& a = t.town().attendances.at(school);
        EXPECT_EQ(a.capacity, c.expected_capacity) << c.name;
        EXPECT_TRUE(a.visitors.empty()) << c.name;
        // The record keeps no profession when there is no workplace. The laborer is a fallback
        // that appears only in the job.
        EXPECT_EQ(a.profession, c.workplace ? std::optional<std::uint64_t>(t.teacher) : std::nullopt) << c.name;
        EXPECT_EQ(t.town().attendance_buildings, std::vector<EntityId>{school}) << c.name;
        // Two registrations must leave a single job. This is an ASSERT because the next line looks
        // that job up through the site's own job id, which must name the one that remains.
        ASSERT_EQ(t.town().jobs.works.size(), 1u) << c.name;
        const Job& job = t.town().jobs.works.at(t.town().sites.at(school).job);
        EXPECT_TRUE(std::holds_alternative<job::LocationWork>(job.kind)) << c.name;
        EXPECT_EQ(job.entity, school) << c.name;
        EXPECT_EQ(job.cell, 5 + 7 * 16) << c.name;
        EXPECT_EQ(job.profession, c.workplace ? t.teacher : t.laborer) << c.name;
        if (c.workplace) {
            EXPECT_TRUE(t.town().professions.workplaces.at(school).enabled) << c.name;
        }
    }
}

TEST(Services, OutOfUseLeavesTheListEndsTheJobSendsVisitorsAwayAndStopsHiring) {
    ServiceTown t;
    const EntityId school = t.place({}, 4, 6);
    const EntityId other = t.place({}, 10, 6);
    Workplace& w = t.workplace(school, t.teacher);
    const CitizenIndex pupil = t.kit.add_citizen(1, 1);
    const CitizenIndex patient = t.kit.add_citizen(2, 1);
    auto& records = t.town().agents.citizen_records;
    // The pupil has one link to the school and one elsewhere, the patient two links to the school.
    // Together they show that each kind of link is compared with the building by itself, and that
    // clearing does not stop at the first match.
    records[pupil].school = school;
    records[pupil].doctor = other;  // a link to another building stays
    records[patient].doctor = school;
    records[patient].priest = school;

    SiteActionTable table;
    add_services_site_actions(table);
    ASSERT_NE(table.at(SiteAction::ServiceUp), nullptr);
    ASSERT_NE(table.at(SiteAction::ServiceDown), nullptr);
    TownContext ctx = t.kit.context();
    EXPECT_FALSE(table.at(SiteAction::ServiceUp)(ctx, t.town().jobs, school, 24));
    EXPECT_TRUE(w.enabled);
    // Filled in after ServiceUp, since registering empties the visitor list.
    t.town().attendances.at(school).visitors = {pupil, patient};
    // Listed twice (a damaged save): every occurrence goes, the others keep their order.
    t.town().attendance_buildings = {other, school, 40, school};
    EXPECT_FALSE(table.at(SiteAction::ServiceDown)(ctx, t.town().jobs, school, 26));

    EXPECT_EQ(t.town().attendance_buildings, (std::vector<EntityId>{other, 40}));
    // The job made by ServiceUp was the only one in this town, so ending it leaves no jobs at all.
    EXPECT_TRUE(t.town().jobs.works.empty());
    EXPECT_TRUE(t.town().attendances.at(school).visitors.empty());
    EXPECT_EQ(records[pupil].school, std::nullopt);
    EXPECT_EQ(records[pupil].doctor, other);
    EXPECT_EQ(records[patient].doctor, std::nullopt);
    EXPECT_EQ(records[patient].priest, std::nullopt);
    EXPECT_FALSE(t.town().professions.workplaces.at(school).enabled);
}

TEST(Services, OnlyUnstaffedBuildingsWithVisitorsAreCleared) {
    ServiceTown t;
    const CitizenIndex v = t.kit.add_citizen(1, 1);
    const EntityId none = t.place({}, 0, 0);      // no workplace: cleared
    const EntityId empty = t.place({}, 4, 0);     // a workplace without workers: cleared
    const EntityId staffed = t.place({}, 8, 0);   // kept
    const EntityId unlisted = t.place({}, 12, 0); // not asked about: kept
    t.workplace(empty, t.teacher);
    t.workplace(staffed, t.teacher).workers = {v};
    // The same citizen visits all four buildings, so the different outcomes can come only from the
    // staff and from the list passed in. The unlisted building has no workplace either and would
    // be cleared if the function went through every record.
    for (EntityId b : {none, empty, staffed, unlisted}) t.town().attendances[b].visitors = {v};
    TownContext ctx = t.kit.context();
    clear_unstaffed_service_visitors(ctx, {none, empty, staffed});
    EXPECT_TRUE(t.town().attendances.at(none).visitors.empty());
    EXPECT_TRUE(t.town().attendances.at(empty).visitors.empty());
    EXPECT_EQ(t.town().attendances.at(staffed).visitors.size(), 1u);
    EXPECT_EQ(t.town().attendances.at(unlisted).visitors.size(), 1u);
}

TEST(Services, HappinessSourceActiveByKindStaffAndGoods) {
    struct Case {
        const char* name;
        std::int32_t kind;
        std::uint8_t mode;
        bool staffed;
        int workplace;  // 0 none, 1 without workers, 2 with workers
        bool enabled;
        bool goods;     // ale (the source's goods) in its inventory
        bool active;
    };
    // Read in pairs, the rows isolate one condition each: the two staffed rows with workers differ
    // only in the enabled flag, the last two only in the ale. The first row shows that mode 2
    // rules a source out even for kind 5, and the second that kind 5 otherwise skips the staff and
    // goods checks.
    const Case cases[] = {
        {"mode 2 is no source", 5, 2, false, 0, true, true, false},
        {"kind 5 whatever its staff and goods", 5, 1, true, 1, false, false, true},
        {"staffed with workers but disabled", 1, 0, true, 2, false, false, false},
        {"staffed without workers", 1, 0, true, 1, true, false, false},
        {"staffed, no workplace: passes", 1, 0, true, 0, true, false, true},
        {"staffed with workers, enabled", 1, 0, true, 2, true, false, true},
        {"consumes goods and holds them", 2, 1, false, 0, true, true, true},
        {"consumes goods and holds none", 2, 1, false, 0, true, false, false},
    };
    for (const Case& c : cases) {
        ServiceTown t;
        SiteTemplate st;
        // The goods are given as the flag 0x100, which ale carries and bread (0x20) does not.
        st.happiness = HappinessSettings{c.kind, 3, 0x100, static_cast<std::uint8_t>(c.staffed ? 1 : 0), c.mode};
        const EntityId b = t.place(st, 4, 4);
        if (c.workplace != 0) {
            Workplace& w = t.workplace(b, t.teacher);
            w.enabled = c.enabled;
            if (c.workplace == 2) w.workers = {t.kit.add_citizen(1, 1)};
        }
        // Bread is in stock in every case, so a check that accepted any goods at all would wrongly
        // pass the last row.
        t.kit.stock(t.town().sites.at(b).inventory, t.bread, 3);
        if (c.goods) t.kit.stock(t.town().sites.at(b).inventory, t.ale, 1);
        TownContext ctx = t.kit.context();
        EXPECT_EQ(happiness_source_active(ctx, b), c.active) << c.name;
    }
}

TEST(Services, HappinessAreaKindAboveFiveCountsAsFive) {
    struct Case {
        std::int32_t kind;
        std::optional<std::int32_t> radius;
        std::uint32_t area_kind;
        std::int16_t area_radius;
    };
    // A missing radius reaches the area hook as 0, and the negative kind -1 ends up in 5 just like
    // 7 does.
    const Case cases[] = {{3, 4, 3, 4}, {7, std::nullopt, 5, 0}, {-1, 2, 5, 2}};
    for (const Case& c : cases) {
        ServiceTown t;
        SiteTemplate st;
        st.happiness = HappinessSettings{c.kind, c.radius, 0, 0, 0};
        const EntityId b = t.place(st, 4, 6, 3, 3);  // centre cell (5, 7)
        TownContext ctx = t.kit.context();
        register_happiness_area(ctx, b, +1);
        // Held as a reference, so the same name shows the counter at 1 after adding and back at 0
        // after removing.
        const auto& at = t.town().town_map.area_counters[5 + 7 * 16];
        EXPECT_EQ(at[c.area_kind], 1) << c.kind;
        EXPECT_EQ(t.town().town_map.area_totals[c.area_kind], c.area_radius) << c.kind;
        register_happiness_area(ctx, b, -1);
        EXPECT_EQ(at[c.area_kind], 0) << c.kind;
    }
}

TEST(Services, VisitUsesOneFreeUnitOfTheFirstMatchingGoods) {
    struct Case {
        const char* name;
        std::vector<InventoryItem> before;
        std::vector<InventoryItem> after;
        bool counted;
    };
    // Materials: 0 bread (not the source's), 1 ale.
    const Case cases[] = {
        {"all matching goods reserved: nothing", {{1, 2, 2}, {0, 3, 0}}, {{1, 2, 2}, {0, 3, 0}}, false},
        {"one unit off", {{0, 3, 0}, {1, 2, 0}}, {{0, 3, 0}, {1, 1, 0}}, true},
        {"an emptied entry goes", {{1, 1, 0}, {0, 3, 0}}, {{0, 3, 0}}, true},
    };
    for (const Case& c : cases) {
        ServiceTown t;
        SiteTemplate st;
        st.happiness = HappinessSettings{1, 2, 0x100, 0, kHappinessConsumesGoods};
        const EntityId b = t.place(st, 4, 4);
        // Set directly to fix the order of the entries and their reserved counts, both of which
        // the result depends on.
        t.town().inventories[t.town().sites.at(b).inventory].items = c.before;
        TownContext ctx = t.kit.context();
        consume_happiness_goods(ctx, b);
        EXPECT_EQ(t.town().inventories[t.town().sites.at(b).inventory].items, c.after) << c.name;
        const auto category = *stock_category_of_flags(0x100);
        // Usage is counted only when a unit was really taken, so a visit that finds nothing free
        // leaves the counter at 0.
        EXPECT_EQ(t.town().production_counters.category_usage[category], c.counted ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace hm::game

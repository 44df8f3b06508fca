// The citizen pass on small towns: the visitor risk, the no-work icon, the
// character tree kept in step with the living, the message handlers and the
// removals at the end of the pass.
#include <gtest/gtest.h>

#include "hm/core/scratch.hpp"
#include "hm/game/passes/citizen_step.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/testkit/town_frame.hpp"
#include "action_levels.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

using test::level;

// Checks the citizen pass and the site machines on 16-cell towns whose records are set by hand.
// Most tests run update_citizens for one step of 1/60 s, or hand one message to its handler, and
// compare the records with worked-out values. Others hold a shared or combined computation against
// a plain one: the set table against single look-ups, the sweep against four scans, the reused
// action context against a fresh one. The last tests cover the kept scratch list and sites that
// leave the town around a machine run.
constexpr float kDt = 1.0f / 60.0f;

// The hooks and calls come from the same FrameTables, so a test that changes tables.calls before
// run() or deliver() changes what the pass calls. The town keeps its state between calls, while
// the context is made anew.
struct PassTown {
    TownKit kit{16};
    FrameTables tables;
    PassTown() {
        kit.hooks() = tables.hooks;
        kit.town().rules.floats[RuleKey::MaxHunger] = 100.0f;
        kit.town().rules.floats[RuleKey::MaxCold] = 100.0f;
    }
    void run() {
        // Whatever a test puts into a context of its own, such as removals or a temperature, does
        // not reach this one. Such tests build the context themselves and call the pass directly.
        TownContext ctx = kit.context();
        update_citizens(ctx, tables.calls, kDt);
    }
    // Hands one message of citizen `c` to its handler, as the pass does.
    void deliver(CitizenIndex c, ComponentMessage m) {
        TownContext ctx = kit.context();
        CitizenPass pass{ctx, kit.town().jobs, tables.calls};
        deliver_component_message(pass, c, m);
    }
};

TEST(CitizenPass, VisitorRiskRunsOutWithTheStep) {
    struct Case {
        Micros time;
        float risk_after;
        Micros time_after;
    };
    // A step of 1/60 s is 16,666 µs.
    const Case cases[] = {{10'000, 0.0f, 0}, {20'000, 0.25f, 3'334}, {16'666, 0.25f, 0}};
    // 10,000 µs is less than the step, so the risk falls to 0 and the time stops at 0 instead of
    // going negative. 20,000 − 16,666 leaves 3,334 and keeps the risk. At exactly 16,666 the time
    // reaches 0 but the risk stays, since the step did not overrun it.
    for (const Case& c : cases) {
        PassTown t;
        t.kit.town().trade_peak = {0.25f, c.time};
        t.run();
        EXPECT_EQ(t.kit.town().trade_peak.risk, c.risk_after) << c.time;
        EXPECT_EQ(t.kit.town().trade_peak.time, c.time_after) << c.time;
    }
}

// The icon is shown for a citizen without a workplace unless its profession has job_order_hiring.
// It must be settled for citizens that the pass does not step as well.
TEST(CitizenPass, NoWorkIconForEveryCitizenAndNoStepWithoutAnimationSet) {
    PassTown t;
    const std::uint64_t laborer = t.kit.add_profession("p:laborer");
    const std::uint64_t hunter = t.kit.add_profession("p:hunter");
    t.kit.town().profession_settings.professions[laborer].job_order_hiring = true;
    const CitizenIndex jobless = t.kit.add_citizen(3, 3, {30.0f, 0, hunter});
    const CitizenIndex exempt = t.kit.add_citizen(5, 5, {30.0f, 0, laborer});
    const CitizenIndex employed = t.kit.add_citizen(7, 7, {30.0f, 0, hunter});
    // Profession 7 lies outside the town's list. It must be read as not exempt, without looking
    // past the end of the list.
    const CitizenIndex unknown = t.kit.add_citizen(9, 9, {30.0f, 0, 7});
    auto& records = t.kit.town().agents.citizen_records;
    // Having a value is what counts for the icon; no site with this id is placed.
    records[employed].workplace = 1;
    // The two citizens that must end without the icon start with it, and the two that must end
    // with it start without, so an unchanged bit fails the test either way.
    records[exempt].status_bits = bits_of(CitizenStatus::Jobless);
    records[employed].status_bits = bits_of(CitizenStatus::Jobless);
    // Nobody of sex 1 has a shared character: the first citizen has no
    // animation set, is neither moved nor put into the tree, but its icon is
    // still worked out.
    t.kit.town().citizens[jobless].sex = 1;
    // Entry 0 belongs to sex 1 and entry 1 to sex 0, so the other three citizens keep their set.
    t.kit.town().shared_characters[0].reset();
    CharacterRecord& ch = t.kit.town().agents.character_records[jobless];
    ch.actions.levels.push_back(level(false, action::PlayAnimation{0, 1'000'000, 0}));
    t.run();
    EXPECT_EQ(records[jobless].status_bits & bits_of(CitizenStatus::Jobless), bits_of(CitizenStatus::Jobless));
    EXPECT_EQ(records[exempt].status_bits & bits_of(CitizenStatus::Jobless), 0u);
    EXPECT_EQ(records[employed].status_bits & bits_of(CitizenStatus::Jobless), 0u);
    EXPECT_EQ(records[unknown].status_bits & bits_of(CitizenStatus::Jobless), bits_of(CitizenStatus::Jobless));
    // The level is still waiting, which shows that the citizen's actions did not run.
    EXPECT_FALSE(ch.actions.levels.front().front().started);
    EXPECT_EQ(ch.tree_slot, -1);
    EXPECT_GE(t.kit.town().agents.character_records[exempt].tree_slot, 0);
}

// The pass keeps its set table's room from one pass to the next: a citizen
// whose shared character went away since the last pass must neither step
// nor keep its tree node, and one of the other sex keeps both.
TEST(CitizenPass, ASetLostSinceTheLastPassIsNotTakenFromTheLastPass) {
    PassTown t;
    const CitizenIndex lost = t.kit.add_citizen(3, 3);
    const CitizenIndex kept = t.kit.add_citizen(5, 5);
    t.kit.town().citizens[lost].sex = 1;
    t.kit.town().citizens[kept].sex = 0;
    auto& characters = t.kit.town().agents.character_records;
    // The first pass fills the set table and gives both citizens a node. Without it there would be
    // nothing stale for the second pass to pick up.
    t.run();
    ASSERT_GE(characters[lost].tree_slot, 0);
    ASSERT_GE(characters[kept].tree_slot, 0);
    t.kit.town().shared_characters[0].reset();
    // Both levels go in unstarted after the first pass, so the started flag tells who was stepped
    // in the second.
    characters[lost].actions.levels.push_back(level(false, action::PlayAnimation{0, 1'000'000, 0}));
    characters[kept].actions.levels.push_back(level(false, action::PlayAnimation{0, 1'000'000, 0}));
    t.run();
    // −1 means the character holds no node: losing the set releases it although the citizen is
    // still alive.
    EXPECT_EQ(characters[lost].tree_slot, -1);
    EXPECT_FALSE(characters[lost].actions.levels.front().front().started);
    EXPECT_GE(characters[kept].tree_slot, 0);
    EXPECT_TRUE(characters[kept].actions.levels.front().front().started);
}

// The pass looks the two shared characters' sets up once for all citizens;
// each citizen must get what its own look-up gives: both sexes, an entry
// missing, a set name the store lacks, fewer citizens than characters.
TEST(CitizenPass, SetTableEqualsTheLookUpOfEachCitizen) {
    struct Case {
        const char* name;
        std::size_t entries;      // shared-character entries kept
        bool drop_first;          // entry 0 reset
        const char* second_set;   // entry 1's set name
        std::size_t extra;        // characters past the citizen list
    };
    const Case cases[] = {
        {"both present", 2, false, nullptr, 0},
        {"sex 1 without entry", 2, true, nullptr, 0},
        {"unknown set name", 2, false, "no such set", 0},
        {"one entry only", 1, false, nullptr, 0},
        {"no entries", 0, false, nullptr, 0},
        {"characters past the citizens", 2, false, nullptr, 3},
    };
    for (const Case& c : cases) {
        PassTown t;
        for (int i = 0; i < 6; ++i) t.kit.add_citizen(2 + i, 3);
        Town& town = t.kit.town();
        // Citizens 0 and 3 get sex 1 and the other four sex 0, so both entries are asked for in
        // mixed order.
        for (std::size_t i = 0; i < town.citizens.size(); ++i) town.citizens[i].sex = i % 3 == 0 ? 1 : 0;
        // The set name is changed just where an entry 1 exists. The reset and the resize below are
        // guarded in the same spirit, so std::min keeps the resize from adding entries.
        if (c.second_set != nullptr && town.shared_characters.size() > 1 && town.shared_characters[1])
            town.shared_characters[1]->animation_set = c.second_set;
        if (c.drop_first && !town.shared_characters.empty()) town.shared_characters[0].reset();
        town.shared_characters.resize(std::min(town.shared_characters.size(), c.entries));
        // With 3 extra characters the table is asked for 9 entries while the town has 6 citizens.
        const std::size_t count = town.citizens.size() + c.extra;
        // The table starts with a left-over entry that claims a set with a null pointer. The call
        // has to overwrite it and bring the table to the asked size.
        std::vector<CitizenSet> table{CitizenSet{true, nullptr}};
        citizen_animation_sets(town, count, table);
        ASSERT_EQ(table.size(), count) << c.name;
        std::size_t present = 0;
        for (std::size_t k = 0; k < count; ++k) {
            // The single look-up is also asked for indices past the citizen list, and the table
            // must agree with it there.
            const CitizenSet one = citizen_animation_set(town, k);
            EXPECT_EQ(table[k].present, one.present) << c.name << " citizen " << k;
            EXPECT_EQ(table[k].set, one.set) << c.name << " citizen " << k;
            present += one.present ? 1 : 0;
        }
        // Two look-ups that both found nothing would agree too, so the cases with both entries
        // must find a set for all 6 citizens and for none of the extra characters. The unknown set
        // name counts as present as well: presence follows the entry, not whether the store knows
        // the name.
        if (c.entries == 2 && !c.drop_first) {
            EXPECT_EQ(present, town.citizens.size()) << c.name;
        }
    }
}

TEST(CitizenPass, NodeOfTheDeadIsFreedAndReusedByTheNextCitizen) {
    PassTown t;
    const CitizenIndex a = t.kit.add_citizen(3, 3);
    const CitizenIndex b = t.kit.add_citizen(5, 5);
    t.run();
    // This refers to the whole list and not to one character, so it stays good when add_citizen
    // lengthens the list below.
    auto& characters = t.kit.town().agents.character_records;
    // The slot number is copied now because the next pass sets the character's own to −1.
    const std::int32_t node_a = characters[a].tree_slot;
    ASSERT_GE(node_a, 0);
    ASSERT_NE(characters[b].tree_slot, node_a);
    t.kit.town().citizens[a].alive = false;
    // The newcomer has no node when the second pass begins. It can get the dead citizen's slot
    // because the pass frees nodes before it adds new ones; adding first would put it elsewhere.
    const CitizenIndex c = t.kit.add_citizen(7, 7);
    t.run();
    EXPECT_EQ(characters[a].tree_slot, -1);
    EXPECT_EQ(characters[c].tree_slot, node_a);
    EXPECT_EQ(t.kit.town().characters.tree.slots[static_cast<std::size_t>(node_a)].id, c);
}

TEST(CitizenPass, ActionsRunAndTheirMessagesAreDeliveredInOrder) {
    PassTown t;
    const std::uint64_t hut = t.kit.building("hut", 1, 1);
    SiteTemplate st;
    st.entity_template = hut;
    const EntityId site = t.kit.place_site(t.kit.add_site_template(st), 10, 10);
    const CitizenIndex c = t.kit.add_citizen(3, 3);
    const CitizenIndex d = t.kit.add_citizen(4, 4);
    // Component type 3 addresses the building side of a site, type 1 the citizen itself. The
    // clothes message names no entity, as it is meant for its sender.
    const ComponentMessage build{.entity_present = 1, .entity = site, .message = 0, .component_type = 3};
    const ComponentMessage clothes{.message = 7, .component_type = 1};
    auto& characters = t.kit.town().agents.character_records;
    // The last level runs first.
    characters[c].actions.levels.push_back(level(false, action::SendComponentMessage{clothes}));
    characters[c].actions.levels.push_back(level(false, action::SendComponentMessage{build}));
    characters[d].actions.levels.push_back(level(false, action::SendComponentMessage{build}));
    t.run();
    // Two citizens send one build message each, so the progress is 2.
    EXPECT_EQ(t.kit.town().sites.at(site).build_progress, 2);
    EXPECT_EQ(t.kit.town().agents.citizen_records[c].clothing, 2);
    // Both levels of the first citizen finish within a single pass, and finished levels are taken
    // off.
    EXPECT_TRUE(characters[c].actions.levels.empty());
}

// A citizen's displayed heading turns toward its target in the pass, by the
// smoothing factor, between its actions and its step forward.
TEST(CitizenPass, CitizensTurnTowardTheirTarget) {
    PassTown t;
    const CitizenIndex c = t.kit.add_citizen(3, 3);
    CharacterTurn& turn = t.kit.town().agents.character_records[c].turn;
    turn.target_yaw = 90.0f;
    turn.smoothing = 0.5f;
    // From 0 with factor 0.5 the heading covers half the way to 90 and reaches 45. The second pass
    // covers half of the remaining 45 and reaches 67.5. These values are exact in binary, so plain
    // equality works.
    t.run();
    EXPECT_EQ(t.kit.town().agents.character_records[c].turn.displayed_yaw, 45.0f);
    t.run();
    EXPECT_EQ(t.kit.town().agents.character_records[c].turn.displayed_yaw, 67.5f);
}

TEST(CitizenPass, GoodsNoStorageTakesStayInTheCarriersHands) {
    PassTown t;
    const std::uint64_t logs = t.kit.add_material("logs", 0x20, 1);
    const EntityId store = t.kit.place_storage(8, 8, 1, 1, 0);
    // The drop-off action names its target by inventory id, not by the id of the storage site, so
    // the id is read from the site first.
    const std::uint64_t inventory = t.kit.town().sites.at(store).inventory;
    const CitizenIndex c = t.kit.add_citizen(3, 3);
    t.kit.town().agents.citizen_records[c].carried = {{logs, 5, 0}};
    t.kit.town().agents.character_records[c].actions.levels.push_back(
        level(false, action::DropOffRawMaterial{.storage = static_cast<std::int64_t>(inventory), .redirect = true}));
    // The action ends although nothing could be put down. The 5 logs must be neither lost nor
    // doubled: still carried, and absent from the storage.
    t.run();
    EXPECT_EQ(t.kit.town().agents.citizen_records[c].carried, (std::vector<InventoryItem>{{logs, 5, 0}}));
    EXPECT_TRUE(t.kit.town().inventories[inventory].items.empty());
    EXPECT_TRUE(t.kit.town().agents.character_records[c].actions.levels.empty());
}

// The whole record is compared after each message, so a handler that touches a field beyond those
// listed for its message fails too.
TEST(CitizenMessages, CitizenComponentMessages) {
    struct Case {
        const char* name;
        std::int32_t message;
        std::int32_t value;
        bool sick;
        float medicine_months;  // rule 300; 0 leaves the key out
    };
    const Case cases[] = {
        {"tool", 1, 5, false, 0},       {"healer", 3, 0, false, 0},       {"medicine", 5, 0, true, 0.5f},
        {"no medicine rule", 5, 0, true, 0}, {"healthy medicine", 5, 0, false, 0.5f}, {"clothes", 6, 0, false, 0},
        {"warm clothes", 7, 0, false, 0}, {"loitered", 8, 0, false, 0},     {"unknown", 9, 0, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PassTown t;
        t.kit.town().rules.floats[RuleKey::ClothingMonths] = 2.0f;  // clothing lasts two months
        // The key is left out entirely for 0, since a missing rule is the case to be tested and
        // not a rule of zero.
        if (k.medicine_months != 0) t.kit.town().rules.floats[RuleKey::MedicineMonths] = k.medicine_months;
        const CitizenIndex c = t.kit.add_citizen(3, 3);
        CitizenRecord& r = t.kit.town().agents.citizen_records[c];
        // The record starts with values that each message can change: the missing-tool bit, 2 tool
        // uses, health 1.0 and a running disease time.
        r.status_bits = bits_of(CitizenStatus::NoTool);
        r.tool_uses = 2;
        r.health = 1.0f;
        r.disease_left = 500'000'000;
        // Disease 0 counts as being ill. A healthy citizen keeps the field as a new record has it.
        if (k.sick) r.disease = 0;
        // A copy is needed here, as r refers to the record that the handler is about to change.
        const CitizenRecord before = r;
        t.deliver(c, {.message = k.message, .value_38 = k.value, .component_type = 1});
        CitizenRecord want = before;
        switch (k.message) {
            case 1:
                want.status_bits = 0;
                // The message's 5 uses are added to the 2 left, giving 7, while the status takes
                // the 5 itself.
                want.tool_uses = 7;
                want.tool_status = 5;
                break;
            case 3:
                want.health_events = bits_of(HealthEvent::Treated);
                want.health = 1.5f;
                break;
            case 5:
                // A month is 300,000,000 µs, so half a month of medicine takes 150,000,000 off and
                // leaves 350,000,000. For a healthy citizen, or without the rule, the time stays
                // as it was.
                if (k.sick && k.medicine_months != 0) want.disease_left = 500'000'000 - 150'000'000;
                break;
            case 6:
            case 7:
                // Message 6 gives clothing 1 and message 7 clothing 2.
                want.clothing = want.clothing_status = k.message - 5;
                // Two months of 300,000,000 µs each.
                want.clothing_remaining = 600'000'000;
                want.flags = 0x800;
                break;
            case 8:
                want.flags = 0x40000;
                break;
            // Covers the unknown message 9, which must leave the record as it was.
            default:
                break;
        }
        EXPECT_EQ(r, want);
    }
}

TEST(CitizenMessages, WarmingUpNeedsWarmthOrFuel) {
    struct Case {
        float temperature;
        std::int32_t fuel;
        float cold_after;
    };
    // The house needs 5 degrees. At 10 it warms without fuel, at 0 it warms with 3 units of fuel,
    // and at 0 with none the cold stays at 40.
    const Case cases[] = {{10.0f, 0, 0.0f}, {0.0f, 3, 0.0f}, {0.0f, 0, 40.0f}};
    for (const Case& k : cases) {
        PassTown t;
        const EntityId home = t.kit.place(t.kit.building("house", 1, 1), 8, 8);
        t.kit.town().building_records[home] = ResidenceRecord{.fuel = k.fuel, .warmth_threshold = 5.0f};
        const CitizenIndex c = t.kit.add_citizen(3, 3);
        t.kit.town().agents.citizen_records[c].cold = 40.0f;
        // The temperature is part of the context, so the pass is built here instead of through
        // deliver().
        TownContext ctx = t.kit.context({.temperature = k.temperature});
        CitizenPass pass{ctx, t.kit.town().jobs, t.tables.calls};
        deliver_component_message(pass, c, {.entity_present = 1, .entity = home, .message = 0, .component_type = 1});
        EXPECT_EQ(t.kit.town().agents.citizen_records[c].cold, k.cold_after) << k.temperature << " " << k.fuel;
        // Without the entity the message is dropped.
        t.kit.town().agents.citizen_records[c].cold = 40.0f;
        deliver_component_message(pass, c, {.entity_present = 0, .entity = home, .message = 0, .component_type = 1});
        EXPECT_EQ(t.kit.town().agents.citizen_records[c].cold, 40.0f);
    }
}

TEST(CitizenMessages, BuildAlwaysCountsDemolitionOnlyWithItsComponent) {
    PassTown t;
    const std::uint64_t hut = t.kit.building("hut", 1, 1);
    SiteTemplate plain;
    plain.entity_template = hut;
    // The second template differs from the first just in its demolition tag. A tag of 0 is still a
    // tag, so having one is what gives a site the demolition component.
    SiteTemplate torn = plain;
    torn.demolition_tag = 0;
    const EntityId a = t.kit.place_site(t.kit.add_site_template(plain), 4, 4);
    const EntityId b = t.kit.place_site(t.kit.add_site_template(torn), 8, 8);
    const CitizenIndex c = t.kit.add_citizen(3, 3);
    // Each site gets four messages: a build, a demolition, a type 3 message with another number,
    // and a build without its entity. The build counts on both sites and the demolition on the
    // second alone; the last two change nothing, so the progress stays at 1.
    for (const EntityId e : {a, b}) {
        t.deliver(c, {.entity_present = 1, .entity = e, .message = 0, .component_type = 3});
        t.deliver(c, {.entity_present = 1, .entity = e, .message = 0, .component_type = 4});
        t.deliver(c, {.entity_present = 1, .entity = e, .message = 1, .component_type = 3});
        t.deliver(c, {.entity_present = 0, .entity = e, .message = 0, .component_type = 3});
    }
    // A message to an entity without a site changes nothing.
    t.deliver(c, {.entity_present = 1, .entity = 999, .message = 0, .component_type = 3});
    const Town& town = t.kit.town();
    EXPECT_EQ(town.sites.at(a).build_progress, 1);
    EXPECT_EQ(town.sites.at(b).build_progress, 1);
    EXPECT_FALSE(town.sites.at(a).demolition.has_value());
    EXPECT_EQ(town.sites.at(b).demolition->count, 1);
}

TEST(CitizenMessages, TaskOfAMissingJobOrResourceAndFishingChangeNothing) {
    PassTown t;
    const CitizenIndex c = t.kit.add_citizen(3, 3);
    // Full copies taken before the messages, so that a change anywhere in the jobs or the citizen
    // records is noticed at the end.
    const JobRegistry jobs = t.kit.town().jobs;
    const std::vector<CitizenRecord> records = t.kit.town().agents.citizen_records;
    // No job 42 exists. Both task messages must look for it and give up without creating an entry.
    t.deliver(c, {.message = 0, .value_38 = 42, .value_3c = 0, .component_type = 7});
    t.deliver(c, {.message = 1, .value_38 = 42, .value_3c = 0, .component_type = 7});
    t.deliver(c, {.entity_present = 1, .entity = 0, .message = 0, .component_type = 18});
    t.deliver(c, {.message = 0, .component_type = 40});
    // A natural resource gone from the placed list (a stale id from a save).
    t.deliver(c, {.entity_present = 1, .entity = 9999, .message = 0, .component_type = 8});
    EXPECT_EQ(t.kit.town().jobs, jobs);
    EXPECT_EQ(t.kit.town().agents.citizen_records, records);
}

TEST(CitizenPass, RemovalsDieOnceAndSkipTheDead) {
    PassTown t;
    const CitizenIndex a = t.kit.add_citizen(3, 3);
    const CitizenIndex b = t.kit.add_citizen(5, 5);
    t.kit.town().citizens[b].alive = false;
    TownContext ctx = t.kit.context();
    // The list names one citizen twice and one who is already dead. The first a dies, b is
    // skipped, and the second a is skipped because it is dead by then, so one entry reaches the
    // dead list.
    ctx.removals = {a, b, a};
    update_citizens(ctx, t.tables.calls, kDt);
    // The pass empties the list, so a later pass with the same context would not handle the
    // entries again.
    EXPECT_TRUE(ctx.removals.empty());
    ASSERT_EQ(t.kit.town().dead.size(), 1u);
    EXPECT_EQ(t.kit.town().dead[0], (DeadCitizen{a, static_cast<std::uint32_t>(DeathCause::Removal)}));
}


// The sweep before the steps replaces four scans: the no-work icon over the
// records, the adult flags, the release of the absent characters' nodes and
// the nodes of the present ones without. The four scans as they were:
void four_scans(Town& town, const PassCalls& calls, const std::vector<CitizenSet>& sets,
                std::vector<std::uint8_t>& adult) {
    const auto& professions = town.profession_settings.professions;
    for (CitizenRecord& r : town.agents.citizen_records) {
        // Without a profession list the table's no_profession decides for all citizens. With a
        // list it is overridden, and a profession outside the list counts as not exempt.
        bool exempt = calls.no_profession != 0;
        if (!professions.empty()) exempt = r.profession < professions.size() && professions[r.profession].job_order_hiring;
        if (!r.workplace && !exempt)
            r.status_bits |= bits_of(CitizenStatus::Jobless);
        else
            r.status_bits &= ~bits_of(CitizenStatus::Jobless);
    }
    const float child_age = rule_value(town.rules, RuleKey::AdultAge);
    // The two lists may differ in length, and the flags cover the indices that both have.
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    adult.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const CitizenBase& b = town.citizens[k];
        // An age of exactly the limit counts as adult; a citizen with a school does not, whatever
        // its age.
        adult[k] = b.alive && b.age >= child_age && !town.agents.citizen_records[k].school ? 1 : 0;
    }
    auto& characters = town.agents.character_records;
    // The set is asked first. A character past the citizen list has none, so the citizen list is
    // not read out of range.
    const auto present = [&](std::size_t k) { return sets[k].present && town.citizens[k].alive; };
    // All releases come before the first add in the next loop. A node freed by a late character
    // can therefore go to an earlier one, and the sweep has to give the same slots.
    for (std::size_t k = 0; k < characters.size(); ++k) {
        if (!present(k) && characters[k].tree_slot >= 0) release_character_node(town.characters, characters[k], calls);
    }
    for (std::size_t k = 0; k < characters.size(); ++k) {
        // Any negative slot means no node, not just −1.
        if (!present(k) || characters[k].tree_slot >= 0) continue;
        characters[k].tree_slot =
            calls.character_tree_add(town.characters, 0, k, characters[k].position, characters[k].radius);
    }
}

// A small pseudo-random source for the test towns (the same towns twice).
struct Draw {
    // Equal seeds give equal sequences, which is what lets two towns be built alike. The
    // multiplication wraps in 32 unsigned bits.
    std::uint32_t s;
    std::uint32_t operator()(std::uint32_t n) {
        s = s * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat after short periods in a generator of
        // this kind. The result lies in 0 to n − 1, so n must not be 0.
        return (s >> 8) % n;
    }
};

// Both towns are built and changed alike; the sweep runs on one, the four
// scans on the other, for several rounds in which citizens die, are born,
// lose their set, take or leave work and school.
TEST(CitizenPass, SweepEqualsTheFourScansItReplaces) {
    struct Case {
        const char* name;
        bool professions;      // the town has a profession list
        std::uint8_t no_profession;
    };
    const Case cases[] = {{"professions", true, 0}, {"no professions, icon for all", false, 0},
                          {"no professions, exempt", false, 1}};
    // Counts how often a character gives up its node while an earlier one waits for one. The check
    // at the end makes sure that this case really came up, since without it the order of frees and
    // adds would not be tested.
    std::size_t releases_before_adds = 0;
    for (const Case& c : cases) {
        // 3 cases with 12 seeds and 5 rounds make 180 comparisons.
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            PassTown a;
            PassTown b;
            // Runs once for each town with a generator seeded afresh, so both draw the same
            // numbers. A draw added here or in change() alters the towns but keeps them equal.
            const auto build = [&](PassTown& t) {
                Town& town = t.kit.town();
                town.rules.floats[RuleKey::AdultAge] = 14.0f;
                t.tables.calls.no_profession = c.no_profession;
                if (c.professions) {
                    const std::uint64_t laborer = t.kit.add_profession("p:laborer");
                    t.kit.add_profession("p:hunter");
                    town.profession_settings.professions[laborer].job_order_hiring = true;
                }
                Draw d{seed};
                for (int i = 0; i < 20; ++i) {
                    // About a third of the citizens each get 8, 14 and 40. 14 is exactly the adult
                    // age, so the edge of the comparison is met as well.
                    const float age = d(3) == 0 ? 8.0f : d(2) == 0 ? 14.0f : 40.0f;
                    // The four values of the last draw stand against two added professions, so
                    // citizens can also name one outside the list.
                    t.kit.add_citizen(1 + static_cast<std::int32_t>(d(14)), 1 + static_cast<std::int32_t>(d(14)),
                                      {age, static_cast<std::uint8_t>(d(2)), d(4)});
                }
            };
            const auto change = [&](PassTown& t, std::uint32_t round) {
                Town& town = t.kit.town();
                // The seed depends on the round, so the changes differ from round to round but are
                // the same for both towns.
                Draw d{seed * 977u + round};
                for (std::size_t k = 0; k < town.citizens.size(); ++k) {
                    CitizenRecord& r = town.agents.citizen_records[k];
                    // Five of the eight values change something; the other three leave the citizen
                    // as it is.
                    switch (d(8)) {
                        case 0: town.citizens[k].alive = false; break;
                        case 1: r.workplace = d(2) == 0 ? std::optional<EntityId>{} : std::optional<EntityId>{3}; break;
                        case 2: r.school = d(2) == 0 ? std::optional<EntityId>{} : std::optional<EntityId>{4}; break;
                        // Flipping the bit leaves a wrong icon behind, so the sweep has to clear
                        // it as well as set it.
                        case 3: r.status_bits ^= bits_of(CitizenStatus::Jobless); break;
                        // The character forgets its node without releasing it. The slot becomes −1
                        // or −2, and both must be treated as having none.
                        case 4: town.agents.character_records[k].tree_slot = -1 - static_cast<std::int32_t>(d(2)); break;
                        default: break;
                    }
                }
                // Up to three citizens are added, with no node yet.
                for (std::uint32_t i = d(4); i > 0; --i)
                    t.kit.add_citizen(1 + static_cast<std::int32_t>(d(14)), 1 + static_cast<std::int32_t>(d(14)));
                // Citizens of sex 1 lose their character entry, and later
                // get it back.
                if (round == 2 && !town.shared_characters.empty()) town.shared_characters[0].reset();
            };
            build(a);
            build(b);
            // The left-over values and the length of 2 must not show in the sweep's result, which
            // has to be resized and fully written.
            std::vector<std::uint8_t> adult_a{9, 9};
            std::vector<std::uint8_t> adult_b;
            for (std::uint32_t round = 0; round < 5; ++round) {
                Town& ta = a.kit.town();
                Town& tb = b.kit.town();
                std::vector<CitizenSet> sets_a;
                std::vector<CitizenSet> sets_b;
                citizen_animation_sets(ta, ta.agents.character_records.size(), sets_a);
                citizen_animation_sets(tb, tb.agents.character_records.size(), sets_b);
                // This looks at the state before either side has run, because the scans change the
                // slots it reads. The sets and citizens of town b are enough, since town a is
                // equal at this point.
                for (std::size_t k = 0; k < sets_b.size(); ++k) {
                    const bool present = sets_b[k].present && tb.citizens[k].alive;
                    const bool released = !present && tb.agents.character_records[k].tree_slot >= 0;
                    if (released) {
                        // A loop that freed and added character by character would serve j before
                        // k's node was free, and so would pick a different slot for j.
                        for (std::size_t j = 0; j < k; ++j)
                            if (sets_b[j].present && tb.citizens[j].alive && tb.agents.character_records[j].tree_slot < 0)
                                ++releases_before_adds;
                    }
                }
                sweep_citizens_before_steps(ta, a.tables.calls, sets_a, adult_a);
                four_scans(tb, b.tables.calls, sets_b, adult_b);
                const std::string where = std::string(c.name) + " seed " + std::to_string(seed) + " round " +
                                          std::to_string(round);
                ASSERT_EQ(adult_a, adult_b) << where;
                ASSERT_EQ(ta.agents.citizen_records, tb.agents.citizen_records) << where;
                // The whole tree is compared and not just the slots, so a difference left inside
                // it shows in the round where it arises.
                ASSERT_EQ(ta.characters.tree, tb.characters.tree) << where;
                for (std::size_t k = 0; k < ta.agents.character_records.size(); ++k)
                    ASSERT_EQ(ta.agents.character_records[k].tree_slot, tb.agents.character_records[k].tree_slot)
                        << where << " character " << k;
                // The changes come after the comparison, so round 0 tests the towns as they were
                // built and the changes of the last round are not compared.
                change(a, round);
                change(b, round);
            }
        }
    }
    // Nodes freed by one character and taken by an earlier one: the order
    // of the frees and the adds decides which node it gets.
    EXPECT_GT(releases_before_adds, 20u);
}

// The context of a citizen's step is made once per pass and readied for
// each citizen; readied after any other citizen's step, it must hold what a
// fresh context of that citizen holds, built as the pass built it before.
CitizenActionContext fresh_context(CitizenPass& pass, CitizenIndex k) {
    Town& town = pass.ctx.town;
    const auto& professions = town.profession_settings.professions;
    CitizenActionContext actx = make_citizen_action_context(pass);
    actx.citizen = k;
    CitizenRecord& record = town.agents.citizen_records[k];
    // The injury data is filled in when the citizen has a job, the job exists and its profession
    // is in the list. Otherwise it stays as make_citizen_action_context left it.
    if (record.job >= 0) {
        const auto job = town.jobs.works.find(record.job);
        if (job != town.jobs.works.end() && job->second.profession < professions.size()) {
            const ProfessionEntry& p = professions[job->second.profession];
            actx.injury = {true, job->second.profession, p.injury_factor, p.injury_rate};
        }
    }
    actx.map = MoveMap{town.town_map.cell_types, town.town_map.side(), &town.agents.path_finder, town.agents.regions};
    actx.town_map = &town.town_map;
    actx.accident = record.accident;
    actx.work_time = record.work_time;
    // This moves the goods out of the citizen's record, as the real step does. The caller has to
    // put them back before the record is used again.
    actx.carried.items = std::move(record.carried);
    actx.carried.capacity = record.capacity;
    actx.tool_uses = record.tool_uses;
    actx.shown_tool = record.shown_tool;
    return actx;
}

// The injury chances are compared as a work action reads them, which works
// them out.
void expect_same_context(CitizenActionContext& x, CitizenActionContext& y, CitizenIndex k) {
    // These three are compared by address: both contexts must work on the same objects and not on
    // equal copies.
    EXPECT_EQ(&x.rng, &y.rng) << k;
    EXPECT_EQ(&x.inventories, &y.inventories) << k;
    EXPECT_EQ(&x.animations, &y.animations) << k;
    // For the views of the map, the same start and the same length mean the same memory.
    EXPECT_EQ(x.map.cell_types.data(), y.map.cell_types.data()) << k;
    EXPECT_EQ(x.map.cell_types.size(), y.map.cell_types.size()) << k;
    EXPECT_EQ(x.map.width, y.map.width) << k;
    EXPECT_EQ(x.map.path_finder, y.map.path_finder) << k;
    EXPECT_EQ(x.map.regions.data(), y.map.regions.data()) << k;
    EXPECT_EQ(x.map.regions.size(), y.map.regions.size()) << k;
    EXPECT_EQ(x.town_map, y.town_map) << k;
    const InjuryChance& xi = injury_chance(x);
    const InjuryChance& yi = injury_chance(y);
    EXPECT_EQ(xi.on, yi.on) << k;
    EXPECT_EQ(xi.profession, yi.profession) << k;
    EXPECT_EQ(xi.factor, yi.factor) << k;
    EXPECT_EQ(xi.rate, yi.rate) << k;
    EXPECT_EQ(x.accident, y.accident) << k;
    EXPECT_EQ(x.work_time, y.work_time) << k;
    EXPECT_EQ(x.queue.size(), y.queue.size()) << k;
    EXPECT_EQ(x.messages, y.messages) << k;
    EXPECT_EQ(x.consumed, y.consumed) << k;
    EXPECT_EQ(x.carried, y.carried) << k;
    EXPECT_EQ(x.tool_uses, y.tool_uses) << k;
    EXPECT_EQ(x.shown_tool, y.shown_tool) << k;
    EXPECT_EQ(x.resource_flags, y.resource_flags) << k;
    EXPECT_EQ(x.transfer_goods, y.transfer_goods) << k;
    EXPECT_EQ(x.deliver_carried_goods, y.deliver_carried_goods) << k;
    EXPECT_EQ(x.town_ctx, y.town_ctx) << k;
    EXPECT_EQ(x.citizen, y.citizen) << k;
}

TEST(CitizenPass, ReadiedContextEqualsAFreshOne) {
    PassTown t;
    Town& town = t.kit.town();
    const std::uint64_t logs = t.kit.add_material("logs", 0x20, 1);
    const std::uint64_t miner = t.kit.add_profession("p:miner");
    const std::uint64_t hunter = t.kit.add_profession("p:hunter");
    // The miner gets a factor and a rate, the hunter a rate alone, so an injury chance left from
    // one does not pass for the other's.
    town.profession_settings.professions[miner].injury_factor = 2.0f;
    town.profession_settings.professions[miner].injury_rate = 0.5f;
    town.profession_settings.professions[hunter].injury_rate = 0.25f;
    town.jobs.works[11].profession = miner;
    town.jobs.works[12].profession = hunter;
    town.jobs.works[13].profession = 40;  // outside the profession list
    // Jobs: none, a missing one, one outside the list, two real ones; with
    // and without an accident, goods, tool uses and a shown tool.
    const JobId jobs[] = {kNoJob, 99, 13, 11, 12, 11};
    // The remainders spread the cases: citizens 0 and 3 carry nothing, and 1, 3 and 5 have an
    // accident and a shown tool. Citizen 5, for example, carries 5 logs, has a capacity of 10 and
    // 5 tool uses.
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
        const CitizenIndex c = t.kit.add_citizen(2 + static_cast<std::int32_t>(i), 3);
        CitizenRecord& r = town.agents.citizen_records[c];
        r.job = jobs[i];
        if (i % 2 == 1) r.accident = i;
        r.work_time = static_cast<Micros>(i * 1000);
        if (i % 3 != 0) r.carried = {{logs, static_cast<std::int32_t>(i), static_cast<std::int32_t>(i % 2)}};
        r.capacity = static_cast<std::int32_t>(5 + i);
        r.tool_uses = static_cast<std::int32_t>(i);
        r.shown_tool = i % 2 == 0 ? -1 : static_cast<std::int32_t>(i);
    }
    TownContext ctx = t.kit.context();
    CitizenPass pass{ctx, town.jobs, t.tables.calls};
    // One context serves all citizens in both rounds, as it does in a pass, so anything that
    // readying fails to reset stays visible.
    CitizenActionContext kept = make_citizen_action_context(pass);
    for (int round = 0; round < 2; ++round) {
        for (CitizenIndex k = 0; k < town.citizens.size(); ++k) {
            // What another citizen's step leaves in the kept context.
            kept.citizen = 77;
            // The values below are chosen to differ from those of the test's citizens. The lists
            // get an entry each, so it shows if readying does not empty them.
            kept.injury = {true, 5, 3.0f, 4.0f};
            kept.map = MoveMap{};
            kept.accident = 8;
            kept.work_time = 123;
            kept.queue.push_back(action::PlayAnimation{});
            kept.messages.push_back(ComponentMessage{.message = 3});
            kept.consumed.emplace_back(1, 2);
            kept.carried = Inventory{{{logs, 9, 9}}, 99, 7};
            kept.tool_uses = 42;
            kept.shown_tool = 3;

            CitizenActionContext fresh = fresh_context(pass, k);
            // fresh_context has taken the goods out of the record. A copy goes back so that the
            // readied context finds the same goods to take.
            town.agents.citizen_records[k].carried = fresh.carried.items;
            ready_citizen_action_context(kept, k);
            expect_same_context(kept, fresh, k);
            // Readying moves the goods out instead of copying them: during a step they lie in the
            // context alone.
            EXPECT_TRUE(town.agents.citizen_records[k].carried.empty());
            // The goods return to the record, so the second round meets the same citizens as the
            // first.
            town.agents.citizen_records[k].carried = std::move(kept.carried.items);
        }
    }
}

// A kept list hands its room to the next run of the same use and leaves the
// caller's list empty; a run nested in another on the thread gets a list of
// its own, and the outer run's room stays where it is.
TEST(KeptList, RoomGoesToTheNextRunAndANestedRunHasItsOwn) {
    // A type declared just as a tag. Together with the element type it names the use, so this test
    // shares its kept room with no other.
    struct Use;
    std::vector<int> first;
    {
        const core::KeptList<int, Use> kept(first);
        // Filling the list makes the room that is handed on when kept goes out of scope at the
        // closing brace.
        first.assign(100, 1);
    }
    EXPECT_TRUE(first.empty());
    std::vector<int> second;
    {
        const core::KeptList<int, Use> kept(second);
        // The new list was empty and without room of its own, so a capacity of 100 must come from
        // the run before.
        EXPECT_GE(second.capacity(), 100u);
        const int* room = second.data();
        std::vector<int> nested;
        {
            const core::KeptList<int, Use> inner(nested);
            // The outer run still holds the kept room, so the nested one starts with none.
            EXPECT_EQ(nested.capacity(), 0u);
            nested.push_back(5);
        }
        // The nested list keeps its contents after its run, unlike the outer lists, which come
        // back empty.
        EXPECT_EQ(nested, std::vector<int>{5});
        // The same address shows that the nested run neither moved nor replaced the outer list's
        // memory.
        EXPECT_EQ(second.data(), room);
    }
    EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// Every action of the first site takes the second site away.
bool remove_second(TownContext& ctx, JobRegistry&, EntityId building, std::uint8_t) {
    // Acts for the first site alone, and the size check keeps it from erasing past the end when it
    // is called again for the first site's other machines.
    if (building == ctx.town.sites.begin()->first && ctx.town.sites.size() > 1)
        ctx.town.sites.erase(std::next(ctx.town.sites.begin()));
    return true;
}

TEST(SiteMachines, ASiteRemovedByAnEarlierMachineIsPassedOver) {
    testkit::TownKit kit{16};
    SiteActionTable actions;
    // Every action code gets the same function, so the test does not depend on which actions the
    // machines choose.
    for (std::size_t c = 0; c < kSiteActionCodes; ++c) actions.set(static_cast<SiteAction>(c), &remove_second);
    // The hooks keep a pointer to this local table, so the table has to live until the machines
    // have run.
    kit.hooks().site_actions = &actions;
    SiteTemplate st;
    st.entity_template = kit.building("hut", 1, 1);
    // Three machines per site give the run more work listed for the second site at the time the
    // first one removes it.
    st.machine_kinds = {MachineKind::ClearArea, MachineKind::Build, MachineKind::Residence};
    const std::uint64_t tmpl = kit.add_site_template(st);
    const EntityId a = kit.place_site(tmpl, 2, 2);
    const EntityId b = kit.place_site(tmpl, 6, 6);
    TownContext ctx = kit.context();
    // The second site vanishes while the run is under way. Its machines must be passed over
    // without touching the erased entry, and the first site must come through.
    run_site_machines(ctx, kit.town().jobs, 16'666);
    EXPECT_TRUE(kit.town().sites.contains(a));
    EXPECT_FALSE(kit.town().sites.contains(b));
    // The run leaves its step in the context.
    EXPECT_EQ(ctx.elapsed, 16'666);
}

// The machines' pass drops the workplaces whose site has left the town,
// wherever they fall among the sites that stay, and keeps the others whole.
TEST(SiteMachines, WorkplacesOfSitesNoLongerInTheTownAreDropped) {
    testkit::TownKit kit{16};
    SiteTemplate st;
    st.entity_template = kit.building("hut", 1, 1);
    const std::uint64_t tmpl = kit.add_site_template(st);
    std::vector<EntityId> ids;
    // The sites stand at columns 1, 4, 7, 10 and 13, which all fit into the 16 columns.
    for (std::int32_t i = 0; i < 5; ++i) ids.push_back(kit.place_site(tmpl, 1 + 3 * i, 2));
    Town& town = kit.town();
    // Each workplace carries its own id as its limit, so a record that ends up under another id is
    // noticed.
    for (const EntityId id : ids) town.professions.workplaces[id].default_limit = static_cast<std::int32_t>(id);
    // This workplace never had a site. Its id lies past those of all the sites, so the clean-up
    // must go on after the last site.
    town.professions.workplaces[ids.back() + 10].default_limit = 1;
    // Gone: the first, a middle one and the last site, and one past them all.
    for (const std::size_t k : {0u, 2u, 4u}) town.sites.erase(ids[k]);
    TownContext ctx = kit.context();
    run_site_machines(ctx, town.jobs, 16'666);
    std::vector<EntityId> kept;
    for (const auto& [id, w] : town.professions.workplaces) {
        kept.push_back(id);
        EXPECT_EQ(w.default_limit, static_cast<std::int32_t>(id));
    }
    // Sites 1 and 3 remain, each between two that are gone, which covers a drop at the start, in
    // the middle and at the end.
    EXPECT_EQ(kept, (std::vector<EntityId>{ids[1], ids[3]}));
}

}  // namespace
}  // namespace hm::game

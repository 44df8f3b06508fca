// Workplace jobs on a test town: the job each workplace gets, the forester's
// switches, a trading post's set-up, orchard tending and the copy of the
// per-profession job lists.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

// How a test site is staffed: None leaves it without a workplace record, NoProfession gives it a
// workplace whose profession is empty, Farmer one that names the farmer. The first two are kept
// apart because the builders must cope with both.
enum class Staff { None, NoProfession, Farmer };

// A town with one site template, whose sites are put at (4, 4). The template has an orchard
// machine, but place() adds no field, orchard or trade part, so a test that needs one sets it on
// the site afterwards.
struct WorkplaceTown : BuildingTown {
    std::uint64_t tmpl = site_template({MachineKind::Build, MachineKind::Orchard}, 3, 4);
    EntityId place(Staff staff) {
        const EntityId e = kit.place_site(tmpl, 4, 4);
        if (staff != Staff::None) {
            Workplace& w = test::add_workplace(kit, e);
            if (staff == Staff::NoProfession) w.profession.reset();
            else w.profession = farmer;
        }
        return e;
    }
};

// Runs builders of two shapes through one table and compares the kind by its index in the job's
// variant, so reordering the variant's alternatives breaks the expected numbers.
TEST(WorkplaceJobs, JobOfEachBuilder) {
    struct Case {
        const char* name;
        Staff staff;
        std::function<Job(TownContext&, JobRegistry&, EntityId)> make;
        std::size_t kind;
        bool farmer;
        std::vector<std::uint8_t> cells;  // the payload's cell bytes, where it has them
    };
    // Wraps a builder that files its job and returns the id. The lambda hands back a copy of the
    // filed job, so the checks do not depend on the registry entry.
    const auto filed = [](JobId (*add)(TownContext&, JobRegistry&, EntityId)) {
        return [add](TownContext& ctx, JobRegistry& reg, EntityId e) { return reg.works.at(add(ctx, reg, e)); };
    };
    // Wraps a builder that only makes the job. The registry argument is ignored, and nothing is
    // filed.
    const auto returned = [](Job (*make)(const TownContext&, EntityId)) {
        return [make](TownContext& ctx, JobRegistry&, EntityId e) { return make(ctx, e); };
    };
    const Case cases[] = {
        {"field tending, farmer's workplace", Staff::Farmer, filed(&add_crop_field_tend_job), 10, true, {}},
        {"orchard tending, no profession", Staff::NoProfession, filed(&add_orchard_tend_job), 10, false, {}},
        {"field harvest: a byte 1 per cell", Staff::Farmer, filed(&add_crop_field_harvest_job), 11, true, {1, 1, 1}},
        {"orchard planting: a byte 0 per tree", Staff::Farmer, filed(&add_orchard_planting_job), 12, true, {0, 0}},
        {"hunting, no workplace", Staff::None, returned(&hunting_job), 8, false, {}},
        {"herbalist", Staff::Farmer, returned(&herbalist_job), 6, true, {}},
        {"market", Staff::NoProfession, returned(&market_job), 19, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkplaceTown t;
        const EntityId e = t.place(c.staff);
        // The site gets both a field of three cells and an orchard of two trees, whichever builder
        // runs. Three bytes of 1 or two bytes of 0 therefore also show that the builder read the
        // right part.
        t.site(e).crop_field = CropFieldPart{.cells = {{0, 0, {}}, {1, 0, {}}, {2, 0, {}}}};
        t.site(e).orchard = OrchardPart{.word = 77, .trees = {{20, 1, 300}, {21, 1, 301}}};
        TownContext ctx = t.kit.context();
        const Job job = c.make(ctx, t.jobs(), e);
        EXPECT_EQ(job.kind.index(), c.kind);
        EXPECT_EQ(job.entity, e);
        // A missing workplace and a workplace without a profession both end with the laborers.
        EXPECT_EQ(job.profession, c.farmer ? t.farmer : t.laborer);
        // The job's cell lies inside the site, not at its corner: the site at (4, 4) with the 3 by
        // 4 template expects (5, 6).
        EXPECT_EQ(job.cell, t.kit.cell(4 + 1, 4 + 2));
        // The byte lists are compared only for the two kinds that carry them; the empty lists in
        // the other rows are not checked.
        if (const auto* h = std::get_if<job::HarvestArea>(&job.kind)) {
            EXPECT_EQ(h->cells, c.cells);
        }
        if (const auto* p = std::get_if<job::PlantOrchard>(&job.kind)) {
            EXPECT_EQ(p->cells, c.cells);
            EXPECT_EQ(p->words, (std::array<std::uint64_t, 2>{0, 77}));
        }
    }
}

// The site has neither a field nor an orchard here. The builders must still file a job, with an
// empty byte list.
TEST(WorkplaceJobs, PayloadsWithoutTheirParts) {
    WorkplaceTown t;
    const EntityId e = t.place(Staff::Farmer);
    TownContext ctx = t.kit.context();
    const JobId harvest = add_crop_field_harvest_job(ctx, t.jobs(), e);
    // This has to be read before the planting job is added, since that job replaces the harvest
    // job and the id is then gone from the registry.
    EXPECT_TRUE(std::get<job::HarvestArea>(t.jobs().works.at(harvest).kind).cells.empty());
    const JobId plant = add_orchard_planting_job(ctx, t.jobs(), e);
    EXPECT_TRUE(std::get<job::PlantOrchard>(t.jobs().works.at(plant).kind).cells.empty());
    // One job per site at a time.
    EXPECT_FALSE(t.jobs().works.contains(harvest));
}

TEST(WorkplaceJobs, PlantingRefreshesTheTreesFirst) {
    WorkplaceTown t;
    const EntityId e = t.place(Staff::Farmer);
    // The second tree starts in state 1 with no third value, unlike the first. Filing the planting
    // job alone must move it to state 2.
    t.site(e).orchard = OrchardPart{.trees = {{20, 1, 300}, {21, 1, std::nullopt}}};
    TownContext ctx = t.kit.context();
    add_orchard_planting_job(ctx, t.jobs(), e);
    EXPECT_EQ(t.site(e).orchard->trees[1].state, 2);
}

TEST(WorkplaceJobs, ForesterSwitchesOnBothMarks) {
    struct Case {
        const char* name;
        std::int8_t state;
        std::int8_t pending;
        std::uint8_t plant;
        bool cut;
        bool switched;
    };
    // A pending state other than -1 counts in place of the current one: 14 with 13 pending
    // switches, 13 with 14 pending does not. Either mark already on is enough to leave the other
    // as it was.
    const Case cases[] = {
        {"working, both off", 13, -1, 0, false, true},
        {"stopped", 14, -1, 0, false, false},
        {"about to stop", 13, 14, 0, false, false},
        {"about to work again", 14, 13, 0, false, true},
        {"planting already on", 13, -1, 1, false, false},
        {"cutting already on", 13, -1, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkplaceTown t;
        const EntityId e = t.place(Staff::Farmer);
        Site& s = t.site(e);
        s.machine.state = c.state;
        s.machine.pending = c.pending;
        s.forester_plant = c.plant;
        s.forester_cut = c.cut;
        TownContext ctx = t.kit.context();
        EXPECT_EQ(forester_job(ctx, e).kind.index(), 7u);
        EXPECT_EQ(s.forester_plant, c.switched ? 1 : c.plant);
        EXPECT_EQ(s.forester_cut, c.switched ? true : c.cut);
    }
}

TEST(WorkplaceJobs, TradingPostSetUp) {
    struct Case {
        const char* name;
        Staff staff;
        bool trade_job;
        std::uint8_t flag_70;
        bool enabled;
    };
    const Case cases[] = {
        {"its own profession: no laborers' job", Staff::Farmer, false, 0, false},
        {"a workplace without profession: the laborers trade", Staff::NoProfession, true, 1, true},
        {"no workplace: the laborers trade", Staff::None, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkplaceTown t;
        const EntityId e = t.place(c.staff);
        t.site(e).trade = TradeState{};
        TownContext ctx = t.kit.context();
        // A job of another kind is filed first, so that every row shows the set-up clearing it,
        // including the row where no trade job follows.
        const JobId old = add_crop_field_tend_job(ctx, t.jobs(), e);
        trading_post_set_up(ctx, t.jobs(), e);
        EXPECT_FALSE(t.jobs().works.contains(old));
        const Job* job = t.job_of(e);
        ASSERT_EQ(job != nullptr, c.trade_job);
        if (job != nullptr) {
            EXPECT_TRUE(std::holds_alternative<job::TradeWork>(job->kind));
            EXPECT_EQ(job->profession, t.laborer);
        }
        EXPECT_EQ(t.site(e).trade->flag_70, c.flag_70);
        // Without a workplace there is no record to look up, so the enabled flag is checked only
        // for the staffed rows.
        if (c.staff != Staff::None) {
            EXPECT_EQ(t.kit.town().professions.workplaces.at(e).enabled, c.enabled);
        }
    }
}

// The tended tree's index, as the message of the tending order carries it.
std::optional<std::int32_t> tended_tree(const CharacterRecord& character) {
    // Takes the first matching message, going level by level. With no match the result is empty,
    // which compares unequal to any tree index.
    for (const auto& level : character.actions.levels)
        for (const ActionEntry& entry : level)
            if (const auto* send = std::get_if<action::SendComponentMessage>(&entry.action)) {
                if (send->message.component_type == 14 && send->message.message == 2) return send->message.value_38;
            }
    return std::nullopt;
}

TEST(OrchardTending, GivesARandomTreeFromAReachableCell) {
    WorkplaceTown t;
    t.st(t.tmpl).workers = 2;
    const EntityId e = t.place(Staff::Farmer);
    t.site(e).orchard = OrchardPart{.trees = {{t.kit.cell(10, 10), 1, 300}, {t.kit.cell(12, 10), 1, 301},
                                              {t.kit.cell(14, 10), 1, 302}}};
    const CitizenIndex c = t.kit.add_citizen(10, 14);
    TownContext ctx = t.kit.context();
    const JobId id = add_orchard_tend_job(ctx, t.jobs(), e);
    // The step works on this copy, so the citizen it adds is looked for in the copy and not in the
    // registry.
    Job job = t.jobs().works.at(id);

    // A second generator with the standard default seed predicts the choice: its first output,
    // 3499211612, leaves 2 when divided by 3, so the tree at (14, 10) is expected. This holds only
    // while nothing draws from the town's generator before the step.
    std::mt19937 oracle(5489);
    const std::uint32_t m = oracle() % 3;
    EXPECT_EQ(orchard_tend_step(ctx, job, c), JobStepResult::Assigned);
    EXPECT_EQ(tended_tree(t.kit.town().agents.character_records[c]), static_cast<std::int32_t>(m));
    EXPECT_TRUE(std::get<job::TendArea>(job.kind).citizens.contains(c));
    EXPECT_EQ(t.kit.town().agents.citizen_records[c].job, id);
}

// Checks the answer, the number of random draws and the absence of orders together. An extra or
// missing draw would shift every later random choice in the town.
TEST(OrchardTending, NothingToGive) {
    struct Case {
        const char* name;
        std::size_t trees;
        std::size_t tending;  // citizens on the job already
        bool walled_off;
        bool tend_job;
        JobStepResult result;
        int draws;
    };
    const Case cases[] = {
        {"no trees: nothing, no draw", 0, 0, false, true, JobStepResult::Skip, 0},
        {"more tending than workers allowed", 1, 2, false, true, JobStepResult::Exhausted, 0},
        {"the tree cannot be reached", 1, 0, true, true, JobStepResult::Skip, 1},
        {"not a tending job", 1, 0, false, false, JobStepResult::Skip, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkplaceTown t;
        t.st(t.tmpl).workers = 1;
        // The wall fills column 12, between the citizen at (8, 10) and the tree at (16, 10). The
        // tree is drawn before its reachability is known, hence one draw in that row.
        if (c.walled_off) t.kit.paint(12, 0, 12, 23, 12);  // a kind that is neither walkable nor region-less
        const EntityId e = t.place(Staff::Farmer);
        t.site(e).orchard = OrchardPart{};
        for (std::size_t i = 0; i < c.trees; ++i) t.site(e).orchard->trees.push_back({t.kit.cell(16, 10), 1, 300});
        const CitizenIndex citizen = t.kit.add_citizen(8, 10);
        TownContext ctx = t.kit.context();
        Job job = workplace_job(ctx, e, job::TendArea{});
        // Changing the kind is compatible with the loop below only because this row has no
        // citizens tending; std::get would throw on a HuntWork job.
        if (!c.tend_job) job.kind = job::HuntWork{};
        for (std::size_t i = 0; i < c.tending; ++i) std::get<job::TendArea>(job.kind).citizens.insert(100 + i);
        std::mt19937 oracle(5489);
        for (int i = 0; i < c.draws; ++i) oracle();
        EXPECT_EQ(orchard_tend_step(ctx, job, citizen), c.result);
        // Compares the next number of both generators after the oracle has skipped the expected
        // draws. The bound 2^31 keeps 31 bits of the output, so generators out of step are very
        // unlikely to agree.
        EXPECT_EQ(core::rand_below(t.kit.rng(), 1u << 31), oracle() % (1u << 31));
        EXPECT_TRUE(t.kit.town().agents.character_records[citizen].actions.levels.empty());
    }
}

// Professions come out ascending and so do the ids in each list: 3 with {5, 2} returns as 3 with
// {2, 5}. Profession 4 keeps its entry although its list is empty.
TEST(WorkplaceJobs, JobListsByProfessionCopiedInOrder) {
    JobRegistry reg;
    reg.by_profession = {{3, {5, 2}}, {1, {7}}, {4, {}}};
    EXPECT_EQ(collect_jobs_by_profession(reg),
              (std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>>{{1, {7}}, {3, {2, 5}}, {4, {}}}));
}

}  // namespace
}  // namespace hm::game

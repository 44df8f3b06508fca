// The gatherers' production step on small towns: the darts against the
// reference generator, the herbalist, forester and hunter, and the dispatch
// with the deferred produce cycle that the work host resumes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "../../work/produce/production_town.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/production/gatherers/gatherers.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using test::draws_taken;
using test::find_action;
using testkit::TownKit;

// The dart as the reference generator throws it: the cell, or none for a
// column off the map; `draws` counts the raw values taken.
std::optional<std::int32_t> reference_dart(std::mt19937& g, std::int32_t r, std::int32_t centre, std::int32_t w,
                                           std::size_t& draws) {
    const std::int32_t row = centre / w;
    const std::int32_t column = centre % w;
    const auto m = static_cast<std::uint32_t>(2 * r + 1);
    for (;;) {
        const std::int32_t dx = static_cast<std::int32_t>(g() % m) - r;
        const std::int32_t dy = static_cast<std::int32_t>(g() % m) - r;
        draws += 2;
        if (dx * dx + dy * dy > r * r || row + dy < 0 || row + dy >= w) continue;
        if (column + dx < 0 || column + dx >= w) return std::nullopt;
        return column + dx + (row + dy) * w;
    }
}

TEST(GathererDarts, AttemptsAreTheCircleArea) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {10, 17}, {20, 35}};
    for (const auto& [r, n] : cases) EXPECT_EQ(gatherer_attempts(r), n) << r;
    SiteTemplate st;
    EXPECT_EQ(gatherer_radius(st, 64), 0);
    st.radius = 4'000'000'000u;  // from the data, far past the map
    EXPECT_EQ(gatherer_radius(st, 64), 64);
}

// From a corner, most draws leave the circle or the map: rows off the map
// are drawn again, columns off the map count and hit nothing, and every
// value comes from the generator in the reference's order.
TEST(GathererDarts, AgreeWithTheReferenceGenerator) {
    struct Case {
        const char* name;
        std::int32_t r, x, y;
    };
    const Case cases[] = {{"radius 0", 0, 5, 5}, {"corner, radius 5", 5, 1, 0}, {"far corner, radius 10", 10, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Mt19937 rng = core::rand_seed(5489u);
        std::mt19937 reference(5489u);
        std::size_t draws = 0;
        std::size_t spent = 0;
        const std::int32_t centre = c.x + c.y * 16;
        for (int i = 0; i < 300; ++i) {
            const std::optional<std::int32_t> got = throw_dart(rng, c.r, centre, 16);
            const std::optional<std::int32_t> want = reference_dart(reference, c.r, centre, 16, draws);
            ASSERT_EQ(got, want) << i;
            if (!got) ++spent;
        }
        // The next raw value of both is the same: no draw more or less.
        EXPECT_EQ(core::rand_next_u32(rng), reference());
        if (c.r > 0) {
            EXPECT_GT(spent, 0u);
            EXPECT_GT(draws, 600u);  // redraws happened
        }
    }
    // A centre whose row is off the map throws nothing and draws nothing.
    core::Mt19937 rng = core::rand_seed(1u);
    const core::Mt19937 before = rng;
    EXPECT_EQ(throw_dart(rng, 3, 16 * 16 + 2, 16), std::nullopt);
    EXPECT_EQ(throw_dart(rng, 3, -1, 16), std::nullopt);
    EXPECT_TRUE(rng == before);
}

// --- A lodge at (10, 10) (2 × 2, its activity cell (11, 11)) whose job cell
// is (11, 11), on a 24 × 24 map; one worker at (6, 6). ---

struct Lodge {
    TownKit kit{24};
    std::uint64_t herb = 0, other_herb = 0, tree = 0, wood = 0, fruit = 0, meat = 0, tool = 0;
    std::uint64_t site_template = 0;
    EntityId lodge = 0;
    CitizenIndex worker = 0;
    Job job;

    explicit Lodge(std::int32_t radius, std::size_t kind = 6) {
        test::install_activity_map(kit);
        for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000};
        wood = kit.add_material("wood", 0x400);
        fruit = kit.add_material("fruit", 0x20);
        meat = kit.add_material("meat", 0x20, 2);
        tool = kit.add_material("token", 0x400, 0);  // weighs nothing
        herb = natural("herb", std::nullopt);
        other_herb = natural("weed", std::nullopt);
        tree = natural("tree", wood);
        site_template = kit.workplace("lodge", 2, 2, 0, 3);
        SiteTemplate& st = kit.town().site_templates[site_template];
        st.radius = static_cast<std::uint32_t>(radius);
        st.has_herbalist = true;
        st.herb_templates = std::vector<std::uint64_t>{herb};
        st.herbalist_value = 3;
        st.has_forester = true;
        st.forester = std::pair{tree, 4u};
        st.has_hunting = true;
        st.hunt = std::pair{1.0f, 5u};
        lodge = kit.place_site(site_template, 10, 10);
        kit.town().professions.workplaces[lodge] = Workplace{.profession = 0, .default_limit = 3};
        worker = kit.add_citizen(6, 6);
        job.entity = lodge;
        job.id = 9;
        job.cell = kit.cell(11, 11);
        if (kind == 6) job.kind = job::HerbalistWork{};
        if (kind == 7) job.kind = job::ForesterWork{};
        if (kind == 8) job.kind = job::HuntWork{};
    }
    // A natural template that can be cleared, yielding `material` when given.
    std::uint64_t natural(const char* key, std::optional<std::uint64_t> material) {
        const std::uint64_t t = kit.natural(key);
        kit.town().templates[t].clearing = ClearingDescription{.name = key, .work_time = 2.0f};
        if (material) {
            const std::uint64_t pile = test::pile_template(kit, *material);
            kit.town().templates[t].yield_template = pile;
        }
        return t;
    }
    // Fills the square of cells round (11, 11) within `r` with entities of
    // the template, grown to `growth`; the lodge's own cells stay as they are.
    void fill(std::uint64_t t, std::int32_t r, float growth) {
        for (std::int32_t y = 11 - r; y <= 11 + r; ++y)
            for (std::int32_t x = 11 - r; x <= 11 + r; ++x) {
                if (x >= 10 && x <= 11 && y >= 10 && y <= 11) continue;
                grow(t, x, y, growth);
            }
    }
    // A natural entity holds only the ground of its cell, as nature places
    // them.
    EntityId grow(std::uint64_t t, std::int32_t x, std::int32_t y, float growth) {
        const EntityId e = kit.place(t, x, y);
        kit.town().placed[e].growth_value = growth;
        kit.town().town_map.occupancy[static_cast<std::size_t>(kit.cell(x, y))] = {};
        return e;
    }
    Site& site() { return kit.town().sites.at(lodge); }
    JobWorkerSet& workers() {
        if (auto* h = std::get_if<job::HerbalistWork>(&job.kind)) return h->citizens;
        if (auto* f = std::get_if<job::ForesterWork>(&job.kind)) return f->citizens;
        return std::get<job::HuntWork>(job.kind).citizens;
    }
    JobStepResult step() {
        TownContext ctx = kit.context();
        return gatherer_job_step(ctx, job, worker);
    }
    bool stopped() { return (kit.town().professions.workplaces.at(lodge).flags & bits_of(WorkplaceFlag::Stopped)) != 0; }
    // The entity the worker's clearing order removes, if any.
    std::optional<EntityId> cleared() {
        const auto* remove = find_action<action::RemoveNaturalResource>(kit, worker);
        if (remove == nullptr) return std::nullopt;
        return remove->entity;
    }
    bool waits() {
        const auto* play = find_action<action::PlayAnimation>(kit, worker);
        return play != nullptr && play->duration == 250'000;
    }
};

// The darts a herbalist or forester call throws from (11, 11), replayed on
// the reference generator from the kit's seed.
std::size_t reference_draws(std::int32_t r, std::int32_t n) {
    std::mt19937 reference(5489u);
    std::size_t draws = 0;
    for (std::int32_t i = 0; i < n; ++i) (void)reference_dart(reference, r, 11 + 11 * 24, 24, draws);
    return draws;
}

TEST(HerbalistWork, EmptyCirclesWaitThenGiveUp) {
    struct Case {
        const char* name;
        std::int32_t radius;
        std::int32_t misses;
        bool carries;
        JobStepResult want;
        std::int32_t misses_after;
        bool waits, to_storage;
    };
    const Case cases[] = {
        {"radius 0: no dart, a wait", 0, 0, false, JobStepResult::Assigned, 1, true, false},
        {"radius 10: 17 darts, a wait", 10, 5, false, JobStepResult::Assigned, 6, true, false},
        {"radius 10 at 17 misses: still a wait", 10, 17, false, JobStepResult::Assigned, 18, true, false},
        {"past the darts, carrying: to storage", 10, 18, true, JobStepResult::Assigned, 18, false, true},
        {"past the darts, empty-handed: nothing", 10, 18, false, JobStepResult::Skip, 18, false, false},
        {"radius 0 after one wait, empty-handed", 0, 1, false, JobStepResult::Skip, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lodge l(c.radius);
        l.fill(l.other_herb, 1, 1.0f);  // plants, but not the herbalist's
        std::get<job::HerbalistWork>(l.job.kind).value_58 = c.misses;
        if (c.carries) {
            l.kit.place_storage(2, 2, 1, 1);
            l.kit.town().agents.citizen_records[l.worker].carried = {{l.fruit, 2, 0}};
        }
        EXPECT_EQ(l.step(), c.want);
        EXPECT_EQ(std::get<job::HerbalistWork>(l.job.kind).value_58, c.misses_after);
        // Sent to storage, the walk draws its speed once.
        EXPECT_EQ(draws_taken(l.kit),
                  reference_draws(c.radius, gatherer_attempts(c.radius)) + (c.to_storage ? 1 : 0));
        EXPECT_EQ(l.waits(), c.waits);
        EXPECT_EQ(l.workers().contains(l.worker), c.waits);
        EXPECT_EQ(find_action<action::DropOffRawMaterial>(l.kit, l.worker) != nullptr, c.to_storage);
    }
}

TEST(HerbalistWork, GathersOnlyGrownPlantsOfItsList) {
    struct Case {
        const char* name;
        bool own_kind;
        float growth;
        bool claimed;  // already in the clearing set
        bool gathers;
    };
    const Case cases[] = {
        {"a grown plant of the list", true, 1.0f, false, true},
        {"not grown yet", true, 0.99f, false, false},
        {"another plant", false, 1.0f, false, false},
        {"claimed for clearing already", true, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lodge l(2);
        l.fill(c.own_kind ? l.herb : l.other_herb, 2, c.growth);
        if (c.claimed)
            for (EntityId e = 0; e < l.kit.town().placed.size(); ++e) l.kit.town().clearing.entities.insert(e);
        std::get<job::HerbalistWork>(l.job.kind).value_58 = 2;
        EXPECT_EQ(l.step(), JobStepResult::Assigned);
        EXPECT_EQ(l.cleared().has_value(), c.gathers);
        EXPECT_EQ(l.waits(), !c.gathers);
        EXPECT_TRUE(l.workers().contains(l.worker));
        EXPECT_EQ(l.kit.town().agents.citizen_records[l.worker].job, 9);
        if (c.gathers) {
            EXPECT_EQ(std::get<job::HerbalistWork>(l.job.kind).value_58, 0);
            EXPECT_TRUE(l.kit.town().clearing.entities.contains(*l.cleared()));
            EXPECT_EQ(l.kit.town().placed[*l.cleared()].template_index, l.herb);
        }
    }
}

TEST(GathererSteps, RefusalsBeforeAnyDart) {
    struct Case {
        const char* name;
        std::size_t kind;
        int fault;  // 0 no site, 1 no part, 2 at the limit, 3 workers full
        JobStepResult want;
        bool stopped;
    };
    const Case cases[] = {
        {"herbalist without a site", 6, 0, JobStepResult::Skip, false},
        {"herbalist without its part", 6, 1, JobStepResult::Skip, false},
        {"herbalist at the limit", 6, 2, JobStepResult::Exhausted, true},
        {"herbalist with every place taken", 6, 3, JobStepResult::Exhausted, false},
        {"forester without a site", 7, 0, JobStepResult::Skip, false},
        {"forester without its part", 7, 1, JobStepResult::Skip, false},
        {"forester with every place taken", 7, 3, JobStepResult::Exhausted, false},
        {"hunter without a site", 8, 0, JobStepResult::Skip, false},
        {"hunter without its part", 8, 1, JobStepResult::Skip, false},
        {"hunter at the limit", 8, 2, JobStepResult::Exhausted, true},
        {"hunter with every place taken", 8, 3, JobStepResult::Exhausted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lodge l(5, c.kind);
        SiteTemplate& st = l.kit.town().site_templates[l.site_template];
        if (c.fault == 0) l.job.entity = 3;
        if (c.fault == 1) st.has_herbalist = st.has_forester = st.has_hunting = false;
        if (c.fault == 2) l.kit.town().production_limits[c.kind == 6 ? 3 : 5] = {7, 7};
        if (c.fault == 3) l.workers() = {20, 21, 22, 23};
        EXPECT_EQ(l.step(), c.want);
        EXPECT_EQ(l.stopped(), c.stopped);
        EXPECT_EQ(draws_taken(l.kit), 0u);
    }
}

TEST(ForesterWork, PlantsAndFells) {
    struct Case {
        const char* name;
        bool plant, cut;
        bool trees;  // grown trees round the lodge, else bare ground
        bool at_limit;
        bool fruit_trees;
        enum { Wait, Plant, Fell } want;
    };
    const Case cases[] = {
        {"plant and cut off: darts, then a wait", false, false, true, false, false, Case::Wait},
        {"plant and cut off on bare ground", false, false, false, false, false, Case::Wait},
        {"plant on bare ground", true, false, false, false, false, Case::Plant},
        {"plant at the limit still plants", true, true, false, true, false, Case::Plant},
        {"cut among grown trees", false, true, true, false, false, Case::Fell},
        {"cut at the limit does not fell", true, true, true, true, false, Case::Wait},
        {"trees whose wood is food stand", true, true, true, false, true, Case::Wait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lodge l(2, 7);
        l.site().forester_plant = c.plant ? 1 : 0;
        l.site().forester_cut = c.cut;
        if (c.fruit_trees)
            l.kit.town().templates[*l.kit.town().templates[l.tree].yield_template].raw_material = l.fruit;
        if (c.trees) l.fill(l.tree, 2, 1.0f);
        if (c.at_limit) l.kit.town().production_limits[4] = {9, 9};
        l.workers() = {l.worker};
        EXPECT_EQ(l.step(), JobStepResult::Assigned);
        EXPECT_EQ(l.stopped(), c.at_limit);
        const auto* planting = find_action<action::CreateNaturalResource>(l.kit, l.worker);
        EXPECT_EQ(planting != nullptr, c.want == Case::Plant);
        EXPECT_EQ(l.cleared().has_value(), c.want == Case::Fell);
        EXPECT_EQ(l.waits(), c.want == Case::Wait);
        // A real order takes the forester out of the waiting workers.
        EXPECT_EQ(l.workers().contains(l.worker), c.want == Case::Wait);
        if (c.want == Case::Wait) {
            EXPECT_EQ(draws_taken(l.kit), reference_draws(2, 3));
            EXPECT_EQ(std::get<job::ForesterWork>(l.job.kind).counter, 1);
        }
        if (planting != nullptr) {
            // The first dart on free ground: the reference's first dart.
            std::mt19937 reference(5489u);
            std::size_t draws = 0;
            // The lodge stands on (10 .. 11, 10 .. 11).
            const auto on_lodge = [](std::int32_t cell) {
                return cell % 24 >= 10 && cell % 24 <= 11 && cell / 24 >= 10 && cell / 24 <= 11;
            };
            std::optional<std::int32_t> first;
            while (!first || on_lodge(*first)) first = reference_dart(reference, 2, l.job.cell, 24, draws);
            EXPECT_EQ(planting->template_index, l.tree);
            EXPECT_EQ(planting->cell, *first);
            EXPECT_FALSE(planting->occupant.has_value());
        }
    }
}

// A lodge whose building gives no activity cell still throws its darts.
TEST(ForesterWork, NoActivityCellStillDrawsTheDarts) {
    Lodge l(10, 7);
    l.site().forester_plant = 1;
    l.kit.town().placed[l.lodge].w = 0;
    EXPECT_EQ(l.step(), JobStepResult::Assigned);
    EXPECT_TRUE(l.waits());
    EXPECT_EQ(draws_taken(l.kit), reference_draws(10, 17));
}

// The lodge's one use point puts its activity cell at (13, 13), which is
// also the job's cell. Travel costs count sectors, at least 1 between two
// cells: a radius of 0 aims the one dart at the job's cell but never finds a
// target there; a radius of 1 finds the dart's cell when it is free.
TEST(HuntWork, OneDartThenTheHunt) {
    struct Case {
        const char* name;
        std::int32_t radius;
        bool occupied;
        std::uint64_t carried;  // 0 none
        bool to_storage, target;
    };
    Lodge probe(0, 8);
    const Case cases[] = {
        {"radius 0: the job's own cell, no target", 0, false, 0, false, false},
        {"radius 1: the dart's free cell", 1, false, 0, false, true},
        {"radius 1 among trees: no target", 1, true, 0, false, false},
        {"carrying meat: to storage first", 1, false, probe.meat, true, false},
        {"carrying what weighs nothing: hunts", 1, false, probe.tool, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lodge l(c.radius, 8);
        const PlacedEntity& lodge = l.kit.town().placed[l.lodge];
        l.kit.town().templates[lodge.template_index].use_points = {
            {l.kit.centre_of(13, 13).x - lodge.position.x, l.kit.centre_of(13, 13).y - lodge.position.y, 0.0f}};
        l.job.cell = l.kit.cell(13, 13);
        {
            TownContext ctx = l.kit.context();
            ASSERT_EQ(site_activity_cell(ctx, l.lodge), l.job.cell);
        }
        if (c.occupied)
            for (std::int32_t y = 12; y <= 14; ++y)
                for (std::int32_t x = 12; x <= 14; ++x) l.grow(l.tree, x, y, 1.0f);
        if (c.carried != 0) {
            l.kit.place_storage(2, 2, 1, 1);
            l.kit.town().agents.citizen_records[l.worker].carried = {{c.carried, 1, 0}};
        }
        EXPECT_EQ(l.step(), JobStepResult::Assigned);
        EXPECT_EQ(find_action<action::DropOffRawMaterial>(l.kit, l.worker) != nullptr, c.to_storage);
        if (c.to_storage) {
            EXPECT_EQ(draws_taken(l.kit), 1u);  // the walk's speed
            continue;
        }
        std::mt19937 reference(5489u);
        std::size_t draws = 0;
        const std::optional<std::int32_t> dart = reference_dart(reference, c.radius, l.job.cell, 24, draws);
        EXPECT_TRUE(find_action<action::HuntAnimal>(l.kit, l.worker) != nullptr);
        const auto* walk = find_action<std::unique_ptr<action::MoveTo>>(l.kit, l.worker);
        ASSERT_EQ(walk != nullptr, c.target);
        TownContext ctx = l.kit.context();
        if (walk != nullptr) {
            ASSERT_TRUE(dart.has_value());
            EXPECT_EQ((*walk)->target, cell_world_position(ctx, *dart));
        }
        EXPECT_TRUE(l.workers().contains(l.worker));
        // The dart, and the walk's speed when there is a walk.
        EXPECT_EQ(draws_taken(l.kit), draws + (c.target ? 1 : 0));
    }
}

// The dispatch: kinds without a step of their own answer "exhausted", the
// harvest kinds go to their crop steps, and a produce job without a deferred
// request answers "exhausted".
TEST(GathererJobStep, KindsWithoutAStepAreExhausted) {
    const auto kinds = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<JobKind, sizeof...(I)>{JobKind(std::in_place_index<I>)...};
    }(std::make_index_sequence<std::variant_size_v<JobKind>>{});
    Lodge l(0);
    for (const std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 12u, 15u, 16u, 17u, 18u, 19u, 20u, 21u}) {
        SCOPED_TRACE(k);
        Job job{.kind = kinds[k], .entity = l.lodge};
        TownContext ctx = l.kit.context();
        EXPECT_EQ(gatherer_job_step(ctx, job, l.worker), JobStepResult::Exhausted);
    }
    EXPECT_EQ(draws_taken(l.kit), 0u);
}

// A workshop whose work point is taken parks its cycle and runs the pending
// pick-ups first; the work host then resumes the parked cycle through the
// production slot, which starts it.
TEST(GathererJobStep, TheWorkHostResumesADeferredProduceCycle) {
    test::Workshop w;
    w.kit.stock(w.site().inventory, w.wood, 2);
    auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
    produce.cycles = 2;
    produce.points = {1, 0};
    produce.full = 1;
    JobRegistry& registry = w.kit.town().jobs;
    registry.pass = 1;
    TownContext ctx = w.kit.context();
    const JobId id = add_job(registry, w.job, 1, 0, 0, ctx);
    Job job = registry.works.extract(id).mapped();

    const JobStepResult r = run_host_jobs(town_job_steps(), registry, id, std::move(job), w.worker, ctx);
    EXPECT_EQ(r, JobStepResult::Assigned);
    EXPECT_FALSE(ctx.pending_produce.has_value());
    const auto* create = find_action<action::CreateRawMaterial>(w.kit, w.worker);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->template_index, w.plank);
    EXPECT_EQ(std::get<job::ConsumeProduce>(registry.works.at(id).kind).cycles, 0);
}

}  // namespace
}  // namespace hm::game

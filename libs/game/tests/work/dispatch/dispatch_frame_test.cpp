// A construction site with a tree on its area, taken from placement to finished
// inside the kit's town frame with the production tables: a laborer clears
// the tree through the clearing job (its wood falls as a pile, which is
// carried to the storehouse), a builder brings the logs the building needs
// and builds it. The work host finds every worker its job; the goods agree
// with the town's books at every frame.
#include <gtest/gtest.h>

#include "hm/game/layout/sites/machine.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint64_t kSiteLogs = 0;
constexpr std::uint64_t kLogsCategory = 1;
constexpr std::int64_t kOakLogs = 3;  // a grown oak's yield

struct SiteWithTree {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    std::uint64_t builder = kit.town().profession_settings.builder;
    CitizenIndex own_builder = kit.add_citizen(18, 12, {.profession = builder});
    EntityId tree = 0;
    EntityId site = 0;

    SiteWithTree() {
        kit.town().profession_settings.professions[builder].job_order_hiring = true;
        // An oak whose wood falls as a pile of logs when it is cleared.
        EntityTemplate wood;
        wood.key = "fx:pile:oak";
        wood.has_model = true;
        wood.raw_material = kSiteLogs;
        wood.raw_material_values = {4, 4};
        wood.yields = {};
        wood.yields[0] = wood.yields[1] = 3;
        const std::uint64_t wood_template = kit.add_template(std::move(wood));
        const std::uint64_t oak = kit.natural("fx:oak");
        kit.town().templates[oak].clearing = ClearingDescription{.name = "oak", .work_time = 2.0f};
        kit.town().templates[oak].yield_template = wood_template;

        // A hut of 2 × 2 cells needing 4 logs, with a build point on each
        // side; its area is cleared of resources first, and an oak grows in
        // its open corner.
        const std::uint64_t hut = kit.building("fx:oak hut", 2, 2, "xx\nx.\n");
        kit.town().templates[hut].build_points = {Vec3{-1.6f, 0.0f, 0.0f}, Vec3{1.6f, 0.0f, 0.0f}};
        SiteTemplate st;
        st.entity_template = hut;
        st.machine_kinds = {MachineKind::ClearArea, MachineKind::Build};
        st.profession = builder;
        st.workers = 2;
        st.material_needs = {{{4, kSiteLogs}}};
        st.work_per_stage = 2;
        st.clearing = SiteClearing{.clear_resources = 1};
        site = kit.place_site(kit.add_site_template(std::move(st)), 20, 14);
        tree = kit.place(oak, 21, 15);
        Workplace w;
        w.profession = builder;
        w.default_limit = 2;
        kit.town().professions.workplaces[site] = w;
    }
};

TEST(DispatchFrame, ASiteWithATreeIsClearedSuppliedAndBuiltByRealWorkers) {
    SiteWithTree t;
    Town& town = t.kit.town();
    ASSERT_EQ(town.town_map.ground_cells[static_cast<std::size_t>(t.kit.cell(21, 15))].entity, t.tree);
    const auto goods = testkit::goods_by_category(town);
    const testkit::GoodsBooks books = testkit::goods_books(town);

    std::vector<std::int8_t> states;
    bool tree_claimed = false;
    std::uint64_t frame = 0;
    for (; frame < 30'000; ++frame) {
        testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
        // The books count what the town makes and uses; the oak's wood
        // comes on top once the oak is cleared.
        auto want = testkit::booked_goods(goods, books, town);
        if (town.placed[t.tree].dying != 0) want[kLogsCategory] += kOakLogs;
        ASSERT_EQ(testkit::goods_by_category(town), want) << "frame " << frame;
        for (const auto& [id, job] : town.jobs.works)
            if (const auto* clear = std::get_if<job::ClearArea>(&job.kind))
                tree_claimed = tree_claimed || clear->assigned.contains(t.tree);
        const std::int8_t s = town.sites.at(t.site).machine.state;
        if (states.empty() || states.back() != s) states.push_back(s);
        if (s == 2) break;
    }
    ASSERT_LT(frame, 30'000u) << "the site was not finished; states seen: " << states.size();
    // The tree was claimed by the clearing job and taken away; the site then
    // went through its construction.
    EXPECT_TRUE(tree_claimed);
    EXPECT_NE(town.placed[t.tree].dying, 0);
    // Placed (0), cleared and waiting for its materials (1), building (8),
    // built (2).
    EXPECT_EQ(states, (std::vector<std::int8_t>{0, 1, 8, 2}));
    EXPECT_GE(town.sites.at(t.site).build_progress, 2);
    // No job of the site is left.
    for (const auto& [id, job] : town.jobs.works) EXPECT_NE(job.entity, t.site) << id;
}

}  // namespace
}  // namespace hm::game

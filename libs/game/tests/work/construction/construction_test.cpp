// Construction actions on a test town: a multi-part structure from placement
// to service with its floors, the materials' statistics, and the floor
// registration of structure parts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/layout/world/floor.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

// A bridge-like structure of two deck parts on a site with clearing,
// workplace, construction and multi-part layers.
struct StructureTown : BuildingTown {
    std::uint64_t wood = kit.add_material("wood", 0x400, 2);    // category 0
    std::uint64_t stone = kit.add_material("stone", 0x300, 1);  // 0x100 before 0x200: category 9
    std::uint64_t rope = kit.add_material("rope", 0x1, 1);      // no category
    std::uint64_t tmpl =
        site_template({MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build, MachineKind::MultiObject});
    std::uint64_t deck = kit.building("deck", 1, 1);
    EntityId e = 0;
    EntityId left = 0;
    EntityId right = 0;

    StructureTown() {
        SiteTemplate& t = st(tmpl);
        t.profession = farmer;
        t.workers = 1;
        t.material_needs = {{{3, wood}, {2, stone}}};
        t.work_per_stage = 5;
        t.stage_counts = {4};
        t.storage = StorageDescription{0x20, 10, true};
        EntityTemplate& d = kit.town().templates[deck];
        d.build_points = {{0, 0, 0}, {0.5f, 0, 0}};
        auto mesh = std::make_shared<FloorMesh>();
        mesh->triangles = {Triangle{{Vec3{0, 0, 1}, Vec3{1, 0, 1}, Vec3{0, 1, 1}}}};
        d.floor_mesh = mesh;
        e = kit.place_site(tmpl, 4, 4);
        test::add_workplace(kit, e);
        left = kit.place(deck, 10, 4);
        right = kit.place(deck, 14, 4, 90.0f);
        site(e).parts = {left, right};
        site(e).stages = 2;
    }
    Inventory& store() { return kit.town().inventories.at(site(e).inventory); }
};

std::int32_t job_kind(const Job* job) { return job == nullptr ? -1 : static_cast<std::int32_t>(job->kind.index()); }

TEST(Construction, StructureFromPlacementToServiceWithItsFloors) {
    StructureTown t;
    TownContext ctx = t.kit.context();
    constexpr std::int32_t kGather = 0;
    constexpr std::int32_t kBuild = 1;
    struct Step {
        const char* name;
        std::function<void()> prepare;
        std::int8_t state;
        std::int32_t job;
        bool listed;               // in the town's constructions
        std::uint64_t stage;       // the placed entity's construction stage
        std::int32_t capacity;     // of the site's inventory
    };
    const Step steps[] = {
        // Two stages of 3 wood (unit 2) and 2 stone: 2 × (3 × 2 + 2 × 1).
        {"placed: waits for its materials", [] {}, 1, kGather, true, kNoIndex, 16},
        {"still waiting", [] {}, 1, kGather, true, kNoIndex, 16},
        {"materials in: building starts",
         [&] {
             t.kit.stock(t.site(t.e).inventory, t.wood, 6);
             t.kit.stock(t.site(t.e).inventory, t.stone, 4);
         },
         8, kBuild, true, 0, 16},
        // 8 of 10 work: stage 3 of 4 is the last one, shown only once done.
        {"most of the work done", [&] { t.site(t.e).build_progress = 8; }, 8, kBuild, true, 2, 16},
        {"finished",
         [&] {
             t.kit.stock(t.site(t.e).inventory, t.rope, 5);
             t.site(t.e).build_progress = 10;
         },
         2, -1, false, 3, 40},
    };
    bool first = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.prepare();
        t.step(ctx, t.e, !first);
        first = false;
        EXPECT_EQ(t.site(t.e).machine.state, s.state);
        EXPECT_EQ(job_kind(t.job_of(t.e)), s.job);
        const auto& c = t.kit.town().constructions;
        EXPECT_EQ(std::count(c.begin(), c.end(), t.e), s.listed ? 1 : 0);
        EXPECT_EQ(t.kit.town().placed[t.e].stage, s.stage);
        EXPECT_EQ(t.store().capacity, s.capacity);
    }

    // In service: the store keeps the template's storage settings, the
    // materials went into the statistics by category, and the site's
    // workplace works again.
    EXPECT_TRUE(t.site(t.e).machine_active);
    EXPECT_TRUE(t.store().items.empty());
    EXPECT_EQ(t.store().accepts, 0x20u);
    const auto& by_category = t.kit.town().statistics.by_category;
    EXPECT_EQ(by_category[0], 6);
    EXPECT_EQ(by_category[9], 4);
    EXPECT_EQ(std::accumulate(by_category.begin(), by_category.end(), 0), 10);
    EXPECT_TRUE(t.kit.town().professions.workplaces.at(t.e).enabled);
    EXPECT_EQ(t.kit.town().professions.workplaces.at(t.e).flags & bits_of(WorkplaceFlag::DisabledByCause), 0u);

    // Both decks carry their floors: a walkable surface at height 1 over
    // their cells, the right one turned a quarter counter-clockwise.
    const TownFloors& floors = t.kit.town().town_map.floors;
    ASSERT_EQ(floors.floor_structures.size(), 2u);
    EXPECT_EQ(floors.floor_counts[static_cast<std::size_t>(t.kit.cell(10, 4))], 1);
    EXPECT_EQ(floors.floor_counts[static_cast<std::size_t>(t.kit.cell(14, 4))], 1);
    const Vec3 at = t.kit.town().placed[t.right].position;
    const FloorBounds& b = floors.floor_bounds.at(t.right);
    EXPECT_NEAR(b.min_x, at.x - 1.05f, 1e-5f);
    EXPECT_NEAR(b.max_x, at.x + 0.05f, 1e-5f);
    EXPECT_NEAR(b.min_y, at.y - 0.05f, 1e-5f);
    EXPECT_NEAR(b.max_y, at.y + 1.05f, 1e-5f);
    const auto height = [&](float x, float y) {
        return floor_height_at(floors, t.kit.width(), t.kit.heights(), x, y).height;
    };
    EXPECT_NEAR(height(at.x - 0.2f, at.y + 0.2f), 1.0f, 1e-5f);
    EXPECT_NEAR(height(at.x + 0.2f, at.y + 0.2f), 0.0f, 1e-5f);

    // The scene view shows the building and both decks.
    std::vector<EntityId> shown;
    for (const ViewUpdate& u : t.kit.town().view_updates)
        if (u.kind == 0) shown.push_back(u.entity);
    EXPECT_EQ(shown, (std::vector<EntityId>{t.e, t.left, t.right}));
}

TEST(Construction, MaterialsAlreadyInSkipTheDeliveryJob) {
    StructureTown t;
    t.kit.stock(t.site(t.e).inventory, t.wood, 6);
    t.kit.stock(t.site(t.e).inventory, t.stone, 4);
    const Inventory before = t.store();
    TownContext ctx = t.kit.context();
    construction_wait_for_materials(ctx, t.jobs(), t.e);
    EXPECT_TRUE(t.jobs().works.empty());
    EXPECT_EQ(t.store(), before);
    EXPECT_EQ(t.kit.town().constructions, (std::vector<EntityId>{t.e}));
}

TEST(Construction, DeliveryJobCarriesWhatIsInAlready) {
    StructureTown t;
    t.kit.town().inventories.at(t.site(t.e).inventory).items = {{t.stone, 3, 1}};
    TownContext ctx = t.kit.context();
    EXPECT_EQ(delivered_amounts(ctx, t.e), (std::vector<std::int32_t>{0, 2}));
    construction_wait_for_materials(ctx, t.jobs(), t.e);
    const auto& gather = std::get<job::GatherRawMaterials>(t.job_of(t.e)->kind);
    EXPECT_EQ(gather.stored, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(gather.transit, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(t.job_of(t.e)->profession, t.laborer);
    EXPECT_EQ(t.job_of(t.e)->cell, t.kit.cell(5, 5));
}

TEST(Construction, FloorRegistrationEdges) {
    TownFloors floors;
    floors.floor_counts.assign(16, 0);  // a 4 × 4 map
    // A part without triangles has empty bounds; a rectangle reaching past
    // the map's last cell raises only the cells inside the counters.
    FloorStructure r;
    r.cell_x = 2;
    r.cell_y = 3;
    r.cell_w = 3;
    r.cell_h = 2;
    building_placed_callback(floors, 4, 7, r);
    const FloorBounds& b = floors.floor_bounds.at(7);
    EXPECT_GT(b.min_x, b.max_x);
    EXPECT_GT(b.min_y, b.max_y);
    EXPECT_EQ(std::accumulate(floors.floor_counts.begin(), floors.floor_counts.end(), 0), 2);  // cells 14 and 15; 16 on is past
    EXPECT_EQ(floors.floor_counts[14], 1);
    EXPECT_EQ(floors.floor_counts[15], 1);

    // Registering again replaces the earlier floor instead of counting twice;
    // a NaN point leaves the bounds alone.
    r.triangles = {Triangle{{Vec3{0, 0, 0}, Vec3{1, 2, 0}, Vec3{std::numeric_limits<float>::quiet_NaN(), 0, 0}}}};
    building_placed_callback(floors, 4, 7, r);
    EXPECT_EQ(std::accumulate(floors.floor_counts.begin(), floors.floor_counts.end(), 0), 2);
    EXPECT_EQ(floors.floor_structures.size(), 1u);
    EXPECT_EQ(floors.floor_bounds.at(7), (FloorBounds{-0.05f, -0.05f, 1.05f, 2.05f}));
}

}  // namespace
}  // namespace hm::game

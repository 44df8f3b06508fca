// The town map of a saved town, and the job registry rebuilt from saved jobs.
#include <gtest/gtest.h>

#include "hm/game/layout/world/map.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/jobs.hpp"
#include "hm/sim/load/town_map.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// Builds one saved map cell. The two ids become the occupancy and ground references, the template
// id becomes the last resource, and the six bytes are packed little-endian into word_2 and
// short_2. The restore unpacks them in the same order: clearance, cell type, road type, road
// variant, then the two bytes returned beside the map.
formats::SpawnerEntry cell(std::optional<std::uint32_t> first, std::optional<std::uint32_t> second,
                           std::uint32_t template_id, std::array<std::uint8_t, 6> bytes) {
    formats::SpawnerEntry e;
    e.a = SavePtr{first};
    e.b = SavePtr{second};
    e.word_1 = template_id;
    e.value = 0x0102030405060708u;
    e.byte = 9;
    e.short_1 = -10;
    // Widening to 32 bits before the shift keeps a high fourth byte out of the sign bit of an int.
    // Bytes {1, 2, 255, 0} give 0x00FF0201.
    e.word_2 = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
               std::uint32_t{bytes[3]} << 24;
    // Bytes 7 and 200 give 0xC807, which is -14329 as a signed short. The restore has to split it
    // without carrying the sign along, so that 200 comes back as 200 and not as -56.
    e.short_2 = static_cast<std::int16_t>(bytes[4] | bytes[5] << 8);
    return e;
}

TEST(TownMapRestore, CellsAndTheirLayers) {
    LoadFixture f;
    const std::uint32_t house = f.entity(4).first;
    const std::uint32_t tree = f.entity(5).first;
    const std::uint32_t oak = f.ref("Template/Oak.rsc");
    const std::uint32_t gone = f.ref("Template/Missing.rsc");
    f.save.spawners = {
        cell(house, tree, oak, {1, 2, 255, 0, 7, 200}),
        cell(9999, std::nullopt, gone, {0, 10, 3, 1, 0, 0}),  // an object not placed; a template that cannot be built
        cell(std::nullopt, house, 0xFFFFFFFFu, {0, 0x87, 255, 0, 0, 0}),
        cell(tree, std::nullopt, oak, {0, 2, 255, 0, 0, 0}),
    };
    f.save.spawner_tail = {1, 2, 3, 4, 5, 6, 7, 8, -9};
    const auto restored = restore_town_map(f.save, 2, f.entities, f.interning);
    ASSERT_TRUE(restored) << restored.error();
    const game::TownMap& map = restored->map;
    EXPECT_EQ(map.width, 2u);
    EXPECT_ELEMENTS(map.cell_types, 2, 10, 0x87, 2);
    EXPECT_ELEMENTS(map.occupancy, game::CellEntity{1, 4}, game::CellEntity{}, game::CellEntity{},
                    game::CellEntity{1, 5});
    EXPECT_ELEMENTS(map.ground_cells, game::CellEntity{1, 5}, game::CellEntity{}, game::CellEntity{1, 4},
                    game::CellEntity{});
    EXPECT_ELEMENTS(map.last_resource, game::CellEntity{1, 0}, game::CellEntity{}, game::CellEntity{},
                    game::CellEntity{1, 0});
    // The oak is interned once for its two cells and gets index 0, the second value of the
    // CellEntity{1, 0} above. The template that cannot be built and the id 0xFFFFFFFF add nothing
    // here and leave their cells an empty last_resource.
    EXPECT_ELEMENTS(f.templates, "Template\\Oak.rsc:resource");
    EXPECT_ELEMENTS(map.clearance, 1, 0, 0, 0);
    EXPECT_ELEMENTS(map.road_types, 255, 3, 255, 255);
    EXPECT_ELEMENTS(map.road_variants, 0, 1, 0, 0);
    EXPECT_ELEMENTS(restored->cell_bytes_a, 7, 0, 0, 0);
    EXPECT_ELEMENTS(restored->cell_bytes_b, 200, 0, 0, 0);
    EXPECT_EQ(restored->cell_records[0], (SavedCellRecord{0x0102030405060708, 9, -10}));
    EXPECT_EQ(restored->map_values, (std::array<std::int16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, -9}));
    // A restored map has seen one change; a new one none.
    EXPECT_EQ(map.road_changes, 1);
    EXPECT_EQ(game::new_town_map(2, {2, 2, 2, 2}).road_changes, 0);
    EXPECT_TRUE(map.changed_cells.empty());
}

TEST(TownMapRestore, EmptyAndMismatchedSections) {
    LoadFixture f;
    f.save.spawners.clear();
    const auto empty = restore_town_map(f.save, 0, f.entities, f.interning);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->map.cell_count(), 0u);
    EXPECT_EQ(empty->map.road_changes, 1);
    // A negative size counts as 0. Squaring it would expect 25 cells and refuse the empty section.
    const auto negative = restore_town_map(f.save, -5, f.entities, f.interning);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->map.width, 0u);

    // Cells that are not the square of the size would let map queries read
    // past the layers.
    f.save.spawners.assign(5, formats::SpawnerEntry{});
    const auto short_of = restore_town_map(f.save, 3, f.entities, f.interning);
    ASSERT_FALSE(short_of);
    EXPECT_EQ(short_of.error(), "the map section holds 5 cells for a map of size 3 (9 expected)");
    // Too many cells are refused just like too few: 5 against 4 here, and 5 against 0 on the next
    // line.
    EXPECT_FALSE(restore_town_map(f.save, 2, f.entities, f.interning));
    EXPECT_FALSE(restore_town_map(f.save, 0, f.entities, f.interning));
    // An entity map that is empty resolves no reference.
    f.save.spawners.assign(1, cell(1, 1, 0, {}));
    const auto lone = restore_town_map(f.save, 1, EntityIdMap{}, f.interning);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->map.occupancy[0], game::CellEntity{});
}

// The categories travel beside the job because the registry keeps them as sets of job ids, which
// jobs_restore fills.
DecodedJob job(game::JobId id, std::int32_t priority, std::uint64_t profession, std::vector<std::uint32_t> categories,
               std::int32_t cell = 0) {
    DecodedJob d;
    d.job.id = id;
    d.job.priority = priority;
    d.job.profession = profession;
    d.job.cell = cell;
    d.categories = std::move(categories);
    return d;
}

TEST(JobRegistryRestore, EdgeCases) {
    game::JobRegistry registry;
    // Leftovers under id 99 and a running clock show that the restore replaces the registry's
    // contents instead of merging into them.
    registry.works[99] = game::Job{};
    registry.priorities[99] = 99;
    registry.categories[0].insert(99);
    registry.clock = 555;
    std::vector<DecodedJob> jobs;
    // Saved categories count from 1, so 3 lands in categories[2] and its repeat vanishes in the
    // set. 0 must not slip into categories[0], and 15 must not show up in the sets checked below.
    jobs.push_back(job(1, 10, 2, {3, 3, 0, 15}));
    jobs.push_back(job(2, 10, 2, {1}));  // same priority as job 1
    jobs.push_back(job(1, 11, 4, {3}, 77));  // job 1 again
    // A listed profession gets a set even when no job has it, as 6 does, and listing it twice
    // changes nothing. Profession 4 is not listed and gets its set from the job.
    const std::vector<std::uint64_t> professions{2, 6, 6};
    jobs_restore(registry, 40, -3, 2, std::move(jobs), professions);

    EXPECT_EQ(registry.next_id, 40);
    EXPECT_EQ(registry.next_priority, -3);
    EXPECT_EQ(registry.pass, 2);
    EXPECT_EQ(registry.clock, 0);
    ASSERT_EQ(registry.works.size(), 2u);
    EXPECT_EQ(registry.works.at(1).cell, 77);  // the later wins
    // Priority 10 stays with job 1, the first to claim it, although job 2 asks for it too. The
    // second job 1 adds priority 11 without taking back its older entries, which is why it also
    // stays under profession 2 below.
    EXPECT_EQ(registry.priorities, (std::map<std::int32_t, game::JobId>{{10, 1}, {11, 1}}));
    EXPECT_EQ(registry.categories[2], (std::set<game::JobId>{1}));
    EXPECT_EQ(registry.categories[0], (std::set<game::JobId>{2}));
    for (std::size_t c = 3; c < game::kJobCategories; ++c) EXPECT_TRUE(registry.categories[c].empty());
    EXPECT_EQ(registry.by_profession,
              (std::map<std::uint64_t, std::set<game::JobId>>{{2, {1, 2}}, {4, {1}}, {6, {}}}));

    jobs_restore(registry, 1, 2, 3, {}, {});
    EXPECT_TRUE(registry.works.empty());
    EXPECT_TRUE(registry.priorities.empty());
    EXPECT_TRUE(registry.by_profession.empty());
    EXPECT_EQ(registry.next_id, 1);
}

TEST(JobRegistryRestore, OrderedMapsKeepTheLaterPairOfAKey) {
    LoadFixture f;
    f.citizens = {{100, 0}, {101, 1}};
    const SaveExt fish = f.ext("Game/Fish.rsc");
    const SaveExt bread = f.ext("Game/Bread.rsc");
    const auto order = [](std::uint32_t citizen, SaveExt material) {
        return fields_of({{"citizen", SavePtr{citizen}},
                          {"items", list_of({fields_of({{"description", material}, {"count", std::int32_t{1}}})})}});
    };
    // Citizen 101 has index 1 and orders twice, so the bread replaces the fish instead of joining
    // it. Materials are numbered as they are first met: fish 0, bread 1.
    const std::vector<Fields> orders{order(101, fish), order(100, fish), order(101, bread)};
    const auto map = collect_ordered_map(collect_citizen_goods(orders, f.save, f.citizens, f.interning));
    EXPECT_EQ(map, (std::map<game::CitizenIndex, std::vector<game::MaterialAmount>>{{0, {{0, 1}}}, {1, {{1, 1}}}}));
}

}  // namespace
}  // namespace hm::sim::test

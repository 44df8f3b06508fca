// Crop-field and orchard rules on a small town: layout, recount, growth,
// ripeness, the workers' messages, fruit, the orchard's checks and the
// harvest steps.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// The kit's generator has made exactly `n` draws since its seed: its next
// draw is the oracle's after n.
void expect_draws(TownKit& kit, std::size_t n) {
    // The check draws from a copy, so the kit's own stream stays where it was and the test can go
    // on drawing from it.
    core::Mt19937 copy = kit.rng();
    // 5489 is the default seed of std::mt19937; the kit's generator must start from the same one
    // for the two streams to line up.
    std::mt19937 oracle(5489u);
    oracle.discard(n);
    EXPECT_EQ(core::rand_next_u32(copy), oracle()) << "after " << n << " draws";
}

// Base of the towns below. Members are initialised in declaration order, and the profession and
// material ids come from calls on the kit, so the kit has to stay first.
struct CropTown {
    TownKit kit{16};
    testkit::FrameTables tables;
    std::uint64_t farmer = kit.add_profession("t:farmer");
    std::uint64_t laborer = kit.add_profession("t:laborer");
    std::uint64_t grain = kit.add_material("t:grain", 0x20, 1);
    std::uint64_t crop = 0;
    std::uint64_t field_tmpl = 0;
    std::uint64_t orchard_tmpl = 0;
    std::uint64_t tree = 0;
    std::uint64_t fruit = 0;

    CropTown() {
        kit.hooks() = tables.hooks;
        // A limit is a pair of amount reached and ceiling. With 0 of 1000 no category holds up the
        // work; a test that wants the stop overwrites one entry, such as {5, 5}.
        for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000};
        EntityTemplate c;
        c.key = "t:wheat";
        c.natural = true;
        c.has_model = true;
        // The tend tests lean on both numbers: the growth time is what a tend takes its fraction
        // of, and the soil effect of 0.5 halves a full soil when the plant ends.
        c.growth_params = GrowthParams{.growth_months = 2.0f, .soil_effect = 0.5f};
        c.clearing = ClearingDescription{.name = "cut", .work_time = 2.0f, .tool = 1};
        crop = kit.add_template(std::move(c));
        EntityTemplate seed;
        seed.key = "t:seed";
        seed.natural = true;
        seed.raw_material = grain;
        const std::uint64_t seed_tmpl = kit.add_template(std::move(seed));
        // The seed template is made after the crop, so the link is filled in here. It completes a
        // chain from crop to seed, from seed to grain and from grain to its mark period of 3, the
        // period the layout test expects on the cells.
        kit.town().templates[crop].natural_template = seed_tmpl;
        kit.town().raw_materials[grain].mark_period = 3;
        EntityTemplate f;
        f.key = "t:apples";
        f.raw_material = grain;
        fruit = kit.add_template(std::move(f));
        EntityTemplate t;
        t.key = "t:apple-tree";
        t.natural = true;
        t.has_model = true;
        // Fruit gains its full share at 60 degrees. The tests that use this tree pass 60 to see
        // fruit grow, or set the ripeness by hand.
        t.fruit = FruitParams{.fruit_template = fruit, .fruit_months = 2.0f, .best_temperature = 60.0f,
                              .temperature_range = 20.0f};
        t.clearing = ClearingDescription{.name = "cut", .work_time = 2.0f};
        tree = kit.add_template(std::move(t));

        SiteTemplate fs;
        // Five by two gives ten cells, the number that the layout test counts in cells, marks, job
        // bytes and generator draws.
        fs.entity_template = kit.building("t:field", 5, 2);
        fs.machine_kinds = {MachineKind::Workplace, MachineKind::CropField};
        fs.has_crop_field = true;
        // A tend adds 0.25 of the full growth. Category 3 is the entry of the production limits
        // that stops this field's harvest; the orchard below uses 4, so each can be stopped alone.
        fs.crop = CropDescription{.tend_fraction = 0.25f, .limit_category = 3};
        fs.workers = 3;
        field_tmpl = kit.add_site_template(std::move(fs));
        SiteTemplate os;
        os.entity_template = kit.building("t:orchard", 5, 4);
        os.machine_kinds = {MachineKind::Workplace, MachineKind::Orchard};
        os.has_orchard = true;
        // With a spacing of 2 both ways, the 5 by 4 ground takes columns 0, 2 and 4 and rows 0 and
        // 2, which makes six trees.
        os.orchard = OrchardDescription{.column_spacing = 2, .row_spacing = 2, .tend_fraction = 0.5f,
                                        .limit_category = 4};
        os.workers = 3;
        orchard_tmpl = kit.add_site_template(std::move(os));
    }

    // A site whose cells nothing occupies: the building only holds the
    // ground, as a field does.
    EntityId place_open(std::uint64_t st, std::int32_t x, std::int32_t y) {
        // The site is placed in the usual way first and its cells are opened afterwards. Occupancy
        // is emptied so that plants can be put on the ground, while the ground cells name the site
        // as their holder.
        const EntityId e = kit.place_site(st, x, y);
        const PlacedEntity& p = kit.town().placed[e];
        for (std::int32_t j = 0; j < p.h; ++j)
            for (std::int32_t i = 0; i < p.w; ++i) {
                const auto c = static_cast<std::size_t>(kit.cell(p.x + i, p.y + j));
                kit.town().town_map.occupancy[c] = {};
                kit.town().town_map.ground_cells[c] = {1, e};
            }
        return e;
    }
    // A growing plant of the template on the cell, holding its ground.
    EntityId plant(std::uint64_t tmpl, std::int32_t cell, float growth = 0.0f) {
        // Turns a cell index back into x and y for a map 16 wide, so it has to change together
        // with the kit's size. Cell 67 gives x = 3 and y = 4.
        const EntityId e = kit.place(tmpl, cell % 16, cell / 16);
        PlacedEntity& p = kit.town().placed[e];
        p.growth_value = growth;
        // Marks the plant as still growing; the end of a plant sets this back to 0, which the tend
        // tests check.
        p.growth.growing = 1;
        return e;
    }
    Site& site(EntityId e) { return kit.town().sites.at(e); }
    CropFieldPart& crop_of(EntityId e) { return *site(e).crop_field; }
    TownContext ctx(float temperature = 50.0f, float month = 0.0f) {
        // A month is 300 s, and the extra second puts the time just inside the month instead of on
        // its boundary: month 8 gives 2401 s. Year 3 is the value an orchard harvest later leaves
        // in value_4c.
        return kit.context({.temperature = temperature, .time_in_year = month * 300.0f + 1.0f, .year = 3});
    }
};

// The pattern has one entry per position up to the end and marks each multiple of the period:
// period 3 over 10 positions marks 0, 3, 6 and 9. Period 0 marks nothing instead of dividing by
// zero, and an end of 0 gives an empty list.
TEST(CropMarks, Pattern) {
    struct Case {
        std::int32_t period;
        std::int32_t end;
        std::vector<bool> marks;
    };
    const Case cases[] = {
        {0, 4, {false, false, false, false}},
        {1, 3, {true, true, true}},
        {3, 10, {true, false, false, true, false, false, true, false, false, true}},
        {3, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(crop_mark_pattern(c.period, 0, c.end), c.marks) << c.period;
}

TEST(CropFieldLayout, CellsMarksDrawsAndPlantingJob) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        // A new town for each pass, so that the generator is back at its seed and the count of
        // draws starts from zero.
        CropTown t;
        const EntityId f = t.place_open(t.field_tmpl, 3, 4);
        // The crop has to be set before the layout, which takes the marks and the planting job's
        // description from it.
        if (chosen) t.crop_of(f).crop = t.crop;
        TownContext ctx = t.ctx();
        const JobId id = crop_field_layout(ctx, t.kit.town().jobs, f);
        // One draw per cell, crop or none.
        expect_draws(t.kit, 10);
        const CropFieldPart& field = t.crop_of(f);
        ASSERT_EQ(field.cells.size(), 10u);
        // Cells are listed row by row. In a field 5 wide, index 6 is column 1 of row 1, so from
        // the corner (3, 4) it lies at (4, 5).
        EXPECT_EQ(field.cells[0].cell, t.kit.cell(3, 4));
        EXPECT_EQ(field.cells[6].cell, t.kit.cell(4, 5));
        // The marks of period 3 over 10 cells (0, 3, 6, 9), shuffled as the
        // oracle shuffles them.
        std::vector<std::uint8_t> want(10, 0);
        if (chosen) {
            want = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
            std::mt19937 oracle(5489u);
            // Each position swaps with a draw over all ten, not over the rest of the list. The
            // shuffle has to be repeated draw for draw, since another way of shuffling would give
            // other marks from the same seed.
            for (std::size_t i = 0; i < 10; ++i) std::swap(want[i], want[oracle() % 10]);
        }
        for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(field.cells[i].mark, want[i]) << i;
        EXPECT_EQ(field.flag_49, chosen ? 1 : 0);
        const Job& job = t.kit.town().jobs.works.at(id);
        const auto& plant = std::get<job::PlantArea>(job.kind);
        // Each byte starts at 1 here, one per cell of the field. The orchard's planting job starts
        // its bytes at 0 instead, so the two are not interchangeable.
        EXPECT_EQ(plant.cells, std::vector<std::uint8_t>(10, 1));
        EXPECT_EQ(plant.description, chosen ? std::optional<std::string>("t:wheat") : std::nullopt);
        // The job lies at the middle of the field, by integer halves of its size: 5 / 2 = 2 and 2
        // / 2 = 1 from the corner.
        EXPECT_EQ(job.cell, t.kit.cell(3 + 2, 4 + 1));
        EXPECT_EQ(t.site(f).job, id);
    }
}

// A planted record counts only while the very plant it names stands on its cell. The recount
// corrects the records as it goes, so it changes the field as well as counting it.
TEST(CropFieldRecount, PlantsThatAreGoneEmptyTheirCells) {
    CropTown t;
    const EntityId f = t.place_open(t.field_tmpl, 2, 2);
    const std::uint64_t rock = t.kit.building("t:rock", 1, 1);
    const std::int32_t c0 = t.kit.cell(2, 2);
    const EntityId standing = t.plant(t.crop, c0);
    const EntityId other = t.plant(t.crop, c0 + 1);
    const EntityId stone = t.kit.place(rock, 4, 2);
    t.crop_of(f).cells = {
        {c0, kCellPlanted, standing},        // its plant stands: stays
        {c0 + 1, kCellPlanted, standing},    // another plant stands there
        {c0 + 2, kCellPlanted, stone},       // no natural resource
        {c0 + 3, kCellPlanted, std::nullopt},  // planted without a plant
        {t.kit.cell(2, 3), kCellUnplanted, std::nullopt},
        {t.kit.cell(3, 3), kCellEmptied, std::nullopt},
    };
    (void)other;
    // Takes even the field's own hold off the fourth cell, so that nothing at all is found there.
    t.kit.town().town_map.occupancy[static_cast<std::size_t>(c0 + 3)] = {};
    t.kit.town().town_map.ground_cells[static_cast<std::size_t>(c0 + 3)] = {};
    TownContext ctx = t.ctx();
    // The counts are cells, planted and emptied. Of six cells only the first keeps its plant; the
    // second, third and fourth turn empty and join the last, which already was, to make four. The
    // unplanted cell is in neither count.
    EXPECT_EQ(crop_field_recount(ctx, f), (CropFieldCounts{6, 1, 4}));
    EXPECT_EQ(t.crop_of(f).cells[1].plant, std::nullopt);
    // An id without a site gives zero counts and no failure.
    EXPECT_EQ(crop_field_recount(ctx, 999), (CropFieldCounts{}));
}

// The third argument of the work message is its kind, 0 for planted and 1 for tended, and the
// fourth is the index of the cell in the field's list.
TEST(CropFieldMessages, PlantingThenTending) {
    CropTown t;
    const EntityId f = t.place_open(t.field_tmpl, 2, 2);
    const std::int32_t c0 = t.kit.cell(2, 2);
    t.crop_of(f).cells = {{c0, kCellUnplanted, std::nullopt, 1}, {c0 + 1, kCellUnplanted, std::nullopt, 0}};
    // Without a holder on its ground the second cell has no plant to be found, though the worker
    // will still report it as planted.
    t.kit.town().town_map.ground_cells[static_cast<std::size_t>(c0 + 1)] = {};
    // The plant has to stand before the planted message is sent, because the message looks on the
    // cell for the plant to record.
    const EntityId p = t.plant(t.crop, c0);
    TownContext ctx = t.ctx();
    crop_field_work_cell(ctx, f, 0, 0);
    crop_field_work_cell(ctx, f, 0, 1);  // nothing grew there
    crop_field_work_cell(ctx, f, 0, 2);  // past the cells: nothing
    EXPECT_EQ(t.crop_of(f).cells[0].plant, p);
    // The report is taken at its word: the cell becomes planted even with no plant recorded. The
    // recount below is what turns it into an emptied one.
    EXPECT_EQ(t.crop_of(f).cells[1].state, kCellPlanted);
    // The cell's mark passes to the plant itself when it is recorded.
    EXPECT_EQ(t.kit.town().natural_marks.at(p), 1);
    EXPECT_EQ(crop_field_recount(ctx, f), (CropFieldCounts{2, 1, 1}));
    // A tend adds a quarter of the whole growth time.
    crop_field_work_cell(ctx, f, 1, 0);
    EXPECT_FLOAT_EQ(t.kit.town().placed[p].growth_value, 0.25f);
    // Growth by tending raises the changed flag on the plant's growth record.
    EXPECT_EQ(t.kit.town().placed[p].growth.changed, 1);
    // A fixed plant and one without a growth record do not grow.
    t.kit.town().templates[t.crop].growth_params->growth_form = kGrowthFormFixed;
    crop_field_work_cell(ctx, f, 1, 0);
    // The form is put back so that the next tend is stopped by the missing growth record alone.
    t.kit.town().templates[t.crop].growth_params->growth_form = 0;
    t.kit.town().placed[p].growth.state = GrowthKind::None;
    crop_field_work_cell(ctx, f, 1, 0);
    EXPECT_FLOAT_EQ(t.kit.town().placed[p].growth_value, 0.25f);
    // Ripeness is the mean over all the cells, with an emptied cell as zero: (0.25 + 0) / 2 =
    // 0.125.
    EXPECT_FLOAT_EQ(crop_field_ripeness(ctx, f), 0.125f);
}

// The plant starts at 0.9 and a tend adds 0.25, which makes 1.15 and passes the maximum of 1. The
// tend then ends the plant in the same call: growth stops and returns to 0, the soil pays for it,
// and the cell remembers what grew there.
TEST(CropFieldMessages, ATendPastTheMaximumEndsThePlant) {
    CropTown t;
    const EntityId f = t.place_open(t.field_tmpl, 2, 2);
    const std::int32_t c0 = t.kit.cell(2, 2);
    t.crop_of(f).cells = {{c0, kCellUnplanted, std::nullopt, 0}};
    const EntityId p = t.plant(t.crop, c0, 0.9f);
    t.kit.town().placed[p].growth.maximum = 1.0f;
    // Soil is kept as a byte, with 255 for full soil, so the share left after the plant ends can
    // be read straight from it.
    t.kit.town().town_map.soil[static_cast<std::size_t>(c0)] = 255;
    TownContext ctx = t.ctx();
    crop_field_work_cell(ctx, f, 1, 0);
    const PlacedEntity& plant = t.kit.town().placed[p];
    EXPECT_EQ(plant.dying, 1);
    EXPECT_EQ(plant.growth_value, 0.0f);
    EXPECT_EQ(plant.growth.growing, 0);
    // Soil 1 × 1 × (min(1.15, 1) × 0.5) = 0.5 of 255, truncated.
    EXPECT_EQ(t.kit.town().town_map.soil[static_cast<std::size_t>(c0)], 127);
    // The cell remembers the template of the plant, not the entity, which is on its way out.
    EXPECT_EQ(t.kit.town().town_map.last_resource[static_cast<std::size_t>(c0)], (CellEntity{1, t.crop}));
    // The dying plant joins the animating set even though this crop has no fall to play, as the
    // next check shows.
    EXPECT_TRUE(t.kit.town().animating.contains(p));
    EXPECT_EQ(plant.animation_playing, 0u);
}

// The fall is the clip at index 2, so a variant needs at least three clips to play it. Two and
// three clips test both sides of that boundary.
TEST(CropFieldMessages, APlantThatFallsOnDeathStartsItsFall) {
    for (const std::size_t clips : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(clips);
        CropTown t;
        const EntityId f = t.place_open(t.field_tmpl, 2, 2);
        const std::int32_t c0 = t.kit.cell(2, 2);
        t.crop_of(f).cells = {{c0, kCellUnplanted, std::nullopt, 0}};
        EntityTemplate& crop = t.kit.town().templates[t.crop];
        // The template is changed before the plant is placed, and the growth of 0.9 brings about
        // the same end by tending as in the test above.
        crop.nature.seeding = SeedingParams{.fall_on_death = true};
        crop.nature.variant_clips = {std::vector<AnimationClipData>(clips)};
        const EntityId p = t.plant(t.crop, c0, 0.9f);
        t.kit.town().placed[p].growth.maximum = 1.0f;
        TownContext ctx = t.ctx();
        crop_field_work_cell(ctx, f, 1, 0);
        const PlacedEntity& plant = t.kit.town().placed[p];
        EXPECT_EQ(plant.animation_playing, clips > 2 ? 1u : 0u);
        // The clip index is set in both passes; only the playing flag tells whether there is such
        // a clip.
        EXPECT_EQ(plant.clip, 2u);
        EXPECT_EQ(plant.dying, 1);
    }
}

TEST(CropFieldGrowth, MeanAndEndOfPlanting) {
    CropTown t;
    const EntityId f = t.place_open(t.field_tmpl, 2, 2);
    const std::int32_t c0 = t.kit.cell(2, 2);
    // Growth above 1 counts as 1 in the mean. The four cells give (1 + 1 + 0 + 0) / 4 = 0.5, where
    // 1.5 taken in full would give 0.625.
    const EntityId a = t.plant(t.crop, c0, 1.5f);
    const EntityId b = t.plant(t.crop, c0 + 1, 1.0f);
    t.crop_of(f).cells = {{c0, kCellPlanted, a}, {c0 + 1, kCellPlanted, b}, {c0 + 2, kCellUnplanted, std::nullopt},
                          {c0 + 3, kCellEmptied, std::nullopt}};
    EXPECT_FLOAT_EQ(crop_field_mean_growth(t.crop_of(f), t.kit.town().placed), 0.5f);
    // A field without cells has a mean of 0 and causes no division by zero.
    EXPECT_EQ(crop_field_mean_growth(CropFieldPart{}, t.kit.town().placed), 0.0f);
    TownContext ctx = t.ctx();
    // Only in state 9 do the unplanted cells give up.
    t.site(f).machine.state = 10;
    crop_field_end_planting(ctx, f);
    EXPECT_EQ(t.crop_of(f).cells[2].state, kCellUnplanted);
    // A requested state counts like the current one: the machine is still in 10, but with 9
    // pending the unplanted cell is given up.
    t.site(f).machine.pending = 9;
    crop_field_end_planting(ctx, f);
    EXPECT_EQ(t.crop_of(f).cells[2].state, kCellEmptied);
}

TEST(OrchardLayout, TreesAtTheSpacingAndThePlantingJob) {
    CropTown t;
    const EntityId o = t.place_open(t.orchard_tmpl, 3, 3);
    // The tree is chosen before the layout, because the planting job takes its description from
    // it.
    t.site(o).orchard->tree = t.tree;
    TownContext ctx = t.ctx();
    orchard_layout(ctx, t.kit.town().jobs, o);
    std::vector<std::int32_t> cells;
    for (const OrchardTree& tr : t.site(o).orchard->trees) cells.push_back(tr.cell);
    const auto c = [&](std::int32_t x, std::int32_t y) { return t.kit.cell(x, y); };
    // Trees are listed row by row, x = 3, 5, 7 on y = 3 and then on y = 5. The next row would be y
    // = 7, past the last row of the ground at 6.
    EXPECT_EQ(cells, (std::vector<std::int32_t>{c(3, 3), c(5, 3), c(7, 3), c(3, 5), c(5, 5), c(7, 5)}));
    const auto& plant = std::get<job::PlantOrchard>(t.kit.town().jobs.works.at(t.site(o).job).kind);
    EXPECT_EQ(plant.cells, std::vector<std::uint8_t>(6, 0));
    // The planting step finds the tree by this key.
    EXPECT_EQ(plant.description, std::optional<std::string>("t:apple-tree"));
}

// The step returns whether the tree still counts as picked. That flag holds the fruit back until
// month 0 clears it, and in that same step the fruit ripens again: 0.5 + 0.25 = 0.75.
TEST(FruitStep, Ripening) {
    struct Case {
        const char* name;
        FruitState start;
        float growth;
        float month;
        float temperature;
        float fruit;
        bool picked;
    };
    // Two fruit months are 600 s, so the step of 150 s is worth 0.25 at the best temperature. At
    // 32 degrees the loss is ten times that, 2.5, and the fruit stops at 0; at 32.5, still outside
    // the range of 40 to 80, nothing changes.
    const FruitParams p{.fruit_months = 2.0f, .best_temperature = 60.0f, .temperature_range = 20.0f};
    const Case cases[] = {
        {"mature at its best: a quarter", {0.0f, 0, false}, 1.0f, 3, 60, 0.25f, false},
        {"not mature: no fruit", {0.0f, 0, false}, 0.9f, 3, 60, 0.0f, false},
        {"picked in month 9: stays picked", {0.5f, 0, true}, 1.0f, 9, 60, 0.5f, true},
        {"picked, month 0: cleared and ripens", {0.5f, 0, true}, 1.0f, 0, 60, 0.75f, false},
        {"32 outside the range: loses ten shares", {0.3f, 0, false}, 1.0f, 3, 32, 0.0f, false},
        {"32.5 outside the range: no change", {0.3f, 0, false}, 1.0f, 3, 32.5f, 0.3f, false},
        {"never above 1", {0.9f, 0, false}, 1.0f, 3, 60, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FruitState f = c.start;
        // Half the fruit time: 150 s.
        EXPECT_EQ(fruit_step(f, p, c.growth, 150'000'000, c.month * 300.0f + 1.0f, c.temperature), c.picked);
        EXPECT_FLOAT_EQ(f.ripeness, c.fruit);
    }
    // Without a fruit time, a step of no time leaves the fruit a number.
    FruitState f{0.4f, 0, false};
    fruit_step(f, FruitParams{}, 1.0f, 0, 100.0f, 60.0f);
    EXPECT_FLOAT_EQ(f.ripeness, 0.4f);
}

// An orchard with all six trees planted, full-grown and recorded. The base is built first, so the
// orchard's template exists by the time the site is placed; the planting job of the layout is
// still open when the constructor ends.
struct OrchardTown : CropTown {
    EntityId orchard = place_open(orchard_tmpl, 3, 3);
    std::vector<EntityId> trees;
    OrchardTown() {
        site(orchard).orchard->tree = tree;
        // Switches the orchard on; with this flag at 0 it does not call its harvest.
        site(orchard).orchard->flag_48 = 1;
        TownContext c = ctx();
        orchard_layout(c, kit.town().jobs, orchard);
        for (std::size_t i = 0; i < site(orchard).orchard->trees.size(); ++i) {
            const std::int32_t cell = site(orchard).orchard->trees[i].cell;
            trees.push_back(plant(tree, cell, 1.0f));
            // Message 0 reports the tree as planted and records the one found on the cell, so it
            // comes after the tree is placed. The entries of trees and the orchard's records then
            // share their indices.
            orchard_citizen_step(c, orchard, 0, static_cast<std::int32_t>(i));
        }
    }
};

// The orchard's messages are 0 for planted, 1 for picked and 2 for tended, followed by the index
// of the tree.
TEST(OrchardMessages, PlantPickTend) {
    OrchardTown t;
    TownContext ctx = t.ctx(60.0f, 3.0f);
    for (const OrchardTree& tr : t.site(t.orchard).orchard->trees) EXPECT_EQ(tr.state, kCellPlanted);
    // Tended at the best temperature: half the fruit time, half the fruit.
    orchard_citizen_step(ctx, t.orchard, 2, 1);
    EXPECT_FLOAT_EQ(t.kit.town().tree_fruit.at(t.trees[1]).ripeness, 0.5f);
    // The factor is the mean over all six trees, of which only one bears fruit.
    EXPECT_FLOAT_EQ(orchard_tree_factor(ctx, t.orchard), 0.5f / 6.0f);
    orchard_citizen_step(ctx, t.orchard, 1, 1);
    // Picking empties the tree, flags it as picked so that it does not ripen at once, and marks
    // its record as harvested.
    EXPECT_EQ(t.kit.town().tree_fruit.at(t.trees[1]).ripeness, 0.0f);
    EXPECT_TRUE(t.kit.town().tree_fruit.at(t.trees[1]).picked);
    EXPECT_EQ(t.site(t.orchard).orchard->trees[1].harvest_mark, 1);
    // A planted message where no orchard tree stands marks the tree lost.
    const std::uint64_t rock = t.kit.building("t:rock", 1, 1);
    t.kit.town().town_map.ground_cells[static_cast<std::size_t>(t.site(t.orchard).orchard->trees[2].cell)] = {};
    const auto cell = t.site(t.orchard).orchard->trees[2].cell;
    // The rock takes the cell in place of the tree, so the message finds something there that is
    // no orchard tree.
    t.kit.place(rock, cell % 16, cell / 16);
    orchard_citizen_step(ctx, t.orchard, 0, 2);
    EXPECT_EQ(t.site(t.orchard).orchard->trees[2].state, kCellEmptied);
    EXPECT_EQ(t.site(t.orchard).orchard->trees[2].tree, std::nullopt);
    // An orchard without trees has a mean fruit of 1, unlike an empty crop field, whose mean
    // growth is 0.
    EXPECT_EQ(orchard_mean_fruit(OrchardPart{}, t.kit.town().town_map, t.kit.town().tree_fruit), 1.0f);
}

// The check may request a state and open a tending job in one call: a lost tree asks for state 12
// and still gets job kind 10. When the harvest is requested no job is opened.
TEST(OrchardCheck, HarvestLostTreesAndTending) {
    struct Case {
        const char* name;
        float month;
        float temperature;
        float fruit;
        bool lose_tree;
        std::int8_t pending;
        std::int32_t job_kind;  // -1: none
    };
    const Case cases[] = {
        {"month 8, warm, any fruit: harvest", 8, 40, 0.01f, false, 11, -1},
        {"month 3: fruit too low, tending", 3, 30, 0.5f, false, -1, 10},
        {"a lost tree: replanting", 3, 30, 0.0f, true, 12, 10},
        {"month 10: no tending", 10, 30, 0.5f, false, -1, -1},
        {"month 0 is not a tending month", 0, 30, 0.5f, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrchardTown t;
        JobRegistry& jobs = t.kit.town().jobs;
        // The machine grows; the planting job is over.
        {
            TownContext ctx = t.ctx();
            // The layout left its planting job on the site. Left open, it would be found at the
            // end in the cases that expect none.
            crop_field_close_job(ctx, jobs, t.orchard);
        }
        StateMachine& m = t.site(t.orchard).machine;
        m.index = 1;
        m.pending = -1;
        m.state = 10;
        // The state and its position in the machine's list are kept separately and have to agree
        // when a state is set by hand.
        m.state_index = machine_state_position(MachineKind::Orchard, 10);
        // All trees get the same fruit, so the mean that the check works with is the case's own
        // number.
        for (const EntityId tree : t.trees) t.kit.town().tree_fruit[tree].ripeness = c.fruit;
        if (c.lose_tree) {
            const auto cell = static_cast<std::size_t>(t.site(t.orchard).orchard->trees[0].cell);
            // The record still says planted and names its tree; only the map shows the loss, and
            // the check has to notice it there.
            t.kit.town().town_map.ground_cells[cell] = {};
            t.kit.town().town_map.occupancy[cell] = {};
        }
        TownContext ctx = t.ctx(c.temperature, c.month);
        orchard_check(ctx, jobs, t.orchard);
        EXPECT_EQ(m.pending, c.pending);
        const auto it = jobs.works.find(t.site(t.orchard).job);
        EXPECT_EQ(it == jobs.works.end() ? -1 : static_cast<std::int32_t>(it->second.kind.index()), c.job_kind);
        // A harvest request notes the current year, 3 in this town's context; without one the
        // value stays 0.
        EXPECT_EQ(t.site(t.orchard).orchard->value_4c, c.pending == 11 ? 3u : 0u);
    }
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// The actions queued for the citizen, top level first.
template <class A>
std::vector<A> queued(TownKit& kit, CitizenIndex c) {
    std::vector<A> out;
    const auto& levels = kit.town().agents.character_records.at(c).actions.levels;
    // The last level is the top one, so the levels are read backwards while the entries inside
    // each keep their order. Actions of other types are passed over.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        for (const ActionEntry& e : *level)
            if (const auto* a = std::get_if<A>(&e.action)) out.push_back(*a);
    return out;
}

// Three full-grown plants stand in the field's first row and only their cells are recorded, so the
// job flags in the tests have three entries rather than ten. The worker stands outside the field.
struct HarvestTown : CropTown {
    EntityId field = place_open(field_tmpl, 2, 2);
    CitizenIndex worker = kit.add_citizen(4, 6);
    std::vector<EntityId> plants;
    HarvestTown() {
        kit.town().professions.workplaces[field] = Workplace{.profession = farmer, .default_limit = 3};
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t c = kit.cell(2 + i, 2);
            plants.push_back(plant(crop, c, 1.0f));
            crop_of(field).cells.push_back({c, kCellPlanted, plants.back(), 0});
        }
    }
};

// A worker takes a flagged cell and, if it can be cut too, its next neighbour. The packed task
// number holds the first index in the low 16 bits and the second in the high 16: cells 0 and 1
// give 65536. A high half of 3, an index that none of the three cells has, means no partner.
TEST(HarvestAreaStep, PairsSinglesAndEmptyCells) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> flags;
        bool empty_first;
        bool second_cleared;
        std::int32_t packed;
        std::map<std::int32_t, CitizenIndex> keyed;
        std::vector<std::uint8_t> flags_after;
    };
    const Case cases[] = {
        {"two neighbours as a pair", {1, 1, 1}, false, false, 0 | (1 << 16), {{0, 0}, {1, 0}}, {0, 0, 1}},
        {"the partner is being cleared: alone", {1, 1, 1}, false, true, 0 | (3 << 16), {{0, 0}}, {0, 1, 1}},
        {"an empty cell loses its flag", {1, 1, 0}, true, false, 1 | (3 << 16), {{1, 0}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarvestTown t;
        if (c.empty_first) {
            const auto cell = static_cast<std::size_t>(t.kit.cell(2, 2));
            t.kit.town().town_map.occupancy[cell] = {};
            t.kit.town().town_map.ground_cells[cell] = {};
        }
        // The second plant already counts as being cleared by someone. It is not taken as a
        // partner, but its flag stays set.
        if (c.second_cleared) t.kit.town().clearing.entities.insert(t.plants[1]);
        Job job{.kind = job::HarvestArea{.cells = c.flags}, .entity = t.field, .id = 7};
        TownContext ctx = t.ctx();
        ASSERT_EQ(harvest_area_job_step(ctx, job, t.worker), JobStepResult::Assigned);
        const auto& h = std::get<job::HarvestArea>(job.kind);
        std::map<std::int32_t, CitizenIndex> keyed;
        // The table cannot know the worker's index beforehand, so the test's worker becomes 0 and
        // anyone else 99.
        for (const auto& [slot, who] : h.keyed) keyed[slot] = who == t.worker ? 0 : 99;
        EXPECT_EQ(keyed, c.keyed);
        EXPECT_EQ(h.cells, c.flags_after);
        const auto done = queued<action::CompleteTask>(t.kit, t.worker);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].param, c.packed);
        const auto removed = queued<action::RemoveNaturalResource>(t.kit, t.worker);
        EXPECT_EQ(removed.size(), c.keyed.size());
        // Each plant ordered away is entered in the clearing set at once, which is what keeps the
        // next worker from being sent to it.
        for (const auto& r : removed) EXPECT_TRUE(t.kit.town().clearing.entities.contains(r.entity));
    }
}

// A refusal must leave no trace: no claimed cells, no lost flags, no actions, no job on the
// citizen, no clearing entry and no draw. A partial claim would hold cells that nobody comes to
// cut.
TEST(HarvestAreaStep, APlantThatCannotBeCutGivesNoOrderAndClaimsNothing) {
    HarvestTown t;
    t.kit.town().templates[t.crop].clearing.reset();
    Job job{.kind = job::HarvestArea{.cells = {1, 1, 1}}, .entity = t.field, .id = 7};
    // Kept to compare whole generator states afterwards; one draw on the way to the refusal would
    // make them differ.
    const core::Mt19937 before = t.kit.rng();
    TownContext ctx = t.ctx();
    EXPECT_EQ(harvest_area_job_step(ctx, job, t.worker), JobStepResult::Skip);
    const auto& h = std::get<job::HarvestArea>(job.kind);
    EXPECT_TRUE(h.keyed.empty());
    EXPECT_EQ(h.cells, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_TRUE(t.kit.town().agents.character_records.at(t.worker).actions.levels.empty());
    EXPECT_EQ(t.kit.town().agents.citizen_records.at(t.worker).job, kNoJob);
    EXPECT_TRUE(t.kit.town().clearing.entities.empty());
    EXPECT_EQ(t.kit.rng(), before);
}

// A planting job is passed to the harvest step on purpose. At 5 of 5 the answer is Exhausted, so
// the limit is looked at first; at 4 of 5 the step gets as far as the job kind and skips it.
TEST(HarvestAreaStep, ProductionLimitStopsBeforeTheJobKind) {
    HarvestTown t;
    t.kit.town().production_limits[3] = {5, 5};
    Job other{.kind = job::PlantArea{}, .entity = t.field, .id = 7};
    TownContext ctx = t.ctx();
    EXPECT_EQ(harvest_area_job_step(ctx, other, t.worker), JobStepResult::Exhausted);
    EXPECT_EQ(t.kit.town().professions.workplaces.at(t.field).flags & bits_of(WorkplaceFlag::Stopped), bits_of(WorkplaceFlag::Stopped));
    t.kit.town().production_limits[3] = {4, 5};
    EXPECT_EQ(harvest_area_job_step(ctx, other, t.worker), JobStepResult::Skip);
    // The stopped flag is not lasting: the same call that finds room under the limit takes it off
    // again.
    EXPECT_EQ(t.kit.town().professions.workplaces.at(t.field).flags & bits_of(WorkplaceFlag::Stopped), 0u);
}

// Trees 1 and 2 are flagged, one of each parity, and they go to the first and second worker in
// that order. The third worker is there for the cases without an order.
TEST(HarvestOrchardStep, OddTreesGiveNoFruitEvenTreesTheirRipeness) {
    OrchardTown t;
    const CitizenIndex first = t.kit.add_citizen(4, 10);
    const CitizenIndex second = t.kit.add_citizen(5, 10);
    const CitizenIndex third = t.kit.add_citizen(6, 10);
    t.kit.town().tree_fruit[t.trees[2]].ripeness = 0.8f;
    Job job{.kind = job::HarvestOrchard{.cells = {0, 1, 1, 0, 0, 0}}, .entity = t.orchard, .id = 9};
    TownContext ctx = t.ctx();
    const auto picked_message = [&](CitizenIndex c) {
        // Picks out the first queued message for component 14. With none queued it returns a
        // default message, so the checks on its values are what shows that one was there.
        for (const auto& s : queued<action::SendComponentMessage>(t.kit, c))
            if (s.message.component_type == 14) return s.message;
        return ComponentMessage{};
    };
    ASSERT_EQ(harvest_orchard_job_step(ctx, job, first), JobStepResult::Assigned);
    EXPECT_TRUE(queued<action::CreateRawMaterial>(t.kit, first).empty());
    EXPECT_EQ(picked_message(first).message, 1);
    // The message carries the index of the tree, the same index that the orchard's picked message
    // takes.
    EXPECT_EQ(picked_message(first).value_38, 1);
    ASSERT_EQ(harvest_orchard_job_step(ctx, job, second), JobStepResult::Assigned);
    const auto made = queued<action::CreateRawMaterial>(t.kit, second);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].template_index, t.fruit);
    // The ripeness of the tree passes unchanged into the amount factor of the fruit.
    EXPECT_FLOAT_EQ(made[0].factor, 0.8f);
    EXPECT_EQ(picked_message(second).value_38, 2);
    EXPECT_EQ(std::get<job::HarvestOrchard>(job.kind).cells, (std::vector<std::uint8_t>(6, 0)));
    // A flagged tree whose cell is empty loses its flag without an order.
    const auto cell = static_cast<std::size_t>(t.site(t.orchard).orchard->trees[3].cell);
    t.kit.town().town_map.occupancy[cell] = {};
    t.kit.town().town_map.ground_cells[cell] = {};
    std::get<job::HarvestOrchard>(job.kind).cells[3] = 1;
    EXPECT_EQ(harvest_orchard_job_step(ctx, job, third), JobStepResult::Exhausted);
    EXPECT_EQ(std::get<job::HarvestOrchard>(job.kind).cells[3], 0);
    EXPECT_TRUE(queued<action::CompleteTask>(t.kit, third).empty());
    // At the limit of the orchard's category: the stopped flag, nothing else.
    t.kit.town().professions.workplaces[t.orchard] = Workplace{.profession = t.farmer, .default_limit = 5};
    t.kit.town().production_limits[4] = {9, 9};
    std::get<job::HarvestOrchard>(job.kind).cells[4] = 1;
    EXPECT_EQ(harvest_orchard_job_step(ctx, job, third), JobStepResult::Exhausted);
    // The tree keeps its flag, because the limit is checked before any tree is looked at, and can
    // be harvested once there is room again.
    EXPECT_EQ(std::get<job::HarvestOrchard>(job.kind).cells[4], 1);
    EXPECT_EQ(t.kit.town().professions.workplaces.at(t.orchard).flags & bits_of(WorkplaceFlag::Stopped), bits_of(WorkplaceFlag::Stopped));
}

TEST(OrchardJobs, HarvestAndClearing) {
    OrchardTown t;
    JobRegistry& jobs = t.kit.town().jobs;
    // A record without a tree gets a 0 in the harvest job, so nobody is sent to an empty place.
    t.site(t.orchard).orchard->trees[5].tree.reset();
    TownContext ctx = t.ctx();
    const JobId harvest = orchard_add_harvest_job(ctx, jobs, t.orchard);
    const Job& h = jobs.works.at(harvest);
    EXPECT_EQ(std::get<job::HarvestOrchard>(h.kind).cells, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(h.cell, t.kit.cell(3 + 2, 3 + 2));
    // Every cell of the orchard remembers the tree it grew.
    EXPECT_EQ(t.kit.town().town_map.last_resource[static_cast<std::size_t>(t.kit.cell(7, 6))],
              (CellEntity{1, t.tree}));
    t.kit.town().site_templates[t.orchard_tmpl].clearing = SiteClearing{.filter = "t:apple-tree"};
    const JobId clear = orchard_add_clear_job(ctx, jobs, t.orchard);
    // A site has one job at a time: adding the clearing job removes the harvest from the registry.
    EXPECT_FALSE(jobs.works.contains(harvest));
    const auto& c = std::get<job::ClearArea>(jobs.works.at(clear).kind);
    EXPECT_EQ(c.filter, std::optional<std::string>("t:apple-tree"));
    // Natural resources and piles are cleared, while the cells themselves are left alone.
    EXPECT_EQ(c.clear_resources, 1);
    EXPECT_EQ(c.clear_piles, 1);
    EXPECT_EQ(c.clear_cells, 0);
    EXPECT_EQ(orchard_close_job(ctx, jobs, t.orchard), clear);
    EXPECT_TRUE(jobs.works.empty() || !jobs.works.contains(clear));
}

}  // namespace
}  // namespace hm::game

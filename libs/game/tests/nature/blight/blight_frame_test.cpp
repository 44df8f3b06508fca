// Blight inside the test kit's town frame, through the per-site pass: a
// wheat field catches it in its months, loses a plant per kill period,
// passes it to the wheat field beside it but not to the barley, and heals
// when its infection runs out.
//
// The kit's frame runs in January; the months of the values are scaled down
// so that the story fits in a few minutes of the town's time.
#include <gtest/gtest.h>

#include "hm/game/nature/blight/blight.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

struct BlightFrameTown {
    TownKit kit = testkit::fixture_town(8);
    testkit::FrameTables tables;
    std::uint64_t wheat = crop("fx:wheat");
    std::uint64_t barley = crop("fx:barley");
    // Checks every 3 s in January with a chance of 1; a plant dies every
    // 15 s, a spread attempt every 1.5 s reaching 3 cells; an infection
    // lasts a minute.
    formats::DiseaseDescription january{.first_month = 0,
                                        .last_month = 0,
                                        .spread_years = 0.01f / 12.0f,
                                        .spread_years_alt = 0.01f / 12.0f,
                                        .spread_interval = 0.01f,
                                        .second_interval = 0.05f,
                                        .scatter_interval = 0.005f,
                                        .onset_duration = 0.2f,
                                        .scatter_cells = 3};
    // The same blight in the summer months only, and spreading no further:
    // these fields catch it from a neighbour or not at all, and do not give
    // it back (an infection during an infection would start it afresh).
    formats::DiseaseDescription summer = not_spreading(with_months(january, 6, 8));

    static formats::DiseaseDescription with_months(formats::DiseaseDescription d, std::uint32_t first,
                                                   std::uint32_t last) {
        d.first_month = first;
        d.last_month = last;
        return d;
    }
    static formats::DiseaseDescription not_spreading(formats::DiseaseDescription d) {
        d.scatter_interval = 0.0f;
        return d;
    }
    std::uint64_t crop(std::string_view key) {
        const std::uint64_t t = kit.natural(key);
        kit.town().templates[t].natural_values = formats::NaturalResourceDescription{};
        return t;
    }
    // A 3 × 3 field in service at (x, y) with a plant of the crop on each cell.
    EntityId field(std::int32_t x, std::int32_t y, std::uint64_t plants, const formats::DiseaseDescription& values) {
        SiteTemplate st;
        st.entity_template = kit.building("fx:field" + std::to_string(x) + "-" + std::to_string(y), 3, 3);
        st.machine_kinds = {MachineKind::Workplace, MachineKind::Build};
        st.disease = values;
        const EntityId f = kit.place_site(kit.add_site_template(std::move(st)), x, y);
        kit.put_in_state(f, 2);
        kit.town().sites.at(f).disease = BlightState{};
        for (std::int32_t r = 0; r < 3; ++r)
            for (std::int32_t c = 0; c < 3; ++c) {
                kit.place(plants, x + c, y + r);
                kit.town().town_map.occupancy[static_cast<std::size_t>(kit.cell(x + c, y + r))] = {1, f};
            }
        return f;
    }
    BlightState& blight(EntityId f) { return *kit.town().sites.at(f).disease; }
    std::size_t living(EntityId f) {
        std::size_t n = 0;
        TownContext ctx = kit.context();
        for (const EntityId e : blight_site_entities(ctx, f)) n += kit.town().placed[e].dying == 0 ? 1 : 0;
        return n;
    }
    std::size_t notices_for(EntityId f) {
        std::size_t n = 0;
        for (const EventRequest& r : kit.town().event_requests) n += r.kind == kBlightNotice && r.entity == f ? 1 : 0;
        return n;
    }
};

TEST(BlightFrame, AFieldCatchesBlightLosesPlantsInfectsTheSameCropBesideItAndHeals) {
    BlightFrameTown t;
    const EntityId sick = t.field(25, 24, t.wheat, t.january);
    const EntityId wheat_next = t.field(28, 24, t.wheat, t.summer);
    const EntityId barley_next = t.field(25, 27, t.barley, t.summer);

    // The first check, 3 s in, infects the January field.
    std::uint64_t frame = 0;
    const auto run = [&] {
        testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
        ++frame;
        EXPECT_EQ(t.blight(barley_next).infection, 0) << "frame " << frame;
    };
    while (t.blight(sick).infection == 0 && frame < 400) run();
    ASSERT_GT(t.blight(sick).infection, 0);
    EXPECT_NEAR(static_cast<double>(frame), 180.0, 1.0);
    EXPECT_EQ(t.notices_for(sick), 1u);
    // The player stops new blight: what has caught it runs its course, and
    // the January field does not catch it again once healed.
    t.kit.town().fire_setting = kNoBlightBit;

    // Over its minute: at most a plant per 15 s kill period (a draw may meet
    // one that is dying already), the wheat beside it infected, the barley
    // never.
    bool wheat_caught = false;
    std::vector<std::size_t> living_by_period;
    const std::uint64_t start = frame;
    while (t.blight(sick).infection > 0 && frame < start + 4000) {
        run();
        if ((frame - start) % 900 == 0) living_by_period.push_back(t.living(sick));
        wheat_caught = wheat_caught || t.blight(wheat_next).infection > 0;
    }
    // Healed when its minute ran out, with the crop it grows as its identity.
    EXPECT_EQ(t.blight(sick).infection, 0);
    EXPECT_EQ(t.blight(sick).kill_clock, 0);
    EXPECT_EQ(t.blight(sick).identity, (CropIdentity{true, t.wheat}));
    EXPECT_NEAR(static_cast<double>(frame - start), 3600.0, 2.0);
    ASSERT_GE(living_by_period.size(), 3u);
    std::size_t before = 9;
    for (const std::size_t n : living_by_period) {
        EXPECT_LE(n, before);
        EXPECT_GE(n + 1, before);
        before = n;
    }
    EXPECT_LT(living_by_period.back(), 9u);
    EXPECT_TRUE(wheat_caught);
    EXPECT_GE(t.notices_for(wheat_next), 1u);
    EXPECT_EQ(t.notices_for(barley_next), 0u);
    // Its neighbour heals within its own minute.
    const std::uint64_t healed = frame;
    while (t.blight(wheat_next).infection > 0 && frame < healed + 3700) run();
    EXPECT_EQ(t.blight(wheat_next).infection, 0);
    EXPECT_EQ(t.blight(wheat_next).identity, (CropIdentity{true, t.wheat}));
}

}  // namespace
}  // namespace hm::game

// The HUD: the record without a town, the citizen pass, the month, the
// count of a template's structures and the frustum's ground points.
#include <gtest/gtest.h>

#include <cmath>

#include "../game_support.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/formats/datagen/new_game.hpp"

namespace hm::app::hud_tests {
namespace {

using namespace game_support;

TEST(Hud, WithoutATownTheRecordHoldsItsDefaults) {
    auto screen = game_screen_new(sim::new_game_params_default());
    const HudValues h = hud_update(*screen);
    EXPECT_EQ(h.town_name, "New Settlement");
    EXPECT_EQ(h.workers_by_profession, std::vector<std::int32_t>{0});
    EXPECT_EQ(h.weather, 3);
    EXPECT_EQ(h.hearts_max, 1.0f);
    EXPECT_EQ(h.stars_max, 1.0f);
    EXPECT_TRUE(h.citizens.empty());
    EXPECT_TRUE(h.available_by_profession.empty());
    EXPECT_EQ(h.population, (std::array<std::uint32_t, 3>{}));
    EXPECT_EQ(h.stock, (std::array<std::int32_t, 21>{}));
    EXPECT_EQ(h.map_size, 0u);
    EXPECT_EQ(h.town_flags, 0u);
    EXPECT_EQ(h.hearts, 0.0f);
    EXPECT_FALSE(h.frustum);
    EXPECT_EQ(count_template_entities(*screen, "Template/House.rsc"), 0);
    EXPECT_EQ(hud_mood(h), 0.0f);
}

TEST(Hud, TheMonthOfTheClock) {
    const std::pair<std::int64_t, std::uint64_t> cases[] = {
        {0, 0},          {299'000'000, 0},   {300'000'000, 1},        {1'800'000'000, 6},
        {3'599'000'000, 11}, {3'600'000'000, 11}, {99'000'000'000, 11}, {-5, 0},
    };
    for (const auto& [us, month] : cases) EXPECT_EQ(hud_month(us), month) << us;
}

TEST(Hud, TheCitizenPassCountsAMarkedAdultOnlyAsMarked) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    game::Town& town = *screen->sim.town;
    const HudValues before = hud_update(*screen);
    const std::uint32_t people = before.population[0] + before.population[1] + before.population[2];
    ASSERT_GT(before.population[0], 0u);
    EXPECT_EQ(before.population[1], 0u);
    EXPECT_EQ(before.citizens.size(), people);
    EXPECT_GT(before.hearts, 0.0f);
    // Mark the first adult.
    std::size_t adult = 0;
    while (town.citizens[adult].age < town.household.adult_age) ++adult;
    town.marks[0x40000000 + adult] = 1;  // a citizen's entity id
    const HudValues after = hud_update(*screen);
    EXPECT_EQ(after.population[0], before.population[0] - 1);
    EXPECT_EQ(after.population[1], 1u);
    EXPECT_EQ(after.population[2], before.population[2]);
    EXPECT_FALSE(after.citizens[adult].adult);
    // With nobody present the means are 0, not a division by zero.
    for (auto& c : town.citizens) c.alive = false;
    const HudValues empty = hud_update(*screen);
    EXPECT_EQ(empty.hearts, 0.0f);
    EXPECT_EQ(empty.stars, 0.0f);
    EXPECT_TRUE(empty.citizens.empty());
    EXPECT_EQ(hud_mood(empty), 0.0f);
}

TEST(Hud, TemplateCountsFoldTheCaseAndSkipRemovedStructures) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    game::Town& town = *screen->sim.town;
    std::int32_t houses = 0;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        const auto& t = town.templates[town.placed[i].template_index].key;
        if (sim::resource_path_key(t) == sim::resource_path_key(datagen::kNewGameHouse)) {
            ++houses;
            if (!first) first = i;
        }
    }
    ASSERT_GT(houses, 0);
    const std::string_view names[] = {"Template\\House.rsc", "template/house.rsc", "TEMPLATE\\HOUSE.RSC:resource"};
    for (const auto name : names) EXPECT_EQ(count_template_entities(*screen, name), houses) << name;
    EXPECT_EQ(count_template_entities(*screen, "Template\\Nothing.rsc"), 0);
    town.placed[*first].dying = 1;
    EXPECT_EQ(count_template_entities(*screen, "Template\\House.rsc"), houses - 1);
}

TEST(Hud, FrustumCornersAlwaysReachTheGround) {
    // A pitch at or above the horizon cuts its upper corners at the far plane.
    struct Case {
        float pitch;
    };
    const Case cases[] = {{-40}, {-89}, {-60}, {0}, {15}, {90}};
    for (const Case& c : cases) {
        OrbitCamera cam;
        cam.x = 10;
        cam.y = -5;
        cam.pitch = c.pitch;
        cam.distance = 25;
        const auto points = frustum_ground_points(cam, 16.0f / 9.0f);
        for (const HudPoint& p : points) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.pitch;
            EXPECT_LE(std::hypot(p.x - cam.x, p.y - cam.y), 1000.0f) << c.pitch;  // the far plane's corners
        }
        // Bottom corners lie nearer the camera than the top ones.
        const float bottom = std::hypot(points[0].x - cam.x, points[0].y - cam.y);
        const float top = std::hypot(points[3].x - cam.x, points[3].y - cam.y);
        if (c.pitch < 0) {
            EXPECT_LE(bottom, top + 1e-3f) << c.pitch;
            // Left before right on both edges: the outline closes 0, 1, 3, 2.
            EXPECT_GT((points[1].x - points[0].x) * (points[3].x - points[2].x), 0.0f) << c.pitch;
        }
    }
    // Looking straight down from 25 the view is a small box around the target.
    OrbitCamera down;
    down.pitch = -89.9f;
    for (const HudPoint& p : frustum_ground_points(down, 1.0f)) {
        EXPECT_LT(std::abs(p.x), 15.0f);
        EXPECT_LT(std::abs(p.y), 15.0f);
    }
}

}  // namespace
}  // namespace hm::app::hud_tests

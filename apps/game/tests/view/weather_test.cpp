// The weather view: drops scattered from the layer's seed (pinned against
// the standard MT19937), cut or refused when the description asks for too
// many or for a box nothing stays in, moved by the wind and wrapped in one
// step, and laid out as the renderer's vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "hm/app/view/weather.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app {
namespace weather_view_test {
namespace {

// Rain falling straight down at 30 ± 4 in a box of 10, streaks 0.2 wide,
// fading in over depth 1 … 3 and out over 200 … 300 (the distances stored
// last-needed first).
formats::Weather rain(std::int32_t drops) {
    formats::Weather w;
    w.reference = "Materials\\Weather\\Rain.rsc";
    w.drop_count = drops;
    w.direction_z = -2.0f;
    w.speed_min = 30.0f;
    w.speed_range = 4.0f;
    w.flag = true;
    w.volume = {0.2f, 10.0f, 200.0f, 300.0f, 3.0f, 1.0f};
    return w;
}

// A draw in [−1, 1] as the view takes it from a raw 32-bit word.
float tolerance_draw(std::mt19937& g) {
    float t = static_cast<float>(g()) * -0x1p-32f;
    t = t + t;
    return t + 1.0f;
}

TEST(WeatherView, DropsAreScatteredFromTheSeedAsTheStandardGeneratorDraws) {
    const formats::Weather w = rain(3);
    const WeatherView view = weather_view_new(w, 32423);
    ASSERT_EQ(view.drops.size(), 3u);
    std::mt19937 g(32423);
    for (const WeatherDrop& d : view.drops) {
        const float z = tolerance_draw(g), y = tolerance_draw(g), x = tolerance_draw(g), s = tolerance_draw(g);
        const gfx::Vec3 position{x * 5.0f, y * 5.0f, z * 5.0f};
        EXPECT_EQ(d.position, position);
        const float speed = 30.0f + 4.0f * s;
        EXPECT_EQ(d.velocity, (gfx::Vec3{0.0f, 0.0f, -speed}));
        EXPECT_EQ(d.previous, (gfx::Vec3{position.x, position.y, position.z + 0.016f * speed}));
        for (const float c : {d.position.x, d.position.y, d.position.z}) {
            EXPECT_GE(c, -5.0f);
            EXPECT_LE(c, 5.0f);
        }
    }
    // The first two kinds of any world (seeds 32423 and 32424) scatter as
    // the first two kinds of every other.
    EXPECT_EQ(weather_view_new(w, 32423).drops, view.drops);
    EXPECT_NE(weather_view_new(w, 32424).drops, view.drops);
    EXPECT_EQ(view.description, w);
}

TEST(WeatherView, DropCountsAndBoxesFromTheDescriptionAreBounded) {
    const struct {
        std::int32_t drops;
        float box;
        std::size_t kept;
        const char* warning;  // empty: none
    } cases[] = {
        {0, 10.0f, 0, ""},
        {-5, 10.0f, 0, ""},
        {65536, 10.0f, 65536, ""},
        {2147483647, 10.0f, 65536, "Weather/Storm.rsc: 2147483647 drops cut to 65536"},
        {100, 0.5f, 100, ""},
        {100, 0.4f, 0, "Weather/Storm.rsc: a box of 0.4 keeps no drops"},
        {100, 0.0f, 0, "Weather/Storm.rsc: a box of 0 keeps no drops"},
        {100, -10.0f, 0, "Weather/Storm.rsc: a box of -10 keeps no drops"},
        {100, std::nanf(""), 0, "Weather/Storm.rsc: a box of nan keeps no drops"},
        {100, std::numeric_limits<float>::infinity(), 0, "Weather/Storm.rsc: a box of inf keeps no drops"},
        {-5, 0.0f, 0, ""},  // no drops asked for: nothing to warn about
    };
    for (const auto& c : cases) {
        testkit::LogCapture log(kWeatherViewLog);
        formats::Weather w = rain(c.drops);
        w.volume[1] = c.box;
        const WeatherView view = weather_view_new(w, 32423, "Weather/Storm.rsc");
        EXPECT_EQ(view.drops.size(), c.kept) << c.drops << " in " << c.box;
        const std::string text = log.text();
        if (*c.warning == 0) {
            EXPECT_TRUE(text.empty()) << text;
        } else {
            EXPECT_NE(text.find(c.warning), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line
        }
    }
}

TEST(WeatherView, WithoutAWindTheDropsStandStill) {
    for (const gfx::Vec3 wind : {gfx::Vec3{0, 0, 0}, gfx::Vec3{std::nanf(""), 0, -1},
                                 gfx::Vec3{std::numeric_limits<float>::infinity(), 0, 0}}) {
        formats::Weather w = rain(4);
        w.direction_x = wind.x;
        w.direction_y = wind.y;
        w.direction_z = wind.z;
        WeatherView view = weather_view_new(w, 32423);
        const std::vector<WeatherDrop> scattered = view.drops;
        update_weather_drops(view, 1.0f / 60.0f);
        ASSERT_EQ(view.drops.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(view.drops[i].velocity, (gfx::Vec3{}));
            EXPECT_EQ(scattered[i].previous, scattered[i].position);
            EXPECT_EQ(view.drops[i], scattered[i]);
        }
    }
}

// A drop at z = −4.9 falling at 30 a second in a box of 10 passes the floor
// within a step of 1/60 s and comes in at the top, its streak moved with it.
TEST(WeatherView, ADropLeavingTheBoxComesInAtTheOppositeFace) {
    formats::Weather w = rain(1);
    WeatherView view = weather_view_new(w, 32423);
    view.drops[0] = {{1.0f, -2.0f, -4.9f}, {}, {0.0f, 0.0f, -30.0f}};
    update_weather_drops(view, 1.0f / 60.0f);
    const WeatherDrop& d = view.drops[0];
    EXPECT_NEAR(d.position.z, 4.6f, 1e-5f);
    EXPECT_NEAR(d.previous.z, 5.1f, 1e-5f);
    EXPECT_EQ(d.position.x, 1.0f);
    EXPECT_EQ(d.previous.x, 1.0f);
    EXPECT_EQ(d.position.y, -2.0f);
    // Many boxes in one step still wraps in one step.
    view.drops[0] = {{0.0f, 0.0f, 0.0f}, {}, {3e7f, 0.0f, 0.0f}};
    update_weather_drops(view, 1.0f);
    EXPECT_GE(view.drops[0].position.x, -5.0f);
    EXPECT_LE(view.drops[0].position.x, 5.0f);
}

TEST(WeatherWrap, OneStepIntoTheBoxAndBadBoxesRefused) {
    const struct {
        float position, previous, box;
        bool moved;
        float want_position, want_previous;
    } cases[] = {
        {3.0f, 2.0f, 10.0f, true, 3.0f, 2.0f},         // inside
        {6.0f, 5.5f, 10.0f, true, -4.0f, -4.5f},       // one box over the top
        {-7.0f, -6.0f, 10.0f, true, 3.0f, 4.0f},       // one box under the bottom
        {-5.4f, -4.9f, 10.0f, true, 4.6f, 5.1f},       // just under: in at the top, the streak with it
        {1e9f, 1e9f, 10.0f, true, -5.0f, -5.0f},  // far away: one step, not a hundred million
        {6.0f, 5.0f, 0.0f, false, 6.0f, 5.0f},
        {6.0f, 5.0f, -10.0f, false, 6.0f, 5.0f},
        {6.0f, 5.0f, std::nanf(""), false, 6.0f, 5.0f},
        {6.0f, 5.0f, std::numeric_limits<float>::infinity(), false, 6.0f, 5.0f},
        {std::numeric_limits<float>::infinity(), 0.0f, 10.0f, true, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float p = c.position, q = c.previous;
        EXPECT_EQ(wrap_weather_coordinate(p, q, c.box), c.moved) << c.position << " in " << c.box;
        EXPECT_NEAR(p, c.want_position, 1e-3f) << c.position << " in " << c.box;
        if (c.moved) {
            EXPECT_GE(p, -c.box / 2);
            EXPECT_LE(p, c.box / 2);
        }
        if (std::isfinite(c.position) && std::abs(c.position) < 100.0f) {
            EXPECT_NEAR(q - p, c.want_previous - c.want_position, 1e-3f);
        }
    }
}


TEST(WeatherView, TheDrawRecordLaysOutFourCornersADrop) {
    formats::Weather w = rain(2);
    for (const bool streaks : {true, false}) {
        w.flag = streaks;
        WeatherView view = weather_view_new(w, 32423);
        view.drops[0] = {{1, 2, 3}, {4, 5, 6}, {}};
        view.drops[1] = {{-1, -2, -3}, {-4, -5, -6}, {}};
        const auto draw = weather_draw_record(view, 0.75f);
        ASSERT_TRUE(draw);
        EXPECT_EQ(draw->material, "Materials\\Weather\\Rain.rsc");
        ASSERT_EQ(draw->vertices.size(), 64u);
        const float q = streaks ? 4.0f : 1.0f;
        const std::vector<float> first(draw->vertices.begin(), draw->vertices.begin() + 32);
        EXPECT_EQ(first, (std::vector<float>{1, 2, 3, q, q + 1, q + 2, 0, 0, 1, 2, 3, q, q + 1, q + 2, 1, 0,
                                             1, 2, 3, q, q + 1, q + 2, 1, 1, 1, 2, 3, q, q + 1, q + 2, 0, 1}))
            << streaks;
        EXPECT_EQ(draw->vertices[32], -1.0f);
        EXPECT_EQ(draw->vertices[35], streaks ? -4.0f : -1.0f);
        EXPECT_EQ(draw->fade, (std::array<float, 4>{1.0f, 3.0f, 300.0f, 200.0f}));
        EXPECT_EQ(draw->box_size, 10.0f);
        EXPECT_EQ(draw->half_size, 0.1f);
        EXPECT_EQ(draw->intensity, 0.75f);
        EXPECT_EQ(draw->streaks, streaks);
    }
}

TEST(WeatherView, NoRecordWithoutATextureAnIntensityOrDrops) {
    const WeatherView view = weather_view_new(rain(2), 32423);
    EXPECT_TRUE(weather_draw_record(view, 0.01f));
    EXPECT_FALSE(weather_draw_record(view, 0.0f));  // the kind may be active at 0
    EXPECT_FALSE(weather_draw_record(view, -1.0f));
    EXPECT_FALSE(weather_draw_record(view, std::nanf("")));
    formats::Weather nameless = rain(2);
    nameless.reference = std::nullopt;
    EXPECT_FALSE(weather_draw_record(weather_view_new(nameless, 32423), 1.0f));
    nameless.reference = "";
    EXPECT_FALSE(weather_draw_record(weather_view_new(nameless, 32423), 1.0f));
    EXPECT_FALSE(weather_draw_record(weather_view_new(rain(0), 32423), 1.0f));
}

}  // namespace
}  // namespace weather_view_test
}  // namespace hm::app

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/app/gameplay/refresh/refresh.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr std::int64_t kSecond = 1'000'000;

TEST(RefreshClock, GameTimeAndMonth) {
    EXPECT_EQ(refresh_game_dt(kDt, 0), 0.0f);  // paused: particles and weather stand still
    EXPECT_FLOAT_EQ(refresh_game_dt(kDt, 10), 10 * kDt);  // speed index 3
    const struct {
        std::int64_t us;
        std::int32_t month;
    } months[] = {{0, 0},
                  {299 * kSecond, 0},
                  {300 * kSecond, 1},
                  {3300 * kSecond, 11},
                  {3600 * kSecond, 11},  // the clamp, not 12
                  {5000 * kSecond, 11},
                  {-kSecond, 0}};
    for (const auto& c : months) EXPECT_EQ(calendar_month(c.us), c.month) << c.us;
}

TEST(TintLighting, SwappedPairsHalfWayAndThePackedColours) {
    Lighting l;
    l.ambient_colour = l.light_colour = l.fog_colour = {0, 0, 0};
    l.fog_start = l.fog_end = l.fog_max = 0.0f;
    const WeatherTint layer{{0xFF0000u, 0x00FF00u, 0x0000FFu}, {10.0f, 20.0f, 30.0f}};
    tint_lighting(l, layer, 0.5f);
    EXPECT_EQ(l.ambient_colour, (gfx::Vec3{0, 0.5f, 0}));  // toward the second colour
    EXPECT_EQ(l.light_colour, (gfx::Vec3{0.5f, 0, 0}));    // toward the first
    EXPECT_EQ(l.fog_colour, (gfx::Vec3{0, 0, 0.5f}));      // toward the third
    EXPECT_EQ(l.fog_start, 15.0f);                         // toward the third fog value
    EXPECT_EQ(l.fog_end, 5.0f);                            // toward the first
    EXPECT_EQ(l.fog_max, 10.0f);                           // toward the second

    const struct {
        float intensity;
        float want;  // the light colour's red after tinting from 0 toward 128/255
    } intensities[] = {{1.0f, 128.0f / 255.0f}, {2.0f, 128.0f / 255.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : intensities) {
        Lighting m;
        m.light_colour = {0, 0, 0};
        tint_lighting(m, WeatherTint{{0x800000u, 0, 0}, {}}, c.intensity);
        EXPECT_FLOAT_EQ(m.light_colour.x, c.want) << c.intensity;
    }
}

std::vector<LightingKey> twelve_keys() {
    std::vector<LightingKey> keys(12);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].word_1 = static_cast<std::uint32_t>(i * 20) << 16;
        keys[i].value_1 = static_cast<float>(i);
        keys[i].value_5 = 45.0f;
    }
    return keys;
}

TEST(MonthLighting, BlendsTowardTheNextMonthAndDecemberIntoJanuary) {
    const auto keys = twelve_keys();
    const struct {
        std::int64_t us;
        std::size_t from, to;
        float t;
    } cases[] = {{150 * kSecond, 0, 1, 0.5f},
                 {3450 * kSecond, 11, 0, 0.5f},  // December toward January
                 {3600 * kSecond, 11, 0, 1.0f}};
    for (const auto& c : cases) {
        const auto got = month_lighting(keys, c.us);
        ASSERT_TRUE(got) << c.us;
        EXPECT_EQ(*got, blend_lighting(keys[c.from], keys[c.to], c.t)) << c.us;
    }
    EXPECT_FLOAT_EQ(month_lighting(keys, 3450 * kSecond)->fog_start, 5.5f);
    // A list no longer than the month gives no light.
    const std::vector<LightingKey> three(keys.begin(), keys.begin() + 3);
    EXPECT_FALSE(month_lighting(three, 900 * kSecond));
    EXPECT_TRUE(month_lighting(three, 899 * kSecond));
}

TEST(MonthLighting, WeatherTintsOnlyWhenShownAndAlwaysGivesItsValues) {
    const auto keys = twelve_keys();
    WeatherLight weather;
    weather.layers.push_back({WeatherTint{{0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}, {100, 100, 100}}, 1.0f});
    weather.values = {0.25f, 0.5f, 0.75f, 1.0f};
    const Lighting plain = *month_lighting(keys, 0);
    const auto shown = refresh_lighting_of(keys, 0, weather, true);
    const auto hidden = refresh_lighting_of(keys, 0, weather, false);
    const auto none = refresh_lighting_of(keys, 0, std::nullopt, true);
    ASSERT_TRUE(shown && hidden && none);
    EXPECT_EQ(shown->fog_end, 100.0f);
    EXPECT_EQ(shown->light_colour, (gfx::Vec3{1, 1, 1}));
    EXPECT_EQ(shown->season, weather.values);
    EXPECT_EQ(hidden->fog_end, plain.fog_end);
    EXPECT_EQ(hidden->ambient_colour, plain.ambient_colour);
    EXPECT_EQ(hidden->season, weather.values);
    EXPECT_EQ(*none, plain);
    EXPECT_EQ(none->season, (std::array<float, 4>{}));
}

TEST(SpriteSheets, NamesSortedOnceAndAFailedSheetRetried) {
    sim::SimState sim;
    sim.town.emplace();
    for (const char* sheet : {"Icons/C.rsc", "Icons/A.rsc", "", "Icons/B.rsc", "Icons/A.rsc"}) {
        game::SiteTemplate st;
        if (*sheet != '\0') st.status_icon = formats::StatusIconDescription{std::string(sheet), 1.0f, false};
        sim.town->site_templates.push_back(std::move(st));
    }
    sim.town->site_templates.emplace_back().status_icon = formats::StatusIconDescription{std::nullopt, 1.0f, false};
    EXPECT_EQ(town_sprite_names(std::string("Icons/B.rsc"), sim),
              (std::vector<std::string>{"Icons/A.rsc", "Icons/B.rsc", "Icons/C.rsc"}));
    EXPECT_EQ(town_sprite_names(std::nullopt, sim::SimState{}), std::vector<std::string>{});

    testkit::LogCapture log(kRefreshLog);
    std::map<std::string, StatusIconSheet> sheets;
    std::set<std::string> failed;
    int asked = 0;
    bool ready = false;
    const SpriteSheetLoader load = [&](std::string_view) -> std::optional<StatusIconSheet> {
        ++asked;
        if (!ready) return std::nullopt;
        return StatusIconSheet{{1, 2, 3, 4}, {}, 1, 1};
    };
    const std::vector<std::string> names = {"Icons/A.rsc"};
    for (int update = 0; update < 3; ++update) load_missing_sprite_sheets(sheets, names, load, failed);
    EXPECT_EQ(asked, 3);  // asked again at every update
    EXPECT_TRUE(sheets.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("Icons/A.rsc"), std::string::npos);
    EXPECT_EQ(text.find("Icons/A.rsc"), text.rfind("Icons/A.rsc"));  // logged once
    ready = true;
    load_missing_sprite_sheets(sheets, names, load, failed);
    load_missing_sprite_sheets(sheets, names, load, failed);
    EXPECT_EQ(asked, 4);  // loaded, then looked up
    EXPECT_TRUE(sheets.contains("Icons/A.rsc"));
    EXPECT_TRUE(failed.empty());
}

TEST(RefreshAudio, ListenerMicrosecondsSaturate) {
    const struct {
        float dt;
        std::uint32_t steps;
        std::int64_t dt_us, gap_us;
    } cases[] = {{kDt, 1, 16666, 100000},
                 {kDt, 10, 16666, 1000000},
                 {std::nanf(""), 5, 0, 0},
                 {1e30f, 1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
                 {-kDt, 1, -16666, -100000}};
    for (const auto& c : cases) {
        const ListenerTimes t = listener_times(c.dt, c.steps);
        EXPECT_EQ(t.dt_us, c.dt_us) << c.dt << " " << c.steps;
        EXPECT_EQ(t.gap_us, c.gap_us) << c.dt << " " << c.steps;
    }
}

TEST(RefreshAudio, StepSoundsAreTakenAndMissingOnesSkipped) {
    std::vector<StepSound> sounds = {{1.0f, 2.0f, 0.0f, "Audio\\Step\\Wood.rsc:resource"},
                                     {3.0f, 4.0f, 0.0f, "Audio/Missing.rsc:resource"},
                                     {5.0f, 6.0f, 0.0f, "Audio\\Step\\Stone.rsc:resource"}};
    std::vector<std::string> asked;
    std::vector<std::pair<float, float>> played;
    play_step_sounds(sounds, [&](std::string_view name, float x, float z) {
        asked.emplace_back(name);
        if (name.find("Missing") != std::string_view::npos) return false;
        played.emplace_back(x, z);
        return true;
    });
    EXPECT_TRUE(sounds.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"Audio/Step/Wood.rsc:resource", "Audio/Missing.rsc:resource",
                                               "Audio/Step/Stone.rsc:resource"}));
    EXPECT_EQ(played, (std::vector<std::pair<float, float>>{{1.0f, 2.0f}, {5.0f, 6.0f}}));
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

}  // namespace
}  // namespace hm::app

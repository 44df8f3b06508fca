/*
 * Checks the stage that turns one simulation update into what the views draw and the audio scene
 * plays: game time, month lighting, particles, weather drops, ambience, selection marks, icon
 * sheets and town models. Most tests build a small GameScreen or resource package and call one
 * refresh function. The order of work is checked by passing RefreshServices whose entries write
 * their names into a Recorded, while other tests use the product's services and look at the screen
 * afterwards. State kept on the screen between updates matters throughout, so many tests refresh
 * the same screen several times and compare the steps. The last test plays 600 updates of a new
 * game and compares the voices and sound spots with a fixed text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "../game_support.hpp"
#include "hm/app/audio/system.hpp"
#include "hm/app/gameplay/refresh/refresh.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gfx/highlight.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/ambience_kit.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app {
namespace {

// One simulation step in seconds. Tests multiply it by a step count to get the game time of an
// update.
constexpr float kDt = 1.0f / 60.0f;
// Microseconds in a second, the unit calendar_month and month_lighting take their time in.
constexpr std::int64_t kSecond = 1'000'000;

// A month lasts 300 s of game time: 299 s is still month 0, 300 s is month 1 and 3300 s is month
// 11. The index stays within 0 to 11, so 3600 / 300 = 12 is held at 11 and a time before zero
// gives 0.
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
    // Starting from black and zero fog makes each result exactly half of its target at intensity
    // 0.5, so the value alone tells which layer entry it came from.
    l.ambient_colour = l.light_colour = l.fog_colour = {0, 0, 0};
    l.fog_start = l.fog_end = l.fog_max = 0.0f;
    // Each colour fills a different channel and each fog value is different, so a mixed-up pairing
    // can't pass by chance. The pairing is not in field order: the third fog value, 30, feeds
    // fog_start and gives 15, while the first, 10, feeds fog_end and gives 5.
    const WeatherTint layer{{0xFF0000u, 0x00FF00u, 0x0000FFu}, {10.0f, 20.0f, 30.0f}};
    tint_lighting(l, layer, 0.5f);
    EXPECT_EQ(l.ambient_colour, (gfx::Vec3{0, 0.5f, 0}));  // toward the second colour
    EXPECT_EQ(l.light_colour, (gfx::Vec3{0.5f, 0, 0}));    // toward the first
    EXPECT_EQ(l.fog_colour, (gfx::Vec3{0, 0, 0.5f}));      // toward the third
    EXPECT_EQ(l.fog_start, 15.0f);                         // toward the third fog value
    EXPECT_EQ(l.fog_end, 5.0f);                            // toward the first
    EXPECT_EQ(l.fog_max, 10.0f);                           // toward the second

    // The intensity is held to 0..1 before blending: 2 reaches the target and goes no further, and
    // -1 leaves the light unchanged. NaN counts as 0, which keeps it out of the colours.
    const struct {
        float intensity;
        float want;  // the light colour's red after tinting from 0 toward 128/255
    } intensities[] = {{1.0f, 128.0f / 255.0f}, {2.0f, 128.0f / 255.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : intensities) {
        Lighting m;
        m.light_colour = {0, 0, 0};
        // Red sits in bits 16 to 23 of the packed word, so 0x800000 unpacks to 128 / 255, about
        // 0.502.
        tint_lighting(m, WeatherTint{{0x800000u, 0, 0}, {}}, c.intensity);
        EXPECT_FLOAT_EQ(m.light_colour.x, c.want) << c.intensity;
    }
}

// Twelve lighting keys that differ in one colour and one number, so a blend shows which two months
// it used.
std::vector<LightingKey> twelve_keys() {
    std::vector<LightingKey> keys(12);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The shift puts the month's number into the red byte. The largest, 11 * 20 = 220, still
        // fits in eight bits, so nothing spills into the byte above.
        keys[i].word_1 = static_cast<std::uint32_t>(i * 20) << 16;
        keys[i].value_1 = static_cast<float>(i);
        keys[i].value_5 = 45.0f;
    }
    return keys;
}

TEST(MonthLighting, BlendsTowardTheNextMonthAndDecemberIntoJanuary) {
    const auto keys = twelve_keys();
    // The blend factor is the part of the month already gone: 3450 s is 150 s into month 11, so
    // 150 / 300 = 0.5. At 3600 s the month is held at 11 but the factor still reaches 1, which
    // gives the first key's light in full.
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
    // value_1 becomes fog_start. Halfway from month 11 (11.0) to month 0 (0.0) is 5.5, which would
    // not come out if the last month blended with itself.
    EXPECT_FLOAT_EQ(month_lighting(keys, 3450 * kSecond)->fog_start, 5.5f);
    // A list no longer than the month gives no light.
    const std::vector<LightingKey> three(keys.begin(), keys.begin() + 3);
    // 900 s is month 3, and a list of three ends at index 2.
    EXPECT_FALSE(month_lighting(three, 900 * kSecond));
    // 899 s is still month 2, so the last key is enough to give light although there is no key for
    // the month after it.
    EXPECT_TRUE(month_lighting(three, 899 * kSecond));
}

// The show flag controls the tint and nothing else: hidden weather leaves colours and fog as the
// month gives them but still hands its four values on as season. Without weather the season stays
// at zeros.
TEST(MonthLighting, WeatherTintsOnlyWhenShownAndAlwaysGivesItsValues) {
    const auto keys = twelve_keys();
    WeatherLight weather;
    // At intensity 1 the tint replaces the light outright, so the shown case gives exact numbers:
    // fog 100 and white light.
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

// Covers two halves of icon loading: gathering the sheet names of a town, and loading the ones not
// yet held. The names come back sorted and without repeats, so the loader is asked at most once
// per name in an update.
TEST(SpriteSheets, NamesSortedOnceAndAFailedSheetRetried) {
    sim::SimState sim;
    sim.town.emplace();
    // The list is out of order, names A twice and has an empty entry, which becomes a template
    // with no status icon. B is also passed in separately below, so duplicates are dropped across
    // both sources.
    for (const char* sheet : {"Icons/C.rsc", "Icons/A.rsc", "", "Icons/B.rsc", "Icons/A.rsc"}) {
        game::SiteTemplate st;
        if (*sheet != '\0') st.status_icon = formats::StatusIconDescription{std::string(sheet), 1.0f, false};
        sim.town->site_templates.push_back(std::move(st));
    }
    // An icon description without a sheet name adds nothing to the list; it differs from the
    // template above that has no description.
    sim.town->site_templates.emplace_back().status_icon = formats::StatusIconDescription{std::nullopt, 1.0f, false};
    EXPECT_EQ(town_sprite_names(std::string("Icons/B.rsc"), sim),
              (std::vector<std::string>{"Icons/A.rsc", "Icons/B.rsc", "Icons/C.rsc"}));
    // Without a town and without a name the result is an empty list.
    EXPECT_EQ(town_sprite_names(std::nullopt, sim::SimState{}), std::vector<std::string>{});

    testkit::LogCapture log(kRefreshLog);
    std::map<std::string, StatusIconSheet> sheets;
    // Holds the names whose load has failed. It keeps the log to one message per failing name but
    // does not stop the retries, and a name leaves it when its sheet loads.
    std::set<std::string> failed;
    int asked = 0;
    bool ready = false;
    // Fails until ready is set, and counts the requests, so the test can tell a retry from a
    // lookup in sheets.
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
    // The first and the last match are the same position only when the name occurs once; the check
    // above rules out that it is absent.
    EXPECT_EQ(text.find("Icons/A.rsc"), text.rfind("Icons/A.rsc"));  // logged once
    ready = true;
    // The first of these two calls makes the fourth request and stores the sheet. The second finds
    // it in the map, so the count stays at 4.
    load_missing_sprite_sheets(sheets, names, load, failed);
    load_missing_sprite_sheets(sheets, names, load, failed);
    EXPECT_EQ(asked, 4);  // loaded, then looked up
    EXPECT_TRUE(sheets.contains("Icons/A.rsc"));
    EXPECT_TRUE(failed.empty());
}

// Converting seconds to whole microseconds must stay defined for odd input: NaN gives 0 and a
// value too large for 64 bits stops at the maximum, where a plain cast would be undefined
// behaviour.
TEST(RefreshAudio, ListenerMicrosecondsSaturate) {
    const struct {
        float dt;
        std::uint32_t steps;
        // dt_us drops the fraction, so 1/60 s gives 16666. gap_us also grows with the steps: one
        // step gives 100000 and ten give 1000000. It is not built from the shortened dt_us, since
        // 6 * 16666 would be 99996.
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

// The queue is emptied by playing it, so a sound is not heard again at the next update. A sound
// the callback can't find is passed over and the ones after it still play.
TEST(RefreshAudio, StepSoundsAreTakenAndMissingOnesSkipped) {
    std::vector<StepSound> sounds = {{1.0f, 2.0f, 0.0f, "Audio\\Step\\Wood.rsc:resource"},
                                     {3.0f, 4.0f, 0.0f, "Audio/Missing.rsc:resource"},
                                     {5.0f, 6.0f, 0.0f, "Audio\\Step\\Stone.rsc:resource"}};
    std::vector<std::string> asked;
    std::vector<std::pair<float, float>> played;
    // The callback gets names with forward slashes, although two of the queued ones use
    // backslashes. Returning false stands for a sound that is not there. The first two numbers of
    // a step sound arrive as x and z.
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

// What the refresh asked of the views and the ambience, in order, with the
// game time each advance was given.
struct Recorded {
    // One name per service call, in call order. Comparing the whole list shows missing calls,
    // extra calls and a wrong order at once.
    std::vector<std::string> calls;
    std::vector<float> particle_dts;
    std::vector<float> drop_dts;
    std::vector<core::Mt19937> generators;  // as each particle advance saw it
    std::vector<std::pair<std::size_t, std::uint32_t>> slots;  // (slot, state) of each weather sound
    // Filled together with slots, so the same index in both describes one call.
    std::vector<std::optional<std::string>> slot_sounds;
};

// Builds services that do no real work but note each call in r. The lambdas hold r by reference,
// so r must outlive the returned services; the tests declare it first.
RefreshServices recording_services(Recorded& r) {
    RefreshServices s;
    s.drive_particles = [&r](ParticleView&, const formats::ResourceIndex&, const sim::SimState&,
                             const terrain::HeightField&) { r.calls.push_back("drive"); };
    s.update_particle_instances = [&r](ParticleView&, core::Mt19937& rng, float dt) {
        r.calls.push_back("advance");
        // The copy is taken before the draw below, so it shows the state in which the refresh
        // handed the generator over.
        r.generators.push_back(rng);
        (void)core::rand_next_u32(rng);
        r.particle_dts.push_back(dt);
    };
    s.collect_particle_sources = [&r](ParticleView&, const formats::ResourceIndex&) {
        r.calls.push_back("collect");
        // One batch names a material that refresh_package() holds and the other a material it
        // lacks, so each collection exercises both a texture that loads and one that can't.
        return std::vector<ParticleBatch>{{"Materials/Fx/Smoke.rsc", false, {}}, {"Materials/Fx/Missing.rsc", false, {}}};
    };
    s.update_weather_drops = [&r](WeatherView&, float dt) {
        r.calls.push_back("drops");
        r.drop_dts.push_back(dt);
    };
    s.weather_draw_record = [&r](const WeatherView& view, float) {
        r.calls.push_back("weather draw");
        // The record carries the view's own material name, which lets a test see which layer a
        // draw came from.
        return std::optional<WeatherDraw>(WeatherDraw{view.description.reference.value_or(""), {}});
    };
    s.ambience_new = [&r](AudioSystem&, const formats::ResourceIndex&, std::string_view, const sim::SimState&,
                          const std::vector<std::vector<terrain::MapPoint>>&, float) {
        r.calls.push_back("new");
        // Returning an empty Ambience, not nullopt, lets the screen keep it, so the next update
        // takes the path for an ambience that already exists.
        return std::optional<Ambience>(Ambience{});
    };
    s.ambience_update_environment = [&r](Ambience&, const sim::SimState&) { r.calls.push_back("environment"); };
    s.entity_ambience_sync = [&r](Ambience&, AudioSystem&, const formats::ResourceIndex&, const sim::SimState&) {
        r.calls.push_back("sync");
    };
    s.entity_ambience_positions = [&r](Ambience&, AudioSystem&, const sim::SimState&) {
        r.calls.push_back("positions");
    };
    s.ambience_set_level = [&r](Ambience&, AudioSystem&, float) { r.calls.push_back("level"); };
    s.ambience_set_emitter = [&r](Ambience&, AudioSystem&, const formats::ResourceIndex&, std::size_t slot,
                                  const std::optional<std::string>& sound, std::uint32_t state, float) {
        r.calls.push_back("slot");
        r.slots.emplace_back(slot, state);
        r.slot_sounds.push_back(sound);
    };
    return s;
}

constexpr std::string_view kSmoke = "Materials/Fx/Smoke.rsc";
constexpr std::string_view kRain = "Materials/Fx/Rain.rsc";
// Written with backslashes on purpose: the package stores the sheet under forward slashes, so
// loading it by this name also checks that paths are normalised.
constexpr std::string_view kSheet = "Icons\\Status.rsc";

// A smoke material with a 2 × 1 diffuse image and no normal map, a rain
// material, and a status icon sheet of two sprites drawn from a material.
formats::ResourceIndex refresh_package() {
    // Two RGBA pixels, opaque red and half-transparent blue. Tests compare these bytes with the
    // loaded pixels, so a swapped channel or a lost alpha shows.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    testkit::ResourcePackage p;
    // The normal parameter is present but has no value, which must read as having no normal map
    // and not as a failed load.
    p.add(kSmoke, testkit::scene_material_resource("Materials/Base/Particle.rsc",
                                                   {{"diffuse", "Textures/Fx/Smoke.rsc"}, {"normal", std::nullopt}}));
    p.add("Textures/Fx/Smoke.rsc", testkit::scene_image_resource(testkit::rgba_image(2, 1, rgba)));
    p.add(kRain, testkit::scene_material_resource("Materials/Base/Particle.rsc", {{"diffuse", "Textures/Fx/Smoke.rsc"}}));
    formats::SpriteSheet sheet;
    sheet.width = 2;
    sheet.height = 1;
    // The sprites split the sheet into a left and a right half, each over the full height.
    for (const auto& [left, right] : {std::pair{0.0f, 0.5f}, std::pair{0.5f, 1.0f}}) {
        formats::Sprite& sprite = sheet.sprites.emplace_back();
        sprite.left = left;
        sprite.right = right;
        sprite.bottom = 1.0f;
    }
    // The same sheet object is written out four times below with only its material changed. The
    // first names a material that leads to a real image; the backslashes in it and in that
    // material's image path have to be normalised on the way.
    sheet.material = "Materials\\Icons\\Status.rsc";
    p.add("Icons/Status.rsc", datagen::make_sprite_sheet(sheet));
    p.add("Materials/Icons/Status.rsc",
          testkit::scene_material_resource("Materials/Base/Icons.rsc", {{"diffuse", "Textures\\Fx\\Smoke.rsc"}}));
    // The chain breaks at a different link in each of the next three sheets: here the material has
    // no diffuse parameter.
    sheet.material = "Materials/Icons/Plain.rsc";
    p.add("Icons/NoDiffuse.rsc", datagen::make_sprite_sheet(sheet));
    p.add("Materials/Icons/Plain.rsc", testkit::scene_material_resource("Materials/Base/Icons.rsc", {}));
    // This material does name a diffuse image, but the package has no resource under that name.
    sheet.material = "Materials/Icons/NoImage.rsc";
    p.add("Icons/NoImage.rsc", datagen::make_sprite_sheet(sheet));
    p.add("Materials/Icons/NoImage.rsc",
          testkit::scene_material_resource("Materials/Base/Icons.rsc", {{"diffuse", "Textures/Gone.rsc"}}));
    // The last sheet names no material, so the chain ends at the sheet itself.
    sheet.material = std::nullopt;
    p.add("Icons/NoMaterial.rsc", datagen::make_sprite_sheet(sheet));
    return p.index();
}

// A 4-cell town with a weather of two layers, the first raining, a world
// view, and two weather sounds.
std::unique_ptr<GameScreen> refresh_screen() {
    auto screen = std::make_unique<GameScreen>();
    screen->sim.town.emplace();
    screen->sim.town->town_map.width = 4;
    screen->world_view.emplace();
    game::Environment env;
    // The first number is the intensity that decides whether a layer shows; the weather tests rely
    // on it being above zero here.
    env.effects[0] = game::EnvironmentEffect{0.75f, 0.0f};
    env.effects[1] = game::EnvironmentEffect{0.0f, 0.0f};  // enabled, but still
    screen->sim.environment = env;
    WeatherLayer rain;
    rain.weather.reference = std::string(kRain);
    // This entry is the box size that advancing the drops needs. Zero, negative or non-finite
    // sizes leave a layer unmoved, so it must be set for the recorder to see a drops call.
    rain.weather.volume[1] = 40.0f;
    // Three layers against two environment effects: the third has to be ignored, and the draw
    // counts in the weather tests depend on that.
    screen->weather_layers = {rain, rain, rain};
    // The views start without drops, which is enough for recorded services. A test that looks at
    // real drops replaces them.
    screen->weather_views.assign(3, WeatherView{{}, rain.weather});
    screen->weather_sounds = {{std::string("Audio/Rain.rsc"), std::nullopt}, {std::string("Audio/Snow.rsc"), std::nullopt}};
    return screen;
}

// At zero game time the advance is left out, but the emitters are still driven and collected, so a
// paused town keeps its particles on screen.
TEST(RefreshParticles, PausedRebuildsTheEmittersAndSpeedThreeAdvancesTenSteps) {
    const formats::ResourceIndex resources = refresh_package();
    const struct {
        const char* what;
        std::uint32_t steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"paused", 0, {"drive", "collect"}},
        {"speed 0", 1, {"drive", "advance", "collect"}},
        {"speed 3", 10, {"drive", "advance", "collect"}},
    };
    for (const auto& c : cases) {
        auto screen = refresh_screen();
        Recorded r;
        const RefreshServices services = recording_services(r);
        // Two updates show that the order repeats and that draws are replaced: the count below
        // stays at two batches, not four.
        for (int update = 0; update < 2; ++update)
            refresh_particles(*screen, resources, refresh_game_dt(kDt, c.steps), services);
        std::vector<std::string> twice = c.calls;
        twice.insert(twice.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(r.calls, twice) << c.what;
        // The steps of an update are given to the particles as one advance of the summed time, 10
        // / 60 s at speed 3, and not as ten small ones. For the paused case the list is empty.
        for (const float dt : r.particle_dts) EXPECT_FLOAT_EQ(dt, static_cast<float>(c.steps) * kDt) << c.what;
        EXPECT_EQ(screen->world_view->particle_draws.size(), 2u) << c.what;
        // Seeding waits for the first real advance, so a game that starts paused has not touched
        // the generator yet.
        EXPECT_EQ(screen->particles.seeded, c.steps > 0) << c.what;
    }
}

// The generator lives on the screen and must carry on between updates; seeding it each time would
// make the particles repeat the same pattern.
TEST(RefreshParticles, TheGeneratorIsSeededOnceAndMaterialsAreReadOnce) {
    const formats::ResourceIndex resources = refresh_package();
    auto screen = refresh_screen();
    Recorded r;
    const RefreshServices services = recording_services(r);
    for (int update = 0; update < 3; ++update) refresh_particles(*screen, resources, kDt, services);
    ASSERT_EQ(r.generators.size(), 3u);
    EXPECT_EQ(r.generators[0], core::rand_seed(kParticleSeed));
    // The standard library's mt19937 serves as an outside reference: the same seed must give the
    // same first number from the core generator.
    std::mt19937 reference(kParticleSeed);
    EXPECT_EQ(core::rand_next_u32(r.generators[0]), reference());
    EXPECT_NE(r.generators[1], core::rand_seed(kParticleSeed));  // carried on, not seeded again

    const auto& textures = screen->world_view->particle_textures;
    // The two names are the ones the recorded collection returns. The missing one gets an entry as
    // well, with both images empty.
    ASSERT_EQ(textures.size(), 2u);
    const ParticleImages& smoke = textures.at(std::string(kSmoke));
    ASSERT_TRUE(smoke.diffuse);
    EXPECT_EQ(smoke.diffuse->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
    EXPECT_FALSE(smoke.normal);  // a parameter without a value
    const ParticleImages& missing = textures.at("Materials/Fx/Missing.rsc");
    EXPECT_FALSE(missing.diffuse || missing.normal);  // kept absent, so it is not read again
}

// Counts matches by searching again one character past the last hit, so overlapping ones count
// too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The frame's own particle view over a burning hut with two emitters: one
// whose material does not parse, one whose material names an image that
// does not parse. Each is read once however long the game runs.
TEST(RefreshParticles, TheParticleViewReadsEachBrokenResourceOnceOverSixHundredUpdates) {
    testkit::ResourcePackage p;
    formats::ParticleDescription d;
    // Two emitters on one description, so a failure in the first must not take the second down
    // with it.
    for (const char* system : {"Particles/Bad.rsc", "Particles/Plain.rsc"}) {
        formats::ParticleEmitterEntry e;
        e.reference = system;
        e.flag_2 = true;  // always on
        d.emitters.push_back(e);
    }
    // The particle description shares the template's path and differs only in the part after the
    // colon; the template below is keyed with ":resource".
    p.add("Template/Hut.rsc:particle", datagen::make_particle_description(d));
    datagen::SprayRecipe spray;
    spray.material = "Materials/Fx/Broken.rsc";
    p.add("Particles/Bad.rsc", datagen::make_particle_system(datagen::spray_record(spray)));
    spray.material = "Materials/Fx/NoImage.rsc";
    p.add("Particles/Plain.rsc", datagen::make_particle_system(datagen::spray_record(spray)));
    // Three bytes that don't form a material. The resource exists, so this is a parse failure and
    // not a missing name.
    p.add("Materials/Fx/Broken.rsc", {1, 2, 3});
    p.add("Materials/Fx/NoImage.rsc",
          testkit::scene_material_resource("Materials/Base/Particle.rsc", {{"diffuse", "Textures/Broken.rsc"}}));
    p.add("Textures/Broken.rsc", {4, 5, 6});
    const formats::ResourceIndex resources = p.index();

    auto screen = refresh_screen();
    // One template and one placed entity left at its defaults: the entity resolves to the hut,
    // which is where the emitters drawn below come from.
    screen->sim.town->templates.emplace_back().key = "Template/Hut.rsc:resource";
    screen->sim.town->placed.emplace_back();
    testkit::LogCapture log("hollenmark::view::scene_assets");
    // 600 steps are ten seconds of game time, long enough for a read repeated at each update to
    // fill the log with hundreds of messages.
    for (int update = 0; update < 600; ++update) refresh_particles(*screen, resources, kDt, refresh_stand_ins());
    const std::string text = log.text();
    EXPECT_EQ(occurrences(text, "Materials/Fx/Broken.rsc"), 1u) << text;
    EXPECT_EQ(occurrences(text, "Textures/Broken.rsc"), 1u) << text;
    const WorldView& view = *screen->world_view;
    // The two failures end differently. Without a material there is nothing to draw, so that
    // emitter gives no batch; with only the image broken, the batch stays and its diffuse image is
    // left empty.
    ASSERT_EQ(view.particle_draws.size(), 1u);
    EXPECT_EQ(view.particle_draws[0].material, "Materials/Fx/NoImage.rsc");
    EXPECT_FALSE(view.particle_draws[0].vertices.empty());
    ASSERT_EQ(view.particle_textures.size(), 1u);
    EXPECT_FALSE(view.particle_textures.at("Materials/Fx/NoImage.rsc").diffuse);
    // Levels are keyed by the entity's index in the placed list, so the one hut is key 0, at full
    // level.
    EXPECT_EQ(screen->particles.source_levels, (std::map<std::uint64_t, float>{{0, 1.0f}}));
}

// Three conditions act separately: the show option removes the draws, a zero intensity removes a
// layer, and a pause stops movement but not drawing.
TEST(RefreshWeather, EmittersFollowTheOptionTheIntensityAndThePause) {
    const formats::ResourceIndex resources = refresh_package();
    const struct {
        const char* what;
        bool show;
        std::uint32_t steps;
        std::vector<std::string> calls;
        std::size_t draws;
    } cases[] = {
        // Layer 1 is enabled at intensity 0 and layer 2 is past the first two: only layer 0 shows.
        {"shown, running", true, 1, {"drops", "weather draw"}, 1},
        {"shown, paused: not moved, still drawn", true, 0, {"weather draw"}, 1},
        {"hidden", false, 1, {}, 0},
    };
    for (const auto& c : cases) {
        auto screen = refresh_screen();
        // Leaves three stale entries behind, so the counts below hold only if the refresh clears
        // the list, also when the weather is hidden.
        screen->world_view->weather_draws.resize(3);  // last update's
        // A copy from before the refresh. Hiding the weather is a matter of display and must not
        // write to the simulation's state.
        const game::Environment before = *screen->sim.environment;
        Recorded r;
        refresh_weather(*screen, resources, refresh_game_dt(kDt, c.steps), c.show, recording_services(r));
        EXPECT_EQ(r.calls, c.calls) << c.what;
        EXPECT_EQ(*screen->sim.environment, before) << c.what;  // the town's weather goes on untouched
        ASSERT_EQ(screen->world_view->weather_draws.size(), c.draws) << c.what;
        // With the weather hidden there is no draw at index 0 to look at.
        if (c.draws == 0) continue;
        EXPECT_EQ(screen->world_view->weather_draws[0].material, kRain);
        ASSERT_TRUE(screen->world_view->weather_textures.contains(std::string(kRain)));
        EXPECT_TRUE(screen->world_view->weather_textures.at(std::string(kRain)));
    }
}

// A layer gives a draw only with a material name and an intensity above zero; NaN is refused like
// zero. Moving its drops needs a positive, finite box size.
TEST(RefreshWeather, ALayerWithoutAMaterialOrABoxIsNotDrawnOrMoved) {
    testkit::LogCapture log(kRefreshLog);
    Recorded r;
    const RefreshServices services = recording_services(r);
    WeatherView view;
    view.description.volume[1] = 10.0f;
    EXPECT_FALSE(weather_layer_emitter(view, 1.0f, services));  // no material name
    view.description.reference = std::string(kRain);
    EXPECT_FALSE(weather_layer_emitter(view, 0.0f, services));
    EXPECT_FALSE(weather_layer_emitter(view, std::nanf(""), services));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(weather_layer_emitter(view, 0.5f, services));

    // The accepted call just above recorded a draw, which would hide whether the loop below
    // records anything.
    r.calls.clear();
    // Each of these sizes would break arithmetic that wraps drops inside a box. They are skipped,
    // and the four skips together leave one warning in the log.
    for (const float box : {0.0f, -4.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        view.description.volume[1] = box;
        advance_weather_layer(view, kDt, services);
    }
    EXPECT_TRUE(r.calls.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("is not moved"), std::string::npos);
    EXPECT_EQ(text.find("is not moved"), text.rfind("is not moved"));  // one warning
}

// The product's calls move the game screen's own drops: a running update
// moves them on from where the last one left them, a paused update or hidden
// weather leaves them where they are, and every shown update draws them all.
TEST(RefreshWeather, TheScreensViewsKeepTheirDropsFromUpdateToUpdate) {
    const formats::ResourceIndex resources = refresh_package();
    auto screen = refresh_screen();
    // Taken as a copy, so the changes below shape the new views without touching the screen's own
    // layer.
    formats::Weather rain = screen->weather_layers[0]->weather;
    rain.drop_count = 3;
    rain.direction_z = -1.0f;
    rain.speed_min = 6.0f;  // 0.1 a step
    // A third kind is never drawn, so never moved.
    screen->weather_views = {weather_view_new(rain, kWeatherSeedBase), std::nullopt,
                             weather_view_new(rain, kWeatherSeedBase + 2)};
    // A copy made before the updates; the original is compared with it at the end.
    const WeatherView third = *screen->weather_views[2];
    // The cases share one screen and their order matters: the last starts from where the first
    // left the drops, with a pause and a hidden update in between that must change nothing.
    const struct {
        const char* what;
        bool show;
        std::uint32_t steps;
        bool moves;
        std::size_t draws;
    } cases[] = {
        {"running", true, 1, true, 1},
        {"paused", true, 0, false, 1},
        {"hidden", false, 1, false, 0},
        {"running on", true, 1, true, 1},
    };
    for (const auto& c : cases) {
        // Copied, not referenced, because the refresh changes the drop in place.
        const WeatherDrop before = screen->weather_views[0]->drops[0];
        refresh_weather(*screen, resources, refresh_game_dt(kDt, c.steps), c.show, refresh_stand_ins());
        const WeatherDrop& after = screen->weather_views[0]->drops[0];
        if (c.moves) {
            // A moving update stores the old position as previous before it moves the drop, which
            // gives both ends of its last stretch.
            EXPECT_EQ(after.previous, before.position) << c.what;
            EXPECT_NEAR(after.position.z, before.position.z - 0.1f, 1e-5f) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
        const auto& draws = screen->world_view->weather_draws;
        ASSERT_EQ(draws.size(), c.draws) << c.what;
        if (c.draws > 0) {
            // Three drops give 96 entries, 32 for each, so a drop left out would show. The paused
            // case expects the same number.
            EXPECT_EQ(draws[0].vertices.size(), 3u * 32) << c.what;
        }
    }
    // Layer 2 has no environment effect behind it, so its drops must be the same after the four
    // updates.
    EXPECT_EQ(screen->weather_views[2]->drops, third.drops);
}

// Making the ambience and updating it fall on separate updates. Since the first skips the sync,
// the models_changed flag has to survive it; otherwise the entity sounds would not be synced until
// the town next changed.
TEST(RefreshAmbience, MadeOnOneUpdateAndUpdatedFromTheNext) {
    const formats::ResourceIndex resources = refresh_package();
    const struct {
        const char* what;
        bool show;
        std::vector<std::uint32_t> states;  // of slots 0 and 1
    } cases[] = {{"shown", true, {1, 1}}, {"hidden: both slots silenced", false, {0, 0}}};
    for (const auto& c : cases) {
        auto screen = refresh_screen();
        // Stands for a town whose models have just changed, which is what makes the second update
        // run environment and sync.
        screen->models_changed = true;
        AudioSystem audio = audio_new();
        Recorded r;
        const RefreshServices services = recording_services(r);
        refresh_ambience(*screen, audio, resources, c.show, services);
        // The update that makes the ambience runs none of its calls; the weather slots are set.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"new", "slot", "slot"})) << c.what;
        EXPECT_TRUE(screen->models_changed) << c.what;
        r.calls.clear();
        refresh_ambience(*screen, audio, resources, c.show, services);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"environment", "sync", "positions", "level", "slot", "slot"}))
            << c.what;
        // The second update uses the flag up, so the third runs only the calls that are needed
        // each time: positions, level and the weather slots.
        EXPECT_FALSE(screen->models_changed) << c.what;
        r.calls.clear();
        refresh_ambience(*screen, audio, resources, c.show, services);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"positions", "level", "slot", "slot"})) << c.what;
        // Two slots at each of three updates make six entries, alternating between slot 0 and slot
        // 1, hence i % 2 below.
        ASSERT_EQ(r.slots.size(), 6u);
        for (std::size_t i = 0; i < r.slots.size(); ++i) {
            EXPECT_EQ(r.slots[i].first, i % 2) << c.what;
            EXPECT_EQ(r.slots[i].second, c.states[i % 2]) << c.what;
        }
        // The sound name is passed even when the weather is hidden; only the state 0 silences the
        // slot.
        EXPECT_EQ(r.slot_sounds[0], "Audio/Rain.rsc");
        EXPECT_EQ(r.slot_sounds[1], "Audio/Snow.rsc");
    }

    // One weather sound gives one slot; a town without weather none; no town, nothing at all.
    auto one = refresh_screen();
    // The slots follow the number of weather sounds and need an environment too: the dry town
    // still makes its ambience but sets none. Without a town the refresh returns before calling
    // any service.
    one->weather_sounds.resize(1);
    auto dry = refresh_screen();
    dry->sim.environment.reset();
    auto empty = refresh_screen();
    empty->sim.town.reset();
    AudioSystem audio = audio_new();
    const struct {
        GameScreen* screen;
        std::vector<std::string> calls;
    } screens[] = {{one.get(), {"new", "slot"}}, {dry.get(), {"new"}}, {empty.get(), {}}};
    for (const auto& c : screens) {
        Recorded r;
        refresh_ambience(*c.screen, audio, resources, true, recording_services(r));
        EXPECT_EQ(r.calls, c.calls);
    }
}

// Moves each entity's emitter to where the entity now stands and sets its gain to the level of
// that entity's particle source, so a fading fire also sounds quieter.
TEST(RefreshAmbience, EntityEmittersFollowTheirEntityAndTheParticleLevel) {
    sim::SimState sim;
    sim.town.emplace();
    sim.town->placed.resize(3);
    sim.town->placed[0].position = {1.0f, 2.0f, 3.0f};
    sim.town->placed[1].position = {4.0f, 5.0f, 6.0f};
    AudioSystem audio = audio_new();
    Ambience ambience;
    AmbientEmitter moved;
    moved.entries.resize(2);
    ambience.entity_emitters[0] = {7, moved};
    AmbientEmitter still;
    still.entries.resize(1);
    // This emitter already stands where its entity is, so its gain must be set even though there
    // is nothing to move.
    still.x = 4.0f;
    still.y = 5.0f;
    still.z = 6.0f;
    ambience.entity_emitters[1] = {7, still};
    ambience.entity_emitters[2] = {7, AmbientEmitter{}};  // no entries: no gain to set
    // Index 9 lies beyond the three placed entities, as for an entity that has gone. The call has
    // to pass over it without reading outside the list.
    ambience.entity_emitters[9] = {7, AmbientEmitter{}};  // past the town's entities
    ParticleView particles;
    // Entity 0 has no entry and keeps its gain of 1; entity 1 takes 0.25. Entity 2 has a level,
    // but its emitter has no entries to put it on.
    particles.source_levels = {{1, 0.25f}, {2, 0.5f}};
    move_entity_ambience(ambience, audio, sim, particles);

    const AmbientEmitter& a = ambience.entity_emitters[0].second;
    EXPECT_EQ((std::array<float, 3>{a.x, a.y, a.z}), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(a.entries[0].gain, 1.0f);  // no particle source
    const AmbientEmitter& b = ambience.entity_emitters[1].second;
    EXPECT_EQ((std::array<float, 3>{b.x, b.y, b.z}), (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(b.entries[0].gain, 0.25f);
    EXPECT_TRUE(ambience.entity_emitters[2].second.entries.empty());
}

// Selecting a site marks its live members as well as itself. The expected marks are put together
// from single highlights, so the test checks which are built and in what order, not the shape of
// one.
TEST(SelectionMarks, TheSiteMembersFirstThenTheEntity) {
    sim::SimState sim;
    sim.town.emplace();
    game::Town& town = *sim.town;
    town.town_map.width = 8;
    town.templates.resize(1);
    town.templates[0].key = "Template/Hut.rsc:resource";
    // Each row is x, y, width and height in cells: the site at index 0, then its live member, then
    // the member that has ended.
    const std::array<std::array<std::int32_t, 4>, 3> rects = {{{1, 1, 2, 2}, {4, 1, 1, 1}, {1, 5, 3, 1}}};
    for (const auto& rc : rects) {
        game::PlacedEntity e;
        e.x = rc[0];
        e.y = rc[1];
        e.w = rc[2];
        e.h = rc[3];
        town.placed.push_back(e);
    }
    town.placed[2].alive = 0;
    // The key is the site's index in the placed list. Parts 2 and 7 must add no marks: one is no
    // longer alive and the other is past the end.
    town.sites[0].parts = {1, 2, 7};  // a live member, an ended one and one past the list
    // A map 8 cells wide needs 9 height samples a side, so 9 * 9 = 81, all flat here.
    sim.terrain = terrain::HeightField{std::vector<std::int16_t>(81, 0), 9};
    const formats::ResourceIndex none;

    // Builds one highlight with a fresh cache, so nothing left by an earlier one can shape it.
    const auto alone = [&](HighlightKind kind, std::uint64_t index) {
        HighlightCache cache;
        SelectionMarks m;
        build_highlight(cache, none, sim, *sim.terrain, kind, index, m.mask, m.edge);
        return m;
    };
    const SelectionMarks member = alone(HighlightKind::Entity, 1);
    const SelectionMarks site = alone(HighlightKind::Entity, 0);
    // Without these checks, empty marks on both sides would compare equal and the cases below
    // would prove nothing.
    ASSERT_FALSE(member.edge.empty());
    ASSERT_FALSE(site.edge.empty());
    // Members go in before the site, and comparing the vectors also compares that order.
    SelectionMarks both = member;
    both.mask.insert(both.mask.end(), site.mask.begin(), site.mask.end());
    both.edge.insert(both.edge.end(), site.edge.begin(), site.edge.end());

    const struct {
        const char* what;
        std::optional<EntityKey> selected;
        SelectionMarks want;
    } cases[] = {
        {"nothing selected", std::nullopt, {}},
        {"a site: its live member, then itself", EntityKey{0, 0}, both},
        {"a member alone", EntityKey{0, 1}, member},
        {"an entity past the list", EntityKey{0, 9}, {}},
        {"a citizen past the list", EntityKey{1, 0}, {}},
    };
    for (const auto& c : cases) {
        // A new cache per case keeps the cases independent of each other.
        HighlightCache cache;
        const SelectionMarks got = build_selection_marks(cache, none, sim, *sim.terrain, c.selected);
        EXPECT_EQ(got.mask, c.want.mask) << c.what;
        EXPECT_EQ(got.edge, c.want.edge) << c.what;
    }
}

// Follows the chain from sheet to material to diffuse image, and gives one rectangle per sprite as
// left, top, right, bottom in parts of the sheet.
TEST(SpriteSheets, TheTextureFollowsTheSheetItsMaterialAndItsImage) {
    const formats::ResourceIndex resources = refresh_package();
    const auto sheet = load_sprite_sheet_texture(resources, kSheet);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width, 2u);
    EXPECT_EQ(sheet->height, 1u);
    EXPECT_EQ(sheet->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
    EXPECT_EQ(sheet->icon_rects, (std::vector<std::array<float, 4>>{{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}}));
    // Each name breaks the chain at another link: no sheet, no material, no diffuse parameter, no
    // image. Each must give nothing rather than a half-filled sheet.
    for (const char* missing : {"Icons/Gone.rsc", "Icons/NoMaterial.rsc", "Icons/NoDiffuse.rsc", "Icons/NoImage.rsc"})
        EXPECT_FALSE(load_sprite_sheet_texture(resources, missing)) << missing;
}

// Models are rebuilt only when the town has changed and the frame is not held. The generation
// counter shows a rebuild without comparing meshes.
TEST(RefreshModels, RebuiltOnlyWhenTheTownChangedAndTheFrameRuns) {
    AppContext app = game_support::demo_context();
    auto screen = game_support::demo_game(app);
    ASSERT_TRUE(screen->sim.terrain);
    // The pieces below are added only where the demo game lacks them, because a rebuild can't be
    // seen without a world view, its models and a town view.
    if (!screen->world_view) {
        TerrainScene t;
        t.heights = screen->sim.terrain->heights;
        // The simulation counts height samples per side and the scene counts cells, one fewer.
        t.size = screen->sim.terrain->size - 1;
        screen->world_view = world_view_new(std::move(t), OrbitCamera{}, Lighting{});
    }
    if (!screen->world_view->models) screen->world_view->models.emplace();
    if (!screen->town_view) screen->town_view.emplace();
    const struct {
        const char* what;
        bool changed, blocked;
        std::uint64_t grows;
    } cases[] = {{"nothing changed", false, false, 0}, {"changed", true, false, 1}, {"changed, held", true, true, 0}};
    for (const auto& c : cases) {
        // Read again for each case, because the screen is shared and the second case has raised
        // the counter by the time the third runs.
        const std::uint64_t before = screen->world_view->models->generation;
        LoopContext ctx = loop_context(app);
        refresh_views(*screen, ctx, kDt, 1, c.changed, c.blocked);
        EXPECT_EQ(screen->world_view->models->generation, before + c.grows) << c.what;
    }

    // The frame's audio stage makes the ambience on its first update with a town.
    EXPECT_FALSE(screen->ambience);
    LoopContext ctx = loop_context(app);
    refresh_audio(*screen, ctx, kDt);
    EXPECT_TRUE(screen->ambience);
}

// ---- a new game's ambience over 600 updates ----

// The voices the scene starts and stops, and their gains when they change,
// by the sound each plays.
struct RecordingSink final : audio::VoiceSink {
    // Finds a sound's short name from the address of its decoded buffer, since a voice is started
    // with a buffer and not with a name. preload_looping() fills it.
    std::map<const audio::DecodedBuffer*, std::string> names;
    std::uint32_t next = 0;
    // The voices now playing, keyed by generation and slot, each with its name and last volume.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::pair<std::string, float>> playing;
    std::vector<std::string> lines;
    // Put in front of each line. The update loop sets it to the update's number before the scene
    // runs.
    std::string prefix;

    std::optional<audio::VoiceId> play(const audio::BufferSlot& slot, const audio::VoiceParams& params) override {
        ++next;
        // Slots repeat after 64 starts, but the generation keeps growing, so the pair still tells
        // an old voice from a new one in the same slot.
        const audio::VoiceId id{next, static_cast<std::uint8_t>(next % 64)};
        const std::string& name = names[slot.buffer.get()];
        playing[{id.generation, id.slot}] = {name, params.volume};
        lines.push_back(fmt::format("{}start {} {}", prefix, name, params.volume));
        return id;
    }
    void stop(std::uint32_t generation, std::uint8_t slot) override {
        // The name is read before the entry is erased, since nothing else links the voice to its
        // sound.
        lines.push_back(fmt::format("{}stop {}", prefix, playing[{generation, slot}].first));
        playing.erase({generation, slot});
    }
    void set_volume(std::uint32_t generation, std::uint8_t slot, float volume) override {
        auto& [name, was] = playing[{generation, slot}];
        // Only real changes are written, compared exactly. The scene may set the same volume at
        // each update, and that would bury the changes in the list.
        if (volume != was) lines.push_back(fmt::format("{}gain {} {}", prefix, name, volume));
        was = volume;
    }
};

// The game's load decodes the ambience's sounds into the bank before its
// first update; the kit's sounds name no samples, so each gets a short
// looping buffer of its own here, as a decoded loop would be.
void preload_looping(AudioSystem& audio, RecordingSink& sink, const formats::ResourceIndex& resources,
                     const game::Town& town) {
    // The town's list doesn't cover the weather emitters, so their sounds are appended below.
    std::vector<std::string> names = ambience_effect_names(resources, town);
    for (const char* weather : {testkit::kAmbienceRainEmitter, testkit::kAmbienceStormEmitter})
        append_emitter_effect_names(resources, names, weather);
    for (const std::string& name : names) {
        const audio::SoundRef found = audio::audio_find_sound(audio.bank, resources, name);
        if (!found || audio::audio_sound_missing(audio.bank, name)) continue;
        auto loop = std::make_shared<audio::DecodedBuffer>(audio::DecodedBuffer{std::vector<float>(64, 0.25f), 8000, 1});
        // Keeps what lies between the last slash and the first dot: "Audio/Rain.rsc" becomes
        // "Rain".
        sink.names[loop.get()] = name.substr(name.rfind('/') + 1, name.find('.') - name.rfind('/') - 1);
        // The looping buffers go into a copy, and the copy then replaces the original in the bank,
        // so the sound that was looked up is not edited in place.
        auto looping = std::make_shared<audio::Sound>(*found);
        for (auto& variant : looping->buffers)
            for (audio::BufferSlot& slot : variant) slot = audio::BufferSlot{loop, true};
        // Compares by identity, so if several keys lead to the same sound, each of them gets the
        // looping copy.
        for (auto& [key, sound] : audio.bank.entries)
            if (sound == found) sound = looping;
    }
}

// One line per ambience spot: where its points are and the distance gain of
// the voice that plays it. A spot of many points (the rivers', the regions')
// gives their number, the box round them and their summed weight.
std::map<std::string, std::string> ambience_spots(const AudioSystem& a, const RecordingSink& sink) {
    // Keyed by the short sound name, which also sorts the record's lines. Spots that share a name
    // have their text joined on one line.
    std::map<std::string, std::string> spots;
    for (const audio::SoundSpot& s : a.scene.spots) {
        if (!s.in_use || s.category != audio::kCategoryAmbience || !s.sound) continue;
        std::string line;
        if (s.points.size() <= 3) {
            for (const audio::SpotPoint& p : s.points) line += fmt::format(" ({} {} {} {})", p.x, p.y, p.z, p.weight);
        } else {
            // The box starts at the first point, which exists because this branch has more than
            // three. Weights are summed in float in point order, so 54 points of 0.4 read
            // 21.599989 and not 21.6.
            float x0 = s.points[0].x, x1 = x0, y0 = s.points[0].y, y1 = y0, weight = 0.0f;
            for (const audio::SpotPoint& p : s.points) {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
                weight += p.weight;
            }
            line = fmt::format(" {} points in ({} {})-({} {}) weighing {}", s.points.size(), x0, y0, x1, y1, weight);
        }
        const audio::Emitter* e = audio::audio_emitter(a.scene, s.emitter);
        // A spot can be in use without a live emitter; it is then listed as unheard.
        line += e ? fmt::format(" heard {}", e->gain) : std::string(" unheard");
        // Stays "?" when the buffer is not one that preload_looping() registered.
        std::string name = "?";
        if (!s.sound->buffers.empty() && !s.sound->buffers[0].empty())
            if (auto it = sink.names.find(s.sound->buffers[0][0].buffer.get()); it != sink.names.end()) name = it->second;
        spots[name] += line;
    }
    return spots;
}

// A new game of the test kit's package, stepped and refreshed as the game
// does it, with the listener over the town's middle: rain at first, the
// weather hidden from update 10 to 19. Gives what changed, update by update,
// and what the scene does once the game is left.
std::vector<std::string> new_game_ambience_record() {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 64);
    testkit::put_ambience(set);
    auto game = testkit::new_ambience_town(set, 290);
    // Gives a one-line record that can't match the expected list, so a failed setup is reported as
    // a text difference and not as a crash.
    if (!game) return {"no town"};
    auto screen = std::make_unique<GameScreen>();
    // Only the simulation is moved out. The rest of game stays in use, since the loop reads its
    // resources at each update.
    screen->sim = std::move(game->sim);
    screen->start.start_condition = datagen::kNewGameStartCondition;
    screen->rivers = game->rivers;
    game::Environment env;
    // Intensity 0.5 with a target of 0: the rain loses 1/60 per update, so at update 20 it stands
    // at 0.5 - 20 / 60, about 0.167, and it ends at update 30.
    env.effects[0] = game::EnvironmentEffect{0.5f, 0.0f};
    env.effects[1] = game::EnvironmentEffect{0.0f, 0.0f};
    // The current temperature and its baselines start equal, so the mix of forest sounds holds
    // steady instead of adding a gain line at each update.
    env.temperature = env.baseline = env.baseline_target = env.baseline_base = 10.0f;
    screen->sim.environment = env;
    screen->weather_sounds = {{std::string(testkit::kAmbienceRainEmitter), std::nullopt},
                              {std::string(testkit::kAmbienceStormEmitter), std::nullopt}};
    screen->models_changed = true;

    AudioSystem audio = audio_new();
    RecordingSink sink;
    // Must come before the first update: voices started earlier would have no registered buffer
    // and so no name in the record.
    preload_looping(audio, sink, game->resources, *screen->sim.town);
    audio.sink = &sink;
    std::map<std::string, std::string> spots;
    for (int update = 0; update < 600; ++update) {
        sink.prefix = fmt::format("{} ", update);
        // The flag is only ever raised here; refresh_ambience() lowers it once it has synced.
        // Assigning the step's result directly would lose a change still waiting.
        if (sim::simulation_step(screen->sim, game->resources, kDt).changed) screen->models_changed = true;
        const bool show_weather = update < 10 || update >= 20;
        refresh_ambience(*screen, audio, game->resources, show_weather, refresh_stand_ins());
        // The scene runs after the refresh, so it plays what was just set, and the spots are read
        // after both. In the list, an update's voice lines therefore come before its spot lines.
        audio::audio_scene_update(audio.scene, sink, 16'667, 100'000, audio.rng, 0.0f, 0.0f, 0.0f, 30.0f);
        const std::map<std::string, std::string> now = ambience_spots(audio, sink);
        for (const auto& [name, line] : now)
            if (spots[name] != line) sink.lines.push_back(fmt::format("{}spot {}{}", sink.prefix, name, line));
        // Catches the other direction: names that were there at the last update and are missing
        // now.
        for (const auto& [name, line] : spots)
            if (!line.empty() && !now.contains(name)) sink.lines.push_back(fmt::format("{}spot {} gone", sink.prefix, name));
        spots = now;
    }
    sink.prefix = "left ";
    // Leaving a game drops its ambience. One more scene update follows, so that the stops reach
    // the sink before the leftover spots are counted.
    screen->ambience.reset();
    audio::audio_scene_update(audio.scene, sink, 16'667, 100'000, audio.rng, 0.0f, 0.0f, 0.0f, 30.0f);
    // This line is not in the expected text, so a spot left behind makes the comparison fail.
    if (!ambience_spots(audio, sink).empty()) sink.lines.push_back("left: spots remain");
    return sink.lines;
}

// Reviewed: the regions start at the temperature's crossfade (10 of 0..25:
// forest 0.4, its cold sound 0.6) with ten regions on water; the wind plays
// from every region and overhead; the sawmill's saw is made at the origin on
// the first update and stands at its mill from the next, when the two
// houses' hearths start; the rain fades with its weather, is silent while
// hidden and comes back at its then intensity; leaving stops every voice.
constexpr std::string_view kNewGameAmbience = R"(0 start Water 0.83981735
0 start Forest 0.4
0 start ForestCold 0.6
0 start Wind 1
0 start Saw 1
0 start Rain 0.5
0 spot Forest 54 points in (-27.5 -27.5)-(28.5 28.5) weighing 21.599989 heard 0.4
0 spot ForestCold 54 points in (-27.5 -27.5)-(28.5 28.5) weighing 32.400013 heard 0.6
0 spot Rain (0 0 0 0.5) heard 0.5
0 spot Saw (0 0 0 1) heard 1
0 spot Water 34 points in (2.9066663 -60.71241)-(23.633947 52.908684) weighing 24 heard 0.83981735
0 spot Wind 65 points in (-27.5 -27.5)-(28.5 28.5) weighing 65 heard 1
1 gain Saw 0.6575562
1 gain Rain 0.48333332
1 start Hearth 0.6554116
1 spot Hearth (-17.5 -15.5 0.1875 1) (-14.5 -14.5 0.125 1) heard 0.6554116
1 spot Rain (0 0 0 0.48333332) heard 0.48333332
1 spot Saw (-10.5 -17.5 0.25878906 1) heard 0.6575562
2 gain Rain 0.46666664
2 spot Rain (0 0 0 0.46666664) heard 0.46666664
3 gain Rain 0.44999996
3 spot Rain (0 0 0 0.44999996) heard 0.44999996
4 gain Rain 0.43333328
4 spot Rain (0 0 0 0.43333328) heard 0.43333328
5 gain Rain 0.4166666
5 spot Rain (0 0 0 0.4166666) heard 0.4166666
6 gain Rain 0.39999992
6 spot Rain (0 0 0 0.39999992) heard 0.39999992
7 gain Rain 0.38333324
7 spot Rain (0 0 0 0.38333324) heard 0.38333324
8 gain Rain 0.36666656
8 spot Rain (0 0 0 0.36666656) heard 0.36666656
9 gain Rain 0.34999987
9 spot Rain (0 0 0 0.34999987) heard 0.34999987
10 stop Rain
10 spot Rain gone
20 start Rain 0.16666648
20 spot Rain (0 0 0 0.16666648) heard 0.16666648
21 gain Rain 0.14999981
21 spot Rain (0 0 0 0.14999981) heard 0.14999981
22 gain Rain 0.13333315
22 spot Rain (0 0 0 0.13333315) heard 0.13333315
23 gain Rain 0.11666648
23 spot Rain (0 0 0 0.11666648) heard 0.11666648
24 gain Rain 0.099999815
24 spot Rain (0 0 0 0.099999815) heard 0.099999815
25 gain Rain 0.08333315
25 spot Rain (0 0 0 0.08333315) heard 0.08333315
26 gain Rain 0.066666484
26 spot Rain (0 0 0 0.066666484) heard 0.066666484
27 gain Rain 0.04999982
27 spot Rain (0 0 0 0.04999982) heard 0.04999982
28 gain Rain 0.033333153
28 spot Rain (0 0 0 0.033333153) heard 0.033333153
29 gain Rain 0.016666485
29 spot Rain (0 0 0 0.016666485) heard 0.016666485
30 stop Rain
30 spot Rain gone
left stop Forest
left stop ForestCold
left stop Water
left stop Wind
left stop Saw
left stop Hearth
)";

// Gains are printed with enough digits to tell neighbouring floats apart, so even a last-bit
// change in the mixing shows up as a difference in the list.
TEST(RefreshAmbience, ANewGamesVoicesOverSixHundredUpdatesMatchTheReviewedList) {
    const std::vector<std::string> first = new_game_ambience_record();
    std::ostringstream text;
    // The expected text ends with a line break, so each line gets one, the last included.
    for (const std::string& line : first) text << line << '\n';
    EXPECT_EQ(text.str(), kNewGameAmbience);
    // A second run from scratch must give the same lines, which shows that no state carries over
    // between games and that the random draws repeat.
    EXPECT_EQ(new_game_ambience_record(), first);
}

}  // namespace
}  // namespace hm::app

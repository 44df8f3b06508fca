// The weather and tornadoes inside the simulation step: a year of weather in
// a town, a tornado formed by the weather crossing the town and wrecking what
// it meets, the formation's own cases, the minimap, and the digest of a run
// whose environment was saved and restored half-way.
#include <gtest/gtest.h>

#include <algorithm>

#include "hm/game/nature/environment/environment.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/nature/tornado/tornado.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/minimap.hpp"
#include "hm/sim/frame/tornado.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::sim {
namespace {

// The same path keys the template in the test package and is given to the simulation as its
// tornado_template. A simulation that has none set forms no tornado, which a test below relies on.
constexpr const char* kTornadoPath = "Template/Tornado.rsc";

// Answers each lookup with an empty text, since the tornado test checks just the kind of the
// posted log entry and not its wording.
class NoText final : public TextLookup {
public:
    std::string text(std::optional<std::string_view>, std::string_view) override { return {}; }
    TextAt text_at(std::string_view, std::int32_t) override { return TextAt{{}, false}; }
};

// A package with a tornado template: its description and the particle
// description that gives its duration.
formats::ResourceIndex tornado_package(const formats::TornadoDescription& d, std::int64_t duration_us) {
    // The tornado's numbers and its duration live in two separate components, so the package needs
    // the component description to tie both to the one template. The Calm template is mounted with
    // no parts at all, to serve the case of a template that exists but cannot form a tornado.
    testkit::ResourceSet set;
    testkit::put_template(set, kTornadoPath, 0, {{"tornado", testkit::make_tornado_description(d)}});
    set.put("Template\\Tornado.rsc:a:particle",
            testkit::make_particle_description(
                {{{std::nullopt, "", false, false, false, false, static_cast<std::uint64_t>(duration_us), 1}}, {}}));
    formats::ComponentDescription c{0, {"Template\\Tornado.rsc:tornado", "Template\\Tornado.rsc:a:particle"}};
    set.put(kTornadoPath, testkit::make_component_description(c));
    testkit::put_template(set, "Template/Calm.rsc", 0, {});
    return set.mount();
}

// speed, minimum path, destroy radius, damage period, scatter radius
const formats::TornadoDescription kStorm{6.0f, 10, 1, 200'000, 0};

// A climate that is warm all year and forms a tornado at its first warm
// chance, with rain and snow that fade in over a few seconds.
game::Environment stormy_climate() {
    formats::ClimateGenerator climate;
    climate.climate_values = {60.0f, 0.0f, 0.0f, 0.0f};
    climate.climate_values_2 = {1e-9f, 1.0f, 0.0f};
    for (auto& row : climate.monthly_weather) row = {2.0f, 2.0f, 2.0f, 0.0f};
    return game::new_environment(climate, 0);
}

// A climate with a real swing between summer and winter for the year-long test. That test needs
// temperatures on both sides of 34, where rain and snow part, and more than 40 between the warmest
// and the coldest moment.
game::Environment seasonal_climate() {
    formats::ClimateGenerator climate;
    climate.climate_values = {35.0f, 25.0f, 3.0f, 4.0f};
    climate.climate_values_2 = {0.0f, 0.0f, 0.1f};  // no tornadoes
    for (auto& row : climate.monthly_weather) row = {0.45f, 0.7f, 0.9f, 0.0f};
    game::Environment env = game::new_environment(climate, 0);
    env.transition_times = {30.0f, 40.0f};
    return env;
}

// A small kit town in a simulation.
struct WeatherTown {
    // A test builds its town through the kit first, then calls into_sim once, and after that works
    // on sim alone. The environment and the tornado template are left unset, so each test sets the
    // ones it needs after into_sim.
    testkit::TownKit kit;
    SimState sim;
    // These three keep their zeros unless add_targets runs, so read them just in tests that call
    // it. They are indices into the town's own lists and stay good when the town moves into the
    // simulation.
    game::EntityId house = 0;
    game::EntityId tree = 0;
    game::CitizenIndex citizen = 0;

    explicit WeatherTown(std::int32_t width = 16) : kit(width) {}
    // Puts one of each kind of victim close together: a 2 by 2 house at (x, y), a tree three cells
    // along and a citizen below the house. With (6, 6) the house covers cells 6 to 7 both ways,
    // the tree is at (9, 6) and the citizen at (7, 9).
    void add_targets(std::int32_t x, std::int32_t y) {
        game::SiteTemplate st;
        st.entity_template = kit.building("house", 2, 2);
        st.machine_kinds = {game::MachineKind::Workplace,
                            game::MachineKind::Build,
                            game::MachineKind::Destroy};
        st.demolition_tag = 0;
        const auto tmpl = kit.add_site_template(std::move(st));
        house = kit.place_site(tmpl, x, y);
        // The house is made a finished one by hand, with its progress, stage and machine state set
        // together, so that the tornado meets a standing building and not a building site.
        kit.town().sites.at(house).build_progress = 1;
        kit.town().placed[house].stage = 1;
        kit.put_in_state(house, 2);
        const auto t = kit.natural("tree");
        game::EntityTemplate& n = kit.town().templates[t];
        // Default values are enough here, but they must be present for the template to carry
        // natural and growth parts; the tornado test later reads the tree's growth and dying
        // marks.
        n.natural_values = formats::NaturalResourceDescription{};
        n.growth_values = formats::GrowthDescription{};
        tree = kit.place(t, x + 3, y);
        citizen = kit.add_citizen(x + 1, y + 3);
    }
    // The town is moved out of the kit, so anything added through the kit afterwards would not
    // reach the simulation. The citizens' schedule is synced last because it is made from the town
    // already in place.
    void into_sim() {
        sim.terrain = kit.heights();
        sim.rng = kit.rng();
        sim.town = std::move(kit.town());
        sync_citizen_schedule(sim);
    }
};

TEST(Weather, AYearInATownShowsTheWaveTheSeasonsAndTheEffects) {
    WeatherTown t;
    t.into_sim();
    t.sim.environment = seasonal_climate();
    const formats::ResourceIndex none;
    // 36,000 steps of 0.1 s make 3,600 s, which is one calendar year, so the run ends with the
    // calendar in year 2.
    constexpr float kDt = 0.1f;
    float warmest = -1e9f, coldest = 1e9f;
    float warmest_at = 0, coldest_at = 0;
    struct Start {
        std::size_t effect;
        float temperature;
        std::int32_t state;
        bool other_fading;  // the other effect fades out in the same step, turning the state to 3
    };
    std::vector<Start> starts;
    int fades_ended = 0;
    // Each flag latches: once its condition has held in one step it stays true to the end. The
    // times are seconds within the year, so a reading below 10 belongs to the turn of the year.
    bool frost_in_winter = false, winter_at_new_year = false, autumn_late = false;
    std::array<bool, 2> was{};
    for (int i = 0; i < 36'000; ++i) {
        simulation_step(t.sim, none, kDt, production_passes());
        const game::Environment& env = *t.sim.environment;
        const float s = calendar_seconds(t.sim.calendar.time);
        // The comparisons are strict, so the recorded time is that of the first step to reach the
        // extreme, not of a later step that equals it.
        if (env.temperature > warmest) warmest = env.temperature, warmest_at = s;
        if (env.temperature < coldest) coldest = env.temperature, coldest_at = s;
        // Starts and ends are found by comparing each effect's presence with the step before, kept
        // in was. The temperature and state are taken in the very step the effect appears, since
        // both may have changed by the next one. There are two effects, so 1 - e is the other.
        for (std::size_t e = 0; e < 2; ++e) {
            const bool now = env.effects[e].has_value();
            if (now && !was[e])
                starts.push_back({e, env.temperature, env.state, env.effects[1 - e].has_value()});
            if (!now && was[e]) ++fades_ended;
            // A negative direction means the effect is on its way out.
            if (now && env.effects[e]->direction < 0) {
                EXPECT_EQ(env.state, 3) << "a fading effect turns the state";
            }
            was[e] = now;
        }
        frost_in_winter = frost_in_winter || (env.season[0] > 0 && s > 2700);
        winter_at_new_year = winter_at_new_year || (env.season[2] == 1.0f && s < 10);
        autumn_late = autumn_late || (env.season[1] == 1.0f && s > 2300);
        if (s > 600 && s < 2000) {
            EXPECT_EQ(env.season[2], 0.0f) << "no winter at " << s;
        }
    }
    EXPECT_EQ(t.sim.calendar.year, 2);
    // The wave: warmest about a third into the year, coldest near its end.
    EXPECT_NEAR(warmest_at, 1200.0f, 300.0f);
    EXPECT_NEAR(coldest_at, 3000.0f, 300.0f);
    EXPECT_GT(warmest - coldest, 40.0f);
    EXPECT_TRUE(frost_in_winter);
    EXPECT_TRUE(winter_at_new_year);
    EXPECT_TRUE(autumn_late);
    // Rain starts only warm, snow only cold, each from a drawn state 0.
    const auto rain = std::ranges::count_if(starts, [](const Start& s) { return s.effect == game::kRain; });
    const auto snow = std::ranges::count_if(starts, [](const Start& s) { return s.effect == game::kSnow; });
    EXPECT_GT(rain, 0);
    EXPECT_GT(snow, 0);
    // The two bounds meet without overlap: at exactly 34 an effect may be snow but not rain. At
    // least one start of each was required above, so this loop cannot pass by having nothing to
    // check.
    for (const Start& s : starts) {
        EXPECT_EQ(s.state, s.other_fading ? 3 : 0);
        if (s.effect == game::kRain) {
            EXPECT_GT(s.temperature, 34.0f);
        }
        if (s.effect == game::kSnow) {
            EXPECT_LE(s.temperature, 34.0f);
        }
    }
    EXPECT_GT(fades_ended, 0);
}

TEST(Weather, ATornadoFormsCrossesTheTownWrecksWhatItMeetsAndFades) {
    WeatherTown t;
    t.add_targets(6, 6);
    t.into_sim();
    t.sim.environment = stormy_climate();
    t.sim.tornado_template = kTornadoPath;
    // Its square reaches over the whole small map.
    formats::TornadoDescription storm = kStorm;
    // Raised from 1 to 16, the width of the map, so that the house, the tree and the citizen are
    // met whatever course the tornado takes.
    storm.word_2 = 16;
    const formats::ResourceIndex resources = tornado_package(storm, 1'000'000);
    testkit::LogCapture log(kTornadoLogTarget);

    const StepResult first = simulation_step(t.sim, resources, 1.0f / 60.0f, production_passes());
    EXPECT_TRUE(first.changed);
    game::Town& town = *t.sim.town;
    ASSERT_EQ(town.tornado_state.tornadoes.size(), 1u);
    const game::EntityId id = town.tornado_state.tornadoes.begin()->first;
    // A forming tornado is appended to the placed list, so its id is the last index. The same id
    // keys its record among the tornadoes.
    EXPECT_EQ(id, town.placed.size() - 1);
    EXPECT_NE(log.text().find("a tornado forms at ("), std::string::npos) << log.text();
    ASSERT_EQ(town.event_requests.size(), 1u);
    EXPECT_EQ(town.event_requests[0], (game::EventRequest{30, 3, id}));
    // The driver turns the notice into a line of the event log.
    NoText texts;
    // The step leaves the request waiting in the town's list, as the size check above shows, so
    // the posting has to be called here before the event log holds anything.
    post_building_notices(t.sim, resources, texts, false);
    ASSERT_FALSE(t.sim.event_log.entries.empty());
    EXPECT_EQ(t.sim.event_log.entries.back().kind, 30);

    // The weather keeps forming tornadoes at its warm chances; only the
    // first counts here.
    t.sim.environment->tornado_switch = -1;
    const game::Vec3 start = town.placed[id].position;
    bool crossed = false;
    int steps = 0;
    // The bound of 20,000 steps, about 333 s, keeps a tornado that never fades from hanging the
    // test. The entity is looked up afresh after each step because the placed list may grow; its
    // slot outlives the tornado, so reading it after the last step is valid.
    while (town.tornado_state.tornadoes.contains(id) && steps < 20'000) {
        simulation_step(t.sim, resources, 1.0f / 60.0f, production_passes());
        ++steps;
        const game::Vec3 p = town.placed[id].position;
        // Distance is counted along the axes, so a drift of 2 in x and 1.5 in y, 3.5 together,
        // already counts as having crossed.
        crossed = crossed || std::abs(p.x - start.x) + std::abs(p.y - start.y) > 3.0f;
    }
    EXPECT_FALSE(town.tornado_state.tornadoes.contains(id)) << "still there after " << steps << " steps";
    EXPECT_EQ(town.placed[id].alive, 0);
    EXPECT_TRUE(crossed);
    EXPECT_EQ(town.placed[t.tree].dying, 1);
    EXPECT_EQ(town.placed[t.tree].growth_value, 0.0f);
    // Either state passes, because the run stops when the tornado ends and the house may still be
    // coming down then. The state is printed as an int since an 8-bit integer would be streamed as
    // a character.
    const std::int8_t state = town.sites.at(t.house).machine.state;
    EXPECT_TRUE(state == game::state_id(game::SiteState::Collapsed) || state == game::state_id(game::SiteState::Collapsing))
        << int{town.sites.at(t.house).machine.state};
    EXPECT_EQ(town.citizens[t.citizen].alive, 0);
}

// Calls the formation directly, without a step or an environment. A case that cannot form must
// leave the town as it was: nothing placed, no record, no request and no log line.
TEST(Weather, FormationsOwnCases) {
    struct Case {
        const char* name;
        const char* path;
        bool formed;
    };
    for (const Case c : {Case{"no such template", "Template/Gone.rsc", false},
                         Case{"a template without a tornado part", "Template/Calm.rsc", false},
                         Case{"a tornado template", kTornadoPath, true}}) {
        SCOPED_TRACE(c.name);
        WeatherTown t;
        t.into_sim();
        const formats::ResourceIndex resources = tornado_package(kStorm, 2'000'000);
        const std::size_t placed = t.sim.town->placed.size();
        testkit::LogCapture log(kTornadoLogTarget);
        const FormedTornado f = form_tornado(t.sim, resources, c.path);
        EXPECT_EQ(f.formed, c.formed);
        if (!c.formed) {
            EXPECT_EQ(t.sim.town->placed.size(), placed);
            EXPECT_TRUE(t.sim.town->tornado_state.tornadoes.empty());
            EXPECT_TRUE(t.sim.town->event_requests.empty());
            EXPECT_EQ(log.text(), "");
            continue;
        }
        const game::Town& town = *t.sim.town;
        ASSERT_EQ(f.entity, placed);
        // These references point into the town's containers. The second formation below appends to
        // the placed list and may move its elements, so the checks after it use the returned ids
        // instead.
        const game::PlacedEntity& p = town.placed[f.entity];
        const game::Tornado& r = town.tornado_state.tornadoes.at(f.entity);
        EXPECT_EQ(p.position, r.position);
        // World positions are measured from the middle of the map, and cells from its corner. On
        // this map, 16 wide, the shift is 8, so a position of -1.5 falls in cell 6.
        EXPECT_EQ(p.x, static_cast<std::int32_t>(r.position.x + 8.0f));
        EXPECT_EQ(p.y, static_cast<std::int32_t>(r.position.y + 8.0f));
        EXPECT_EQ(p.w, 1);
        EXPECT_EQ(p.h, 1);
        EXPECT_EQ(p.model, game::kNoIndex);
        EXPECT_EQ(p.growth.state, game::GrowthKind::None);
        EXPECT_EQ(p.alive, 1);
        // The rate is the share of its life the tornado passes in a second: the package gives
        // 2,000,000 microseconds, and 1 / 2 s is 0.5.
        EXPECT_EQ(r.rate, 0.5f);
        EXPECT_TRUE(town.templates[p.template_index].tornado_part);
        EXPECT_EQ(t.sim.scheduler.slots.at(f.entity).bucket, 0);
        EXPECT_NE(log.text().find(fmt::format("a tornado forms at ({}, {})", p.x, p.y)), std::string::npos)
            << log.text();
        // A second one gets its own entity and record.
        const FormedTornado g = form_tornado(t.sim, resources, c.path);
        EXPECT_EQ(g.entity, f.entity + 1);
        EXPECT_EQ(t.sim.town->tornado_state.tornadoes.size(), 2u);
        EXPECT_EQ(t.sim.town->event_requests.size(), 2u);
    }
}

// The same climate forms a tornado in the first step of the test above, and the package holds the
// template. The unset tornado_template is what stops it here.
TEST(Weather, NoTornadoFormsWithoutATemplateWhateverTheWeather) {
    WeatherTown t;
    t.into_sim();
    t.sim.environment = stormy_climate();
    const formats::ResourceIndex resources = tornado_package(kStorm, 2'000'000);
    for (int i = 0; i < 100; ++i) simulation_step(t.sim, resources, 1.0f / 60.0f, production_passes());
    EXPECT_TRUE(t.sim.town->tornado_state.tornadoes.empty());
    EXPECT_TRUE(t.sim.town->event_requests.empty());
}

TEST(Weather, TheMinimap) {
    struct Entity {
        std::int32_t x, y, w, h;
        std::uint32_t colour;
        std::uint8_t minimap = 1;
        std::uint8_t alive = 1;
    };
    struct Case {
        const char* name;
        std::int32_t width;
        std::vector<Entity> entities;
        // Pixels run row by row from the top, while cell y counts from the bottom. On a map 4
        // wide, cell (0, 0) is pixel (4 - 1 - 0) * 4 + 0 = 12 and cell (3, 3) is pixel 3. Pixels
        // not listed must stay zero.
        std::vector<std::pair<std::size_t, std::array<std::uint8_t, 4>>> pixels;  // (pixel index, bytes)
    };
    // Template colours are packed as 0xAARRGGBB and the image holds red, green, blue, alpha bytes:
    // 0xFF336699 gives 51, 102, 153, 255.
    const std::array<std::uint8_t, 4> blue{51, 102, 153, 255};
    // This is 0x80FF0000. Its half alpha is written through unchanged, so where it covers the blue
    // entity the pixel is replaced and not blended.
    const std::array<std::uint8_t, 4> red{255, 0, 0, 128};
    const Case cases[] = {
        {"nothing drawable", 4, {{0, 0, 1, 1, 0xFF336699, 0}}, {}},
        {"cell (0, 0) is the bottom-left pixel", 4, {{0, 0, 1, 1, 0xFF336699}}, {{12, blue}}},
        {"over the border only the map", 4, {{3, 3, 3, 3, 0xFF336699}}, {{3, blue}}},
        {"off the map nothing", 4, {{-3, 1, 2, 1, 0xFF336699}}, {}},
        {"a dead entity is not drawn", 4, {{1, 1, 1, 1, 0xFF336699, 1, 0}}, {}},
        {"a later entity over an earlier", 4, {{0, 0, 2, 1, 0xFF336699}, {1, 0, 1, 1, 0x80FF0000}}, {{12, blue}, {13, red}}},
        {"no size, nothing", 4, {{0, 0, 0, 1, 0xFF336699}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeatherTown t(c.width);
        for (const Entity& e : c.entities) {
            game::EntityTemplate tmpl;
            tmpl.key = "e";
            tmpl.map = game::MapPart{.footprint = {}, .cell_kind = 2, .marking = false, .suppressing = true,
                                     .minimap = e.minimap, .colour = e.colour};
            game::PlacedEntity p;
            p.template_index = t.kit.add_template(tmpl);
            p.x = e.x;
            p.y = e.y;
            p.w = e.w;
            p.h = e.h;
            p.alive = e.alive;
            // Pushed straight into the list and not placed through the kit, so that positions off
            // the map and a zero width reach the renderer exactly as the case gives them.
            t.kit.town().placed.push_back(p);
        }
        t.into_sim();
        const std::vector<std::uint8_t> image = minimap_render(t.sim);
        std::vector<std::uint8_t> want(static_cast<std::size_t>(c.width * c.width * 4), 0);
        // Four bytes a pixel, so pixel 12 starts at byte 48.
        for (const auto& [pixel, bytes] : c.pixels) std::copy(bytes.begin(), bytes.end(), want.begin() + pixel * 4);
        EXPECT_EQ(image, want);
    }
    // A simulation that holds no town gives an empty image, not a blank one.
    SimState empty;
    EXPECT_TRUE(minimap_render(empty).empty());
}

// Runs a stormy town for `steps` steps; with `restore_at`, the environment
// is taken apart half-way into what a save keeps plus the progress record
// and put together again, as a loaded town would be.
std::uint64_t stormy_digest(int steps, std::optional<int> restore_at, bool with_progress) {
    WeatherTown t(24);
    t.add_targets(10, 10);
    t.into_sim();
    formats::ClimateGenerator climate;
    climate.climate_values = {30.0f, 25.0f, 6.0f, 4.0f};
    climate.climate_values_2 = {0.02f, 1.0f, 0.2f};
    for (auto& row : climate.monthly_weather) row = {0.6f, 0.75f, 0.9f, 0.0f};
    t.sim.environment = game::new_environment(climate, 0);
    t.sim.tornado_template = kTornadoPath;
    const formats::ResourceIndex resources = tornado_package(kStorm, 3'000'000);
    for (int i = 0; i < steps; ++i) {
        // The swap happens before step i runs, so with restore_at at 300 exactly 300 steps of one
        // second lie behind it.
        if (restore_at && i == *restore_at) {
            const game::Environment& running = *t.sim.environment;
            // Built from the same climate and the same second argument as the running one, so the
            // fields not copied below start as they did at the beginning of the run. The running
            // environment is replaced only after the last read from it.
            game::Environment loaded = game::new_environment(climate, 0);
            loaded.effects = running.effects;
            loaded.season = running.season;
            loaded.state = running.state;
            loaded.level = running.level;
            loaded.temperature = running.temperature;
            loaded.baseline = running.baseline;
            loaded.baseline_target = running.baseline_target;
            loaded.bias = running.bias;
            loaded.bias_target = running.bias_target;
            loaded.slice = running.slice;
            // Without this record the loaded environment keeps the fresh progress of a new one,
            // which is the case the last check of the test needs.
            if (with_progress) {
                const auto bytes = game::save_environment_progress(running);
                EXPECT_TRUE(game::restore_environment_progress(loaded, bytes).has_value());
            }
            t.sim.environment = loaded;
        }
        simulation_step(t.sim, resources, 1.0f, production_passes());
    }
    // The targets account for two placed entities. A tornado keeps its entry even after it ends,
    // so a larger count shows that one formed and that the digests compare a run with tornadoes in
    // it.
    EXPECT_GT(t.sim.town->placed.size(), 2u);
    return testkit::town_digest(*t.sim.town, t.sim.rng) ^ testkit::environment_digest(*t.sim.environment);
}

TEST(Weather, RestoringTheEnvironmentsRecordsMidRunGivesTheDigestOfTheRunThatWentOn) {
    // Saved at 300 s, still cold, with time gathered towards a tornado; the
    // run ends before the half-year renews the noise, and the warm months
    // between form tornadoes.
    constexpr int kSteps = 1'700;
    const std::uint64_t went_on = stormy_digest(kSteps, std::nullopt, false);
    // The plain repeat comes first: unless two uninterrupted runs agree, a difference after a
    // restore would say nothing about the restore.
    EXPECT_EQ(stormy_digest(kSteps, std::nullopt, false), went_on);
    EXPECT_EQ(stormy_digest(kSteps, 300, true), went_on);
    // Leaving the progress record out must change the result. This shows that the record carries
    // something the run depends on, so the equality above is not met by chance.
    EXPECT_NE(stormy_digest(kSteps, 300, false), went_on);
}

}  // namespace
}  // namespace hm::sim

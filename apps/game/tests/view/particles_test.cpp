// The particle view: emitters started, kept, moved and stopped from the
// town, the spray and tornado models step by step, the clamps on a
// resource's numbers, and the batches the renderer takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/view/particles.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::particle_tests {
namespace {

// Tests the particle view on two levels. The driver tests build a ParticleTown and call update(),
// which starts, moves or stops emitters from the town's state, then advances them, then collects
// the batches; view.emitters, keyed by entity and entry index, is what they read between updates.
// The model tests skip the town: they make one emitter with emitter_of(), step it with
// advance_emitter() and a generator of known seed, and compare the particles with values worked
// out by hand. Times are mostly counted in steps of kDt, so sixty updates make a second.
constexpr float kDt = 1.0f / 60.0f;
constexpr const char* kChimney = "Template/Chimney.rsc:resource";
constexpr const char* kSmokeMaterial = "Materials/Fx/Smoke.rsc";
constexpr const char* kDustMaterial = "Materials/Fx/Dust.rsc";
constexpr const char* kSprayMaterial = "Materials/Fx/Spray.rsc";

// Builds the system through spray_system_of, the same conversion that holds a resource's numbers
// in range, so a recipe meets those limits here as well.
SharedEmitterSystem spray(const datagen::SprayRecipe& r) {
    return std::make_shared<const EmitterSystem>(spray_system_of("test spray", datagen::spray_record(r)));
}
SharedEmitterSystem funnel(const datagen::FunnelRecipe& r) {
    return std::make_shared<const EmitterSystem>(tornado_system_of("test funnel", datagen::funnel_record(r)));
}

// Makes a running emitter without the driver: full level, no fade, at the default position.
ParticleEmitter emitter_of(SharedEmitterSystem system) {
    ParticleEmitter e;
    e.system = std::move(system);
    e.level = 1.0f;
    // The emission rate is the emitter's own copy, because it drops to 0 when the emission
    // duration ends while the shared system stays const. Without this copy a spray made here would
    // not start with its model's rate.
    if (const auto* s = std::get_if<SprayModel>(&e.system->model)) e.rate = s->rate;
    return e;
}

// One emitter entry of a description. By default it runs all the time; always = false with state =
// true ties it to the entity's state, which the tests switch through home(). ground puts it on the
// terrain instead of at the attach point.
formats::ParticleEmitterEntry entry(std::optional<std::string> system, std::string attach = "", bool always = true,
                                    bool state = false, bool ground = false, double fade_s = 0, double prewarm_s = 0) {
    formats::ParticleEmitterEntry e;
    e.reference = std::move(system);
    e.string_1 = std::move(attach);
    e.flag_2 = always;
    e.flag_3 = state;
    e.flag_4 = ground;
    // Times are stored as whole microseconds in unsigned fields that carry signed bits: a fade of
    // 2.0 becomes 2000000. The cast through int64 keeps the bits of a negative time as they are.
    e.long_1 = std::bit_cast<std::uint64_t>(static_cast<std::int64_t>(fade_s * 1e6));
    e.long_2 = std::bit_cast<std::uint64_t>(static_cast<std::int64_t>(prewarm_s * 1e6));
    return e;
}

// The package: three sprays (two of one material), a tornado, a water
// spray, a system that is neither, the materials and a point list.
testkit::ResourcePackage particle_package() {
    // Builds the resources that the entries in these tests refer to. Some tests use names with
    // backslashes for files added here with slashes; both must reach the same resource.
    testkit::ResourcePackage p;
    datagen::SprayRecipe smoke;
    smoke.material = kSmokeMaterial;
    smoke.rate = 20;
    smoke.lifetime = 2;
    p.add("Particles/Smoke.rsc", datagen::make_particle_system(datagen::spray_record(smoke)));
    // The recipe is reused with only the rate changed, so Sparks has the same material as Smoke,
    // and the batch test relies on the two sharing a batch.
    smoke.rate = 30;
    p.add("Particles/Sparks.rsc", datagen::make_particle_system(datagen::spray_record(smoke)));
    datagen::SprayRecipe water = smoke;
    water.material = kSprayMaterial;
    p.add("Particles/Spray.rsc", datagen::make_particle_system(datagen::spray_record(water)));
    datagen::FunnelRecipe dust;
    dust.material = kDustMaterial;
    p.add("Particles/Funnel.rsc", datagen::make_tornado(datagen::funnel_record(dust)));
    // Present but unreadable, unlike the Missing name in the tests, which has no entry at all.
    p.add("Particles/Broken.rsc", {1, 2, 3, 4});
    p.add(kSmokeMaterial, testkit::scene_material_resource("Materials/Base/Particle.rsc", {}));
    p.add(kDustMaterial, testkit::scene_material_resource("Materials/Base/Particle.rsc", {}));
    // This material differs from the two above in its base material, which is what sets the water
    // flag of its batch.
    p.add(kSprayMaterial, testkit::scene_material_resource("Materials\\Base\\ParticleWater.rsc", {}));
    formats::PointList points;
    // The attach point "smoke" at (1, 0, 2), in the entity's own space before scale, yaw and
    // position.
    points.points = {{"smoke", 1.0f, 0.0f, 2.0f, 0}};
    p.add("Points/Chimney.rsc", datagen::make_point_list(points));
    return p;
}

// A town 8 cells wide on flat ground at height 2, whose templates carry
// the descriptions the test gives.
struct ParticleTown {
    // town is a reference into this state, so sim must be declared before it, and the town must
    // not be emplaced again while the fixture is in use.
    sim::SimState sim;
    game::Town& town;
    // Eight cells need nine samples a side, hence 81 values. A sample of 512 stands for height 2.
    terrain::HeightField heights{std::vector<std::int16_t>(81, 512), 9};
    testkit::ResourcePackage package = particle_package();
    formats::ResourceIndex resources;
    ParticleView view;

    ParticleTown() : town(sim.town.emplace()) { town.town_map.width = 8; }

    // Adds the particle description to the package and a template to the town, and returns the
    // template's index. "Template/Chimney.rsc:resource" stores its description under
    // "Template/Chimney.rsc:particle".
    std::uint64_t add_template(std::string key, std::vector<formats::ParticleEmitterEntry> entries,
                               std::optional<std::string> point_list = std::nullopt, bool model = false) {
        formats::ParticleDescription d;
        d.emitters = std::move(entries);
        d.reference = std::move(point_list);
        // The path must be taken before key is moved into the template below.
        std::string path = key.substr(0, key.rfind(':'));
        package.add(path + ":particle", datagen::make_particle_description(d));
        // The index is built again after every addition, since the driver looks descriptions up
        // here and not in the package.
        resources = package.index();
        game::EntityTemplate t;
        t.key = std::move(key);
        t.has_model = model;
        town.templates.push_back(t);
        return town.templates.size() - 1;
    }
    // Places an entity whose footprint is always 3 by 2 cells from (2, 4). The centre cell is (2 +
    // 3/2, 4 + 2/2) = (3, 5) in whole numbers, whatever world position is given.
    std::uint64_t place(std::uint64_t template_index, gfx::Vec3 at = {}, float yaw = 0, float scale = 1) {
        game::PlacedEntity e;
        e.template_index = template_index;
        e.x = 2;
        e.y = 4;
        e.w = 3;
        e.h = 2;
        e.position = {at.x, at.y, at.z};
        e.yaw = yaw;
        e.scale = {scale, scale, scale, 1};
        town.placed.push_back(e);
        return town.placed.size() - 1;
    }
    // Gives the building one family with one citizen, or no family at all. That switches the state
    // condition of entries made with state = true.
    void home(std::uint64_t entity, bool inhabited) {
        town.building_records[entity].families = inhabited ? std::vector<std::vector<game::CitizenIndex>>{{7}}
                                                           : std::vector<std::vector<game::CitizenIndex>>{};
    }
    // One game update: the driver, the advance, the batches.
    std::vector<ParticleBatch> update(float dt = kDt) {
        // The driver goes first, so an emitter started in this update is advanced in it too, and
        // one that was stopped without a fade is removed in it. The batches then show the state
        // after the step.
        drive_particles(view, resources, sim, heights);
        // With dt = 0 nothing ages or fades, so a test can look at where the driver put the
        // emitters.
        if (dt > 0) update_particle_instances(view, dt);
        return collect_particle_sources(view, resources);
    }
};

TEST(ParticleDriver, OnlyTemplatesNamedAsResourcesHaveParticles) {
    // The part after the colon must be "resource" and the path must not be empty; either slash is
    // accepted.
    const struct {
        const char* key;
        bool particles;
    } cases[] = {{"Template/Chimney.rsc:resource", true},
                 {"Template\\Chimney.rsc:resource", true},
                 {"Template/Chimney.rsc", false},
                 {"Template/Chimney.rsc:model", false},
                 {":resource", false}};
    for (const auto& c : cases) {
        ParticleTown t;
        t.add_template("Template/Chimney.rsc:resource", {entry("Particles/Smoke.rsc")});
        // The template is added under a good key first, so its description is in the package in
        // every case. Only the key then decides whether an emitter starts.
        t.town.templates[0].key = c.key;
        t.place(0);
        t.place(0);
        t.town.placed[1].alive = 0;  // ended entities show nothing
        t.update();
        EXPECT_EQ(t.view.emitters.size(), c.particles ? 1u : 0u) << c.key;
        EXPECT_EQ(t.view.emitters.contains({0, 0}), c.particles) << c.key;
    }
}

TEST(ParticleDriver, EntriesWithoutAUsableSystemNeverStartAndABrokenOneWarnsOnce) {
    testkit::LogCapture log(kParticleLog);
    ParticleTown t;
    // Four entries: no reference, a missing file, a broken file and a good one. The good one keeps
    // its place in the list, so its key is {0, 3} although it is the only emitter that starts.
    t.add_template(kChimney, {entry(std::nullopt), entry("Particles/Missing.rsc"), entry("Particles\\Broken.rsc"),
                              entry("Particles\\Smoke.rsc")});
    t.place(0);
    for (int update = 0; update < 3; ++update) t.update();
    ASSERT_EQ(t.view.emitters.size(), 1u);
    EXPECT_TRUE(t.view.emitters.contains({0, 3}));
    const std::string text = log.text();
    EXPECT_NE(text.find("Particles\\Broken.rsc: "), std::string::npos) << text;
    // The first and last occurrence are the same, so three updates gave one message.
    EXPECT_EQ(text.find("Broken"), text.rfind("Broken")) << text;  // not read again
    // The failure is kept as an empty entry under the name as written. That entry is what stops
    // the file from being read on every update.
    EXPECT_FALSE(t.view.systems.at("Particles\\Broken.rsc"));
}

// The level of emitter (0, 0) after each of `updates` updates.
float level_after(ParticleTown& t, int updates) {
    // Runs the updates and reports the level, or -1 if the emitter is gone. With 0 updates it only
    // looks.
    for (int u = 0; u < updates; ++u) t.update();
    const auto it = t.view.emitters.find({0, 0});
    return it == t.view.emitters.end() ? -1.0f : it->second.level;
}

TEST(ParticleDriver, AStoppedEmitterFadesOverItsFadeTimeOrGoesOnTheNextAdvance) {
    const struct {
        double fade;
        int updates;  // after the stop
        float level;  // -1: gone
    } cases[] = {{0.0, 0, 1.0f}, {0.0, 1, -1.0f}, {2.0, 60, 0.5f}, {2.0, 119, 1.0f / 120.0f}, {2.0, 121, -1.0f}};
    // The rows stand on either side of the end of the fade. Two seconds are 120 updates: after 60
    // the level is 0.5, after 119 it is 1/120, after 121 the emitter is gone. At exactly 120 the
    // summed floats could fall either way.
    for (const auto& c : cases) {
        ParticleTown t;
        t.add_template(kChimney, {entry("Particles/Smoke.rsc", "", false, true, false, c.fade)});
        t.place(0);
        t.home(0, true);
        // The fade time also governs the fade-in, which takes 120 updates at most here. The other
        // 80 show that the level stops at 1.
        ASSERT_NEAR(level_after(t, 200), 1.0f, 1e-6f) << c.fade;
        t.home(0, false);
        // Only the driver runs. Stopping marks the emitter but does not remove it; removal belongs
        // to the advance, so the row with 0 updates still finds it at level 1.
        drive_particles(t.view, t.resources, t.sim, t.heights);  // stopped, not yet advanced
        ASSERT_TRUE(t.view.emitters.contains({0, 0}));
        EXPECT_NEAR(level_after(t, c.updates), c.level, 1e-4f) << c.fade << " after " << c.updates;
    }
}

// The emitter the site template designates for work runs while the site
// works (a hunter's time out), whatever its own flags say; the others keep
// their own conditions. A template without the index has no work emitter.
TEST(ParticleDriver, TheSitesWorkEmitterRunsWhileTheSiteWorks) {
    // With hunt_time 5 the site is working, with 0 it is not. An index of 1 points past the single
    // entry and an absent index points nowhere, so entry 0 stays off in both rows.
    const struct {
        std::optional<std::uint32_t> designated;
        std::int64_t hunt_time;
        bool on;
    } cases[] = {{0u, 5, true}, {0u, 0, false}, {1u, 5, false}, {std::nullopt, 5, false}};
    for (const auto& c : cases) {
        ParticleTown t;
        // Neither always nor state is set, so nothing but the site's work can start this emitter.
        const std::uint64_t kind = t.add_template(kChimney, {entry("Particles/Smoke.rsc", "", false, false)});
        const std::uint64_t e = t.place(kind);
        game::SiteTemplate st;
        st.work_emitter = c.designated;
        t.town.site_templates.push_back(st);
        game::Site site;
        site.template_index = 0;
        site.hunt_time = c.hunt_time;
        t.town.sites.emplace(e, site);
        // The state names the work emitter even while the site is idle; whether it runs is decided
        // separately.
        EXPECT_EQ(entity_particle_state(t.town, e).work_emitter, c.designated);
        t.update();
        EXPECT_EQ(t.view.emitters.contains({e, 0}), c.on) << c.hunt_time;
    }
}

TEST(ParticleDriver, AConditionBackWithinTheFadeKeepsFadingThenStartsAnew) {
    ParticleTown t;
    t.add_template(kChimney, {entry("Particles/Smoke.rsc", "", false, true, false, 1.0)});
    t.place(0);
    t.home(0, true);
    // One second is 60 updates; the extra one absorbs rounding in the summed level.
    ASSERT_NEAR(level_after(t, 61), 1.0f, 1e-6f);
    t.home(0, false);
    const float low = level_after(t, 12);
    // Twelve updates of a one-second fade take off 12/60, which leaves 0.8.
    EXPECT_NEAR(low, 0.8f, 1e-3f);
    t.home(0, true);
    EXPECT_LT(level_after(t, 1), low);  // still fading
    EXPECT_LT(t.view.emitters.at({0, 0}).level_rate, 0.0f);
    // Gone after the rest of its second, then a new one on the next update.
    int updates = 0;
    // The cap of 100 ends the loop if the emitter never goes away; the count check below then
    // fails.
    while (t.view.emitters.contains({0, 0}) && updates < 100) {
        t.update();
        ++updates;
    }
    // 13 of the 60 fading updates are spent by now, 12 before the condition came back and one
    // after, which leaves 47. One more or less is rounding.
    EXPECT_NEAR(updates, 47, 1);
    t.update();
    ASSERT_TRUE(t.view.emitters.contains({0, 0}));
    // The new emitter does not go on from an earlier level: it starts at 0 and has had one step of
    // its one-second fade-in.
    EXPECT_NEAR(t.view.emitters.at({0, 0}).level, kDt, 1e-6f);
    EXPECT_GT(t.view.emitters.at({0, 0}).level_rate, 0.0f);
}

TEST(ParticleDriver, AnEntityThatIsGoneLosesItsEmittersAtOnceEvenMidFade) {
    ParticleTown t;
    t.add_template(kChimney, {entry("Particles/Smoke.rsc", "", false, true, false, 2.0), entry("Particles/Smoke.rsc")});
    t.place(0);
    t.place(0);
    t.home(0, true);
    // Half of the two-second fade-in, so the level is 0.5. Thirty updates of fading then take off
    // 0.25: a fade starts from the level reached, not from 1.
    level_after(t, 60);
    t.home(0, false);
    EXPECT_NEAR(level_after(t, 30), 0.25f, 1e-4f);
    // Entity 0 has both its emitters, one of them fading. Entity 1 has no family, so it runs only
    // its second entry.
    ASSERT_EQ(t.view.emitters.size(), 3u);
    ASSERT_LT(t.view.emitters.at({0, 0}).level_rate, 0.0f);
    t.town.placed[0].alive = 0;
    // No advance follows. For an entity that has ended the driver removes the emitters itself,
    // without waiting for the fade.
    drive_particles(t.view, t.resources, t.sim, t.heights);
    EXPECT_EQ(t.view.emitters.size(), 1u);
    EXPECT_TRUE(t.view.emitters.contains({1, 1}));
}

TEST(ParticleDriver, EmittersStandAtTheirAttachPointTheEntityOrTheGround) {
    ParticleTown t;
    t.add_template(kChimney,
                   {entry("Particles/Smoke.rsc", "smoke"), entry("Particles/Smoke.rsc", "nothing"),
                    entry("Particles/Smoke.rsc", "smoke", true, false, true)},
                   "Points\\Chimney.rsc", true);
    t.add_template("Template/Hut.rsc:resource", {entry("Particles/Smoke.rsc", "smoke")});  // no model: on the ground
    // The attach point (1, 0, 2) becomes (2, 0, 4) by the scale, (0, 2, 4) by the quarter turn and
    // (10, 22, 7) by the position. On the ground none of this counts: cell (3, 5) on a map 8 wide
    // has its centre at 3 - 4 + 0.5 = -0.5 and 5 - 4 + 0.5 = 1.5.
    t.place(0, {10, 20, 3}, 90.0f, 2.0f);
    t.place(1);
    t.update(0.0f);
    const struct {
        EmitterKey key;
        gfx::Vec3 at;
    } cases[] = {
        {{0, 0}, {10, 22, 7}},    // (1, 0, 2) scaled by 2, turned a quarter, moved
        {{0, 1}, {10, 20, 3}},    // a name the list lacks: the entity's own place
        {{0, 2}, {-0.5f, 1.5f, 2}},  // the footprint's centre cell (3, 5) on the ground
        {{1, 0}, {-0.5f, 1.5f, 2}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.view.emitters.contains(c.key)) << c.key.first << " " << c.key.second;
        const gfx::Vec3 at = t.view.emitters.at(c.key).position;
        EXPECT_NEAR(at.x, c.at.x, 1e-5f) << c.key.first << " " << c.key.second;
        EXPECT_NEAR(at.y, c.at.y, 1e-5f) << c.key.first << " " << c.key.second;
        EXPECT_NEAR(at.z, c.at.z, 1e-5f) << c.key.first << " " << c.key.second;
    }
}

TEST(ParticleDriver, ATornadosFirstEmitterRunsWhileItMovesAndFollowsIt) {
    ParticleTown t;
    // The first entry has no condition of its own that could hold, so it runs only because the
    // tornado moves. The second runs all the time.
    t.add_template("Template/Tornado.rsc:resource", {entry("Particles/Funnel.rsc", "", false), entry("Particles/Smoke.rsc")});
    t.place(0);
    game::Tornado& tornado = t.town.tornado_state.tornadoes[0];
    // The placed entity itself stays at the origin. The emitters must take their place from the
    // tornado's record, and take it anew on every update.
    tornado.position = {3, 4, 1};
    tornado.moving = 1;
    t.update();
    ASSERT_EQ(t.view.emitters.size(), 2u);
    tornado.position = {5, 6, 2};
    t.update();
    for (const std::uint32_t i : {0u, 1u}) EXPECT_EQ(t.view.emitters.at({0, i}).position, (gfx::Vec3{5, 6, 2})) << i;
    tornado.moving = 0;
    t.update();
    EXPECT_FALSE(t.view.emitters.contains({0, 0}));  // no fade: gone on that advance
    EXPECT_TRUE(t.view.emitters.contains({0, 1}));
}

TEST(ParticleBatches, OneBatchPerMaterialInOrderOfFirstAppearanceWithTheWaterFlag) {
    ParticleTown t;
    // Four emitters with three materials. They are visited by entity and then entry: dust, smoke,
    // sparks, spray. Sparks joins the smoke batch that is already there, so spray comes third.
    t.add_template(kChimney, {entry("Particles/Funnel.rsc"), entry("Particles/Smoke.rsc")});
    t.add_template("Template/Forge.rsc:resource", {entry("Particles/Sparks.rsc"), entry("Particles/Spray.rsc")});
    t.place(0);
    t.place(1);
    std::vector<ParticleBatch> batches;
    // Half a second, enough for the slowest spray, at 20 a second, to have emitted, so that no
    // batch is compared empty.
    for (int u = 0; u < 30; ++u) batches = t.update();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].material, kDustMaterial);
    EXPECT_EQ(batches[1].material, kSmokeMaterial);
    EXPECT_EQ(batches[2].material, kSprayMaterial);
    EXPECT_EQ((std::vector<bool>{batches[0].water, batches[1].water, batches[2].water}),
              (std::vector<bool>{false, false, true}));
    // The smoke batch: entity 0's emitter, then entity 1's sparks.
    std::vector<float> want;
    // emitter_vertices appends, so the two calls give the joined vertices in the expected order,
    // and first marks where the second emitter begins.
    emitter_vertices(t.view.emitters.at({0, 1}), want);
    const std::size_t first = want.size();
    emitter_vertices(t.view.emitters.at({1, 0}), want);
    EXPECT_GT(first, 0u);
    EXPECT_GT(want.size(), first);
    EXPECT_EQ(batches[1].vertices, want);
    EXPECT_EQ(t.view.source_levels, (std::map<std::uint64_t, float>{{0, 1.0f}, {1, 1.0f}}));
    // Storage handed back is reused and gives the same batches.
    const float* storage = batches[1].vertices.data();
    // A copy taken before the move, since the batches handed back can no longer be compared.
    const std::vector<ParticleBatch> before = batches;
    recycle_particle_batches(t.view, std::move(batches));
    EXPECT_EQ(t.view.spare_vertices.size(), 3u);
    // Collects without advancing, so the particles are the same and any difference would come from
    // old contents left in the reused storage.
    const std::vector<ParticleBatch> again = collect_particle_sources(t.view, t.resources);
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].material, before[i].material);
        EXPECT_EQ(again[i].vertices, before[i].vertices);
    }
    EXPECT_TRUE(t.view.spare_vertices.empty());
    // Which batch gets which spare buffer is left open; it is enough that one of them has the
    // remembered address.
    EXPECT_TRUE(again[0].vertices.data() == storage || again[1].vertices.data() == storage ||
                again[2].vertices.data() == storage);
}

TEST(ParticleModels, ARateOfTenFirstEmitsOnTheSeventhStepAndKeepsTheRemainder) {
    datagen::SprayRecipe r;
    r.rate = 10;
    r.lifetime = 100;
    ParticleEmitter e = emitter_of(spray(r));
    core::Mt19937 rng = core::rand_seed(kParticleSeed);
    for (int step = 1; step <= 6; ++step) {
        // At 10 a second one particle is due every 0.1 s. Six steps make 0.099996, just short; the
        // seventh makes 0.116662, emits one and keeps 0.016662. With steps of exactly 1/60 the
        // sixth would land on 0.1 and depend on rounding.
        advance_emitter(e, 0.016666f, rng);
        EXPECT_TRUE(e.particles.empty()) << step;
    }
    advance_emitter(e, 0.016666f, rng);
    EXPECT_EQ(e.particles.size(), 1u);
    EXPECT_NEAR(e.accumulator, 0.016662f, 2e-6f);

    // A limit of 0 never emits, and the accumulator keeps growing.
    r.limit = 0;
    ParticleEmitter none = emitter_of(spray(r));
    for (int step = 0; step < 120; ++step) advance_emitter(none, kDt, rng);
    EXPECT_TRUE(none.particles.empty());
    // 120 steps of 1/60 s add up to 2 s, none of it spent, because time is taken off only for
    // particles that are emitted.
    EXPECT_NEAR(none.accumulator, 2.0f, 1e-4f);
}

TEST(ParticleModels, AnEmissionDurationEndsTheEmissionNotTheParticles) {
    datagen::SprayRecipe r;
    r.rate = 10;
    r.lifetime = 1.5f;
    r.duration_us = 2'000'000;
    ParticleEmitter e = emitter_of(spray(r));
    core::Mt19937 rng = core::rand_seed(1);
    // 119 steps are 1.983 s, just inside the duration of 2 s. About 15 particles are alive, those
    // from the last 1.5 s.
    for (int step = 0; step < 119; ++step) advance_emitter(e, kDt, rng);
    const std::size_t alive = e.particles.size();
    EXPECT_GT(alive, 10u);
    // Two steps, so that the duration has passed even if 120 summed steps fall slightly short of 2
    // s.
    advance_emitter(e, kDt, rng);
    advance_emitter(e, kDt, rng);
    EXPECT_EQ(e.rate, 0.0f);
    EXPECT_FALSE(e.particles.empty());
    // 90 steps are the full lifetime of 1.5 s, so even the particle emitted last has run out, and
    // with the rate at 0 none has followed it.
    for (int step = 0; step < 90; ++step) advance_emitter(e, kDt, rng);
    EXPECT_TRUE(e.particles.empty());  // lived out
}

TEST(ParticleModels, APrewarmOfOneSecondRunsThirtyStepsBeforeTheFadeIn) {
    datagen::SprayRecipe r;
    r.rate = 0;
    ParticleView view;
    // Starts entry 1 of entity 4 with a fade-in of 0.5 s and a prewarm of 1 s. The fade-in makes
    // the level rise by 1 / 0.5 = 2 a second.
    set_emitter_state(view, 4, 1, false, EmitterSpawn{spray(r), {1, 2, 3}, 0.5f, 1.0f});
    const ParticleEmitter& e = view.emitters.at({4, 1});
    float age = 0;
    // Summed step by step, as the prewarm does it, so the ages can be compared exactly. Thirty
    // times the step could differ in the last bits.
    for (int step = 0; step < 30; ++step) age += kPrewarmStep;
    EXPECT_EQ(e.age, age);
    EXPECT_EQ(e.level, 0.0f);  // the fade-in starts afterwards
    EXPECT_EQ(e.level_rate, 2.0f);
    EXPECT_TRUE(view.seeded);
    // A prewarm of years is held to a minute.
    set_emitter_state(view, 4, 2, false, EmitterSpawn{spray(r), {}, 0.0f, 1e12f});
    EXPECT_NEAR(view.emitters.at({4, 2}).age, kMaxPrewarmSeconds, 0.05f);
}

TEST(ParticleModels, AlphaFadesInAndOutOverTheParticlesLife) {
    datagen::SprayRecipe r;
    // With a limit of 0 nothing is emitted, so the particle put in by hand is the only one.
    r.limit = 0;
    r.fade_in_us = 500'000;
    r.fade_out_us = 1'000'000;
    // Opaque white at birth and death, so the alpha that comes out is the fade factor alone.
    r.birth_colour = r.death_colour = 0xFFFFFFFFu;
    const struct {
        float age, alpha;
    } cases[] = {{0.25f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {2.5f, 0.5f}};
    for (const auto& c : cases) {
        ParticleEmitter e = emitter_of(spray(r));
        ParticleRecord p;
        p.lifetime = 3;
        // Starts one step early, because alpha is worked out after the particle has aged by the
        // step.
        p.age = c.age - 0.01f;
        e.particles.push_back(p);
        core::Mt19937 rng = core::rand_seed(1);
        advance_emitter(e, 0.01f, rng);
        ASSERT_EQ(e.particles.size(), 1u);
        EXPECT_NEAR(e.particles[0].a, c.alpha, 1e-4f) << c.age;
    }
}

TEST(ParticleModels, TheDirectionChoosesTheEmissionFrameAndTheDrawsComeInOrder) {
    const struct {
        formats::Vec3f direction;
        // The local x, y, z of the velocity go to these world axes.
        gfx::Vec3 e1, d, e2;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  // against (0, -1, 0)
        {{0, 0, 0.5f}, {0, 0, 0}, {0, 0, 0.5f}, {0, 0, 0}},  // against (0, 0, 1): no frame across
    };
    for (const auto& c : cases) {
        datagen::SprayRecipe r;
        // Ten particles are due in the 0.01 s step, but the limit of 1 leaves one, so the draws
        // below belong to a single particle.
        r.rate = 1000;
        r.limit = 1;
        r.direction = c.direction;
        r.azimuth_spread = 40;
        r.elevation_spread = 30;
        r.speed = 2;
        r.speed_variation = 1;
        r.turn_rate = 5;
        ParticleEmitter e = emitter_of(spray(r));
        core::Mt19937 rng = core::rand_seed(kParticleSeed);
        // A copy made before the step. Drawing from it in the same order yields the numbers the
        // emitter used, and equal generators at the end show that no draw was added or left out.
        core::Mt19937 replay = rng;
        advance_emitter(e, 0.01f, rng);
        ASSERT_EQ(e.particles.size(), 1u);
        float d[10];
        for (int i = 0; i < 7; ++i) d[i] = core::rand_float_tol(replay);
        const std::uint32_t u = core::rand_next_u32(replay);
        for (int i = 7; i < 10; ++i) d[i] = core::rand_float_tol(replay);
        EXPECT_EQ(rng, replay);  // eleven draws a particle
        // The last three draws are the speed variation, the elevation and the azimuth, in that
        // order; the factor turns degrees into radians. Changing the order of the draws would
        // change every particle for a given seed.
        const float a = 40 * d[9] * 0.017453292f, b = 30 * d[8] * 0.017453292f, speed = 2 + d[7];
        const float lx = -std::cos(b) * std::sin(a) * speed, ly = std::cos(a) * std::cos(b) * speed,
                    lz = std::sin(b) * speed;
        const ParticleRecord& p = e.particles[0];
        EXPECT_NEAR(p.vx, c.e1.x * lx + c.d.x * ly + c.e2.x * lz, 1e-5f);
        EXPECT_NEAR(p.vy, c.e1.y * lx + c.d.y * ly + c.e2.y * lz, 1e-5f);
        EXPECT_NEAR(p.vz, c.e1.z * lx + c.d.z * ly + c.e2.z * lz, 1e-5f);
        EXPECT_FLOAT_EQ(std::abs(p.turn_rate), std::abs(5.0f));
        // The integer draw decides the sign of the turn: even turns backwards, odd forwards.
        EXPECT_EQ(p.turn_rate < 0, u % 2 == 0);
    }
}

TEST(ParticleModels, ATornadoParticlesRotationWrapsPastHalfATurn) {
    const struct {
        float rotation, dt, want;
    } cases[] = {{179.0f, kDt, 179.0f + 90.0f * kDt - 360.0f}, {170.0f, kDt, 171.5f}, {-179.0f, 0.1f, -170.0f}};
    datagen::FunnelRecipe r;
    r.spawn_rate = 0;
    r.funnel_height = 10;
    for (const auto& c : cases) {
        ParticleEmitter e = emitter_of(funnel(r));
        ParticleRecord p;
        p.lifetime = 10;
        p.rotation = c.rotation;
        e.particles.push_back(p);
        core::Mt19937 rng = core::rand_seed(1);
        advance_emitter(e, c.dt, rng);
        EXPECT_NEAR(e.particles[0].rotation, c.want, 1e-4f) << c.rotation;
        EXPECT_GT(e.particles[0].rotation, -180.0f);
        // It climbs by the turn it had before the step.
        EXPECT_NEAR(e.particles[0].z, 10 * c.dt / 10 + std::abs(c.rotation) / 40, 1e-4f) << c.rotation;
    }
}

TEST(ParticleModels, ResourceNumbersThatWouldRunAwayAreHeldInWithOneWarning) {
    testkit::LogCapture log(kParticleLog);
    datagen::SprayRecipe r;
    r.limit = 0x80000000u;
    // NaN compares false with everything, so a plain lower or upper bound can let it through. It
    // has to come out as 0, as the negative lifetime does.
    r.rate = std::numeric_limits<float>::quiet_NaN();
    r.lifetime = -3;
    const EmitterSystem held = spray_system_of("Particles/Wild.rsc", datagen::spray_record(r));
    EXPECT_EQ(held.limit, kMaxParticlesPerEmitter);
    EXPECT_EQ(std::get<SprayModel>(held.model).rate, 0.0f);
    EXPECT_EQ(std::get<SprayModel>(held.model).lifetime, 0.0f);
    std::string text = log.text();
    EXPECT_NE(text.find("Particles/Wild.rsc: held in"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wild"), text.rfind("Wild")) << text;  // one warning

    datagen::FunnelRecipe f;
    // An infinite rate becomes 0 and not some largest rate; a negative fade becomes 0; and a
    // maximum size below the minimum is raised to the minimum, 2.
    f.spawn_rate = std::numeric_limits<float>::infinity();
    f.min_size = 2;
    f.max_size = 1;
    f.fade_in_us = -5;
    const EmitterSystem funnel_held = tornado_system_of("Particles/Twister.rsc", datagen::funnel_record(f));
    const auto& t = std::get<TornadoModel>(funnel_held.model);
    EXPECT_EQ(t.spawn_rate, 0.0f);
    EXPECT_EQ(t.fade_in, 0.0f);
    EXPECT_EQ(t.max_size, 2.0f);
    text = log.text();
    EXPECT_EQ(text.find("Twister"), text.rfind("Twister")) << text;

    // A sound system warns about nothing.
    (void)spray_system_of("Particles/Tame.rsc", datagen::spray_record(datagen::SprayRecipe{}));
    EXPECT_EQ(log.text().find("Tame"), std::string::npos);
}

TEST(ParticleModels, AStalledStepEmitsNoMoreThanTheLimit) {
    datagen::SprayRecipe r;
    // Five seconds at this rate make 5e30 particles due, more than a loop or an integer count
    // could handle, so the number must be held to the free places before anything is emitted.
    r.rate = 1e30f;
    r.limit = 5000;
    r.lifetime = 100;
    ParticleEmitter e = emitter_of(spray(r));
    core::Mt19937 rng = core::rand_seed(1);
    advance_emitter(e, 5.0f, rng);
    EXPECT_EQ(e.particles.size(), 5000u);
    // All 5000 still live, since their lifetime is 100 s, so there is no free place and the second
    // step adds none.
    advance_emitter(e, 5.0f, rng);
    EXPECT_EQ(e.particles.size(), 5000u);
}

TEST(ParticleModels, QuadsAreWrittenNewestFirstWithTheEmittersLevel) {
    datagen::SprayRecipe r;
    ParticleEmitter e = emitter_of(spray(r));
    e.position = {10, 20, 30};
    e.level = 0.5f;
    ParticleRecord older;
    older.x = 1;
    older.size = 2;
    older.a = 0.8f;
    older.rotation = 90;
    older.r = 0.1f;
    older.g = 0.2f;
    older.b = 0.3f;
    ParticleRecord newer = older;
    newer.x = 2;
    // The emitter keeps its particles oldest first, and the vertices are written from the back of
    // this list.
    e.particles = {older, newer};
    // The value already in the batch must survive: the quads are appended after it, which is why
    // the reads below start at 1.
    std::vector<float> batch = {7.0f};
    emitter_vertices(e, batch);
    ASSERT_EQ(batch.size(), 1 + 2 * kParticleQuadFloats);
    const std::vector<float> first(batch.begin() + 1, batch.begin() + 1 + kParticleVertexFloats);
    // One vertex has twelve floats: position (10 + 2, 20, 30), colour with alpha 0.8 * 0.5 = 0.4,
    // texture coordinates, corner offsets and the rotation in radians. The offsets are the full
    // size to each side, so a particle of size 2 is 4 wide.
    EXPECT_EQ(first, (std::vector<float>{12, 20, 30, 0.1f, 0.2f, 0.3f, 0.4f, 0, 0, -2, 2, 90 * 0.017453292f}));
    const float* corners = batch.data() + 1;
    const float want[4][4] = {{0, 0, -2, 2}, {1, 0, 2, 2}, {1, 1, 2, -2}, {0, 1, -2, -2}};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(corners[k * kParticleVertexFloats + 7 + j], want[k][j]) << k << " " << j;
    // The second quad begins with the older particle's x, 10 + 1 = 11.
    EXPECT_EQ(batch[1 + kParticleQuadFloats], 11.0f);  // the older one second
}

TEST(ParticleView, TheTownIsNeverWrittenAndTheSameStepsGiveTheSameParticles) {
    ParticleTown t;
    // The half second of prewarm draws random numbers too, so those steps are part of both
    // comparisons.
    t.add_template(kChimney, {entry("Particles/Smoke.rsc", "", true, false, false, 0, 0.5)});
    t.place(0);
    const std::vector<game::PlacedEntity> before = t.town.placed;
    const core::Mt19937 town_rng = t.sim.rng;
    for (int u = 0; u < 10; ++u) t.update();
    EXPECT_EQ(t.town.placed, before);
    EXPECT_EQ(t.sim.rng, town_rng);  // the particles draw from their own generator
    // The same town and steps give the same particles.
    ParticleTown again;
    again.add_template(kChimney, {entry("Particles/Smoke.rsc", "", true, false, false, 0, 0.5)});
    again.place(0);
    for (int u = 0; u < 10; ++u) again.update();
    EXPECT_EQ(again.view.emitters.at({0, 0}).particles, t.view.emitters.at({0, 0}).particles);
    // Equal generators mean that both runs made the same draws, which equal particles alone would
    // not show.
    EXPECT_EQ(again.view.rng, t.view.rng);
}

}  // namespace
}  // namespace hm::app::particle_tests

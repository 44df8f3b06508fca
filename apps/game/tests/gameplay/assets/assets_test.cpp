// The scene assets of a load: the job scheme, the two-stage model and
// texture load, the town scene and view, the water scene, the sound names
// still to decode and the overlap of decals and sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "hm/app/gameplay/assets/jobs.hpp"
#include "hm/app/gameplay/assets/scene_assets.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/town_view.hpp"

namespace hm::app::scene_asset_tests {
namespace {

// Two boxes that share the wall texture, a tree with its own bark and
// leaves, a mesh that is not there, and the water materials.
testkit::ResourcePackage scene_package() {
    // The images differ in size so that tests can tell them apart by width: 4 for the wall, 2 for
    // the water, 1 for the glint. Names with "Gone" are left out on purpose and serve as the
    // missing resources.
    testkit::ResourcePackage p;
    p.add_mesh("Models/A.rsc", testkit::box_model_mesh(1, 1, 2, "Materials/Wall.rsc"));
    p.add_mesh("Models/B.rsc", testkit::box_model_mesh(2, 1, 1, "Materials/Wall.rsc"));
    p.add_mesh("Models/Tree.rsc", testkit::tree_model_mesh(4, "Materials/Bark.rsc", "Materials/Leaves.rsc"));
    // Loading goes from mesh to material to texture: the mesh names the material, whose "diffuse"
    // slot names the image. A and B meet at this material and so at one texture.
    p.add("Materials/Wall.rsc", testkit::material_resource("Materials/Base/Model.rsc", {{"diffuse", "Textures/Wall.rsc"}}));
    p.add("Materials/Bark.rsc", testkit::material_resource("Materials/Base/Model.rsc", {{"diffuse", "Textures/Bark.rsc"}}));
    p.add("Materials/Leaves.rsc",
          testkit::material_resource("Materials/AlphaTest/Base.rsc", {{"diffuse", "Textures/Leaves.rsc"}}));
    p.add("Textures/Wall.rsc", testkit::solid_image_resource({200, 100, 50, 255}, 4));
    p.add("Textures/Bark.rsc", testkit::solid_image_resource({90, 60, 30, 255}, 2));
    p.add("Textures/Leaves.rsc", testkit::solid_image_resource({20, 160, 40, 255}, 2));
    p.add("Materials/Water.rsc", testkit::material_resource("Materials/Water/Base.rsc",
                                                            {{"water", "Textures/Water.rsc"}, {"highlight", "Textures/Glint.rsc"}}));
    // Has no highlight slot, yet works as the second water material; the highlight is needed from
    // the first one only.
    p.add("Materials/Shore.rsc", testkit::material_resource("Materials/Water/Base.rsc", {{"water", "Textures/Shore.rsc"}}));
    // Differs from Water.rsc only in the absent highlight, so a refusal can be put down to that
    // slot.
    p.add("Materials/NoGlint.rsc", testkit::material_resource("Materials/Water/Base.rsc", {{"water", "Textures/Water.rsc"}}));
    p.add("Textures/Water.rsc", testkit::solid_image_resource({0, 60, 200, 255}, 2));
    p.add("Textures/Shore.rsc", testkit::solid_image_resource({0, 90, 160, 255}, 2));
    p.add("Textures/Glint.rsc", testkit::solid_image_resource({255, 255, 255, 255}, 1));
    return p;
}

std::vector<ModelJob> jobs_of(std::initializer_list<const char*> names) {
    std::vector<ModelJob> jobs;
    for (const char* n : names) {
        ModelJob job;
        job.name = n;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

TEST(LoadJobs, FewerThanTwoThreadsRunTheJobsInOrderOnTheCallingThread) {
    struct Case {
        JobThreads threads;
        std::size_t jobs;
    };
    // Four ways to end up without a second thread: one worker, a single job for eight workers,
    // eight workers of which none can start, and no workers at all. The last still has to run its
    // three jobs.
    const Case cases[] = {{{1}, 6}, {{8}, 1}, {{8, 0}, 5}, {{0}, 3}};
    for (const Case& c : cases) {
        std::vector<std::size_t> jobs(c.jobs);
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i] = i;
        std::vector<std::size_t> order;
        const auto caller = std::this_thread::get_id();
        bool elsewhere = false;
        auto out = run_load_jobs(c.threads, std::span<const std::size_t>(jobs), [&](std::size_t j) {
            // Appending without a lock is correct only because the jobs stay on the calling
            // thread, which the next line checks.
            order.push_back(j);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            return std::optional<std::size_t>(j * 10);
        });
        EXPECT_EQ(order, jobs) << c.threads.workers;
        EXPECT_FALSE(elsewhere);
        ASSERT_EQ(out.size(), jobs.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::optional<std::size_t>(i * 10));
    }
}

TEST(LoadJobs, ManyWorkersKeepJobOrderAndAFailingJobCountsAsAFailedLoad) {
    // A refused thread (startable below the workers) leaves its jobs to the rest.
    for (const JobThreads threads : {JobThreads{8}, JobThreads{8, 2}, JobThreads{3}}) {
        std::vector<int> jobs(200);
        for (int i = 0; i < 200; ++i) jobs[static_cast<std::size_t>(i)] = i;
        // Atomic because jobs on several threads count at once.
        std::atomic<int> runs{0};
        auto out = run_load_jobs(threads, std::span<const int>(jobs), [&](int j) -> std::optional<int> {
            ++runs;
            // An exception leaving a thread's function would end the program, so the runner has to
            // catch it. The job's slot then stays empty, just as for a job that returns nothing.
            if (j == 17) throw std::runtime_error("broken");
            // Jobs 0, 50, 100 and 150 fail quietly. With the throwing job 17 that makes five empty
            // slots, and the other 195 must hold their own number plus one.
            if (j % 50 == 0) return std::nullopt;
            return j + 1;
        });
        // Failed jobs count as run: they are neither repeated nor do they stop the jobs after
        // them.
        EXPECT_EQ(runs.load(), 200);
        ASSERT_EQ(out.size(), 200u);
        for (int i = 0; i < 200; ++i) {
            const auto& r = out[static_cast<std::size_t>(i)];
            if (i == 17 || i % 50 == 0)
                EXPECT_FALSE(r) << i;
            else
                EXPECT_EQ(r, std::optional<int>(i + 1)) << i;
        }
    }
}

TEST(SceneAssets, ASharedTextureIsDecodedOnceAndACachedOneIsNotLoaded) {
    const auto index = scene_package().index();
    // A name already cached (here as a stand-in image) is taken as it is.
    const auto cached = std::make_shared<const formats::ImageBuffer>();
    // The image is empty, but its address identifies it. If the loader decoded the bark again, the
    // pointer in the tree's part and in the cache would be a different one.
    TextureCache cache{{"Textures/Bark.rsc", cached}};
    const auto jobs = jobs_of({"Models/A.rsc", "Models/B.rsc", "Models/Tree.rsc"});
    // With four workers the two boxes can be loading at the same time, which is when a shared
    // texture could be decoded twice.
    const auto assets = collect_scene_asset_jobs(index, jobs, cache, JobThreads{4});
    ASSERT_EQ(assets.size(), 3u);
    ASSERT_TRUE(assets[0] && assets[1] && assets[2]);
    ASSERT_FALSE(assets[0]->parts.empty());
    const SharedImage wall = assets[0]->parts[0].diffuse;
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->width, 4u);
    // Pointers are compared, not pixels: two decodes of the wall would look alike but be separate
    // images.
    for (const auto& part : assets[1]->parts) EXPECT_EQ(part.diffuse, wall);  // one decode, one image
    EXPECT_EQ(cache.at("Textures/Wall.rsc"), wall);
    bool bark_seen = false;
    for (const auto& part : assets[2]->parts) {
        // The tree has leaves too, and the test does not fix which part carries the bark, so one
        // match is enough.
        if (part.diffuse == cached) bark_seen = true;
    }
    EXPECT_TRUE(bark_seen);
    EXPECT_EQ(cache.at("Textures/Bark.rsc"), cached);
    EXPECT_TRUE(cache.at("Textures/Leaves.rsc"));
}

TEST(SceneAssets, AMissingModelKeepsTheOthersInPlaceWithOneWorkerOrMany) {
    const auto index = scene_package().index();
    const auto jobs = jobs_of({"Models/A.rsc", "Models/Gone.rsc", "Models/Tree.rsc", "Models/B.rsc"});
    std::vector<std::vector<std::optional<ModelAsset>>> runs;
    for (const JobThreads threads : {JobThreads{1}, JobThreads{8}}) {
        // A new cache for each pass. With a shared one the second pass would take the images of
        // the first and its own decoding would go untested.
        TextureCache cache;
        runs.push_back(collect_scene_asset_jobs(index, jobs, cache, threads));
        const auto& a = runs.back();
        ASSERT_EQ(a.size(), 4u);
        EXPECT_TRUE(a[0]);
        // The missing model leaves an empty slot instead of closing the gap, so result i always
        // belongs to job i.
        EXPECT_FALSE(a[1]);
        EXPECT_TRUE(a[2]);
        EXPECT_TRUE(a[3]);
        // The job gave only the path; the key in the result has the object part ":resource" added.
        EXPECT_EQ(a[0]->key, "Models/A.rsc:resource");
        EXPECT_EQ(a[3]->key, "Models/B.rsc:resource");
    }
    // The images are shared pointers of separate loads: compare the decoded texels.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(runs[0][i].has_value(), runs[1][i].has_value());
        if (!runs[0][i]) continue;
        ASSERT_EQ(runs[0][i]->parts.size(), runs[1][i]->parts.size());
        for (std::size_t p = 0; p < runs[0][i]->parts.size(); ++p) {
            const auto& x = runs[0][i]->parts[p];
            const auto& y = runs[1][i]->parts[p];
            EXPECT_EQ(x.vertex_bytes, y.vertex_bytes);
            // Must stop the test on a mismatch, since the values behind both pointers are compared
            // next.
            ASSERT_EQ(x.diffuse != nullptr, y.diffuse != nullptr);
            if (x.diffuse) {
                EXPECT_EQ(*x.diffuse, *y.diffuse);
            }
        }
    }
}

TEST(SceneAssets, TheTownSceneHasOneModelPerLoadedEntryInEntryOrder) {
    const auto index = scene_package().index();
    std::vector<ModelRequest> entries(3);
    entries[0].name = "Models/Tree.rsc";
    entries[1].name = "Models/Gone.rsc";
    entries[2].name = "Models/A.rsc";
    for (auto& e : entries) e.instances.push_back(ModelInstance{});
    const TownScene scene = load_town_scene(index, entries, JobThreads{2});
    // Unlike the job results, the scene closes the gap of a missing model: entry 2 becomes model
    // 1. Code that matches models to entries must use the key, not the index.
    ASSERT_EQ(scene.models.size(), 2u);
    EXPECT_EQ(scene.models[0].key.name, "Models/Tree.rsc");
    EXPECT_EQ(scene.models[1].key.name, "Models/A.rsc");
    EXPECT_EQ(scene.models[1].instance_matrices.size(), 1u);
    EXPECT_TRUE(scene.textures.contains("Textures/Wall.rsc"));
}

TEST(TownView, ReadsTheCitizenModelsBonesAndIsEmptyWithoutATown) {
    const auto index = testkit::town_view_package();
    const sim::SimState state = testkit::town_view_state();
    const TownViewCache view = load_town_view(index, state);
    // Stops the test before the lines below reach into the town and its citizen model, either of
    // which may be absent.
    ASSERT_TRUE(state.town && state.town->citizen_model);
    ASSERT_EQ(view.attachments.size(), state.town->citizen_model->variants.size());
    // One attachment stands for each variant, but a skeleton is optional, so at least one is asked
    // for.
    EXPECT_TRUE(std::any_of(view.attachments.begin(), view.attachments.end(),
                            [](const Attachment& a) { return a.skeleton.has_value(); }));
    EXPECT_TRUE(view.carried_goods.empty());
    EXPECT_EQ(view.icon_heights, (std::array<float, 2>{0.0f, 0.0f}));

    // A default state has no town, and the result is an empty view, not a failure.
    const TownViewCache none = load_town_view(index, sim::SimState{});
    EXPECT_TRUE(none.attachments.empty());
    EXPECT_FALSE(none.citizen_icons);
}

TEST(TownView, CompanionKeysReplaceTheObjectPart) {
    // Two steps in one: backslashes become forward slashes, and whatever follows the colon is
    // replaced. The second call has no colon, and the new part is simply appended.
    EXPECT_EQ(template_companion_key("Template\\Citizen.rsc:resource", "statusicon"), "Template/Citizen.rsc:statusicon");
    EXPECT_EQ(template_companion_key("Template/Citizen.rsc", "citizen"), "Template/Citizen.rsc:citizen");
}

formats::WaterVertex water_point(std::int16_t level) {
    formats::WaterVertex v{};
    // The level is a signed 16-bit number in bytes 4 and 5, low byte first, with 256 units to 1.0.
    // A level of -128 is stored as 0x80, 0xFF and reads as -0.5. The remaining bytes stay zero.
    v[4] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(level) & 0xFF);
    v[5] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(level) >> 8);
    return v;
}

TEST(WaterScene, MeanLevelAndPaddedIndexBytes) {
    const std::vector<formats::WaterVertex> points = {water_point(256), water_point(768)};  // 1.0 and 3.0
    // (256 + 768) / 2 = 512 units, which is 2.0. With no points there is nothing to divide by, and
    // the level is 0.
    EXPECT_EQ(mean_water_level(points), 2.0f);
    EXPECT_EQ(mean_water_level({}), 0.0f);
    EXPECT_EQ(mean_water_level(std::vector{water_point(-128)}), -0.5f);
    // Indices are written low byte first, so 0x0302 becomes 2, 3, and zeros fill up to a multiple
    // of four bytes. An odd count gets two of them: three indices take 6 bytes and become 8. An
    // even count gets none.
    const std::pair<std::vector<std::uint16_t>, std::vector<std::uint8_t>> cases[] = {
        {{}, {}},
        {{1}, {1, 0, 0, 0}},
        {{1, 0x0302}, {1, 0, 2, 3}},
        {{1, 2, 3}, {1, 0, 2, 0, 3, 0, 0, 0}},
    };
    for (const auto& [indices, bytes] : cases) EXPECT_EQ(water_index_bytes(indices), bytes);
}

TEST(WaterScene, BuildsFromBothMaterialsOrGivesNone) {
    const auto index = scene_package().index();
    // The third point lies exactly at the mean of the first two, so the level is still 2.0.
    const std::vector<formats::WaterVertex> points = {water_point(256), water_point(768), water_point(512)};
    const std::vector<std::uint16_t> indices = {0, 1, 2};
    const std::vector<std::array<std::uint32_t, 4>> rivers = {{0, 0, 3, 3}};
    // Empty on purpose: a scene without lakes is still built.
    const std::vector<std::array<std::uint32_t, 4>> lakes = {};

    auto scene = load_town_scene_assets(index, "Materials/Water.rsc", "Materials/Shore.rsc", points, indices, rivers, lakes);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->mean_level, 2.0f);
    EXPECT_EQ(scene->index_bytes, (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(scene->vertices, points);
    EXPECT_EQ(scene->list_1, rivers);
    // The widths show which texture landed where: 2 is the first material's water and 1 its
    // highlight.
    EXPECT_EQ(scene->first_water.width, 2u);
    EXPECT_EQ(scene->highlight.width, 1u);

    struct Case {
        const char* what;
        std::optional<std::string> first, second;
        std::vector<formats::WaterVertex> points;
        std::vector<std::uint16_t> indices;
    };
    // Each row departs from the working call above in one respect. In the last, three points allow
    // the indices 0 to 2, so the 3 at position 2 is one too far.
    const Case none[] = {
        {"no water points", "Materials/Water.rsc", "Materials/Shore.rsc", {}, {}},
        {"no highlight slot", "Materials/NoGlint.rsc", "Materials/Shore.rsc", points, indices},
        {"a missing material", "Materials/Water.rsc", "Materials/Gone.rsc", points, indices},
        {"no material name", std::nullopt, "Materials/Shore.rsc", points, indices},
        {"an index past the points", "Materials/Water.rsc", "Materials/Shore.rsc", points, {0, 1, 3}},
    };
    for (const Case& c : none) {
        // A new capture for each row, so a warning from one cannot be found in the next.
        testkit::LogCapture log(kLoadingLog);
        EXPECT_FALSE(load_town_scene_assets(index, c.first, c.second, c.points, c.indices, rivers, lakes)) << c.what;
        // Searched for in every row: the bad index must name its value and position, and the other
        // refusals must not produce this message.
        const bool warned = log.text().find("water index 3 at position 2 lies beyond the 3 water points") !=
                            std::string::npos;
        EXPECT_EQ(warned, std::string_view(c.what) == "an index past the points") << c.what << ": " << log.text();
    }
}

TEST(WaterScene, TheRendererTakesThePointsTheListsAsRiversAndLakesAndTheImages) {
    const auto index = scene_package().index();
    const std::vector<formats::WaterVertex> points = {water_point(256), water_point(768), water_point(512)};
    const std::vector<std::uint16_t> indices = {0, 1, 2};
    // A count past the signed range stays as its bits: the renderer leaves out what does not fit.
    const std::vector<std::array<std::uint32_t, 4>> rivers = {{0, 0, 3, 3}};
    // As a signed number 0xFFFFFFFF is -1. The conversion neither clamps nor rejects it, as the
    // lakes compared below show.
    const std::vector<std::array<std::uint32_t, 4>> lakes = {{3, 1, 2, 0xFFFFFFFFu}};
    const auto scene = load_town_scene_assets(index, "Materials/Water.rsc", "Materials/Shore.rsc", points, indices,
                                              rivers, lakes);
    ASSERT_TRUE(scene);
    const SceneWater water = scene_water(*scene);
    std::vector<std::uint8_t> bytes;
    // A water vertex is a plain array of bytes, so joining them in order gives the buffer expected
    // for the renderer.
    for (const auto& p : points) bytes.insert(bytes.end(), p.begin(), p.end());
    EXPECT_EQ(water.vertex_bytes, bytes);
    EXPECT_EQ(water.index_bytes, scene->index_bytes);
    EXPECT_EQ(water.rivers, (std::vector<WaterSegment>{{0, 0, 3, 3}}));
    EXPECT_EQ(water.lakes, (std::vector<WaterSegment>{{3, 1, 2, -1}}));
    ASSERT_TRUE(water.first_image && water.second_image && water.highlight_cube);
    // The renderer's water holds its images by pointer, so the contents are compared after the
    // check for null above.
    EXPECT_EQ(*water.first_image, scene->first_water);
    EXPECT_EQ(*water.second_image, scene->second_water);
    EXPECT_EQ(*water.highlight_cube, scene->highlight);
    EXPECT_EQ(water.height, 2.0f);
}

TEST(EffectNames, ForwardSlashNamesMatchBackslashKeysAndDuplicatesStay) {
    audio::EffectBank bank;
    bank.entries.emplace("Audio\\A.rsc", nullptr);  // a missing effect is held too, and not tried again
    // Audio/A.rsc and Audio\A.rsc both match the one key in the bank and drop out. Audio/B.rsc is
    // missing and is returned twice, in the spelling it was given. Case counts, so audio/a.rsc is
    // a different name and stays.
    const std::vector<std::string> names = {"Audio/A.rsc", "Audio/B.rsc", "Audio\\A.rsc", "Audio/B.rsc", "audio/a.rsc"};
    EXPECT_EQ(missing_effect_names(names, bank), (std::vector<std::string>{"Audio/B.rsc", "Audio/B.rsc", "audio/a.rsc"}));
}

TEST(RunBeside, OneWorkerRunsTheMainPartStrictlyFirst) {
    struct Case {
        JobThreads threads;
        bool overlapped;
    };
    // The second number limits how many threads can start: with four workers wanted and none
    // startable, the work falls back to the calling thread.
    const Case cases[] = {{{1}, false}, {{4, 0}, false}, {{2}, true}};
    for (const Case& c : cases) {
        std::mutex m;
        std::vector<std::string> events;
        auto note = [&](const char* e) {
            // In the overlapping case both parts add events from different threads, so the list
            // needs the lock.
            std::lock_guard lock(m);
            events.emplace_back(e);
        };
        const auto caller = std::this_thread::get_id();
        std::thread::id side_thread;
        run_beside(
            c.threads, [&] { note("main begins"); note("main ends"); },
            [&] {
                // Written without a lock and read after run_beside returns, which is correct only
                // because that call waits for the side part to finish.
                side_thread = std::this_thread::get_id();
                note("side");
            });
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(side_thread != caller, c.overlapped);
        // When the parts overlap, "side" may fall before, between or after the main events, so
        // only their number is checked. Without overlap the order is fixed.
        if (!c.overlapped) {
            EXPECT_EQ(events, (std::vector<std::string>{"main begins", "main ends", "side"}));
        }
    }
}

TEST(RunBeside, TheDecalsAndTheSoundsBothFinish) {
    const auto index = scene_package().index();
    for (const JobThreads threads : {JobThreads{1}, JobThreads{4}}) {
        bool rebuilt = false;
        // The package holds no such sound. The name must come back in the batch all the same,
        // respelled with a backslash to match the keys of the effect bank.
        const std::vector<std::string> names = {"Audio/Missing.rsc"};
        // The callback takes the place of the decal work, and the flag shows that it ran before
        // the call returned, with one worker as with four.
        const auto batch = decals_and_sounds_in_parallel([&] { rebuilt = true; }, index, names, threads);
        EXPECT_TRUE(rebuilt);
        EXPECT_EQ(batch.names, (std::vector<std::string>{"Audio\\Missing.rsc"}));
    }
}

}  // namespace
}  // namespace hm::app::scene_asset_tests

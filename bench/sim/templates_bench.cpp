// Entity templates from packages: interning a new template with a model of
// animated variants, interact points and a floor mesh; finding one among 500;
// resolving the raw materials of 500 templates.
#include <benchmark/benchmark.h>

#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/world_builders.hpp"

namespace {

using namespace hm;

// A house with four variants over two animation groups, an interact point
// list and a floor mesh of a few nodes.
formats::ResourceIndex house_resources() {
    testkit::ResourceSet set;
    formats::AnimationGroup group = testkit::sample_animation_group(6, 20, 8);
    // Each event names its sound with a backslash, while the set holds that sound under a forward
    // slash, so finding it depends on both spellings being treated as one path.
    for (auto& a : group.animations) a.audio_events = {{0, "Sound\\Door.rsc:event"}};
    // One group goes in under two keys, which gives the variants two separate resources to refer
    // to although their content is the same.
    set.put("Anim/House.rsc:group", testkit::make_animation_group(group));
    set.put("Anim/House2.rsc:group", testkit::make_animation_group(group));
    set.put("Sound/Door.rsc:event", testkit::make_anim_audio_event({"Sound/Door.wma", 1.0f}));
    formats::ModelDescription model;
    // Variants 0 and 2 take the first group, 1 and 3 the second. All four list the same two
    // models, so names repeat between variants.
    for (int v = 0; v < 4; ++v)
        model.variants.push_back({v % 2 == 0 ? "Anim/House.rsc:group" : "Anim/House2.rsc:group",
                                  {"Models/House.rsc:a", "Models/House.rsc:b"}});
    formats::PointList points;
    // The kinds rotate with i % 3: points 0, 3 and 6 are "use", 1, 4 and 7 "build", 2 and 5
    // "create".
    for (int i = 0; i < 8; ++i)
        points.action_points.push_back({i % 3 == 0 ? "use" : (i % 3 == 1 ? "build" : "create"),
                                        static_cast<float>(i), 1, 0, static_cast<std::uint32_t>(i)});
    set.put("Template/House.rsc:points", testkit::make_point_list(points));
    formats::NodeMesh floor;
    for (int n = 0; n < 4; ++n) {
        formats::MeshNode node;
        // Node 0 gets parent -1 and each later node the one before it, which makes a chain. The
        // rotation is a unit quaternion of 45° about z, so composed down the chain the nodes are
        // turned by 45°, 90°, 135° and 180°.
        node.parent = n - 1;
        node.rotation = {0, 0, 0.38268343f, 0.9238795f};
        node.translation = {1, 0, 0};
        node.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        // The two triangles share the edge between vertices 1 and 2 and run the same way round,
        // together covering a unit square.
        node.triangles = {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}};
        floor.nodes.push_back(node);
    }
    set.put("Template/HouseFloor.rsc", testkit::make_node_mesh(floor));
    testkit::put_template(set, "Template/House.rsc", 0,
                          {{"model", testkit::make_model_description(model)},
                           {"interact", testkit::make_interact_description({"Template/House.rsc:points"})},
                           {"floor", testkit::make_description(formats::FloorDescription{"Template/HouseFloor.rsc", true})},
                           {"map", testkit::make_map_description({2, "xx\nxx\n", true, false, false, 0})}});
    return set.mount();
}

void BM_TemplateIndexNew(benchmark::State& state) {
    const formats::ResourceIndex resources = house_resources();
    for (auto _ : state) {
        // The list starts empty in each run. Kept outside the loop, it would already hold the
        // template after the first run, and the later runs would time a hit.
        std::vector<game::EntityTemplate> templates;
        auto index = sim::template_index(resources, "Template/House.rsc", templates);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_TemplateIndexNew)->Unit(benchmark::kMicrosecond);

// 500 goods, each a template with a raw material.
formats::ResourceIndex goods(int n) {
    testkit::ResourceSet set;
    // The shift stays within 0 to 19, so 500 goods share twenty bits, 25 goods to a bit: goods 0,
    // 20 and 40 all get bit 0.
    for (int i = 0; i < n; ++i)
        testkit::put_template(set, "Template/Good" + std::to_string(i) + ".rsc", 6,
                              {{"rawmaterial", testkit::make_raw_material(1u << (i % 20), 1, 1, 0)}});
    return set.mount();
}

void BM_TemplateIndexHitAmong500(benchmark::State& state) {
    const formats::ResourceIndex resources = goods(500);
    std::vector<game::EntityTemplate> templates;
    // Filled before the timed loop, so that the loop meets a list that already holds the name it
    // asks for.
    for (int i = 0; i < 500; ++i) (void)sim::template_index(resources, "Template/Good" + std::to_string(i) + ".rsc", templates);
    for (auto _ : state) {
        // Good250 was the 251st name interned, so it lies in the middle of the list, favouring
        // neither end.
        auto index = sim::template_index(resources, "Template/Good250.rsc", templates);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_TemplateIndexHitAmong500)->Unit(benchmark::kNanosecond);

void BM_ResolveTemplateMaterials500(benchmark::State& state) {
    const formats::ResourceIndex resources = goods(500);
    game::Town base;
    for (int i = 0; i < 500; ++i)
        (void)sim::template_index(resources, "Template/Good" + std::to_string(i) + ".rsc", base.templates);
    for (auto _ : state) {
        state.PauseTiming();
        game::Town town;
        // Resolving works on a copy, so the base list stays as interned and each run starts from
        // the same templates. The copy is made while the timer is paused.
        town.templates = base.templates;
        state.ResumeTiming();
        sim::resolve_template_materials(town, resources);
        benchmark::DoNotOptimize(town.raw_materials.data());
    }
}
BENCHMARK(BM_ResolveTemplateMaterials500)->Unit(benchmark::kMicrosecond);

}  // namespace

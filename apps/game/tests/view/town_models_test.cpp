// The town's model requests: the seven sources, piles of stored goods,
// citizens with what they carry, the key order of the list, and the
// carried-goods table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hm/app/view/town_models.hpp"
#include "hm/formats/world/animation.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/town_view.hpp"

namespace hm::app::town_model_tests {
namespace {

const ModelRequest* find(const std::vector<ModelRequest>& list, std::string_view name) {
    for (const auto& r : list) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

std::size_t count(const std::vector<ModelRequest>& list, std::string_view name) {
    const auto* r = find(list, name);
    return r == nullptr ? 0 : r->instances.size();
}

float axis_length(const gfx::Mat4& m, int c) {
    const gfx::Vec4 v = m.col(c);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TownViewCache view_cache() {
    TownViewCache cache;
    cache.tool_models.assign(11, std::nullopt);
    cache.tool_models[2] = "Models/Axe.rsc";
    // The citizens' mesh: the skinned column with a "tool" bone.
    formats::GraphicsMesh man = testkit::skinned_strip_mesh();
    formats::MeshBone tool;
    tool.name = "tool";
    tool.parent = 1;
    tool.local_rotation = {0, 0, 0, 1};
    tool.local_translation = {0.4f, 0, 0.2f};
    man.bones.push_back(tool);
    cache.attachments = {attachment_of_mesh(man), attachment_of_mesh(man)};
    return cache;
}

// One clip of two bones whose second rises from 0 to 1 between its two
// frames, a frame a second.
std::shared_ptr<const game::AnimationGroupData> rising_clip() {
    formats::Animation a;
    a.range_end = 2;
    a.float_2 = 1.0f;
    a.float_3 = 1.0f;
    a.wide_word = 2'000'000;
    const formats::PoseTransform still{{0, 0, 0, 1}, {0, 0, 0}};
    const formats::PoseTransform up{{0, 0, 0, 1}, {0, 0, 1}};
    a.frames = {{still, still}, {still, up}};
    auto group = std::make_shared<formats::AnimationGroup>();
    group->animations = {a};
    auto data = std::make_shared<game::AnimationGroupData>();
    data->key = "Animations/Rise.rsc";
    data->animations = {game::TemplateAnimation{false, 2'000'000}};
    data->group = std::move(group);
    return data;
}

// The height of the second bone of an instance's pose; NaN without one.
float second_bone_z(const ModelInstance& instance) {
    if (!instance.pose || instance.pose->size() < 2) return std::nanf("");
    return (*instance.pose)[1].translation[2];
}

TEST(ResourceSuffix, EveryOccurrenceIsReplacedLeftToRight) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"Template\\Wood.rsc:resource", ":model", "Template\\Wood.rsc:model"},
        {"a:resource:resource", ":citizen", "a:citizen:citizen"},
        {"Template\\Wood.rsc", ":model", "Template\\Wood.rsc"},
        {":resourc", ":x", ":resourc"},
    };
    for (const auto& [text, with, want] : cases) EXPECT_EQ(replace_resource_suffix(text, with), want) << text;
}

TEST(InstanceMatrix, IsTranslationRotationAboutZAndScale) {
    const gfx::Mat4 m = instance_matrix(sim::model_matrix_yaw({1, 2, 3}, {2, 3, 4}, 90));
    const gfx::Vec4 x = m * gfx::Vec4{1, 0, 0, 1};  // turned to +y and doubled
    EXPECT_NEAR(x.x, 1, 1e-5f);
    EXPECT_NEAR(x.y, 4, 1e-5f);
    EXPECT_NEAR(x.z, 3, 1e-5f);
    EXPECT_NEAR(m.m[10], 4, 1e-6f);
    EXPECT_EQ(m.m[15], 1.0f);
}

TEST(TownModels, AnEmptyTownHasNoRequests) {
    const sim::SimState none;
    EXPECT_TRUE(build_town_models({}, none, std::nullopt).empty());
    sim::SimState empty;
    empty.town.emplace();
    EXPECT_TRUE(build_town_models({}, empty, std::nullopt).empty());
}

TEST(TownModels, SourcesFillTheirRequestsInOrderAndTheListIsSortedByKey) {
    const auto sim = testkit::town_view_state();
    auto cache = view_cache();
    load_model_resources(cache, sim, testkit::town_view_package());
    const ToolPreviewModel preview{"Models/House.rsc", instance_matrix(sim::model_matrix_yaw({9, 9, 0}, {1, 1, 1}, 0))};
    const auto list = build_town_models(cache, sim, preview);
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r.name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names, (std::vector<std::string>{"Models/Boat.rsc", "Models/CarriedWood.rsc", "Models/Deer.rsc",
                                               "Models/House.rsc", "Models/Logs1.rsc", "Models/Logs4.rsc",
                                               "Models/Man.rsc", "Models/NomadC.rsc", "Models/Storehouse.rsc",
                                               "Models/Woman.rsc"}));
    // The house and the shed name one mesh: one request, the entities first,
    // the tool's preview last and unposed.
    const auto* house = find(list, "Models/House.rsc");
    ASSERT_NE(house, nullptr);
    ASSERT_EQ(house->instances.size(), 3u);
    EXPECT_EQ(house->instances[0].placement.m[12], sim.town->placed[0].position.x);
    EXPECT_EQ(house->instances[1].placement.m[13], sim.town->placed[1].position.y);
    EXPECT_EQ(house->instances[2].placement, preview.placement);
    EXPECT_FALSE(house->instances[2].pose);
    for (const auto& r : list) {
        EXPECT_EQ(r.material_set, 0u);
        EXPECT_FALSE(r.load_pose);
    }
    // The nomad of variant 2 has no material override.
    const auto* nomad = find(list, "Models/NomadC.rsc");
    ASSERT_NE(nomad, nullptr);
    EXPECT_FALSE(nomad->material_override);
    EXPECT_NEAR(find(list, "Models/Deer.rsc")->instances[0].placement.m[0], 1.5f, 1e-6f);
}

TEST(TownModels, KeysSortByNameThenMaterialSetThenOverride) {
    auto sim = testkit::town_view_state();
    sim.town->placed.resize(2);
    sim.town->storages.clear();
    sim.town->citizens.clear();
    sim.town->characters = {};
    // A site whose building is damaged keeps material set 0: a negative
    // damaged set counts as 0, and an unread one as none.
    game::Site site;
    site.entity = 0;
    site.demolition = game::DemolitionPart{};
    site.demolition->damaged = true;
    sim.town->site_templates.resize(1);
    sim.town->sites.emplace(0, site);
    const auto list = build_town_models({}, sim, std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].material_set, 0u);
    EXPECT_EQ(list[0].instances.size(), 2u);
}

TEST(TownModels, ADamagedBuildingTakesTheSetItsDestroyComponentNames) {
    struct Case {
        game::DestroyKind destroy;
        std::int32_t set;
        std::uint64_t drawn;
    };
    const Case cases[] = {
        {game::DestroyKind::Unresolved, 2, 2},
        {game::DestroyKind::Target, 1, 1},
        {game::DestroyKind::Unresolved, -2, 0},  // a negative set counts as 0
        {game::DestroyKind::NoDestroy, 2, 0},    // no destroy component: no damaged set
    };
    for (const Case& c : cases) {
        auto sim = testkit::town_view_state();
        sim.town->placed.resize(1);
        sim.town->storages.clear();
        sim.town->citizens.clear();
        sim.town->characters = {};
        game::SiteTemplate st;
        st.destroy.kind = c.destroy;
        st.destroy_values = {c.set, 0, 0};
        sim.town->site_templates = {st};
        game::Site site;
        site.entity = 0;
        site.demolition = game::DemolitionPart{};
        site.demolition->damaged = true;
        sim.town->sites.emplace(0, site);
        auto list = build_town_models({}, sim, std::nullopt);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].material_set, c.drawn) << c.set;
        // Not damaged (yet): the first set.
        sim.town->sites.at(0).demolition->damaged = false;
        list = build_town_models({}, sim, std::nullopt);
        EXPECT_EQ(list[0].material_set, 0u) << c.set;
    }
}

TEST(TownModels, NomadsOfTheFirstTwoVariantsWearTheMaterialsOfTheirNomadTable) {
    auto sim = testkit::town_view_state();
    formats::NomadDescription d;
    d.reference_a = "Materials/Dropped.rsc";
    d.reference_b = "Materials/Coat.rsc";
    d.reference_c = "Materials/Dress.rsc";
    sim.town->nomad_descriptions[testkit::kViewNomad] = d;
    const std::pair<std::uint64_t, std::optional<std::string>> cases[] = {
        {0, "Materials/Coat.rsc"}, {1, "Materials/Dress.rsc"}, {2, std::nullopt}};
    const char* meshes[] = {"Models/NomadA.rsc", "Models/NomadB.rsc", "Models/NomadC.rsc"};
    for (const auto& [variant, material] : cases) {
        sim.town->characters.nomads.at(600).variant = variant;
        const auto list = build_town_models({}, sim, std::nullopt);
        const auto* nomad = find(list, meshes[variant]);
        ASSERT_NE(nomad, nullptr) << variant;
        EXPECT_EQ(nomad->material_override, material) << variant;
    }
    // A template without an entry in the table has no override.
    sim.town->nomad_descriptions.clear();
    sim.town->characters.nomads.at(600).variant = 0;
    EXPECT_FALSE(find(build_town_models({}, sim, std::nullopt), "Models/NomadA.rsc")->material_override);
}

TEST(TownModels, AnimatedEntitiesAndCharactersArePosedFromTheirClipsAtTheirClock) {
    auto sim = testkit::town_view_state();
    auto& town = *sim.town;
    const auto clip = rising_clip();
    town.templates[testkit::kViewHouse].variant_animations = {clip};
    town.placed[0].animation_playing = 1;
    town.placed[0].clip = 0;
    town.placed[0].time = 1'000'000;
    game::Animal& deer = town.characters.animals.at(500);
    deer.character.animations.layers = {game::AnimationLayer{.clip = 0, .previous = 1'000'000}};

    auto list = build_town_models({}, sim, std::nullopt);
    const auto* house = find(list, "Models/House.rsc");
    ASSERT_NE(house, nullptr);
    EXPECT_NEAR(second_bone_z(house->instances[0]), 1.0f, 1e-5f);
    EXPECT_FALSE(house->instances[1].pose);  // the shed plays nothing
    // A deer whose model has no animation group stands unposed.
    EXPECT_FALSE(find(list, "Models/Deer.rsc")->instances[0].pose);

    town.character_animation_groups[{testkit::kViewDeer, deer.variant}] = clip;
    town.placed[0].time = 0;
    list = build_town_models({}, sim, std::nullopt);
    EXPECT_NEAR(second_bone_z(find(list, "Models/House.rsc")->instances[0]), 0.0f, 1e-5f);
    EXPECT_NEAR(second_bone_z(find(list, "Models/Deer.rsc")->instances[0]), 1.0f, 1e-5f);
    // A clip past the group's, or an entity that stopped playing: no pose.
    town.placed[0].clip = 1;
    deer.character.animations.layers[0].clip = 1;
    list = build_town_models({}, sim, std::nullopt);
    EXPECT_FALSE(find(list, "Models/House.rsc")->instances[0].pose);
    EXPECT_FALSE(find(list, "Models/Deer.rsc")->instances[0].pose);
    town.placed[0].clip = 0;
    town.placed[0].animation_playing = 0;
    EXPECT_FALSE(find(build_town_models({}, sim, std::nullopt), "Models/House.rsc")->instances[0].pose);
}

struct PileCase {
    std::vector<game::InventoryItem> items;
    std::int32_t capacity;
    std::size_t fourth, first;  // instances of the fourth and the first fill model
};

TEST(TownModels, StoredGoodsFillThePilesSlots) {
    const PileCase cases[] = {
        {{{testkit::kViewWood, 50, 0}}, 100, 8, 1},      // f = 8: eight full slots and a ninth of the first model
        {{{testkit::kViewWood, 300, 0}}, 100, 16, 0},    // f = 48: every slot, then no more
        {{{testkit::kViewWood, 0, 0}}, 100, 0, 0},       // nothing stored
        {{{testkit::kViewWood, 2147483647, 0}}, 100, 16, 0},  // a huge count fills, never wraps
        {{{testkit::kViewWood, 5, 0}}, 0, 16, 0},        // a capacity of 0 counts as 1
        {{{testkit::kViewWood, -5, 0}}, 100, 0, 1},      // a negative count: only the partial slot
    };
    for (const auto& c : cases) {
        auto sim = testkit::town_view_state();
        sim.town->inventories[0].items = c.items;
        sim.town->inventories[0].capacity = c.capacity;
        const auto list = build_town_models({}, sim, std::nullopt);
        EXPECT_EQ(count(list, "Models/Logs4.rsc"), c.fourth) << c.items[0].count << "/" << c.capacity;
        EXPECT_EQ(count(list, "Models/Logs1.rsc"), c.first) << c.items[0].count << "/" << c.capacity;
    }
}

TEST(TownModels, PileSlotsTurnByRowAndColumnAndNeedPositions) {
    auto sim = testkit::town_view_state();
    const auto list = build_town_models({}, sim, std::nullopt);
    const auto* full = find(list, "Models/Logs4.rsc");
    ASSERT_NE(full, nullptr);
    ASSERT_GE(full->instances.size(), 2u);
    // Slot 0 (row 0, column 0) a quarter turn, slot 1 not; both at their cells.
    EXPECT_NEAR(full->instances[0].placement.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(full->instances[1].placement.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(full->instances[0].placement.m[12], 12 - 15.5f, 1e-6f);
    EXPECT_NEAR(full->instances[1].placement.m[12], 13 - 15.5f, 1e-6f);
    EXPECT_NEAR(full->instances[0].placement.m[13], 12 - 15.5f, 1e-6f);

    // Without pile positions the storage draws nothing.
    sim.town->storage_display_cells.clear();
    EXPECT_EQ(count(build_town_models({}, sim, std::nullopt), "Models/Logs4.rsc"), 0u);
}

TEST(TownModels, AStorageBothListedAndASitesIsDrawnOnceWithTheListsStorage) {
    auto sim = testkit::town_view_state();
    game::Inventory other;
    other.capacity = 100;
    other.items.push_back({testkit::kViewWood, 100, 0});
    sim.town->inventories.push_back(other);
    game::Site site;
    site.entity = testkit::kViewStoreEntity;
    site.inventory = 1;
    sim.town->sites.emplace(testkit::kViewStoreEntity, site);
    const auto list = build_town_models({}, sim, std::nullopt);
    EXPECT_EQ(count(list, "Models/Logs4.rsc"), 8u);
    EXPECT_EQ(count(list, "Models/Logs1.rsc"), 1u);
}

TEST(TownModels, CitizensAreScaledByAgeAndCarryTheirLargestLoad) {
    const auto sim = testkit::town_view_state();
    auto cache = view_cache();
    // Before the carried-goods table knows wood, nothing is carried.
    EXPECT_EQ(count(build_town_models(cache, sim, std::nullopt), "Models/CarriedWood.rsc"), 0u);
    load_model_resources(cache, sim, testkit::town_view_package());
    ASSERT_EQ(cache.carried_goods.size(), 3u);
    EXPECT_EQ(cache.carried_goods.at(testkit::kViewWood).name, std::optional<std::string>("Models/CarriedWood.rsc"));
    EXPECT_FALSE(cache.carried_goods.at(testkit::kViewFood).name);  // no ":model"
    const auto list = build_town_models(cache, sim, std::nullopt);

    const auto* man = find(list, "Models/Man.rsc");
    const auto* woman = find(list, "Models/Woman.rsc");
    ASSERT_NE(man, nullptr);
    ASSERT_NE(woman, nullptr);
    EXPECT_NEAR(axis_length(man->instances[0].placement, 0), 1.0f, 1e-6f);    // at the adult age
    EXPECT_NEAR(axis_length(woman->instances[0].placement, 0), 0.66f, 1e-6f);  // just below it
    EXPECT_EQ(man->instances[0].placement.m[15], 3.0f);                         // the appearance
    EXPECT_EQ(woman->instances[0].placement.m[15], 4.0f);

    // Wood 3, stone 3, food 1: the wood, held at the "tool" bone of the rest
    // pose (one unit up the column, then 0.4 out and 0.2 up).
    const auto* wood = find(list, "Models/CarriedWood.rsc");
    ASSERT_NE(wood, nullptr);
    ASSERT_EQ(wood->instances.size(), 1u);
    const gfx::Vec4 at = wood->instances[0].placement * gfx::Vec4{0, 0, 0, 1};
    const auto& p = sim.town->citizens[0].position;
    EXPECT_NEAR(at.x, p.x + 0.4f, 1e-5f);
    EXPECT_NEAR(at.y, p.y, 1e-5f);
    EXPECT_NEAR(at.z, p.z + 1.2f, 1e-5f);
    EXPECT_EQ(wood->instances[0].placement.m[15], 1.0f);
    EXPECT_FALSE(wood->instances[0].pose);

    // A pose one transform short of the skeleton: still carried, from the rest pose.
    auto posed = testkit::town_view_state();
    posed.town->citizen_animations.resize(2);
    posed.town->citizen_animations[0] = std::make_shared<game::AnimationGroupData>();
    posed.town->agents.character_records[0].pose.resize(2);
    const auto again = build_town_models(cache, posed, std::nullopt);
    ASSERT_EQ(count(again, "Models/CarriedWood.rsc"), 1u);
    EXPECT_EQ(find(again, "Models/CarriedWood.rsc")->instances[0].placement, wood->instances[0].placement);
    ASSERT_TRUE(find(again, "Models/Man.rsc")->instances[0].pose);
    EXPECT_EQ(find(again, "Models/Man.rsc")->instances[0].pose->size(), 2u);

    // A tool kind names the cache's tool model.
    auto tooled = testkit::town_view_state();
    tooled.town->agents.citizen_records[0].shown_tool = 2;
    EXPECT_EQ(count(build_town_models(cache, tooled, std::nullopt), "Models/Axe.rsc"), 1u);
    // Without an attachment the carried thing is not drawn.
    cache.attachments.clear();
    EXPECT_EQ(count(build_town_models(cache, sim, std::nullopt), "Models/CarriedWood.rsc"), 0u);
}

TEST(TownModels, ABoatWhoseMeshIndexIsPastItsNamesUsesTheFirst) {
    auto sim = testkit::town_view_state();
    auto& town = *sim.town;
    auto boat = std::move(town.characters.boats.at(900));
    town.characters.boats.clear();
    game::PlacedEntity entity;
    entity.template_index = testkit::kViewBoat;
    entity.alive = 0;  // the boat's own entity is not drawn as a building
    entity.model = 5;
    town.placed.push_back(entity);
    town.characters.boats.emplace(town.placed.size() - 1, std::move(boat));
    const auto list = build_town_models({}, sim, std::nullopt);
    EXPECT_EQ(count(list, "Models/Boat.rsc"), 1u);
}

}  // namespace
}  // namespace hm::app::town_model_tests

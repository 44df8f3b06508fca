// A saved town loaded with the town model's own services, over the test
// kit's new-game package: real templates, site templates and the citizen
// template's household numbers.
#include <gtest/gtest.h>

#include "hm/formats/datagen/world_builders.hpp"
#include "hm/sim/load/model_calls.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_citizens.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

Fields map_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return fields_of({{"map.x", x}, {"map.y", y}, {"map.w", w}, {"map.h", h}});
}

Fields in_service() { return fields_of({{"machine.state", std::int32_t{2}}}); }

TEST(ProductionTownModel, LoadsASavedTownOntoThePackagesTemplates) {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    const formats::ResourceIndex index = set.mount();

    LoadFixture f;
    f.save.header[1] = f.ref("Game/StartCondition/Medium.rsc");
    f.save.spawner_word = 16;
    f.save.spawners.assign(256, formats::SpawnerEntry{});
    const std::uint32_t ada = f.saved_entity("Template/Citizen.rsc",
                                             {{"CitizenComponent", fields_of({{"citizen.name", std::string("Ada")}})}})
                                  .second[0];
    const std::uint32_t bert = f.saved_entity("Template/Citizen.rsc",
                                              {{"CitizenComponent", fields_of({{"citizen.name", std::string("Bert")}})}})
                                   .second[0];
    const auto family = list_of({fields_of({{"members", list_of({fields_of({{"citizen", SavePtr{ada}}}),
                                                                 fields_of({{"citizen", SavePtr{bert}}})})}})});
    const auto [house, house_parts] = f.saved_entity(
        "Template/House.rsc", {{"MapComponent", map_rect(2, 2, 2, 2)},
                               {"ResidenceComponent", fields_of({{"residence.families", family}})},
                               {"StateMachineComponent", in_service()}});
    const auto logs = list_of({fields_of({{"material", f.ext("Template/Logs.rsc")}, {"count", std::int32_t{6}}})});
    const auto [store, store_parts] = f.saved_entity(
        "Template/Storehouse.rsc",
        {{"MapComponent", map_rect(6, 2, 3, 3)}, {"StorageComponent", fields_of({{"storage.items", logs}})},
         {"StateMachineComponent", in_service()}});
    const std::uint32_t oak = f.saved_entity("Template/Oak.rsc", {{"MapComponent", map_rect(12, 12, 1, 1)}}).first;
    put(f.save.town, "town.citizens",
        list_of({fields_of({{"entity", SavePtr{ada}}}), fields_of({{"entity", SavePtr{bert}}})}));
    put(f.save.town, "town.residences", list_of({fields_of({{"entity", SavePtr{house_parts[1]}}})}));
    EXPECT_EQ(f.save.objects.at(house_parts[1]).type_name, "ResidenceComponent");
    put(f.save.town, "town.storages", list_of({fields_of({{"entity", SavePtr{store}}})}));

    testkit::LogCapture log("hollenmark_sim::town::load");
    auto loaded = town_load(index, f.save, production_town_model_calls(index));
    ASSERT_TRUE(loaded) << loaded.error();
    // The tree's logs are a template too; the citizens are no placed entities.
    EXPECT_EQ(log.text(), "info loaded Testburg: 3 placed entities, 5 templates; not restored yet: "
                          "{\"Template/Citizen.rsc\": 2}\n");
    const game::Town& town = loaded->town;

    // The placed entities stand on the templates read from the package.
    ASSERT_EQ(town.placed.size(), 3u);
    const auto key_of = [&](game::EntityId e) { return town.templates.at(town.placed.at(e).template_index).key; };
    EXPECT_EQ(key_of(0), resource_path_key(testkit::kNewGameHouse));
    EXPECT_EQ(key_of(1), resource_path_key(testkit::kNewGameStorehouse));
    EXPECT_EQ(key_of(2), resource_path_key(testkit::kNewGameTree));
    EXPECT_ELEMENTS(loaded->link.entity_objects, house, store, oak);

    // Both buildings became sites of their own site templates; the tree did not.
    ASSERT_EQ(town.sites.size(), 2u);
    for (const game::EntityId e : {game::EntityId{0}, game::EntityId{1}}) {
        const game::Site& site = town.sites.at(e);
        EXPECT_EQ(town.site_templates.at(site.template_index).entity_template, town.placed[e].template_index);
    }
    EXPECT_TRUE(town.new_sites.empty());
    // The household is the saved one, in the house's record only.
    EXPECT_EQ(town.building_records.at(0).families, (std::vector<std::vector<game::CitizenIndex>>{{0, 1}}));
    EXPECT_FALSE(town.sites.at(0).residence);
    // The storehouse keeps the saved logs, in the package's raw material.
    const game::Inventory& goods = town.inventories.at(town.sites.at(1).inventory);
    ASSERT_EQ(goods.items.size(), 1u);
    EXPECT_EQ(goods.items[0].count, 6);
    EXPECT_EQ(town.raw_materials.at(goods.items[0].material).key, resource_path_key(testkit::kNewGameLogs));

    // The town is built for the citizen template of the start condition.
    const auto household = load_household_parameters(index, testkit::kNewGameCitizen);
    ASSERT_TRUE(household);
    EXPECT_EQ(town.household, *household);
    EXPECT_NE(town.household, game::HouseholdParameters{});
    ASSERT_EQ(town.citizens.size(), 2u);
    EXPECT_EQ(town.citizens[0].name, "Ada");
    EXPECT_EQ(town.agents.citizen_records.size(), 2u);
    EXPECT_EQ(town.agents.character_records.size(), 2u);
    EXPECT_FALSE(town.profession_settings.professions.empty());
}

// The known raw materials are saved in the order of the town's table; the
// loaded table keeps that order, though the entity pass meets the oak's logs
// first.
TEST(ProductionTownModel, TheRawMaterialTableKeepsTheSavedOrder) {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    const formats::ResourceIndex index = set.mount();

    LoadFixture f;
    f.save.header[1] = f.ref("Game/StartCondition/Medium.rsc");
    f.save.spawner_word = 16;
    f.save.spawners.assign(256, formats::SpawnerEntry{});
    (void)f.saved_entity("Template/Oak.rsc", {{"MapComponent", map_rect(12, 12, 1, 1)}});
    const std::vector<std::uint32_t> known{f.ref("Template/Bread.rsc"), f.ref("Template/Planks.rsc"),
                                           f.ref("Template/Logs.rsc")};
    put(f.save.town, "town.known_materials", known);

    auto loaded = town_load(index, f.save, production_town_model_calls(index));
    ASSERT_TRUE(loaded) << loaded.error();
    const game::Town& town = loaded->town;
    std::vector<std::string> keys;
    for (const game::RawMaterial& m : town.raw_materials) keys.push_back(m.key);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_ELEMENTS(std::vector(keys.begin(), keys.begin() + 3),
                    "Template\\Bread.rsc:resource", "Template\\Planks.rsc:resource",
                    "Template\\Logs.rsc:resource");
    EXPECT_ELEMENTS(town.known_materials, 0, 1, 2);
}

// The citizens' animation sets come from their model while the town is
// built, so a saved shared copy of a citizen clip finds its group when the
// shared animations are restored later in the load.
TEST(ProductionTownModel, ASavedSharedCitizenClipFindsTheCitizensSet) {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    formats::AnimationGroup group;
    group.animations.resize(2);
    for (formats::Animation& a : group.animations) {
        a.flag_2 = true;  // shared
        a.word_1 = 2;
        a.wide_word = 1'000'000;
        a.float_2 = 30.0f;
        a.bones = 1;
        a.frames = {{formats::PoseTransform{}}};
    }
    set.put("Models/Citizen/Male.rsc:animations", datagen::make_animation_group(group));
    formats::ModelDescription model;
    model.variants = {{"Models/Citizen/Male.rsc:animations", {}}};
    set.put("Template\\Citizen.rsc:model", testkit::make_model_description(model));
    const formats::ResourceIndex index = set.mount();

    LoadFixture f;
    f.save.header[1] = f.ref("Game/StartCondition/Medium.rsc");
    f.save.spawner_word = 16;
    f.save.spawners.assign(256, formats::SpawnerEntry{});
    const auto entry = [&](std::int32_t clip) {
        return fields_of({{"group", f.ext("Models/Citizen/Male.rsc:animations")}, {"clip", clip},
                          {"users", std::int32_t{1}}, {"instances", list_of({fields_of({{"flag", true}})})}});
    };
    put(f.save.animations, "animations.entries", list_of({entry(1)}));

    auto loaded = town_load(index, f.save, production_town_model_calls(index));
    ASSERT_TRUE(loaded) << loaded.error();
    const game::Town& town = loaded->town;
    const std::string key = "Models\\Citizen\\Male.rsc:animations";
    EXPECT_EQ(town.shared_characters, (std::vector<std::optional<game::SharedCharacter>>{game::SharedCharacter{key}}));
    ASSERT_TRUE(town.characters.animation_sets.contains(key));
    ASSERT_EQ(town.shared_animations.entries.size(), 1u);
    EXPECT_FALSE(town.shared_animations.entries[0].free);
    EXPECT_EQ(town.shared_animations.entries[0].copies.size(), 1u);
}

}  // namespace
}  // namespace hm::sim::test

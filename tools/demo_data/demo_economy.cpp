// The demo's economy: its goods, its citizens, the buildings of the start
// town, the three start conditions and the achievements a town works towards.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using namespace hm::formats;
using namespace hm::datagen;

constexpr const char* kWoodcutter = "Template\\WoodcuttersHut.rsc";
constexpr const char* kForager = "Template\\ForagersHut.rsc";
constexpr const char* kBerries = "Template\\Berries.rsc";
constexpr const char* kProfessions = "Game\\Profession\\Profession.rsc";
// The citizen description's ages: lifespan and its spread, grown, marriage,
// the greatest difference of a couple, the youngest and oldest parent.
constexpr std::uint32_t kDemoAgeKeys[] = {0x38, 0x3C, 0x44, 0x48, 0x4C, 0x50, 0x54};
constexpr float kShownYearsPerTownYear = 5.0f;

Resource footprint(std::int32_t w, std::int32_t h) {
    std::string rows;
    for (std::int32_t r = 0; r < h; ++r) rows += std::string(static_cast<std::size_t>(w), 'x') + '\n';
    return make_map_description({2, rows, true, false, false, 0});
}

// What a player's placement tool reads beside the footprint and the model:
// a w × h footprint on flat ground.
Resource placed_on_flat_ground(std::int32_t w, std::int32_t h) {
    constexpr std::uint32_t kFlat = 1u << 2;
    return make_description(CreatePlacedDescription{kFlat, {}, "", w, h, 0, std::nullopt});
}

StartEntity start_entity(const char* path, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) {
    return {path, {static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy), static_cast<std::uint32_t>(w),
                   static_cast<std::uint32_t>(h), 0}};
}

// A workplace of two that makes `amount` of `good` every cycle from the
// inputs (none: from what its workers fetch around it).
void put_producer(ResourceSet& set, const char* path, const char* profession, std::vector<RecipeInput> inputs,
                  const char* good, std::uint32_t amount, const char* recipe, std::uint32_t accepts) {
    ConsumeProduceDescription produce;
    produce.recipes = {{std::move(inputs), good, amount, recipe}};
    produce.cycle_cost = 2;
    produce.work_seconds = 1.0f;
    produce.cycle_length = 10;
    StorageDescription store;
    store.accepts = accepts;
    store.capacity = 100;
    PointList points;
    points.action_points = {{"use", 0, -1.5f, 0, 0},    {"use", 1.5f, 0, 0, 0},    {"create", 0, -2.0f, 0, 0},
                            {"create", -2.0f, 0, 0, 0}, {"build", -2.5f, 0, 0, 0}, {"build", 2.5f, 0, 0, 0}};
    const std::string points_key = std::string(path) + ":points";
    set.put(points_key, make_point_list(points));
    ClearAreaDescription clear;
    clear.clear_resources = true;
    clear.clear_piles = true;
    BuildDescription build{{{4, std::string(kNewGameLogs)}}, 4, false};
    put_template(set, path, kSiteBucket,
                 {{"cleararea", make_description(clear)},
                  {"map", footprint(2, 2)},
                  {"createplaced", placed_on_flat_ground(2, 2)},
                  {"model", make_model_description(ModelDescription{})},
                  {"interact", make_interact_description({points_key})},
                  {"workplace", make_description(WorkPlaceDescription{std::string(kProfessions) + ":" + profession,
                                                                      std::nullopt})},
                  {"build", make_description(build)},
                  {"work", make_description(WorkDescription{2, 0, 0, false, 0, false})},
                  {"consumeproduce", make_description(produce)},
                  {"storage", make_description(store)}});
}

// The houses of the demo: one family each, of up to four members.
// Like every building that builders put up, a house has its ground cleared
// first, a workplace without a profession of its own and places for its
// builders to stand: the workplace is where a player hires them, and it
// employs no one once the house is built.
// The storehouse of the demo: as the new game's, with room for more than the
// town's stock limit of food, so that the foragers stop at the limit.
void put_demo_storehouse(ResourceSet& set) {
    StorageDescription store;
    store.accepts = 0xFFFFFFFF;
    store.capacity = 6000;
    PointList points;
    points.action_points = {{"build", -2.5f, 0, 0, 0}, {"build", 2.5f, 0, 0, 0}};
    const std::string points_key = std::string(kNewGameStorehouse) + ":points";
    set.put(points_key, make_point_list(points));
    ClearAreaDescription clear;
    clear.clear_resources = true;
    clear.clear_piles = true;
    put_template(set, kNewGameStorehouse, kSiteBucket,
                 {{"cleararea", make_description(clear)},
                  {"map", footprint(3, 3)},
                  {"createplaced", placed_on_flat_ground(3, 3)},
                  {"model", make_model_description(ModelDescription{})},
                  {"interact", make_interact_description({points_key})},
                  {"workplace", make_description(WorkPlaceDescription{std::nullopt, std::nullopt})},
                  {"build", make_description(BuildDescription{{}, 4, false})},
                  {"storagelocation", make_description(StorageLocationDescription{0})},
                  {"storage", make_description(store)}});
}

void put_demo_house(ResourceSet& set) {
    constexpr std::int32_t kFamilies = 1;
    constexpr std::uint32_t kFamilyLimit = 4;
    // Where its two builders stand.
    PointList points;
    points.action_points = {{"build", -2.0f, 0, 0, 0}, {"build", 2.0f, 0, 0, 0}};
    const std::string points_key = std::string(kNewGameHouse) + ":points";
    set.put(points_key, make_point_list(points));
    // Its ground is cleared before it is built.
    ClearAreaDescription clear;
    clear.clear_resources = true;
    clear.clear_piles = true;
    put_template(set, kNewGameHouse, kSiteBucket,
                 {{"cleararea", make_description(clear)},
                  {"map", footprint(2, 2)},
                  {"createplaced", placed_on_flat_ground(2, 2)},
                  {"model", make_model_description(ModelDescription{})},
                  {"interact", make_interact_description({points_key})},
                  {"workplace", make_description(WorkPlaceDescription{std::nullopt, std::nullopt})},
                  {"build", make_description(BuildDescription{{}, 3, false})},
                  {"residence", make_description(ResidenceDescription{kFamilies, kFamilyLimit, 0, 0})}});
}

// The achievements a new town works towards, each with one goal, and the
// list that a new game reads them from.
void put_achievements(ResourceSet& set) {
    struct Entry {
        const char* name;
        const char* title;
        const char* description;
        Goal goal;
    };
    const Entry entries[] = {
        {"Founded", "Founded", "Keep the town going for an hour.",
         Goal{std::nullopt, "Last an hour", TimeGoal{1, false}}},
        {"Growing", "A growing town", "Have twelve citizens.",
         Goal{std::nullopt, "Reach twelve citizens", PopulationGoal{12}}},
    };
    std::vector<std::optional<std::string>> list;
    for (const Entry& e : entries) {
        const std::string goal = std::string("Game\\Goal\\") + e.name + ".rsc";
        set.put(goal, make_goal(e.goal));
        Achievement a;
        a.title = e.title;
        a.description = e.description;
        a.goals = {goal + ":resource"};
        const std::string achievement = std::string("Game\\Achievement\\") + e.name + ".rsc";
        set.put(achievement, make_achievement(a));
        list.emplace_back(achievement + ":resource");
    }
    set.put("Game\\Achievement\\AchievementList.rsc", make_external_list(list));
}

}  // namespace

void put_demo_economy(ResourceSet& set) {
    // Citizens who grow hungry within the month of the first run (hunger
    // 75 a month, eating from 60) ...
    CitizenDescription citizen = new_game_citizen_description();
    citizen.parameters[0xC0] = CitizenParameter{std::in_place_index<0>, 900.0f};
    // ... who marry from 16, with at most 15 years between them, and have
    // children: two months of pregnancy, then a rest of five months or so,
    // with a small risk at birth that grows as the mother's health fails.
    for (const auto& [key, v] : {std::pair{0x48u, 16.0f}, std::pair{0x4Cu, 15.0f}, std::pair{0x58u, 600.0f},
                                 std::pair{0x5Cu, 1200.0f}, std::pair{0x60u, 600.0f}, std::pair{0x64u, 0.01f},
                                 std::pair{0x68u, 0.1f}})
        citizen.parameters[key] = CitizenParameter{std::in_place_index<0>, v};
    // ... whose homes keep two units of fuel for every family living there:
    // with less, a family fetches firewood from the storehouse. A trip that
    // finds none in store is not tried again for a month; without that pause
    // the families of a town out of firewood would try it at every thought
    // and never go to work.
    citizen.parameters[0xD4] = CitizenParameter{std::in_place_index<0>, 2.0f};
    citizen.parameters[0xD8] = CitizenParameter{std::in_place_index<0>, 1.0f};
    // The ages above are the years a citizen's window shows; the town counts
    // in its own years (an hour of play), each shown as five: grown at 14
    // shown is 2.8 kept, settlers of 20 to 40 shown are 4 to 8 kept.
    for (const std::uint32_t key : kDemoAgeKeys)
        if (auto* age = std::get_if<0>(&citizen.parameters[key])) *age /= kShownYearsPerTownYear;
    set.put(std::string(kNewGameCitizen) + ":citizen", make_description(citizen));
    // ... and who, having had their lessons, make as much as the others.
    for (const auto& [good, flags] : {std::pair{kNewGameLogs, kWood}, std::pair{kNewGamePlanks, kWood},
                                      std::pair{"Template\\Bread.rsc", kFood},
                                      std::pair{"Template\\Firewood.rsc", kFuel | kFirewood}})
        set.put(std::string(good) + ":rawmaterial", make_raw_material(flags, 1, 1, 1));

    // Food that foragers gather, and the two workplaces that keep the town
    // in logs and food.
    ValueDescription berry_value;
    berry_value.value = 2;
    // A forager brings in six berries a trip, about a month's food for six
    // citizens every month of work: the two at the start feed a town that
    // grows.
    put_template(set, kBerries, 6,
                 {{"rawmaterial", make_raw_material(kFood, 1, 6, 6)}, {"value", make_description(berry_value)}});
    put_producer(set, kWoodcutter, "woodcutter", {}, kNewGameLogs, 2, "logs", kWood);
    put_producer(set, kForager, "laborer", {}, kBerries, 3, "berries", kFood);
    put_producer(set, kNewGameWorkshop, "carpenter", {{kNewGameLogs, 2}}, kNewGamePlanks, 3, "planks", kWood);
    put_demo_house(set);
    put_demo_storehouse(set);


    set.put(kNewGameTexts, make_string_table({{"Valleys", "Valleys"},
                                              {"Cold", "Cold"},
                                              {"Fair", "Fair"},
                                              {"Easy", "Plenty"},
                                              {"EasyText", "Ten citizens with full stores of logs and food."},
                                              {"Medium", "Medium"},
                                              {"MediumText", "Ten citizens with a storehouse, a sawmill, a woodcutter's "
                                                             "hut, a forager's hut and three houses."},
                                              {"Hard", "Lean"},
                                              {"HardText", "Ten citizens with little in store."}}));

    MapGenerator start = new_game_start_condition();
    start.description_table = kNewGameTexts;
    start.description_key = "MediumText";
    start.flag = true;
    start.start_entities.push_back(start_entity(kWoodcutter, 4, 3, 2, 2));
    start.start_entities.push_back(start_entity(kForager, -5, -2, 2, 2));
    // A house for three of the four households: the fourth, a young couple,
    // waits for the town's first new house.
    start.start_entities.push_back(start_entity(kNewGameHouse, -4, 4, 2, 2));
    start.start_households.push_back({true, 0});
    start.string_list_3.emplace_back(kBerries);
    // A start's stores: wood (as many logs as planks), some months of food
    // for its citizens, and firewood.
    start.counts = {0, 160, 0, 0, 0, 200, 40, 0};
    set.put(kNewGameStartCondition, make_map_generator(start));
    // The same start with more and with less in its stores (logs and food).
    for (const auto& [name, key, factor] : {std::tuple{"Easy", "Game\\StartCondition\\Easy.rsc", 2u},
                                            std::tuple{"Hard", "Game\\StartCondition\\Hard.rsc", 0u}}) {
        MapGenerator other = start;
        other.name = name;
        other.description_key = std::string(name) + "Text";
        for (const std::size_t group : {1u, 5u}) other.counts[group] = factor == 0 ? start.counts[group] / 2 : start.counts[group] * factor;
        set.put(key, make_map_generator(other));
    }

    put_achievements(set);
}

}  // namespace hm::demo

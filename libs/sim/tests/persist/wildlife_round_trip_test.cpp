// Herds, animals on pastures and trade boats through the loader's wildlife
// pass and the saver and back: the town read from the saved wildlife is the
// town read from the save it came from, and saving it again changes no byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "complete_objects.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::test {
namespace {

SaveValue round_trip_triple(float x, float y, float z) { return std::vector<float>{x, y, z}; }

// Wraps each id in a record of its own with the single field `name`, keeping the order: two ids
// under "animal" give a list of two records.
SaveValue refs_of(std::string_view name, std::vector<std::uint32_t> ids) {
    std::vector<Fields> items;
    for (const auto id : ids) items.push_back(Fields{{name, SavePtr{id}}});
    return list_of(std::move(items));
}

// A kit town and its save: a deer population with a herd of two deer (one
// with a home and the flags word 0x004000C9), a fold with two sheep and a
// stray one, a trading post with a moored boat and a boat sailing in.
struct WildSave {
    testkit::TownKit kit{64};
    LoadFixture f;
    EntityIdMap entities;
    TownModelCalls model;
    // Object id of the stag's AnimalComponent, kept so that the test can find its flags word in
    // the written save.
    std::uint32_t deer_animal = 0;

    // Finds the template by its normalised key and registers it on first use, so the same name
    // gives the same index in the constructor and during a load. It may append to `templates`, so
    // hold no reference into that list across a call.
    std::uint64_t template_of(std::string_view name) {
        const std::string key = resource_path_key(name);
        auto& templates = kit.town().templates;
        for (std::uint64_t i = 0; i < templates.size(); ++i)
            if (templates[i].key == key) return i;
        return kit.natural(key);
    }
    // Returns the entity's object id at index 0, followed by its component ids in the order they
    // were passed. Callers pick links by these positions, so reordering a component list means
    // changing the indices used further down.
    std::vector<std::uint32_t> saved(std::string_view name, std::vector<std::pair<std::string_view, Fields>> components,
                                     std::int32_t x) {
        const game::EntityId e = kit.place(template_of(name), x, 1);
        auto [object, ids] = f.saved_entity(name, std::move(components));
        entities[object] = e;
        ids.insert(ids.begin(), object);
        return ids;
    }

    WildSave() {
        f.interning.template_index = [this](std::string_view name) -> std::optional<std::uint64_t> {
            return template_of(name);
        };
        // Sets the maturity that templates would otherwise bring from resources. At 5 the two
        // deer, aged 12 and 1, lie on either side of it; the livestock value of 0 below puts the
        // sheep, aged 2, past it.
        model.load_population_templates = [this](const formats::ResourceIndex&, const std::vector<std::string>& keys,
                                                 game::Town& town) {
            for (const auto& key : keys) town.characters.animal_parameters[template_of(key)].maturity = 5.0f;
        };
        model.load_livestock_template = [this](const formats::ResourceIndex&, std::string_view key, game::Town& town) {
            town.characters.animal_parameters[template_of(key)].maturity = 0.0f;
        };
        model.load_character_template = [this](const formats::ResourceIndex&, std::string_view key, game::Town& town) {
            const std::uint64_t t = template_of(key);
            town.templates[t].character_values = {2.5f, 1.0f};
            town.boat_characters[t] = formats::CharacterDescription{};
        };

        const auto land = saved("Template/DeerLand.rsc",
                                {{"PopulationComponent",
                                  fields_of({{"population.width", std::int32_t{2}},
                                             {"population.cells",
                                              list_of({fields_of({{"a", std::int32_t{5}}, {"b", std::int32_t{1}},
                                                                  {"c", std::int32_t{2}}})})},
                                             {"population.herd_width", std::int32_t{1}},
                                             {"population.clock", std::int64_t{77}},
                                             {"population.cursor", std::int32_t{3}}})}},
                                2);
        // Index 1 of the result is the AnimalComponent and index 2 the WildAnimalComponent. The
        // latter starts empty because its link to the herd needs an id that does not exist yet.
        const auto deer = [&](std::int32_t x, Fields animal) {
            return saved("Template/DeerLand.rsc",
                         {{"AnimalComponent", std::move(animal)},
                          {"WildAnimalComponent", Fields{}},
                          {"ModelComponent", fields_of({{"model.position", round_trip_triple(-3.5f, 4.5f, 1.0f)},
                                                        {"model.yaw", 45.0f}})},
                          {"CharacterComponent", fields_of({{"character.speed", 1.5f}})}},
                         x);
        };
        // The flags word 0x004000C9 has bits 0, 3, 6, 7 and 22 set. It is stored as a signed
        // integer here, while the test expects the same bits back as an unsigned one.
        const auto stag = deer(4, fields_of({{"animal.x", std::int32_t{3}}, {"animal.y", std::int32_t{-2}},
                                             {"animal.w", std::int32_t{3}}, {"animal.h", std::int32_t{4}},
                                             {"base.flags", std::int32_t{0x004000C9}}, {"animal.home", std::int32_t{44}},
                                             {"animal.timer", std::int64_t{55}}, {"animal.male", true},
                                             {"animal.age", 12.0f}, {"animal.life", 8.5f},
                                             {"animal.breed", std::int64_t{66}}}));
        // Sets only age and life, so the fawn's record names no home, area, timer or flags of its
        // own.
        const auto fawn = deer(6, fields_of({{"animal.age", 1.0f}, {"animal.life", 20.0f}}));
        deer_animal = stag[1];
        // The animals are listed fawn first, although the stag was placed first, so the list order
        // differs from the entity order and has to survive the trip by itself.
        const auto herd = saved("Template/DeerHerd.rsc",
                                {{"HerdComponent", fields_of({{"herd.population", SavePtr{land[1]}},
                                                              {"herd.animals", refs_of("animal", {fawn[2], stag[2]})},
                                                              {"herd.index", std::int32_t{2}},
                                                              {"herd.target", std::int32_t{300}},
                                                              {"herd.moving", true},
                                                              {"herd.rest", std::int64_t{9}},
                                                              {"herd.regrow", std::int64_t{10}}})}},
                                8);
        // Herd and deer point at each other, so one side has to be filled in late: the deer come
        // first, then the herd that lists them, then these links back.
        put(f.fields(stag[2]), "wild.herd", SavePtr{herd[1]});
        put(f.fields(fawn[2]), "wild.herd", SavePtr{herd[1]});

        const auto fold = saved("Template/Fold.rsc", {{"PastureComponent", Fields{}}}, 10);
        // The pasture's record is the building's, there before its animals.
        kit.town().characters.pasture_livestock[entities.at(fold[0])].capacity = -1;
        // Index 2 of the result is the LivestockComponent, which the pasture's animal list and the
        // town's livestock list refer to.
        const auto sheep = [&](std::int32_t x, Fields livestock) {
            return saved("Template/Sheep.rsc",
                         {{"AnimalComponent", fields_of({{"animal.age", 2.0f}})},
                          {"LivestockComponent", std::move(livestock)},
                          {"ModelComponent", fields_of({{"model.position", round_trip_triple(-20.5f, -30.5f, 0.0f)}})},
                          {"CharacterComponent", Fields{}}},
                         x);
        };
        // The ewe and the ram name the fold's PastureComponent as their pasture; the stray below
        // has no such field.
        const auto ewe = sheep(12, fields_of({{"livestock.pasture", SavePtr{fold[1]}},
                                              {"livestock.timer", std::int64_t{12}}}));
        const auto ram = sheep(14, fields_of({{"livestock.pasture", SavePtr{fold[1]}}}));
        const auto stray = sheep(16, Fields{});
        // The fold was saved with an empty component so that the sheep could point at it. Its own
        // list can be added only now that their ids are known, again in the reverse of the placing
        // order.
        for (auto& field : fields_of({{"pasture.kind", f.ext("Template/Sheep.rsc")},
                                      {"pasture.animals", refs_of("animal", {ram[2], ewe[2]})},
                                      {"pasture.value_40", std::int32_t{6}}}))
            f.fields(fold[1]).push_back(field);

        // The post has no components, so the boat refers to index 0, the entity object itself,
        // unlike the herd and pasture links, which name components.
        const auto post = saved("Template/Post.rsc", {}, 20);
        saved("Template/Boat.rsc",
              {{"BoatComponent",
                fields_of({{"boat.post", SavePtr{post[0]}},
                           {"boat.dock", round_trip_triple(1, 1, 0)},
                           {"boat.dock_yaw", 90.0f},
                           {"boat.target", round_trip_triple(5, 5, 0)},
                           {"boat.index", std::int32_t{1}},
                           {"boat.route", list_of({fields_of({{"point", round_trip_triple(1, 2, 3)}}),
                                                   fields_of({{"point", round_trip_triple(4, 5, 6)}})})}})},
               {"StateMachineComponent", fields_of({{"machine.state", std::int32_t{2}}})},
               {"ModelComponent", fields_of({{"model.position", round_trip_triple(7, 8, 0)}})},
               {"CharacterComponent", Fields{}}},
              22);
        // This boat's record leaves out the post, the dock and the route, so the round trip also
        // covers a boat without them.
        saved("Template/Boat.rsc",
              {{"BoatComponent", fields_of({{"boat.target", round_trip_triple(9, 9, 0)}})},
               {"StateMachineComponent", fields_of({{"machine.state", std::int32_t{0}}})},
               {"ModelComponent", fields_of({{"model.position", round_trip_triple(30, 2, 0)}})},
               {"CharacterComponent", Fields{}}},
              24);

        // The town's lists name components, not entities. The stray is at index 2 because its
        // AnimalComponent comes first; the ewe and the ram are left out here and are listed by
        // their pasture.
        put(f.save.town, "town.herds", refs_of("entity", {herd[1]}));
        put(f.save.town, "town.populations", refs_of("entity", {land[1]}));
        put(f.save.town, "town.pastures", refs_of("entity", {fold[1]}));
        put(f.save.town, "town.livestock", refs_of("entity", {stray[2]}));
        complete_objects(f.save);
    }

    // The wildlife of `save` read into the kit town.
    game::Town& load(const LoadedSave& save) {
        // Reads into the town as the constructor left it: the entities are already placed, and
        // `entities` tells the loader which one each save object belongs to.
        TownLoad load(no_resources(), save, f.interning);
        load.entities = entities;
        load_wildlife(load, kit.town(), model);
        return kit.town();
    }
    // The kit town saved into a copy of `base`, linked to the base's objects.
    LoadedSave save(const LoadedSave& base) {
        SimState sim;
        // The town is lent to the simulation by a move and moved back before returning. The test
        // relies on this when it compares `w.kit.town()` after saving.
        sim.town.emplace(std::move(kit.town()));
        SaveLink& link = sim.save_link.emplace();
        // Sized to the placed entities before the loop fills it by entity id; it is `entities`
        // turned round, from entity to object.
        link.entity_objects.assign(sim.town->placed.size(), std::nullopt);
        for (const auto& [object, e] : entities) link.entity_objects[e] = object;
        LoadedSave out = base;
        const SaveCounts counts = town_save(sim, no_resources(), out);
        EXPECT_EQ(counts, SaveCounts{});
        kit.town() = std::move(*sim.town);
        return out;
    }
};

// Populations, herds and pastures are compared whole, animals and boats field by field. Of an
// animal's character only position and speed are checked, and of a boat's only the position, so a
// difference in another character field goes unnoticed here.
void expect_same_wildlife(const game::CharacterStore& got, const game::CharacterStore& want) {
    EXPECT_EQ(got.populations, want.populations);
    EXPECT_EQ(got.herds, want.herds);
    EXPECT_EQ(got.pasture_livestock, want.pasture_livestock);
    EXPECT_EQ(got.pasture_list, want.pasture_list);
    EXPECT_EQ(got.stray_livestock, want.stray_livestock);
    // With equal sizes, finding every wanted id in `got` means that both hold the same ids. A
    // missing id makes `at` throw.
    ASSERT_EQ(got.animals.size(), want.animals.size());
    for (const auto& [e, w] : want.animals) {
        const game::Animal& g = got.animals.at(e);
        EXPECT_EQ(std::tie(g.herd, g.owner, g.livestock_timer, g.template_index, g.timer, g.area, g.breed, g.flags,
                           g.home, g.age, g.life, g.size, g.male),
                  std::tie(w.herd, w.owner, w.livestock_timer, w.template_index, w.timer, w.area, w.breed, w.flags,
                           w.home, w.age, w.life, w.size, w.male))
            << "animal " << e;
        EXPECT_EQ(g.character.position, w.character.position) << "animal " << e;
        EXPECT_EQ(g.character.speed, w.character.speed) << "animal " << e;
    }
    ASSERT_EQ(got.boats.size(), want.boats.size());
    for (const auto& [e, w] : want.boats) {
        const game::TradeBoat& g = got.boats.at(e);
        EXPECT_EQ(std::tie(g.post, g.route, g.template_index, g.dock, g.dock_yaw, g.target, g.index, g.state),
                  std::tie(w.post, w.route, w.template_index, w.dock, w.dock_yaw, w.target, w.index, w.state))
            << "boat " << e;
        EXPECT_EQ(g.character.position, w.character.position) << "boat " << e;
    }
}

TEST(WildlifeRoundTrip, HerdsPasturesAndBoatsComeBackAndSaveToTheSameBytes) {
    WildSave w;
    game::Town& first = w.load(w.f.save);
    game::CharacterStore& c = first.characters;
    // These counts guard the `[0]` and `begin()` accesses below. The five animals are the stag,
    // the fawn, the ewe, the ram and the stray.
    ASSERT_EQ(c.populations.size(), 1u);
    ASSERT_EQ(c.herds.size(), 1u);
    ASSERT_EQ(c.animals.size(), 5u);
    ASSERT_EQ(c.boats.size(), 2u);
    ASSERT_EQ(c.pasture_livestock.size(), 1u);
    // The town lives on a little, so that the save has something to write.
    c.populations[0].clock = 99;
    // The new values differ from those in the save, such as cursor 3 to 0, target 300 to 301 and
    // rest 9 to 1000, so a field left as it was in the base would show up in the comparison.
    c.populations[0].cursor = 0;
    c.herds[0].target = 301;
    c.herds[0].moving = false;
    c.herds[0].rest = 1'000;
    for (auto& [e, animal] : c.animals) {
        animal.timer += 7;
        animal.character.position.x += 1.0f;
        // Only the ewe and the ram belong to a pasture; the deer and the stray keep their
        // livestock timers.
        if (animal.owner.kind == game::LivestockOwnerKind::Pasture) animal.livestock_timer += 3;
    }
    // A fresh WildSave starts its fold at capacity -1, so the 8 can reach the second town only
    // through the save.
    c.pasture_livestock.begin()->second.capacity = 8;
    for (auto& [e, boat] : c.boats) {
        boat.index = 0;
        boat.dock_yaw = 180.0f;
        boat.target = {3, 4, 0};
        boat.route.push_back({10, 11, 0});
    }

    // Written over the save the town was loaded from, so the object ids stay valid and
    // `deer_animal` still finds the stag.
    const LoadedSave saved = w.save(w.f.save);
    // The deer's flags word as it was stored: its home bit kept, breeding
    // not switched on.
    EXPECT_EQ(*formats::fields_find_path(saved.objects.at(w.deer_animal).fields, "base.flags"),
              SaveValue(std::uint32_t{0x004000C9}));

    // The same kit town read from the save the first one wrote.
    WildSave again;
    // The constructor makes the same entities and objects in the same order each time, so the
    // second town's `entities` fits the ids in a save written by the first.
    const game::Town& second = again.load(saved);
    expect_same_wildlife(second.characters, w.kit.town().characters);
    // Saving with `saved` as the base, from a town just read from it, must leave every byte as it
    // is.
    EXPECT_EQ(testkit::make_state_bytes(again.save(saved)), testkit::make_state_bytes(saved));
}

}  // namespace
}  // namespace hm::sim::test

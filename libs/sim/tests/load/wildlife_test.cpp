// The wildlife pass of a town load: kinds, populations, herds, animals,
// pastures, the town's wildlife lists and the trade boats.
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// The save holds a vector as a plain list of floats, and the boat test shows that a list of two is
// not taken as a point.
SaveValue triple(float x, float y, float z) { return std::vector<float>{x, y, z}; }

// A kit town whose templates carry the resource keys the save names, and a
// town model that records the kinds it was asked for: a population template
// gives its template an animal kind of full-size age 5, a livestock template
// one of age 0, a boat template a boat kind (but a raft none).
struct WildTown {
    testkit::TownKit kit{64};
    LoadFixture f;
    EntityIdMap entities;
    // The population loader takes a list of keys per call and the other two take one key, hence
    // the nested list here and the flat ones below.
    std::vector<std::vector<std::string>> population_calls;
    std::vector<std::string> livestock_calls, boat_calls;
    TownModelCalls model;
    // The entity object of the last saved entity.
    std::uint32_t last_object = 0;

    // The callbacks capture `this`, so a WildTown has to stay where it was built: in a copy they
    // would still write to the original's town and call lists.
    WildTown() {
        model.load_population_templates = [this](const formats::ResourceIndex&, const std::vector<std::string>& keys,
                                                 game::Town& town) {
            population_calls.push_back(keys);
            // An age of full size above 0 makes the size depend on the saved age: in the first
            // test age 0 gives 0.33 and age 12, past the 5, gives 1.0.
            for (const auto& key : keys) town.characters.animal_parameters[template_of(key)].maturity = 5.0f;
        };
        model.load_livestock_template = [this](const formats::ResourceIndex&, std::string_view key, game::Town& town) {
            livestock_calls.emplace_back(key);
            town.characters.animal_parameters[template_of(key)].maturity = 0.0f;
        };
        model.load_character_template = [this](const formats::ResourceIndex&, std::string_view key, game::Town& town) {
            // The call is recorded before the raft is turned away, so a test can tell a template
            // that was asked for and refused from one that was not asked for.
            boat_calls.emplace_back(key);
            if (key.find("Raft") != std::string_view::npos) return;
            const std::uint64_t t = template_of(key);
            // The 2.5 is what the boat test looks for in the restored character, as proof that its
            // values come from the template.
            town.templates[t].character_values = {2.5f, 1.0f};
            town.boat_characters[t] = formats::CharacterDescription{};
        };
    }

    // Finds the template by key and otherwise takes the index that kit.natural returns for it, so
    // repeated names share one template. These are indices into the kit town's templates, not into
    // the fixture's interned `templates`, which number separately.
    std::uint64_t template_of(std::string_view key) {
        auto& templates = kit.town().templates;
        for (std::uint64_t i = 0; i < templates.size(); ++i)
            if (templates[i].key == key) return i;
        return kit.natural(key);
    }
    // A saved entity of the template standing for a new placed entity on
    // cell (x, 1); returns the placed entity and the component ids.
    std::pair<game::EntityId, std::vector<std::uint32_t>> saved(
        std::string_view name, std::vector<std::pair<std::string_view, Fields>> components, std::int32_t x = 1) {
        // The save spells a path "Template/Boat.rsc" while the town's templates are keyed
        // "Template\Boat.rsc:resource", so the name is converted before the lookup.
        const game::EntityId e = kit.place(template_of(resource_path_key(name)), x, 1);
        auto ids = f.saved_entity(name, std::move(components));
        // The pass finds the placed entity of a saved object through this map. Component ids come
        // back in the order the components were given, and the tests rely on that when they index
        // them.
        entities[ids.first] = e;
        last_object = ids.first;
        return {e, ids.second};
    }
    game::Town& town() { return kit.town(); }
    // Runs the pass; returns its log.
    std::string run() {
        testkit::LogCapture log("hollenmark_sim::town::load::wildlife");
        TownLoad load(no_resources(), f.save, f.interning);
        // The entity map has to be in place before the pass runs, since the pass resolves saved
        // references to placed entities with it.
        load.entities = entities;
        load_wildlife(load, town(), model);
        return log.text();
    }
};

TEST(WildlifePass, PopulationsHerdsAndAnimals) {
    WildTown t;
    // The second cell lacks b and c, which read as 0, and stores a as a 16-bit value, which is
    // accepted: it comes back as {-1, 0, 0}.
    const auto cells = list_of({fields_of({{"a", std::int32_t{5}}, {"b", std::int32_t{1}}, {"c", std::int32_t{2}}}),
                                fields_of({{"a", std::int16_t{-1}}})});
    const auto [deer_land, deer_land_ids] =
        t.saved("Template/DeerLand.rsc", {{"PopulationComponent",
                                           fields_of({{"population.width", std::int32_t{2}}, {"population.cells", cells},
                                                      {"population.herd_width", std::int32_t{1}},
                                                      {"population.clock", std::int64_t{77}},
                                                      {"population.cursor", std::int8_t{3}}})}});
    // A second entity of the same population template loads its kinds once.
    t.saved("Template/DeerLand.rsc", {{"PopulationComponent", Fields{}}}, 3);
    // Herds name their population by the id of its component, not by the id of the entity object.
    const std::uint32_t population = deer_land_ids[0];

    // Animal objects come first so that the herds can name them.
    const auto animal = [&](std::string_view name, std::int32_t x, std::vector<std::pair<std::string_view, Fields>> more) {
        // The animal component goes in front, so ids[0] is always the AnimalComponent and ids[1]
        // the first extra one: the wild component of the young and the old animal, the character
        // component of the one with the lost stack.
        more.insert(more.begin(), {"AnimalComponent", Fields{}});
        return t.saved(name, std::move(more), x);
    };
    const auto [young, young_ids] = animal("Template/DeerLand.rsc", 5,
                                           {{"WildAnimalComponent", Fields{}},
                                            {"ModelComponent", fields_of({{"model.position", triple(-3.2f, 4.9f, 1.0f)},
                                                                          {"model.yaw", 45.0f},
                                                                          {"model.variant", std::int32_t{-3}},
                                                                          {"model.mesh", std::int32_t{4}}})},
                                            {"CharacterComponent", fields_of({{"character.direction", triple(0, 1, 0)},
                                                                              {"character.speed", 1.5f},
                                                                              {"character.flag_28", true}})}});
    const auto [old, old_ids] = animal("Template/DeerLand.rsc", 7, {{"WildAnimalComponent", Fields{}}});
    // No population, livestock or boat entity uses the wolf template, so nothing gives it an
    // animal kind. The animal is left out and counted under its template key.
    const auto [stranger, stranger_ids] = animal("Template/Wolf.rsc", 9, {});
    const auto [lost_stack, lost_stack_ids] = animal("Template/DeerLand.rsc", 11, {{"CharacterComponent", Fields{}}});
    // The stack names an object of a type that is no known action. The animal itself is still
    // restored, with an empty action stack, and the loss is counted as "stack: Unknown".
    const std::uint32_t unknown = t.f.object("Unknown", {});
    put(t.f.fields(lost_stack_ids[1]), "character.stack", list_of({fields_of({{"action", SavePtr{unknown}}})}));
    put(t.f.fields(lost_stack_ids[1]), "character.stack_top", std::int32_t{0});

    const auto animals = [](std::vector<std::uint32_t> ids) {
        std::vector<Fields> items;
        for (const auto id : ids) items.push_back(fields_of({{"animal", SavePtr{id}}}));
        return list_of(std::move(items));
    };
    // A herd lists its animals by their wild components. The id that leads nowhere is dropped,
    // leaving the young and the old one. The one byte for moving becomes a bool.
    const auto [herd, herd_ids] = t.saved(
        "Template/DeerHerd.rsc",
        {{"HerdComponent", fields_of({{"herd.population", SavePtr{population}},
                                      {"herd.animals", animals({young_ids[1], old_ids[1], kNoSuchObject})},
                                      {"herd.index", std::int32_t{2}}, {"herd.target", std::int32_t{300}},
                                      {"herd.moving", std::int8_t{1}}, {"herd.rest", std::int64_t{9}},
                                      {"herd.regrow", std::int64_t{10}}})}},
        13);
    // Herds whose population was not loaded: none named, and a herd's own id.
    t.saved("Template/DeerHerd.rsc", {{"HerdComponent", Fields{}}}, 15);
    const auto [orphan, orphan_ids] =
        t.saved("Template/DeerHerd.rsc", {{"HerdComponent", fields_of({{"herd.population", SavePtr{herd_ids[0]}}})}}, 17);
    // The links from animal to herd are set afterwards because each side needs the other's ids.
    // They are read apart from the herd's own list: the old animal names the orphan, so it ends up
    // without a herd although the first herd still lists it.
    put(t.f.fields(young_ids[1]), "wild.herd", SavePtr{herd_ids[0]});
    put(t.f.fields(old_ids[1]), "wild.herd", SavePtr{orphan_ids[0]});
    put(t.f.fields(young_ids[0]), "animal.age", 0.0f);
    put(t.f.fields(old_ids[0]), "animal.age", 12.0f);
    // The x of 0x12345 does not fit the area's 16 bits and keeps its low half, 0x2345, while -2
    // passes unchanged. The flags keep their full width: 0x400001 comes back whole.
    const Entries rect = {{"animal.x", std::int32_t{0x12345}}, {"animal.y", std::int32_t{-2}},
                                   {"animal.w", std::int32_t{3}}, {"animal.h", std::int32_t{4}},
                                   {"base.flags", std::int32_t{0x400001}}, {"animal.home", std::int32_t{44}},
                                   {"animal.timer", std::int64_t{55}}, {"animal.male", true},
                                   {"animal.life", 8.5f}, {"animal.breed", std::int64_t{66}}};
    for (const auto& [path, value] : rect) put(t.f.fields(young_ids[0]), path, value);

    const std::string log = t.run();
    const game::CharacterStore& s = t.town().characters;

    // One call with one key, although two entities share the template. Both entities still get a
    // population of their own.
    EXPECT_ELEMENTS(t.population_calls, {"Template\\DeerLand.rsc:resource"});
    ASSERT_EQ(s.populations.size(), 2u);
    const game::Population& p = s.populations[0];
    EXPECT_ELEMENTS(p.cells, game::PopulationCell{5, 1, 2}, game::PopulationCell{-1, 0, 0});
    EXPECT_EQ(p.entity, deer_land);
    EXPECT_EQ(p.template_index, t.town().placed[deer_land].template_index);
    EXPECT_EQ(std::tuple(p.clock, p.width, p.herd_width, p.cursor), std::tuple(77, 2, 1, 3));

    ASSERT_EQ(s.herds.size(), 1u);
    const game::Herd& h = s.herds[0];
    EXPECT_ELEMENTS(h.animals, young, old);
    // The herd's population is an index into `populations`, 0 for the first one restored, and not
    // an entity id.
    EXPECT_EQ(std::tuple(h.entity, h.population, h.rest, h.regrow, h.index, h.target, h.moving),
              std::tuple(herd, std::uint64_t{0}, 9, 10, 2, 300, true));

    ASSERT_EQ(s.animals.size(), 3u);
    const game::Animal& y = s.animals.at(young);
    EXPECT_EQ(y.herd, std::optional<std::uint64_t>(0));
    EXPECT_EQ(y.owner.kind, game::LivestockOwnerKind::Wild);
    EXPECT_FLOAT_EQ(y.size, 0.33f);
    EXPECT_FLOAT_EQ(y.character.scale, 0.33f);
    EXPECT_EQ(y.character.position, (game::Vec3{-3.2f, 4.9f, 1.0f}));
    EXPECT_EQ(y.character.turn.displayed_yaw, 45.0f);
    EXPECT_EQ(y.character.direction, (game::Vec3{0, 1, 0}));
    EXPECT_EQ(std::tuple(y.character.speed, y.character.flag_28), std::tuple(1.5f, std::uint8_t{1}));
    // No animation layers were saved for this animal, yet it gets one layer at normal speed.
    ASSERT_EQ(y.character.animations.layers.size(), 1u);
    EXPECT_EQ(y.character.animations.layers[0].speed, 1.0f);
    EXPECT_EQ(y.area, (game::AnimalArea{0x2345, -2, 3, 4}));
    // The saved variant of -3 reads as 0, since the field is unsigned and a plain cast would give
    // a huge index. The mesh number 4 is taken as it is.
    EXPECT_EQ(std::tuple(y.flags, y.home, y.timer, y.male, y.life, y.breed, y.variant, y.model),
              std::tuple(0x400001u, 44, 55, true, 8.5f, 66, std::uint64_t{0}, std::uint64_t{4}));
    // Its herd was not restored: no herd. Past the full-size age: full size.
    const game::Animal& o = s.animals.at(old);
    EXPECT_EQ(o.herd, std::nullopt);
    EXPECT_EQ(o.size, 1.0f);
    // Without a model component the position comes from the placed entity.
    EXPECT_EQ(o.character.position, t.town().placed[old].position);
    EXPECT_TRUE(s.animals.at(lost_stack).character.actions.levels.empty());
    EXPECT_FALSE(s.animals.contains(stranger));

    // The counts cover what was restored, and the second line gathers what was left out by reason.
    // The two dropped herds share one entry, and the backslash of the key is printed escaped.
    EXPECT_EQ(log,
              "info wildlife: 2 populations, 1 herds, 3 animals, 0 boats\n"
              "warning wildlife not restored: {\"Template\\\\Wolf.rsc:resource\": 1, "
              "\"herd without a population\": 2, \"stack: Unknown\": 1}\n");
}

TEST(WildlifePass, LivestockPasturesAndTownLists) {
    WildTown t;
    const auto [fold, fold_ids] = t.saved("Template/Fold.rsc", {{"PastureComponent", Fields{}}}, 2);
    const auto [field, field_ids] = t.saved("Template/Field.rsc", {{"PastureComponent", Fields{}}}, 4);
    // This creates a record for the fold and leaves the field without one. The -1 is a marker that
    // the saved capacity has to overwrite.
    t.town().characters.pasture_livestock[fold].capacity = -1;
    const auto sheep = [&](std::int32_t x, Fields livestock) {
        return t.saved("Template/Sheep.rsc", {{"AnimalComponent", Fields{}}, {"LivestockComponent", std::move(livestock)}}, x);
    };
    const auto [penned, penned_ids] =
        sheep(6, fields_of({{"livestock.pasture", SavePtr{fold_ids[0]}}, {"livestock.timer", std::int64_t{12}}}));
    const auto [stray, stray_ids] = sheep(8, Fields{});
    const auto [lost, lost_ids] = sheep(10, fields_of({{"livestock.pasture", SavePtr{kNoSuchObject}}}));
    // The animals are named by their livestock components. The values 6 and 7 differ so that the
    // capacity check can tell them apart: it expects 6, from value_40.
    const auto pasture = [&](std::string_view kind) {
        return fields_of({{"pasture.kind", t.f.ext(kind)},
                          {"pasture.animals", list_of({fields_of({{"animal", SavePtr{penned_ids[1]}}}),
                                                       fields_of({{"animal", SavePtr{kNoSuchObject}}})})},
                          {"pasture.value_40", std::int32_t{6}}, {"pasture.value_44", std::int32_t{7}}});
    };
    for (auto& field : pasture("Template/Sheep.rsc")) t.f.fields(fold_ids[0]).push_back(field);
    // Inside the loop `field` is a saved field and hides the entity id of the same name, which the
    // check near the end of the test uses again.
    for (auto& field : pasture("Template/Goat.rsc")) t.f.fields(field_ids[0]).push_back(field);
    put(t.f.save.town, "town.pastures", list_of({fields_of({{"entity", SavePtr{fold_ids[0]}}})}));
    // The town's list of strays is read from the save and not gathered from the owners: the lost
    // sheep is a stray too, but it is not listed here and so does not appear in it.
    put(t.f.save.town, "town.livestock",
        list_of({fields_of({{"entity", SavePtr{stray_ids[1]}}}), fields_of({{"entity", SavePtr{kNoSuchObject}}})}));

    const std::string log = t.run();
    const game::CharacterStore& s = t.town().characters;

    // Three sheep ask for their template once. The goat is named as a pasture's kind but no goat
    // was saved, so it is not asked for.
    EXPECT_ELEMENTS(t.livestock_calls, "Template\\Sheep.rsc:resource");
    const game::Animal& p = s.animals.at(penned);
    EXPECT_EQ(p.owner, (game::LivestockOwner{game::LivestockOwnerKind::Pasture, fold}));
    EXPECT_EQ(p.livestock_timer, 12);
    EXPECT_EQ(p.size, 1.0f);  // a kind of full-size age 0
    EXPECT_EQ(s.animals.at(stray).owner.kind, game::LivestockOwnerKind::Stray);
    // A pasture that cannot be found leaves the sheep a stray, just as if none had been named, and
    // the log below carries no warning about it.
    EXPECT_EQ(s.animals.at(lost).owner.kind, game::LivestockOwnerKind::Stray);
    const game::PastureLivestock& record = s.pasture_livestock.at(fold);
    EXPECT_EQ(record.livestock_template, std::optional<std::uint64_t>(0));
    EXPECT_ELEMENTS(t.f.templates, "Template\\Sheep.rsc:resource", "Template\\Goat.rsc:resource");
    EXPECT_ELEMENTS(record.animals, penned);
    EXPECT_EQ(record.capacity, 6);
    // A pasture without a record leaves nothing behind (the goat template
    // is interned on the way).
    EXPECT_FALSE(s.pasture_livestock.contains(field));
    EXPECT_ELEMENTS(s.pasture_list, fold);
    EXPECT_ELEMENTS(s.stray_livestock, stray);
    EXPECT_EQ(log, "info wildlife: 0 populations, 0 herds, 3 animals, 0 boats\n");
}

TEST(WildlifePass, Boats) {
    WildTown t;
    const auto [post, post_ids] = t.saved("Template/Post.rsc", {}, 20);
    // The post has no components, so its object id is the one way to name it. It has to be kept
    // here, before the next saved() call replaces last_object.
    const std::uint32_t post_object = t.last_object;
    // The middle point of the route has two floats and is skipped, while the points around it stay
    // in order. No dock and no target are saved: the dock becomes the zero vector and the target
    // the boat's own position, (7, 8, 9).
    const auto [moored, moored_ids] =
        t.saved("Template/Boat.rsc",
                {{"BoatComponent", fields_of({{"boat.post", SavePtr{post_object}},
                                              {"boat.dock_yaw", 90.0f}, {"boat.index", std::int32_t{2}},
                                              {"boat.route", list_of({fields_of({{"point", triple(1, 2, 3)}}),
                                                                      fields_of({{"point", std::vector<float>{1, 2}}}),
                                                                      fields_of({{"point", triple(4, 5, 6)}})})}})},
                 {"StateMachineComponent", fields_of({{"machine.state", std::int32_t{0x102}}})},
                 {"ModelComponent", fields_of({{"model.position", triple(7, 8, 9)}})},
                 {"CharacterComponent", Fields{}}},
                22);
    const std::uint32_t unknown = t.f.object("Unknown", {});
    put(t.f.fields(moored_ids[3]), "character.stack", list_of({fields_of({{"action", SavePtr{unknown}}})}));
    put(t.f.fields(moored_ids[3]), "character.stack_top", std::int32_t{0});
    // The opposite case: dock and target are saved, but there is no model, state machine or
    // character component. The position then comes from the placed entity and the state is
    // SailingIn.
    const auto [sailing, sailing_ids] = t.saved(
        "Template/Boat.rsc",
        {{"BoatComponent", fields_of({{"boat.dock", triple(1, 1, 1)}, {"boat.target", triple(5, 5, 0)}})}}, 24);
    // A boat template the town model cannot read has no kind: skipped.
    const auto [raft, raft_ids] = t.saved("Template/Raft.rsc", {{"BoatComponent", Fields{}}}, 26);

    const std::string log = t.run();
    const auto& boats = t.town().characters.boats;

    // Two boats of one template lead to one call. The raft is asked for as well, but without a
    // kind it yields no boat.
    EXPECT_ELEMENTS(t.boat_calls, "Template\\Boat.rsc:resource", "Template\\Raft.rsc:resource");
    ASSERT_EQ(boats.size(), 2u);
    const game::TradeBoat& m = boats.at(moored);
    EXPECT_EQ(m.post, std::optional(post));
    EXPECT_EQ(m.character.values.values[0], 2.5f);
    EXPECT_EQ(m.character.position, (game::Vec3{7, 8, 9}));
    EXPECT_EQ(m.character.scale, 1.0f);
    // The boat is kept with an empty action stack, as the animal with the lost stack was.
    EXPECT_TRUE(m.character.actions.levels.empty());
    EXPECT_EQ(m.dock, (game::Vec3{}));
    EXPECT_EQ(m.target, (game::Vec3{7, 8, 9}));
    EXPECT_ELEMENTS(m.route, game::Vec3{1, 2, 3}, game::Vec3{4, 5, 6});
    EXPECT_EQ(std::tuple(m.dock_yaw, m.index, m.state), std::tuple(90.0f, 2, game::BoatState::Docked));
    const game::TradeBoat& s = boats.at(sailing);
    EXPECT_EQ(s.post, std::nullopt);
    EXPECT_EQ(s.dock, (game::Vec3{1, 1, 1}));
    EXPECT_EQ(s.target, (game::Vec3{5, 5, 0}));
    EXPECT_EQ(s.character.position, t.town().placed[sailing].position);
    EXPECT_EQ(s.state, game::BoatState::SailingIn);
    // Neither the skipped raft nor the boat's lost stack is reported.
    EXPECT_EQ(log, "info wildlife: 0 populations, 0 herds, 0 animals, 2 boats\n");
}

}  // namespace
}  // namespace hm::sim::test

// The town's animal, herd, population and livestock kinds, read from their
// templates' component descriptions in generated packages.
#include <gtest/gtest.h>

#include "hm/sim/model/animal_kinds.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"

namespace hm::sim {
namespace {

using formats::ResourceIndex;
using testkit::put_template;
using testkit::ResourceSet;
using testkit::TemplateObject;

// Each value set here is checked as its own field in the registered AnimalParameters: word_1 (5)
// arrives as home_size, word_2 (12) as area_per_animal, value_1 to value_4 as life, life_spread,
// maturity and breed_interval, and flag as turn_when_idle. The numbers differ, so that two swapped
// fields would show.
TemplateObject animal_object(std::vector<std::string> yields = {}) {
    formats::AnimalDescription d;
    d.references = std::move(yields);
    d.word_1 = 5;
    d.word_2 = 12;
    d.value_1 = 8.0f;
    d.value_2 = 1.5f;
    d.value_3 = 2.0f;
    d.value_4 = 0.75f;
    d.flag = true;
    return {"animal", testkit::make_animal_description(d)};
}
// The 0.6 comes out as the radius of the animal's parameters, so registering an animal kind has to
// read this part as well as the animal part.
TemplateObject character_object() {
    formats::CharacterDescription d;
    d.float_1 = 0.6f;
    return {"character", testkit::make_character_description(d)};
}
// The larger bound comes first, in word_1, and the smaller in word_2. word_3 (9) is checked as
// roam_size and value_3 (2.0) as regrow_period.
TemplateObject herd_object(std::string animal, std::uint32_t max, std::uint32_t min) {
    formats::HerdDescription d;
    d.reference = std::move(animal);
    d.word_1 = max;
    d.word_2 = min;
    d.value_1 = 1.0f;
    d.value_2 = 0.5f;
    d.word_3 = 9;
    d.value_3 = 2.0f;
    return {"herd", testkit::make_herd_description(d)};
}
// Despite its name, the animal_template field carries the path of a herd template here; the animal
// is reached only through that herd.
TemplateObject population_object(std::optional<std::string> herd) {
    formats::PopulationDescription d;
    d.word_0 = 4;
    d.word_1 = 16;
    d.word_2 = 0x4;
    d.word_3 = 0x20;
    d.flag_a = true;
    d.word_4 = 10;
    d.word_5 = 3;
    d.flag_b = true;
    d.animal_template = std::move(herd);
    d.label = "deer";
    return {"population", testkit::make_description(d)};
}
// The animal_template field holds the path of the produce here, not of an animal. The 0.5 is
// checked as produce_period and the 7 as limit_category.
TemplateObject livestock_object(std::optional<std::string> produce) {
    formats::LivestockDescription d;
    d.animal_template = std::move(produce);
    d.yield_interval = 0.5f;
    d.material_category = 7;
    return {"livestock", testkit::make_description(d, 1)};
}

TEST(AnimalKinds, ComponentReferencesAndTheirNames) {
    ResourceSet set;
    formats::ComponentDescription d;
    // The name of a reference is the text after its last colon, so "A:b:character" gives
    // "character", and a path without a colon is its own name. The empty entry yields no
    // reference: four components give three.
    d.components = {std::string("Wild\\Deer.rsc:animal"), std::nullopt, std::string("plain"),
                    std::string("A:b:character")};
    set.put("Wild\\Deer.rsc:resource", testkit::make_component_description(d));
    const ResourceIndex index = set.mount();
    const std::vector<ComponentRef> want{
        {"animal", "Wild\\Deer.rsc:animal"}, {"plain", "plain"}, {"character", "A:b:character"}};
    // The path is asked for with a forward slash and no suffix, though it was stored with a
    // backslash and ":resource"; the lookup has to treat both as the same resource.
    EXPECT_EQ(template_component_refs(index, "Wild/Deer.rsc"), want);
    EXPECT_TRUE(template_component_refs(index, "Wild/Missing.rsc").empty());
}

TEST(AnimalKinds, AnAnimalKindNeedsItsAnimalAndCharacterParts) {
    ResourceSet set;
    put_template(set, "Good/Meat.rsc", 0, {});
    put_template(set, "Wild/Deer.rsc", 2, {animal_object({"Good\\Meat.rsc", "", "Good\\None.rsc"}), character_object()});
    put_template(set, "Wild/Ghost.rsc", 2, {animal_object()});
    const ResourceIndex index = set.mount();
    game::Town town;
    const auto deer = template_index(index, "Wild/Deer.rsc", town.templates);
    const auto ghost = template_index(index, "Wild/Ghost.rsc", town.templates);
    // Ghost gets an index too, because its template exists. That it has no character part matters
    // only when the kind is registered.
    ASSERT_TRUE(deer && ghost);
    // The group is put in by hand before any registration, so that the last check can tell whether
    // registering clears groups it does not own.
    town.character_animation_groups[std::pair<std::uint64_t, std::uint64_t>{*deer, 5}] = std::make_shared<game::AnimationGroupData>();
    register_animal_kind(index, "Wild/Deer.rsc", *deer, town);
    register_animal_kind(index, "Wild/Ghost.rsc", *ghost, town);
    EXPECT_FALSE(town.characters.animal_parameters.contains(*ghost));
    const game::AnimalParameters& p = town.characters.animal_parameters.at(*deer);
    EXPECT_EQ(p.home_size, 5);
    EXPECT_EQ(p.area_per_animal, 12);
    EXPECT_EQ(p.life, 8.0f);
    EXPECT_EQ(p.life_spread, 1.5f);
    EXPECT_EQ(p.maturity, 2.0f);
    EXPECT_EQ(p.breed_interval, 0.75f);
    EXPECT_EQ(p.idle_time, 4.0f);
    EXPECT_TRUE(p.turn_when_idle);
    EXPECT_EQ(p.radius, 0.6f);
    ASSERT_EQ(p.templates.size(), 1u);  // the empty and the missing path are skipped
    // The parameters hold indices into town.templates, not paths. The key found there has the full
    // form with ":resource", although the yield was given without it.
    EXPECT_EQ(town.templates[p.templates[0]].key, "Good\\Meat.rsc:resource");
    // Registering again replaces the parameters; groups of other variants stay.
    town.characters.animal_parameters[*deer].life = 99.0f;
    // The life of 99 set by hand must give way to the template's 8, which shows that the entry is
    // overwritten and not merely left alone when present.
    register_animal_kind(index, "Wild/Deer.rsc", *deer, town);
    EXPECT_EQ(town.characters.animal_parameters.at(*deer).life, 8.0f);
    EXPECT_TRUE(town.character_animation_groups.contains(std::pair<std::uint64_t, std::uint64_t>{*deer, 5}));
}

TEST(AnimalKinds, ALivestockKindIsRegisteredOnce) {
    ResourceSet set;
    put_template(set, "Good/Wool.rsc", 0, {});
    put_template(set, "Farm/Sheep.rsc", 2,
                 {animal_object(), character_object(), livestock_object("Good\\Wool.rsc")});
    put_template(set, "Farm/Goat.rsc", 2, {animal_object(), character_object()});
    const ResourceIndex index = set.mount();
    game::Town town;
    // One call with a path does the whole work: it finds the template's index, registers the
    // animal kind and then the livestock kind, both under that same index.
    const auto sheep = ensure_livestock_kind(index, "Farm/Sheep.rsc", town);
    ASSERT_TRUE(sheep);
    const game::LivestockParameters& l = town.characters.livestock_parameters.at(*sheep);
    ASSERT_TRUE(l.produce_template);
    EXPECT_EQ(town.templates[*l.produce_template].key, "Good\\Wool.rsc:resource");
    EXPECT_EQ(l.produce_period, 0.5f);
    EXPECT_EQ(l.limit_category, 7);
    // The second call finds the kind and registers nothing again.
    town.characters.animal_parameters.erase(*sheep);
    // The animal entry was erased just before, so a second registration would bring it back. The
    // same index with the entry still gone proves the early return.
    EXPECT_EQ(ensure_livestock_kind(index, "Farm/Sheep.rsc", town), sheep);
    EXPECT_FALSE(town.characters.animal_parameters.contains(*sheep));
    // Without a livestock part: no kind, but the animal stays registered.
    const auto goat = ensure_livestock_kind(index, "Farm/Goat.rsc", town);
    EXPECT_FALSE(goat);
    // The sheep's entry was erased above, so the one that remains is the goat's, made before the
    // livestock part was found to be absent.
    EXPECT_EQ(town.characters.animal_parameters.size(), 1u);
    EXPECT_FALSE(ensure_livestock_kind(index, "Farm/Nothing.rsc", town));
}

TEST(AnimalKinds, PopulationsWithTheirHerdsAndAnimals) {
    ResourceSet set;
    put_template(set, "Wild/Deer.rsc", 2, {animal_object(), character_object()});
    put_template(set, "Wild/DeerHerd.rsc", 3, {herd_object("Wild\\Deer.rsc", 6, 3)});
    put_template(set, "Wild/DeerLand.rsc", 4, {population_object("Wild\\DeerHerd.rsc")});
    put_template(set, "Wild/Bare.rsc", 3, {});
    put_template(set, "Wild/BareLand.rsc", 4, {population_object("Wild\\Bare.rsc")});
    // Same animal as the good herd but with the bounds reversed, a maximum of 2 below a minimum of
    // 5.
    put_template(set, "Wild/Crossed.rsc", 3, {herd_object("Wild\\Deer.rsc", 2, 5)});
    put_template(set, "Wild/CrossedLand.rsc", 4, {population_object("Wild\\Crossed.rsc")});
    put_template(set, "Wild/Empty.rsc", 4, {});
    const ResourceIndex index = set.mount();
    game::Town town;
    testkit::LogCapture log("hollenmark_sim::town");
    // Five paths give three indices. Empty has no population part and Missing has no template, so
    // neither takes a place in the result: got[1] belongs to BareLand and got[2] to CrossedLand.
    const std::vector<std::uint64_t> got = register_populations(
        index, {"Wild/DeerLand.rsc", "Wild/Empty.rsc", "Wild/Missing.rsc", "Wild/BareLand.rsc", "Wild/CrossedLand.rsc"},
        town);
    ASSERT_EQ(got.size(), 3u);
    const game::PopulationParameters& p = town.characters.population_parameters.at(got[0]);
    EXPECT_TRUE(p.has_herds);
    EXPECT_EQ(town.templates[p.herd_template].key, "Wild\\DeerHerd.rsc:resource");
    EXPECT_EQ(p.name, "deer");
    EXPECT_EQ(p.cell_size, 4);
    EXPECT_EQ(p.herd_size, 16);
    EXPECT_EQ(p.counted_types, 0x4u);
    EXPECT_EQ(p.blocking_types, 0x20u);
    EXPECT_TRUE(p.occupied_blocks);
    EXPECT_EQ(p.capacity, 10);
    EXPECT_EQ(p.regrowth, 3);
    EXPECT_TRUE(p.resurvey);
    // Herd parameters are keyed by the herd's own template index, which the population holds in
    // herd_template, and not by the population's index.
    const game::HerdParameters& h = town.characters.herd_parameters.at(p.herd_template);
    EXPECT_EQ(h.max_size, 6);
    EXPECT_EQ(h.min_size, 3);
    EXPECT_EQ(h.roam_size, 9);
    EXPECT_EQ(h.regrow_period, 2.0f);
    // Registering the population reached down through its herd to the animal, which no call in
    // this test registers directly.
    EXPECT_TRUE(town.characters.animal_parameters.contains(h.animal_template));
    // A herd template without a herd part: the population keeps it, with no
    // herd entry.
    const game::PopulationParameters& bare = town.characters.population_parameters.at(got[1]);
    EXPECT_TRUE(bare.has_herds);
    EXPECT_FALSE(town.characters.herd_parameters.contains(bare.herd_template));
    // Herds of at most 2 but at least 5 animals are refused, with a warning.
    const game::PopulationParameters& crossed = town.characters.population_parameters.at(got[2]);
    EXPECT_FALSE(town.characters.herd_parameters.contains(crossed.herd_template));
    // The warning gives the maximum first and then the minimum, the order in which herd_object
    // takes them.
    EXPECT_NE(log.text().find("herds of at most 2 but at least 5 animals; no herds"), std::string::npos);
}

}  // namespace
}  // namespace hm::sim

// Deer land, a deer herd and a deer in a package: a population template whose
// herds are of the herd template, whose animals are deer.
#pragma once

#include <string>

#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/template_builders.hpp"

namespace hm::sim::test {

inline constexpr const char* kDeerLand = "Wild/DeerLand.rsc";
inline constexpr const char* kDeerHerd = "Wild/DeerHerd.rsc";
inline constexpr const char* kDeer = "Wild/Deer.rsc";

// Deer live 40 months, are full-sized at 2; herds of 2 to 4 on 4-cell
// squares that count every cell type.
inline void put_deer_templates(testkit::ResourceSet& set) {
    formats::AnimalDescription animal;
    animal.word_1 = 4;
    animal.word_2 = 8;
    animal.value_1 = 40.0f;
    animal.value_3 = 2.0f;
    animal.value_4 = 1.0f;
    testkit::put_template(set, kDeer, 2,
                          {{"animal", testkit::make_animal_description(animal)},
                           {"character", testkit::make_character_description(formats::CharacterDescription{})}});
    formats::HerdDescription herd;
    herd.reference = std::string("Wild\\Deer.rsc");
    herd.word_1 = 4;
    herd.word_2 = 2;
    herd.value_1 = 1.0f;
    herd.word_3 = 3;
    herd.value_3 = 1.0f;
    testkit::put_template(set, kDeerHerd, 2, {{"herd", testkit::make_herd_description(herd)}});
    formats::PopulationDescription population;
    population.word_0 = 4;
    population.word_1 = 8;
    population.word_2 = 0xFFFFFFFFu;
    population.word_4 = 3;
    population.word_5 = 1;
    population.animal_template = "Wild\\DeerHerd.rsc";
    population.label = "deer";
    testkit::put_template(set, kDeerLand, 2, {{"population", testkit::make_description(population)}});
}

}  // namespace hm::sim::test

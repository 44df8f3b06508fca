// The fixture town of the test kit moved into a simulation, ready to save.
#pragma once

#include "hm/core/scheduler.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {

// The fixture town in a simulation, its placed entities and citizens in the
// scheduler as the town model registers them, with a template resource for
// every template of the town and the citizens'.
struct FixtureSim {
    testkit::TownKit kit = testkit::fixture_town(50);
    SimState sim;
    formats::ResourceIndex resources;

    FixtureSim() {
        // Some life first, so that citizens carry goods, walk and work.
        testkit::FrameTables tables;
        testkit::run_town_steps(kit, tables, 600);
        sim.rng = kit.rng();
        sim.town = std::move(kit.town());
        game::Town& town = *sim.town;
        core::Scheduler& s = sim.scheduler;
        for (std::size_t i = 0; i < town.placed.size(); ++i) {
            if (town.placed[i].alive == 0) continue;
            const std::uint64_t b = town.placed[i].bucket;
            EXPECT_TRUE(core::schedule_components(s, i, i, b <= 4 ? b : core::kBucketUnvisited));
        }
        for (std::size_t k = 0; k < town.citizens.size(); ++k) {
            s.extra_slots.push_back({game::kFirstCitizenAgent + k, 1, s.buckets[1].size(), 0, true});
            s.buckets[1].push_back(core::kExtraSlotBase + k);
        }
        s.clock = 123456;
        std::vector<std::pair<std::string, Bytes>> entries{
            {"Template/Citizen_resource.crs",
             component_list({"Template/Citizen.rsc:citizen", "Template/Citizen.rsc:ai", "Template/Citizen.rsc:character",
                             "Template/Citizen.rsc:model", "Template/Citizen.rsc:storage", "Template/Citizen.rsc:icon"})},
            {"Template/Citizen_citizen.crs", description("CitizenDescription")},
            {"Template/Citizen_ai.crs", description("CitizenAIDescription")},
            {"Template/Citizen_character.crs", description("CharacterDescription")},
            {"Template/Citizen_model.crs", description("ModelDescription")},
            {"Template/Citizen_storage.crs", description("StorageDescription")},
            {"Template/Citizen_icon.crs", description("StatusIconDescription")},
            {"Template/Building_map.crs", description("MapDescription")},
            {"Template/Building_model.crs", description("ModelDescription")},
            {"Template/Building_residence.crs", description("ResidenceDescription")},
        };
        for (const game::EntityTemplate& t : town.templates) {
            entries.emplace_back(formats::pkg_resource_key(slash_path(resource_path_key(t.key))),
                                 component_list({"Template/Building.rsc:map", "Template/Building.rsc:model",
                                                 "Template/Building.rsc:residence"}));
        }
        resources = index_of(entries);
    }
};

}  // namespace hm::sim::save_test

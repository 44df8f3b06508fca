// A town and the save it was loaded from, built side by side in a few calls:
// each placed entity or citizen of the town gets its saved objects and its
// entry in the save link, as a loaded town has them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/package.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::sim::save_test {

using formats::Fields;
using formats::SaveBlock;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;
using Bytes = std::vector<std::uint8_t>;

inline formats::ResourceIndex index_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
    testkit::PkgFile pkg;
    for (const auto& [name, bytes] : entries) testkit::add_entry(pkg, name, bytes);
    auto p = formats::pkg_parse_header(testkit::write_package(pkg));
    EXPECT_TRUE(p) << p.error().to_string();
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*p));
    return index;
}

// A ComponentDescription resource naming the given component resources.
inline Bytes component_list(const std::vector<std::optional<std::string>>& names) {
    return testkit::make_resource("ComponentDescription", 0, [&](testkit::CrsBuilder& b) { b.u32(1).refs(names); });
}

// A description resource of the given type with an empty body (only its
// header's type id matters to the saver).
inline Bytes description(std::string_view type) {
    return testkit::make_resource(type, 0, [](testkit::CrsBuilder&) {});
}

struct World {
    SimState sim;
    LoadedSave save = testkit::make_minimal_state();
    formats::ResourceIndex resources;

    World() {
        sim.town.emplace();
        sim.save_link.emplace();
    }
    game::Town& town() { return *sim.town; }
    SaveLink& link() { return *sim.save_link; }

    std::uint64_t add_template(std::string key, bool fixed = false) {
        game::EntityTemplate t;
        t.key = std::move(key);
        t.fixed_orientation = fixed;
        town().templates.push_back(std::move(t));
        return town().templates.size() - 1;
    }

    // A placed entity of the town with a saved entity holding the components,
    // linked; returns the entity object's id.
    std::uint32_t entity(const game::PlacedEntity& e, std::initializer_list<std::string_view> components,
                         std::uint32_t scheduler_class = 0) {
        town().placed.push_back(e);
        const std::uint32_t id = testkit::add_save_entity(save, components, scheduler_class);
        link().entity_objects.push_back(id);
        return id;
    }
    // A placed entity that the save does not hold.
    game::EntityId unsaved(const game::PlacedEntity& e) {
        town().placed.push_back(e);
        link().entity_objects.push_back(std::nullopt);
        return town().placed.size() - 1;
    }

    // A citizen with all its records, saved as an entity of the usual citizen
    // components; returns the CitizenComponent's id.
    std::uint32_t citizen(const game::CitizenBase& base = {},
                          std::initializer_list<std::string_view> components = {
                              "CitizenComponent", "CitizenAIComponent", "CharacterComponent", "ModelComponent",
                              "StorageComponent", "StatusIconComponent"}) {
        game::Town& t = town();
        t.citizens.push_back(base);
        t.agents.citizen_records.emplace_back();
        t.agents.character_records.emplace_back();
        t.agents.ai_records.emplace_back();
        t.agents.order.push_back(t.citizens.size() - 1);
        const std::uint32_t entity = testkit::add_save_entity(save, components, 1);
        const std::uint32_t citizen = testkit::save_component(save, entity, "CitizenComponent");
        link().citizen_objects.push_back(citizen);
        return citizen;
    }
    game::CitizenRecord& record(std::size_t k) { return town().agents.citizen_records[k]; }
    game::CharacterRecord& character(std::size_t k) { return town().agents.character_records[k]; }

    std::uint32_t component(std::uint32_t entity, std::string_view type) {
        return testkit::save_component(save, entity, type);
    }
    // The entity object of a citizen's CitizenComponent.
    std::uint32_t entity_of(std::uint32_t citizen_component) {
        return *formats::fields_get_ptr(fields(citizen_component), "base.entity");
    }
    Fields& fields(std::uint32_t id) { return save.objects.at(id).fields; }
    const SaveValue& at(std::uint32_t id, std::string_view path) {
        const SaveValue* v = formats::fields_find_path(fields(id), path);
        EXPECT_NE(v, nullptr) << path;
        static const SaveValue kMissing = std::string("<missing>");
        return v != nullptr ? *v : kMissing;
    }

    SaveCounts run() { return town_save(sim, resources, save); }
    SaveContext context() { return make_save_context(sim, resources, save); }
};

inline game::PlacedEntity placed(std::uint64_t template_index = 0) {
    game::PlacedEntity e;
    e.template_index = template_index;
    return e;
}

// The save's resource id of a name.
inline std::uint32_t ref_id(World& w, std::string_view name) {
    return build_resource_lookup(w.save).at(resource_path_key(name));
}

inline const std::vector<Fields>& items(const SaveValue& v) {
    static const std::vector<Fields> kNone;
    const auto* list = std::get_if<SaveList>(&v);
    EXPECT_NE(list, nullptr) << formats::save_value_debug(v);
    return list != nullptr ? list->items : kNone;
}

inline std::vector<std::optional<std::uint32_t>> refs(const SaveValue& list, std::string_view name) {
    std::vector<std::optional<std::uint32_t>> out;
    for (const Fields& item : items(list)) out.push_back(formats::fields_get_ptr(item, name));
    return out;
}

}  // namespace hm::sim::save_test

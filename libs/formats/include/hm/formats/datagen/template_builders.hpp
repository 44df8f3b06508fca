// Writers of entity templates for tests, benchmarks and demo data: every
// world record that a template uses, written back from its record in the
// layout its reader reads, and a resource set that puts a template with its
// component objects into packages in a few lines:
//
//   ResourceSet set;
//   put_template(set, "Template/Oak.rsc", 2,
//                {{"growth", make_growth_description(growth)}, {"model", make_model_description(model)}});
//   formats::ResourceIndex index = set.mount();
//   auto oak = sim::template_index(index, "Template/Oak.rsc", town.templates);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/nature.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

using Resource = std::vector<std::uint8_t>;

Resource make_component_description(const formats::ComponentDescription& d);
Resource make_map_description(const formats::MapDescription& d);
Resource make_model_description(const formats::ModelDescription& d);
Resource make_growth_description(const formats::GrowthDescription& d);
Resource make_natural_resource_description(const formats::NaturalResourceDescription& d);
Resource make_spawn_description(const formats::SpawnDescription& d);
Resource make_fruit_description(const formats::FruitDescription& d);
Resource make_herd_description(const formats::HerdDescription& d);
Resource make_animal_description(const formats::AnimalDescription& d);
Resource make_interact_description(const formats::InteractDescription& d);
Resource make_point_list(const formats::PointList& d);
Resource make_character_description(const formats::CharacterDescription& d);
Resource make_tornado_description(const formats::TornadoDescription& d);
Resource make_fire_description(const formats::FireDescription& d);
Resource make_particle_description(const formats::ParticleDescription& d);
// An ExternalList of names (an absent one is written as none).
Resource make_external_list(const std::vector<std::optional<std::string>>& names);

// A node template resource (floors, dig and terraform points) of one node
// with these vertices and triangles.
Resource make_point_template(const std::vector<formats::Vec3f>& vertices,
                             const std::vector<std::array<std::uint16_t, 3>>& triangles = {});

// Package entries by resource key or name, mounted as one package.
class ResourceSet {
public:
    // Puts a resource under its key ("Dir\File.rsc:object", slashes either
    // way; a path without ':' is the ":resource" object). A later put of the
    // same key replaces the earlier one.
    ResourceSet& put(std::string_view key, Resource bytes);
    // Puts a package entry under its own name ("Game/Names/Male_resource.crs").
    ResourceSet& put_entry(std::string_view name, Resource bytes);
    bool empty() const { return entries_.empty(); }
    // The entries as one package, mounted into a new index or appended to an
    // existing one (later mounts win on equal names).
    formats::ResourceIndex mount() const;
    void mount_into(formats::ResourceIndex& index) const;
    // The entries as one package file, in the order they were first put; the
    // same puts give the same bytes.
    std::vector<std::uint8_t> package() const;

private:
    std::vector<std::pair<std::string, Resource>> entries_;
    std::unordered_map<std::string, std::size_t> positions_;  // by normalised name
};

// One component object of a template: its kind ("model", "growth", ...) and
// its bytes. The object is written under "{path}:{kind}"; a kind may repeat
// with `name` set to tell the objects apart ("{path}:{name}" holds it and the
// reference is "{path}:{name}:{kind}").
struct TemplateObject {
    std::string kind;
    Resource bytes;
    std::string name{};
};

// Writes the template resource of `path` (a ComponentDescription of the
// bucket with one reference per object, in order) and its objects. Returns
// the template's key.
std::string put_template(ResourceSet& set, std::string_view path, std::uint32_t bucket,
                         const std::vector<TemplateObject>& objects);

// As put_template, mounted at once into `index` as a package of its own.
std::string mount_template(formats::ResourceIndex& index, std::string_view path, std::uint32_t bucket,
                           const std::vector<TemplateObject>& objects);

// A good: a "rawmaterial" object with these values (flags, unit size and the
// two values that the template keeps).
Resource make_raw_material(std::uint32_t flags, std::int32_t unit_size = 1, std::uint32_t value_1 = 1,
                           std::uint32_t value_2 = 0);

}  // namespace hm::datagen

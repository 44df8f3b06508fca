// Complete records for an entity that the save lacks: its `ComponentEntity`
// object and one object per component that its template resource lists, with
// their base fields, cross references and flag words. The component writers
// fill the rest afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

// The `base.flags` of a new component by its type name (bit 7 always set;
// unknown types 0x80). A `ModelComponent` beside a `CharacterComponent` gets
// 0x87 instead; save_create_entity sees to that.
std::uint32_t component_base_flags(std::string_view type_name);

// The type name when it ends with "Component" and the CRC of the name with
// every "Component" turned into "Description" (UTF-16LE) is `type_id`.
std::optional<std::string_view> description_type_matches(std::uint32_t type_id, std::string_view type_name);

// The schema's component type that a description resource makes, with the
// resource's key; none when the resource cannot be read, its header is
// unreadable, no type matches, or it is a `UIDescription` whose closing value
// is not above zero.
std::optional<std::pair<std::string_view, std::string>> component_type_for_description(
    const formats::ResourceIndex& resources, std::string_view name);

// (type name, key) for each template component name that maps to a type, in
// order; empty names and names without a type are passed over.
std::vector<std::pair<std::string_view, std::string>> collect_template_components(
    const formats::ResourceIndex& resources, std::span<const std::optional<std::string>> names);

// The components of a template resource, in order (none when it cannot be
// read or parsed).
std::vector<TemplateComponent> template_components(const formats::ResourceIndex& resources,
                                                   std::string_view template_key);

// The entity object and its components, ids consecutive from the entity's;
// none when the schema lacks `ComponentEntity`. A template that cannot be
// read gives an entity without components. With a cache, the template's
// components are read once.
std::optional<std::uint32_t> save_create_entity(const formats::ResourceIndex& resources, LoadedSave& save,
                                                ResourceLookup& lookup, std::string_view template_key,
                                                TemplateCache* cache = nullptr);

// The OR of the low 16 bits of the components' `base.flags`, with the
// entity's own `entity.flags` bits 16 to 31; none when the entity or its
// component list is missing.
std::optional<std::uint32_t> entity_flags_from_components(const LoadedSave& save, std::uint32_t entity);
// The same through the context's index.
std::optional<std::uint32_t> entity_flags_from_components(SaveContext& ctx, std::uint32_t entity);

// The entity's component object of this type, made with default fields and
// entered in the entity's component list (its flags updated) when the entity
// has none: the templates do not list every component the loader reads an
// entity's state from. None when the entity or its component list is missing.
std::optional<std::uint32_t> ensure_component(SaveContext& ctx, std::uint32_t entity, std::string_view type);

}  // namespace hm::sim

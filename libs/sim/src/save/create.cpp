// New entity records: the entity object, one object per template component
// with its base fields and cross references, and the entity index's removal.
#include "hm/sim/save/create.hpp"

#include <array>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;

namespace {

// Creates the saved objects of a new entity from its template: one object for the entity and one
// for each component description that resolves to a known type. Template names lead to resources,
// their type ids to component types, and save_create_entity turns the resulting list into objects
// in passes: base fields first, then references between components, then the entity's own fields.
// Base flags come from a fixed table, and the entity's flags are combined from those of its
// components. The flag functions also serve entities that gain a component later, so both paths
// must agree on the same values.
struct BaseFlags {
    std::string_view type;
    std::uint32_t flags;
};

// Searched from the top by type name; a type without an entry gets 0x80 from component_base_flags.
// Bits above 15 stay with the component: of the 0x100083 of MapComponent, only 0x83 reaches the
// entity's flags.
constexpr std::array kBaseFlags{
    BaseFlags{"MapComponent", 0x100083},
    BaseFlags{"AnimalComponent", 0x4000C9},
    BaseFlags{"StateMachineComponent", 0xCD},
    BaseFlags{"GrowthComponent", 0xCB},
    BaseFlags{"CitizenComponent", 0xCB},
    BaseFlags{"PopulationComponent", 0xCB},
    BaseFlags{"StorageDisplayComponent", 0xCB},
    BaseFlags{"DecalComponent", 0xC3},
    BaseFlags{"FloorComponent", 0xC3},
    BaseFlags{"PickingComponent", 0xC3},
    BaseFlags{"ParticleComponent", 0xC3},
    BaseFlags{"AmbientEmitterComponent", 0xC3},
    BaseFlags{"StatusIconComponent", 0xC2},
    BaseFlags{"CharacterComponent", 0x8F},
    BaseFlags{"HerdComponent", 0x8B},
    BaseFlags{"DiseaseComponent", 0x8B},
    BaseFlags{"PastureComponent", 0x8B},
    BaseFlags{"LivestockComponent", 0x8B},
    BaseFlags{"AttendanceComponent", 0x8A},
    BaseFlags{"CitizenAIComponent", 0x89},
    BaseFlags{"RawMaterialComponent", 0x89},
    BaseFlags{"FireComponent", 0x88},
    BaseFlags{"HuntComponent", 0x88},
    BaseFlags{"FruitComponent", 0x88},
    BaseFlags{"SpawnComponent", 0x88},
    BaseFlags{"AmbientEnvironmentComponent", 0x88},
    BaseFlags{"WorkComponent", 0x83},
    BaseFlags{"ZoneComponent", 0x83},
    BaseFlags{"BuildComponent", 0x83},
    BaseFlags{"ModelComponent", 0x83},
    BaseFlags{"TradeComponent", 0x83},
    BaseFlags{"QuarryComponent", 0x83},
    BaseFlags{"CemeteryComponent", 0x83},
    BaseFlags{"WellComponent", 0x82},
    BaseFlags{"HealerComponent", 0x82},
    BaseFlags{"HappinessComponent", 0x82},
    BaseFlags{"ResidenceComponent", 0x82},
    BaseFlags{"WorkPlaceComponent", 0x82},
    BaseFlags{"WildAnimalComponent", 0x82},
    BaseFlags{"MultiObjectComponent", 0x82},
    BaseFlags{"MarketLocationComponent", 0x82},
    BaseFlags{"StorageLocationComponent", 0x82},
    BaseFlags{"StorageComponent", 0x81},
    BaseFlags{"InteractComponent", 0x81},
};

// The table's 0x83 for ModelComponent with bit 0x04 added, used when the same entity has a
// CharacterComponent.
constexpr std::uint32_t kModelBesideCharacter = 0x87;

// A list of one {name: Ptr} element, or an empty list without an id.
SaveList single_reference_list(std::optional<std::uint32_t> id, std::string_view name) {
    SaveList out;
    if (id) out.items.push_back(Fields{{name, SavePtr{id}}});
    return out;
}

SaveList repeat_fields_list(std::size_t count, const Fields& element) {
    SaveList out;
    out.items.assign(count, element);
    return out;
}

}  // namespace

std::uint32_t component_base_flags(std::string_view type_name) {
    for (const BaseFlags& e : kBaseFlags) {
        if (e.type == type_name) return e.flags;
    }
    return 0x80;
}

namespace {

constexpr std::string_view kComponent = "Component";

// The description type name of a component type name: every "Component"
// turned into "Description".
std::string description_name_of(std::string_view type_name) {
    std::string out;
    // Each step consumes either a whole "Component" or one character, so "MapComponent" becomes
    // "MapDescription". An occurrence in the middle or at the start of a name is replaced as well.
    for (std::size_t i = 0; i < type_name.size();) {
        if (type_name.substr(i).starts_with(kComponent)) {
            out += "Description";
            i += kComponent.size();
        } else {
            out += type_name[i++];
        }
    }
    return out;
}

}  // namespace

// The test runs from name to id: the description name is derived from the component name and its
// type id compared. Names that do not end in "Component", such as "ComponentEntity", are refused
// first. The result is the caller's own view, so it lives only as long as the text passed in.
std::optional<std::string_view> description_type_matches(std::uint32_t type_id, std::string_view type_name) {
    if (!type_name.ends_with(kComponent)) return std::nullopt;
    if (formats::crs_type_id(description_name_of(type_name)) != type_id) return std::nullopt;
    return type_name;
}

namespace {

// Description type id -> the component type it makes: the first type name in
// the registry's order for which description_type_matches holds. Built once.
const std::map<std::uint32_t, std::string_view>& description_types() {
    static const std::map<std::uint32_t, std::string_view> types = [] {
        std::map<std::uint32_t, std::string_view> out;
        for (const auto& [id, type] : formats::schema_registry()) {
            // The one id the name can match, so the table needs no search.
            const std::uint32_t description = formats::crs_type_id(description_name_of(type.name));
            // If two type names lead to the same description id, try_emplace keeps the first. The
            // stored views point to the registry's names and need them to stay alive.
            if (const auto name = description_type_matches(description, type.name)) out.try_emplace(description, *name);
        }
        return out;
    }();
    return types;
}

}  // namespace

// Gives the component type and the resource's path key, or nothing when the resource cannot be
// read, its header does not parse, or no registered component matches its type id.
std::optional<std::pair<std::string_view, std::string>> component_type_for_description(
    const formats::ResourceIndex& resources, std::string_view name) {
    std::string key = resource_path_key(name);
    const auto bytes = read_resource_by_key(resources, key);
    if (!bytes) return std::nullopt;
    const auto header = formats::crs_load_dependencies(*bytes);
    if (!header) return std::nullopt;
    // A UI description counts only if it parses and declares a state size above 0; any other
    // yields no component.
    if (header->type_id == formats::crs_type_id("UIDescription")) {
        const auto ui = formats::parse_u_i_description(*bytes);
        if (!ui || ui->state_size <= 0) return std::nullopt;
    }
    const auto& types = description_types();
    const auto it = types.find(header->type_id);
    if (it == types.end()) return std::nullopt;
    return std::pair{it->second, std::move(key)};
}

// Names that are empty or resolve to no component are dropped without notice. The rest keep the
// template's order, and a name listed twice yields two components.
std::vector<std::pair<std::string_view, std::string>> collect_template_components(
    const formats::ResourceIndex& resources, std::span<const std::optional<std::string>> names) {
    std::vector<std::pair<std::string_view, std::string>> out;
    for (const auto& name : names) {
        if (!name || name->empty()) continue;
        if (auto type = component_type_for_description(resources, *name)) out.push_back(std::move(*type));
    }
    return out;
}

std::vector<TemplateComponent> template_components(const formats::ResourceIndex& resources,
                                                   std::string_view template_key) {
    std::vector<std::optional<std::string>> names;
    // A template that cannot be read or parsed leaves the names empty, so the result is an empty
    // list, not an error.
    if (const auto bytes = read_resource_by_key(resources, resource_path_key(template_key))) {
        if (auto description = formats::parse_component_description(*bytes)) names = std::move(description->components);
    }
    std::vector<TemplateComponent> out;
    for (auto& [type, key] : collect_template_components(resources, names)) {
        TemplateComponent c{type, std::move(key), std::nullopt};
        if (type == "ParticleComponent") {
            if (const auto bytes = read_resource_by_key(resources, c.key)) {
                if (const auto particles = formats::parse_particle_description(*bytes)) {
                    // The count stays unset if the particle description cannot be read, and
                    // save_create_entity then leaves the slot list alone. A description with no
                    // emitters sets 0 and gets an empty list written.
                    c.particle_slots = particles->emitters.size();
                }
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Fails only if the entity object itself cannot be made; a component that cannot be made is
// skipped. The entity comes first because each component's base fields point back to it. This
// function does not itself add the entity to save.entities or write its scheduling record.
std::optional<std::uint32_t> save_create_entity(const formats::ResourceIndex& resources, LoadedSave& save,
                                                ResourceLookup& lookup, std::string_view template_key,
                                                TemplateCache* cache) {
    const auto entity = formats::save_new_object(save, "ComponentEntity");
    if (!entity) return std::nullopt;
    const std::uint32_t template_id = save_resource_ref(lookup, save, template_key);

    std::vector<TemplateComponent> read;
    // Points either to the local list or to the cached one, so a cached template is not copied.
    // The cache is keyed by template name alone and must therefore not be shared between different
    // resource indexes.
    const std::vector<TemplateComponent>* components = &read;
    if (cache != nullptr) {
        auto it = cache->find(template_key);
        if (it == cache->end()) {
            it = cache->emplace(std::string(template_key), template_components(resources, template_key)).first;
        }
        components = &it->second;
    } else {
        read = template_components(resources, template_key);
    }

    // (type, id) of every object made, in template order.
    std::vector<std::pair<std::string_view, std::uint32_t>> made;
    for (const TemplateComponent& c : *components) {
        const std::string_view type = c.type;
        const auto id = formats::save_new_object(save, type);
        if (!id) continue;
        Fields& fields = *object_fields(save, *id);
        if (c.particle_slots) {
            formats::fields_replace(fields, saved_path::kParticleSlots, repeat_fields_list(*c.particle_slots, Fields{{"on", false}}));
        }
        // The reference to the fields stays valid across this call, which adds to save.references
        // and not to save.objects.
        const std::uint32_t description = save_resource_ref(lookup, save, c.key);
        formats::fields_replace(fields, saved_path::kBaseEntity, SavePtr{*entity});
        formats::fields_write_int(fields, saved_path::kBaseDescription, static_cast<std::int32_t>(description));
        formats::fields_write_int(fields, saved_path::kBaseFlags, static_cast<std::int32_t>(component_base_flags(type)));
        if (type == "CitizenComponent") formats::fields_write_int(fields, saved_path::kCitizenValue1d8, -1);
        if (type == "NaturalResourceComponent") formats::fields_write_flag(fields, saved_path::kNaturalFlag2d, true);
        made.emplace_back(type, *id);
    }

    // The first object of the type in template order, or nothing. An absent type thus ends up as
    // an empty pointer in the references below.
    const auto first = [&](std::string_view type) -> std::optional<std::uint32_t> {
        for (const auto& [t, id] : made) {
            if (t == type) return id;
        }
        return std::nullopt;
    };
    // Done after all objects exist, because the template may list the model before or after the
    // character.
    if (first("CharacterComponent")) {
        for (const auto& [type, id] : made) {
            if (type == "ModelComponent") {
                formats::fields_write_int(*object_fields(save, id), saved_path::kBaseFlags,
                                          static_cast<std::int32_t>(kModelBesideCharacter));
            }
        }
    }
    const auto model = first("ModelComponent");
    const auto picking = first("PickingComponent");
    const auto natural = first("NaturalResourceComponent");
    const auto citizen = first("CitizenComponent");
    // A second pass, since a component may refer to one listed after it: a GrowthComponent ahead
    // of the ModelComponent could not know the model's id in the first loop.
    for (const auto& [type, id] : made) {
        Fields& fields = *object_fields(save, id);
        if (type == "BuildComponent") {
            // BuildComponent holds lists here, so a missing model or picking object gives an empty
            // list, not an element with an empty pointer.
            formats::fields_replace(fields, saved_path::kBuildModels, single_reference_list(model, "model"));
            formats::fields_replace(fields, saved_path::kBuildPickings, single_reference_list(picking, "picking"));
        } else if (type == "GrowthComponent") {
            formats::fields_replace(fields, saved_path::kGrowthNatural, SavePtr{natural});
            formats::fields_replace(fields, saved_path::kGrowthModel, SavePtr{model});
        } else if (type == "PickingComponent") {
            formats::fields_replace(fields, saved_path::kPickingEntity, SavePtr{*entity});
        } else if (type == "CharacterComponent") {
            formats::fields_replace(fields, saved_path::kCharacterModel, SavePtr{model});
            formats::fields_replace(fields, saved_path::kCharacterPicking, SavePtr{picking});
        } else if (type == "CitizenAIComponent") {
            formats::fields_replace(fields, saved_path::kAiCitizen, SavePtr{citizen});
        }
    }

    Fields& fields = *object_fields(save, *entity);
    formats::fields_write_int(fields, saved_path::kEntityTemplate, static_cast<std::int32_t>(template_id));
    // Zeroed first because entity_flags_from_components carries over bits 16 to 31 of the value
    // already stored.
    formats::fields_write_int(fields, saved_path::kEntityFlags, 0);
    std::vector<std::optional<std::uint32_t>> ids;
    ids.reserve(made.size());
    for (const auto& [type, id] : made) ids.emplace_back(id);
    // Must be written before the flags are computed, as that step finds the components through
    // this list. Without it the entity would miss their bits.
    formats::fields_replace(fields, saved_path::kEntityComponents, SaveList{build_reference_list(ids, "component")});
    if (const auto flags = entity_flags_from_components(save, *entity)) {
        formats::fields_write_int(*object_fields(save, *entity), saved_path::kEntityFlags, static_cast<std::int32_t>(*flags));
    }
    return entity;
}

namespace {

// A component's share of its entity's flags: bits 0 to 15 of its own.
std::uint32_t component_flag_bits(const Fields& component) {
    const auto* flags = formats::fields_find_path(component, saved_path::kBaseFlags);
    const auto v = flags != nullptr ? formats::read_int_value(*flags) : std::nullopt;
    // The signed value is cast to unsigned before masking, so a negative number keeps its bit
    // pattern. Missing or unreadable flags add nothing.
    return v ? static_cast<std::uint32_t>(*v) & 0xFFFFu : 0;
}

// The entity's own share: bits 16 to 31 of its flags.
std::uint32_t own_flag_bits(const Fields& entity) {
    const auto* own = formats::fields_find_path(entity, saved_path::kEntityFlags);
    const auto v = own != nullptr ? formats::read_int_value(*own) : std::nullopt;
    return v ? static_cast<std::uint32_t>(*v) & 0xFFFF0000u : 0;
}

}  // namespace

// Combines the low halves of all listed components with the entity's own high half.
// StateMachineComponent with 0xCD and WorkComponent with 0x83 give 0xCF. The entity's old low bits
// are not carried over, so a bit that no component has any more disappears, and repeating the call
// changes nothing.
std::optional<std::uint32_t> entity_flags_from_components(const LoadedSave& save, std::uint32_t entity) {
    const SaveList* items = entity_component_list(save, entity);
    if (items == nullptr) return std::nullopt;
    std::uint32_t out = 0;
    for (const Fields& item : items->items) {
        const auto id = formats::fields_get_ptr(item, "component");
        if (!id) continue;
        if (const Fields* component = object_fields(save, *id)) out |= component_flag_bits(*component);
    }
    // The dereference holds because entity_component_list returns a list only for an entity whose
    // object exists.
    return out | own_flag_bits(*object_fields(save, entity));
}

// The same result through the context's kept component list, so a component just added must be in
// that list before this is called; ensure_component pushes it first for this reason. The entity's
// object must still exist, since its own bits are read from the save without a check.
std::optional<std::uint32_t> entity_flags_from_components(SaveContext& ctx, std::uint32_t entity) {
    std::vector<ListedComponent>* listed = listed_components(ctx, entity);
    if (listed == nullptr) return std::nullopt;
    std::uint32_t out = 0;
    for (ListedComponent& c : *listed) {
        if (const formats::SavedObject* component = listed_object(ctx.save, c)) out |= component_flag_bits(component->fields);
    }
    return out | own_flag_bits(*object_fields(ctx.save, entity));
}

}  // namespace hm::sim

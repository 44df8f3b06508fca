// Ambient emitter entities of a new game's save.
#include "hm/sim/persist/ambient.hpp"

#include <algorithm>

#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/sim/save/create.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;

namespace {

constexpr std::string_view kRiverEffect = "Audio\\Effects\\RiverEffect.rsc";
constexpr std::string_view kWindEffect = "Audio\\Effects\\WindEffect.rsc";
constexpr std::string_view kEnvironmentEffect = "Audio\\Effects\\Environment.rsc";

std::vector<float> position_values(const EmitterPosition& p) { return {p[0], p[1], p[2]}; }

// {effect, handle 0, volume} per effect id; the volume at the same place of
// `volumes`, 1.0 past its end.
std::vector<Fields> emitter_slots(std::span<const std::uint32_t> effects, std::span<const float> volumes) {
    std::vector<Fields> out;
    out.reserve(effects.size());
    for (std::size_t i = 0; i < effects.size(); ++i)
        out.push_back(Fields{{"effect", SaveExt{effects[i]}},
                             {"handle", std::uint32_t{0}},
                             {"volume", i < volumes.size() ? volumes[i] : 1.0f}});
    return out;
}

// Replaces the whole slot list of the emitter component. An entity without that component is left
// as it is.
void write_slots(LoadedSave& save, std::uint32_t entity, std::vector<Fields> slots) {
    if (const auto c = find_component_object(save, entity, "AmbientEmitterComponent"))
        formats::fields_replace(save.objects.at(*c).fields, "emitter.slots", SaveList{std::move(slots)});
}

}  // namespace

// Reads the sound names out of the effect's emitter description. A missing resource and one that
// does not parse both give an empty list, so the emitter is still made, with no slots.
std::vector<std::string> ambient_effect_names(const formats::ResourceIndex& resources, std::string_view effect) {
    std::string key = std::string(effect) + ":ambientemitter";
    // Resource keys use forward slashes: "Audio\Effects\WindEffect.rsc" is looked up as
    // "Audio/Effects/WindEffect.rsc:ambientemitter".
    std::ranges::replace(key, '\\', '/');
    const auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(key));
    if (!bytes) return {};
    const auto description = formats::read_ambient_emitter_file(*bytes);
    if (!description) return {};
    std::vector<std::string> out;
    // Entries without a sound are dropped, so places in the result can be lower than in the
    // description. Volumes are matched to the places in this shortened list.
    for (const auto& sound : description->record.sounds)
        if (sound) out.push_back(*sound);
    return out;
}

// Makes one emitter entity and enters it in three places that must agree: the entity list, its
// scheduler class list if it has one, and the scheduling record that holds its positions in both.
std::optional<std::uint32_t> save_create_ambient_emitter(const formats::ResourceIndex& resources, std::int64_t due,
                                                         LoadedSave& save, ResourceLookup& lookup,
                                                         std::string_view effect, const EmitterPosition& position,
                                                         std::uint32_t scheduler_class) {
    const auto entity = save_create_entity(resources, save, lookup, std::string(effect) + ":ambient");
    if (!entity) return std::nullopt;
    // Taken before the entity is added, so it is the index the entity gets: with 10 entities in
    // the list it is 10.
    const auto list_position = static_cast<std::uint32_t>(save.entities.size());
    save.entities.push_back(formats::SavePtr{*entity});
    // This value stays when the entity is in no class list.
    std::uint32_t class_position = 0xFFFFFFFFu;
    // Classes from 5 up have no list to join, and a save with fewer lists than the class number is
    // not extended.
    if (scheduler_class < 5 && scheduler_class < save.class_lists.size()) {
        class_position = static_cast<std::uint32_t>(save.class_lists[scheduler_class].size());
        save.class_lists[scheduler_class].push_back(formats::SavePtr{*entity});
    }
    // The due time goes only to classes below 5; the others are recorded with 0, whatever the
    // caller passed.
    put_entity_record(save, list_position,
                      formats::SchedulingEntry{list_position, class_position, scheduler_class,
                                               scheduler_class < 5 ? static_cast<std::uint64_t>(due) : 0});
    // The entity counts as made even if it has no emitter component; then just the position is not
    // written.
    if (const auto c = find_component_object(save, *entity, "AmbientEmitterComponent"))
        formats::fields_replace(save.objects.at(*c).fields, "emitter.position", position_values(position));
    return entity;
}

// Adds the emitters in a fixed order: rivers, wind, environment, then named ones. The ids returned
// are those of the environment emitters alone.
std::vector<std::uint32_t> save_ambient_emitters(const formats::ResourceIndex& resources, LoadedSave& save,
                                                 const AmbienceRecord& ambience, std::int64_t due) {
    // One lookup serves all the emitters and is handed on to each step that adds a reference, so
    // it keeps up with the save.
    ResourceLookup lookup = build_resource_lookup(save);
    // The sound names are resolved once per effect and shared by all its positions.
    const auto group = [&](std::string_view effect, std::span<const EmitterPosition> positions) {
        const std::vector<std::string> names = ambient_effect_names(resources, effect);
        const std::vector<std::uint32_t> ids = resource_ref_list(names, save, lookup);
        for (const EmitterPosition& p : positions) {
            // Class 6 keeps these emitters out of the class lists, with a due time of 0. The empty
            // volumes give each slot a volume of 1.0.
            if (const auto entity = save_create_ambient_emitter(resources, due, save, lookup, effect, p, 6))
                write_slots(save, *entity, emitter_slots(ids, {}));
        }
    };
    group(kRiverEffect, ambience.rivers);
    // The wind has at most one position, passed on as a list of one.
    if (ambience.wind) group(kWindEffect, std::span(&*ambience.wind, 1));

    std::vector<std::uint32_t> out;
    // Environment emitters are in class 2, so unlike the other groups they keep the due time and
    // join a class list if the save has one for it.
    for (const EnvironmentEmitterRecord& record : ambience.environment) {
        const auto entity =
            save_create_ambient_emitter(resources, due, save, lookup, kEnvironmentEffect, record.position, 2);
        // A record that fails is skipped, so the ids returned do not always line up with
        // ambience.environment by index.
        if (!entity) continue;
        out.push_back(*entity);
        // These slots come from the record's own effects, not from an emitter description.
        write_slots(save, *entity, build_effect_list(record.effects, save, lookup));
        if (const auto c = find_component_object(save, *entity, "AmbientEnvironmentComponent")) {
            Fields& fields = save.objects.at(*c).fields;
            // The position is held twice, in the emitter component and in the environment
            // component, and both get the same one here.
            formats::fields_replace(fields, "environment.position", position_values(record.position));
            formats::fields_write_int(fields, "environment.value_28", record.values[0]);
            formats::fields_write_int(fields, "environment.value_2c", record.values[1]);
            formats::fields_write_int(fields, "environment.value_30", record.values[2]);
            formats::fields_write_int(fields, "environment.value_34", record.values[3]);
        }
    }
    // Named emitters bring their own effect and volumes, so the sounds are resolved per record. A
    // sound past the end of the volumes plays at 1.0.
    for (const NamedEmitterRecord& named : ambience.named) {
        const std::vector<std::string> names = ambient_effect_names(resources, named.effect);
        const std::vector<std::uint32_t> ids = resource_ref_list(names, save, lookup);
        if (const auto entity = save_create_ambient_emitter(resources, due, save, lookup, named.effect, named.position, 6))
            write_slots(save, *entity, emitter_slots(ids, named.volumes));
    }
    return out;
}

}  // namespace hm::sim

// The town's animals into the save: populations with their grids, herds,
// every animal with its model and character, pastures, the town's wildlife
// lists, and the trade boats.
#include "hm/sim/save/builders.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

// The component of a placed entity's object, or none.
std::optional<std::uint32_t> component_of(SaveContext& ctx, std::optional<game::EntityId> entity,
                                          std::string_view type) {
    const auto object = table_object(ctx.entities, entity);
    return object ? find_component_object(ctx, *object, type) : std::nullopt;
}

Fields* component_fields(SaveContext& ctx, std::optional<game::EntityId> entity, std::string_view type) {
    const auto id = component_of(ctx, entity, type);
    return id ? object_fields(ctx.save, *id) : nullptr;
}

// The three values of a population cell are saved as `a`, `c`, `b`: first,
// third, second.
SaveList build_population_cell_list(const std::vector<game::PopulationCell>& cells) {
    SaveList out;
    out.items.reserve(cells.size());
    for (const game::PopulationCell& c : cells) {
        out.items.push_back(Fields{{"a", c.capacity}, {"c", c.level_copy}, {"b", c.level}});
    }
    return out;
}

SaveValue reference_list(std::span<const std::optional<std::uint32_t>> ids, std::string_view name) {
    return SaveList{build_reference_list(ids, name)};
}

// Replaces `path` with `fresh`, kept in the order of the list stored there.
void replace_in_order(Fields& fields, std::string_view path, SaveValue fresh) {
    SaveValue* stored = formats::fields_get_path(fields, path);
    if (stored == nullptr) return;
    *stored = keep_previous_order(stored, std::move(fresh));
}

void save_animal_flags(Fields& animal, std::uint32_t flags) {
    SaveValue* stored = formats::fields_get_path(animal, saved_path::kBaseFlags);
    if (stored == nullptr) return;
    const auto read = formats::read_int_value(*stored);
    std::uint32_t value = static_cast<std::uint32_t>(read.value_or(0)) & 0xFFFFu;
    // The stored low half keeps the component's own bits; the animal's flags
    // live above it (the rules' bits 20 to 23), so that a load and a save
    // give back what was stored.
    const auto kind = formats::save_kind(*stored);
    if (kind == formats::SaveKind::I32 || kind == formats::SaveKind::U32 || kind == formats::SaveKind::Ext) {
        value |= flags & 0xFFFF0000u;
    }
    formats::fields_write_int(animal, saved_path::kBaseFlags, static_cast<std::int32_t>(value));
}

}  // namespace

void save_wildlife(SaveContext& ctx) {
    const game::CharacterStore& store = ctx.town.characters;

    for (const game::Population& p : store.populations) {
        Fields* f = component_fields(ctx, p.entity, "PopulationComponent");
        if (f == nullptr) continue;
        formats::fields_write_int(*f, saved_path::kPopulationWidth, p.width);
        formats::fields_write_int(*f, saved_path::kPopulationHerdWidth, p.herd_width);
        formats::fields_replace(*f, saved_path::kPopulationCells, build_population_cell_list(p.cells));
        formats::fields_write_time(*f, saved_path::kPopulationClock, p.clock);
        formats::fields_write_int(*f, saved_path::kPopulationCursor, p.cursor);
    }

    for (const game::Herd& h : store.herds) {
        const auto animals = component_refs_of(h.animals, ctx, "WildAnimalComponent");
        std::optional<std::uint32_t> population;
        if (h.population < store.populations.size()) {
            population = component_of(ctx, store.populations[h.population].entity, "PopulationComponent");
        }
        Fields* f = component_fields(ctx, h.entity, "HerdComponent");
        if (f == nullptr) continue;
        replace_in_order(*f, saved_path::kHerdAnimals, reference_list(animals, "animal"));
        formats::fields_write_flag(*f, saved_path::kHerdMoving, h.moving);
        formats::fields_write_time(*f, saved_path::kHerdRest, h.rest);
        formats::fields_write_time(*f, saved_path::kHerdRegrow, h.regrow);
        formats::fields_write_int(*f, saved_path::kHerdTarget, h.target);
        formats::fields_replace(*f, saved_path::kHerdPopulation, SavePtr{population});
        formats::fields_write_int(*f, saved_path::kHerdIndex, h.index);
    }

    for (const auto& [entity, a] : store.animals) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        std::optional<std::uint32_t> herd;
        if (a.herd && *a.herd < store.herds.size()) herd = component_of(ctx, store.herds[*a.herd].entity, "HerdComponent");
        std::optional<std::uint32_t> pasture;
        if (a.owner.kind == game::LivestockOwnerKind::Pasture) pasture = component_of(ctx, a.owner.pasture, "PastureComponent");
        if (const auto id = find_component_object(ctx, *object, "AnimalComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) {
                formats::fields_write_time(*f, saved_path::kAnimalTimer, a.timer);
                formats::fields_write_int(*f, saved_path::kAnimalHome, a.home);
                formats::fields_write_f32(*f, saved_path::kAnimalAge, a.age);
                formats::fields_write_f32(*f, saved_path::kAnimalLife, a.life);
                formats::fields_write_flag(*f, saved_path::kAnimalMale, a.male);
                formats::fields_write_time(*f, saved_path::kAnimalBreed, a.breed);
                const std::pair<const char*, std::int16_t> area[] = {
                    {"x", a.area.x}, {"y", a.area.y}, {"w", a.area.w}, {"h", a.area.h}};
                for (const auto& [name, value] : area) {
                    formats::fields_write_int(*f, std::string("animal.") + name, value);
                }
                save_animal_flags(*f, a.flags);
            }
        }
        if (const auto id = find_component_object(ctx, *object, "WildAnimalComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) formats::fields_replace(*f, saved_path::kWildHerd, SavePtr{herd});
        }
        if (a.owner.kind != game::LivestockOwnerKind::Wild) {
            if (const auto id = find_component_object(ctx, *object, "LivestockComponent")) {
                if (Fields* f = object_fields(ctx.save, *id)) {
                    formats::fields_replace(*f, saved_path::kLivestockPasture, SavePtr{pasture});
                    formats::fields_write_time(*f, saved_path::kLivestockTimer, a.livestock_timer);
                }
            }
        }
        // A loaded animal's model keeps the animation its save names; only a
        // town never loaded takes the template's.
        bool has_animation = false;
        std::uint32_t animation = 0;
        if (ctx.link == nullptr && a.template_index < ctx.town.templates.size()) {
            const auto& groups = ctx.town.templates[a.template_index].variant_animations;
            if (a.variant < groups.size() && groups[a.variant] && !groups[a.variant]->key.empty()) {
                has_animation = true;
                animation = save_resource_ref(ctx.lookup, ctx.save, groups[a.variant]->key);
            }
        }
        const std::optional<std::uint64_t> mesh = a.model == game::kNoIndex ? std::nullopt : std::optional(a.model);
        save_character_entity(ctx, *object, a.character, a.variant, mesh, has_animation, animation);
    }

    for (const auto& [entity, p] : store.pasture_livestock) {
        std::int32_t kind = -1;
        if (p.livestock_template) {
            if (const auto key = template_key(ctx.town, *p.livestock_template)) {
                kind = static_cast<std::int32_t>(save_resource_ref(ctx.lookup, ctx.save, *key));
            }
        }
        const auto animals = component_refs_of(p.animals, ctx, "LivestockComponent");
        Fields* f = component_fields(ctx, entity, "PastureComponent");
        if (f == nullptr) continue;
        formats::fields_write_int(*f, saved_path::kPastureKind, kind);
        replace_in_order(*f, saved_path::kPastureAnimals, reference_list(animals, "animal"));
        formats::fields_write_int(*f, saved_path::kPastureValue40, p.capacity);
        // The town keeps no second value of a pasture: `pasture.value_44`
        // stays as saved.
    }

    std::vector<game::EntityId> herds, populations;
    for (const game::Herd& h : store.herds) herds.push_back(h.entity);
    for (const game::Population& p : store.populations) populations.push_back(p.entity);
    Fields& town = ctx.save.town;
    replace_in_order(town, saved_path::kTownHerds,
                     reference_list(component_refs_of(herds, ctx, "HerdComponent"), "entity"));
    replace_in_order(town, saved_path::kTownPopulations,
                     reference_list(component_refs_of(populations, ctx, "PopulationComponent"),
                                    "entity"));
    formats::fields_replace(
        town, saved_path::kTownPastures,
        reference_list(component_refs_of(store.pasture_list, ctx, "PastureComponent"), "entity"));
    formats::fields_replace(
        town, saved_path::kTownLivestock,
        reference_list(component_refs_of(store.stray_livestock, ctx, "LivestockComponent"),
                       "entity"));
}

void save_boats(SaveContext& ctx) {
    for (const auto& [entity, boat] : ctx.town.characters.boats) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        const SavePtr post = table_ref(ctx.entities, boat.post);
        if (const auto id = find_component_object(ctx, *object, "BoatComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) {
                const auto f32s = [](const game::Vec3& v) { return std::vector<float>{v.x, v.y, v.z}; };
                formats::fields_replace(*f, saved_path::kBoatPost, post);
                formats::fields_replace(*f, saved_path::kBoatDock, f32s(boat.dock));
                formats::fields_write_f32(*f, saved_path::kBoatDockYaw, boat.dock_yaw);
                formats::fields_replace(*f, saved_path::kBoatTarget, f32s(boat.target));
                formats::fields_write_int(*f, saved_path::kBoatIndex, boat.index);
                formats::fields_replace(*f, saved_path::kBoatRoute, SaveList{build_point_list(boat.route)});
            }
        }
        if (const auto id = find_component_object(ctx, *object, "StateMachineComponent")) {
            if (Fields* f = object_fields(ctx.save, *id))
                formats::fields_write_int(*f, saved_path::kMachineState, static_cast<std::uint8_t>(boat.state));
        }
        save_character_entity(ctx, *object, boat.character, 0, std::nullopt, false, 0);
    }
}

// A nomad's walk in, its wait at the hall and its way out: without them a
// town saved during a wave would load with the wave's people standing idle
// and a hall that sends the next wave.
void save_nomads(SaveContext& ctx) {
    for (const auto& [entity, nomad] : ctx.town.characters.nomads) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        // The immigrant's template may be a citizen's, whose entity carries
        // no nomad part: the entity is given one, or the load would not know
        // the nomad from a citizen.
        if (const auto id = ensure_component(ctx, *object, "NomadComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) {
                const auto f32s = [](const game::Vec3& v) { return std::vector<float>{v.x, v.y, v.z}; };
                formats::fields_replace(*f, saved_path::kNomadTownHall, table_ref(ctx.entities, nomad.town_hall));
                formats::fields_replace(*f, saved_path::kNomadFrom, f32s(nomad.from));
                formats::fields_replace(*f, saved_path::kNomadTo, f32s(nomad.to));
                formats::fields_write_int(*f, saved_path::kNomadValue50, nomad.state);
                formats::fields_write_time(*f, saved_path::kNomadTime48, nomad.wander_timer);
            }
        }
        const game::PlacedEntity& placed = ctx.town.placed[entity];
        const std::optional<std::uint64_t> mesh =
            placed.model == game::kNoIndex ? std::nullopt : std::optional(placed.model);
        // A nomad plays the shared character of its variant, as a citizen does.
        const auto& shared = ctx.town.shared_characters;
        const bool has_animation = nomad.variant < shared.size() && shared[nomad.variant] &&
                                   !shared[nomad.variant]->animation_set.empty();
        const std::uint32_t animation =
            has_animation ? save_resource_ref(ctx.lookup, ctx.save, shared[nomad.variant]->animation_set) : 0;
        // The nomad's entity keeps the yaw it was given at the map's edge,
        // which a loaded nomad no longer knows: the model shows the walker's
        // own heading.
        save_character_entity(ctx, *object, nomad.character, nomad.variant, mesh, has_animation, animation, true);
    }
}

// A tornado's way over the map and where it stands on it. Its strength and
// the rest of its run, which the component has no fields for, travel in the
// application's own record of the save.
void save_tornadoes(SaveContext& ctx) {
    const auto f32s = [](const game::Vec3& v) { return std::vector<float>{v.x, v.y, v.z}; };
    for (const auto& [entity, tornado] : ctx.town.tornado_state.tornadoes) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        const auto id = ensure_component(ctx, *object, "TornadoComponent");
        Fields* f = id ? object_fields(ctx.save, *id) : nullptr;
        if (f == nullptr) continue;
        SaveList path;
        path.items.reserve(tornado.path.size());
        for (const game::Vec3& point : tornado.path) path.items.push_back(Fields{{"point", f32s(point)}});
        formats::fields_replace(*f, saved_path::kTornadoPosition, f32s(tornado.position));
        formats::fields_write_int(*f, saved_path::kTornadoValue50, tornado.path_index);
        formats::fields_replace(*f, saved_path::kTornadoPath, std::move(path));
        formats::fields_write_time(*f, saved_path::kTornadoTime28, tornado.damage_timer);
        formats::fields_replace(*f, saved_path::kTornadoValue58, f32s(tornado.target));
    }
}

}  // namespace hm::sim

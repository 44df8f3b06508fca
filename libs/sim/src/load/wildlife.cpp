// The wildlife pass of a town load: the kinds of the saved animals and boats,
// then populations, herds, animals, pastures, the town's wildlife lists and
// the trade boats, each saved link turned into a population index, a herd
// index or a placed entity.
#include <algorithm>
#include <cmath>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/value_lists.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// Rebuilds animals, boats, nomads and tornadoes from the components of saved entities.
// load_wildlife first gets the templates of the saved kinds loaded, then walks the saved entities
// once per component type and hands each match to its loader. WildlifeLoad carries what the
// loaders share: the index maps that load_population and load_herd fill for later lookups, and
// counts of what could not be restored, which end in one warning. The order is binding, since a
// herd met before its population would be refused and an animal met before its herd would be left
// without one.
constexpr std::string_view kWildlifeTarget = "hollenmark_sim::town::load::wildlife";

// Adds the key unless the list holds it; true when it was added.
bool offer(std::vector<std::string>& keys, const std::string& key) {
    // The linear search keeps the keys in the order they were first seen, which is the order in
    // which load_kinds passes them on.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
    keys.push_back(key);
    return true;
}

// Holds references to the load and the town, so it must not outlive either; load_wildlife keeps it
// as a local for the length of the pass.
struct WildlifeLoad {
    TownLoad& load;
    game::Town& town;
    // Saved component object id -> population or herd index.
    std::map<std::uint32_t, std::uint64_t> populations;
    // A herd that load_herd refuses gets no entry, and an animal that names it then finds nothing
    // here.
    std::map<std::uint32_t, std::uint64_t> herds;
    // Reason or template key to the number of times it occurred, so a hundred animals of one
    // unknown kind make one entry with the count 100.
    std::map<std::string, std::uint64_t> not_restored;

    const game::PlacedEntity& placed(game::EntityId e) const { return loaded_at(town.placed, e); }
    // Null when the entity has no component of that type. Callers test for it because an entity
    // need not carry each of the parts they look for.
    const Fields* fields(const formats::SavedObject& entity, std::string_view type) const {
        const formats::SavedObject* c = load.component(entity, type);
        return c != nullptr ? &c->fields : nullptr;
    }
};

// Collects the distinct template keys of the saved entities and asks the model callbacks to load
// them. It has to run before the other steps, because load_animal and load_boat skip an entity
// whose template has no entry in the town's kind tables.
void load_kinds(WildlifeLoad& w, const TownModelCalls& model) {
    std::vector<std::string> population_keys, livestock_keys, boat_keys;
    for (const SavedEntity& saved : w.load.saved_entities()) {
        const std::string* name = read_text_field(w.load.save, saved.object->fields, saved_path::kEntityTemplate);
        if (name == nullptr) continue;
        const std::string key = resource_path_key(*name);
        if (key.empty()) continue;
        // A key joins the first of its lists that lacks it.
        if (w.load.component(*saved.object, "PopulationComponent") != nullptr && offer(population_keys, key)) continue;
        // Reached also by an entity with a PopulationComponent whose key is already listed. If two
        // entities of one template have both components, the first puts the key in the population
        // list and the second puts it in the livestock list.
        if (w.load.component(*saved.object, "LivestockComponent") != nullptr && offer(livestock_keys, key)) continue;
        if (w.load.component(*saved.object, "BoatComponent") != nullptr) offer(boat_keys, key);
    }
    // A callback may be unset, and its kinds are then not requested. The population keys go over
    // as one list, while livestock and boat keys are passed one at a time.
    if (model.load_population_templates && !population_keys.empty())
        model.load_population_templates(w.load.resources, population_keys, w.town);
    if (model.load_livestock_template) {
        for (const std::string& key : livestock_keys) model.load_livestock_template(w.load.resources, key, w.town);
    }
    if (model.load_character_template) {
        for (const std::string& key : boat_keys) model.load_character_template(w.load.resources, key, w.town);
    }
}

void load_population(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& component) {
    const Fields& f = component.fields;
    game::Population p;
    for (const auto& [a, b, c] : read_population_cells(read_list_field(f, saved_path::kPopulationCells)))
        p.cells.push_back(game::PopulationCell{a, b, c});
    p.entity = e;
    p.template_index = w.placed(e).template_index;
    p.clock = formats::fields_read_time(f, saved_path::kPopulationClock);
    p.width = read_int_field(f, saved_path::kPopulationWidth);
    p.herd_width = read_int_field(f, saved_path::kPopulationHerdWidth);
    p.cursor = read_int_field(f, saved_path::kPopulationCursor);
    // The key is the index of the saved component, not the entity, because that is what a herd's
    // saved reference is looked up by. Without this entry load_herd would refuse each herd of the
    // population.
    w.populations[component.index] = game::add_population(w.town.characters, std::move(p));
}

void load_herd(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& component) {
    const Fields& f = component.fields;
    // A herd belongs to a population of this town or to none: one whose
    // population is not among the loaded ones is not restored.
    const auto ref = read_ref(f, saved_path::kHerdPopulation);
    // A herd with no reference and a herd whose reference is unknown both end up at the end
    // iterator, so the one test below covers both.
    const auto population = ref ? w.populations.find(*ref) : w.populations.end();
    if (population == w.populations.end()) {
        ++w.not_restored["herd without a population"];
        return;
    }
    game::Herd h;
    h.animals = read_animal_refs(read_list_field(f, saved_path::kHerdAnimals), w.load.save, w.load.entities);
    h.entity = e;
    h.template_index = w.placed(e).template_index;
    // The saved reference is replaced by the index that add_population returned; indexes from the
    // save have no meaning in the town's own store.
    h.population = population->second;
    h.rest = formats::fields_read_time(f, saved_path::kHerdRest);
    h.regrow = formats::fields_read_time(f, saved_path::kHerdRegrow);
    h.index = read_int_field(f, saved_path::kHerdIndex);
    h.target = read_int_field(f, saved_path::kHerdTarget);
    h.moving = read_bool_field(f, saved_path::kHerdMoving).value_or(false);
    w.herds[component.index] = game::add_herd(w.town.characters, std::move(h));
}

// The character part of an animal or a boat, from its model and character
// components over the kind's defaults. The error is the type name of the
// action that kept the stack from being rebuilt.
std::optional<std::string> read_character_part(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& entity,
                                               game::CharacterRecord& character) {
    // Sets fallbacks first and lets the saved values overwrite them. A character without a
    // ModelComponent, or with an empty saved animation list, thus still has one default layer and
    // stands at its placed position.
    character.animations.layers.assign(1, game::AnimationLayer{});
    character.position = w.placed(e).position;
    if (const Fields* m = w.fields(entity, "ModelComponent")) {
        if (const auto p = find_triple(*m, saved_path::kModelPosition)) character.position = *p;
        if (const auto yaw = find_f32(*m, saved_path::kModelYaw)) {
            // All three yaws get the same angle, so the displayed and the target yaw agree right
            // after the load.
            character.turn.displayed_yaw = *yaw;
            character.turn.target_yaw = *yaw;
            character.turn.base_yaw = *yaw;
        }
        auto layers = read_animations(read_list_field(*m, saved_path::kModelAnimations));
        if (!layers.empty()) character.animations.layers = std::move(layers);
    }
    const Fields* c = w.fields(entity, "CharacterComponent");
    // A missing CharacterComponent is not a failure: nullopt means no error here, and the actions
    // stay as they were in the record passed in.
    if (c == nullptr) return std::nullopt;
    if (const auto d = find_triple(*c, saved_path::kCharacterDirection)) character.direction = *d;
    character.target_heading = formats::fields_read_f32(*c, saved_path::kCharacterTargetHeading, 0.0f);
    character.speed = formats::fields_read_f32(*c, saved_path::kCharacterSpeed, 0.0f);
    character.flag_28 = read_bool_field(*c, saved_path::kCharacterFlag28).value_or(false) ? 1 : 0;
    const ActionReadContext ctx{w.load.save, w.load.entities, w.town.sites, w.load.interning, &w.load.taken_actions};
    auto stack = read_action_stack(ctx, *c);
    // On this exit the position, yaw, animations, direction and speed already read stay in the
    // character; just the saved actions are missing. Callers can therefore go on with the record.
    if (!stack) return stack.error();
    character.actions = std::move(*stack);
    return std::nullopt;
}

// A young animal grows from a third of its size to its full size at the
// kind's full-size age.
float animal_scale(float age, float full_size_age) {
    // Guards the division below. With a full-size age of 10, age 0 gives 0.33, age 5 gives 0.5 *
    // 0.67 + 0.33 = 0.665 and age 10 gives 1; older animals are held at 1 by the min.
    if (full_size_age == 0.0f) return 1.0f;
    const float scale = std::min(age / full_size_age * 0.67f + 0.33f, 1.0f);
    // A NaN age or full-size age passes through std::min, because its comparison with 1 is false
    // and the first argument is returned. Such an animal gets its full size here.
    return std::isnan(scale) ? 1.0f : scale;
}

// Builds the whole record from the animal's own component and the optional model, character, wild
// and livestock components, then hands it to game::load_animal under the live entity id. A
// template without animal parameters is counted under its key and leaves no animal.
void load_animal(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& entity, const Fields& f) {
    const std::uint64_t template_index = w.placed(e).template_index;
    const auto kind = w.town.characters.animal_parameters.find(template_index);
    if (kind == w.town.characters.animal_parameters.end()) {
        ++w.not_restored[loaded_at(w.town.templates, template_index).key];
        return;
    }
    game::Animal a;
    a.size = animal_scale(formats::fields_read_f32(f, saved_path::kAnimalAge, 0.0f), kind->second.maturity);
    a.character.scale = a.size;
    // A failed action stack is counted but does not stop the load; the animal goes on with what
    // was read before the failure.
    if (auto failed = read_character_part(w, e, entity, a.character)) ++w.not_restored["stack: " + *failed];
    const auto [rx, ry, rw, rh] = read_home_rect(f);
    a.area = game::AnimalArea{static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry), static_cast<std::int16_t>(rw),
                              static_cast<std::int16_t>(rh)};
    if (const Fields* wild = w.fields(entity, "WildAnimalComponent")) {
        if (const auto ref = read_ref(*wild, saved_path::kWildHerd)) {
            // An animal whose herd was not restored is still loaded, with its herd left at the
            // default.
            if (const auto herd = w.herds.find(*ref); herd != w.herds.end()) a.herd = herd->second;
        }
    }
    if (const Fields* livestock = w.fields(entity, "LivestockComponent")) {
        const auto pasture = resolve_entity_ref(w.load.save, w.load.entities, read_ref(*livestock, saved_path::kLivestockPasture));
        // A pasture reference that is absent or resolves to no entity makes the animal a stray. An
        // animal without a LivestockComponent keeps the default owner instead.
        a.owner = pasture ? game::LivestockOwner{game::LivestockOwnerKind::Pasture, *pasture}
                          : game::LivestockOwner{game::LivestockOwnerKind::Stray, 0};
        a.livestock_timer = formats::fields_read_time(*livestock, saved_path::kLivestockTimer);
    }
    a.template_index = template_index;
    a.flags = static_cast<std::uint32_t>(read_int_field(f, saved_path::kBaseFlags));
    a.home = read_int_field(f, saved_path::kAnimalHome);
    a.timer = formats::fields_read_time(f, saved_path::kAnimalTimer);
    a.male = read_bool_field(f, saved_path::kAnimalMale).value_or(false);
    a.age = formats::fields_read_f32(f, saved_path::kAnimalAge, 0.0f);
    a.life = formats::fields_read_f32(f, saved_path::kAnimalLife, 0.0f);
    a.breed = formats::fields_read_time(f, saved_path::kAnimalBreed);
    if (const Fields* m = w.fields(entity, "ModelComponent")) {
        // The clamp must come before the cast: -1 turned straight into a 64-bit unsigned number
        // would be 18446744073709551615, far too large for an index.
        a.variant = static_cast<std::uint64_t>(std::max(read_int_field(*m, saved_path::kModelVariant), 0));
        a.model = static_cast<std::uint64_t>(std::max(read_int_field(*m, saved_path::kModelMesh), 0));
    }
    game::load_animal(w.town.characters, e, std::move(a));
}

// Fills in a record that must already stand in pasture_livestock under this entity. A pasture
// without one is passed over, and none is created here.
void load_pasture(WildlifeLoad& w, game::EntityId e, const Fields& f) {
    std::optional<std::uint64_t> kind;
    if (const std::string* name = read_text_field(w.load.save, f, saved_path::kPastureKind))
        kind = intern_template(w.load.interning, resource_path_key(*name));
    auto animals = read_animal_refs(read_list_field(f, saved_path::kPastureAnimals), w.load.save, w.load.entities);
    const auto record = w.town.characters.pasture_livestock.find(e);
    if (record == w.town.characters.pasture_livestock.end()) return;
    // Assigned even when the save names no kind, so a kind the record held before is cleared.
    record->second.livestock_template = kind;
    record->second.animals = std::move(animals);
    record->second.capacity = read_int_field(f, saved_path::kPastureValue40);
    // The town keeps no second value of a pasture (`pasture.value_44`).
}

void load_boat(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& entity, const Fields& f) {
    const std::uint64_t template_index = w.placed(e).template_index;
    // Unlike an unknown animal kind, a boat template that is not in boat_characters is skipped
    // without being counted.
    if (!w.town.boat_characters.contains(template_index)) return;
    game::TradeBoat boat;
    const auto& values = loaded_at(w.town.templates, template_index).character_values;
    // Copies no more than the smaller of the two sizes. A template with fewer values leaves the
    // rest at their defaults, and surplus ones are ignored.
    std::copy_n(values.begin(), std::min(values.size(), boat.character.values.values.size()),
                boat.character.values.values.begin());
    boat.character.scale = 1.0f;
    // A boat whose stack cannot be rebuilt sails on with an empty one.
    (void)read_character_part(w, e, entity, boat.character);
    // Keeps the low byte of the saved number, so 256 becomes state 0. Without a state machine
    // component the boat keeps its default state.
    if (const Fields* machine = w.fields(entity, "StateMachineComponent"))
        boat.state = static_cast<game::BoatState>(read_int_field(*machine, saved_path::kMachineState) & 0xFF);
    boat.post = resolve_entity_ref(w.load.save, w.load.entities, read_ref(f, saved_path::kBoatPost));
    boat.dock = find_triple(f, saved_path::kBoatDock).value_or(game::Vec3{});
    boat.dock_yaw = formats::fields_read_f32(f, saved_path::kBoatDockYaw, 0.0f);
    // Falls back on the position that read_character_part has just set, so this must stay below
    // that call. A boat without a saved target is thus aimed at the place where it already is.
    boat.target = find_triple(f, saved_path::kBoatTarget).value_or(boat.character.position);
    boat.route = route_point_list(read_list_field(f, saved_path::kBoatRoute));
    boat.index = read_int_field(f, saved_path::kBoatIndex);
    boat.template_index = template_index;
    w.town.characters.boats.insert_or_assign(e, std::move(boat));
}

// A nomad of a wave under way, as the wave made it: its hall, its way in
// and out, its wait and its walk.
void load_nomad(WildlifeLoad& w, game::EntityId e, const formats::SavedObject& entity, const Fields& f) {
    const game::PlacedEntity& placed = w.placed(e);
    game::NomadRecord nomad;
    nomad.template_index = placed.template_index;
    nomad.variant = placed.variant;
    const auto& values = loaded_at(w.town.templates, placed.template_index).character_values;
    // The first character value serves as the radius, as it does in register_animal_kind. A
    // template without values gives 0, since front() on an empty list is undefined.
    nomad.character.radius = values.empty() ? 0.0f : values.front();
    nomad.character.animation_set = placed.variant;
    // As with animals, a failed stack is counted and the nomad is still added.
    if (const auto stopped = read_character_part(w, e, entity, nomad.character)) ++w.not_restored[*stopped];
    nomad.town_hall = resolve_entity_ref(w.load.save, w.load.entities, read_ref(f, saved_path::kNomadTownHall));
    // Both ends of the walk fall back on the loaded position, so they have to be read after the
    // character part.
    nomad.from = find_triple(f, saved_path::kNomadFrom).value_or(nomad.character.position);
    nomad.to = find_triple(f, saved_path::kNomadTo).value_or(nomad.character.position);
    nomad.state = static_cast<std::uint8_t>(read_int_field(f, saved_path::kNomadValue50) & 0xFF);
    nomad.wander_timer = formats::fields_read_time(f, saved_path::kNomadTime48);
    w.town.characters.nomads.insert_or_assign(e, std::move(nomad));
}

// A tornado under way: its path, place, target and damage timer. The rest
// of its run (strength, growth, whether it still moves) is not in the
// component: a tornado loaded without the save's own record goes on at full
// strength along its path.
void load_tornado(WildlifeLoad& w, game::EntityId e, const Fields& f) {
    const game::PlacedEntity& placed = w.placed(e);
    // A placed entity whose template has no tornado part is left out, whatever component the save
    // gives it.
    if (!loaded_at(w.town.templates, placed.template_index).tornado_part) return;
    game::Tornado t;
    const auto points = read_list_field(f, saved_path::kTornadoPath);
    // The path has a fixed size: surplus saved points are ignored and places beyond the saved ones
    // keep their initial value. An unreadable point becomes a default point instead of being
    // skipped, so that path_index still counts the same places.
    for (std::size_t k = 0; k < std::min(points.size(), t.path.size()); ++k)
        t.path[k] = find_triple(points[k], "point").value_or(game::Vec3{});
    t.active = 1;
    t.strength = 1.0f;
    t.rate = 0.0f;
    t.moving = 1;
    t.position = find_triple(f, saved_path::kTornadoPosition).value_or(placed.position);
    // The clamp has to come before the target is read, where the index is used as a subscript into
    // the path. A saved -3 becomes 0, and a number past the end becomes the last place.
    t.path_index = std::clamp(read_int_field(f, saved_path::kTornadoValue50), 0, static_cast<std::int32_t>(t.path.size() - 1));
    t.damage_timer = formats::fields_read_time(f, saved_path::kTornadoTime28);
    t.target = find_triple(f, saved_path::kTornadoValue58).value_or(t.path[static_cast<std::size_t>(t.path_index)]);
    w.town.tornado_state.tornadoes.insert_or_assign(e, t);
}

}  // namespace

// Needs load.entities to map the saved ids to placed entities beforehand, because the steps skip
// an id without one and several loaders read the placed record.
void load_wildlife(TownLoad& load, game::Town& town, const TownModelCalls& model) {
    WildlifeLoad w{load, town, {}, {}, {}};
    load_kinds(w, model);

    // Each step runs over every saved entity before the next: herds name
    // populations, animals name herds.
    const auto each = [&](std::string_view type, const auto& step) {
        for (const SavedEntity& saved : load.saved_entities()) {
            const auto placed = load.entities.find(saved.id);
            // Nothing is counted for a saved entity that has no live one. If it held a population,
            // its herds are refused later on.
            if (placed == load.entities.end()) continue;
            if (const formats::SavedObject* c = load.component(*saved.object, type)) step(placed->second, *saved.object, *c);
        }
    };
    each("PopulationComponent", [&](game::EntityId e, const formats::SavedObject&, const formats::SavedObject& c) {
        load_population(w, e, c);
    });
    each("HerdComponent", [&](game::EntityId e, const formats::SavedObject&, const formats::SavedObject& c) {
        load_herd(w, e, c);
    });
    each("AnimalComponent", [&](game::EntityId e, const formats::SavedObject& entity, const formats::SavedObject& c) {
        load_animal(w, e, entity, c.fields);
    });
    each("PastureComponent", [&](game::EntityId e, const formats::SavedObject&, const formats::SavedObject& c) {
        load_pasture(w, e, c.fields);
    });
    // This list and the stray list below are assigned as a whole from the town's saved fields, so
    // anything an earlier step had put in them is replaced.
    town.characters.pasture_list =
        read_entity_refs(read_list_field(load.save.town, saved_path::kTownPastures), load.save, load.entities);
    town.characters.stray_livestock =
        read_entity_refs(read_list_field(load.save.town, saved_path::kTownLivestock), load.save, load.entities);
    each("BoatComponent", [&](game::EntityId e, const formats::SavedObject& entity, const formats::SavedObject& c) {
        load_boat(w, e, entity, c.fields);
    });

    each("NomadComponent", [&](game::EntityId e, const formats::SavedObject& entity, const formats::SavedObject& c) {
        load_nomad(w, e, entity, c.fields);
    });
    each("TornadoComponent", [&](game::EntityId e, const formats::SavedObject&, const formats::SavedObject& c) {
        load_tornado(w, e, c.fields);
    });

    // The totals are the sizes of the town's stores after the pass, not the number of components
    // met, so skipped entities show up just in the warning below.
    const auto& log = HM_LOGGER(kWildlifeTarget);
    const game::CharacterStore& store = town.characters;
    HM_LOG(log, info, "wildlife: {} populations, {} herds, {} animals, {} boats",
           store.populations.size(), store.herds.size(), store.animals.size(), store.boats.size());
    if (!w.not_restored.empty()) HM_LOG(log, warn, "wildlife not restored: {}", not_restored_text(w.not_restored));
}

}  // namespace hm::sim

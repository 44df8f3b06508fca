// Saved-town fixtures: states built from the schema defaults, entities, files.
#include "hm/testkit/save_builders.hpp"

#include <cstdio>
#include <cstdlib>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/save_tree/writer.hpp"

namespace hm::testkit {

using namespace formats;

namespace {

// Ends the test process, because a fixture that cannot be written leaves the test nothing to run
// on. The %.*s form is needed as a string_view need not end in a zero byte.
[[noreturn]] void broken_fixture(std::string_view what, const core::FormatError& e) {
    std::fprintf(stderr, "save fixture: %.*s: %s\n", static_cast<int>(what.size()), what.data(), e.to_string().c_str());
    std::abort();
}

// Hands out an index into state.objects instead of a reference: the index still names the same
// object after more objects are added. An unknown type name aborts.
std::uint32_t new_object(SavedGameState& state, std::string_view type) {
    const auto index = save_new_object(state, type);
    if (!index) {
        std::fprintf(stderr, "save fixture: no object type %.*s\n", static_cast<int>(type.size()), type.data());
        std::abort();
    }
    return *index;
}

// Fetch this again after adding objects instead of holding it across new_object; a container that
// grows may move its elements. An index out of range throws.
Fields& object_fields(SavedGameState& state, std::uint32_t index) { return state.objects.at(index).fields; }

// The path has to exist and hold a list; std::get throws for a value of another kind.
std::vector<Fields>& list_items(Fields& fields, std::string_view path) {
    return std::get<SaveList>(*fields_get_path(fields, path)).items;
}

void append_ref(Fields& fields, std::string_view list_path, std::string_view element_name, std::uint32_t index) {
    list_items(fields, list_path).push_back(Fields{{element_name, SavePtr{index}}});
}

constexpr const char* kTerrain = "Terrain/Terrain.rsc:resource";
constexpr const char* kWater1 = "Material/Water.rsc:resource";
constexpr const char* kWater2 = "Material/Foam.rsc:resource";
constexpr const char* kDecal = "Material/Road.rsc:resource";
constexpr const char* kTree = "Template/Tree.rsc:resource";

}  // namespace

// A map of n cells a side has (n + 1)² heights, one for each corner, and n² cells of four bytes.
// The other parts get small distinct numbers, so that two fields swapped in writing or reading
// show up in a comparison.
MapComponent make_save_map(std::int32_t size, std::uint32_t version) {
    MapComponent m;
    m.version = version;
    m.size = size;
    m.param_1 = 1, m.param_2 = 2, m.param_3 = 3, m.param_4 = 4, m.param_5 = 5;
    // A negative size counts as 0 here, which leaves one height and no cells, while m.size keeps
    // the number given.
    const std::size_t side = static_cast<std::size_t>(std::max(size, 0));
    m.heights.assign((side + 1) * (side + 1), 256);
    m.terrain = kTerrain;
    for (std::size_t i = 0; i < side * side; ++i) {
        // Stores the cell's index low byte first, so cells can be told apart: cell 258 becomes 2,
        // 1, 0, 0.
        for (int k = 0; k < 4; ++k) m.cells.push_back(static_cast<std::uint8_t>(i >> (8 * k)));
    }
    m.water_vertices.push_back({1, 2, 3, 4, 0, 1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // One triangle with all corners on vertex 0, the single vertex there is, so the indices stay
    // in range.
    m.water_indices = {0, 0, 0};
    m.water_material_1 = kWater1;
    m.water_material_2 = kWater2;
    m.water_list_1.push_back({1, 2, 3, 4});
    m.water_list_2.push_back({5, 6, 7, 8});
    m.pair_lists.push_back({{1, 2}, {3, 4}});
    SceneDecal d;
    d.material = kDecal;
    d.value_1 = 11, d.value_5 = 15, d.byte_1 = 0xAB, d.value_6 = 16;
    d.flag_1 = true, d.flag_3 = true;
    d.flag_1_byte = 1, d.flag_3_byte = 1;
    d.value_7 = 0x3F800000u, d.value_11 = 21;
    d.vertices.push_back({});
    d.indices = {0, 0, 0};
    m.decals.push_back(d);
    // The version decides which tail fields are filled: version 5 has values but no names, version
    // 6 has both.
    if (version >= 4) m.values = {40, 41};
    if (version >= 6) m.names = {std::optional<std::string>(kTree)};
    return m;
}

// Finds the id of a name or enters it under a new one, so asking twice for a name gives the same
// id. Ids start at 1, and a new one is the highest id plus 1, even if there are gaps below it.
std::uint32_t save_reference(SavedGameState& state, std::string_view name) {
    for (const auto& [id, n] : state.references) {
        if (n == name) return id;
    }
    const std::uint32_t id = state.references.empty() ? 1 : state.references.rbegin()->first + 1;
    state.references.emplace(id, std::string(name));
    return id;
}

SavedGameState make_minimal_state(std::uint32_t version) {
    SavedGameState s;
    s.version = version;
    // Braced initialisers are evaluated from left to right, so on an empty table these three names
    // take the ids 1, 2 and 3. The two words that depend on the version stay 0 below versions 1
    // and 3.
    s.header = {save_reference(s, "Game/Climate/Temperate.rsc:resource"),
                save_reference(s, "Game/Start/Normal.rsc:resource"),
                save_reference(s, "Game/Terrain/Valleys.rsc:resource"),
                4,
                5,
                version >= 1 ? 6u : 0u,
                version >= 3 ? 7u : 0u,
                // A generator at position 0 regenerates its words before its
                // next draw: the position a running game can store.
                0};
    // These are the names make_save_map puts into the map and its decal; on an empty table they
    // follow the header's three as ids 4 to 8.
    for (const char* name : {kTerrain, kWater1, kWater2, kDecal, kTree}) save_reference(s, name);
    for (std::uint32_t i = 0; i < kGeneratorWords; ++i) s.generator_words.push_back(i + 1);
    s.town_name = "Testburg";
    schema_default_fields(save_achievements_table(), 0, s.achievements);
    schema_default_fields(save_animations_table(), 0, s.animations);
    // The retained block of a town without entries: a count of 0 and its five tail bytes.
    s.retained_block = {0xAA, 0xAA, 0xAA, 0xAA, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    1,    1,    1,  0xBB, 0xBB, 0xBB, 0xBB};
    s.camera = SaveCamera{0, 0, 0, 1, 0, 0, 10, 0, 0, 0, 45, 30, 100};
    s.scheduler_version = 1;
    // One list for each scheduling class, empty for now; add_save_entity appends to them by class
    // number.
    s.class_lists.resize(kClassLists);
    // The map is made with its own default version and does not follow the version of the state.
    s.map = make_save_map();
    schema_default_fields(save_town_table(), 0, s.town);
    // The layout of the components depends on the state's version, unlike the achievements,
    // animations and town tables above.
    schema_default_fields(save_state_schema(version), 0, s.components);
    return s;
}

// Makes an entity with one new component for each type name, in the order given, and enters it in
// the entity list, the scheduling list and the list of its class. Returns the index of the entity;
// use save_component to get at a component.
std::uint32_t add_save_entity(SavedGameState& state, std::initializer_list<std::string_view> components,
                              std::uint32_t scheduler_class) {
    const std::uint32_t entity = new_object(state, "ComponentEntity");
    for (const std::string_view type : components) {
        const std::uint32_t c = new_object(state, type);
        // Entity and component point at each other, so both links are set: the component's
        // base.entity and an element of the entity's list.
        fields_replace(object_fields(state, c), "base.entity", SavePtr{entity});
        append_ref(object_fields(state, entity), "entity.components", "component", c);
    }
    state.entities.push_back(SavePtr{entity});
    // Pushed together with the entity, so entry n of scheduling belongs to entity n as long as
    // both lists grow only here.
    state.scheduling.push_back(SchedulingEntry{0, 0, scheduler_class, 0});
    // A state not built by make_minimal_state may have too few lists. A class number of
    // kClassLists or more is still kept in the scheduling entry but enters no list.
    if (state.class_lists.size() < kClassLists) state.class_lists.resize(kClassLists);
    if (scheduler_class < kClassLists) state.class_lists[scheduler_class].push_back(SavePtr{entity});
    return entity;
}

// Walks the entity's component list and returns the object index of the first match, so of two
// components of one type the earlier is found. Elements whose pointer is not set are passed over;
// if nothing matches, the test aborts.
std::uint32_t save_component(const SavedGameState& state, std::uint32_t entity, std::string_view type_name) {
    const SaveValue* list = fields_find_path(state.objects.at(entity).fields, "entity.components");
    for (const Fields& element : std::get<SaveList>(*list).items) {
        const auto index = fields_get_ptr(element, "component");
        if (index && state.objects.at(*index).type_name == type_name) return *index;
    }
    std::fprintf(stderr, "save fixture: entity %u has no %.*s\n", entity, static_cast<int>(type_name.size()),
                 type_name.data());
    std::abort();
}

SaveSummary make_save_summary(std::string_view name) {
    SaveSummary s;
    s.name = std::string(name);
    return s;
}

std::vector<std::uint8_t> make_state_bytes(const SavedGameState& state) {
    auto bytes = save_write_state(state);
    if (!bytes) broken_fixture("write the state", bytes.error());
    return std::move(*bytes);
}

// The state is serialised first, then wrapped with the summary into the container. A failure in
// either step aborts with the name of that step.
std::vector<std::uint8_t> make_save_file(const SavedGameState& state, const SaveSummary& summary) {
    const auto section = make_state_bytes(state);
    auto file = save_write_container(summary, section);
    if (!file) broken_fixture("write the container", file.error());
    return std::move(*file);
}

// Scales a town by its citizens: a residence for every 4, a workplace with a queued job for every
// 8, and two moves per citizen. 9 citizens give 3 residences and 2 workplaces, made at 0, 4, 8 and
// at 0, 8.
SavedGameState make_large_state(std::size_t citizens) {
    SavedGameState s = make_minimal_state();
    s.map = make_save_map(128);
    const std::uint32_t profession = save_reference(s, "Game/Profession/Builder.rsc:resource");
    std::vector<std::uint32_t> residences;
    std::vector<std::uint32_t> workplaces;
    // The town is a member of the state and not one of its objects, so this reference stays good
    // while objects are added.
    Fields& town = s.town;
    for (std::size_t i = 0; i < citizens; ++i) {
        // Citizen 0 passes both this test and the one for workplaces, so residences.back() and
        // workplaces.back() exist before their first use. Keep homes and workplaces ahead of the
        // citizen in the loop.
        if (i % 4 == 0) {
            const std::uint32_t home = add_save_entity(s, {"ResidenceComponent", "ModelComponent", "MapComponent"}, 1);
            residences.push_back(save_component(s, home, "ResidenceComponent"));
            append_ref(town, "town.residences", "entity", home);
        }
        if (i % 8 == 0) {
            const std::uint32_t work = add_save_entity(s, {"WorkPlaceComponent", "WorkComponent", "ModelComponent"}, 2);
            workplaces.push_back(save_component(s, work, "WorkPlaceComponent"));
            fields_write_int(object_fields(s, workplaces.back()), "workplace.profession",
                             static_cast<std::int32_t>(profession));
            // A job of the workplace, queued by key.
            const std::uint32_t job = new_object(s, "BuildRoad");
            fields_replace(object_fields(s, job), "work.entity", SavePtr{work});
            auto& works = list_items(s.components, "jobs.works");
            // The key is the list's size before the push, so keys run 0, 1, 2 and match the
            // positions.
            works.push_back(Fields{{"key", static_cast<std::int32_t>(works.size())}, {"work", SavePtr{job}}});
        }
        const std::uint32_t person =
            add_save_entity(s, {"CitizenComponent", "CitizenAIComponent", "CharacterComponent", "ModelComponent",
                                "MapComponent"},
                            0);
        append_ref(town, "town.citizens", "entity", person);
        const std::uint32_t citizen = save_component(s, person, "CitizenComponent");
        Fields& cf = object_fields(s, citizen);
        fields_replace(cf, "citizen.name", std::string("Citizen ") + std::to_string(i));
        // Ages run from 20 to 59 and start over after 40 citizens.
        fields_write_f32(cf, "citizen.age", 20.0f + static_cast<float>(i % 40));
        fields_write_f32(cf, "citizen.hunger", 0.25f);
        // The newest home and workplace are taken, so citizens 0 to 3 share the first home and 0
        // to 7 the first workplace.
        fields_replace(cf, "citizen.home", SavePtr{residences.back()});
        fields_replace(cf, "citizen.workplace", SavePtr{workplaces.back()});
        // Workers are linked by their CitizenComponent, whereas town.citizens above holds the
        // entity; the two indices are not interchangeable.
        append_ref(object_fields(s, workplaces.back()), "workplace.workers", "worker", citizen);
        // Two moves on the character's action stack, each with a path.
        const std::uint32_t character = save_component(s, person, "CharacterComponent");
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t move = new_object(s, "MoveTo");
            Fields& mf = object_fields(s, move);
            fields_replace(mf, "move.owner", SavePtr{character});
            fields_write_int(mf, "move.path_len", 32);
            std::vector<std::uint32_t> path(32);
            // Leaves 64 numbers for each citizen and uses 32: citizen 2 gets 128 to 159, the same
            // in both moves.
            for (std::uint32_t p = 0; p < 32; ++p) path[p] = static_cast<std::uint32_t>(i * 64 + p);
            fields_replace(mf, "move.path", std::move(path));
            append_ref(object_fields(s, character), "character.stack", "action", move);
        }
        // The top is counted from 0, so 1 names the second of the two moves.
        fields_write_int(object_fields(s, character), "character.stack_top", 1);
    }
    return s;
}

}  // namespace hm::testkit

// New entity records from template resources, the entity index's removal,
// the flag words and the shared lookups of the saver.
#include <cmath>

#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// Builds small template resources in memory, has the saver make entity records from them, and
// reads the records back to check ids, types, cross-references and flag words. templates() fills a
// resource index; save_create_entity reads it, adds objects to the save and extends a lookup of
// resource ids, which must first be built from that same save. Later tests leave the templates
// aside and set up objects and lists by hand, to check how entities leave the index, how
// components are found, how resource ids are handed out and what shape list elements take.
Bytes particles(int emitters) {
    return testkit::make_resource("ParticleDescription", 0, [&](testkit::CrsBuilder& b) {
        // The count comes first and has to match the number of emitter blocks that follow, because
        // the fields carry no other separator. With 3 here, the component made from the
        // description gets three slots.
        b.i32(emitters);
        for (int i = 0; i < emitters; ++i) {
            b.ref("Particles/Smoke.rsc").str("e").boolean(true).boolean(false).boolean(false).boolean(false);
            b.u64(1).u64(2);
        }
        b.no_ref();
    });
}

Bytes ui(std::int32_t closing) {
    formats::UIDescription d;
    // This value decides whether a window description gives a component at all: in the fountain
    // template ui(0) makes none, while ui(2) makes a UIComponent.
    d.state_size = closing;
    return testkit::make_ui_description(d);
}

// A citizen template, a cart whose template names two models, a character
// and no picking, a fountain with particles and window descriptions.
formats::ResourceIndex templates() {
    // A reference such as Template/Citizen.rsc:ai is found under the file name
    // Template/Citizen_ai.crs. The citizen's list holds three entries that must give no component:
    // a null reference, a description type without a component, and a name with no entry in this
    // index. Broken is three bytes long, too short to be read as a component list.
    return index_of({
        {"Template/Citizen_resource.crs",
         component_list({"Template/Citizen.rsc:citizen", std::nullopt, "Template/Citizen.rsc:ai",
                         "Template/Citizen.rsc:character", "Template/Citizen.rsc:model", "Template/Citizen.rsc:picking",
                         "Template/Citizen.rsc:unknown", "Template/Citizen.rsc:missing"})},
        {"Template/Citizen_citizen.crs", description("CitizenDescription")},
        {"Template/Citizen_ai.crs", description("CitizenAIDescription")},
        {"Template/Citizen_character.crs", description("CharacterDescription")},
        {"Template/Citizen_model.crs", description("ModelDescription")},
        {"Template/Citizen_picking.crs", description("PickingDescription")},
        {"Template/Citizen_unknown.crs", description("NoSuchDescription")},
        {"Template/Cart_resource.crs",
         component_list({"Template/Cart.rsc:model", "Template/Cart.rsc:build", "Template/Cart.rsc:model2",
                         "Template/Cart.rsc:character", "Template/Cart.rsc:growth"})},
        {"Template/Cart_model.crs", description("ModelDescription")},
        {"Template/Cart_model2.crs", description("ModelDescription")},
        {"Template/Cart_build.crs", description("BuildDescription")},
        {"Template/Cart_character.crs", description("CharacterDescription")},
        {"Template/Cart_growth.crs", description("GrowthDescription")},
        {"Template/Fountain_resource.crs",
         component_list({"Template/Fountain.rsc:particle", "Template/Fountain.rsc:ui",
                         "Template/Fountain.rsc:window", "Template/Fountain.rsc:tree"})},
        {"Template/Fountain_particle.crs", particles(3)},
        {"Template/Fountain_ui.crs", ui(0)},
        {"Template/Fountain_window.crs", ui(2)},
        {"Template/Fountain_tree.crs", description("NaturalResourceDescription")},
        {"Template/Broken_resource.crs", Bytes{1, 2, 3}},
    });
}

// Keeps the order of the saved list, so tests can address components by their place in the
// template. It dereferences each reference, so the list may hold set pointers alone; tests that
// add odd items call it before doing so.
std::vector<std::uint32_t> components_of(World& w, std::uint32_t entity) {
    std::vector<std::uint32_t> out;
    for (const auto& id : refs(w.at(entity, "entity.components"), "component")) out.push_back(*id);
    return out;
}

// The view points into the object's own record, so it is meant for immediate comparison. An id
// without an object makes at() throw, which fails the test.
std::string_view type_of(World& w, std::uint32_t id) { return w.save.objects.at(id).type_name; }

TEST(SaveCreate, TheCitizenTemplatesRecordsHaveConsecutiveIds) {
    World w;
    w.resources = templates();
    ResourceLookup lookup = build_resource_lookup(w.save);
    // Objects are ordered by id, so the last one has the highest. It has to be read before the
    // entity is made, since creation adds ids above it; an empty save counts as 0, which makes 1
    // the first id.
    const std::uint32_t highest = w.save.objects.empty() ? 0 : w.save.objects.rbegin()->first;
    const auto entity = save_create_entity(w.resources, w.save, lookup, "Template/Citizen.rsc");
    ASSERT_TRUE(entity);
    EXPECT_EQ(*entity, highest + 1);
    const auto parts = components_of(w, *entity);
    // Eight list entries give five components: the null reference, the unknown type and the name
    // without a resource are passed over.
    ASSERT_EQ(parts.size(), 5u);
    const std::vector<std::string_view> types{"CitizenComponent", "CitizenAIComponent", "CharacterComponent",
                                              "ModelComponent", "PickingComponent"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Skipped entries use up no id. The AI component is third in the template but second among
        // the parts, and so has the entity's id plus 2.
        EXPECT_EQ(parts[i], *entity + 1 + i);
        EXPECT_EQ(type_of(w, parts[i]), types[i]);
        EXPECT_EQ(w.at(parts[i], "base.entity"), SaveValue(SavePtr{*entity}));
    }
    // Builds a new lookup from the save's references instead of using the one passed to the call.
    // This proves that the names were stored in the save itself and not just in the caller's
    // lookup.
    const auto id_of = [&](std::string_view name) { return build_resource_lookup(w.save).at(resource_path_key(name)); };
    EXPECT_EQ(w.at(*entity, "entity.template"), SaveValue(SaveExt{id_of("Template\\Citizen.rsc:resource")}));
    EXPECT_EQ(w.at(parts[0], "base.description"), SaveValue(SaveExt{id_of("Template\\Citizen.rsc:citizen")}));
    EXPECT_EQ(w.at(parts[0], "base.flags"), SaveValue(std::uint32_t{0xCB}));
    EXPECT_EQ(w.at(parts[0], "citizen.value_1d8"), SaveValue(std::int32_t{-1}));
    EXPECT_EQ(w.at(parts[1], "ai.citizen"), SaveValue(SavePtr{parts[0]}));
    // The character stands before the model and the picking component in the template, so both
    // pointers lead forward to higher ids. They can't be filled in from the components met so far;
    // the ids of the later ones have to be known.
    EXPECT_EQ(w.at(parts[2], "character.model"), SaveValue(SavePtr{parts[3]}));
    EXPECT_EQ(w.at(parts[2], "character.picking"), SaveValue(SavePtr{parts[4]}));
    EXPECT_EQ(w.at(parts[3], "base.flags"), SaveValue(std::uint32_t{0x87}));
    EXPECT_EQ(w.at(parts[4], "picking.entity"), SaveValue(SavePtr{*entity}));
    // The entity's word is the OR of its components' base flags, written out here one component at
    // a time; together they give 0xCF.
    EXPECT_EQ(w.at(*entity, "entity.flags"), SaveValue(std::uint32_t{0xCB | 0x89 | 0x8F | 0x87 | 0xC3}));
}

TEST(SaveCreate, CrossReferencesPointAtTheFirstOfAType) {
    World w;
    w.resources = templates();
    ResourceLookup lookup = build_resource_lookup(w.save);
    // The key is given here with backslashes and the :resource ending, while the citizen test
    // passes Template/Citizen.rsc. Both spellings reach the same kind of template entry.
    const auto cart = *save_create_entity(w.resources, w.save, lookup, "Template\\Cart.rsc:resource");
    const auto parts = components_of(w, cart);
    ASSERT_EQ(parts.size(), 5u);
    const std::uint32_t model = parts[0], build = parts[1], second = parts[2], character = parts[3], growth = parts[4];
    EXPECT_EQ(type_of(w, second), "ModelComponent");
    EXPECT_EQ(w.at(model, "base.flags"), SaveValue(std::uint32_t{0x87}));
    EXPECT_EQ(w.at(second, "base.flags"), SaveValue(std::uint32_t{0x87}));
    // The cart has two models, yet the build component lists just the first. Without that rule the
    // list would also hold the id of the second.
    EXPECT_EQ(w.at(build, "build.models"), SaveValue(SaveList{{Fields{{"model", SavePtr{model}}}}}));
    // A missing counterpart shows in two ways: a list field stays an empty list, whereas a single
    // reference, such as the character's picking below, is a null pointer.
    EXPECT_EQ(w.at(build, "build.pickings"), SaveValue(SaveList{}));
    EXPECT_EQ(w.at(character, "character.model"), SaveValue(SavePtr{model}));
    EXPECT_EQ(w.at(character, "character.picking"), SaveValue(SavePtr{}));
    EXPECT_EQ(w.at(growth, "growth.model"), SaveValue(SavePtr{model}));
    EXPECT_EQ(w.at(growth, "growth.natural"), SaveValue(SavePtr{}));
}

TEST(SaveCreate, ParticleSlotsAndWindows) {
    World w;
    w.resources = templates();
    ResourceLookup lookup = build_resource_lookup(w.save);
    const auto fountain = *save_create_entity(w.resources, w.save, lookup, "Template\\Fountain.rsc:resource");
    const auto parts = components_of(w, fountain);
    ASSERT_EQ(parts.size(), 3u);  // the window whose closing value is 0 makes none
    EXPECT_EQ(type_of(w, parts[0]), "ParticleComponent");
    // Three emitters in the description become three slots, all switched off. The description's
    // own booleans, one of them true, don't carry over into the slot's state.
    EXPECT_EQ(w.at(parts[0], "particle.slots"), SaveValue(SaveList{std::vector<Fields>(3, Fields{{"on", false}})}));
    EXPECT_EQ(type_of(w, parts[1]), "UIComponent");
    EXPECT_EQ(type_of(w, parts[2]), "NaturalResourceComponent");
    EXPECT_EQ(w.at(parts[2], "natural.flag_2d"), SaveValue(true));
}

// Two ways for a template to fail: the resource exists but can't be parsed, or the index has no
// such name. Neither stops the creation, so callers get a valid id and can't tell from it that
// components are absent.
TEST(SaveCreate, AnUnreadableTemplateGivesAnEntityWithoutComponents) {
    for (const char* key : {"Template\\Broken.rsc:resource", "Template\\Nowhere.rsc:resource"}) {
        World w;
        w.resources = templates();
        ResourceLookup lookup = build_resource_lookup(w.save);
        const auto entity = save_create_entity(w.resources, w.save, lookup, key);
        ASSERT_TRUE(entity) << key;
        EXPECT_EQ(w.at(*entity, "entity.components"), SaveValue(SaveList{})) << key;
        EXPECT_EQ(w.at(*entity, "entity.flags"), SaveValue(std::uint32_t{0})) << key;
        // The template reference is still registered, and the lookup passed in has the new key at
        // once. Otherwise at() would throw here.
        EXPECT_EQ(w.at(*entity, "entity.template"), SaveValue(SaveExt{lookup.at(key)})) << key;
    }
}

TEST(SaveCreate, DescriptionTypes) {
    // A description type is known by its id, not its text, so the match goes from a component name
    // to the id of the description name with the same stem.
    EXPECT_EQ(description_type_matches(formats::crs_type_id("CitizenDescription"), "CitizenComponent"),
              "CitizenComponent");
    EXPECT_EQ(description_type_matches(formats::crs_type_id("UIDescription"), "UIComponent"), "UIComponent");
    // Citizen is a prefix of CitizenAI, but the whole stem has to agree.
    EXPECT_EQ(description_type_matches(formats::crs_type_id("CitizenDescription"), "CitizenAIComponent"),
              std::nullopt);
    // An empty stem still counts: Component pairs with Description. In the next case the word
    // stands at the start of the name, not the end, and so there is no match even though the id
    // belongs to that very name.
    EXPECT_EQ(description_type_matches(formats::crs_type_id("Description"), "Component"), "Component");
    EXPECT_EQ(description_type_matches(formats::crs_type_id("ComponentEntity"), "ComponentEntity"), std::nullopt);
    EXPECT_EQ(component_base_flags("AnimalComponent"), 0x4000C9u);
    EXPECT_EQ(component_base_flags("TornadoComponent"), 0x80u);
}

TEST(SaveCreate, EntityFlagsKeepTheirOwnHighBits) {
    World w;
    const std::uint32_t e = testkit::add_save_entity(w.save, {"ModelComponent", "MapComponent", "StatusIconComponent"});
    formats::fields_write_int(w.fields(w.component(e, "ModelComponent")), "base.flags", 0x12340083);
    formats::fields_write_int(w.fields(w.component(e, "MapComponent")), "base.flags", 0x100083);
    formats::fields_replace(w.fields(w.component(e, "StatusIconComponent")), "base.flags", 1.0f);
    formats::fields_write_int(w.fields(e), "entity.flags", static_cast<std::int32_t>(0xABCD00FFu));
    // The low 16 bits are rebuilt from the components, the high 16 stay the entity's own.
    // 0x12340083 and 0x100083 both give 0x0083, the float flag word gives nothing, and the
    // entity's former low half 0x00FF is dropped: 0xABCD0000 | 0x0083.
    EXPECT_EQ(entity_flags_from_components(w.save, e), 0xABCD0083u);
    formats::fields_replace(w.fields(e), "entity.flags", 2.0f);
    // With an entity word that is no integer there are no high bits to keep, so the components'
    // part stands alone.
    EXPECT_EQ(entity_flags_from_components(w.save, e), 0x83u);
    formats::fields_replace(w.fields(e), "entity.components", 3.0f);
    // No component list and no object both give no value, which differs from a value of 0 for an
    // entity with an empty list.
    EXPECT_EQ(entity_flags_from_components(w.save, e), std::nullopt);
    EXPECT_EQ(entity_flags_from_components(w.save, 9999), std::nullopt);
}

TEST(SaveCreate, RemovingAnEntityFromTheIndex) {
    World w;
    // Entities a, b in class 0, c in class 2, d in class 0.
    const std::uint32_t a = testkit::add_save_entity(w.save, {}, 0);
    const std::uint32_t b = testkit::add_save_entity(w.save, {}, 0);
    const std::uint32_t c = testkit::add_save_entity(w.save, {}, 2);
    const std::uint32_t d = testkit::add_save_entity(w.save, {}, 0);
    // word_1 holds a record's place in the entity list and word_2 its place in the class list.
    // Class 0 is a, b, d, so d has place 2 there, while c is the first of class 2.
    for (std::uint32_t p = 0; p < 4; ++p) w.save.scheduling[p].word_1 = p;
    w.save.scheduling[0].word_2 = 0, w.save.scheduling[1].word_2 = 1, w.save.scheduling[2].word_2 = 0,
    w.save.scheduling[3].word_2 = 2;
    // Removal fills the gap with the last element instead of shifting the rest, once in the entity
    // list and once in the class list. The moved record must be renumbered as well: d's held
    // places 3 and 2, and both become 0.
    save_remove_entity_index(w.save, a);
    EXPECT_EQ(w.save.entities, (std::vector<SavePtr>{SavePtr{d}, SavePtr{b}, SavePtr{c}}));
    EXPECT_EQ(w.save.scheduling.size(), 3u);
    EXPECT_EQ(w.save.scheduling[0].word_1, 0u);
    // d took a's place in class 0 and its record follows.
    EXPECT_EQ(w.save.class_lists[0], (std::vector<SavePtr>{SavePtr{d}, SavePtr{b}}));
    EXPECT_EQ(w.save.scheduling[0].word_2, 0u);
    // An id that isn't in the entity list changes nothing.
    save_remove_entity_index(w.save, 12345);
    EXPECT_EQ(w.save.entities.size(), 3u);
    // A record list shorter than the entity list: the entity leaves the list,
    // and its class place, unknown, stays.
    w.save.scheduling.resize(1);
    save_remove_entity_index(w.save, c);
    EXPECT_EQ(w.save.entities, (std::vector<SavePtr>{SavePtr{d}, SavePtr{b}}));
    EXPECT_EQ(w.save.class_lists[2], (std::vector<SavePtr>{SavePtr{c}}));
}

TEST(SaveLookups, ResourceIds) {
    LoadedSave save;
    // Ids 3 and 5 are two spellings of one key: slashes become backslashes, and a name without a
    // part gets :resource. They collide in the lookup, and the later, higher id replaces the lower
    // one.
    save.references = {{3, "Game/A.rsc"}, {5, "Game\\A.rsc:resource"}, {4, "Game/B.rsc:icon"}};
    ResourceLookup lookup = build_resource_lookup(save);
    EXPECT_EQ(lookup.at("Game\\A.rsc:resource"), 5u);  // the higher id wins
    EXPECT_EQ(save_resource_ref(lookup, save, "Game/B.rsc:icon"), 4u);
    const std::uint32_t c = save_resource_ref(lookup, save, "Game/C.rsc");
    // A new id is the highest in use plus one, here 5 + 1. The reference is stored in its
    // normalised spelling, so asking again with backslashes finds 6 and adds nothing.
    EXPECT_EQ(c, 6u);
    EXPECT_EQ(save.references.at(6), "Game\\C.rsc:resource");
    EXPECT_EQ(save_resource_ref(lookup, save, "Game\\C.rsc"), 6u);

    // At the top of the range: the lowest free id, never 0xFFFFFFFF.
    LoadedSave full;
    // The highest id plus one would be 0xFFFFFFFF, the value that an effect entry without a
    // resource is saved with. The search goes up from the bottom instead: 1 and 2 are taken, which
    // gives 3, and the next call passes 3 and 4 and gives 5.
    full.references = {{1, "x"}, {2, "y"}, {4, "z"}, {0xFFFFFFFEu, "top"}};
    ResourceLookup l2 = build_resource_lookup(full);
    EXPECT_EQ(save_resource_ref(l2, full, "new1"), 3u);
    EXPECT_EQ(save_resource_ref(l2, full, "new2"), 5u);
    EXPECT_EQ(full.references.at(0xFFFFFFFEu), "top");
    EXPECT_FALSE(full.references.contains(0xFFFFFFFFu));
    LoadedSave none;
    ResourceLookup l3;
    // Numbering begins at 1, not 0, in a save without references.
    EXPECT_EQ(save_resource_ref(l3, none, "a"), 1u);
}

TEST(SaveLookups, ComponentsAndListPositions) {
    World w;
    const std::uint32_t e = testkit::add_save_entity(w.save, {"ModelComponent", "MapComponent", "ModelComponent"});
    const auto parts = components_of(w, e);
    // With two models in the list the first one wins. Names are compared in full, so Model doesn't
    // find ModelComponent.
    EXPECT_EQ(find_component_object(w.save, e, "ModelComponent"), parts[0]);
    EXPECT_EQ(find_component_object(w.save, e, "Model"), std::nullopt);
    EXPECT_EQ(find_component_object(w.save, e, "StorageComponent"), std::nullopt);
    EXPECT_EQ(find_component_object(w.save, 999, "ModelComponent"), std::nullopt);
    // Items that are no Ptr or name no object are passed over.
    auto& list = std::get<SaveList>(*formats::fields_get_path(w.fields(e), "entity.components")).items;
    // The number is that of the real map component, but stored as a plain integer; an item has to
    // be a pointer to count. The reference to the list lets these inserts change the saved entity
    // itself.
    list.insert(list.begin(), Fields{{"component", static_cast<std::int32_t>(parts[1])}});
    list.insert(list.begin(), Fields{{"component", SavePtr{777}}});
    EXPECT_EQ(find_component_object(w.save, e, "MapComponent"), parts[1]);

    w.save.entities = {SavePtr{4}, SavePtr{}, SavePtr{9}, SavePtr{4}};
    // Null pointers get no entry. An id that occurs twice keeps its last place: 4 stands at 0 and
    // 3 and maps to 3.
    EXPECT_EQ(index_entity_list(w.save), (std::map<std::uint32_t, std::size_t>{{4, 3}, {9, 2}}));
    SaveContext ctx = w.context();
    // Town entity 0 has the saved object e, entity 1 has none and 5 lies past the table. The
    // result keeps one entry for each id asked, so positions still line up with the input.
    ctx.entities = ObjectTable{e, std::nullopt};
    EXPECT_EQ(component_refs_of(std::vector<game::EntityId>{0, 1, 5}, ctx, "MapComponent"),
              (std::vector<std::optional<std::uint32_t>>{parts[1], std::nullopt, std::nullopt}));
    const std::vector<Fields> stack{Fields{{"action", SavePtr{3}}}, Fields{{"action", std::int32_t{3}}}, Fields{}};
    // An action stored as an integer and an item without the field both give an empty entry
    // instead of being dropped, which keeps the places in the stack.
    EXPECT_EQ(action_refs_of_list(stack), (std::vector<std::optional<std::uint32_t>>{3, std::nullopt, std::nullopt}));
}

// The save looks components up through an index of each entity's list, read
// once; whatever the save does to the lists and objects meanwhile (a component
// added, an object made under an id that a list named in vain, an entity made
// after it was looked for), the index answers as a walk of the list would.
TEST(SaveLookups, TheContextsComponentIndexAnswersAsTheListDoes) {
    World w;
    const std::uint32_t e = testkit::add_save_entity(w.save, {"ModelComponent", "MapComponent"});
    const auto parts = components_of(w, e);
    auto& list = std::get<SaveList>(*formats::fields_get_path(w.fields(e), "entity.components")).items;
    list.insert(list.begin(), Fields{{"component", SavePtr{777}}});
    list.push_back(Fields{{"component", static_cast<std::int32_t>(parts[0])}});
    const std::uint32_t no_list = testkit::add_save_entity(w.save, {"ModelComponent"});
    // An integer in place of the list: no component can be found there, and none can be added.
    formats::fields_replace(w.fields(no_list), "entity.components", std::int32_t{0});
    constexpr std::uint32_t kLater = 999;
    SaveContext ctx = w.context();
    // Asks the same question through the context, which uses the index, and through the save,
    // which walks the list. The entities include one without a list and one that has no object at
    // first.
    const auto same_answers = [&](const char* stage) {
        for (const std::uint32_t entity : {e, no_list, kLater}) {
            EXPECT_EQ(entity_flags_from_components(ctx, entity), entity_flags_from_components(w.save, entity))
                << stage << ": " << entity;
            for (const std::string_view type :
                 {"ModelComponent", "MapComponent", "WorkComponent", "StorageComponent", "Model"}) {
                EXPECT_EQ(find_component_object(ctx, entity, type), find_component_object(w.save, entity, type))
                    << stage << ": " << entity << " " << type;
            }
        }
    };
    // This first round makes the context look up things that don't exist yet: object 777 and
    // entity kLater. The later rounds would fail if those empty answers were kept for good.
    same_answers("first look");
    EXPECT_EQ(find_component_object(ctx, e, "MapComponent"), parts[1]);

    const auto work = ensure_component(ctx, e, "WorkComponent");
    ASSERT_TRUE(work);
    // A second call returns the component that the first one made, so calling it repeatedly adds
    // no duplicates.
    EXPECT_EQ(ensure_component(ctx, e, "WorkComponent"), work);
    EXPECT_EQ(ensure_component(ctx, no_list, "WorkComponent"), std::nullopt);
    EXPECT_EQ(ensure_component(ctx, kLater, "WorkComponent"), std::nullopt);
    same_answers("component added");

    // A copy of the model record under another type and with flag 0x4000, a bit the comparison of
    // entity flags can notice. The list has named 777 from the beginning, so the new object counts
    // without any change to the list.
    formats::SavedObject storage = w.save.objects.at(parts[0]);
    storage.type_name = "StorageComponent";
    formats::fields_write_int(storage.fields, "base.flags", 0x4000);
    w.save.objects.emplace(777, storage);
    same_answers("listed object made");
    EXPECT_EQ(find_component_object(ctx, e, "StorageComponent"), 777u);

    // The copied entity carries the same component list as e, which is why its work component has
    // the same id below.
    w.save.objects.emplace(kLater, w.save.objects.at(e));
    same_answers("entity made");
    EXPECT_EQ(find_component_object(ctx, kLater, "WorkComponent"), work);
    EXPECT_EQ(component_refs_of(std::vector<game::EntityId>{0, 1}, ctx, "MapComponent"),
              (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt}));
}

TEST(SaveActiveFlags, ParticleAndStatusIconBits) {
    World w;
    const std::uint32_t e = testkit::add_save_entity(
        w.save, {"ParticleComponent", "ParticleComponent", "ParticleComponent", "StatusIconComponent", "StatusIconComponent"});
    const auto parts = components_of(w, e);
    // Takes SaveValues instead of booleans, so that a slot can also hold a value of the wrong
    // type.
    const auto slots = [](std::vector<SaveValue> on) {
        SaveList l;
        for (auto& v : on) l.items.push_back(Fields{{"on", std::move(v)}});
        return l;
    };
    formats::fields_replace(w.fields(parts[0]), "particle.slots", slots({false, true}));
    // An int8 of 1 is no boolean and doesn't count as switched on, so this component gets no
    // active bit.
    formats::fields_replace(w.fields(parts[1]), "particle.slots", slots({false, std::int8_t{1}}));
    formats::fields_replace(w.fields(parts[2]), "particle.slots", SaveList{});
    formats::fields_write_int(w.fields(parts[3]), "status.bits", 0x10);
    formats::fields_write_int(w.fields(parts[4]), "status.bits", 0);
    for (const std::uint32_t p : parts) formats::fields_write_int(w.fields(p), "base.flags", 0x10C3);
    formats::fields_write_int(w.fields(parts[3]), "base.flags", 0x10C2);
    formats::fields_write_int(w.fields(e), "entity.flags", static_cast<std::int32_t>(0x00050001u));
    SaveContext ctx = w.context();
    save_active_flags(ctx);
    // The active bit is 0x4: one slot that is on turns 0x10C3 into 0x10C7. The status icon gets it
    // through a nonzero bit word, 0x10C2 becoming 0x10C6, and it doesn't need bit 0 to be set.
    EXPECT_EQ(w.at(parts[0], "base.flags"), SaveValue(std::uint32_t{0x10C7}));
    EXPECT_EQ(w.at(parts[1], "base.flags"), SaveValue(std::uint32_t{0x10C3}));
    EXPECT_EQ(w.at(parts[2], "base.flags"), SaveValue(std::uint32_t{0x10C3}));
    EXPECT_EQ(w.at(parts[3], "base.flags"), SaveValue(std::uint32_t{0x10C6}));
    EXPECT_EQ(w.at(parts[4], "base.flags"), SaveValue(std::uint32_t{0x10C3}));
    // The entity's word is made after the components' bits are set, so it includes 0x4: the
    // components' OR is 0x10C7, and the high half 0x0005 stays from before.
    EXPECT_EQ(w.at(e, "entity.flags"), SaveValue(std::uint32_t{0x000510C7}));
}

TEST(SaveBuilders, ElementShapes) {
    EXPECT_TRUE(build_reference_list({}, "entity").empty());
    const std::vector<std::optional<std::uint32_t>> ids{std::nullopt, 7};
    // An absent id becomes a null pointer and keeps its place in the list.
    EXPECT_EQ(build_reference_list(ids, "entity"),
              (std::vector<Fields>{Fields{{"entity", SavePtr{}}}, Fields{{"entity", SavePtr{7}}}}));
    EXPECT_EQ(build_clip_state_fields(SaveExt{4}, 2, 0.5f, 99),
              (Fields{{"animation", SaveExt{4}},
                      {"clip", std::int32_t{2}},
                      {"speed", 0.5f},
                      {"elapsed", std::int64_t{99}},
                      {"blend", std::int64_t{0}},
                      {"left", std::int64_t{0}},
                      {"instance", std::int32_t{-1}},
                      {"started", true}}));
    std::vector<Fields> poses{Fields{}};
    build_pose_fields({}, poses);
    // Poses are appended to what the vector holds; an empty span leaves it as it is, and the pose
    // below lands at index 1.
    EXPECT_EQ(poses.size(), 1u);
    const core::PoseTransform pose{{0, 0, 0, 1}, {1, 2, 3}};
    build_pose_fields(std::span(&pose, 1), poses);
    ASSERT_EQ(poses.size(), 2u);
    const auto& rotation = std::get<std::vector<float>>(*formats::fields_find_path(poses[1], "rotation"));
    EXPECT_EQ(rotation, (std::vector<float>{0, 0, 0, 1}));
    // The saved rotation has x, y and z negated and w kept. Zeros turn into -0.0, which compares
    // equal to 0.0, so the equality check above can't see it and the sign bits are tested.
    EXPECT_TRUE(std::signbit(rotation[0]) && std::signbit(rotation[1]) && std::signbit(rotation[2]));
    EXPECT_EQ(*formats::fields_find_path(poses[1], "translation"), SaveValue(std::vector<float>{1, 2, 3}));

    LoadedSave save;
    ResourceLookup lookup;
    const std::vector<EffectEntry> effects{{std::nullopt, 0.5f}, {"Sound/Wind.rsc", 1.0f}};
    // An effect without a key is saved as 0xFFFFFFFF and takes no reference. Wind is the first
    // name in an empty save and gets id 1.
    EXPECT_EQ(build_effect_list(effects, save, lookup),
              (std::vector<Fields>{
                  Fields{{"effect", SaveExt{0xFFFFFFFFu}}, {"handle", std::uint32_t{0}}, {"volume", 0.5f}},
                  Fields{{"effect", SaveExt{1}}, {"handle", std::uint32_t{0}}, {"volume", 1.0f}}}));
    const std::vector<std::string> keys{"Sound/Wind.rsc", "Sound/Rain.rsc"};
    // The save and lookup carry over from the effects: Wind is found again as 1 and Rain gets 2,
    // which leaves 3 for the logs below.
    EXPECT_EQ(resource_ref_list(keys, save, lookup), (std::vector<std::uint32_t>{1, 2}));
    game::Town town;
    town.raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}};
    // The first number is an index into the town's raw materials and the second is the count. The
    // index is turned into the material's key and then into a reference id.
    const std::vector<std::pair<std::uint64_t, std::int32_t>> pairs{{0, 5}};
    EXPECT_EQ(build_material_count_list(pairs, town, save, lookup),
              (std::vector<Fields>{Fields{{"material", SaveExt{3}}, {"count", std::int32_t{5}}}}));
}

}  // namespace
}  // namespace hm::sim::save_test

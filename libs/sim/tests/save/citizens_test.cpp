// Citizens into their CitizenComponent and entity components, ring links,
// model animations, homes and visitors.
#include "hm/formats/save_schema/defaults.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/writers.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// The order of the names matters, because a citizen record stores its disease as an index into
// this list. With Cold first and Pox second, disease 1 is Pox.
Bytes external_list(const std::vector<std::optional<std::string>>& names) {
    return testkit::make_resource("ExternalList", 0, [&](testkit::CrsBuilder& b) { b.refs(names); });
}

// Citizen records refer to other things by index into the town's tables, while the save uses
// object ids and external references. The test fills the town, plants stored values in the save,
// runs the writers once and reads back, so a new input has to be set before the run.
TEST(SaveCitizens, CitizenKeysAndEntityComponents) {
    World w;
    w.resources = index_of({{"Game/Disease/Diseases_resource.crs",
                             external_list({"Game/Disease/Cold.rsc", "Game/Disease/Pox.rsc"})}});
    // Laborer is index 0 and Smith index 1. A citizen's profession and accident both point into
    // this list, so profession 1 is saved as Smith and accident 0 as Laborer.
    w.town().profession_settings.professions = {{.key = "Game\\Profession\\Laborer.rsc:resource"},
                                                {.key = "Game\\Profession\\Smith.rsc:resource"}};
    // Bread is material 0 and Logs material 1, the numbers that the foods and the carried items
    // use below.
    w.town().raw_materials = {{.key = "Game\\Raw\\Bread.rsc:resource"}, {.key = "Game\\Raw\\Logs.rsc:resource"}};
    w.town().shared_characters = {game::SharedCharacter{"Anim\\Male.rsc:resource"},
                                  game::SharedCharacter{"Anim\\Female.rsc:resource"}};
    w.add_template("Template\\House.rsc:resource");
    // Creation order gives the town's index and the return value gives the save's object id. The
    // house is entity 0 and the school entity 1, which is how home, school and doctor name them.
    const std::uint32_t house = w.entity(placed(), {"ResidenceComponent"});
    const std::uint32_t school = w.entity(placed(), {"AttendanceComponent"});

    const std::uint32_t sick = w.citizen({.name = "Ada", .age = 31.0f, .lifespan = 70.0f, .appearance = 3,
                                          .education = 2, .sex = 0});
    const std::uint32_t well = w.citizen({.spouse = 0, .name = "Bob", .sex = 1});
    w.town().citizens[0].spouse = 1;
    game::CitizenRecord& r = w.record(0);
    r.home = 0;
    r.home_slot = 1;
    r.workplace = 7;  // past the table
    r.school = 1;
    r.doctor = 0;     // a home has no AttendanceComponent
    r.disease = 1;
    r.disease_left = 500;
    r.immunity_left = 9;
    r.profession = 1;
    r.accident = 0;
    r.foods = {1, 0};
    r.carried = {{.material = 1, .count = 4, .reserved = 1}};
    r.capacity = 12;
    r.hunger = 0.25f;
    // The top bit is set, so the value needs an unsigned 32-bit field, and the check expects that
    // same type.
    r.health_events = 0x80000001u;
    r.status_bits = 0x10;
    r.schooled = true;
    r.job = 42;
    game::CitizenRecord& r2 = w.record(1);
    r2.profession = 5;  // past the profession list
    // Ada's record holds the same 9, but she is ill and her 500 is what gets saved. Bob has no
    // disease, so his 9 goes into that key instead.
    r2.immunity_left = 9;
    game::CitizenAIComponent& ai = w.town().agents.ai_records[0];
    ai.current_goal = 3;
    ai.queued_goal = 6;
    // Entries 0 to 15 become 100 to 115. They all differ, so a shifted or partly copied array
    // would show.
    for (std::size_t i = 0; i < 16; ++i) ai.cooldowns[i] = static_cast<game::Micros>(100 + i);
    ai.urgent_warming = true;
    ai.carrying_time = 55;
    w.town().agents.ai_records[1].cooldowns.fill(7);
    game::CharacterRecord& ch = w.character(0);
    ch.position = {1, 2, 3};
    ch.direction = {0, 1, 0};
    ch.speed = 1.5f;
    ch.flag_28 = 1;
    ch.turn.displayed_yaw = 90.0f;

    // Stored values that decide what is written.
    formats::fields_replace(w.fields(sick), "citizen.schooled", std::int8_t{1});
    // Bob's stored 0 disagrees with his record, while Ada's stored 1 agrees with hers. An agreeing
    // value keeps its I8 type and a disagreeing one is replaced by a bool.
    formats::fields_replace(w.fields(well), "citizen.schooled", std::int8_t{0});
    w.record(1).schooled = true;
    // Index 5 finds nothing in the list of two professions, so this number has to come through the
    // run unchanged.
    formats::fields_write_int(w.fields(well), "citizen.profession", 1234);
    const std::uint32_t sick_ai = w.component(w.entity_of(sick), "CitizenAIComponent");
    const std::uint32_t well_ai = w.component(w.entity_of(well), "CitizenAIComponent");
    // The record has 16 cooldowns, so one stored list is longer and the other shorter. The -1
    // filling shows which entries were overwritten.
    formats::fields_replace(w.fields(sick_ai), "ai.cooldowns", std::vector<std::int64_t>(20, -1));
    formats::fields_replace(w.fields(well_ai), "ai.cooldowns", std::vector<std::int64_t>(4, -1));
    w.run();

    EXPECT_EQ(w.at(sick, "citizen.name"), SaveValue(std::string("Ada")));
    EXPECT_EQ(w.at(sick, "citizen.sex"), SaveValue(std::int32_t{0}));
    EXPECT_EQ(w.at(sick, "citizen.age"), SaveValue(31.0f));
    EXPECT_EQ(w.at(sick, "citizen.appearance"), SaveValue(std::int32_t{3}));
    EXPECT_EQ(w.at(sick, "citizen.health_events"), SaveValue(std::uint32_t{0x80000001u}));
    // The disease is referenced by the name as the resource list spells it, with forward slashes
    // and no ":resource" suffix, unlike the keys of professions and materials.
    EXPECT_EQ(w.at(sick, "citizen.disease"), SaveValue(SaveExt{ref_id(w, "Game/Disease/Pox.rsc")}));
    EXPECT_EQ(w.at(sick, "citizen.disease_left"), SaveValue(std::int64_t{500}));
    EXPECT_EQ(w.at(sick, "citizen.profession"),
              SaveValue(SaveExt{ref_id(w, "Game\\Profession\\Smith.rsc:resource")}));
    EXPECT_EQ(w.at(sick, "citizen.accident"),
              SaveValue(SaveExt{ref_id(w, "Game\\Profession\\Laborer.rsc:resource")}));
    EXPECT_EQ(w.at(sick, "citizen.food_count"), SaveValue(std::int32_t{2}));
    EXPECT_EQ(w.at(sick, "citizen.foods"),
              SaveValue(std::vector<std::uint32_t>{ref_id(w, "Game\\Raw\\Logs.rsc:resource"),
                                                   ref_id(w, "Game\\Raw\\Bread.rsc:resource")}));
    // The home points at the entity object itself, while the school points at the
    // AttendanceComponent of its entity. Mixing up the two kinds would still give an existing id,
    // but of the wrong object.
    EXPECT_EQ(w.at(sick, "citizen.home"), SaveValue(SavePtr{house}));
    EXPECT_EQ(w.at(sick, "citizen.home_slot"), SaveValue(std::int32_t{1}));
    // An index with no entity behind it is saved as an empty pointer.
    EXPECT_EQ(w.at(sick, "citizen.workplace"), SaveValue(SavePtr{}));
    EXPECT_EQ(w.at(sick, "citizen.school"), SaveValue(SavePtr{w.component(school, "AttendanceComponent")}));
    EXPECT_EQ(w.at(sick, "citizen.doctor"), SaveValue(SavePtr{}));
    // Spouses are linked through the component ids that w.citizen returned, not through their
    // entities.
    EXPECT_EQ(w.at(sick, "citizen.spouse"), SaveValue(SavePtr{well}));
    EXPECT_EQ(w.at(sick, "citizen.schooled"), SaveValue(std::int8_t{1}));
    EXPECT_EQ(w.at(sick, "citizen.job"), SaveValue(std::int32_t{42}));
    EXPECT_EQ(w.at(sick, "citizen.character"),
              SaveValue(SavePtr{w.component(w.entity_of(sick), "CharacterComponent")}));
    EXPECT_EQ(w.at(sick, "citizen.status_icon"),
              SaveValue(SavePtr{w.component(w.entity_of(sick), "StatusIconComponent")}));
    // No disease: -1 and the second countdown; a profession past the list
    // keeps the stored one; an I8 0 of a schooled citizen becomes true.
    EXPECT_EQ(w.at(well, "citizen.disease"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(w.at(well, "citizen.disease_left"), SaveValue(std::int64_t{9}));
    EXPECT_EQ(w.at(well, "citizen.profession"), SaveValue(SaveExt{1234}));
    EXPECT_EQ(w.at(well, "citizen.accident"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(w.at(well, "citizen.schooled"), SaveValue(true));

    const std::uint32_t entity = w.entity_of(sick);
    const std::uint32_t model = w.component(entity, "ModelComponent");
    // From here the values land in other components of the same entity. Position and yaw come from
    // the character record, the variant from the citizen's sex.
    EXPECT_EQ(w.at(model, "model.position"), SaveValue(std::vector<float>{1, 2, 3}));
    EXPECT_EQ(w.at(model, "model.variant"), SaveValue(std::int16_t{1}));  // sex 0
    EXPECT_EQ(w.at(model, "model.yaw"), SaveValue(90.0f));
    EXPECT_EQ(w.at(w.component(w.entity_of(well), "ModelComponent"), "model.variant"), SaveValue(std::int16_t{0}));
    const std::uint32_t character = w.component(entity, "CharacterComponent");
    EXPECT_EQ(w.at(character, "character.direction"), SaveValue(std::vector<float>{0, 1, 0}));
    EXPECT_EQ(w.at(character, "character.speed"), SaveValue(1.5f));
    EXPECT_EQ(w.at(character, "character.flag_28"), SaveValue(true));
    // The record's goals are saved under the activity keys: current_goal 3 as current_activity and
    // queued_goal 6 as queued_activity. Bob's queued goal was not set here and is saved as -1.
    EXPECT_EQ(w.at(sick_ai, "ai.current_activity"), SaveValue(std::int32_t{3}));
    EXPECT_EQ(w.at(sick_ai, "ai.queued_activity"), SaveValue(std::int32_t{6}));
    EXPECT_EQ(w.at(well_ai, "ai.queued_activity"), SaveValue(std::int32_t{-1}));
    EXPECT_EQ(w.at(sick_ai, "ai.urgent_warming"), SaveValue(true));
    EXPECT_EQ(w.at(sick_ai, "ai.carrying_time"), SaveValue(std::int64_t{55}));
    // Twenty stored cooldowns keep entries 16 to 19; four take the first four.
    std::vector<std::int64_t> twenty(20, -1);
    for (std::size_t i = 0; i < 16; ++i) twenty[i] = static_cast<std::int64_t>(100 + i);
    EXPECT_EQ(w.at(sick_ai, "ai.cooldowns"), SaveValue(twenty));
    EXPECT_EQ(w.at(well_ai, "ai.cooldowns"), SaveValue(std::vector<std::int64_t>(4, 7)));
    const std::uint32_t storage = w.component(entity, "StorageComponent");
    EXPECT_EQ(w.at(storage, "storage.capacity"), SaveValue(std::int32_t{12}));
    // Material 1 is resolved to the reference of Logs. The capacity of 12 has its own key and does
    // not pad the list, which has one entry for the one carried item.
    EXPECT_EQ(w.at(storage, "storage.items"),
              SaveValue(SaveList{{Fields{{"count", std::int32_t{4}},
                                         {"reserved", std::int32_t{1}},
                                         {"material", SaveExt{ref_id(w, "Game\\Raw\\Logs.rsc:resource")}}}}}));
    EXPECT_EQ(w.at(w.component(entity, "StatusIconComponent"), "status.bits"), SaveValue(std::uint32_t{0x10}));
}


// The town keeps a plain list of children, which the save spreads over the citizens as a circular
// list linked in both directions. The owner gets ring_head, the members get ring_next and
// ring_prev. For 1, 2, 3 the next links run from 1 to 2 to 3 and back to 1.
TEST(SaveCitizens, RingsLinkTheirMembersBothWays) {
    World w;
    // Citizen 0 heads a ring of 1, 2, 3; citizen 4 a ring of itself.
    std::vector<std::uint32_t> ids;
    for (int k = 0; k < 5; ++k) ids.push_back(w.citizen());
    w.record(0).children = {1, 2, 3};
    w.record(4).children = {4};
    w.run();
    const auto ptr = [&](std::size_t k, std::string_view key) { return w.at(ids[k], key); };
    EXPECT_EQ(ptr(0, "citizen.ring_head"), SaveValue(SavePtr{ids[1]}));
    EXPECT_EQ(ptr(1, "citizen.ring_next"), SaveValue(SavePtr{ids[2]}));
    // The ring closes, so the member before the first one is the last, citizen 3.
    EXPECT_EQ(ptr(1, "citizen.ring_prev"), SaveValue(SavePtr{ids[3]}));
    EXPECT_EQ(ptr(3, "citizen.ring_next"), SaveValue(SavePtr{ids[1]}));
    EXPECT_EQ(ptr(3, "citizen.ring_prev"), SaveValue(SavePtr{ids[2]}));
    // Being a member does not make a citizen a head: citizen 1 has no children of its own.
    EXPECT_EQ(ptr(1, "citizen.ring_head"), SaveValue(SavePtr{}));
    // In a ring of one, owner and member are the same citizen, so head, next and prev all lead
    // back to it.
    EXPECT_EQ(ptr(4, "citizen.ring_head"), SaveValue(SavePtr{ids[4]}));
    EXPECT_EQ(ptr(4, "citizen.ring_next"), SaveValue(SavePtr{ids[4]}));
    EXPECT_EQ(ptr(4, "citizen.ring_prev"), SaveValue(SavePtr{ids[4]}));
}

// The saved list follows agents.order and not the citizen table. In 1, 2, 9, 0 the citizen 2 is
// not alive and 9 names nobody. Both are dropped without leaving an empty slot, which gives b, a.
TEST(SaveCitizens, TownCitizenListFollowsTheOrderAndSkipsTheAbsent) {
    World w;
    const std::uint32_t a = w.citizen();
    const std::uint32_t b = w.citizen();
    w.citizen();
    w.town().citizens[2].alive = false;
    w.town().agents.order = {1, 2, 9, 0};
    w.run();
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.citizens"), "entity"),
              (std::vector<std::optional<std::uint32_t>>{b, a}));
}

TEST(SaveCitizens, ACitizenWithoutEntityStillGetsItsKeys) {
    World w;
    const std::uint32_t c = w.citizen({.name = "Cy"}, {"CitizenComponent"});
    formats::Fields& f = w.fields(c);
    // Erasing the base group cuts the component off from its entity. The citizen's own keys must
    // still be written, and the character link comes out as an empty pointer.
    std::erase_if(f, [](const formats::SaveField& x) { return x.name == "base"; });
    w.record(0).job = 5;
    w.run();
    EXPECT_EQ(w.at(c, "citizen.name"), SaveValue(std::string("Cy")));
    EXPECT_EQ(w.at(c, "citizen.job"), SaveValue(std::int32_t{5}));
    EXPECT_EQ(w.at(c, "citizen.character"), SaveValue(SavePtr{}));
}

// Layer i plays clip 2 + i. Only the first layer is shared although each one carries instance 4,
// so a test can tell how the instance of an unshared layer is saved.
game::CharacterRecord playing(std::size_t clips) {
    game::CharacterRecord c;
    for (std::size_t i = 0; i < clips; ++i) {
        c.animations.layers.push_back({.shared = i == 0, .instance = 4, .clip = 2 + i, .elapsed = 10, .speed = 0.5f,
                                       .blend = 3, .left = 7, .started = true});
    }
    return c;
}

// This calls the writer directly on a bare component, without a World. The third argument says
// whether the citizen has an animation, and the fourth is the reference id to save with it, here
// 9.
TEST(SaveCitizens, ModelAnimations) {
    const auto model_with = [](SaveList animations) {
        Fields model = *formats::schema_defaults_for_type("ModelComponent");
        formats::fields_replace(model, "model.animations", std::move(animations));
        return model;
    };
    // An empty list without an animation keeps the list and its flag.
    Fields kept = model_with({});
    formats::fields_write_flag(kept, "model.animating", false);
    // Two clips are playing, so the list stays empty because of the false and not for lack of
    // clips.
    save_model_animations(kept, playing(2), false, 9);
    EXPECT_EQ(*formats::fields_find_path(kept, "model.animations"), SaveValue(SaveList{}));
    EXPECT_EQ(*formats::fields_find_path(kept, "model.animating"), SaveValue(false));
    // With the citizen's animation: one block per clip, the model animating.
    Fields fresh = model_with({});
    save_model_animations(fresh, playing(2), true, 9);
    const auto& blocks = items(*formats::fields_find_path(fresh, "model.animations"));
    ASSERT_EQ(blocks.size(), 2u);
    // The types count as well as the numbers: elapsed, blend and left are 64-bit, clip and
    // instance 32-bit.
    EXPECT_EQ(blocks[0], (Fields{{"animation", SaveExt{9}},
                                 {"clip", std::int32_t{2}},
                                 {"speed", 0.5f},
                                 {"elapsed", std::int64_t{10}},
                                 {"blend", std::int64_t{3}},
                                 {"left", std::int64_t{7}},
                                 {"instance", std::int32_t{4}},
                                 {"started", true}}));
    // The second layer is not shared, so -1 is saved in place of its instance 4.
    EXPECT_EQ(formats::fields_read_int(blocks[1], "instance"), -1);
    EXPECT_EQ(*formats::fields_find_path(fresh, "model.animating"), SaveValue(true));
    // A stored animation value of any kind is copied; the flag stays.
    Fields stored = model_with(SaveList{{Fields{{"animation", std::int32_t{77}}}}});
    // The call passes 9, yet the stored 77 wins, even though it is a plain integer and not an
    // external reference.
    save_model_animations(stored, playing(1), true, 9);
    EXPECT_EQ(*formats::fields_find_path(items(*formats::fields_find_path(stored, "model.animations"))[0], "animation"),
              SaveValue(std::int32_t{77}));
    EXPECT_EQ(*formats::fields_find_path(stored, "model.animating"), SaveValue(false));
}

// The building records, sites and attendances are keyed by entity index: home is 0, both is 1,
// chapel is 2 and empty is 3. Family members and visitors are citizen indices in the town and
// pointers in the save.
TEST(SaveResidences, FamiliesFuelAndVisitors) {
    World w;
    w.add_template("Template\\House.rsc:resource");
    const std::uint32_t home = w.entity(placed(), {"ResidenceComponent"});
    const std::uint32_t both = w.entity(placed(), {"ResidenceComponent"});
    const std::uint32_t chapel = w.entity(placed(), {"AttendanceComponent"});
    const std::uint32_t empty = w.entity(placed(), {"AttendanceComponent"});
    std::vector<std::uint32_t> c;
    for (int k = 0; k < 5; ++k) c.push_back(w.citizen());
    w.link().citizen_objects.resize(4);  // citizen 4 has no object
    w.town().building_records[0] = {.families = {{0, 1}, {2, 3, 4}}, .fuel = 90};
    // Entity 1 gets a second residence through its site below, with another family and fuel 2
    // instead of 1, so the result tells which of the two was written last.
    w.town().building_records[1] = {.families = {{0}}, .fuel = 1};
    game::Site site;
    site.residence = game::ResidenceRecord{.families = {{1}}, .fuel = 2};
    w.town().sites[1] = site;
    w.town().sites[0] = game::Site{};  // no residence part: writes nothing more
    w.town().attendances[2] = {.visitors = {3, 0}};
    w.town().attendances[3] = {};
    w.run();

    const std::uint32_t r = w.component(home, "ResidenceComponent");
    const auto& families = items(w.at(r, "residence.families"));
    ASSERT_EQ(families.size(), 2u);
    EXPECT_EQ(refs(*formats::fields_find_path(families[0], "members"), "citizen"),
              (std::vector<std::optional<std::uint32_t>>{c[0], c[1]}));
    // A member without an object keeps its place as an empty pointer, so the family still counts
    // three.
    EXPECT_EQ(refs(*formats::fields_find_path(families[1], "members"), "citizen"),
              (std::vector<std::optional<std::uint32_t>>{c[2], c[3], std::nullopt}));
    EXPECT_EQ(w.at(r, "residence.fuel"), SaveValue(std::int64_t{90}));
    // Listed in the map and as a site's part: the site's values come last.
    const std::uint32_t r2 = w.component(both, "ResidenceComponent");
    EXPECT_EQ(w.at(r2, "residence.fuel"), SaveValue(std::int64_t{2}));
    EXPECT_EQ(refs(*formats::fields_find_path(items(w.at(r2, "residence.families"))[0], "members"), "citizen"),
              (std::vector<std::optional<std::uint32_t>>{c[1]}));
    EXPECT_EQ(refs(w.at(w.component(chapel, "AttendanceComponent"), "attendance.visitors"), "citizen"),
              (std::vector<std::optional<std::uint32_t>>{c[3], c[0]}));
    EXPECT_EQ(w.at(w.component(empty, "AttendanceComponent"), "attendance.visitors"), SaveValue(SaveList{}));
}

}  // namespace
}  // namespace hm::sim::save_test

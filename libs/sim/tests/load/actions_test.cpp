// Saved character actions and action stacks.
#include <gtest/gtest.h>

#include "hm/game/agents/character/animation.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

namespace act = game::action;

// The owner's character entity (7), a storage building with a site (8,
// inventory 3), a natural resource (9) and a hunting lodge (11) named through
// its HuntComponent object.
struct ActionTown {
    // Declared ahead of the ids because the constructor fills them by adding objects to this
    // fixture's save. They are ids in that save and mean nothing in another fixture.
    LoadFixture f;
    std::uint32_t owner = 0;
    std::uint32_t storage = 0;
    std::uint32_t tree = 0;
    std::uint32_t lodge_hunt = 0;
    std::uint32_t citizen = 0;
    // Adds the town's entities in a fixed order. Two kinds of number are in play: 7, 8, 9 and 11
    // are the entity numbers that a read action holds, while the values kept in the members are
    // save object ids, which saved pointers hold.
    ActionTown() {
        // The pair holds the id of the entity object first and the id of its component object
        // second. A structured binding can't write to existing members, hence the two copies
        // below.
        const auto [o, character] = f.entity(7, "CitizenComponent");
        owner = o;
        citizen = character;
        storage = f.site(8, 3);
        tree = f.entity(9).first;
        // Takes the component's id rather than the entity's, since a saved hunt points at the
        // HuntComponent object.
        lodge_hunt = f.entity(11, "HuntComponent").second;
    }
    // Adds an action object of the given type to the save and reads it back as an action of the
    // owner. The result is empty when the reader refuses the object. The fields must be built from
    // this same town, because their pointers and external ids refer to its save.
    std::optional<game::CharacterAction> read(std::string_view type, Fields fields) {
        const std::uint32_t id = f.object(type, std::move(fields));
        return read_saved_action(f.actions(), owner, f.save.objects.at(id));
    }
};

// Builds the MoveTo that the saved fields of the first case below should give. Its constants
// repeat the values stored there, so the two must be changed together. It returns a unique_ptr
// because CharacterAction holds a MoveTo that way.
std::unique_ptr<act::MoveTo> move_of(std::vector<std::int32_t> path, std::int32_t index) {
    auto m = std::make_unique<act::MoveTo>();
    m->walk_clip = 2;
    m->stand_clip = 5;
    m->path = std::move(path);
    m->path_index = index;
    m->target = {1.5f, -2.0f, 3.25f};
    m->flags = 0x3615;
    m->cost_mode = 2;
    m->speed_factor = 1.25f;
    m->following = true;
    return m;
}

// Saves one object of each kind, reads it and compares it, as text, with an action built by hand.
// The position of a case in the table matters: it must equal the kind's place in kActionTypeNames
// and its index in CharacterAction.
TEST(SavedAction, EachKindReadsBackFromEveryKeyOfItsSavedForm) {
    ActionTown t;
    // Taken from this outer town but stored in objects of the fresh towns made in the loop. That
    // works as long as the constructor's calls give the same ids in each town.
    const SavePtr me{t.citizen};
    // Both members are functions, so that pointers and external names are made in the town that
    // reads them. The expected action could not be stored by value in the table: its MoveTo is a
    // unique_ptr, and an initializer list has to copy its elements.
    struct Case {
        std::string_view type;
        std::function<Fields(ActionTown&)> fields;
        std::function<game::CharacterAction(ActionTown&)> expected;
    };
    const std::vector<Case> cases = {
        {"MoveTo",
         [&](ActionTown& t) {
             // The started flag, owner, animations and path_len have no counterpart in the action
             // that move_of builds. The path is saved as unsigned values and comes back as signed
             // cells.
             return fields_of({{"action.started", true},
                               {"move.owner", SavePtr{t.citizen}},
                               {"move.animations", t.f.ext("Animation/Citizen.rsc")},
                               {"move.path_len", std::int32_t{3}},
                               {"move.path_index", std::int32_t{1}},
                               {"move.path", std::vector<std::uint32_t>{10, 11, 12}},
                               {"move.target", std::vector<float>{1.5f, -2.0f, 3.25f}},
                               {"move.flags", std::uint32_t{0x3615}},
                               {"move.walk_clip", std::int32_t{2}},
                               {"move.stand_clip", std::int32_t{5}},
                               {"move.cost_mode", std::int32_t{2}},
                               {"move.following", true},
                               {"move.speed_factor", 1.25f}});
         },
         [](ActionTown&) { return game::CharacterAction{move_of({10, 11, 12}, 1)}; }},
        {"PlayAnimation",
         [&](ActionTown&) {
             // The expected PlayAnimation lists clip, duration and elapsed in that order; the
             // owner is not part of it.
             return fields_of({{"play.owner", me},
                               {"play.clip", std::int32_t{4}},
                               {"play.duration", std::int64_t{2'000'000}},
                               {"play.elapsed", std::int64_t{500'000}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::PlayAnimation{4, 2'000'000, 500'000}}; }},
        {"PerformWork",
         [&](ActionTown&) {
             // Here perform.value_44 is saved, but the expected PerformWork has no place for it.
             // Its five values are facing, clip, duration, elapsed and use_tool.
             return fields_of({{"perform.owner", me},
                               {"perform.facing", 90.0f},
                               {"perform.clip", std::int32_t{6}},
                               {"perform.duration", std::int64_t{3'000'000}},
                               {"perform.elapsed", std::int64_t{1'000}},
                               {"perform.use_tool", true},
                               {"perform.value_44", std::int32_t{-1}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::PerformWork{90.0f, 6, 3'000'000, 1'000, true}}; }},
        {"SendComponentMessage",
         [&](ActionTown& t) {
             // The component is saved as the type id of its name, while the action holds a small
             // number for it: FireComponent becomes 5.
             return fields_of({{"send.component_type", std::uint32_t{formats::crs_type_id("FireComponent")}},
                               {"send.entity", SavePtr{t.storage}},
                               {"send.message", std::int32_t{12}},
                               {"send.value_38", std::uint32_t{0xFFFFFFFFu}},
                               {"send.value_3c", std::uint32_t{77}}});
         },
         [](ActionTown&) {
             // The pointer to the storage building turns into entity number 8 with entity_present
             // set. The saved 0xFFFFFFFF comes back as the signed value -1.
             return game::CharacterAction{act::SendComponentMessage{game::ComponentMessage{
                 .entity_present = 1, .entity = 8, .message = 12, .value_38 = -1, .value_3c = 77, .component_type = 5}}};
         }},
        {"CompleteRoad",
         [&](ActionTown&) {
             // Of road.ty just the low bits reach the action: 0x1203 reads as 3, and the 0x1200
             // above it is dropped.
             return fields_of({{"road.cell", std::int32_t{4100}},
                               {"road.ty", std::int32_t{0x1203}},
                               {"road.built", std::int8_t{1}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::CompleteRoad{4100, 3, 1}}; }},
        {"ConsumeRawMaterial",
         [&](ActionTown& t) {
             // The pointer names the building, yet the action holds inventory 3, found through the
             // building's site. Materials become numbers counted from 0 in list order, so Bread is
             // 0 and Fish is 1, giving the pairs {0, 2} and {1, 5}.
             return fields_of({{"consume.entity", SavePtr{t.storage}},
                               {"consume.items", list_of({fields_of({{"material", t.f.ext("Game/Bread.rsc")},
                                                                     {"count", std::int32_t{2}}}),
                                                          fields_of({{"material", t.f.ext("Game/Fish.rsc")},
                                                                     {"count", std::int32_t{5}}})})},
                               {"consume.flag_38", true}});
         },
         [](ActionTown&) {
             return game::CharacterAction{act::ConsumeRawMaterial{3, {{0, 2}, {1, 5}}, true}};
         }},
        {"PickupStoredRawMaterial",
         [&](ActionTown& t) {
             // Logs gets material number 0 although Bread had it in the case before, because each
             // case runs in its own town. The flag is saved as an I8 here and as a bool in the
             // case before; both read as true.
             return fields_of({{"pickup_stored.citizen", me},
                               {"pickup_stored.storage", SavePtr{t.storage}},
                               {"pickup_stored.items", list_of({fields_of({{"material", t.f.ext("Game/Logs.rsc")},
                                                                           {"count", std::int32_t{4}}})})},
                               {"pickup_stored.flag_40", std::int8_t{1}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::PickupStoredRawMaterial{3, {{0, 4}}, true}}; }},
        {"ShowTool",
         [&](ActionTown&) { return fields_of({{"show.owner", me}, {"show.tool", std::int32_t{3}}}); },
         [](ActionTown&) { return game::CharacterAction{act::ShowTool{3}}; }},
        {"CompleteTask",
         [&](ActionTown&) {
             // The work and param numbers pass through unchanged, including the negative param.
             return fields_of({{"complete.citizen", me},
                               {"complete.work", std::int32_t{41}},
                               {"complete.param", std::int32_t{-2}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::CompleteTask{41, -2}}; }},
        {"AnimateNaturalResource",
         [&](ActionTown& t) {
             // A natural resource is held by its entity number: the pointer to the tree's object
             // becomes 9.
             return fields_of({{"animate.entity", SavePtr{t.tree}},
                               {"animate.clip", std::int32_t{1}},
                               {"animate.flag_2c", true}});
         },
         [](ActionTown&) { return game::CharacterAction{act::AnimateNaturalResource{9, 1, true}}; }},
        {"RemoveNaturalResource",
         [&](ActionTown& t) {
             // As in the other cases that save one, the citizen pointer does not show up in the
             // expected action; the owner is given to the reader separately.
             return fields_of({{"remove.citizen", me}, {"remove.entity", SavePtr{t.tree}}, {"remove.flag_30", true}});
         },
         [](ActionTown&) { return game::CharacterAction{act::RemoveNaturalResource{9, true}}; }},
        {"PickupRawMaterial",
         [&](ActionTown& t) { return fields_of({{"pickup.citizen", me}, {"pickup.entity", SavePtr{t.tree}}}); },
         [](ActionTown&) { return game::CharacterAction{act::PickupRawMaterial{9}}; }},
        {"CreateRawMaterial",
         [&](ActionTown& t) {
             // The expected order is cell, batch, factor, template and workplace, which differs
             // from the saved order. The storage pointer gives entity number 8 here, not inventory
             // 3 as it does for the consume and pickup actions. Plank is the first template, so it
             // is 0.
             return fields_of({{"create_raw.template", t.f.ext("Template/Plank.rsc")},
                               {"create_raw.citizen", me},
                               {"create_raw.cell", std::int32_t{515}},
                               {"create_raw.factor", 0.5f},
                               {"create_raw.batch", std::int32_t{3}},
                               {"create_raw.workplace", SavePtr{t.storage}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::CreateRawMaterial{515, 3, 0.5f, 0, 8}}; }},
        {"HuntAnimal",
         [&](ActionTown& t) {
             // The pointer leads to a component, and the action gets the number of the entity that
             // owns it, 11. The edge cases below cover a component without an entity.
             return fields_of({{"hunt.lodge", SavePtr{t.lodge_hunt}}, {"hunt.hunter", me}, {"hunt.done", true}});
         },
         [](ActionTown&) { return game::CharacterAction{act::HuntAnimal{11, true}}; }},
        {"RemoveAnimal",
         [&](ActionTown& t) { return fields_of({{"remove.entity", SavePtr{t.tree}}}); },
         [](ActionTown&) { return game::CharacterAction{act::RemoveAnimal{9}}; }},
        {"CreateNaturalResource",
         [&](ActionTown& t) {
             // The occupant is again an entity number, 9 for the tree, and the template counts
             // from 0 as for raw materials.
             return fields_of({{"create_natural.template", t.f.ext("Template/Oak.rsc")},
                               {"create_natural.cell", std::int32_t{77}},
                               {"create_natural.occupant", SavePtr{t.tree}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::CreateNaturalResource{77, 0, 9}}; }},
        {"DropOffRawMaterial",
         [&](ActionTown& t) {
             // The expected values are inventory 3, material 0, count 6 and redirect. The count is
             // saved last but stands third in the action.
             return fields_of({{"drop_off.citizen", me},
                               {"drop_off.storage", SavePtr{t.storage}},
                               {"drop_off.material", t.f.ext("Game/Stone.rsc")},
                               {"drop_off.redirect", true},
                               {"drop_off.count", std::int32_t{6}}});
         },
         [](ActionTown&) { return game::CharacterAction{act::DropOffRawMaterial{3, 0, 6, true}}; }},
    };
    // Stops the test when a kind is added to the name table without a case here. It also keeps the
    // index into kActionTypeNames in the loop within range.
    ASSERT_EQ(cases.size(), kActionTypeNames.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].type);
        EXPECT_EQ(cases[k].type, kActionTypeNames[k]);
        // A fresh town per case keeps objects and material numbers of one case from shifting those
        // of the next.
        ActionTown town;
        const auto got = town.read(cases[k].type, cases[k].fields(town));
        // Has to be an ASSERT, since the lines below look into the optional. A failure ends the
        // whole test, so later cases do not run.
        ASSERT_TRUE(got);
        // Ties the order of the alternatives in CharacterAction to the order of the type names;
        // swapping two in one place alone fails here.
        EXPECT_EQ(got->index(), k);
        EXPECT_EQ(text(got), text(cases[k].expected(town)));
    }
}

// Covers saved values that are missing, of the wrong type or out of range. Some are replaced by a
// default or a limit and others make the whole read fail; the expected text tells which.
TEST(SavedAction, EdgeCases) {
    struct Case {
        std::string_view name;
        std::string_view type;
        std::function<Fields(ActionTown&)> fields;
        std::string expected;  // the action as text, or "none"
    };
    // A target without three values makes the read of a MoveTo fail, so the cases about its other
    // fields supply this one to get past that check.
    const auto target = std::vector<float>{0, 0, 0};
    // The saved path is longer than the 256 cells the reader keeps. Cells run from 1000 to 1299,
    // and the kept part ends at 1255, so a cut at the wrong end or of the wrong length shows up in
    // the text.
    std::vector<std::uint32_t> long_path(300);
    std::vector<std::int32_t> first_256(256);
    for (std::uint32_t i = 0; i < 300; ++i) long_path[i] = 1000 + i;
    for (std::int32_t i = 0; i < 256; ++i) first_256[static_cast<std::size_t>(i)] = 1000 + i;
    // Sets only path, index and speed and leaves the rest of MoveTo at its defaults, which states
    // that missing fields read as those defaults. No case saves a speed factor, yet 1.0 is
    // expected: a missing one must not read as 0.
    const auto move_text = [&](std::vector<std::int32_t> path, std::int32_t index, float speed) {
        auto m = std::make_unique<act::MoveTo>();
        m->path = std::move(path);
        m->path_index = index;
        m->speed_factor = speed;
        return text(game::CharacterAction{std::move(m)});
    };
    // Four cases concern consume.entity. The owner, an empty pointer and a missing field give
    // inventory -1, which is still a valid action, while another entity that has no site fails the
    // read.
    const std::vector<Case> cases = {
        {"300 path cells keep 256; path_len changes nothing", "MoveTo",
         [&](ActionTown&) {
             // With path_index left out, the expected index is 0.
             return fields_of({{"move.target", target}, {"move.path", long_path}, {"move.path_len", std::int32_t{300}}});
         },
         move_text(first_256, 0, 1.0f)},
        {"target of two values", "MoveTo",
         [](ActionTown&) { return fields_of({{"move.target", std::vector<float>{1, 2}}}); }, "none"},
        {"path index past the path stops at its end", "MoveTo",
         [&](ActionTown&) {
             // The index 1000 is cut to 2, the length of the path, not to 1, its last cell. Index
             // 2 stands for a path that has been walked to its end.
             return fields_of({{"move.target", target},
                               {"move.path", std::vector<std::uint32_t>{4, 5}},
                               {"move.path_index", std::int32_t{1000}}});
         },
         move_text({4, 5}, 2, 1.0f)},
        {"negative path index is not started", "MoveTo",
         [&](ActionTown&) {
             // The smallest 32-bit value is spelled as a subtraction because 2147483648 by itself
             // does not fit a 32-bit int. It is raised to -1, and the missing path reads as empty.
             return fields_of({{"move.target", target}, {"move.path_index", std::int32_t{-2147483647 - 1}}});
         },
         move_text({}, -1, 1.0f)},
        {"play.clip -5 reads 0", "PlayAnimation",
         [](ActionTown&) { return fields_of({{"play.clip", std::int32_t{-5}}}); },
         text(game::CharacterAction{act::PlayAnimation{0, 0, 0}})},
        {"perform.facing as I32 reads 0.0", "PerformWork",
         [](ActionTown&) { return fields_of({{"perform.facing", std::int32_t{45}}}); },
         text(game::CharacterAction{act::PerformWork{0.0f, 0, 0, 0, false}})},
        {"consume.entity naming the owner", "ConsumeRawMaterial",
         [](ActionTown& t) { return fields_of({{"consume.entity", SavePtr{t.owner}}}); },
         text(game::CharacterAction{act::ConsumeRawMaterial{-1, {}, false}})},
        {"consume.entity empty", "ConsumeRawMaterial",
         [](ActionTown&) { return fields_of({{"consume.entity", SavePtr{}}}); },
         text(game::CharacterAction{act::ConsumeRawMaterial{-1, {}, false}})},
        {"consume.entity missing", "ConsumeRawMaterial", [](ActionTown&) { return Fields{}; },
         text(game::CharacterAction{act::ConsumeRawMaterial{-1, {}, false}})},
        {"consume.entity of an entity without a site", "ConsumeRawMaterial",
         [](ActionTown& t) { return fields_of({{"consume.entity", SavePtr{t.tree}}}); }, "none"},
        {"send to the citizen itself needs no entity", "SendComponentMessage",
         [](ActionTown&) {
             // No entity is saved and entity_present keeps its default, because CitizenComponent
             // belongs to the owner itself. The type id becomes component number 1.
             return fields_of({{"send.component_type", std::uint32_t{formats::crs_type_id("CitizenComponent")}}});
         },
         text(game::CharacterAction{act::SendComponentMessage{game::ComponentMessage{.component_type = 1}}})},
        {"send to a component outside the table", "SendComponentMessage",
         [](ActionTown&) {
             // StorageComponent has a proper type id but no number among the components an action
             // can address, so the read fails instead of falling back to a default.
             return fields_of({{"send.component_type", std::uint32_t{formats::crs_type_id("StorageComponent")}}});
         },
         "none"},
        {"drop_off.material id without a name", "DropOffRawMaterial",
         [](ActionTown&) { return fields_of({{"drop_off.material", SaveExt{4000}}}); },
         text(game::CharacterAction{act::DropOffRawMaterial{-1, -1, 0, false}})},
        {"drop_off.material that cannot be read", "DropOffRawMaterial",
         [](ActionTown& t) { return fields_of({{"drop_off.material", t.f.ext("Game/Missing.rsc")}}); }, "none"},
        {"hunt.lodge whose base.entity is empty", "HuntAnimal",
         [](ActionTown& t) {
             // This component is added directly, not through f.entity, to leave it without an
             // owner. The lodge pointer in the action is therefore good, and the failure comes
             // from the step from component to entity.
             const std::uint32_t hunt = t.f.object("HuntComponent", fields_of({{"base.entity", SavePtr{}}}));
             return fields_of({{"hunt.lodge", SavePtr{hunt}}});
         },
         "none"},
        {"road.built I8 -1 is the byte 0xFF", "CompleteRoad",
         [](ActionTown&) { return fields_of({{"road.built", std::int8_t{-1}}}); },
         text(game::CharacterAction{act::CompleteRoad{0, 0, 0xFF}})},
        {"an integer stored as U16 reads 0", "ShowTool",
         [](ActionTown&) { return fields_of({{"show.tool", std::uint16_t{7}}}); },
         text(game::CharacterAction{act::ShowTool{0}})},
        {"an integer stored as Ext reads its id", "ShowTool",
         [](ActionTown&) { return fields_of({{"show.tool", SaveExt{7}}}); },
         text(game::CharacterAction{act::ShowTool{7}})},
        {"a type name differing in letter case", "moveTo",
         [&](ActionTown&) { return fields_of({{"move.target", target}}); }, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionTown t;
        // The fields are built before read adds the action, so helper objects such as the
        // HuntComponent above are in the save by the time the action is resolved.
        EXPECT_EQ(text(t.read(c.type, c.fields(t))), c.expected);
    }
}

// A character component of the owner whose stack lists the given action
// objects (0 stands for an empty reference).
Fields character_of(ActionTown& t, std::vector<std::uint32_t> actions, std::optional<std::int32_t> top,
                    std::optional<std::uint32_t> on_empty = std::nullopt) {
    // One record per action, in stack order with the bottom first. An empty reference still takes
    // up a record, so later actions keep their positions.
    std::vector<Fields> records;
    for (const std::uint32_t a : actions)
        records.push_back(fields_of({{"action", a == 0 ? SavePtr{} : SavePtr{a}}}));
    // The pointer to the owner lets the stack reader find whose actions these are.
    Fields c = fields_of({{"base.entity", SavePtr{t.owner}}, {"character.stack", list_of(std::move(records))}});
    // Left out entirely when no value is given. A missing top behaves differently from a top of
    // -1, so the two must stay apart.
    if (top) put(c, "character.stack_top", *top);
    if (on_empty) put(c, "character.on_empty", SavePtr{*on_empty});
    return c;
}

// Checks which records the reader takes: those from 0 up to and including the top. A top of 2
// therefore gives three levels if no record is empty. The result is compared as text, with
// "error:" and the type name on failure.
TEST(ActionStack, EdgeCases) {
    struct Case {
        std::string_view name;
        // The second argument is the list of object ids built in the loop below, and the cases
        // pick from it by position. In spite of its name it holds more than ShowTool objects.
        std::function<Fields(ActionTown&, const std::vector<std::uint32_t>& tools)> character;
        std::string expected;
    };
    // Gives the text of a ShowTool, from which the expected stacks are put together.
    const auto tool = [](int t) { return text(game::CharacterAction{act::ShowTool{t}}); };
    // Objects 0..3 are ShowTool(0..3), object 4 an unknown kind; object 5 a
    // CompleteTask that says it started.
    const std::vector<Case> cases = {
        {"top -1 over 16 empty references", [](ActionTown& t, auto&) { return character_of(t, std::vector<std::uint32_t>(16, 0), -1); },
         "levels[] empty[]"},
        {"top 2 with three valid records and more beyond",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], o[1], o[2], o[3], o[4]}, 2); },
         fmt::format("levels[({} )({} )({} )] empty[]", tool(0), tool(1), tool(2))},
        {"top 2 with an empty record 1",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], 0, o[2]}, 2); },
         fmt::format("levels[({} )({} )] empty[]", tool(0), tool(2))},
        {"a record naming no object counts as a level",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], 4000, o[2]}, 1); },
         fmt::format("levels[({} )] empty[]", tool(0))},
        {"top beyond the list reads the whole list",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], o[1]}, 40); },
         fmt::format("levels[({} )({} )] empty[]", tool(0), tool(1))},
        {"top 2147483647 gives no levels",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], o[1]}, 2147483647); }, "levels[] empty[]"},
        {"a missing top reads 0: only the first record",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], o[1]}, std::nullopt); },
         fmt::format("levels[({} )] empty[]", tool(0))},
        {"an unknown kind at any level fails with its type name",
         [](ActionTown& t, auto& o) { return character_of(t, {o[0], o[4]}, 1); }, "error: Unknown"},
        {"a level's error comes before the on-empty action is looked at",
         [](ActionTown& t, auto& o) { return character_of(t, {o[4]}, 0, o[4]); }, "error: Unknown"},
        {"on-empty action never started",
         [](ActionTown& t, auto& o) { return character_of(t, {}, -1, o[5]); },
         fmt::format("levels[] empty[{} ]", text(game::CharacterAction{act::CompleteTask{3, 0}}))},
        {"on-empty naming no object", [](ActionTown& t, auto&) { return character_of(t, {}, -1, 4000); },
         "levels[] empty[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids collected below belong to this town, so it is made anew together with them for
        // each case.
        ActionTown t;
        std::vector<std::uint32_t> objects;
        // The order of these pushes is the numbering the cases rely on; a new object belongs at
        // the end.
        for (int i = 0; i < 4; ++i) objects.push_back(t.f.object("ShowTool", fields_of({{"show.tool", std::int32_t{i}}})));
        objects.push_back(t.f.object("Unknown", {}));
        // Saved as started on purpose. The on-empty case expects the same text as for an action
        // without the flag.
        objects.push_back(t.f.object("CompleteTask", fields_of({{"complete.work", std::int32_t{3}}, {"action.started", true}})));
        // Calling c.character comes after the objects exist, since it only refers to them by id.
        EXPECT_EQ(text(read_action_stack(t.f.actions(), c.character(t, objects))), c.expected);
    }
}

// The flag is read by stored type as well as by value: a nonzero I8 counts as set, while an I32 of
// 1 does not.
TEST(ActionStack, StartedFlagOfALevelIsTheObjectsOwn) {
    ActionTown t;
    const std::uint32_t a = t.f.object("ShowTool", fields_of({{"action.started", std::int8_t{5}}}));
    const std::uint32_t b = t.f.object("ShowTool", fields_of({{"action.started", std::int32_t{1}}}));
    // Top 1 takes in both records, one level for each.
    const auto stack = read_action_stack(t.f.actions(), character_of(t, {a, b}, 1));
    ASSERT_TRUE(stack);
    // Guards the access to level 1 below.
    ASSERT_EQ(stack->levels.size(), 2u);
    EXPECT_TRUE(stack->levels[0][0].started);   // I8 5
    EXPECT_FALSE(stack->levels[1][0].started);  // I32 is no flag
}

// A single read just gives no action for such a name, but the stack reader hands back the name
// itself, exactly as it was saved.
TEST(ActionStack, TypeNameThatDiffersInCaseIsTheErrorText) {
    for (const std::string_view name : {"moveTo", "MOVETO", "Playanimation", "droPOffRawMaterial"}) {
        ActionTown t;
        // The valid target makes sure that "moveTo" can be refused for its name alone and not for
        // a missing target.
        const std::uint32_t a = t.f.object(name, fields_of({{"move.target", std::vector<float>{0, 0, 0}}}));
        const auto stack = read_action_stack(t.f.actions(), character_of(t, {a}, 0));
        ASSERT_FALSE(stack);
        EXPECT_EQ(stack.error(), name);
    }
}

// Clip indices are only clamped below: a large one must still never index
// past the clips of the set that plays it.
TEST(SavedAction, LargeClipIndicesPlayWithoutLeavingTheClipList) {
    ActionTown t;
    // The largest signed value passes through the reader unchanged, so keeping within the list is
    // left to the code that plays the clip.
    const auto work = t.read("PerformWork", fields_of({{"perform.clip", std::int32_t{2147483647}}}));
    // As a signed number 0xFFFFFFFE is -2, which the lower limit raises to 0.
    const auto play = t.read("PlayAnimation", fields_of({{"play.clip", std::uint32_t{0xFFFFFFFEu}}}));
    ASSERT_TRUE(work && play);
    EXPECT_EQ(std::get<act::PerformWork>(*work).clip, 2147483647);
    EXPECT_EQ(std::get<act::PlayAnimation>(*play).clip, 0);  // a U32 above the signed range is negative

    game::AnimationSet set;
    set.name = "Animation/Citizen";
    // Two clips make 0 and 1 the valid indices. Clip 1 is left without frames.
    set.clips.resize(2);
    set.clips[0].frames.push_back({core::PoseTransform{}});
    set.clips[0].frames_per_second = 30;
    game::AnimationLayers layers;
    game::SharedAnimations registry;
    game::Pose pose;
    game::play_character_animation(layers, registry, &set, std::get<act::PerformWork>(*work).clip, 0);
    // This is 2147483648, one above the largest signed index, so it also catches a conversion to a
    // negative number.
    game::play_character_animation(layers, registry, &set, 1u << 31, 0);
    // Advancing is where the chosen clips are used to make a pose, so the bad indices must hold up
    // here too and not just when they are stored.
    game::advance_character_animation(layers, pose, registry, &set, 16'666);
    // Both requests made a layer even though their indices lie outside the set, and the advance
    // removed neither.
    EXPECT_EQ(layers.layers.size(), 2u);
}

}  // namespace
}  // namespace hm::sim::test

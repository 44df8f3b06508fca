// Character actions into action objects, and the stack lists that name them.
#include "hm/formats/crs/header.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/save/actions.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

namespace a = game::action;
using game::ActionEntry;
using game::ActionStack;
using game::CharacterAction;

// Path cells count up from 100, so move_to(3) walks 100, 101, 102. The other fields hold the same
// values for any length, and path_index stays 4 even when the path is shorter than that.
CharacterAction move_to(std::size_t cells, game::Vec3 target = {1, 2, 3}) {
    auto m = std::make_unique<a::MoveTo>();
    for (std::size_t i = 0; i < cells; ++i) m->path.push_back(static_cast<std::int32_t>(100 + i));
    m->target = target;
    m->path_index = 4;
    m->walk_clip = 1;
    m->stand_clip = 2;
    // A negative value shows that the save keeps the bit pattern: -2 comes out as the unsigned
    // 0xFFFFFFFE.
    m->flags = -2;
    m->cost_mode = 3;
    m->speed_factor = 1.25f;
    m->following = true;
    return m;
}

// Gives each action a level of its own with a single entry, in the order passed, so the level
// index equals the index in the argument. Nothing is put in on_empty, and started applies to the
// whole stack.
ActionStack stack_of(std::vector<CharacterAction> actions, bool started = true) {
    ActionStack s;
    for (auto& action : actions) {
        std::vector<ActionEntry> level;
        // The move is required: a CharacterAction can hold a unique_ptr to a MoveTo, so it cannot
        // be copied.
        level.push_back(ActionEntry{std::move(action), started});
        s.levels.push_back(std::move(level));
    }
    return s;
}

// A town whose citizen 0 acts on: a storage site (entity 0, inventory 5), a
// tree (entity 1), a hunting lodge (entity 2), an animal (entity 3), a second
// site sharing inventory 5 (entity 4), and two templates and raw materials.
struct ActionWorld : World {
    // These are ids of save objects, not the entity indexes that actions use. An action naming
    // entity 1 should therefore be saved as a pointer to the id in tree.
    std::uint32_t store = 0, tree = 0, lodge = 0, animal = 0, citizen = 0, person = 0, character = 0;

    // Creation order matters here. Actions name entities, templates and raw materials by position,
    // so inserting one in the middle shifts the numbers used throughout the tests below.
    ActionWorld() {
        add_template("Template\\Store.rsc:resource");
        add_template("Template\\Tree.rsc:resource");
        // Logs is material 0 and Bread is material 1; an item {1, 2} therefore means two Bread.
        town().raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}, {.key = "Game\\Raw\\Bread.rsc:resource"}};
        store = entity(placed(0), {"StorageComponent"});
        tree = entity(placed(1), {"NaturalResourceComponent"});
        lodge = entity(placed(0), {"HuntComponent"});
        animal = entity(placed(1), {"AnimalComponent"});
        // The returned id is dropped because nothing should ever refer to this entity: it exists
        // so that site 4 has an object that could be picked by mistake.
        entity(placed(0), {"StorageComponent"});
        game::Site s;
        s.inventory = 5;
        // Sites 4 and 0 both hold inventory 5, so a reference to that inventory has to resolve to
        // the lower one, entity 0, which is the object in store.
        town().sites[4] = s;
        town().sites[0] = s;
        // The qualification is needed because the data member citizen hides the base class
        // function of the same name.
        citizen = World::citizen();
        person = entity_of(citizen);
        character = component(person, "CharacterComponent");
        // The same 66 is expected back as move.animations, which shows that a new MoveTo takes
        // that key from the character's description.
        formats::fields_write_int(fields(character), "base.description", 66);
    }
    // The citizen, the person entity and its character component are passed separately because
    // action kinds differ in which of the three they store as owner. This member also hides the
    // free function refs, hence the qualified call in stack().
    CharacterSaveRefs refs() const { return {SavePtr{citizen}, person, character}; }
    // The objects the component's stack names, in order.
    std::vector<std::optional<std::uint32_t>> stack() { return save_test::refs(at(character, "character.stack"), "action"); }
};

// Returns the id under which the save knows a resource path, the form in which templates and
// materials are stored. The lookup is built afresh from w.save on each call, so it also sees
// resources added by an earlier write.
std::uint32_t ext(World& w, std::string_view name) { return build_resource_lookup(w.save).at(resource_path_key(name)); }

// One level of each of the 17 kinds, in kind order, and an on-empty action.
ActionStack all_kinds(std::size_t path_cells = 300) {
    // Filled with push_back because a braced list would copy its elements, and the MoveTo in the
    // first one cannot be copied.
    std::vector<CharacterAction> all;
    // The default of 300 cells exceeds the 256 that a save keeps, so the cut can be checked.
    // Callers that compare the path after reading it back must pass a length that fits, such as
    // 40.
    all.push_back(move_to(path_cells));
    all.push_back(a::PlayAnimation{.clip = 3, .duration = 1000, .elapsed = 250});
    all.push_back(a::PerformWork{.facing = 45.0f, .clip = 8, .duration = 9, .elapsed = 1, .use_tool = true});
    // The inner braces initialize the nested aggregate that holds the message fields. Entity 2 is
    // the lodge, and component type 5 is expected to be saved as the type id of FireComponent.
    all.push_back(a::SendComponentMessage{{.entity_present = 1, .entity = 2, .message = 7, .value_38 = -1, .value_3c = 4,
                                           .component_type = 5}});
    // 255 does not fit a signed byte, so the saved int8 is -1, the same eight bits.
    all.push_back(a::CompleteRoad{.cell = 33, .ty = 200, .built = 255});
    all.push_back(a::ConsumeRawMaterial{.inventory = 5, .items = {{1, 2}}, .reserved = true});
    all.push_back(a::PickupStoredRawMaterial{.storage = 5, .items = {{0, 3}, {1, 4}}, .flag_40 = true});
    all.push_back(a::ShowTool{.tool = 6});
    all.push_back(a::CompleteTask{.job = 12, .param = -3});
    all.push_back(a::AnimateNaturalResource{.entity = 1, .clip = 2, .wait = true});
    all.push_back(a::RemoveNaturalResource{.entity = 1, .flag_30 = true});
    all.push_back(a::PickupRawMaterial{.entity = 1});
    // The workplace is an entity index, not an inventory: 0 leads straight to the store object
    // without a search through the sites.
    all.push_back(a::CreateRawMaterial{.cell = 9, .batch = 2, .factor = 0.5f, .template_index = 1, .workplace = 0});
    all.push_back(a::HuntAnimal{.lodge = 2, .done = true});
    all.push_back(a::RemoveAnimal{.entity = 3});
    all.push_back(a::CreateNaturalResource{.cell = 11, .template_index = 1, .occupant = std::nullopt});
    all.push_back(a::DropOffRawMaterial{.storage = 5, .material = 1, .count = 6, .redirect = true});
    ActionStack s = stack_of(std::move(all));
    // Started is set here although the writer does not store it for the on-empty action, so the
    // saved flag is expected to stay false.
    s.on_empty.push_back(ActionEntry{a::CompleteTask{.job = 1, .param = 2}, true});
    return s;
}

TEST(SaveActions, EachKindWritesItsKeys) {
    ActionWorld w;
    ActionStack s = all_kinds();
    SaveContext ctx = w.context();
    write_action_stack(ctx, w.refs(), s);
    // Zero counts mean that no action was dropped and none was written with a reference that could
    // not be resolved.
    EXPECT_EQ(ctx.counts, SaveCounts{});

    const auto ids = w.stack();
    // Seventeen levels do not fit a list of 16, so it grows to 32 slots. The fatal check also
    // protects the indexing of ids below.
    ASSERT_EQ(ids.size(), 32u);
    // The top is the index of the last level, 17 - 1 = 16, not the number of levels.
    EXPECT_EQ(w.at(w.character, "character.stack_top"), SaveValue(std::int32_t{16}));
    for (std::size_t k = 0; k < 17; ++k) {
        ASSERT_TRUE(ids[k]);
        EXPECT_EQ(w.save.objects.at(*ids[k]).type_name, action_type_name(static_cast<std::uint8_t>(k)));
        EXPECT_EQ(w.at(*ids[k], "action.started"), SaveValue(true));
    }
    // Slots above the top are still present in the list but hold null pointers.
    for (std::size_t k = 17; k < 32; ++k) EXPECT_FALSE(ids[k]);
    // New objects follow the save's highest id, in stack order.
    for (std::size_t k = 1; k < 17; ++k) EXPECT_EQ(*ids[k], *ids[k - 1] + 1);

    const SavePtr me{w.citizen};
    const SavePtr store{w.store}, tree{w.tree};
    // The first 256 of the 300 cells are kept, 100 to 355, and path_len gives the shortened
    // length, not the original one.
    std::vector<std::uint32_t> path(256);
    for (std::uint32_t i = 0; i < 256; ++i) path[i] = 100 + i;
    // One expected key of the object saved for an action kind. The kind doubles as an index into
    // ids, because all_kinds puts kind k on level k.
    struct Key {
        std::size_t kind;
        const char* path;
        SaveValue value;
    };
    // Values are spelled in the type they are saved as, which can differ from the action's own
    // field. Owners vary by kind: MoveTo names the character component, PlayAnimation the person
    // entity, and PerformWork the citizen. Inventory 5 becomes a pointer to the store, the lodge
    // of HuntAnimal becomes its HuntComponent and not the entity, and a missing occupant becomes a
    // null pointer.
    const Key keys[] = {
        {0, "move.target", std::vector<float>{1, 2, 3}},
        {0, "move.path", path},
        {0, "move.path_len", std::int32_t{256}},
        {0, "move.path_index", std::int32_t{4}},
        {0, "move.walk_clip", std::int32_t{1}},
        {0, "move.stand_clip", std::int32_t{2}},
        {0, "move.flags", std::uint32_t{0xFFFFFFFEu}},
        {0, "move.cost_mode", std::int32_t{3}},
        {0, "move.speed_factor", 1.25f},
        {0, "move.following", true},
        {0, "move.owner", SavePtr{w.character}},
        {0, "move.animations", SaveExt{66}},
        {1, "play.clip", std::int32_t{3}},
        {1, "play.duration", std::int64_t{1000}},
        {1, "play.elapsed", std::int64_t{250}},
        {1, "play.owner", SavePtr{w.person}},
        {2, "perform.facing", 45.0f},
        {2, "perform.clip", std::int32_t{8}},
        {2, "perform.duration", std::int64_t{9}},
        {2, "perform.elapsed", std::int64_t{1}},
        {2, "perform.use_tool", true},
        {2, "perform.owner", me},
        {2, "perform.value_44", std::int32_t{-1}},
        {3, "send.component_type", formats::crs_type_id("FireComponent")},
        {3, "send.entity", SavePtr{w.lodge}},
        {3, "send.message", std::int32_t{7}},
        {3, "send.value_38", std::uint32_t{0xFFFFFFFFu}},
        {3, "send.value_3c", std::uint32_t{4}},
        {4, "road.cell", std::int32_t{33}},
        {4, "road.ty", std::int32_t{200}},
        {4, "road.built", std::int8_t{-1}},
        {5, "consume.entity", store},
        {5, "consume.flag_38", true},
        {6, "pickup_stored.storage", store},
        {6, "pickup_stored.flag_40", true},
        {6, "pickup_stored.citizen", me},
        {7, "show.tool", std::int32_t{6}},
        {7, "show.owner", me},
        {8, "complete.work", std::int32_t{12}},
        {8, "complete.param", std::int32_t{-3}},
        {8, "complete.citizen", me},
        {9, "animate.entity", tree},
        {9, "animate.clip", std::int32_t{2}},
        {9, "animate.flag_2c", true},
        {10, "remove.entity", tree},
        {10, "remove.flag_30", true},
        {10, "remove.citizen", me},
        {11, "pickup.entity", tree},
        {11, "pickup.citizen", me},
        {12, "create_raw.template", SaveExt{ext(w, "Template\\Tree.rsc:resource")}},
        {12, "create_raw.cell", std::int32_t{9}},
        {12, "create_raw.batch", std::int32_t{2}},
        {12, "create_raw.workplace", store},
        {12, "create_raw.factor", 0.5f},
        {12, "create_raw.citizen", me},
        {13, "hunt.lodge", SavePtr{w.component(w.lodge, "HuntComponent")}},
        {13, "hunt.done", true},
        {13, "hunt.hunter", me},
        {14, "remove.entity", SavePtr{w.animal}},
        {15, "create_natural.template", SaveExt{ext(w, "Template\\Tree.rsc:resource")}},
        {15, "create_natural.cell", std::int32_t{11}},
        {15, "create_natural.occupant", SavePtr{}},
        {16, "drop_off.storage", store},
        {16, "drop_off.material", SaveExt{ext(w, "Game\\Raw\\Bread.rsc:resource")}},
        {16, "drop_off.count", std::int32_t{6}},
        {16, "drop_off.redirect", true},
        {16, "drop_off.citizen", me},
    };
    for (const Key& key : keys) EXPECT_EQ(w.at(*ids[key.kind], key.path), key.value) << key.kind << " " << key.path;
    // Builds one saved item row. An action's material index is turned into the id of that resource
    // in the save, since the index has meaning only within the town's own list.
    const auto goods = [&](std::uint64_t material, std::int32_t count) {
        return Fields{{"material", SaveExt{ext(w, w.town().raw_materials[material].key)}}, {"count", count}};
    };
    EXPECT_EQ(w.at(*ids[5], "consume.items"), SaveValue(SaveList{{goods(1, 2)}}));
    EXPECT_EQ(w.at(*ids[6], "pickup_stored.items"), SaveValue(SaveList{{goods(0, 3), goods(1, 4)}}));

    const auto on_empty = formats::fields_get_ptr(w.fields(w.character), "character.on_empty");
    ASSERT_TRUE(on_empty);
    EXPECT_EQ(w.save.objects.at(*on_empty).type_name, "CompleteTask");
    EXPECT_EQ(w.at(*on_empty, "action.started"), SaveValue(false));  // not written: the default

    // Saved again from that save (as a town loaded from it would be), every
    // object keeps its id and no object is added.
    LoadedSave first = w.save;
    const std::size_t objects = first.objects.size();
    // A fresh context is needed because a context remembers which action objects it has already
    // taken. With the old one, the objects of the first write would count as used and new ones
    // would be made.
    SaveContext again = make_save_context(w.sim, w.resources, first);
    // This writes into the copy, so w.save stays as the first write left it and can serve as the
    // expected result.
    write_action_stack(again, w.refs(), all_kinds());
    EXPECT_EQ(first.objects.size(), objects);
    EXPECT_EQ(refs(*formats::fields_find_path(first.objects.at(w.character).fields, "character.stack"), "action"), ids);
    EXPECT_EQ(formats::fields_get_ptr(first.objects.at(w.character).fields, "character.on_empty"), on_empty);
    EXPECT_EQ(first, w.save);
}

// Equal kinds and equal values; a walk compares by the walk it points at.
bool same_action(const CharacterAction& x, const CharacterAction& y) {
    // Differing kinds must leave here, because std::get below throws when y holds another
    // alternative.
    if (x.index() != y.index()) return false;
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            const T& w = std::get<T>(y);
            if constexpr (std::is_same_v<T, std::unique_ptr<a::MoveTo>>) {
                // Comparing the unique_ptrs themselves would compare addresses, so the walks are
                // compared instead. A null walk equals nothing, not even another null walk.
                return v != nullptr && w != nullptr && *v == *w;
            } else {
                return v == w;
            }
        },
        x);
}

// A fatal check inside the lambda leaves only the lambda, so on_empty is still compared after a
// mismatch in the levels. For on_empty the started flag is not compared: the writer leaves it out,
// and a stack read back may differ from the original there.
void expect_same_stack(const ActionStack& got, const ActionStack& want) {
    const auto same_levels = [](const std::vector<std::vector<ActionEntry>>& g,
                                const std::vector<std::vector<ActionEntry>>& e, std::string_view what) {
        ASSERT_EQ(g.size(), e.size()) << what;
        for (std::size_t l = 0; l < g.size(); ++l) {
            ASSERT_EQ(g[l].size(), e[l].size()) << what << " level " << l;
            for (std::size_t i = 0; i < g[l].size(); ++i) {
                EXPECT_TRUE(same_action(g[l][i].action, e[l][i].action)) << what << " level " << l << " kind "
                                                                         << e[l][i].action.index();
                EXPECT_EQ(g[l][i].started, e[l][i].started) << what << " level " << l;
            }
        }
    };
    same_levels(got.levels, want.levels, "levels");
    ASSERT_EQ(got.on_empty.size(), want.on_empty.size());
    for (std::size_t i = 0; i < got.on_empty.size(); ++i)
        EXPECT_TRUE(same_action(got.on_empty[i].action, want.on_empty[i].action)) << "on empty";
}

TEST(SaveActions, AStackOfEveryKindReadsBackEqualAndASecondSaveReusesEveryObject) {
    ActionWorld w;
    SaveContext ctx = w.context();
    // Forty cells stay below the limit of 256, so the path comes back whole and can be compared
    // with the original.
    write_action_stack(ctx, w.refs(), all_kinds(40));
    EXPECT_EQ(ctx.counts, SaveCounts{});

    // The loader's view of the same town: its entity objects in placed order,
    // its sites, and names interned into the town's own lists.
    EntityIdMap entities;
    // Turns the writer's table around: it goes from entity index to object id, while the reader
    // needs the index for an id. Entities without an object are left out.
    for (std::size_t e = 0; e < w.link().entity_objects.size(); ++e)
        if (const auto id = w.link().entity_objects[e]) entities[*id] = e;
    LoadInterning interning;
    // Both names go through resource_path_key before they are compared, so spellings with the same
    // key match. The first match wins, and an unknown name gives no index.
    const auto find_key = [](const auto& list, std::string_view name) -> std::optional<std::uint64_t> {
        const std::string key = resource_path_key(name);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (resource_path_key(list[i].key) == key) return i;
        return std::nullopt;
    };
    interning.template_index = [&](std::string_view name) { return find_key(w.town().templates, name); };
    interning.raw_material_index = [&](std::string_view name) { return find_key(w.town().raw_materials, name); };
    const ActionReadContext read{w.save, entities, w.town().sites, interning};
    const auto back = read_action_stack(read, w.fields(w.character));
    ASSERT_TRUE(back) << back.error();
    expect_same_stack(*back, all_kinds(40));

    // The stack read back, saved into that save again: the same objects, the
    // same bytes.
    const LoadedSave first = w.save;
    const auto ids = w.stack();
    SaveContext again = w.context();
    write_action_stack(again, w.refs(), *back);
    EXPECT_EQ(w.stack(), ids);
    EXPECT_EQ(w.save.objects.size(), first.objects.size());
    // Comparing the serialized bytes covers the whole save, including objects the stack does not
    // name.
    EXPECT_EQ(testkit::make_state_bytes(w.save), testkit::make_state_bytes(first));
}

TEST(SaveActions, StackListLengths) {
    struct Case {
        const char* name;
        std::size_t levels;
        std::size_t stored;
        std::size_t length;
    };
    // A stored list that is long enough keeps its length, as with 20 over 20. Otherwise it
    // doubles, so 25 over 20 gives 40 and 40 over 32 gives 64, while a missing list starts at 16.
    const Case cases[] = {
        {"empty over 16", 0, 16, 16}, {"3 over none", 3, 0, 16},   {"17 over 16", 17, 16, 32},
        {"20 over 20", 20, 20, 20},   {"25 over 20", 25, 20, 40},  {"40 over 32", 40, 32, 64},
    };
    for (const Case& c : cases) {
        ActionWorld w;
        // Puts a list of c.stored null entries in place, so there is no old object to reuse and
        // only the length can affect the result.
        formats::fields_replace(w.fields(w.character), "character.stack",
                                SaveList{std::vector<Fields>(c.stored, Fields{{"action", SavePtr{}}})});
        std::vector<CharacterAction> actions;
        for (std::size_t i = 0; i < c.levels; ++i) actions.push_back(a::ShowTool{.tool = static_cast<std::int32_t>(i)});
        SaveContext ctx = w.context();
        write_action_stack(ctx, w.refs(), stack_of(std::move(actions)));
        const auto ids = w.stack();
        EXPECT_EQ(ids.size(), c.length) << c.name;
        // Used slots are packed at the front: with 17 levels in 32 slots, 0 to 16 hold an object
        // and 17 to 31 are null.
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i].has_value(), i < c.levels) << c.name << " " << i;
        // An empty stack has top -1; casting before the subtraction keeps the arithmetic signed.
        EXPECT_EQ(w.at(w.character, "character.stack_top"), SaveValue(static_cast<std::int32_t>(c.levels) - 1))
            << c.name;
        // stack_of sets no on-empty action, which must be saved as a null pointer.
        EXPECT_EQ(w.at(w.character, "character.on_empty"), SaveValue(SavePtr{})) << c.name;
    }
}

TEST(SaveActions, LevelsTakeTheirFirstEntryAndEmptyLevelsAreSkipped) {
    ActionWorld w;
    // The key is given as an int8 beforehand to show that the writer keeps the width it finds; in
    // a save without this step the top is an int32.
    formats::fields_replace(w.fields(w.character), "character.stack_top", std::int8_t{0});
    ActionStack s;
    s.levels.emplace_back();
    s.levels.back().push_back(ActionEntry{a::ShowTool{.tool = 1}, false});
    s.levels.back().push_back(ActionEntry{a::ShowTool{.tool = 2}, true});
    // This level has no entry to save, so it gets no object and does not raise the top, which
    // stays 0 instead of becoming 1.
    s.levels.emplace_back();
    SaveContext ctx = w.context();
    write_action_stack(ctx, w.refs(), s);
    const auto ids = w.stack();
    ASSERT_TRUE(ids[0]);
    EXPECT_FALSE(ids[1]);
    EXPECT_EQ(w.at(*ids[0], "show.tool"), SaveValue(std::int32_t{1}));
    EXPECT_EQ(w.at(w.character, "character.stack_top"), SaveValue(std::int8_t{0}));
    // An I8 stack top of an empty stack holds the low byte of -1.
    write_action_stack(ctx, w.refs(), ActionStack{});
    EXPECT_EQ(w.at(w.character, "character.stack_top"), SaveValue(std::int8_t{-1}));
}

TEST(SaveActions, ObjectsAreReusedByKindAndOnlyOnce) {
    ActionWorld w;
    // The stack held a MoveTo and a ShowTool; a second citizen's stack names
    // the same ShowTool (a damaged save).
    const std::uint32_t move = *formats::save_new_object(w.save, "MoveTo");
    const std::uint32_t show = *formats::save_new_object(w.save, "ShowTool");
    // 7 is an odd but set flag. Saving an action with started true must leave it at 7 and not
    // normalize it to 1.
    formats::fields_replace(w.fields(show), "action.started", std::int8_t{7});
    const auto stored = SaveList{{Fields{{"action", SavePtr{move}}}, Fields{{"action", SavePtr{show}}}}};
    formats::fields_replace(w.fields(w.character), "character.stack", stored);
    const std::uint32_t other = w.World::citizen();
    // The save now has a second citizen, so the town's record list is brought to the same length.
    w.town().agents.citizen_records.resize(2);
    const std::uint32_t other_character = w.component(w.entity_of(other), "CharacterComponent");
    formats::fields_replace(w.fields(other_character), "character.stack", SaveList{{Fields{{"action", SavePtr{show}}}}});
    // Read after the setup has added its objects and before anything is written, so new action
    // objects are expected from highest + 1 on.
    const std::uint32_t highest = w.save.objects.rbegin()->first;

    // Both stacks are written with this one context. It records the objects already taken, which
    // is what keeps the second citizen from overwriting the shared ShowTool.
    SaveContext ctx = w.context();
    std::vector<CharacterAction> mine;
    // Slot 0 named a MoveTo, so a PerformWork cannot reuse that object and gets highest + 1. Slot
    // 1 already named a ShowTool and keeps its id.
    mine.push_back(a::PerformWork{.clip = 1});
    mine.push_back(a::ShowTool{.tool = 9});
    write_action_stack(ctx, w.refs(), stack_of(std::move(mine)));
    std::vector<CharacterAction> theirs;
    theirs.push_back(a::ShowTool{.tool = 4});
    write_action_stack(ctx, CharacterSaveRefs{SavePtr{other}, w.entity_of(other), other_character},
                       stack_of(std::move(theirs), false));

    const auto ids = w.stack();
    // A changed kind takes the next free id; the old MoveTo stays.
    EXPECT_EQ(ids[0], highest + 1);
    EXPECT_EQ(w.save.objects.at(move).type_name, "MoveTo");
    EXPECT_EQ(w.at(highest + 1, "perform.value_44"), SaveValue(std::int32_t{-1}));
    EXPECT_EQ(ids[1], show);
    EXPECT_EQ(w.at(show, "show.tool"), SaveValue(std::int32_t{9}));
    EXPECT_EQ(w.at(show, "action.started"), SaveValue(std::int8_t{7}));
    const auto theirs_ids = refs(w.at(other_character, "character.stack"), "action");
    // The first stack took the shared ShowTool, so this action gets an object of its own, highest
    // + 2, although its kind matches.
    EXPECT_EQ(theirs_ids[0], highest + 2);
    EXPECT_EQ(w.at(highest + 2, "show.tool"), SaveValue(std::int32_t{4}));
    EXPECT_EQ(w.at(highest + 2, "action.started"), SaveValue(false));
}

TEST(SaveActions, WriterRulesOfSingleKeys) {
    ActionWorld w;
    SaveContext ctx = w.context();
    const CharacterSaveRefs me = w.refs();
    // From own goods over an object that names the character's entity.
    const std::uint32_t consume = *formats::save_new_object(w.save, "ConsumeRawMaterial");
    formats::fields_replace(w.fields(consume), "consume.entity", SavePtr{w.person});
    // Inventory -1 stands for the character's own goods. A reference to the person already says
    // that, so it is kept.
    write_saved_action(ctx, me, a::ConsumeRawMaterial{.inventory = -1}, true, consume);
    EXPECT_EQ(w.at(consume, "consume.entity"), SaveValue(SavePtr{w.person}));
    // From own goods over another reference: an empty one.
    formats::fields_replace(w.fields(consume), "consume.entity", SavePtr{w.store});
    // Without this the object would still count as taken from the previous call, and the second
    // write would go to a new object instead of this one.
    ctx.reused_actions.clear();
    write_saved_action(ctx, me, a::ConsumeRawMaterial{.inventory = -1}, true, consume);
    EXPECT_EQ(w.at(consume, "consume.entity"), SaveValue(SavePtr{}));
    // A drop-off without material or storage.
    const auto drop = write_saved_action(ctx, me, a::DropOffRawMaterial{}, false, std::nullopt);
    EXPECT_EQ(w.at(*drop, "drop_off.material"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(w.at(*drop, "drop_off.storage"), SaveValue(SavePtr{}));
    // A message to a component kind without a saved name.
    const std::uint32_t send = *formats::save_new_object(w.save, "SendComponentMessage");
    // With no type id to write for component kind 7, the writer leaves the stored 99 as it was.
    formats::fields_write_int(w.fields(send), "send.component_type", 99);
    write_saved_action(ctx, me, a::SendComponentMessage{{.component_type = 7}}, true, send);
    EXPECT_EQ(w.at(send, "send.component_type"), SaveValue(std::uint32_t{99}));
    // Kind 1 addresses the citizen itself.
    const auto own = write_saved_action(ctx, me, a::SendComponentMessage{{.component_type = 1}}, true, std::nullopt);
    EXPECT_EQ(w.at(*own, "send.entity"), SaveValue(SavePtr{w.person}));
    EXPECT_EQ(w.at(*own, "send.component_type"), SaveValue(formats::crs_type_id("CitizenComponent")));
    // A negative path index and an empty path.
    auto rest = std::make_unique<a::MoveTo>();
    const auto move = write_saved_action(ctx, me, CharacterAction{std::move(rest)}, true, std::nullopt);
    EXPECT_EQ(w.at(*move, "move.path_len"), SaveValue(std::int32_t{0}));
    EXPECT_EQ(w.at(*move, "move.path"), SaveValue(std::vector<std::uint32_t>{}));
    EXPECT_EQ(w.at(*move, "move.path_index"), SaveValue(std::int32_t{-1}));
    // The kind-7 message and the empty ConsumeRawMaterial reference above: the
    // message can never be read back; an empty consumption source is own goods.
    EXPECT_EQ(ctx.counts.actions_with_empty_reference, 1u);
}

TEST(SaveActions, UnreadableActionsAreCounted) {
    ActionWorld w;
    SaveContext ctx = w.context();
    std::vector<CharacterAction> actions;
    actions.push_back(a::AnimateNaturalResource{.entity = 99});   // past the table
    actions.push_back(a::PickupStoredRawMaterial{.storage = 8});  // no site holds it
    // Entity 0 exists but is the storage site, so there is no lodge component to point at.
    actions.push_back(a::HuntAnimal{.lodge = 0});                 // no HuntComponent
    actions.push_back(a::None{});                                 // no kind
    actions.push_back(a::CreateRawMaterial{.template_index = 1});
    // The three unresolved references are still written as objects and merely counted. The None
    // action is not written, yet its level keeps slot 3 as a null pointer, so the last action
    // stays in slot 4 and the top is 4. An empty level, in contrast, takes no slot.
    write_action_stack(ctx, w.refs(), stack_of(std::move(actions)));
    EXPECT_EQ(ctx.counts.actions_with_empty_reference, 3u);
    EXPECT_EQ(ctx.counts.actions_not_written, 1u);
    const auto ids = w.stack();
    EXPECT_TRUE(ids[0] && ids[1] && ids[2] && ids[4]);
    EXPECT_FALSE(ids[3]);
    EXPECT_EQ(w.at(w.character, "character.stack_top"), SaveValue(std::int32_t{4}));
}

TEST(SaveActions, EntityOfInventoryTakesTheLowestSite) {
    std::map<game::EntityId, game::Site> sites;
    sites[9].inventory = 3;
    sites[4].inventory = 3;
    sites[2].inventory = 1;
    // Indexed by entity: entity n has object 10 + n, up to entity 8.
    const ObjectTable table{10, 11, 12, 13, 14, 15, 16, 17, 18};  // entity 9 past it
    // Sites 4 and 9 both hold inventory 3; the lower one is entity 4, whose object is 14.
    EXPECT_EQ(entity_of_inventory(sites, table, 3), 14u);
    EXPECT_EQ(entity_of_inventory(sites, table, 1), 12u);
    EXPECT_EQ(entity_of_inventory(sites, table, 7), std::nullopt);
    // -1 means no inventory, so it matches no site.
    EXPECT_EQ(entity_of_inventory(sites, table, -1), std::nullopt);
    sites.erase(4);
    // Site 9 still holds inventory 3, but its entity has no place in the table, so there is no
    // object to return.
    EXPECT_EQ(entity_of_inventory(sites, table, 3), std::nullopt);
}

}  // namespace
}  // namespace hm::sim::save_test

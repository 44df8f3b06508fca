// Crafted saves against every reader: each key of each fixture is stored as
// each of the 16 value kinds, and each reference is pointed at an object (or
// a resource) that does not exist. A kind that the key's reading rule does not
// accept, and a dangling reference, must read exactly as the missing key.
#include <gtest/gtest.h>

#include "hm/sim/load/citizens.hpp"
#include "hm/sim/load/event_log.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/sim/load/town_map.hpp"
#include "hm/sim/load/value_lists.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

using formats::SaveKind;

// What a key's reading rule accepts.
enum class Rule { Int, Flag, BoolOnly, I8Only, F32, Time, F32s, U32s, List, Ptr, Ext, Str };

// Decides only which results get compared. An accepted kind is still written and read, but its
// result is not checked, so listing a kind too many here drops its comparison without any failure,
// while listing one too few makes the test fail. U16, I64s and Block are accepted by no rule and
// so are compared for every key.
bool accepts(Rule rule, SaveKind kind) {
    switch (rule) {
        // The widest rule: five kinds pass, so 11 of the 16 are compared. U16 and I64 are integers
        // too but must read as missing.
        case Rule::Int:
            return kind == SaveKind::I8 || kind == SaveKind::I16 || kind == SaveKind::I32 || kind == SaveKind::U32 ||
                   kind == SaveKind::Ext;
        // Flag and BoolOnly differ in one kind: a key under Flag may also be stored as I8, while
        // under BoolOnly an I8 has to read as if the key were absent.
        case Rule::Flag: return kind == SaveKind::Bool || kind == SaveKind::I8;
        case Rule::BoolOnly: return kind == SaveKind::Bool;
        case Rule::I8Only: return kind == SaveKind::I8;
        case Rule::F32: return kind == SaveKind::F32;
        case Rule::Time: return kind == SaveKind::I64;
        case Rule::F32s: return kind == SaveKind::F32s;
        case Rule::U32s: return kind == SaveKind::U32s;
        case Rule::List: return kind == SaveKind::List;
        case Rule::Ptr: return kind == SaveKind::Ptr;
        case Rule::Ext: return kind == SaveKind::Ext;
        case Rule::Str: return kind == SaveKind::Str;
    }
    // Reached only for a rule outside the enum. It accepts nothing, so every kind would then be
    // compared with the missing key.
    return false;
}

// Serves as an object id, a resource id and a raw cell word. It must stay different from every id
// the fixture hands out, or the dangling checks would point at something real.
constexpr std::uint32_t kNoObject = 0x7FFF0000u;

// One value of each kind; references name something that exists.
SaveValue sample(SaveKind kind, std::uint32_t object, std::uint32_t resource) {
    // There is one case for each kind, so a new SaveKind needs a value here, a decision in accepts
    // and a larger bound in the loop of the test.
    switch (kind) {
        case SaveKind::Bool: return true;
        case SaveKind::I8: return std::int8_t{-3};
        case SaveKind::I16: return std::int16_t{300};
        case SaveKind::U16: return std::uint16_t{7};
        case SaveKind::I32: return std::int32_t{2};
        // The top bit is set, so the value does not fit a signed 32-bit integer: 0xFFFFFFF0 is
        // 4294967280 unsigned and -16 when the same bits are taken as signed.
        case SaveKind::U32: return std::uint32_t{0xFFFFFFF0u};
        case SaveKind::I64: return std::int64_t{-9};
        case SaveKind::F32: return 2.5f;
        case SaveKind::F32s: return std::vector<float>{1, 2, 3};
        case SaveKind::I64s: return std::vector<std::int64_t>{1};
        // The first element is the id of an existing resource, so a list that is taken as resource
        // ids holds one that can be found, followed by the plain number 5.
        case SaveKind::U32s: return std::vector<std::uint32_t>{resource, 5};
        case SaveKind::Str: return std::string("x");
        case SaveKind::Ext: return SaveExt{resource};
        case SaveKind::Ptr: return SavePtr{object};
        // The list holds one item without keys rather than being empty, so a reader that accepts
        // it also has to go through an item where every key is missing.
        case SaveKind::List: return list_of({Fields{}});
        case SaveKind::Block: return SaveBlock{0, {}};
    }
    // Only a value outside the enum gets here. The result is then a Bool, because false converts
    // to that alternative of SaveValue.
    return false;
}

// --- Results as text. ---

template <class T>
std::string show(const std::optional<T>& v);
// The container templates are declared ahead of their bodies because they call each other, as for
// an optional vector of pairs. Argument-dependent lookup would search namespace std for those
// types and not this one, so each overload has to be visible before the template body that calls
// it.
template <class T>
std::string show(const std::vector<T>& v);
template <class A, class B>
std::string show(const std::pair<A, B>& p);

// The constraint keeps this overload to numbers and bool. A struct without its own show is then
// rejected at compile time at the call, which is the sign that an overload must be added above the
// container templates.
template <class T>
    requires std::is_arithmetic_v<T>
std::string show(const T& v) {
    return fmt::format("{}", v);
}
template <class T, std::size_t N>
std::string show(const std::array<T, N>& v) {
    return fmt::format("{}", v);
}
// The quotes keep an empty string, shown as '', apart from an absent one, shown as none.
inline std::string show(const std::string& s) { return "'" + s + "'"; }
inline std::string show(const game::Vec3& v) { return fmt::format("({},{},{})", v.x, v.y, v.z); }
// The test compares nothing but this text. Every field that a tested key feeds has to be printed
// by its overload: a field left out would make the whole and the missing reading look the same and
// fail the first check.
inline std::string show(const SavedFieldCell& c) {
    return fmt::format("cell({} {} {} {})", show(c.entity), c.x, c.y, c.flag);
}
inline std::string show(const MerchantEntry& m) {
    return fmt::format("merchant({} {} {})", show(m.name), show(m.materials), m.value_18);
}
inline std::string show(const game::InventoryItem& i) { return fmt::format("item({} {} {})", i.material, i.count, i.reserved); }
inline std::string show(const TradeStockItem& i) { return fmt::format("stock({} {} {})", i.kind, i.value_4, i.value_8); }
inline std::string show(const CitizenOrder& o) { return fmt::format("order({} {} {})", o.citizen, o.material, o.count); }
inline std::string show(const game::AnimationLayer& l) {
    return fmt::format("layer({} {} {} {} {} {} {} {} {} {})", l.shared, l.instance, l.clip, l.elapsed, l.previous,
                       l.last_step, l.speed, l.blend, l.left, l.started);
}
// The text covers the links to other citizens, the name, the numbers, the position and the flags,
// so a wrong kind under one key that disturbs a different field is noticed as well.
inline std::string show(const game::CitizenBase& b) {
    return fmt::format("life({} {} {} {} {} {} {} {} {} {} {} {})", show(b.spouse), show(b.guardian), show(b.school_copy),
                       show(b.name), b.age, b.lifespan, b.appearance, b.education, show(b.position), b.sex, b.educated,
                       b.alive);
}
inline std::string show(const game::SharedAnimationCopy& c) {
    return fmt::format("copy({} {} {} {})", c.time, c.previous_time, c.last_step, c.speed);
}
// The copies are printed through the vector template, which finds the SharedAnimationCopy overload
// because that one stands above the template's body.
inline std::string show(const game::SharedAnimationEntry& e) {
    return fmt::format("entry({} {} {} {} {})", e.free, show(e.name), e.clip_index, e.users, show(e.copies));
}
inline std::string show(const game::TownEvent& e) {
    return fmt::format("event({} {} {} {} {} {} {})", e.kind, e.severity, e.color, e.cell, e.category, e.icon,
                       show(e.stored_text));
}
// This exact overload wins over the general pair template, which could not print a pointer. The
// address is left out on purpose, since it says nothing about the saved value and may differ
// between two copies of the town.
inline std::string show(const std::pair<std::uint32_t, const formats::SavedObject*>& p) {
    return fmt::format("object({})", p.first);
}
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : "none";
}
template <class T>
std::string show(const std::vector<T>& v) {
    // Each element is followed by a space, so 1 and 2 give "[1 2 ]". An empty vector gives "[]"
    // and a vector with one empty optional gives "[none ]", which keeps a dropped item apart from
    // an item read without a value.
    std::string out = "[";
    for (const auto& x : v) out += show(x) + " ";
    return out + "]";
}
template <class A, class B>
std::string show(const std::pair<A, B>& p) {
    return "(" + show(p.first) + " " + show(p.second) + ")";
}

// A town with an owner citizen (entity 7), a second citizen (entity 12), a
// storage site (8, inventory 3, named through its StorageComponent), a tree
// (9), a hunting lodge (11), one known raw material kind and one animation
// group. Items and objects of every reader are kept by name.
struct CraftedTown {
    // The fixture holds the save and the lookup tables given to the readers. The test copies the
    // whole town for each reading, so a change to one copy must not reach another.
    LoadFixture f;
    // These are object ids and not pointers, so they mean the same object in each copy of the
    // town. The names owner, storage and tree stand for entity objects, while citizen, second,
    // storage_component and lodge stand for components.
    std::uint32_t owner = 0, citizen = 0, second = 0, second_model = 0, storage = 0, storage_component = 0, tree = 0,
                  lodge = 0;
    SaveExt logs, oak, deer;
    AnimationGroupMap groups;
    std::map<std::string, std::uint32_t, std::less<>> actions;  // action objects by type name
    std::map<std::string, Fields, std::less<>> items;           // one list item per reader

    // The order matters: add_actions uses the ids and resources set before it, add_items uses the
    // action ids, and the town history copies an item. Both maps are read with operator[], so a
    // wrong order would quietly insert a zero id or an empty record instead of failing.
    CraftedTown() {
        std::tie(owner, citizen) = f.entity(7, "CitizenComponent");
        put(f.fields(citizen), "citizen.name", std::string("Owner"));
        // The pair is unpacked into locals first, because a structured binding cannot assign to
        // existing members.
        const auto [s, sc] = f.entity(8, "StorageComponent");
        storage = s;
        storage_component = sc;
        f.sites[8].inventory = 3;
        tree = f.entity(9).first;
        // Takes the second half of the pair, the component, because the hunt.lodge reference names
        // the HuntComponent and not its entity.
        lodge = f.entity(11, "HuntComponent").second;
        const auto [second_entity, second_citizen] = f.entity(12, "CitizenComponent");
        second = second_citizen;
        second_model = f.object("ModelComponent", fields_of({{"base.entity", SavePtr{second_entity}},
                                                             {"model.position", std::vector<float>{1, 2, 3}}}));
        // Joins the second citizen to its model: the citizen component names the entity, and the
        // entity lists both components. The life reading needs this chain to arrive at
        // model.position.
        put(f.fields(second_entity), "entity.components",
            list_of({fields_of({{"component", SavePtr{second}}}), fields_of({{"component", SavePtr{second_model}}})}));
        // The keys are the ids of the citizen components, so a reference to the entity of a
        // citizen is not found here. The owner has 0 and the second citizen 1.
        f.citizens = {{citizen, 0}, {second, 1}};
        logs = f.ext("Game/Logs.rsc");
        oak = f.ext("Template/Oak.rsc");
        deer = f.ext("Animation/Deer.rsc");
        // Names the same resource as logs, in the spelling used by the kind list: "Game/Logs.rsc"
        // appears with a backslash and the suffix ":resource". Without this entry logs would not
        // be a known kind.
        f.kinds = {"Game\\Logs.rsc:resource"};
        game::AnimationSet set;
        set.name = "Deer";
        // Three clips allow the indexes 0 to 2, so clip 1 of the shared animation item is in
        // range. Each clip gets one frame with a default pose.
        set.clips.resize(3);
        for (auto& clip : set.clips) clip.frames.push_back({core::PoseTransform{}});
        groups["Animation\\Deer.rsc:resource"] = set;
        add_actions();
        add_items();
        // Each key of this record gets a value whose removal must show in the life text. Values
        // equal to the reader's defaults would fail the check that the key is read at all.
        Fields& life = f.fields(second);
        put(life, "citizen.education", std::int32_t{3});
        put(life, "citizen.name", std::string("Ada"));
        put(life, "citizen.sex", std::int32_t{1});
        put(life, "citizen.age", 30.0f);
        put(life, "citizen.lifespan", 60.0f);
        put(life, "citizen.appearance", std::int32_t{5});
        put(life, "citizen.flags", std::uint32_t{0x400});
        // Both links go to the owner, the other entry in the citizen table, so they can be
        // resolved. Removing either one has to change the text.
        put(life, "citizen.spouse", SavePtr{citizen});
        put(life, "citizen.guardian", SavePtr{citizen});
        put(f.save.town, "town.citizens", list_of({fields_of({{"entity", SavePtr{second}}})}));
        // Stores a copy of the item, so the town history case edits the list inside the save and
        // the entry in items stays as it was.
        put(f.save.town, "town.history", list_of({items["history"]}));
        put(f.save.town, "town.time_198", std::int64_t{77});
    }

    SavePtr me() const { return SavePtr{citizen}; }

    void add_actions() {
        // Builds a fresh list on each call, so the two actions that carry goods do not share one.
        const auto goods = [&] { return list_of({fields_of({{"material", logs}, {"count", std::int32_t{2}}})}); };
        // Every value here has to differ from what the reader yields without the key. A
        // move.path_index equal to its default, for example, would give the same text with and
        // without the key. References go to objects made earlier in the constructor.
        const std::pair<std::string_view, Fields> all[] = {
            {"MoveTo", fields_of({{"move.target", std::vector<float>{1, 2, 3}}, {"move.path", std::vector<std::uint32_t>{4, 5, 6}},
                                  {"move.path_index", std::int32_t{1}}, {"move.walk_clip", std::int32_t{2}},
                                  {"move.stand_clip", std::int32_t{3}}, {"move.flags", std::uint32_t{0x3615}},
                                  {"move.cost_mode", std::int32_t{1}}, {"move.speed_factor", 1.5f},
                                  {"move.following", true}})},
            {"PlayAnimation", fields_of({{"play.clip", std::int32_t{4}}, {"play.duration", std::int64_t{10}},
                                         {"play.elapsed", std::int64_t{3}}})},
            {"PerformWork", fields_of({{"perform.facing", 45.0f}, {"perform.clip", std::int32_t{6}},
                                       {"perform.duration", std::int64_t{10}}, {"perform.elapsed", std::int64_t{2}},
                                       {"perform.use_tool", true}})},
            {"SendComponentMessage",
             fields_of({{"send.component_type", std::uint32_t{formats::crs_type_id("FireComponent")}},
                        {"send.entity", SavePtr{storage}}, {"send.message", std::int32_t{3}},
                        {"send.value_38", std::uint32_t{4}}, {"send.value_3c", std::uint32_t{5}}})},
            {"CompleteRoad", fields_of({{"road.cell", std::int32_t{6}}, {"road.ty", std::int32_t{2}},
                                        {"road.built", std::int8_t{1}}})},
            {"ConsumeRawMaterial", fields_of({{"consume.entity", SavePtr{storage}}, {"consume.items", goods()},
                                              {"consume.flag_38", true}})},
            {"PickupStoredRawMaterial", fields_of({{"pickup_stored.storage", SavePtr{storage}},
                                                   {"pickup_stored.items", goods()},
                                                   {"pickup_stored.flag_40", true}})},
            {"ShowTool", fields_of({{"show.tool", std::int32_t{3}}})},
            {"CompleteTask", fields_of({{"complete.work", std::int32_t{8}}, {"complete.param", std::int32_t{9}}})},
            {"AnimateNaturalResource", fields_of({{"animate.entity", SavePtr{tree}}, {"animate.clip", std::int32_t{1}},
                                                  {"animate.flag_2c", true}})},
            {"RemoveNaturalResource", fields_of({{"remove.entity", SavePtr{tree}}, {"remove.flag_30", true}})},
            {"PickupRawMaterial", fields_of({{"pickup.entity", SavePtr{tree}}})},
            {"CreateRawMaterial", fields_of({{"create_raw.template", oak}, {"create_raw.cell", std::int32_t{5}},
                                             {"create_raw.batch", std::int32_t{2}}, {"create_raw.factor", 0.5f},
                                             {"create_raw.workplace", SavePtr{storage}}})},
            {"HuntAnimal", fields_of({{"hunt.lodge", SavePtr{lodge}}, {"hunt.done", true}})},
            {"RemoveAnimal", fields_of({{"remove.entity", SavePtr{tree}}})},
            {"CreateNaturalResource", fields_of({{"create_natural.template", oak},
                                                 {"create_natural.cell", std::int32_t{5}},
                                                 {"create_natural.occupant", SavePtr{tree}}})},
            {"DropOffRawMaterial", fields_of({{"drop_off.storage", SavePtr{storage}}, {"drop_off.material", logs},
                                              {"drop_off.count", std::int32_t{3}}, {"drop_off.redirect", true}})},
        };
        // The table is const, so each record is copied before the start flag is added. The flag is
        // true for all of them, but only the MoveTo case lists action.started among its keys.
        for (const auto& [type, fields] : all) {
            Fields with_start = fields;
            put(with_start, "action.started", true);
            // The map keeps the object id, and the fields live in the save. A case that edits an
            // action therefore has to go through f.fields, as the action subject does.
            actions[std::string(type)] = f.object(type, with_start);
        }
        // Consumes the character's own goods only while the stack knows its owner.
        actions["ConsumeOwn"] = f.object("ConsumeRawMaterial", fields_of({{"consume.entity", SavePtr{owner}}}));
    }

    void add_items() {
        // Refers to the component of the storage site and not to its entity. One item serves the
        // four readers that the "entity" case runs.
        items["entity"] = fields_of({{"entity", SavePtr{storage_component}}});
        items["animal"] = fields_of({{"animal", SavePtr{tree}}});
        items["part"] = fields_of({{"part", SavePtr{tree}}});
        items["citizen"] = fields_of({{"citizen", SavePtr{second}}});
        items["worker"] = fields_of({{"worker", SavePtr{second}}});
        items["field cell"] = fields_of({{"x", std::int32_t{4}}, {"y", std::int32_t{5}}, {"entity", SavePtr{tree}},
                                         {"flag", true}});
        items["family"] = fields_of({{"members", list_of({fields_of({{"citizen", SavePtr{second}}})})}});
        items["timer"] = fields_of({{"timer", std::int64_t{44}}});
        items["point"] = fields_of({{"point", std::vector<float>{1, 2, 3}}});
        items["done"] = fields_of({{"done", true}});
        items["state"] = fields_of({{"state", std::int32_t{300}}});
        items["value"] = fields_of({{"value", std::int32_t{-6}}});
        // Must be stored as I8, the one kind that the page key accepts. As an I32 the same -1
        // would read as missing and the key would look unread.
        items["page"] = fields_of({{"page", std::int8_t{-1}}});
        items["abc"] = fields_of({{"a", std::int32_t{1}}, {"b", std::int32_t{2}}, {"c", std::int32_t{3}}});
        items["order"] = fields_of({{"value_0", std::int32_t{1}}, {"value_4", std::int32_t{2}}, {"value_8", std::int32_t{3}}});
        items["values"] = fields_of({{"values", std::vector<std::uint32_t>{1, 2}}});
        items["merchant"] = fields_of({{"name", std::string("Hanse")}, {"materials", std::vector<std::uint32_t>{logs.id}},
                                       {"value_18", std::int32_t{4}}});
        items["stored"] = fields_of({{"material", logs}, {"count", std::int32_t{9}}, {"reserved", std::int32_t{2}}});
        items["amount"] = fields_of({{"material", logs}, {"amount", std::int32_t{9}}});
        items["description"] = fields_of({{"description", logs}, {"count", std::int32_t{9}}});
        items["trade stock"] = fields_of({{"material", logs}, {"value_4", std::int32_t{1}}, {"value_8", std::int32_t{2}}});
        items["keyed"] = fields_of({{"key", std::int32_t{12}}, {"citizen", SavePtr{second}}});
        items["entity citizen"] = fields_of({{"entity", SavePtr{storage}}, {"citizen", SavePtr{second}}});
        items["citizen order"] = fields_of({{"citizen", SavePtr{second}}, {"description", logs}, {"count", std::int32_t{7}}});
        // Nests a copy of the "description" item, which therefore has to be filled earlier in this
        // method.
        items["citizen items"] = fields_of({{"citizen", SavePtr{second}}, {"items", list_of({items["description"]})}});
        items["clip state"] = fields_of({{"clip", std::int32_t{2}}, {"instance", std::int32_t{4}}, {"speed", 0.5f},
                                         {"elapsed", std::int64_t{7}}, {"blend", std::int64_t{8}},
                                         {"left", std::int64_t{9}}, {"started", true}});
        items["animal area"] = fields_of({{"animal.x", std::int32_t{1}}, {"animal.y", std::int32_t{2}},
                                          {"animal.w", std::int32_t{3}}, {"animal.h", std::int32_t{4}}});
        // Has one instance with one state that has no keys, so this case tests the outer keys
        // only. The "shared animation state" case replaces the instances with a filled state.
        items["shared animation"] = fields_of({{"group", deer}, {"clip", std::int32_t{1}}, {"users", std::int32_t{2}},
                                               {"instances", list_of({fields_of({{"states", list_of({Fields{}})}})})}});
        items["shared state"] = fields_of({{"elapsed", std::int64_t{5}}, {"speed", 0.5f}});
        items["event"] = fields_of({{"color", std::uint32_t{0xFFEA7517u}}, {"text", std::string("Hi")},
                                    {"kind", std::int32_t{1}}, {"severity", std::int32_t{2}}, {"cell", std::int32_t{3}},
                                    {"category", std::int32_t{4}}, {"icon", std::int32_t{5}}});
        items["history"] = fields_of({{"values", std::vector<std::uint32_t>{1, 2}}});
        // The top is a zero-based index: with two records it is 1, which makes ConsumeOwn the top
        // action and ShowTool the one below. ConsumeOwn names the owner's entity, and that gives
        // base.entity an effect on the result.
        items["character"] = fields_of(
            {{"base.entity", SavePtr{owner}},
             {"character.stack_top", std::int32_t{1}},
             {"character.stack", list_of({fields_of({{"action", SavePtr{actions["ShowTool"]}}}),
                                          fields_of({{"action", SavePtr{actions["ConsumeOwn"]}}})})},
             {"character.on_empty", SavePtr{actions["CompleteTask"]}}});
    }

    // The span points into the map of this town, so it must not outlive the town. The name has to
    // exist, because the result of find is used without a check.
    std::span<const Fields> one(std::string_view name) const { return {&items.find(name)->second, 1}; }

    // The owner's stack with the one action on it.
    std::string stack_of(std::string_view type) const {
        // Wraps the action in the smallest character that can be read: the owner's entity, one
        // record and a top index of 0. Text that changes between two runs therefore comes from the
        // action or from the objects it refers to.
        const Fields character = fields_of({{"base.entity", SavePtr{owner}},
                                            {"character.stack_top", std::int32_t{0}},
                                            {"character.stack", list_of({fields_of({{"action", SavePtr{actions.find(type)->second}}})})}});
        // A stack that cannot be read also becomes text, starting with "error: ", so the test can
        // compare failures the same way as results.
        return text(read_action_stack(f.actions(), character));
    }
};

// The path starts at the record that the case's subject returns, so the same data can be
// "town.citizens" from the save and "citizens" from inside the block.
struct Key {
    std::string_view path;
    Rule rule;
    // A reference that is there but names nothing makes the action
    // unreadable (the missing key has a default).
    bool dangling_fails = false;
};

// The subject finds the record to change and run reads the result as text. Both must be given the
// same town, since run sees the change only through that town.
struct CraftedCase {
    // For an action case this must be the type name, because the test builds the expected error
    // text from it.
    std::string name;
    std::vector<Key> keys;
    // Returns a reference into the town it is given. A copy would take the edit and leave the save
    // unchanged.
    std::function<Fields&(CraftedTown&)> subject;
    std::function<std::string(CraftedTown&)> run;
};

std::vector<CraftedCase> crafted_cases() {
    std::vector<CraftedCase> cases;
    // The name is captured by value because the closure is used after this call ends. The written
    // return type is needed, since plain deduction would drop the reference and return a copy of
    // the record.
    const auto item = [](std::string name) {
        return [name](CraftedTown& t) -> Fields& { return t.items.find(name)->second; };
    };
    // Keeps only a view of the type name. That works because the names passed in are string
    // literals, which live for the whole program; a temporary string would leave the closure with
    // a view to freed memory.
    const auto action = [](std::string_view type) {
        return [type](CraftedTown& t) -> Fields& { return t.f.fields(t.actions.find(type)->second); };
    };
    const auto stack = [](std::string_view type) { return [type](CraftedTown& t) { return t.stack_of(type); }; };
    // The names must match those in add_actions, because the lookup by type does not check for a
    // miss. Two keys set the third member: with a dangling consume.entity or drop_off.storage the
    // action is expected to fail instead of falling back to the default.
    const std::pair<std::string_view, std::vector<Key>> action_keys[] = {
        {"MoveTo",
         {{"move.target", Rule::F32s}, {"move.path", Rule::U32s}, {"move.path_index", Rule::Int},
          {"move.walk_clip", Rule::Int}, {"move.stand_clip", Rule::Int}, {"move.flags", Rule::Int},
          {"move.cost_mode", Rule::Int}, {"move.speed_factor", Rule::F32}, {"move.following", Rule::Flag},
          {"action.started", Rule::Flag}}},
        {"PlayAnimation", {{"play.clip", Rule::Int}, {"play.duration", Rule::Time}, {"play.elapsed", Rule::Time}}},
        {"PerformWork",
         {{"perform.facing", Rule::F32}, {"perform.clip", Rule::Int}, {"perform.duration", Rule::Time},
          {"perform.elapsed", Rule::Time}, {"perform.use_tool", Rule::Flag}}},
        {"SendComponentMessage",
         {{"send.component_type", Rule::Int}, {"send.entity", Rule::Ptr}, {"send.message", Rule::Int},
          {"send.value_38", Rule::Int}, {"send.value_3c", Rule::Int}}},
        {"CompleteRoad", {{"road.cell", Rule::Int}, {"road.ty", Rule::Int}, {"road.built", Rule::Int}}},
        {"ConsumeRawMaterial",
         {{"consume.entity", Rule::Ptr, true}, {"consume.items", Rule::List}, {"consume.flag_38", Rule::Flag}}},
        {"PickupStoredRawMaterial",
         {{"pickup_stored.storage", Rule::Ptr}, {"pickup_stored.items", Rule::List},
          {"pickup_stored.flag_40", Rule::Flag}}},
        {"ShowTool", {{"show.tool", Rule::Int}}},
        {"CompleteTask", {{"complete.work", Rule::Int}, {"complete.param", Rule::Int}}},
        {"AnimateNaturalResource",
         {{"animate.entity", Rule::Ptr}, {"animate.clip", Rule::Int}, {"animate.flag_2c", Rule::Flag}}},
        {"RemoveNaturalResource", {{"remove.entity", Rule::Ptr}, {"remove.flag_30", Rule::Flag}}},
        {"PickupRawMaterial", {{"pickup.entity", Rule::Ptr}}},
        {"CreateRawMaterial",
         {{"create_raw.template", Rule::Ext}, {"create_raw.cell", Rule::Int}, {"create_raw.batch", Rule::Int},
          {"create_raw.factor", Rule::F32}, {"create_raw.workplace", Rule::Ptr}}},
        {"HuntAnimal", {{"hunt.lodge", Rule::Ptr}, {"hunt.done", Rule::Flag}}},
        {"RemoveAnimal", {{"remove.entity", Rule::Ptr}}},
        {"CreateNaturalResource",
         {{"create_natural.template", Rule::Ext}, {"create_natural.cell", Rule::Int},
          {"create_natural.occupant", Rule::Ptr}}},
        {"DropOffRawMaterial",
         {{"drop_off.storage", Rule::Ptr, true}, {"drop_off.material", Rule::Ext}, {"drop_off.count", Rule::Int},
          {"drop_off.redirect", Rule::Flag}}},
    };
    // The type name serves as the case name, as the way to the record and as the action put on the
    // stack.
    for (const auto& [type, keys] : action_keys)
        cases.push_back({std::string(type), keys, action(type), stack(type)});
    // The goods items of an action, and the lodge's own reference.
    cases.push_back({"goods item",
                     {{"material", Rule::Ext}, {"count", Rule::Int}},
                     [](CraftedTown& t) -> Fields& {
                         // Goes to the first goods record inside the action stored in the save, so
                         // the edit is seen when the stack is read. The key must be present and
                         // hold a list, because neither the pointer nor the alternative is checked
                         // first.
                         return std::get<SaveList>(*formats::fields_get_path(
                                                       t.f.fields(t.actions.find("ConsumeRawMaterial")->second),
                                                       "consume.items"))
                             .items[0];
                     },
                     stack("ConsumeRawMaterial")});
    // The edited record is one step away from the action: HuntAnimal refers to the lodge
    // component, and that component refers to its entity. Breaking the second link must read as if
    // the link were absent.
    cases.push_back({"hunt lodge component",
                     {{"base.entity", Rule::Ptr}},
                     [](CraftedTown& t) -> Fields& { return t.f.fields(t.lodge); },
                     stack("HuntAnimal")});

    // The character component around a stack, and its stack records.
    const auto read_character = [](CraftedTown& t) {
        // Reads the "character" item itself and not a character built by stack_of, because here
        // the keys around the stack are under test.
        return text(read_action_stack(t.f.actions(), t.items.find("character")->second));
    };
    cases.push_back({"character component",
                     {{"base.entity", Rule::Ptr}, {"character.stack_top", Rule::Int}, {"character.stack", Rule::List},
                      {"character.on_empty", Rule::Ptr}},
                     item("character"), read_character});
    cases.push_back({"stack record",
                     {{"action", Rule::Ptr}},
                     [](CraftedTown& t) -> Fields& {
                         // Edits record 0, which holds ShowTool and lies below the top, so the
                         // check also shows that records under the top one are read.
                         return std::get<SaveList>(*formats::fields_get_path(t.items.find("character")->second,
                                                                             "character.stack"))
                             .items[0];
                     },
                     read_character});

    // Reference and value lists, item readers.
    const auto list_case = [&](std::string name, std::vector<Key> keys, auto reader) {
        // The name does double duty as the case title and as the key in items, so the subject
        // edits the same record that the reader receives. The closure holds its own copy of the
        // name and the reader because it runs after this function has returned. A reader that
        // already returns text is quoted by show, which is harmless as all sides of a comparison
        // are.
        cases.push_back({name, std::move(keys), item(name), [name, reader](CraftedTown& t) {
                             return show(reader(t, t.one(name)));
                         }});
    };
    using Items = std::span<const Fields>;
    // Four readers share this key, so their texts are joined and one comparison covers them all: a
    // single reader that takes a wrong kind is enough to break the equality.
    list_case("entity", {{"entity", Rule::Ptr}}, [](CraftedTown& t, Items i) {
        return show(read_entity_refs(i, t.f.save, t.f.entities)) + show(read_owner_refs(i, t.f.save, t.f.entities)) +
               show(read_wells(i, t.f.save, t.f.entities)) + show(saved_object_list(i, t.f.save));
    });
    list_case("animal", {{"animal", Rule::Ptr}}, [](CraftedTown& t, Items i) { return read_animal_refs(i, t.f.save, t.f.entities); });
    list_case("part", {{"part", Rule::Ptr}}, [](CraftedTown& t, Items i) { return read_part_refs(i, t.f.save, t.f.entities); });
    list_case("citizen", {{"citizen", Rule::Ptr}}, [](CraftedTown& t, Items i) {
        return show(read_citizen_refs(i, t.f.citizens)) + show(citizen_slot_list(i, t.f.citizens));
    });
    list_case("worker", {{"worker", Rule::Ptr}}, [](CraftedTown& t, Items i) { return read_worker_refs(i, t.f.citizens); });
    list_case("field cell", {{"x", Rule::Int}, {"y", Rule::Int}, {"entity", Rule::Ptr}, {"flag", Rule::Flag}},
              [](CraftedTown& t, Items i) { return read_field_cells(i, t.f.save, t.f.entities); });
    // A list is the accepted kind here, so the sample list with one empty item is read but not
    // compared. The other 15 kinds must give the same family as an item without members.
    list_case("family", {{"members", Rule::List}},
              [](CraftedTown& t, Items i) { return read_families(i, t.f.citizens); });
    list_case("timer", {{"timer", Rule::Time}}, [](CraftedTown&, Items i) { return read_spawn_timers(i); });
    list_case("point", {{"point", Rule::F32s}}, [](CraftedTown&, Items i) {
        return show(route_point_list(i)) + show(terraform_point_list(i));
    });
    list_case("done", {{"done", Rule::Flag}}, [](CraftedTown&, Items i) { return done_flag_list(i); });
    list_case("state", {{"state", Rule::Int}}, [](CraftedTown&, Items i) { return state_list(i); });
    list_case("value", {{"value", Rule::Int}}, [](CraftedTown&, Items i) { return value_list(i); });
    list_case("page", {{"page", Rule::I8Only}}, [](CraftedTown&, Items i) { return page_list(i); });
    // Two readers use the same three key names, so one item tests both.
    list_case("abc", {{"a", Rule::Int}, {"b", Rule::Int}, {"c", Rule::Int}}, [](CraftedTown&, Items i) {
        return show(read_water_sources(i)) + show(read_population_cells(i));
    });
    list_case("order", {{"value_0", Rule::Int}, {"value_4", Rule::Int}, {"value_8", Rule::Int}},
              [](CraftedTown&, Items i) { return read_trade_orders(i); });
    list_case("values", {{"values", Rule::U32s}}, [](CraftedTown&, Items i) { return read_well_squares(i); });
    list_case("merchant", {{"name", Rule::Str}, {"materials", Rule::U32s}, {"value_18", Rule::Int}},
              [](CraftedTown& t, Items i) { return read_merchants(i, t.f.save, t.f.interning); });
    // Both readers get the same item and their texts are joined, so a wrong kind must count as
    // missing for each of them.
    list_case("stored", {{"material", Rule::Ext}, {"count", Rule::Int}, {"reserved", Rule::Int}},
              [](CraftedTown& t, Items i) {
                  return show(read_storage_items(i, t.f.save, t.f.interning)) +
                         show(collect_stored_goods_exact(i, t.f.save, t.f.interning));
              });
    list_case("amount", {{"material", Rule::Ext}, {"amount", Rule::Int}},
              [](CraftedTown& t, Items i) { return read_material_amounts(i, t.f.save, t.f.interning); });
    // This reader works on one record at a time, and collect applies it to the span, which brings
    // it into the same form as the list readers.
    list_case("description", {{"description", Rule::Ext}, {"count", Rule::Int}}, [](CraftedTown& t, Items i) {
        return collect(i, [&](const Fields& x) { return description_count_item(x, t.f.save, t.f.interning); });
    });
    list_case("trade stock", {{"material", Rule::Ext}, {"value_4", Rule::Int}, {"value_8", Rule::Int}},
              [](CraftedTown& t, Items i) { return read_trade_stock(i, t.f.save, t.f.interning); });
    list_case("keyed", {{"key", Rule::Int}, {"citizen", Rule::Ptr}},
              [](CraftedTown& t, Items i) { return collect_keyed_citizens(i, t.f.citizens); });
    list_case("entity citizen", {{"entity", Rule::Ptr}, {"citizen", Rule::Ptr}},
              [](CraftedTown& t, Items i) { return collect_entity_citizens(i, t.f.entities, t.f.citizens); });
    list_case("citizen order", {{"citizen", Rule::Ptr}, {"description", Rule::Ext}, {"count", Rule::Int}},
              [](CraftedTown& t, Items i) { return collect_citizen_descriptions(i, t.f.save, t.f.citizens, t.f.interning); });
    list_case("citizen items", {{"citizen", Rule::Ptr}, {"items", Rule::List}},
              [](CraftedTown& t, Items i) { return collect_citizen_goods(i, t.f.save, t.f.citizens, t.f.interning); });
    // The started key takes Bool alone, unlike the Flag keys of the actions, so an I8 stored there
    // is compared with the missing key.
    list_case("clip state",
              {{"clip", Rule::Int}, {"instance", Rule::Int}, {"speed", Rule::F32}, {"elapsed", Rule::Time},
               {"blend", Rule::Time}, {"left", Rule::Time}, {"started", Rule::BoolOnly}},
              [](CraftedTown&, Items i) { return read_animations(i); });
    // The reader takes a single record. Index 0 is valid because the span made by one has exactly
    // one element.
    list_case("animal area",
              {{"animal.x", Rule::Int}, {"animal.y", Rule::Int}, {"animal.w", Rule::Int}, {"animal.h", Rule::Int}},
              [](CraftedTown&, Items i) { return read_home_rect(i[0]); });
    list_case("shared animation",
              {{"group", Rule::Ext}, {"clip", Rule::Int}, {"users", Rule::Int}, {"instances", Rule::List}},
              [](CraftedTown& t, Items i) { return read_shared_animation_entries(i, t.f.save, t.groups); });
    // Does not use list_case, because the record being edited is not the one handed to the reader:
    // the state sits two lists deeper.
    cases.push_back({"shared animation state",
                     {{"elapsed", Rule::Time}, {"speed", Rule::F32}},
                     item("shared state"),
                     [](CraftedTown& t) {
                         // Works on a copy of the outer item and puts the edited state into it.
                         // The copy lives until the text has been built, which is as long as the
                         // span to it is used.
                         Fields element = t.items.find("shared animation")->second;
                         put(element, "instances",
                             list_of({fields_of({{"states", list_of({t.items.find("shared state")->second})}})}));
                         return show(read_shared_animation_entries({&element, 1}, t.f.save, t.groups));
                     }});
    list_case("event",
              {{"color", Rule::Int}, {"text", Rule::Str}, {"kind", Rule::Int}, {"severity", Rule::Int},
               {"cell", Rule::Int}, {"category", Rule::Int}, {"icon", Rule::Int}},
              [](CraftedTown&, Items i) {
                  // The reader fills a vector passed to it instead of returning one, so the lambda
                  // starts with an empty vector and returns it to be shown.
                  std::vector<game::TownEvent> out;
                  read_event_log_entries(i, out);
                  return out;
              });

    // Citizens: the life record of the second citizen and its model.
    const auto lives = [](CraftedTown& t) {
        std::vector<game::CitizenBase> out;
        // The reader expects the id together with a pointer to the object. The pointer leads into
        // the save of this town and is used only while the town is alive.
        const std::pair<std::uint32_t, const formats::SavedObject*> one{t.second, &t.f.save.objects.at(t.second)};
        read_citizen_lives({&one, 1}, t.f.save, t.f.citizens, 5, out);
        return show(out);
    };
    // The base.entity key is listed as well because it is the way from the citizen to its entity
    // and on to the model. Without it the position can no longer be found.
    cases.push_back({"citizen life",
                     {{"citizen.education", Rule::Int}, {"citizen.name", Rule::Str}, {"citizen.sex", Rule::Int},
                      {"citizen.age", Rule::F32}, {"citizen.lifespan", Rule::F32}, {"citizen.appearance", Rule::Int},
                      {"citizen.flags", Rule::Int}, {"citizen.spouse", Rule::Ptr}, {"citizen.guardian", Rule::Ptr},
                      {"base.entity", Rule::Ptr}},
                     [](CraftedTown& t) -> Fields& { return t.f.fields(t.second); }, lives});
    // The edited record is the model, while the reading starts at the citizen. The position only
    // changes the text because the entity lists the model among its components.
    cases.push_back({"citizen model",
                     {{"model.position", Rule::F32s}},
                     [](CraftedTown& t) -> Fields& { return t.f.fields(t.second_model); }, lives});
    // The town block's lists.
    const auto town = [](CraftedTown& t) {
        // Both town readers run for each key of the block, so a wrong kind under one key must not
        // change what is read from the others.
        const auto citizens = read_town_citizens(t.f.save, 0);
        const auto history = read_town_history(t.f.save);
        return show(citizens.citizens) + fmt::format("{} {} {}", citizens.ids, history.series, history.timer);
    };
    cases.push_back({"town block",
                     {{"citizens", Rule::List}, {"history", Rule::List}, {"time_198", Rule::Time}},
                     [](CraftedTown& t) -> Fields& {
                         // Returns the block itself, which is why the keys of this case have no
                         // "town." in front. Later cases go through the same block to reach single
                         // list items.
                         return std::get<SaveBlock>(*formats::fields_get_path(t.f.save.town, "town")).fields;
                     },
                     town});
    cases.push_back({"town citizen item",
                     {{"entity", Rule::Ptr}},
                     [](CraftedTown& t) -> Fields& {
                         return std::get<SaveList>(*formats::fields_get_path(t.f.save.town, "town.citizens")).items[0];
                     },
                     town});
    cases.push_back({"town history item",
                     {{"values", Rule::U32s}},
                     [](CraftedTown& t) -> Fields& {
                         return std::get<SaveList>(*formats::fields_get_path(t.f.save.town, "town.history")).items[0];
                     },
                     town});
    return cases;
}

TEST(CraftedSaves, EveryKeyOfEveryKindAndDanglingReferencesReadAsMissing) {
    // Stays unchanged for the whole test. Every reading works on its own copy, so no edit can
    // carry over to the next kind or key.
    const CraftedTown base;
    const std::uint32_t some_object = base.tree;
    const std::uint32_t some_resource = base.logs.id;
    std::size_t checked = 0;
    for (const CraftedCase& c : crafted_cases()) {
        for (const Key& key : c.keys) {
            // Adds the case and the key to each failure message, since all checks share the same
            // few lines.
            SCOPED_TRACE(c.name + " / " + std::string(key.path));
            CraftedTown whole = base;
            CraftedTown missing = base;
            c.subject(whole);
            // The town without the key gives the reference text. No default is written down in the
            // test, so a changed default in a reader moves both sides of the comparison.
            drop(c.subject(missing), key.path);
            const std::string read_whole = c.run(whole);
            const std::string read_missing = c.run(missing);
            // The fixture's value is read: removing it changes the result.
            EXPECT_NE(read_whole, read_missing);
            // The bound is the number of save kinds, and the cast relies on their values running
            // from 0 to 15.
            for (std::size_t k = 0; k < 16; ++k) {
                const auto kind = static_cast<SaveKind>(k);
                CraftedTown t = base;
                // Stores the sample in place of the fixture's value, so the rest of the record
                // stays whole and the difference comes from this key alone.
                put(c.subject(t), key.path, sample(kind, some_object, some_resource));
                const std::string got = c.run(t);  // must never fault
                // Accepted kinds are left out because their sample may rightly read as something
                // other than the default. For them the test asks only that the run finishes.
                if (!accepts(key.rule, kind)) {
                    EXPECT_EQ(got, read_missing) << "kind " << k;
                    ++checked;
                }
            }
            // Only these two rules hold a reference that can name something absent. The kind is
            // the right one here, so the case is not covered by the loop above.
            if (key.rule == Rule::Ptr || key.rule == Rule::Ext) {
                CraftedTown t = base;
                put(c.subject(t), key.path,
                    key.rule == Rule::Ptr ? SaveValue{SavePtr{kNoObject}} : SaveValue{SaveExt{kNoObject}});
                // For the two keys marked as failing the expected text is, for example, "error:
                // ConsumeRawMaterial". All other dangling references must give the text of the
                // missing key.
                EXPECT_EQ(c.run(t), key.dangling_fails ? "error: " + c.name : read_missing) << "dangling";
                CraftedTown empty = base;
                // An empty object reference counts as missing even for the keys where a dangling
                // one is an error: naming nothing and naming an absent object are two different
                // cases.
                if (key.rule == Rule::Ptr) {
                    put(c.subject(empty), key.path, SavePtr{});
                    EXPECT_EQ(c.run(empty), read_missing) << "empty reference";
                }
            }
        }
    }
    // Guards against a table that has shrunk and a loop that compares next to nothing. Each key
    // adds 11 to 15 comparisons, so 91 keys are enough to pass 1000.
    EXPECT_GT(checked, 1000u);
}

// The map section's references and template names that name nothing.
TEST(CraftedSaves, MapCellsNamingNothing) {
    LoadFixture f;
    formats::SpawnerEntry cell;
    cell.a = SavePtr{kNoObject};
    cell.b = SavePtr{kNoObject};
    // Unlike the two references above, this is a plain word that holds the same unknown id, so it
    // has to be looked up without the help of a reference kind.
    cell.word_1 = kNoObject;
    // Four equal cells fill a map with a side of 2, the size passed to the restore call.
    f.save.spawners.assign(4, cell);
    // Gives the table one known entity under another id, so the cells fail to resolve because
    // their id is absent and not because the table is empty.
    f.entities[1] = 2;
    const auto restored = restore_town_map(f.save, 2, f.entities, f.interning);
    // Stops the test here if the restore failed, because the loop below reads through the result.
    // Cells that name nothing must not make the whole map unreadable.
    ASSERT_TRUE(restored);
    // All three arrays must hold the default cell for each of the four positions, so an unknown id
    // must not be passed on into the map.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(restored->map.occupancy[i], game::CellEntity{});
        EXPECT_EQ(restored->map.ground_cells[i], game::CellEntity{});
        EXPECT_EQ(restored->map.last_resource[i], game::CellEntity{});
    }
}

}  // namespace
}  // namespace hm::sim::test

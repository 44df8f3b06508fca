/*
 * Checks the tables that describe the fields of saved game types: how they are looked up by name
 * and by id, how they change with a version, the text they print as, and the default fields built
 * from them. A table is a view of descriptors, and a descriptor may hold a further table, so a
 * schema is a tree that the tests walk or index into. Sub and If put their fields into the list
 * around them, while a Block starts a list of its own with its own version. Some tests build
 * descriptors on the spot; others read the real tables at fixed positions, so inserting or
 * reordering fields there breaks them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <set>
#include <string>

#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_schema/paths.hpp"
#include "hm/formats/save_schema/schema.hpp"

namespace hm::formats {
namespace {

// The reference: zlib's CRC-32 over the name as UTF-16LE (the names are ASCII).
std::uint32_t zlib_type_id(std::string_view name) {
    std::string bytes;
    for (char c : name) {
        // A zero high byte after each character makes the UTF-16LE form: "Ab" becomes 41 00 62 00.
        // The zeros are part of the data, so the length passed on must come from size().
        bytes += c;
        bytes += '\0';
    }
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

FieldDescriptor descriptor(FieldKind kind, std::string_view name) {
    FieldDescriptor d;
    d.kind = kind;
    d.name = name;
    return d;
}

// Keeps the order of the fields, so comparing the result checks order as well as presence.
std::vector<std::string> names_of(const Fields& f) {
    std::vector<std::string> out;
    for (const auto& e : f) out.emplace_back(e.name);
    return out;
}

TEST(SaveSchema, RegistryHoldsEveryTypeUnderZlibsCrcOfItsName) {
    const auto& registry = schema_registry();
    EXPECT_EQ(registry.size(), 111u);
    for (const auto& [id, type] : registry) {
        // The map's key, the type's own id and the name must all agree, and looking the name up
        // must lead back to the same table.
        EXPECT_EQ(id, zlib_type_id(type.name)) << type.name;
        EXPECT_EQ(type.type_id, id);
        const auto by_name = schema_registry_find(type.name);
        ASSERT_TRUE(by_name) << type.name;
        // Compares addresses, not contents: a second table with equal fields would fail here.
        EXPECT_EQ(by_name->table.data, type.table.data);
    }
    for (const char* name : {"ComponentEntity", "CitizenComponent", "MapComponent", "MoveTo", "TutorialInstance"}) {
        EXPECT_TRUE(schema_registry_get(zlib_type_id(name))) << name;
    }
    EXPECT_FALSE(schema_registry_find("citizenComponent"));  // case matters
    EXPECT_FALSE(schema_registry_get(0));
    // Two pairs of types share one table.
    EXPECT_EQ(schema_registry_find("PlantArea")->table.data, schema_registry_find("PlantOrchard")->table.data);
    EXPECT_EQ(schema_registry_find("HarvestArea")->table.data, schema_registry_find("HarvestOrchard")->table.data);
}

TEST(SaveSchema, ComponentListByRootVersion) {
    auto names = [](FieldTable t) {
        std::vector<std::string> out;
        for (const auto& d : t) out.emplace_back(d.name);
        return out;
    };
    const std::vector<std::string> five = {"jobs", "tools", "calendar", "environment", "minimap"};
    const std::vector<std::string> six = {"jobs", "tools", "calendar", "event_log", "environment", "minimap"};
    // event_log comes in at version 2 and takes index 3, which moves environment to 4 and minimap
    // to 5. Other tests index the version 2 list by these positions.
    EXPECT_EQ(names(save_state_schema(0)), five);
    EXPECT_EQ(names(save_state_schema(1)), five);
    EXPECT_EQ(names(save_state_schema(2)), six);
    EXPECT_EQ(names(save_state_schema(9)), six);
    const std::pair<FieldTable, std::uint32_t> roots[] = {
        {save_achievements_table(), 0}, {save_animations_table(), 0}, {save_town_table(), 6}};
    for (const auto& [t, version] : roots) {
        // Must stop the test on failure, because t[0] is read next.
        ASSERT_EQ(t.size, 1u);
        EXPECT_EQ(t[0].kind, FieldKind::Block);
        EXPECT_EQ(t[0].version, version);
    }
}

// Walks every table once: counting fields name an earlier integer of the same
// list, names are unique among fields that can be present together, and the
// elements of a Rest always take bytes (else the reader could not advance).
void check_table(FieldTable t, std::string_view where, std::set<std::string>& seen_lists) {
    // The fields met so far in this list. A field is added after its own checks, so it can't be
    // its own counter, and a counter that comes later isn't found.
    std::vector<std::pair<std::string_view, FieldKind>> level;
    // A std::function, so that the lambda can call itself. It returns void, which ASSERT_FALSE
    // needs; a failed assertion leaves just the current call.
    std::function<void(FieldTable)> flatten = [&](FieldTable tt) {
        for (const auto& d : tt) {
            // Sub and If are transparent: their fields are checked as part of the surrounding
            // list, whatever the condition says.
            if (d.kind == FieldKind::Sub || d.kind == FieldKind::If) {
                flatten(d.fields);
                continue;
            }
            if (d.kind == FieldKind::I32sBy || d.kind == FieldKind::F32sBy) {
                bool found = false;
                for (const auto& [n, k] : level) found = found || (n == d.by && k == FieldKind::I32);
                EXPECT_TRUE(found) << where << ": " << d.name << " counted by " << d.by;
            }
            for (const auto& [n, k] : level) {
                // "cooldowns" is exempt because the citizen AI's list has 14 of them below version
                // 5 and 16 from version 5, and flattening ignores which condition holds.
                if (n == d.name && d.name != "cooldowns") ADD_FAILURE() << where << ": repeated " << d.name;
            }
            level.emplace_back(d.name, d.kind);
            if (d.kind == FieldKind::Rest) {
                ASSERT_FALSE(d.fields.empty());
                // A leading Bool takes one byte whatever follows it, so each element moves the
                // reader forward by at least that much.
                EXPECT_EQ(d.fields[0].kind, FieldKind::Bool) << where;
            }
            // The key is the descriptor's text, not its address, so equal descriptors in different
            // tables are descended into once, under the first place that reached them.
            if (!d.fields.empty() && seen_lists.insert(field_descriptor_debug(d)).second) {
                // The joined path, such as "town.town" for the fields of the town block, is a
                // temporary that lives until the call returns, which is long enough for the view
                // in where.
                check_table(d.fields, std::string(where) + "." + std::string(d.name), seen_lists);
            }
        }
    };
    flatten(t);
}

TEST(SaveSchema, TablesAreConsistent) {
    std::set<std::string> seen;
    for (const auto& [id, type] : schema_registry()) check_table(type.table, type.name, seen);
    check_table(save_state_schema(2), "components", seen);
    check_table(save_town_table(), "town", seen);
    check_table(save_animations_table(), "animations", seen);
}

TEST(SaveSchema, DescriptorDebugText) {
    // A one-entry table made by pointing at the third component; nothing is copied.
    const FieldTable calendar{&save_state_schema(2)[2], 1};
    EXPECT_EQ(field_descriptor_debug(calendar[0]), "Block(\"calendar\", 0, [I32(\"value\"), Time(\"time\")])");
    const FieldDescriptor& minimap = save_state_schema(2)[5];
    EXPECT_EQ(field_descriptor_debug(minimap.fields[1]), "I32sBy(\"image_28\", \"count_28\")");
    const FieldDescriptor& environment = save_state_schema(2)[4];
    EXPECT_EQ(field_descriptor_debug(environment.fields[5]), "F32s(\"season\", 4)");
    EXPECT_EQ(field_descriptor_debug(environment.fields[11]),
              "Rest(\"effects\", [Bool(\"active\"), If(Flag(\"active\"), [F32(\"direction\"), F32(\"intensity\")])])");
    const FieldDescriptor& tools = save_state_schema(2)[1];
    EXPECT_EQ(field_descriptor_debug(tools.fields[6]),
              "If(VersionAtLeast(1), [List(\"entities\", [Ptr(\"entity\"), I32(\"value_8\"), I32(\"value_c\"), "
              "Bool(\"flag_10\")])])");
    // The braces give the kind, the version and the flag's name, in that order; a version
    // condition leaves the name empty.
    EXPECT_EQ(field_condition_debug({FieldCondition::Kind::VersionBelow, 2, {}}), "VersionBelow(2)");
}

TEST(SaveSchema, Conditions) {
    using K = FieldCondition::Kind;
    // A non-zero I8 counts as a set flag, but an I32 of 1 does not: the type decides along with
    // the value. In bool_true the later false does not cancel the true before it.
    const Fields i8_two{{"active", std::int8_t{2}}};
    const Fields i32_one{{"active", std::int32_t{1}}};
    const Fields bool_true{{"active", true}, {"active", false}};
    const Fields bool_false{{"active", false}};
    const FieldCondition flag{K::Flag, 0, "active"};
    struct Case {
        FieldCondition c;
        std::uint32_t version;
        const Fields* list;
        bool holds;
    };
    // VersionBelow excludes its bound and VersionAtLeast includes it: with 3, version 2 fails and
    // version 3 holds. A flag without a list to look in does not hold.
    const Case cases[] = {
        {{K::VersionBelow, 1, {}}, 0, nullptr, true},  {{K::VersionBelow, 1, {}}, 1, nullptr, false},
        {{K::VersionAtLeast, 0, {}}, 0, nullptr, true}, {{K::VersionAtLeast, 3, {}}, 2, nullptr, false},
        {{K::VersionAtLeast, 3, {}}, 3, nullptr, true}, {flag, 0, &i8_two, true},
        {flag, 0, &i32_one, false},                    {flag, 0, &bool_true, true},
        {flag, 0, &bool_false, false},                 {flag, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_condition_holds(c.c, c.version, c.list), c.holds)
            << field_condition_debug(c.c) << " at " << c.version;
    }
}

TEST(SaveSchema, DefaultsFollowTheBlocksOwnVersions) {
    // The town block is built at version 6: no legacy rows, all of the new ones.
    Fields town;
    // The caller's version is 0, yet the block comes out at 6, so its fields are chosen by the
    // block's own version.
    schema_default_fields(save_town_table(), 0, town);
    const auto& town_fields = std::get<SaveBlock>(town.at(0).value);
    EXPECT_EQ(town_fields.version, 6u);
    for (const char* present : {"town.diseases", "town.zones", "town.stock", "town.trade_value", "town.nomads_admitted"}) {
        EXPECT_NE(fields_find_path(town, present), nullptr) << present;
    }
    for (const char* absent : {"town.legacy_counts", "town.legacy_a", "town.legacy_times"}) {
        EXPECT_EQ(fields_find_path(town, absent), nullptr) << absent;
    }
    EXPECT_EQ(*fields_find_path(town, "town.known"), SaveValue{std::vector<std::uint32_t>{}});

    // The same table below version 2 of its caller still builds the block at 6.
    Fields jobs;
    schema_default_fields(save_state_schema(0), 0, jobs);
    // category_14 belongs to jobs blocks from version 3 on, so finding it shows that the 0 passed
    // in did not reach the block.
    EXPECT_NE(fields_find_path(jobs, "jobs.category_14"), nullptr);
    EXPECT_EQ(save_value_debug(*fields_find_path(jobs, "environment.climate")), "Ext(4294967295)");

    auto ai = schema_defaults_for_type("CitizenAIComponent");
    ASSERT_TRUE(ai);
    // Sixteen entries mean the ai block was built at version 5 or later.
    EXPECT_EQ(*fields_find_path(*ai, "ai.cooldowns"), SaveValue{std::vector<std::int64_t>(16, 0)});
    EXPECT_EQ(names_of(std::get<SaveBlock>(*fields_find_path(*ai, "ai")).fields),
              (std::vector<std::string>{"citizen", "queued_activity", "cooldowns", "urgent_eating", "urgent_warming",
                                        "current_activity", "since_loiter", "carrying_time"}));

    // A Sub adds no level of its own.
    EXPECT_EQ(names_of(*schema_defaults_for_type("HuntComponent")),
              (std::vector<std::string>{"base", "controller", "produce", "hunt"}));
    EXPECT_FALSE(schema_defaults_for_type("huntcomponent"));
}

TEST(SaveSchema, DefaultsOfConditions) {
    FieldDescriptor x = descriptor(FieldKind::I32, "x");
    FieldDescriptor y = descriptor(FieldKind::I32, "y");
    FieldDescriptor times = descriptor(FieldKind::Times, "t");
    times.count = 3;
    FieldDescriptor by = descriptor(FieldKind::I32sBy, "v");
    by.by = "x";
    // A table holds just a pointer and a size, so these arrays must be named locals that outlive
    // the calls below.
    const FieldDescriptor below_two[] = {x};
    const FieldDescriptor flagged[] = {y};
    FieldDescriptor if_below = descriptor(FieldKind::If, {});
    if_below.condition = {FieldCondition::Kind::VersionBelow, 2, {}};
    if_below.fields = {below_two, 1};
    FieldDescriptor if_flag = descriptor(FieldKind::If, {});
    if_flag.condition = {FieldCondition::Kind::Flag, 0, "x"};
    if_flag.fields = {flagged, 1};
    const FieldDescriptor table[] = {if_below, if_flag, times, by};
    // At version 1 the list is x, t, v; at version 2 it is t, v. The y is missing both times:
    // first x is an I32, which is no flag, then x isn't there at all. The array v is empty even
    // when its counter x is absent.
    for (std::uint32_t version : {1u, 2u}) {
        Fields out;
        schema_default_fields({table, 4}, version, out);
        Fields expected;
        if (version < 2) expected.push_back({"x", std::int32_t{0}});
        expected.push_back({"t", std::vector<std::int64_t>(3, 0)});
        expected.push_back({"v", std::vector<std::uint32_t>{}});
        EXPECT_EQ(out, expected) << version;
    }
}

TEST(SaveSchema, EntitiesWithAction) {
    const std::vector<std::string> entities = {"use", "build", "build", "Build", "create"};
    // The explicit return type matters: without it the lambda would return a copy of the string.
    auto text = [](const std::string& s) -> const std::string& { return s; };
    const auto build = entities_with_action(entities, EntityAction::Build, text);
    ASSERT_EQ(build.size(), 2u);
    // The result points at the elements of the input vector, so it is usable only while that
    // vector lives and isn't resized.
    EXPECT_EQ(build[0], &entities[1]);
    EXPECT_EQ(build[1], &entities[2]);
    EXPECT_EQ(entities_with_action(entities, EntityAction::Create, text).size(), 1u);
    // Whole words are compared, so "used" is not "use". The temporary vector is fine here because
    // the result is asked for nothing but emptiness before the statement ends.
    EXPECT_TRUE(entities_with_action(std::vector<std::string>{"used"}, EntityAction::Use, text).empty());
}

// A path is known when each part but the last names a block of a schema
// table; a misspelt part, a path through a plain field or an empty part is not.
TEST(SaveSchema, KnowsTheFieldPathsItDescribes) {
    const struct {
        std::string_view path;
        bool known;
    } cases[] = {
        {"trade.merchant", true},   {"citizen.flags", true},    {"jobs.category_1", true}, {"town.history", true},
        {"machine.state", true},    {"trade.merchnt", false},   {"trade.merchant.x", false},
        {"citizen.flags.bit", false}, {"tarde.merchant", false}, {"trade.", false},         {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(schema_knows_path(c.path), c.known) << c.path;
    // Paths start at the root table's block name, so "history" alone is unknown.
    EXPECT_TRUE(field_table_has_path(save_town_table(), "town.history"));
    EXPECT_FALSE(field_table_has_path(save_town_table(), "history"));
}

}  // namespace
}  // namespace hm::formats

// Citizen life records, the town's citizen list and its history.
#include <gtest/gtest.h>

#include "hm/sim/load/citizens.hpp"
#include "hm/sim/model/registry.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A citizen's entity with a CitizenComponent of the given fields and a
// ModelComponent at `position`; returns the CitizenComponent's id.
std::uint32_t add_citizen(LoadFixture& f, Fields citizen, SaveValue position = std::vector<float>{1, 2, 3}) {
    // Entity and components refer to each other, so the entity is added empty to get its id, the
    // components are added with that id, and the entity's list is filled in last.
    const std::uint32_t entity = f.object("ComponentEntity", {});
    put(citizen, "base.entity", SavePtr{entity});
    const std::uint32_t c = f.object("CitizenComponent", std::move(citizen));
    // The position is taken as a plain SaveValue so that a case can store one of the wrong length.
    const std::uint32_t m = f.object("ModelComponent", fields_of({{"base.entity", SavePtr{entity}},
                                                                  {"model.position", position}}));
    // Through this list the reader can get from the citizen to its entity and on to the model that
    // holds the position.
    put(f.fields(entity), "entity.components",
        list_of({fields_of({{"component", SavePtr{c}}}), fields_of({{"component", SavePtr{m}}})}));
    return c;
}

// Sets the town's list to these ids in the given order. The key is called "entity", but the ids
// are those of CitizenComponent objects. They are not checked, so a test can list one that does
// not exist.
void list_citizens(LoadFixture& f, std::vector<std::uint32_t> ids) {
    std::vector<Fields> items;
    for (const std::uint32_t id : ids) items.push_back(fields_of({{"entity", SavePtr{id}}}));
    put(f.save.town, "town.citizens", list_of(std::move(items)));
}

// Reads one citizen per case. A citizen is educated by the flag 0x400 or by reaching the
// threshold, and a threshold of 0 switches the second way off.
TEST(CitizenLives, EdgeCases) {
    struct Case {
        std::string_view name;
        Fields citizen;
        SaveValue position;
        std::int32_t threshold;
        // A plain function pointer, so the checks in the table can't capture anything and must
        // spell out their values.
        void (*check)(const game::CitizenBase&);
    };
    const std::vector<float> here{1, 2, 3};
    // The I8 case depends on sign extension: the byte 0xFF alone has no bit 0x400, but widened to
    // 32 bits, -1 has every bit set. Values of an unexpected stored type, such as a U16 sex or an
    // I32 age, read as 0 and are not converted.
    const std::vector<Case> cases = {
        {"flag 0x400 educates with education 0", fields_of({{"citizen.flags", std::uint32_t{0x400}}}), here, 5,
         [](const auto& b) { EXPECT_TRUE(b.educated); }},
        {"a negative I8 flags value has bit 0x400", fields_of({{"citizen.flags", std::int8_t{-1}}}), here, 0,
         [](const auto& b) { EXPECT_TRUE(b.educated); }},
        {"threshold 0 educates nobody by education", fields_of({{"citizen.education", std::int32_t{9}}}), here, 0,
         [](const auto& b) { EXPECT_FALSE(b.educated); }},
        {"threshold 5, education 5", fields_of({{"citizen.education", std::int32_t{5}}}), here, 5,
         [](const auto& b) { EXPECT_TRUE(b.educated); }},
        {"threshold 5, education 4", fields_of({{"citizen.education", std::int32_t{4}}}), here, 5,
         [](const auto& b) { EXPECT_FALSE(b.educated); EXPECT_EQ(b.education, 4); }},
        {"sex 1", fields_of({{"citizen.sex", std::int32_t{1}}}), here, 0, [](const auto& b) { EXPECT_EQ(b.sex, 1); }},
        {"sex 2 is not 1", fields_of({{"citizen.sex", std::int32_t{2}}}), here, 0,
         [](const auto& b) { EXPECT_EQ(b.sex, 0); }},
        {"sex as U16 reads 0", fields_of({{"citizen.sex", std::uint16_t{1}}}), here, 0,
         [](const auto& b) { EXPECT_EQ(b.sex, 0); }},
        {"a position of two elements", Fields{}, std::vector<float>{4, 5}, 0,
         [](const auto& b) { EXPECT_EQ(b.position, (game::Vec3{0, 0, 0})); }},
        {"the position of the model", Fields{}, here, 0,
         [](const auto& b) { EXPECT_EQ(b.position, (game::Vec3{1, 2, 3})); }},
        {"values and name",
         fields_of({{"citizen.name", std::string("Ada")}, {"citizen.age", 31.5f}, {"citizen.lifespan", 70.0f},
                    {"citizen.appearance", std::int32_t{6}}}),
         here, 0,
         [](const auto& b) {
             EXPECT_EQ(b.name, "Ada");
             EXPECT_EQ(b.age, 31.5f);
             EXPECT_EQ(b.lifespan, 70.0f);
             EXPECT_EQ(b.appearance, 6);
             // Neither of these two is saved; they are the state a citizen read from the save
             // starts with.
             EXPECT_TRUE(b.alive);
             EXPECT_FALSE(b.school_copy);
         }},
        {"age as I32 reads 0", fields_of({{"citizen.age", std::int32_t{30}}}), here, 0,
         [](const auto& b) { EXPECT_EQ(b.age, 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture f;
        const std::uint32_t id = add_citizen(f, c.citizen, c.position);
        std::vector<game::CitizenBase> out;
        const std::pair<std::uint32_t, const formats::SavedObject*> one{id, &f.save.objects.at(id)};
        // The reader takes a span of id and object pairs, here just one, and adds its results to
        // out. The map gives this citizen number 0.
        read_citizen_lives({&one, 1}, f.save, {{id, 0}}, c.threshold, out);
        // Must hold before the check looks at the first element.
        ASSERT_EQ(out.size(), 1u);
        c.check(out[0]);
    }
}

TEST(CitizenLives, NameComesFromTheFirstCitizenFieldOnly) {
    LoadFixture f;
    // Written out by hand because two fields of the same name are needed. The first is a number,
    // not a block, so no name can be found in it.
    Fields citizen{{"citizen", std::int32_t{3}}};
    put(citizen, "base.entity", SavePtr{});
    // Appended directly so that it stays a second "citizen" field. Its name must not be found,
    // even though the first field has none.
    citizen.push_back({"citizen", SaveBlock{0, fields_of({{"name", std::string("Later")}})}});
    const std::uint32_t id = f.object("CitizenComponent", citizen);
    std::vector<game::CitizenBase> out;
    const std::pair<std::uint32_t, const formats::SavedObject*> one{id, &f.save.objects.at(id)};
    read_citizen_lives({&one, 1}, f.save, {}, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "");
    EXPECT_EQ(out[0].position, (game::Vec3{0, 0, 0}));  // no entity
}

TEST(LoadedTownCitizens, EdgeCases) {
    {
        LoadFixture f;  // no town.citizens at all
        // Removes the field itself, which is a different case from an empty list.
        drop(f.save.town, "town.citizens");
        const auto town = read_town_citizens(f.save, 0);
        EXPECT_TRUE(town.citizens.empty());
        EXPECT_TRUE(town.ids.empty());
    }
    // A ring of three citizens married in turn; one item names no object and
    // takes no number; two items name the same object, which makes one
    // citizen, at the first.
    LoadFixture f;
    const std::uint32_t a = add_citizen(f, fields_of({{"citizen.name", std::string("A")}}));
    const std::uint32_t b = add_citizen(f, fields_of({{"citizen.name", std::string("B")}}));
    const std::uint32_t c = add_citizen(f, fields_of({{"citizen.name", std::string("C")}}));
    const std::uint32_t gone = add_citizen(f, fields_of({{"citizen.name", std::string("Gone")}}));
    // Spouses are saved as object ids but come out as places in the citizen list. A points ahead
    // to B, so the links can't be settled until the whole list has been numbered.
    put(f.fields(a), "citizen.spouse", SavePtr{b});
    put(f.fields(b), "citizen.spouse", SavePtr{c});
    put(f.fields(c), "citizen.spouse", SavePtr{a});
    put(f.fields(c), "citizen.guardian", SavePtr{gone});  // not listed: no link
    // The unknown id 9999 leaves no gap: B, third in the list, still becomes citizen 1.
    list_citizens(f, {a, 9999, b, c, a});
    const auto town = read_town_citizens(f.save, 0);
    ASSERT_EQ(town.citizens.size(), 3u);
    std::vector<std::string> names;
    for (const auto& base : town.citizens) names.push_back(base.name);
    EXPECT_ELEMENTS(names, "A", "B", "C");
    EXPECT_EQ(town.ids, (CitizenIdMap{{a, 0}, {b, 1}, {c, 2}}));
    EXPECT_EQ(town.citizens[0].spouse, 1u);
    EXPECT_EQ(town.citizens[1].spouse, 2u);
    EXPECT_EQ(town.citizens[2].spouse, 0u);
    // The guardian is a real object in the save, but without a number in the list there is nothing
    // to link to.
    EXPECT_EQ(town.citizens[2].guardian, std::nullopt);
}

// The fourth record has no citizen beside it and must not appear. With citizen 1 dead, the values
// left are those of 0 and 2.
TEST(CitizenStats, OnlyLivingCitizensCount) {
    std::vector<game::CitizenBase> lives(3);
    std::vector<game::CitizenRecord> records(4);
    lives[1].alive = false;
    for (std::size_t i = 0; i < 4; ++i) {
        // Health and happiness get different numbers so that a mix-up of the two shows: stat 3
        // gives 0 and 20, the happiness values, and stat 1 gives 0.5 and 2.5, the health values.
        records[i].health = static_cast<float>(i) + 0.5f;
        records[i].happiness = static_cast<float>(i) * 10.0f;
    }
    EXPECT_ELEMENTS(citizen_stat_values(lives, records, 3), 0.0f, 20.0f);
    EXPECT_ELEMENTS(citizen_stat_values(lives, records, 1), 0.5f, 2.5f);
}

TEST(TownHistory, EdgeCases) {
    // Saves a history of the given number of items and reads it back. Item 1 gets the values
    // passed in, and item i otherwise holds i and 0xFFFFFFFF, which reads as -1, so a series shows
    // which item it came from.
    const auto history_of = [](std::size_t items, SaveValue values) {
        LoadFixture f;
        std::vector<Fields> list;
        for (std::size_t i = 0; i < items; ++i) {
            // The count says 2 even for item 1, which may hold a single value. The series takes
            // its length from the values.
            Fields item = fields_of({{"count", std::int32_t{2}}});
            item.push_back({"values", i == 1 ? values : SaveValue{std::vector<std::uint32_t>{std::uint32_t(i), 0xFFFFFFFFu}}});
            list.push_back(std::move(item));
        }
        put(f.save.town, "town.history", list_of(std::move(list)));
        put(f.save.town, "town.time_198", std::int64_t{123456});
        return read_town_history(f.save);
    };
    const auto eighty = history_of(80, std::vector<std::uint32_t>{7});
    // Of 80 items the first 71 are kept, so the last series is that of item 70.
    ASSERT_EQ(eighty.series.size(), 71u);
    EXPECT_ELEMENTS(eighty.series[0], 0, -1);
    EXPECT_ELEMENTS(eighty.series[1], 7);
    EXPECT_ELEMENTS(eighty.series[70], 70, -1);
    EXPECT_EQ(eighty.timer, 123456);

    const auto three = history_of(3, std::vector<std::int64_t>{7});  // I64s leaves series 1 empty
    // The number of series stays 71 for a short history as well; the places without an item are
    // empty.
    ASSERT_EQ(three.series.size(), 71u);
    EXPECT_ELEMENTS(three.series[0], 0, -1);
    EXPECT_TRUE(three.series[1].empty());
    // The unreadable item keeps its place, so item 2 does not move up into series 1.
    EXPECT_ELEMENTS(three.series[2], 2, -1);
    for (std::size_t i = 3; i < 71; ++i) EXPECT_TRUE(three.series[i].empty());

    LoadFixture f;
    // The value is small enough to fit, but it is stored as an I32 and the timer stays 0.
    put(f.save.town, "town.time_198", std::int32_t{5});  // only an I64 is a time
    EXPECT_EQ(read_town_history(f.save).timer, 0);
}

}  // namespace
}  // namespace hm::sim::test

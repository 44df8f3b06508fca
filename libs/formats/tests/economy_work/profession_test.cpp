/*
 * Checks the readers of profession, workplace, work and radius descriptions, and the rules built
 * on them: the sorted profession list, the lookup of a key in such a list, and the worker limit of
 * an area. The record tests write a resource body field by field, parse it and compare the whole
 * struct, or stop early and compare the error's offset and size. The list test serves resources
 * from a map through a reader callback, so the same kind of bytes passes through parsing,
 * filtering and sorting.
 */
#include <gtest/gtest.h>

#include <map>

#include "hm/formats/economy/profession.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(Profession, FieldsInOrder) {
    auto p = parse_profession(make_resource("Profession", 0, [](CrsBuilder& b) {
        b.ref("Dialog/StringTable.rsc").ref("UI/Professions.rsc");
        // Three string forms in a row: 8-bit, wide, and a bare length word of INT32_MIN with no
        // bytes after it, which reads as an empty string. The wide one must come back as the UTF-8
        // bytes that went in.
        b.narrow_str("farmer").wide_str("T\xc3\xa4tigkeit").raw_str(std::numeric_limits<std::int32_t>::min(), {});
        // The flag bytes 2 and 1 both read as true and 0 as false, so a flag must not be compared
        // with 1.
        b.i32(-4).u8(2).u8(0).u32(11).u32(12).u32(40).u8(1);
    }));
    ASSERT_TRUE(p) << p.error().to_string();
    const Profession want{"Dialog/StringTable.rsc", "UI/Professions.rsc", "farmer", "T\xc3\xa4tigkeit", "", -4, true,
                          false, 11, 12, 40, true};
    EXPECT_EQ(*p, want);
}

TEST(Profession, ReferenceSizes) {
    // Two absent references take two bytes: the name's length word comes next.
    auto absent = parse_profession(make_resource("Profession", 0, [](CrsBuilder& b) { b.no_ref().no_ref(); }));
    ASSERT_FALSE(absent);
    // The error carries the start of the field that does not fit and the size it needs, here the 4
    // bytes of a length word.
    EXPECT_EQ(absent.error(), FormatError::truncated(kDescriptionBodyOffset + 2, 4));
    // A present reference with an empty 8-bit name takes 1 + 4 bytes.
    auto empty = parse_profession(make_resource("Profession", 0, [](CrsBuilder& b) {
        // The flag byte lies at offset 0, the empty name's length word at 1 to 4 and the absent
        // second reference at 5, so the next length word would start at 6.
        b.u8(1).raw_str(std::numeric_limits<std::int32_t>::min(), {}).no_ref();
    }));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), FormatError::truncated(kDescriptionBodyOffset + 6, 4));
}

std::vector<std::uint8_t> profession(std::int32_t order, bool listed) {
    Profession p;
    p.name = "x";
    p.list_order = order;
    p.listed = listed;
    return testkit::make_description(p);
}

TEST(Profession, ListFromTheRegistry) {
    // The order -100 would put "hidden" first if its flag did not keep it out, and the three bytes
    // of "broken" are too short for a resource.
    std::map<std::string, std::vector<std::uint8_t>> files = {
        {"Game/Profession/Profession.rsc:a", profession(2, true)},
        {"Game/Profession/Profession.rsc:b", profession(-1, true)},
        {"Game/Profession/Profession.rsc:c", profession(0, true)},
        {"Game/Profession/Profession.rsc:hidden", profession(-100, false)},
        {"Game/Profession/Profession.rsc:broken", {1, 2, 3}},
        {"Game/Profession/Profession.rsc:e1", profession(5, true)},
        {"Game/Profession/Profession.rsc:e2", profession(5, true)},
        {"Game/Profession/Profession.rsc:e3", profession(5, true)},
    };
    std::vector<std::string> asked;
    const EconomyResourceReader read = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        asked.emplace_back(name);
        auto it = files.find(std::string(name));
        // No bytes for a name means that its entry is left out of the list; neither this nor a
        // resource that fails to parse stops the build.
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    auto list = build_profession_list({"Game\\Profession\\Profession.rsc:a", "Game\\Profession\\Profession.rsc:hidden",
                                       "Game\\Profession\\Profession.rsc:b", "Game\\Profession\\Profession.rsc:missing",
                                       "Game\\Profession\\Profession.rsc:broken", "Game\\Profession\\Profession.rsc:c"},
                                      read);
    // Read by slash names; listed by their registry names, in list order.
    EXPECT_EQ(asked.front(), "Game/Profession/Profession.rsc:a");
    EXPECT_EQ(list, (std::vector<std::string>{"Game\\Profession\\Profession.rsc:b", "Game\\Profession\\Profession.rsc:c",
                                              "Game\\Profession\\Profession.rsc:a"}));
    // Equal orders come out as the quicksort port leaves three equal keys.
    auto ties = build_profession_list({"Game/Profession/Profession.rsc:e1", "Game/Profession/Profession.rsc:e2",
                                       "Game/Profession/Profession.rsc:e3"},
                                      read);
    // All three orders are 5, yet e1, e2, e3 come out as e2, e3, e1. A stable sort would keep the
    // input order and fail here, so the sorting steps themselves are part of the result.
    EXPECT_EQ(ties, (std::vector<std::string>{"Game/Profession/Profession.rsc:e2", "Game/Profession/Profession.rsc:e3",
                                              "Game/Profession/Profession.rsc:e1"}));
    EXPECT_TRUE(build_profession_list({}, read).empty());
    EXPECT_EQ(profession_key("laborer"), "Game/Profession/Profession.rsc:laborer");
}

TEST(Profession, WorkplaceLookupByName) {
    const std::vector<std::string> list = {"Game\\Profession\\Profession.rsc:laborer",
                                           "Game\\Profession\\Profession.rsc:Farmer",
                                           "Game/Profession/Profession.rsc:hunter"};
    // The key's slashes become backslashes and case is ignored on both sides, which makes this key
    // equal to the entry with a capital F at index 1.
    EXPECT_EQ(find_profession_index(list, "game/profession/PROFESSION.rsc:farmer"), 1u);
    EXPECT_EQ(find_profession_index(list, "Game\\Profession\\Profession.rsc:laborer"), 0u);
    // The list's names are taken as they are, so a slash in them never matches.
    EXPECT_EQ(find_profession_index(list, "Game/Profession/Profession.rsc:hunter"), std::nullopt);
    EXPECT_EQ(find_profession_index(list, "Game/Profession/Profession.rsc:miner"), std::nullopt);
    EXPECT_EQ(find_profession_index(list, std::nullopt), std::nullopt);
}

TEST(WorkPlaceDescription, TwoReferences) {
    auto d = parse_work_place_description(make_resource("WorkPlaceDescription", 9, [](CrsBuilder& b) {
        b.ref("Game/Profession/Profession.rsc:farmer").no_ref();
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (WorkPlaceDescription{"Game/Profession/Profession.rsc:farmer", std::nullopt}));
}

// The area is stored even when the flag before it is 0. Skipping it would take its first byte,
// 100, for the last flag and leave four bytes unread. The three versions must give the same
// record.
TEST(WorkDescription, AreaIsReadWhateverTheFlagSays) {
    for (std::uint32_t version : {0u, 1u, 0xFFFFFFFFu}) {
        auto d = parse_work_description(make_resource("WorkDescription", version, [](CrsBuilder& b) {
            b.u32(6).u32(7).u32(8).u8(0).u32(100).u8(2);
        }));
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(*d, (WorkDescription{6, 7, 8, false, 100, true}));
    }
}

TEST(WorkDescription, WorkerLimit) {
    struct Case {
        std::uint32_t workers;
        bool scaled;
        std::uint32_t area;
        std::int32_t w, h;
        std::int32_t limit;
    };
    // The values of x and e below fit x = 1 + workers * w * h / area, with e as its whole part: 1
    // + 6 * 25 / 100 = 2.5 gives 2, and 1 + 6 * 400 / 100 = 25 is capped at 6. The result stays at
    // 1 or more in these rows, even for 0 / 0.
    const std::vector<Case> cases = {
        {6, false, 100, 5, 5, 6},     // no reference area
        {6, true, 100, 5, 5, 2},      // x = 2.5, e = 2
        {6, true, 100, 20, 20, 6},    // e = 25, capped by the count
        {1, true, 100, 1, 1, 1},      // e = 1
        {6, true, 100, 1, 1, 1},      // e = 1 gives 1
        {6, true, 0, 5, 5, 6},        // infinite share: the count
        {6, true, 0, 0, 0, 1},        // NaN: e = 0, so 1
        {6, true, 100, 100000, 100000, 6},  // the area saturates instead of overflowing
    };
    for (const Case& c : cases) {
        WorkDescription d{c.workers, 0, 0, c.scaled, c.area, false};
        EXPECT_EQ(work_worker_limit(d, c.w, c.h), c.limit) << c.workers << " " << c.area << " " << c.w << "x" << c.h;
    }
}

TEST(RadiusDescription, RadiusAndDecal) {
    auto d = parse_radius_description(make_resource("RadiusDescription", 0, [](CrsBuilder& b) { b.u32(7).u8(0); }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (RadiusDescription{7, std::nullopt}));
    // The body ends after the radius, so the read fails at offset 4, on the single presence byte
    // of the decal reference.
    auto cut = parse_radius_description(make_resource("RadiusDescription", 0, [](CrsBuilder& b) { b.u32(7); }));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 4, 1));
}

}  // namespace
}  // namespace hm::formats

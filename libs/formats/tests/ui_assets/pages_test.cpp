/*
 * Tests the readers for the records behind UI pages: selection entries, links, toggles, flags and
 * limit counts. Each resource is built in memory and read through the shared file frame, which
 * passes the root block to a reader for one record. The two selection readers tolerate data after
 * their fields, while the one-block records must use up their block exactly. The last test checks
 * how a stored limit number becomes an index.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_page_resource;

// Category is 2, not 0, so that a reader which leaves it unread can be told from one that reads
// it.
const SelectRecord kSelect{"Dialog\\Icons.rsc:resource", "iconFarm", "Dialog\\StringTable.rsc:resource", "nameFarm", 2};

// The selection page's reader inside the frame and header its caller reads.
FormatResult<SelectRecord> read_select_file(Bytes bytes) {
    // Three layers nest here: the file frame, the resource header, and the entry reader for the
    // root block. An error from any of them is passed on unchanged, and on success the header is
    // dropped.
    auto got = crs_read_file(bytes, [](CrsReader& r) {
        return crs_read_resource(r, read_select_resource_entry);
    });
    if (!got) return std::unexpected(got.error());
    return got->record;
}

TEST(SelectResource, BothReadersSkipWhatFollowsTheirFields) {
    // Any type id is accepted, even that of another type.
    testkit::ResourceOptions opts;
    opts.dependencies = {"Dialog/Icons.rsc"};
    opts.second_word = 77;
    // One set of bytes serves both readers, so their results differ only by what each of them
    // reads.
    const auto bytes = make_page_resource(crs_type_id("Dialog"), [](CrsBuilder& b) {
        testkit::write_select_body(b, kSelect, 9);
    }, opts);
    auto town_hall = read_town_hall_resource(bytes);
    ASSERT_TRUE(town_hall) << town_hall.error().to_string();
    SelectRecord four = kSelect;
    // The town hall reader stops after four fields, so the category keeps its default of 0
    // although the bytes contain 2.
    four.category = 0;
    EXPECT_EQ(town_hall->record, four);
    // The header is returned as stored: dependencies, the foreign type id and the second word.
    EXPECT_EQ(town_hall->header, (ResourceHeader{opts.dependencies, crs_type_id("Dialog"), 77}));
    EXPECT_EQ(read_select_file(bytes), kSelect);
}

TEST(SelectResource, FourFieldsOnly) {
    const auto bytes = make_page_resource(0, [](CrsBuilder& b) {
        b.u8(0).str("frame").ref("Dialog\\T.rsc:t").str("key");
    });
    auto town_hall = read_town_hall_resource(bytes);
    ASSERT_TRUE(town_hall) << town_hall.error().to_string();
    // An absent icon image takes one byte; the frame name follows it.
    EXPECT_EQ(town_hall->record, (SelectRecord{std::nullopt, "frame", "Dialog\\T.rsc:t", "key", 0}));
    // The category is missing, so the read fails where the body ends. Two 4-byte terminators
    // follow that point, the root block's and the outer block's, which puts it at size - 8.
    EXPECT_EQ(read_select_file(bytes).error(), FormatError::truncated(bytes.size() - 8, 4));
}

TEST(PageResources, OneBlockRecordsFillTheirBlockExactly) {
    const auto toolbar_link = make_page_resource(1, [](CrsBuilder& b) { b.ref("Template\\Farm.rsc:resource"); });
    auto link = crs_read_file(toolbar_link, crs_read_reference_resource);
    ASSERT_TRUE(link) << link.error().to_string();
    EXPECT_EQ(link->record.toolbar_owner, CrsReference("Template\\Farm.rsc:resource"));

    const auto toggle = make_page_resource(2, [](CrsBuilder& b) { b.u32(3).u32(0xB998CB9F); });
    // Two words fill the block exactly: the state and a 32-bit id.
    EXPECT_EQ(crs_read_file(toggle, read_building_page_resource)->record, (StateToggleRecord{3, 0xB998CB9F}));
    // 12 body bytes: 4 are left over, reported at the root block's offset.
    const auto toggle12 = make_page_resource(2, [](CrsBuilder& b) { b.u32(3).u32(1).u32(0); });
    EXPECT_EQ(crs_read_file(toggle12, read_building_page_resource).error(),
              FormatError::format("block at 0x1c has 4 unread bytes"));

    const auto flag = make_page_resource(3, [](CrsBuilder& b) { b.u8(5); });
    // Any nonzero byte counts as true. The flag reader returns an optional, so a body of two bytes
    // or of none gives an empty result without an error text.
    EXPECT_EQ(read_flag_file(flag), std::optional<bool>(true));
    EXPECT_EQ(read_flag_file(make_page_resource(3, [](CrsBuilder& b) { b.u8(0); })), std::optional<bool>(false));
    EXPECT_EQ(read_flag_file(make_page_resource(3, [](CrsBuilder& b) { b.u8(1).u8(0); })), std::nullopt);
    EXPECT_EQ(read_flag_file(make_page_resource(3, {})), std::nullopt);
}

// The index is limited to 0 through 20. Stored words are taken as signed, so 0xFFFFFFFF is -1 and
// becomes 0, while 21 and 0x7FFFFFFF become 20.
TEST(PageResources, LimitSlotIsClampedToTheTownsLimits) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0xFFFFFFFF, 0}, {0x80000000, 0}, {0, 0}, {7, 7}, {20, 20}, {21, 20}, {25, 20}, {0x7FFFFFFF, 20}};
    for (const auto& [stored, index] : cases) {
        const auto bytes = make_page_resource(4, [&](CrsBuilder& b) { b.u32(stored); });
        auto got = crs_read_file(bytes, read_count_resource);
        ASSERT_TRUE(got) << got.error().to_string();
        // The record keeps the number as read; clamping happens in limit_slot_index alone.
        EXPECT_EQ(got->record.limit_index, static_cast<std::int32_t>(stored));
        EXPECT_EQ(limit_slot_index(got->record), index) << stored;
    }
}

}  // namespace
}  // namespace hm::formats

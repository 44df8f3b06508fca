/*
 * Checks that dialog element records survive a trip through the testkit writer and the element
 * readers, and that damaged ones give exact errors. sample_kinds holds one filled record per
 * class, and sample wraps it in common fields to make a whole element. Whole files go through
 * parse_group_description; read_class skips the file frame and feeds hand-written class blocks
 * straight to read_element_class, so error offsets there count from the common block. The order of
 * sample_kinds must match the alternatives of ElementKind, because the tests use the position in
 * the list as the variant index.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "../loader_expect.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// These parts are shared by several classes below, which embed an image, a button or a text part
// before their own fields. They mix present and absent references, negative numbers and colours
// with the top bit set, so that a wrong width or sign shows up in the comparison.
const ImagePart kImage{"Dialog\\SpriteSheet.rsc:resource", "icon", 32, -1};
const ButtonPart kButton{{"Dialog\\B.rsc:normal", std::nullopt, "Dialog\\B.rsc:hover", "Dialog\\B.rsc:pressed"},
                         "Dialog\\B.rsc:label",
                         {0xFFFFFFFF, 0x80808080, 0, 0xFF00FF00}};
const TextPart kText{"Font\\FontSmall.rsc:resource", "Dialog\\StringTable.rsc:resource", "textKey", true, false,
                     200, 1, 150};

// One populated record per class, in variant order.
std::vector<ElementKind> sample_kinds() {
    return {
        GroupDescription{{"Dialog\\A.rsc:a", std::nullopt, "Dialog\\A.rsc:c"}},
        PageDescription{{"Dialog\\P.rsc:one"}, -2},
        RadioDescription{{std::nullopt, "Dialog\\R.rsc:two"}, 1},
        RibbonDescription{true, false, -4, {"Dialog\\R.rsc:child"}},
        BorderDescription{std::nullopt, {"tl", "t", "tr", "l", "", "r", "bl", "b", "br"}},
        ImageDescription{kImage},
        FrustumOutlineDescription{ImagePart{std::nullopt, "line", 100, 60}},
        AnimatedImageDescription{kImage, {"f0", "f1", "f2"}, 12},
        ButtonDescription{kButton},
        CheckDescription{kButton, "Dialog\\C.rsc:tick"},
        ComboDescription{kButton, "Dialog\\C.rsc:unused", std::nullopt, "Dialog\\Items.rsc:resource"},
        TextDescription{kText},
        LabelDescription{kText, "Dialog\\Icons.rsc:resource", "coin", 4, 2, 50, 3, -1, 0},
        ClipRegionDescription{0, -5, "Dialog\\Clip.rsc:content"},
        ContainerDescription{300, 200, 2, "Dialog\\S.rsc:h", std::nullopt, "Dialog\\S.rsc:content", true, false},
        EditDescription{"Font\\F.rsc:resource", "initial", 0, true, "0123456789"},
        GraphDescription{400, 150, 6, 0xABCDEF01, "Dialog\\G.rsc:sheet", "line"},
        LayoutDescription{{{"Dialog\\L.rsc:a", "a", "", "", 1, 2, -3, 4, true},
                           {std::nullopt, "b", "a", "a", 5, 3, 0, 0, false}}},
        ListDescription{"Dialog\\T.rsc:text", std::nullopt, "Dialog\\S.rsc:sheet", "highlight", 1, 2},
        NumberEditDescription{std::nullopt, 5, -10, 10, 0, false},
        NumberDescription{"Font\\F.rsc:resource", 1, 2, 3.5f, true},
        SliderDescription{"Dialog\\S.rsc:value", "Dialog\\S.rsc:sheet", {"l", "t", "r", "th", "thh"}, 7, 3,
                          -1.5f, 2.5f, 0},
        SpinnerDescription{"Dialog\\S.rsc:edit", "Dialog\\S.rsc:up", std::nullopt, -7},
        TabDescription{"Dialog\\T.rsc:b1", std::nullopt, "Dialog\\T.rsc:b3", std::nullopt, {"x", "", "z"}, 4,
                       {{"Dialog\\T.rsc:tab1", "Dialog\\T.rsc:page1"}, {"Dialog\\T.rsc:tab2", std::nullopt}}},
        ProgressDescription{0x11, "Dialog\\P.rsc:sheet", {"", "", "", "", "", ""}, "Dialog\\P.rsc:fill"},
        ScrollDescription{"Dialog\\S.rsc:sheet", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, true, 2,
                          0xFF336699, 9},
        TableDescription{300, 5000, 2, {{-1, -1, "Dialog\\T.rsc:cell"}, {0, 3, std::nullopt}}},
        DocumentTextDescription{"Dialog\\S.rsc:table", "docKey", "Dialog\\S.rsc:sheet", {"b0", "b1"}, "under",
                                0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 12, 0, {"Font\\F.rsc:resource", std::nullopt},
                                {}, {0xFF000000, 0xFFFFFFFF}, "Dialog\\Caps.rsc:list"},
    };
}

// Adds the same common fields to any kind. The ten numbers fill the 40 fixed bytes that
// smallest_group writes as zeros; three references and a key follow them.
ControlDescription sample(ElementKind kind) {
    ControlDescription d;
    d.common = {1, 2, 3, 4, 100, -20, 8, 0x80000001, 0x80FFFFFF, 3,
                "Dialog\\Bg.rsc:bg", std::nullopt, "Dialog\\StringTable.rsc:resource", "tooltipKey"};
    d.kind = std::move(kind);
    // The name comes from the index of the stored kind, so it must be set after the move above.
    // The record compares equal only if the reader reports the same class name.
    d.class_name = testkit::element_variant_name(d.kind.index());
    return d;
}

TEST(Controls, EveryClassReadsBackIntoItsVariant) {
    const auto kinds = sample_kinds();
    // A new alternative in ElementKind without a sample stops the test here instead of going
    // unread.
    ASSERT_EQ(kinds.size(), std::variant_size_v<ElementKind>);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ASSERT_EQ(kinds[i].index(), i);
        const auto d = sample(kinds[i]);
        SCOPED_TRACE(d.class_name);
        // The dependency name is stored in the header, ahead of the root block, so the element
        // does not start at the fixed offset that a file without dependencies has.
        testkit::ResourceOptions opts;
        opts.dependencies = {"Dialog/SpriteSheet.rsc"};
        // Block versions differ from each other and from 0; none is examined.
        auto got = parse_group_description(testkit::make_element(d, opts, static_cast<std::uint32_t>(i * 7 + 1)));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, d);
        EXPECT_EQ(got->kind.index(), i);
    }
}

// The order in which names are tried differs from the variant order in one place:
// AnimatedImageDescription comes before FrustumOutlineDescription here, and after it in
// sample_kinds. The two orders must not be used for each other.
TEST(Controls, ClassNamesAreTriedInTheirOwnOrder) {
    const std::vector<std::string_view> expected{
        "GroupDescription",      "PageDescription",      "RadioDescription",  "RibbonDescription",
        "BorderDescription",     "ImageDescription",     "AnimatedImageDescription", "FrustumOutlineDescription",
        "ButtonDescription",     "CheckDescription",     "ComboDescription",  "TextDescription",
        "LabelDescription",      "ClipRegionDescription", "ContainerDescription", "EditDescription",
        "GraphDescription",      "LayoutDescription",    "ListDescription",   "NumberEditDescription",
        "NumberDescription",     "SliderDescription",    "SpinnerDescription", "TabDescription",
        "ProgressDescription",   "ScrollDescription",    "TableDescription",  "DocumentTextDescription"};
    const auto names = element_class_names();
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
    // Each name chooses the variant of its own class, whatever its place among
    // the names: the animated image is variant 7 though it is tried 7th.
    const auto kinds = sample_kinds();
    for (std::size_t tried = 0; tried < names.size(); ++tried) {
        SCOPED_TRACE(names[tried]);
        // Looks up the variant index by name. The search ends only when the name is found, so each
        // class name must also be known to element_variant_name.
        std::size_t variant = 0;
        while (testkit::element_variant_name(variant) != names[tried]) ++variant;
        const auto bytes = testkit::make_element(sample(kinds[variant]));
        CrsReader r(bytes);
        // Places the reader on the root block by hand: 12 bytes of outer block header, then 16 for
        // the magic, type id, one word and a dependency count of zero. The limit leaves out the 4
        // bytes that close the outer block. An element with dependencies would need a larger
        // offset.
        r.position = 12 + 16;
        r.limit = bytes.size() - 4;
        auto got = read_element_root(r, crs_type_id(names[tried]));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(got->kind.index(), variant);
        EXPECT_EQ(got->class_name, names[tried]);
    }
    // Pins the hash itself. The checks above use crs_type_id on both sides, so they would still
    // pass if its result changed.
    EXPECT_EQ(crs_type_id("GroupDescription"), 0x8A72943Eu);
}

// The smallest group: no dependencies, 40 bytes of fixed values, three absent
// references, an empty key of length 0 and an empty child list.
std::vector<std::uint8_t> smallest_group(std::string_view type_name) {
    // The type id is a parameter so that identical blocks can be presented as another class or as
    // something that is no element at all.
    return testkit::make_resource_with_type_id(crs_type_id(type_name), [](CrsBuilder& b) {
        b.block(0, [](CrsBuilder& c) {
            c.bytes(std::vector<std::uint8_t>(40, 0));
            c.u8(0).u8(0).u8(0).i32(0);
        });
        b.block(0, [](CrsBuilder& c) { c.i32(0); });
    });
}

// Fixes the byte layout of the smallest element, then shows that the type id alone decides how the
// same blocks are taken.
TEST(Controls, SmallestGroupAndTheSameBlocksUnderOtherTypes) {
    const auto group = smallest_group("GroupDescription");
    // The common block is 12 + 47 + 4 = 63 bytes and the child list block 12 + 4 + 4 = 20. With 28
    // bytes before them and 4 to close the outer block, that makes 115.
    ASSERT_EQ(group.size(), 115u);
    // A block's length counts its body and the 4 closing bytes but not its 12-byte header: 115 -
    // 12 = 103 for the outer block, and 47 + 4 = 51 for the common block at offset 28.
    EXPECT_EQ(core::load_u32le(group.data() + 4), 103u);
    EXPECT_EQ(core::load_u32le(group.data() + 28 + 4), 51u);
    auto g = parse_group_description(group);
    ASSERT_TRUE(g) << g.error().to_string();
    // Zero bytes, absent references and an empty key must give the default values, not merely
    // something readable.
    EXPECT_EQ(*g, (ControlDescription{ElementCommon{}, GroupDescription{}, "GroupDescription"}));

    struct Case {
        const char* type;
        FormatError error;
    };
    // The page reader gets through both blocks and then wants a third at 28 + 63 + 20 = 111, where
    // only the closing bytes of the outer block are left. The other two types are refused by their
    // id.
    const Case cases[] = {
        // The outer block ends where the selection block's marker should be.
        {"PageDescription", FormatError::truncated(111, 4)},
        {"Dialog", FormatError::format("type id 0x4fcc106b is not an element")},
        {"Toolbar", FormatError::format("type id 0xc9dd0172 is not an element")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        auto got = parse_group_description(smallest_group(k.type));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
}

using Writer = std::function<void(CrsBuilder&)>;

// An empty common block (0x40 bytes: its key is an 8-bit string of one NUL),
// then the class blocks, read as class name.
FormatResult<ControlDescription> read_class(std::string_view name, const std::vector<Writer>& blocks) {
    // There is no outer frame or type id here; the class is passed by name. A block in the list
    // becomes one class block, so leaving one out tests a missing block.
    CrsBuilder b;
    b.block(0, [](CrsBuilder& c) { testkit::write_element_common(c, ElementCommon{}); });
    for (const auto& body : blocks) b.block(0, body);
    // The reader is built on these bytes, so they are kept in a local that outlives it.
    const auto bytes = b.take();
    CrsReader r(bytes);
    auto got = read_element_class(name, r);
    if (got) {
        // On success the reader must have used every block. After a failure the position is not
        // checked.
        EXPECT_EQ(r.position, bytes.size());
    }
    return got;
}

// The first class block starts at 0x40, and its body after the 12-byte header, at 76.
constexpr std::uint64_t kFirstBody = 0x40 + 12;

// Hand-written bodies reach values and cuts that the testkit writer would not produce from a
// record. The first two must read; the table that follows lists failures with their exact error.
TEST(Controls, BodyEdgeCases) {
    // Any non-zero byte is true.
    auto ribbon = read_class("RibbonDescription", {[](CrsBuilder& b) { b.u8(2).u8(0).i32(0).i32(0); }});
    ASSERT_TRUE(ribbon) << ribbon.error().to_string();
    EXPECT_TRUE(std::get<RibbonDescription>(ribbon->kind).vertical);

    // The scroll bar's three words start right after the byte, unaligned.
    auto scroll = read_class("ScrollDescription", {[](CrsBuilder& b) {
                                 // An absent sheet and nine empty strings come to 1 + 36 bytes, so
                                 // after the orientation byte the margin starts 38 bytes into the
                                 // body, which is not a multiple of 4.
                                 b.u8(0);
                                 for (int i = 0; i < 9; ++i) b.i32(0);
                                 b.u8(1).i32(-4).u32(0xFF112233).u32(5);
                             }});
    ASSERT_TRUE(scroll) << scroll.error().to_string();
    const auto& s = std::get<ScrollDescription>(scroll->kind);
    EXPECT_TRUE(s.vertical);
    EXPECT_EQ(s.margin, -4);
    EXPECT_EQ(s.thumb_colour, 0xFF112233u);

    // The smallest image and text parts take 13 and 20 bytes. They let the label and animation
    // cases get past their first class block and fail in the second.
    const Writer empty_image = [](CrsBuilder& b) { b.u8(0).i32(0).i32(0).i32(0); };
    const Writer empty_text = [](CrsBuilder& b) { b.u8(0).u8(0).i32(0).u8(0).u8(0).i32(0).i32(0).i32(0); };
    // Worked out, the image block ends at 76 + 13 + 4 = 93, and the label's own body starts at 76
    // + 20 + 4 + 12 = 112.
    const std::uint64_t after_image = kFirstBody + 1 + 3 * 4 + 4;  // end of an empty image block
    const std::uint64_t label_body = kFirstBody + 2 + 4 + 2 + 12 + 4 + 12;  // after an empty text block
    struct Case {
        const char* name;
        const char* type;
        std::vector<Writer> blocks;
        FormatError error;
    };
    // A truncation error gives the offset of the read that failed and the bytes it wanted. The
    // label has 25 of its 29 bytes, so its last word is wanted at 112 + 25 = 137. The edit control
    // lacks one flag byte at 76 + 9 = 85. An unread byte is reported with the start of its block
    // instead, 0x40.
    const Case cases[] = {
        {"negative frame count", "AnimatedImageDescription", {empty_image, [](CrsBuilder& b) { b.i32(-1).i32(0); }},
         FormatError::format("negative count -1")},
        {"label short by its last word", "LabelDescription",
         {empty_text, [](CrsBuilder& b) { b.u8(0).i32(0).u32(0).i32(0).i32(1).i32(2).i32(3); }},
         FormatError::truncated(label_body + 1 + 4 + 4 + 4 + 12, 4)},
        {"animation block missing", "AnimatedImageDescription", {empty_image},
         FormatError::truncated(after_image, 4)},
        {"negative layout count", "LayoutDescription", {[](CrsBuilder& b) { b.i32(-2); }},
         FormatError::format("negative count -2")},
        {"negative tab count", "TabDescription",
         {[](CrsBuilder& b) { b.u8(0).u8(0).u8(0).u8(0).i32(0).i32(0).i32(0).i32(0).i32(-3); }},
         FormatError::format("negative count -3")},
        {"negative cell count", "TableDescription", {[](CrsBuilder& b) { b.i32(1).i32(1).i32(0).i32(-4); }},
         FormatError::format("negative count -4")},
        {"negative bullet count", "DocumentTextDescription", {[](CrsBuilder& b) { b.u8(0).i32(0).u8(0).i32(-5); }},
         FormatError::format("negative count -5")},
        {"negative colour count", "DocumentTextDescription",
         {[](CrsBuilder& b) {
             // The bullet and font counts are zero here, so the reader passes those lists and
             // meets the negative count only at the colours.
             b.u8(0).i32(0).u8(0).i32(0).i32(0).u32(0).u32(0).u32(0).i32(0).i32(0).i32(0).i32(0).i32(-6);
         }},
         FormatError::format("negative count -6")},
        {"unread byte in a class block", "SpinnerDescription",
         {[](CrsBuilder& b) { b.u8(0).u8(0).u8(0).i32(1).u8(0); }},
         FormatError::format("block at 0x40 has 1 unread bytes")},
        {"edit without its masked byte", "EditDescription", {[](CrsBuilder& b) { b.u8(0).i32(0).i32(5); }},
         FormatError::truncated(kFirstBody + 1 + 4 + 4, 1)},
        {"unknown class", "WindowDescription", {}, FormatError::format("element class WindowDescription")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = read_class(k.type, k.blocks);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
}

// Guards against limits creeping into the reader, which would change a record before its user sees
// it.
TEST(Controls, ValuesAreStoredAsRead) {
    // No range is applied while reading: the dialog framework clamps.
    const auto d = sample(TableDescription{300, 5000, -1, {}});
    auto got = parse_group_description(testkit::make_element(d));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(std::get<TableDescription>(got->kind).columns, 300);
    EXPECT_EQ(std::get<TableDescription>(got->kind).rows, 5000);
    // The sample list has -10 before 10 and then 0; here 10 comes before -10 and then -3. Equality
    // shows that the reader neither swaps nor rejects them.
    const auto n = sample(NumberEditDescription{std::nullopt, 0, 10, -10, -3, false});
    auto edit = parse_group_description(testkit::make_element(n));
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, n);
}

// The loader entry point must give the same record as parsing the file directly; one class is
// enough, since the others are covered above.
TEST(Controls, ElementLoader) {
    const auto d = sample(sample_kinds().at(0));
    expect_loader_reads(testkit::make_element(d), load_element_resource, d);
}

}  // namespace
}  // namespace hm::formats

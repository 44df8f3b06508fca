/*
 * Covers the list readers that are built on the single value and reference readers. Some take the
 * count from the stream and others get it from the caller, and the two kinds treat negative counts
 * differently. The tests also check where a short list stops and how absent references appear in
 * the result.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/lists.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

TEST(CrsLists, CountZeroReadsNothingMore) {
    auto bytes = CrsBuilder().i32(0).take();
    CrsReader r(bytes);
    auto l = crs_read_reference_list(r);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->empty());
    EXPECT_EQ(r.position, 4u);
}

TEST(CrsLists, AbsentReferencesStayOrBecomeEmptyNames) {
    auto bytes = CrsBuilder().ref("a").no_ref().ref("c").take();
    CrsReader r(bytes);
    auto l = crs_collect_references(r, 3);
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, (std::vector<CrsReference>{"a", std::nullopt, "c"}));
    // A second reader over the same bytes starts again at 0. This variant returns plain strings,
    // so an absent reference can no longer be told from an empty name.
    CrsReader s(bytes);
    auto o = crs_collect_optional_references(s, 3);
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, (std::vector<std::string>{"a", "", "c"}));
}

TEST(CrsLists, ShortListFailsAtTheFirstMissingElement) {
    auto bytes = CrsBuilder().u32(1).u32(2).take();
    CrsReader r(bytes);
    // Two of the five words exist, so the third read fails at offset 8. The error describes that
    // one element and not the size of the whole list.
    auto l = crs_collect_u32s(r, 5);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error(), FormatError::truncated(8, 4));
    CrsReader s(bytes);
    EXPECT_EQ(crs_collect_u64s(s, 2).error(), FormatError::truncated(8, 8));
    auto absent = CrsBuilder().no_ref().no_ref().take();
    CrsReader t(absent);
    // An absent reference takes one byte, so two of them succeed and the third fails at offset 2,
    // wanting its presence byte.
    EXPECT_EQ(crs_collect_references(t, 9).error(), FormatError::truncated(2, 1));
}

TEST(CrsLists, SignedCounts) {
    auto bytes = CrsBuilder().i32(-1).take();
    CrsReader r(bytes);
    // A negative count from the caller is an empty list and reads nothing, so the position is
    // still 0 afterwards. The last call reads the same -1 from the stream, where it is an error.
    auto l = crs_collect_references_i32(r, -1);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->empty());
    EXPECT_TRUE(crs_read_u32_list(r, -7)->empty());
    EXPECT_EQ(r.position, 0u);
    EXPECT_EQ(crs_read_reference_list(r).error().to_string(), "format error: negative count -1");
}

TEST(CrsLists, PairAndGroupElements) {
    auto bytes = CrsBuilder()
                     .str("k").str("v")
                     .str("diffuse").ref("tex.rsc")
                     .str("n").u32(1).u32(2).u32(3).u32(4)
                     .u32(9).no_ref()
                     .take();
    CrsReader r(bytes);
    EXPECT_EQ(*crs_collect_string_pairs(r, 1), (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
    EXPECT_EQ(*crs_collect_named_references(r, 1), (std::vector<NamedReference>{{"diffuse", "tex.rsc"}}));
    EXPECT_EQ(*crs_collect_named_words(r, 1), (std::vector<NamedWords>{{"n", {1, 2, 3, 4}}}));
    EXPECT_EQ(*crs_collect_word_references(r, 1), (std::vector<WordReference>{{9, std::nullopt}}));
    // Each call takes one element, so ending exactly at the end proves that the four layouts
    // consume what was written, including the four words after "n".
    EXPECT_TRUE(r.at_end());
}

TEST(CrsLists, FindNamedReferenceStopsAtTheFirstMatch) {
    const std::vector<NamedReference> list = {{"specular", "s"}, {"diffuse", std::nullopt}, {"diffuse", "d"}};
    // The first "diffuse" has no reference, and the search must not go on to the later "d". The
    // caller sees the same nullopt as for a name that isn't in the list.
    EXPECT_EQ(find_named_reference(list, "diffuse"), std::nullopt);
    EXPECT_EQ(find_named_reference(list, "specular"), CrsReference("s"));
    EXPECT_EQ(find_named_reference(list, "Specular"), std::nullopt);
}

}  // namespace
}  // namespace hm::formats

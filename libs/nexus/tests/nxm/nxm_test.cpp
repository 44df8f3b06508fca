// Pasted nxm links: what is accepted, and the reason each refused link gives.
#include <gtest/gtest.h>

#include "hm/nexus/nxm/nxm.hpp"

namespace hm::nexus {
namespace {

// Runs a table of pasted links through the parser and compares either the parsed parts or the
// whole error, then checks the query lookup on its own. Blanks around the link, trailing slashes
// and upper case in the game name are tolerated, while the scheme and the path words must match
// exactly. An id must fit 32 bits, so 4294967295 passes and 4294967296 is refused.
TEST(NxmLink, AcceptedAndRefusedLinks) {
    const struct {
        const char* text;
        const char* error;  // the reason; null when the link is accepted
        // The defaults let a refused row stop after its reason, since these fields are compared
        // for accepted links alone.
        std::uint32_t mod_id = 0;
        std::uint32_t file_id = 0;
        // Expected as it stands in the link: a%20b stays undecoded, the first of two keys wins,
        // and an empty key is accepted where a missing one is refused.
        const char* key = "";
        const char* expires = "";
    } cases[] = {
        {" \n nxm://tarrowin/mods/12/files/34?key=k1&expires=99\r\n", nullptr, 12, 34, "k1", "99"},
        {"nxm://TARROWIN/mods/12/files/34?key=k&expires=9", nullptr, 12, 34, "k", "9"},
        {"nxm://tarrowin/mods/12/files/34//?key=k&expires=9", nullptr, 12, 34, "k", "9"},
        {"nxm://tarrowin/mods/+12/files/4294967295?key=&expires=9", nullptr, 12, 4294967295u, "", "9"},
        {"nxm://tarrowin/mods/1/files/2?expires=5&user_id=u&key=a%20b&key=second", nullptr, 1, 2, "a%20b", "5"},
        {"NXM://tarrowin/mods/12/files/34?key=k&expires=9", "it does not start with nxm://"},
        {"nxm://tarrowin/mods//12/files/34?key=k&expires=9", "expected nxm://tarrowin/mods/ID/files/ID"},
        {"nxm://tarrowin/Mods/12/files/34?key=k&expires=9", "expected nxm://tarrowin/mods/ID/files/ID"},
        {"nxm://tarrowin/mods/12/files?key=k&expires=9", "expected nxm://tarrowin/mods/ID/files/ID"},
        {"nxm://Skyrim/mods/12/files/34?key=k&expires=9", "it is for Skyrim"},
        {"nxm://tarrowin/mods/4294967296/files/34?key=k&expires=9", "the mod id is not a number"},
        {"nxm://tarrowin/mods//files/34?key=k&expires=9", "the mod id is not a number"},
        {"nxm://tarrowin/mods/-1/files/34?key=k&expires=9", "the mod id is not a number"},
        {"nxm://tarrowin/mods/12/files/3x?key=k&expires=9", "the file id is not a number"},
        {"nxm://tarrowin/mods/12/files/34", "it has no key"},
        {"nxm://tarrowin/mods/12/files/34?Key=k&expires=9", "it has no key"},
        {"nxm://tarrowin/mods/12/files/34?key=k", "it has no expiry time"},
    };
    for (const auto& c : cases) {
        const auto got = parse_nxm_link(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(got) << c.text << ": " << mods::display_text(got.error());
            // Holds for the row that writes TARROWIN too, so the result does not keep the link's
            // spelling.
            EXPECT_EQ(got->game, "tarrowin");
            EXPECT_EQ(got->mod_id, c.mod_id) << c.text;
            EXPECT_EQ(got->file_id, c.file_id) << c.text;
            EXPECT_EQ(got->key, c.key) << c.text;
            EXPECT_EQ(got->expires, c.expires) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), mods::ModSiteError(mods::mod_site_error::Unexpected{
                                       std::string("not a Tarrowin nxm:// link: ") + c.error}))
                << c.text;
        }
    }
    EXPECT_EQ(parse_nxm_link("nxm://tarrowin/mods/1/files/2?key=k&expires=5&user_id=77")->user_id, "77");
    EXPECT_EQ(parse_nxm_link("nxm://tarrowin/mods/1/files/2?key=k&expires=5")->user_id, std::nullopt);
}

TEST(QueryParam, FirstExactNameUndecoded) {
    EXPECT_EQ(query_param("a=1&b=2&a=3", "a"), "1");
    // A part without an equals sign is passed over, and the value runs on past the second equals
    // sign.
    EXPECT_EQ(query_param("flag&b=x=y", "b"), "x=y");
    EXPECT_EQ(query_param("b=", "b"), "");
    // Neither B nor b+c is the name b: case counts, and a longer name does not match by its
    // beginning.
    EXPECT_EQ(query_param("B=1&b+c=2", "b"), std::nullopt);
    EXPECT_EQ(query_param("", "b"), std::nullopt);
    EXPECT_EQ(query_param("x=a+b%20c", "x"), "a+b%20c");
}

}  // namespace
}  // namespace hm::nexus

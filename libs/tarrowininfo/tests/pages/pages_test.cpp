// The community site's addresses and page readers: the encodings, the record
// fields' loose rules, the search page's embedded list, and the download
// links of a mod's page, on small pages that show each rule.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "hm/mods/json/bounded_json.hpp"
#include "hm/tarrowininfo/pages/pages.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace hm::tarrowininfo {
namespace {

// Small literal inputs go straight into the address builders, text decoders and page readers, and
// the results are compared with no server involved. The readers get this base to turn the site's
// relative paths into full addresses, and its host is what their errors name. Tests in table form
// print the input of a failing case, so a rule can be extended by adding a row. Sizes and depths
// are tested on both sides of their limits where the boundary matters.
constexpr std::string_view kBase = "https://mods.example";

// A small mod package of that title.
std::vector<std::uint8_t> tiny_pkm(std::string title) {
    testkit::ModPkm pkm;
    pkm.title = std::move(title);
    pkm.entries = {"a.txt"};
    return testkit::write_mod_pkm(pkm);
}

// For another kind of error it returns a marker that holds none of the searched phrases, so the
// check fails and its output shows why.
std::string unexpected_text(const TarrowinInfoError& error) {
    const auto* u = std::get_if<tarrowininfo_error::Unexpected>(&error.kind);
    return u != nullptr ? u->text : "(not Unexpected)";
}

// Keeps the order of the records, so comparing the ids checks at once which records were kept and
// how they are ordered.
std::vector<std::uint32_t> ids(const std::vector<TarrowinInfoMod>& mods) {
    std::vector<std::uint32_t> out;
    for (const auto& m : mods) out.push_back(m.mod_id);
    return out;
}

// Encoding works byte by byte: a blank becomes +, letters, digits and _ . - ~ stay, and other
// bytes become % and two capital hex digits. The two bytes C3 B1 of one character thus give
// %C3%B1.
TEST(FormEncode, MatchesPythonsQuotePlusWithNothingSafe) {
    // Expected texts are urllib.parse.quote_plus(s, safe="") of Python 3.11.
    const struct {
        // A view with an explicit length can hold a NUL byte, which would end a plain C string;
        // the last case uses this.
        std::string_view text;
        std::string_view want;
    } cases[] = {
        {" a b ", "+a+b+"},
        {"\xC3\xB1&x", "%C3%B1%26x"},
        {"Town Mod v1.2", "Town+Mod+v1.2"},
        {"a+b=c/d?e#f", "a%2Bb%3Dc%2Fd%3Fe%23f"},
        {"~-._!*'()", "~-._%21%2A%27%28%29"},
        {"100% \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "100%25+%C3%BC%E2%82%AC%F0%9F%98%80"},
        {"tab\there", "tab%09here"},
        {std::string_view("\x00\x7F", 2), "%00%7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.text), c.want) << c.text;
}

TEST(Addresses, SearchTrimsThenEncodesAndListNamesItsOrder) {
    // Trimming has to come first: encoding alone would turn the outer blanks into plus signs and
    // give +a+b+.
    EXPECT_EQ(search_url(kBase, " a b "), "https://mods.example/search?query=a+b");
    EXPECT_EQ(search_url(kBase, "\xC3\xB1&x"), "https://mods.example/search?query=%C3%B1%26x");
    EXPECT_EQ(mod_list_url(kBase, list_order_of_sort(mods::kSortMostDownloaded), "", 100, 50),
              "https://mods.example/mods/ajax?action=mods&start=100&count=50&section=&sort=downloads");
    // The section goes through the same encoding as a search text, so its blank becomes a plus
    // sign.
    EXPECT_EQ(mod_list_url(kBase, list_order_of_sort(mods::kSortRecentlyUpdated), "a b", 0, 50),
              "https://mods.example/mods/ajax?action=mods&start=0&count=50&section=a+b&sort=recent");
    EXPECT_EQ(mod_page_url(kBase, "harbour-town"), "https://mods.example/mods/view/harbour-town");
}

TEST(HtmlUnescape, RulesRunInOrderOverTheWholeText) {
    const struct {
        std::string_view text;
        // A no-break space becomes an ordinary blank, while an entity without its semicolon, a hex
        // reference and an unknown name stay as written. The expected text with the accented
        // letter is split in two because a hex escape would take the following "a" as another
        // digit.
        std::string_view want;
    } cases[] = {
        {"Fish &amp; Chips", "Fish & Chips"},
        {"&amp;lt;", "<"},  // "&amp;" first, so its result meets "&lt;"
        {"&quot;x&quot; &#039;y&#39;", "\"x\" 'y'"},
        {"&lt;b&gt;", "<b>"},
        {"Espa&ntilde;a&nbsp;1", "Espa\xC3\xB1" "a 1"},
        {"&amp &#x27; &unknown;", "&amp &#x27; &unknown;"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_unescape(c.text), c.want) << c.text;
}

TEST(FileNameFromUrl, LastPieceBeforeQueryWithBlanks) {
    // The query is cut off before the last piece is taken, and %20 is decoded to a blank.
    EXPECT_EQ(file_name_from_url("https://h/mods/file/7-a/My%20Mod.pkm?x=1"), "My Mod.pkm");
    EXPECT_EQ(file_name_from_url("https://h/mods/file/7-a/123#frag"), "123");
    // An address ending in a slash has an empty last piece; the reader does not step back to "b".
    EXPECT_EQ(file_name_from_url("https://h/a/b/"), "");
}

TEST(SiteBase, OnlyAnHttpsOriginReplacesTheDefault) {
    const struct {
        // A final slash is removed so that paths can be appended directly. Another scheme, a
        // missing host or a blank in the host gives the default.
        const char* value;
        std::string_view want;
    } cases[] = {
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        {"https://mirror.example", "https://mirror.example"},
        {"http://mirror.example", kDefaultSiteBase},
        {"file:///etc", kDefaultSiteBase},
        {"https://", kDefaultSiteBase},
        {"https://a b", kDefaultSiteBase},
    };
    for (const auto& c : cases) {
        // Each case gets a settings map that holds nothing but the site's key.
        const std::map<std::string, std::string> entries{{std::string(kSiteBaseKey), c.value}};
        EXPECT_EQ(site_base(mods::MapSettingsLookup(entries)), c.want) << c.value;
    }
    EXPECT_EQ(site_base(mods::NoSettings()), kDefaultSiteBase);
    // The port is not part of the host used in messages, and neither are a user name or a path, as
    // the next case shows.
    EXPECT_EQ(site_host("https://127.0.0.1:8443"), "127.0.0.1");
    EXPECT_EQ(site_host("https://user@mods.example/x"), "mods.example");
}

TEST(ErrorText, NamesTheHost) {
    namespace e = tarrowininfo_error;
    EXPECT_EQ(display_text({"mods.example", e::Status{404}}), "mods.example answered 404");
    EXPECT_EQ(display_text({"mods.example", e::CouldNotReach{"timeout"}}), "could not reach mods.example: timeout");
    EXPECT_EQ(display_text({"mods.example", e::Unexpected{"x"}}), "unexpected answer from mods.example: x");
    // This kind is shown as it stands, without the host in front, so its text must make sense
    // alone.
    EXPECT_EQ(display_text({"mods.example", e::Message{"no downloads on y"}}), "no downloads on y");
}

TEST(ModRecord, FieldsReadLoosely) {
    const auto list = parse_mod_list_json(R"([
        {"url": " harbour ", "mod_id": "1,234", "title": "Fish &amp; Chips", "author": 7, "info": null,
         "version": 1.5, "created": "2020-01-02", "thumb": "/thumbs/1.png", "downloads": "12,345 total",
         "rating": 250},
        {"url": "b", "mod_id": 2, "rating": "87%", "downloads": 12.5, "thumb": ""},
        {"url": "c", "mod_id": 3, "rating": -4, "downloads": true, "thumb": "https://cdn.example/c.png"},
        {"url": "d", "mod_id": 4, "thumb": "http://cdn.example/d.png"},
        {"url": "e", "mod_id": 5, "thumb": "file:///etc/passwd"}
    ])",
                                          kBase);
    ASSERT_TRUE(list) << display_text(list.error());
    ASSERT_EQ(list->size(), 5u);
    const TarrowinInfoMod& a = (*list)[0];
    EXPECT_EQ(a.url, "harbour");
    // Ids may come as numbers or as text, and the comma in "1,234" is skipped.
    EXPECT_EQ(a.mod_id, 1234u);
    EXPECT_EQ(a.title, "Fish & Chips");
    // A number in a text field is kept as its text, while null gives an empty string.
    EXPECT_EQ(a.author, "7");
    EXPECT_EQ(a.info, "");
    EXPECT_EQ(a.version, "1.5");
    EXPECT_EQ(a.created, "2020-01-02");
    EXPECT_EQ(a.thumb, "https://mods.example/thumbs/1.png");
    // Neither the comma nor the word after the number spoils the count: "12,345 total" gives
    // 12345.
    EXPECT_EQ(a.downloads, 12345u);
    // Ratings are held to 0 to 100: 250 becomes 100 here, and -4 becomes 0 further down.
    EXPECT_EQ(a.rating, 100u);
    EXPECT_EQ((*list)[1].rating, 87u);
    // A fraction is not rounded or cut to 12; it counts as no number at all, as does the true in
    // the next record.
    EXPECT_EQ((*list)[1].downloads, 0u);
    // An empty thumb means no picture. Joined to the base it would have pointed at the site
    // itself.
    EXPECT_EQ((*list)[1].thumb, std::nullopt);
    EXPECT_EQ((*list)[2].rating, 0u);
    EXPECT_EQ((*list)[2].downloads, 0u);
    EXPECT_EQ((*list)[2].thumb, "https://cdn.example/c.png");
    // Only https pictures are fetched.
    EXPECT_EQ((*list)[3].thumb, std::nullopt);
    EXPECT_EQ((*list)[4].thumb, std::nullopt);
}

TEST(ModRecord, UnusableElementsAreSkippedAndTheRestKept) {
    // The elements fail in different ways: a zero or absent id, an empty or blank url, a value
    // that is no object, or an id too large. None of them may make the whole list an error.
    const auto list = parse_mod_list_json(R"([
        {"url": "a", "mod_id": 0}, {"url": "b"}, {"url": "", "mod_id": 3}, {"url": "  ", "mod_id": 4},
        [1], "x", 5, null, {"url": "c", "mod_id": 4294967296}, {"url": "d", "mod_id": "99,999,999,999"},
        {"url": "ok", "mod_id": 4294967295}, {"url": "ok2", "mod_id": "18446744073709551616"},
        {"url": "kept", "mod_id": 7}
    ])",
                                          kBase);
    ASSERT_TRUE(list) << display_text(list.error());
    // 4294967295 is the largest 32-bit id and stays, while 4294967296 is one too many. The ids
    // given as text follow the same limit, even 2^64, which no longer fits in 64 bits.
    EXPECT_EQ(ids(*list), (std::vector<std::uint32_t>{4294967295u, 7u}));
}

// Skipping applies to elements only: a body that is not one complete JSON array fails as a whole.
// That includes a second value after the first, as in "[] []".
TEST(ModList, ShapeErrors) {
    const struct {
        std::string_view body;
        std::string_view want;  // a part of the Unexpected text
    } cases[] = {
        {R"({"mods": []})", "the mod list is not a list"},
        {"[1, 2", "parse error"},
        {"[] []", "parse error"},
        {"", "parse error"},
    };
    for (const auto& c : cases) {
        const auto got = parse_mod_list_json(c.body, kBase);
        ASSERT_FALSE(got) << c.body;
        EXPECT_EQ(got.error().host, "mods.example");
        EXPECT_NE(unexpected_text(got.error()).find(c.want), std::string::npos) << unexpected_text(got.error());
    }
    // Blanks around the one value are allowed, and an empty list is a result, not an error.
    EXPECT_EQ(parse_mod_list_json(" [] \n", kBase), std::vector<TarrowinInfoMod>{});
}

// A page without the marker means no hits, but a marker followed by nothing is an error. An object
// or a number after it gives an empty list, unlike in the list reader, where an object is refused.
TEST(SearchPage, TheFirstValueAfterTheMarker) {
    const struct {
        std::string_view page;
        std::optional<std::vector<std::uint32_t>> want;  // none: an error
        // Read only for cases that expect an error, so it stays empty in the others.
        std::string_view error;
    } cases[] = {
        {"<html>no list here</html>", std::vector<std::uint32_t>{}, ""},
        {"<script>var mods = \n\t ", std::nullopt, "no results list"},
        {"<script>var mods = {};</script>", std::vector<std::uint32_t>{}, ""},
        {"<script>var mods = 5;</script>", std::vector<std::uint32_t>{}, ""},
        {R"(<script>var mods = [{"url":"a","mod_id":3},{"url":"b"}]; var x = [</script>)",
         std::vector<std::uint32_t>{3}, ""},
        {R"(var mods = [1] var mods = [{"url":"late","mod_id":9}])", std::vector<std::uint32_t>{}, ""},
        {"var mods = [{\"url\":", std::nullopt, "parse error"},
        {"var mods = <b>", std::nullopt, "parse error"},
    };
    for (const auto& c : cases) {
        // Reading ends with the first value: the unfinished array after "var x" does no harm, and
        // a second "var mods" is not used even when the first gave no usable record.
        const auto got = parse_search_page(c.page, kBase);
        if (c.want) {
            ASSERT_TRUE(got) << c.page << ": " << display_text(got.error());
            EXPECT_EQ(ids(*got), *c.want) << c.page;
        } else {
            ASSERT_FALSE(got) << c.page;
            EXPECT_NE(unexpected_text(got.error()).find(c.error), std::string::npos) << unexpected_text(got.error());
        }
    }
}

TEST(SiteJson, NestingIsBounded) {
    // One level more than allowed. The brackets are balanced, so depth is the only reason to
    // refuse it.
    const std::string deep = std::string(mods::kMaxJsonDepth + 1, '[') + std::string(mods::kMaxJsonDepth + 1, ']');
    const auto got = mods::read_json(deep);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("deeper than"), std::string::npos) << got.error();
    // Exactly the allowed depth, which shows that the limit itself is still accepted.
    const std::string fits = std::string(mods::kMaxJsonDepth, '[') + std::string(mods::kMaxJsonDepth, ']');
    EXPECT_TRUE(mods::read_json(fits));
    // A page of a million openings is refused at the bound, not built.
    EXPECT_FALSE(parse_search_page("var mods = " + std::string(1'000'000, '['), kBase));
}

// The mod id is fixed at 42, the id the tests ask for; links of other mods are written out by
// hand.
std::string link(std::string_view x, std::string_view y, std::string_view version) {
    return fmt::format("<a href=\"/mods/download/42-{}/{}\">Download version {}</a>", x, y, version);
}

TEST(DownloadLinks, ThePagesLinksOnceEachInPageOrder) {
    // The first version is trimmed and unescaped, and the repeated address keeps that first text,
    // not "again". The "Get it" link must not borrow the "Download version" text of the link after
    // it.
    const std::string page = "<html>" + link("harbour", "3", " 1.2 &amp; fix ") + link("harbour", "3", "again") +
                             "<a href=\"/mods/download/42-harbour/4\">Get it</a>" +      // no marker
                             "<a href=\"/mods/download/42-har bour/5\">Download version x</a>" +  // blank in X
                             "<a href=\"/mods/download/42-harbour/\">Download version x</a>" +    // no digits
                             link("other", "4", "2.0") +
                             "<a href=\"/mods/download/43-x/9\">Download version 9</a>" +  // another mod
                             link("last", "12", "3.0 beta");
    // Passing 42 is what leaves out the link of mod 43, although it is well formed.
    const auto links = parse_download_links(page, kBase, 42);
    // Links that differ only in the name between the id and the number count as different, and the
    // order is that of the page, not of the numbers.
    const std::vector<TarrowinInfoDownload> want = {
        {"1.2 & fix", "https://mods.example/mods/file/42-harbour/3"},
        {"2.0", "https://mods.example/mods/file/42-other/4"},
        {"3.0 beta", "https://mods.example/mods/file/42-last/12"},
    };
    EXPECT_EQ(links, want);
}

TEST(DownloadLinks, EdgesOfThePage) {
    EXPECT_TRUE(parse_download_links("", kBase, 42).empty());
    // Without a "/" after the link, nothing more is read.
    EXPECT_TRUE(parse_download_links("/mods/download/42-abc", kBase, 42).empty());
    // The version runs to the end of a page without "<".
    const auto open = parse_download_links("/mods/download/42-a/1\">Download version  9.9 ", kBase, 42);
    ASSERT_EQ(open.size(), 1u);
    // The version is trimmed at both ends even when the page stops before any tag closes it.
    EXPECT_EQ(open[0].version, "9.9");
    // Links that run on without a "<" each keep a bounded version.
    std::string run;
    // Ten links more than the limit, each with its own number, so that none is dropped as a repeat
    // and the limit alone decides.
    for (std::size_t i = 0; i < kMaxDownloadLinks + 10; ++i) {
        run += fmt::format("/mods/download/42-a/{}\">Download version v{} ", i, i);
    }
    const auto many = parse_download_links(run, kBase, 42);
    ASSERT_EQ(many.size(), kMaxDownloadLinks);
    // The first links of the page are the ones kept: numbering starts at 0, so the last kept is
    // the limit minus one.
    EXPECT_EQ(many.back().url, fmt::format("https://mods.example/mods/file/42-a/{}", kMaxDownloadLinks - 1));
    // With no "<" anywhere, an unbounded version would take in the rest of the page for each link,
    // and the total text would grow with the square of their number.
    for (const auto& d : many) EXPECT_LE(d.version.size(), 256u);
}

// The extended filename* form wins over the plain one and has its percent codes decoded, but only
// when it is marked as UTF-8 in either case. With another charset the plain name is used.
TEST(ContentDisposition, FileNames) {
    const struct {
        std::string_view value;
        // Empty when the header has no file name parameter; a parameter called just "name" does
        // not count.
        std::optional<std::string> want;
    } cases[] = {
        {"attachment; filename=\"Town Mod.pkm\"", "Town Mod.pkm"},
        {"attachment; filename=plain.pkm", "plain.pkm"},
        {"attachment; filename=\"a\\\"b.pkm\"; size=3", "a\"b.pkm"},
        {"attachment; filename=\"x.pkm\"; filename*=UTF-8''Espa%C3%B1a%20Mod.pkm", "Espa\xC3\xB1" "a Mod.pkm"},
        {"attachment; FILENAME*=utf-8'en'b.pkm", "b.pkm"},
        {"attachment; filename*=ISO-8859-1''c.pkm; filename=d.pkm", "d.pkm"},
        {"attachment", std::nullopt},
        {"inline; name=\"x\"", std::nullopt},
    };
    // Parameter names match in any case, a backslash before a quote keeps that quote in the name,
    // and later parameters such as size are ignored.
    for (const auto& c : cases) EXPECT_EQ(content_disposition_file_name(c.value), c.want) << c.value;
}

TEST(DownloadFileName, AnUnnamedBarePackageIsNamedForItsMod) {
    const std::vector<std::uint8_t> pkm = tiny_pkm("T");
    // These spans only point into pkm, zip_head and text, so the three must live as long as the
    // calls below.
    const auto bytes = std::as_bytes(std::span(pkm));
    // The four bytes open a ZIP entry; that start is all the name rule needs here, so no complete
    // archive is built.
    const std::string zip_head = std::string("PK\x03\x04", 4) + "rest";
    const auto zip = std::as_bytes(std::span(zip_head));
    const std::string text = "not a package";
    const auto other = std::as_bytes(std::span(text));
    const std::string url = "https://h/mods/file/7-harbour/123";
    EXPECT_EQ(download_file_name(url, "Harbour.pkm", 7, bytes), "Harbour.pkm");
    // Without a given name, the address is enough when its last piece already ends in .pkm.
    EXPECT_EQ(download_file_name("https://h/x/My%20Mod.pkm?x=1", std::nullopt, 7, bytes), "My Mod.pkm");
    // "123" says nothing about the file type, but the bytes are a package, so the name is made
    // from the id 7.
    EXPECT_EQ(download_file_name(url, std::nullopt, 7, bytes), "7.pkm");
    // Neither the path nor the .txt ending of the given name is kept, because the bytes show a
    // package.
    EXPECT_EQ(download_file_name(url, "../evil.txt", 7, bytes), "7.pkm");
    EXPECT_EQ(download_file_name(url, "mod.zip", 7, zip), "mod.zip");
    // A ZIP is not renamed for its mod: it keeps the last piece of the address, and so does
    // content of an unknown kind.
    EXPECT_EQ(download_file_name(url, std::nullopt, 7, zip), "123");
    EXPECT_EQ(download_file_name(url, std::nullopt, 7, other), "123");
}

TEST(Placeholder, TitleNamesTheIdAndTheRestIsEmpty) {
    TarrowinInfoMod want;
    // The id in text form stands in for the url, so a mod known only by its id still has a page
    // address to ask for.
    want.url = "77";
    want.title = "mod 77";
    want.mod_id = 77;
    // Compares whole records, so a field filled by mistake fails the test as well.
    EXPECT_EQ(placeholder_mod(77), want);
    const mods::ModSearchResult row = to_search_result(placeholder_mod(77));
    EXPECT_EQ(row.title, "mod 77");
    EXPECT_EQ(row.mod_id, 77u);
    // A placeholder has no thumb, and the row must show that as no preview, not as an empty
    // address.
    EXPECT_EQ(row.preview_url, std::nullopt);
}

}  // namespace
}  // namespace hm::tarrowininfo

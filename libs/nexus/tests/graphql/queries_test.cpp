// The service's GraphQL queries: request bodies byte for byte, the lenient
// member rules, the answers' shapes and errors, and the choice of the file to
// install.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hm/nexus/graphql/queries.hpp"

namespace hm::nexus {
namespace {

namespace e = mods::mod_site_error;

// Checks the GraphQL layer at both ends: requests are built and compared as whole bodies, and
// answers are given as literal JSON and compared as records or error values. The lenient member
// reads are tested on a bare node, and the search answer then shows the same rules inside full
// records. The file tests join two steps, since the list left after filtering is what the install
// choice receives.
std::span<const std::byte> answer_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

// The request tests find these values again: name and version in the headers, the address before
// /v2/graphql, and 4321 as the game id.
NexusClient query_client() { return NexusClient{"Hollen-Mark", "0.5.0", "https://api.example", 4321, {}}; }

// The body a request should carry: the document as a JSON text, then the variables.
std::string body_with(std::string_view document, std::string_view variables) {
    // dump() quotes and escapes the document, while the variables are pasted in unchanged. They
    // must be written compact with keys in alphabetical order, as nlohmann::json prints an object,
    // or the comparison fails.
    return R"({"query":)" + nlohmann::json(document).dump() + R"(,"variables":)" + std::string(variables) + "}";
}

TEST(GraphqlRequests, BodiesAsTheServiceExpectsThem) {
    // Search text of nothing but blanks counts as none, so the filter holds the game and no name
    // entry.
    const NexusRequest blank = search_mods(query_client(), " \t ", mods::kSortMostDownloaded, 0, 50);
    EXPECT_EQ(blank.method, "POST");
    EXPECT_EQ(blank.url, "https://api.example/v2/graphql");
    EXPECT_EQ(blank.body, body_with(kSearchDocument, R"({"count":50,"filter":{"gameDomainName":[{"op":"EQUALS",)"
                                                     R"("value":"tarrowin"}]},"offset":0,"sort":[{"downloads":)"
                                                     R"({"direction":"DESC"}}]})"));
    const NexusHeaders headers = {{"Application-Name", "Hollen-Mark"},
                                  {"Application-Version", "0.5.0"},
                                  {"Accept", "application/json"},
                                  {"Content-Type", "application/json"}};
    EXPECT_EQ(blank.headers, headers);

    const NexusRequest named =
        search_mods(query_client(), " Harbour \"Docks\" ", mods::kSortRecentlyUpdated, 50, 50);
    EXPECT_EQ(named.body, body_with(kSearchDocument,
                                    R"({"count":50,"filter":{"gameDomainName":[{"op":"EQUALS","value":"tarrowin"}],)"
                                    R"("name":[{"op":"WILDCARD","value":"Harbour \"Docks\""}]},"offset":50,)"
                                    R"("sort":[{"updatedAt":{"direction":"DESC"}}]})"));

    EXPECT_EQ(list_mod_files(query_client(), 123).body,
              body_with(kFilesDocument, R"({"gameId":"4321","modId":"123"})"));

    // Doubled braces come out of fmt as single ones, and {0} fills both the alias and the id, so 7
    // gives m7 and value "7". The ids stand in the document itself, hence the empty variables.
    const std::string fragment =
        "m{0}: mods(filter: {{ gameId: [{{ value: \"4321\", op: EQUALS }}], modId: [{{ value: \"{0}\", op: EQUALS }}] "
        "}}) {{ nodes {{ modId name summary version downloads endorsements updatedAt author thumbnailUrl }} }}";
    const std::string document =
        "query { " + fmt::format(fmt::runtime(fragment), 7) + " " + fmt::format(fmt::runtime(fragment), 9) + " }";
    EXPECT_EQ(check_installed_mods(query_client(), {7, 9}).body, body_with(document, "{}"));
}

TEST(MemberRules, LenientReadsOfEachKind) {
    const auto node = nlohmann::json::parse(R"({
        "a": "123", "b": "+123", "c": "-1", "d": "12a", "e": "", "f": 2.5, "g": -3, "h": 4294967297,
        "i": "18446744073709551616", "j": true, "k": null, "l": 7, "m": "++1", "n": " 1"
    })");
    // One leading plus is accepted, but not two, nor a leading blank. Negative values, fractions,
    // other kinds and a missing member read as 0, and so does "i", which is 2^64 and one too large
    // for 64 bits.
    const struct {
        const char* name;
        std::uint64_t count;
    } cases[] = {
        {"a", 123}, {"b", 123}, {"c", 0}, {"d", 0},         {"e", 0}, {"f", 0}, {"g", 0},
        {"h", 4294967297u}, {"i", 0}, {"j", 0}, {"k", 0}, {"l", 7}, {"m", 0}, {"n", 0}, {"missing", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(member_count(node, c.name), c.count) << c.name;
    // An id keeps the low 32 bits: 4294967297 is 2^32 + 1 and reads as 1, where the count above
    // keeps the full value.
    EXPECT_EQ(member_id(node, "h"), 1u);
    EXPECT_EQ(member_text(node, "a"), "123");
    EXPECT_EQ(member_text(node, "l"), "");
    EXPECT_EQ(member_optional_text(node, "e"), "");
    EXPECT_EQ(member_optional_text(node, "k"), std::nullopt);
    EXPECT_EQ(member_count(nlohmann::json::array({1}), "a"), 0u);
    EXPECT_EQ(read_mod_record(nlohmann::json("x")), mods::ModSearchResult{});
}

TEST(SearchAnswer, RecordsTotalAndErrors) {
    // An empty errors array does not make the answer an error. The total is cut to 32 bits, so
    // 2^32 + 1 arrives as 1.
    const auto page = read_search_answer(answer_bytes(R"({"errors": [], "data": {"mods": {"totalCount": 4294967297,
        "nodes": [{"modId": "+123", "name": "Harbour", "author": "Ada", "summary": "Boats", "version": "1.2",
                   "downloads": 2.5, "endorsements": "40", "updatedAt": "2024-05-01T10:00:00Z",
                   "thumbnailUrl": "https://img.example/1.png"},
                  {"modId": -1, "thumbnailUrl": 5}]}}})"));
    ASSERT_TRUE(page) << mods::display_text(page.error());
    EXPECT_EQ(page->total, 1u);
    ASSERT_EQ(page->results.size(), 2u);
    // The three numbers are downloads, endorsements and id: 2.5 is no whole number and gives 0,
    // while "40" and "+123" are read from text.
    const mods::ModSearchResult want{"Harbour", "Ada", "Boats", "1.2", "2024-05-01T10:00:00Z",
                                     "https://img.example/1.png", 0, 40, 123};
    EXPECT_EQ(page->results[0], want);
    EXPECT_EQ(page->results[1], mods::ModSearchResult{});

    // The first error's message is used even when data came along. "GraphQL error" stands in when
    // the message is missing, but an empty message is passed on as it is.
    const struct {
        const char* body;
        const char* text;
    } errors[] = {
        {R"({"errors": [{"message": "rate limited"}, {"message": "x"}], "data": {"mods": {"nodes": []}}})",
         "rate limited"},
        {R"({"errors": [{"path": ["mods"]}]})", "GraphQL error"},
        {R"({"errors": [{"message": ""}]})", ""},
        {R"({"data": {"mods": {"nodes": {}}}})", "no mods in the search answer"},
        {R"({"data": null})", "no mods in the search answer"},
    };
    for (const auto& c : errors) {
        EXPECT_EQ(read_search_answer(answer_bytes(c.body)).error(), mods::ModSiteError(e::Unexpected{c.text})) << c.body;
    }
    EXPECT_FALSE(read_search_answer(answer_bytes("not json")));
}

std::vector<NexusModFile> files_of(std::initializer_list<std::pair<const char*, std::uint32_t>> list) {
    std::vector<NexusModFile> out;
    for (const auto& [category, id] : list) out.push_back(NexusModFile{id, "f", "u", category, "v", 1});
    return out;
}

TEST(InstallFile, TheChoiceAmongAMods_Files) {
    const auto four = files_of({{"MAIN", 5}, {"MAIN", 9}, {"UPDATE", 12}, {"MAIN", 9}});
    // MAIN files come before the UPDATE file: that one has the greatest id, 12, yet 9 wins as the
    // greatest among the MAIN ones.
    const auto chosen = choose_install_file(four);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->file_id, 9u);
    // The last of the equal greatest ids: told apart by its name.
    auto named = four;
    named[3].name = "fourth";
    EXPECT_EQ(choose_install_file(named)->name, "fourth");
    // Without a MAIN file another category can be taken, but OLD_VERSION is passed over even when
    // listed first.
    EXPECT_EQ(choose_install_file(files_of({{"OLD_VERSION", 3}, {"MISCELLANEOUS", 1}}))->file_id, 1u);
    EXPECT_EQ(choose_install_file(files_of({{"UPDATE", 2}, {"OPTIONAL", 8}}))->file_id, 2u);
    EXPECT_EQ(choose_install_file(files_of({{"OLD_VERSION", 3}})), std::nullopt);
    EXPECT_EQ(choose_install_file({}), std::nullopt);
}

TEST(FilesAnswer, RemovedDeletedAndArchivedFilesAreLeftOut) {
    // Category names are compared exactly: the lower-case "archived" is not recognised, so file 15
    // stays.
    const auto files = read_files_answer(answer_bytes(R"({"data": {"modFiles": [
        {"fileId": "11", "name": "Main", "uri": "main.zip", "category": "MAIN", "version": "2", "sizeInBytes": 99},
        {"fileId": 12, "category": "ARCHIVED"}, {"fileId": 13, "category": "REMOVED"},
        {"fileId": 14, "category": "DELETED"}, {"fileId": 15, "category": "archived"}]}})"));
    ASSERT_TRUE(files) << mods::display_text(files.error());
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0], (NexusModFile{11, "Main", "main.zip", "MAIN", "2", 99}));
    EXPECT_EQ((*files)[1].file_id, 15u);

    // A list emptied by the filter is still a successful answer, whereas a missing modFiles member
    // is an error, as checked below.
    const auto archived = read_files_answer(answer_bytes(R"({"data": {"modFiles": [{"fileId": 1, "category": "ARCHIVED"}]}})"));
    ASSERT_TRUE(archived);
    EXPECT_TRUE(archived->empty());
    EXPECT_EQ(choose_install_file(*archived), std::nullopt);
    // What the install then reports.
    EXPECT_EQ(mods::display_text(e::NoPackage{}), "the download holds no .pkm mod package");
    EXPECT_EQ(read_files_answer(answer_bytes(R"({"data": {}})")).error(),
              mods::ModSiteError(e::Unexpected{"no files in the answer"}));
}

TEST(InstalledModsAnswer, OnlyTheAnsweredIdsInAskedOrder) {
    const auto data = nlohmann::json::parse(R"({"m9": {"nodes": [{"modId": 9, "name": "Nine"}]},
        "m7": {"nodes": []}, "m8": {"nodes": [{"modId": 8, "name": "Eight"}]}})");
    // m7 has no nodes and so gives no row, and m8 is ignored because it was not asked for.
    const auto rows = read_installed_mods_answer(data, {7, 9});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "Nine");
    // Rows follow the asked ids: m8 sorts before m9 in the parsed object, yet Eight comes second
    // here.
    EXPECT_EQ(read_installed_mods_answer(data, {9, 8}).at(1).title, "Eight");
    EXPECT_TRUE(read_installed_mods_answer(nlohmann::json(nullptr), {9}).empty());
}

}  // namespace
}  // namespace hm::nexus

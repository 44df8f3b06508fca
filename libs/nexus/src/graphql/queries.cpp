// The GraphQL documents and variables are written exactly as the service
// expects them, the variables through the JSON writer (so a search text is
// escaped, never spliced into the document); answers are read leniently.
#include "hm/nexus/graphql/queries.hpp"

#include <fmt/format.h>

#include <limits>

#include "hm/core/text.hpp"
#include "hm/mods/json/bounded_json.hpp"

namespace hm::nexus {
namespace {

namespace e = mods::mod_site_error;
using Json = mods::SiteJson;

// Null for a missing member and for anything but an object, which lets readers chain lookups
// through an answer of the wrong shape. A member that is JSON null still gives a pointer. The
// pointer leads into the object and is good only while that lives unchanged.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Reads a count sent as text. Signs other than one leading "+", spaces, empty text and values
// above 64 bits give none, which member_count turns into 0.
std::optional<std::uint64_t> decimal_text(std::string_view text) {
    // Only one "+" is taken off: "+5" is 5, "++5" fails at the second sign, and a lone "+" is
    // empty and refused by the next check.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. The largest
        // value, 18446744073709551615, passes: before its last digit out is 1844674407370955161,
        // equal to (max - 5) / 10. With a final 6 the bound drops to 1844674407370955160 and the
        // text is refused.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        out = out * 10 + digit;
    }
    return out;
}

// A filter is a list of conditions, here of one. The operator is the caller's choice, so this
// builds the "WILDCARD" condition on the name as well as the "EQUALS" one on the game.
Json eq_filter(std::string_view value, std::string_view op) {
    return Json::array({Json{{"value", value}, {"op", op}}});
}

// The shared first step of reading a GraphQL answer: text that is not JSON, or is nested deeper
// than kMaxAnswerDepth, becomes Unexpected with the parser's reason.
std::expected<Json, mods::ModSiteError> parse_answer(std::span<const std::byte> body) {
    auto value = mods::read_json(body_text(body), kMaxAnswerDepth);
    if (!value) return std::unexpected(e::Unexpected{std::move(value.error())});
    return std::move(*value);
}

}  // namespace

std::string graphql_endpoint(const NexusClient& client) { return client.api_root + "/v2/graphql"; }

// Passing no key has a second effect: send_api_request finds no key header and leaves the redirect
// limit at its default. Content-Type is added after the common headers, an order the service test
// compares.
NexusRequest graphql_post(const NexusClient& client, std::string_view document, const Json& variables) {
    NexusHeaders headers = api_request_headers(client, std::nullopt);
    headers.emplace_back("Content-Type", "application/json");
    // A braced list of pairs that each start with a string becomes a JSON object, so this is
    // {"query": ..., "variables": ...} and not an array.
    const Json body{{"query", document}, {"variables", variables}};
    return NexusRequest{graphql_endpoint(client), std::move(headers), mods::json_text(body), "POST"};
}

// The common entry for the GraphQL answers. Errors are looked at before the data, because GraphQL
// reports failures inside a 2xx answer and may send partial data beside them; such data is given
// up.
std::expected<Json, mods::ModSiteError> read_graphql_data(std::span<const std::byte> body) {
    auto value = parse_answer(body);
    if (!value) return std::unexpected(std::move(value.error()));
    // An empty "errors" array, or one that is not an array, does not count as a failure.
    if (const Json* errors = member(*value, "errors"); errors != nullptr && errors->is_array() && !errors->empty()) {
        const Json* message = member(errors->front(), "message");
        if (message != nullptr && message->is_string()) return std::unexpected(e::Unexpected{message->get<std::string>()});
        // For a first error that is not an object or has no text as its message.
        return std::unexpected(e::Unexpected{"GraphQL error"});
    }
    const Json* data = member(*value, "data");
    // Missing data is not an error here. The null fails the object test in member, so the search
    // and file readers report their own error and the installed-mods reader gives an empty list.
    // The data is copied because the parsed answer ends with this function.
    return data != nullptr ? *data : Json(nullptr);
}

std::string member_text(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// Accepts a count both as a number and as text: 12 and "12" both give 12. Negative numbers,
// fractions such as 3.5, booleans and null give 0, so a caller cannot tell a real 0 from an
// unreadable member.
std::uint64_t member_count(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    if (m == nullptr) return 0;
    // Must come before the integer test, which is true for unsigned numbers too: values above the
    // signed 64-bit maximum would otherwise be read through int64_t.
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer()) {
        const auto v = m->get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    if (m->is_string()) return decimal_text(m->get_ref<const std::string&>()).value_or(0);
    return 0;
}

// Larger values are cut, not refused: 4294967297 gives 1. A missing or unreadable id gives 0.
std::uint32_t member_id(const Json& object, std::string_view name) {
    return static_cast<std::uint32_t>(member_count(object, name) & 0xFFFF'FFFFu);
}

// Unlike member_text this keeps "no text" apart from an empty text, which read_mod_record needs
// for the preview address.
std::optional<std::string> member_optional_text(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    if (m == nullptr || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

// Builds the variables for kSearchDocument; its answer goes to read_search_answer. The game is
// named by its domain here, whereas the file list and the installed-mods query use client.game_id.
NexusRequest search_mods(const NexusClient& client, std::string_view text, std::uint8_t sort, std::uint32_t offset,
                         std::uint32_t count) {
    const std::string_view trimmed = core::trim_white_space(text);
    Json filter{{"gameDomainName", eq_filter(kGameDomain, "EQUALS")}};
    // The member is left out for an empty search rather than sent empty, so only the game narrows
    // the result.
    if (!trimmed.empty()) filter["name"] = eq_filter(trimmed, "WILDCARD");
    // Any sort code other than kSortRecentlyUpdated falls back to the download count.
    const std::string_view field = sort == mods::kSortRecentlyUpdated ? "updatedAt" : "downloads";
    // The field's name is itself the key: [{"downloads": {"direction": "DESC"}}], so the greatest
    // or newest comes first.
    const Json order = Json::array({Json{{field, Json{{"direction", "DESC"}}}}});
    const Json variables{{"filter", filter}, {"sort", order}, {"offset", offset}, {"count", count}};
    return graphql_post(client, kSearchDocument, variables);
}

// A page needs a "nodes" array, which may be empty; the rest is read leniently. There is one
// result per node, in answer order.
std::expected<SearchPage, mods::ModSiteError> read_search_answer(std::span<const std::byte> body) {
    auto data = read_graphql_data(body);
    if (!data) return std::unexpected(std::move(data.error()));
    const Json* found = member(*data, "mods");
    const Json* nodes = found != nullptr ? member(*found, "nodes") : nullptr;
    // Also reached when the data is null. Past this line found is not null, since nodes was looked
    // up through it.
    if (nodes == nullptr || !nodes->is_array()) return std::unexpected(e::Unexpected{"no mods in the search answer"});
    SearchPage page;
    page.total = member_id(*found, "totalCount");
    page.results.reserve(nodes->size());
    for (const Json& node : *nodes) page.results.push_back(read_mod_record(node));
    return page;
}

// Shared by the search and the installed-mods check, which ask for the same fields. A new field
// must be added to both kSearchDocument and kModFields, or one of them will show only its default.
mods::ModSearchResult read_mod_record(const Json& node) {
    mods::ModSearchResult out;
    out.mod_id = member_id(node, "modId");
    out.title = member_text(node, "name");
    out.author = member_text(node, "author");
    out.summary = member_text(node, "summary");
    out.version = member_text(node, "version");
    out.downloads = member_count(node, "downloads");
    out.endorsements = member_count(node, "endorsements");
    out.updated = member_text(node, "updatedAt");
    out.preview_url = member_optional_text(node, "thumbnailUrl");
    return out;
}

NexusRequest list_mod_files(const NexusClient& client, std::uint32_t mod_id) {
    // The document declares both as ID!, so they are sent as texts, not as numbers.
    const Json variables{{"modId", std::to_string(mod_id)}, {"gameId", std::to_string(client.game_id)}};
    return graphql_post(client, kFilesDocument, variables);
}

// Drops files that can no longer be fetched before choose_install_file sees the list. An empty
// list is a valid result; only a missing or mistyped "modFiles" is an error.
std::expected<std::vector<NexusModFile>, mods::ModSiteError> read_files_answer(std::span<const std::byte> body) {
    auto data = read_graphql_data(body);
    if (!data) return std::unexpected(std::move(data.error()));
    const Json* files = member(*data, "modFiles");
    if (files == nullptr || !files->is_array()) return std::unexpected(e::Unexpected{"no files in the answer"});
    std::vector<NexusModFile> out;
    for (const Json& element : *files) {
        // Filled by position, so this order must follow the fields of NexusModFile: two of the
        // texts swapped would still compile.
        NexusModFile file{member_id(element, "fileId"), member_text(element, "name"), member_text(element, "uri"),
                          member_text(element, "category"), member_text(element, "version"),
                          member_count(element, "sizeInBytes")};
        // Compared exactly. A file with a missing category has an empty one and stays in the list.
        if (file.category == "REMOVED" || file.category == "DELETED" || file.category == "ARCHIVED") continue;
        out.push_back(std::move(file));
    }
    return out;
}

// Picks one group by category first and compares ids only inside it: with MAIN 5 and UPDATE 9 the
// result is 5, although 9 is greater. The result is a copy and does not depend on the list.
std::optional<NexusModFile> choose_install_file(const std::vector<NexusModFile>& files) {
    const auto has = [&](std::string_view category) {
        return std::any_of(files.begin(), files.end(), [&](const NexusModFile& f) { return f.category == category; });
    };
    const bool main = has("MAIN");
    const bool update = !main && has("UPDATE");
    const auto in_group = [&](const NexusModFile& f) {
        if (main) return f.category == "MAIN";
        if (update) return f.category == "UPDATE";
        // The last resort also admits unknown and empty categories. A list of nothing but
        // OLD_VERSION files leaves no candidate.
        return f.category != "OLD_VERSION";
    };
    const NexusModFile* best = nullptr;
    for (const NexusModFile& f : files) {
        // The null test lets the first candidate in even with id 0; ">=" rather than ">" makes the
        // later of two equal ids win.
        if (in_group(f) && (best == nullptr || f.file_id >= best->file_id)) best = &f;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

// Asks for many mods in one request by giving each its own aliased "mods" field, since one object
// cannot hold the same name twice. Only numbers and fixed text are written into the document, so
// nothing needs escaping.
NexusRequest check_installed_mods(const NexusClient& client, const std::vector<std::uint32_t>& mod_ids) {
    std::string fragments;
    for (const std::uint32_t id : mod_ids) {
        if (!fragments.empty()) fragments.push_back(' ');
        // Doubled braces are literal ones for fmt. Id 12 with game 4321 gives: m12: mods(filter: {
        // gameId: [{ value: "4321", op: EQUALS }], modId: [{ value: "12", op: EQUALS }] }) { nodes
        // { ... } }.
        fragments += fmt::format(
            "m{}: mods(filter: {{ gameId: [{{ value: \"{}\", op: EQUALS }}], modId: [{{ value: \"{}\", op: EQUALS "
            "}}] }}) {{ nodes {{ {} }} }}",
            id, client.game_id, id, kModFields);
    }
    // The values are already in the document. Json::object() sends the variables as {}, where a
    // default Json would be null.
    return graphql_post(client, fmt::format("query {{ {} }}", fragments), Json::object());
}

// Takes the data from read_graphql_data, not the raw body. The result can be shorter than mod_ids,
// so match records by mod_id and not by position; an id listed twice gives its record twice.
std::vector<mods::ModSearchResult> read_installed_mods_answer(const Json& data,
                                                              const std::vector<std::uint32_t>& mod_ids) {
    std::vector<mods::ModSearchResult> out;
    for (const std::uint32_t id : mod_ids) {
        // Must be spelled exactly like the alias that check_installed_mods writes, or no record is
        // found.
        const Json* alias = member(data, fmt::format("m{}", id));
        const Json* nodes = alias != nullptr ? member(*alias, "nodes") : nullptr;
        // A mod without a node in the answer is passed over without an error.
        if (nodes == nullptr || !nodes->is_array() || nodes->empty()) continue;
        out.push_back(read_mod_record(nodes->front()));
    }
    return out;
}

}  // namespace hm::nexus

// The mod-hosting service's GraphQL queries: one page of the game's mods, the
// files of one mod, and one batch query of the installed mods, with the
// readers of their answers and the choice of the file to install. Members of
// answers are read leniently: a missing or mistyped member is its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/mods/json/bounded_json.hpp"

#include "hm/mods/site/error.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/nexus/api/api.hpp"

namespace hm::nexus {

inline constexpr std::string_view kSearchDocument =
    "query Search($filter: ModsFilter, $sort: [ModsSort!], $offset: Int, $count: Int) { mods(filter: $filter, "
    "sort: $sort, offset: $offset, count: $count) { totalCount nodes { modId name summary version downloads "
    "endorsements updatedAt author thumbnailUrl } } }";
inline constexpr std::string_view kFilesDocument =
    "query Files($modId: ID!, $gameId: ID!) { modFiles(modId: $modId, gameId: $gameId) { fileId name uri "
    "category sizeInBytes version } }";
inline constexpr std::string_view kModFields =
    "modId name summary version downloads endorsements updatedAt author thumbnailUrl";

// The GraphQL endpoint: the API root followed by "/v2/graphql".
std::string graphql_endpoint(const NexusClient& client);

// A POST of {"query": document, "variables": variables} without the API key.
NexusRequest graphql_post(const NexusClient& client, std::string_view document, const nlohmann::json& variables);

// The "data" of a 2xx answer (null when missing); the first of its "errors" instead, when any.
[[nodiscard]] std::expected<nlohmann::json, mods::ModSiteError> read_graphql_data(std::span<const std::byte> body);

// Member readers. Text: a JSON text, else empty. Count: a non-negative
// integer, or a text of decimal digits with one optional leading "+" within
// 64 bits, else 0. Id: a count's low 32 bits. Optional text: only a JSON text.
std::string member_text(const nlohmann::json& object, std::string_view name);
std::uint64_t member_count(const nlohmann::json& object, std::string_view name);
std::uint32_t member_id(const nlohmann::json& object, std::string_view name);
std::optional<std::string> member_optional_text(const nlohmann::json& object, std::string_view name);

struct SearchPage {
    std::vector<mods::ModSearchResult> results;
    std::uint32_t total = 0;
};

// One page of the game's mods: the search text (trimmed; empty filters
// nothing by name), the sort code (kSortMostDownloaded or kSortRecentlyUpdated),
// the offset and the count.
NexusRequest search_mods(const NexusClient& client, std::string_view text, std::uint8_t sort, std::uint32_t offset,
                         std::uint32_t count);
[[nodiscard]] std::expected<SearchPage, mods::ModSiteError> read_search_answer(std::span<const std::byte> body);

// One mod node; anything but an object gives a record of defaults.
mods::ModSearchResult read_mod_record(const nlohmann::json& node);

struct NexusModFile {
    std::uint32_t file_id = 0;
    std::string name;
    std::string uri;
    std::string category;  // "MAIN", "UPDATE", "OLD_VERSION", ...
    std::string version;
    std::uint64_t size = 0;
    bool operator==(const NexusModFile&) const = default;
};

NexusRequest list_mod_files(const NexusClient& client, std::uint32_t mod_id);
// The mod's files in answer order, without those removed, deleted or archived.
[[nodiscard]] std::expected<std::vector<NexusModFile>, mods::ModSiteError> read_files_answer(
    std::span<const std::byte> body);

// The file to install: among the MAIN files, else the UPDATE files, else all
// but OLD_VERSION ones, the greatest id (the last of equal ones); none when
// nothing is left.
std::optional<NexusModFile> choose_install_file(const std::vector<NexusModFile>& files);

// One query of the current record of each installed mod, aliased "m{id}".
NexusRequest check_installed_mods(const NexusClient& client, const std::vector<std::uint32_t>& mod_ids);
// The records of the asked ids that the data answers, in the order asked.
std::vector<mods::ModSearchResult> read_installed_mods_answer(const nlohmann::json& data,
                                                              const std::vector<std::uint32_t>& mod_ids);

}  // namespace hm::nexus

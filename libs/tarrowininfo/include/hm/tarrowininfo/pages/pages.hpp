// The community mod-list site without the network: its records and error, the
// addresses of its pages, and the reading of what it answers (a JSON list, a
// search page that carries the list as JSON, a mod page's download links).
// Every reader takes a body of at most the fetch cap and makes one linear
// pass over it; HTML is read by the few byte patterns the site writes, not
// by a document parser that would accept other pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "hm/mods/packages/settings.hpp"
#include "hm/mods/site/records.hpp"

namespace hm::tarrowininfo {

// One mod of the site.
struct TarrowinInfoMod {
    std::string url;  // the mod's page name, used in "/mods/view/" addresses
    std::string title;
    std::string author;
    std::string info;  // short description
    std::string version;
    std::string created;
    std::optional<std::string> thumb;  // absolute https address of the preview picture
    std::uint64_t downloads = 0;
    std::uint32_t mod_id = 0;  // never 0
    std::uint32_t rating = 0;  // 0 to 100
    bool operator==(const TarrowinInfoMod&) const = default;
};

// One download link of a mod.
struct TarrowinInfoDownload {
    std::string version;
    std::string url;  // absolute address of the file
    bool operator==(const TarrowinInfoDownload&) const = default;
};

namespace tarrowininfo_error {
// No answer, a TLS failure, the time limit, or a body that could not be read whole.
struct CouldNotReach {
    std::string text;
    bool operator==(const CouldNotReach&) const = default;
};
// An answer outside 200..299.
struct Status {
    std::uint16_t code = 0;
    bool operator==(const Status&) const = default;
};
// An answer of the wrong shape.
struct Unexpected {
    std::string text;
    bool operator==(const Unexpected&) const = default;
};
// A text shown as it stands.
struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
};
}  // namespace tarrowininfo_error

using TarrowinInfoErrorKind = std::variant<tarrowininfo_error::CouldNotReach, tarrowininfo_error::Status,
                                           tarrowininfo_error::Unexpected, tarrowininfo_error::Message>;

// The client's error, with the host of the site it came from.
struct TarrowinInfoError {
    std::string host;
    TarrowinInfoErrorKind kind;
    bool operator==(const TarrowinInfoError&) const = default;
};

// "could not reach HOST: ...", "HOST answered 404", "unexpected answer from HOST: ...", or the message alone.
std::string display_text(const TarrowinInfoError& error);

// The site's HTTPS origin when the settings name none.
inline constexpr std::string_view kDefaultSiteBase = "https://tarrowin.info";
// The setting of the site's origin (section "Mod", key "TarrowinInfoBaseUrl"), as a map key.
inline constexpr std::string_view kSiteBaseKey = "ModTarrowinInfoBaseUrl";

// The site's origin from the settings: an "https://" address with a host,
// trailing slashes dropped; anything else keeps the default.
std::string site_base(const mods::SettingsLookup& settings);

// The host of an origin: what lies between "://" and the port or path.
std::string site_host(std::string_view base);

// List-order keys, by index: 0 "overview", 1 "downloads", 2 "downloads24", 3 "recent".
inline constexpr std::size_t kListOrderCount = 4;
std::string_view list_order_key(std::size_t index);
// The list-order index of a pane's sort code: most downloaded 1, recently updated 3.
std::size_t list_order_of_sort(std::uint8_t sort);

// Site limits on what is read.
inline constexpr std::uint64_t kMaxSiteTextBytes = std::uint64_t{16} << 20;  // list and text pages
inline constexpr std::uint64_t kMaxSiteFileBytes = std::uint64_t{4} << 20;   // pictures and other small files

// Form encoding of the UTF-8 bytes: letters, digits and "-._~" stay, a blank
// becomes "+", every other byte "%XX" in upper-case hexadecimal.
std::string form_encode(std::string_view text);

// The site's entities, one rule after the other over the whole text:
// "&amp;", "&quot;", "&#039;", "&#39;", "&lt;", "&gt;", "&ntilde;", "&nbsp;".
std::string html_unescape(std::string_view text);

// The address's last "/" piece (before any "?" or "#"), with "%20" as blanks.
std::string file_name_from_url(std::string_view url);

// The addresses of the site's pages.
std::string mod_list_url(std::string_view base, std::size_t order, std::string_view section, std::uint32_t start,
                         std::uint32_t count);
std::string search_url(std::string_view base, std::string_view query);  // the query trimmed, then encoded
std::string mod_page_url(std::string_view base, std::string_view mod_url);

// A record's fields: a text (a number's decimal text, a string trimmed,
// anything else empty) and a number (a non-negative integer, or a string's
// leading run of digits and commas without the commas; anything else 0).
std::string json_field_text(const nlohmann::json& object, std::string_view key);
std::uint64_t json_field_number(const nlohmann::json& object, std::string_view key);

// One element of a list: none when it is no object, its mod id is 0 or does
// not fit 32 bits, or its url is empty.
std::optional<TarrowinInfoMod> parse_mod_record(const nlohmann::json& element, std::string_view base);

// The list page's answer: one JSON array of records.
[[nodiscard]] std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> parse_mod_list_json(
    std::string_view body, std::string_view base);

// The search page: the first JSON value after "var mods = " (no marker: no mods).
[[nodiscard]] std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> parse_search_page(
    std::string_view page, std::string_view base);

// Download links of one page kept, at most: a mod's page lists a few, and
// only the first is downloaded.
inline constexpr std::size_t kMaxDownloadLinks = 1'000;

// The download links of a mod's page, each address once, in page order (the
// first kMaxDownloadLinks): the links "/mods/download/{id}-X/Y" followed by
// the site's version marker.
std::vector<TarrowinInfoDownload> parse_download_links(std::string_view page, std::string_view base,
                                                       std::uint32_t mod_id);

// The file name a Content-Disposition header gives ("filename*=UTF-8''..."
// before "filename="), none without one.
std::optional<std::string> content_disposition_file_name(std::string_view value);

// The name a downloaded file is unpacked under: a package name from the
// answer's Content-Disposition, else from the address; else, for a bare
// package (no archive, a readable package header), "{mod id}.pkm"; else the
// name the answer or the address gives, whose extension names what it is.
std::string download_file_name(std::string_view url, const std::optional<std::string>& disposition_name,
                               std::uint32_t mod_id, std::span<const std::byte> bytes);

// A record for a mod whose details are not fetched: title "mod {id}".
TarrowinInfoMod placeholder_mod(std::uint32_t mod_id);

// The row the mod browser shows for a record (its page name dropped).
mods::ModSearchResult to_search_result(const TarrowinInfoMod& mod);

}  // namespace hm::tarrowininfo

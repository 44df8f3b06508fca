// The community site's addresses and the reading of its answers. Everything
// read here came from the network: each reader is one linear pass over a
// body already capped by its fetch, and JSON nesting is bounded.
#include "hm/tarrowininfo/pages/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "hm/core/overloaded.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/mods/install/install.hpp"
#include "hm/mods/json/bounded_json.hpp"
#include "hm/mods/site/origin.hpp"

namespace hm::tarrowininfo {
namespace {

namespace e = tarrowininfo_error;

// The positions are a contract: `list_order_of_sort` returns 1 and 3 as plain indexes into this
// array, so reordering it changes what a pane's sort asks for.
constexpr std::array<std::string_view, kListOrderCount> kListOrderKeys = {"overview", "downloads", "downloads24",
                                                                         "recent"};

// A link's version text, at most: versions are short, and without a bound a
// page whose links run on without a "<" would give each the rest of the page.
constexpr std::size_t kMaxVersionBytes = 256;

// The longest prefix of at most `limit` bytes that ends on a UTF-8 boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    // `text[end]` is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so `end` steps back to that character's start: with a limit of 256 and a two-byte
    // character at 255 and 256, the prefix is 255 bytes long. A text that fits is kept whole.
    std::size_t end = std::min(limit, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Makes one pass and does not look at replaced text again, so "&amp;amp;" becomes "&amp;" and not
// "&". `from` must not be empty, or the search would find the same place forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    // The replacements used in this file are shorter than what they replace, so the old size is
    // room enough.
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    // What follows the last hit, or nothing when the text ends with it.
    out.append(text, at);
    text = std::move(out);
}

// The readers are given only the origin, not a client, so the host for the error is worked out
// from it.
TarrowinInfoError error_of(std::string_view base, TarrowinInfoErrorKind kind) {
    return TarrowinInfoError{site_host(base), std::move(kind)};
}

// Skips each element that `parse_mod_record` refuses instead of failing the whole list; order and
// duplicates stay as the site sent them. Both callers check for an array first.
std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> records_of(const nlohmann::json& list,
                                                                          std::string_view base) {
    std::vector<TarrowinInfoMod> out;
    for (const nlohmann::json& element : list) {
        if (auto mod = parse_mod_record(element, base)) out.push_back(std::move(*mod));
    }
    return out;
}

// A thumb the site names: base-relative ones join the base; only https
// addresses are kept, so a record cannot have a local file or plain HTTP fetched.
std::optional<std::string> thumb_address(std::string_view thumb, std::string_view base) {
    // `json_field_text` gives an empty text for a missing field, so this is the case of a record
    // without a picture.
    if (thumb.empty()) return std::nullopt;
    if (thumb.front() == '/') return fmt::format("{}{}", base, thumb);
    // More than 8 bytes means something follows the scheme. The scheme is compared without regard
    // to case, but the address is kept as written.
    if (thumb.size() > 8 && core::ascii_lower(thumb.substr(0, 8)) == "https://") return std::string(thumb);
    return std::nullopt;
}

// -1 marks a character that is no hexadecimal digit; `percent_decode` tests for it before it
// combines two values.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hexadecimal digits after it is kept as it stands: "a%20b%zz" gives "a b%zz". A
// "+" is not turned into a blank.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // The first digit is the high half of the byte: "%C3" is 12 * 16 + 3 = 195.
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One "name=value" parameter of a header, the value unquoted.
struct HeaderParameter {
    std::string name;  // lower-cased
    // A percent-encoded value is still encoded here; `content_disposition_file_name` decodes it.
    std::string value;
};

// The parameters after the first ";" of a header value; a quoted value may
// hold ";" and backslash escapes.
std::vector<HeaderParameter> header_parameters(std::string_view value) {
    // For `attachment; filename="a;b.pkm"; size=5` the result is "filename" with "a;b.pkm" and
    // "size" with "5", in header order. Repeated names are all kept, so the caller decides which
    // one counts.
    std::vector<HeaderParameter> out;
    std::size_t at = value.find(';');
    // At the top of each turn `at` stands on the ";" before the next parameter, or is npos once
    // the header is used up.
    while (at != std::string_view::npos && at < value.size()) {
        ++at;
        // Whichever comes first decides: "=" ends a name, while ";" means a piece without a value,
        // which is skipped.
        const std::size_t eq = value.find_first_of("=;", at);
        if (eq == std::string_view::npos) break;
        if (value[eq] == ';') {
            at = eq;
            continue;
        }
        HeaderParameter p{core::ascii_lower(core::trim_white_space(value.substr(at, eq - at))), {}};
        std::size_t i = eq + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        if (i < value.size() && value[i] == '"') {
            // Ends on the closing quote, or at the end of the header when the quote is not closed;
            // the text read so far is the value either way.
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // The character after a backslash is taken literally, so an escaped quote does not
                // end the value.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                p.value.push_back(value[i]);
            }
            // Searching from the closing quote passes over any ";" inside the value and drops
            // stray text after the quote.
            at = value.find(';', i);
        } else {
            const std::size_t end = value.find(';', i);
            p.value = std::string(core::trim_white_space(value.substr(i, end == std::string_view::npos ? end : end - i)));
            at = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Tests the package header alone, not the contents behind it. The size is checked first, so a body
// over the package limit is not copied.
bool parses_as_package(std::span<const std::byte> bytes) {
    if (bytes.size() > mods::kMaxModPackageBytes) return false;
    std::vector<std::uint8_t> copy(bytes.size());
    std::transform(bytes.begin(), bytes.end(), copy.begin(), [](std::byte b) { return static_cast<std::uint8_t>(b); });
    return formats::pkg_parse_header(std::move(copy)).has_value();
}

}  // namespace

// Each alternative has its own handler and there is no catch-all, so a new error kind does not
// compile until it gets a text here.
std::string display_text(const TarrowinInfoError& error) {
    return std::visit(core::Overloaded{
                          [&](const e::CouldNotReach& c) { return fmt::format("could not reach {}: {}", error.host, c.text); },
                          [&](const e::Status& s) { return fmt::format("{} answered {}", error.host, s.code); },
                          [&](const e::Unexpected& u) {
                              return fmt::format("unexpected answer from {}: {}", error.host, u.text);
                          },
                          [](const e::Message& m) { return m.text; },
                      },
                      error.kind);
}

// The address functions below append "/mods/..." or "/search" directly, so they depend on an
// origin without a trailing slash.
std::string site_base(const mods::SettingsLookup& settings) {
    return mods::https_origin_setting(settings, kSiteBaseKey, kDefaultSiteBase);
}

// Strips from the outside in: scheme, then path or query, then anything up to the last "@", then
// the port, so "a@b:80" gives "b". The path goes before the "@" search, since a path may hold an
// "@" of its own.
std::string site_host(std::string_view base) {
    const auto scheme = base.find("://");
    std::string_view rest = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons inside, so it is cut after "]" rather than at the first
    // ":".
    if (rest.starts_with('[')) return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

// An index past the end takes the last key instead of reading outside the array.
std::string_view list_order_key(std::size_t index) {
    return kListOrderKeys[std::min(index, kListOrderKeys.size() - 1)];
}

// Every sort code other than recently updated falls back to most downloaded.
std::size_t list_order_of_sort(std::uint8_t sort) { return sort == mods::kSortRecentlyUpdated ? 3 : 1; }

// A character outside ASCII is encoded byte by byte: "ñ a" becomes "%C3%B1+a". One byte gives at
// most three, which is what the reservation allows for.
std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // With a signed `char`, bytes from 0x80 up would be negative and index before the start of
        // `kHex`.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out.push_back(c);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::string html_unescape(std::string_view text) {
    std::string out(text);
    // Running first lets text that was escaped twice come out plain: "&amp;quot;" becomes "&quot;"
    // here and a quote on the next line. As the last rule it would leave "&quot;" in the result.
    replace_all(out, "&amp;", "&");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#039;", "'");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    // The two bytes are the UTF-8 form of "ñ".
    replace_all(out, "&ntilde;", "\xC3\xB1");
    replace_all(out, "&nbsp;", " ");
    return out;
}

std::string file_name_from_url(std::string_view url) {
    // Cut first, because a "/" inside the query would otherwise be taken for the last one of the
    // path.
    url = url.substr(0, url.find_first_of("?#"));
    const auto slash = url.rfind('/');
    // An address that ends in "/" gives an empty name.
    std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
    replace_all(name, "%20", " ");
    return name;
}

std::string mod_list_url(std::string_view base, std::size_t order, std::string_view section, std::uint32_t start,
                         std::uint32_t count) {
    // The section is encoded so that a "&" or "=" in it cannot start another parameter; the sort
    // keys are plain letters and digits.
    return fmt::format("{}/mods/ajax?action=mods&start={}&count={}&section={}&sort={}", base, start, count,
                       form_encode(section), list_order_key(order));
}

std::string search_url(std::string_view base, std::string_view query) {
    // Trimming comes before encoding, or outer blanks would be sent as "+".
    return fmt::format("{}/search?query={}", base, form_encode(core::trim_white_space(query)));
}

std::string mod_page_url(std::string_view base, std::string_view mod_url) {
    return fmt::format("{}/mods/view/{}", base, mod_url);
}

// A missing key, null, boolean, array or object all come back as an empty text, so callers cannot
// tell them from an empty string.
std::string json_field_text(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return std::string(core::trim_white_space(it->get_ref<const std::string&>()));
    // A version or id sent as a bare number is accepted like a string: 1.5 gives "1.5".
    if (it->is_number()) return it->dump();
    return {};
}

// "1,234 views" gives 1234, while "abc", a fraction such as 2.5 and a missing key give 0. Callers
// therefore read 0 as "none".
std::uint64_t json_field_number(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    // Asked first because the library's integer test is also true for unsigned values, and one
    // above the signed maximum would not survive the signed read below.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    if (!it->is_string()) return 0;
    std::uint64_t out = 0;
    bool any = false;
    for (const char c : it->get_ref<const std::string&>()) {
        if (c == ',') continue;
        if (!is_digit(c)) break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying whether `out * 10 + digit` still fits. Up to
        // 18446744073709551615 passes; a last digit of 6 instead makes the result 0 rather than a
        // wrapped small number.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        out = out * 10 + digit;
        any = true;
    }
    return any ? out : 0;
}

// Only the id and the page name are required. Other fields may be missing and then stay empty, 0
// or without a thumb.
std::optional<TarrowinInfoMod> parse_mod_record(const nlohmann::json& element, std::string_view base) {
    if (!element.is_object()) return std::nullopt;
    TarrowinInfoMod mod;
    // The page name is not unescaped, unlike the title, author and info, which are meant for
    // display.
    mod.url = json_field_text(element, "url");
    const std::uint64_t id = json_field_number(element, "mod_id");
    // An id past 32 bits would wrap onto some other mod's id.
    if (id == 0 || id > std::numeric_limits<std::uint32_t>::max() || mod.url.empty()) return std::nullopt;
    mod.mod_id = static_cast<std::uint32_t>(id);
    mod.thumb = thumb_address(json_field_text(element, "thumb"), base);
    mod.title = html_unescape(json_field_text(element, "title"));
    mod.author = html_unescape(json_field_text(element, "author"));
    mod.info = html_unescape(json_field_text(element, "info"));
    mod.version = json_field_text(element, "version");
    mod.downloads = json_field_number(element, "downloads");
    // Capped while still 64 bits wide: narrowing first would turn 4294967297 into 1 instead of
    // 100.
    mod.rating = static_cast<std::uint32_t>(std::min<std::uint64_t>(json_field_number(element, "rating"), 100));
    mod.created = json_field_text(element, "created");
    return mod;
}

std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> parse_mod_list_json(std::string_view body,
                                                                                   std::string_view base) {
    auto list = mods::read_json(body);
    if (!list) return std::unexpected(error_of(base, e::Unexpected{std::move(list.error())}));
    // An object is valid JSON too, and looping over it would visit its values as if they were
    // records.
    if (!list->is_array()) return std::unexpected(error_of(base, e::Unexpected{"the mod list is not a list"}));
    return records_of(*list, base);
}

// Tells apart a page without the marker (no mods), a marker with nothing usable after it (an
// error) and a value that is no array, such as null (no mods). The list page treats that last case
// as an error.
std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> parse_search_page(std::string_view page,
                                                                                 std::string_view base) {
    constexpr std::string_view kMarker = "var mods = ";
    const auto at = page.find(kMarker);
    if (at == std::string_view::npos) return std::vector<TarrowinInfoMod>{};
    const std::string_view rest = page.substr(at + kMarker.size());
    // True for an empty rest as well, so a page cut right after the marker gets this clearer text
    // instead of a parser's message.
    if (std::all_of(rest.begin(), rest.end(), is_json_blank)) {
        return std::unexpected(error_of(base, e::Unexpected{"no results list"}));
    }
    // Reads just the first value, since the rest of the script and page follows it.
    auto value = mods::read_first_json(rest);
    if (!value) return std::unexpected(error_of(base, e::Unexpected{std::move(value.error())}));
    if (!value->is_array()) return std::vector<TarrowinInfoMod>{};
    return records_of(*value, base);
}

// For id 42, the text `/mods/download/42-abc/7">Download version 1.2<` gives version "1.2" and the
// address "/mods/file/42-abc/7" after the base: X and Y are kept, but the path changes from
// "download" to "file".
std::vector<TarrowinInfoDownload> parse_download_links(std::string_view page, std::string_view base,
                                                       std::uint32_t mod_id) {
    constexpr std::string_view kVersionMarker = "\">Download version ";
    // The "-" belongs to the pattern, so id 42 does not match the links of mod 421.
    const std::string link = fmt::format("/mods/download/{}-", mod_id);
    std::vector<TarrowinInfoDownload> out;
    std::set<std::string> seen;
    // The next "/" and "<" found so far: each search starts past the last
    // occurrence, so these only move forward and the page is read once
    // however many links it repeats.
    std::size_t slash = 0;
    // A position of 0 is not yet a search result; the flag makes the first link search.
    bool slash_known = false;
    std::size_t angle = 0;
    bool angle_known = false;
    // Resumes one byte after the last match, so a rejected candidate does not hide a later link.
    for (std::size_t at = page.find(link); at != std::string_view::npos; at = page.find(link, at + 1)) {
        const std::size_t x_start = at + link.size();
        if (!slash_known || slash < x_start) {
            slash = page.find('/', x_start);
            slash_known = true;
        }
        // With no "/" from here to the end, no later link can be complete either.
        if (slash == std::string_view::npos) break;
        const std::string_view x = page.substr(x_start, slash - x_start);
        // A "<", blank or quote before the slash means the link ended earlier and the slash
        // belongs to other markup.
        if (x.find_first_of("< \"") != std::string_view::npos) continue;
        std::size_t y_end = slash + 1;
        while (y_end < page.size() && is_digit(page[y_end])) ++y_end;
        const std::string_view y = page.substr(slash + 1, y_end - slash - 1);
        // Y needs at least one digit, and the marker must follow it directly; other links to the
        // same file are passed over.
        if (y.empty() || page.substr(y_end, kVersionMarker.size()) != kVersionMarker) continue;
        const std::size_t v_start = y_end + kVersionMarker.size();
        // Once a search has found no "<", none lies further on, so npos is kept and not searched
        // for again.
        if (!angle_known || (angle != std::string_view::npos && angle < v_start)) {
            angle = page.find('<', v_start);
            angle_known = true;
        }
        std::string_view version =
            page.substr(v_start, angle == std::string_view::npos ? std::string_view::npos : angle - v_start);
        // Without a "<" the next links lie inside this version's text; a
        // bound keeps a page of such links from costing its length for each.
        if (version.size() > kMaxVersionBytes) version = utf8_prefix(version, kMaxVersionBytes);
        std::string url = fmt::format("{}/mods/file/{}-{}/{}", base, mod_id, x, y);
        // The first link to an address wins, along with its version text. `insert` keeps a copy,
        // so `url` can still be moved below.
        if (!seen.insert(url).second) continue;
        out.push_back({html_unescape(core::trim_white_space(version)), std::move(url)});
        if (out.size() == kMaxDownloadLinks) break;
    }
    return out;
}

// An encoded "filename*" wins wherever it stands, since it returns at once while a plain name is
// only remembered. One that is malformed or not UTF-8 is skipped, leaving the plain name as the
// fallback.
std::optional<std::string> content_disposition_file_name(std::string_view value) {
    std::optional<std::string> plain;
    for (const HeaderParameter& p : header_parameters(value)) {
        if (p.name == "filename*") {
            // charset'language'percent-encoded bytes; only UTF-8 is read.
            const auto first = p.value.find('\'');
            const auto second = first == std::string::npos ? first : p.value.find('\'', first + 1);
            if (second == std::string::npos) continue;
            if (core::ascii_lower(std::string_view(p.value).substr(0, first)) != "utf-8") continue;
            // "UTF-8''a%20b.pkm" gives "a b.pkm"; the language between the two quotes is ignored.
            return percent_decode(std::string_view(p.value).substr(second + 1));
        }
        if (p.name == "filename" && !plain) plain = p.value;
    }
    return plain;
}

// A package name from either source is preferred to a non-package name from the header, so the
// address can win over a header that names something else.
std::string download_file_name(std::string_view url, const std::optional<std::string>& disposition_name,
                               std::uint32_t mod_id, std::span<const std::byte> bytes) {
    if (disposition_name) {
        if (auto name = mods::pkm_file_name(*disposition_name)) return *name;
    }
    const std::string from_url = file_name_from_url(url);
    if (auto name = mods::pkm_file_name(from_url)) return *name;
    // The archive test runs first, so an archive is not given a package's extension. For mod 42 a
    // bare package becomes "42.pkm".
    if (!mods::is_archive_download(bytes) && parses_as_package(bytes)) return fmt::format("{}.pkm", mod_id);
    return disposition_name ? *disposition_name : from_url;
}

TarrowinInfoMod placeholder_mod(std::uint32_t mod_id) {
    TarrowinInfoMod mod;
    // The id stands in for the page name, so `mod_page_url` gives "/mods/view/42" for mod 42, and
    // the record can be passed to `find_mod_downloads`.
    mod.url = std::to_string(mod_id);
    mod.title = fmt::format("mod {}", mod_id);
    mod.mod_id = mod_id;
    return mod;
}

mods::ModSearchResult to_search_result(const TarrowinInfoMod& mod) {
    // Values are matched to fields by position. The first five are all strings, so swapping two of
    // them would still compile and show them in the wrong columns.
    return mods::ModSearchResult{mod.title, mod.author,    mod.info,   mod.version, mod.created,
                                 mod.thumb, mod.downloads, mod.rating, mod.mod_id};
}

}  // namespace hm::tarrowininfo

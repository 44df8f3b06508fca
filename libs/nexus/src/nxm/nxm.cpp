// Reading a pasted nxm link. The key and expiry are kept as written: the
// download-link request encodes them when it puts them into its query.
#include "hm/nexus/nxm/nxm.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "hm/core/text.hpp"
#include "hm/nexus/api/api.hpp"

namespace hm::nexus {
namespace {

// Compared with its case as written, unlike the game's name, which is lowered first.
constexpr std::string_view kScheme = "nxm://";

mods::ModSiteError refused(std::string_view reason) {
    return mods::mod_site_error::Unexpected{fmt::format("not a Tarrowin nxm:// link: {}", reason)};
}

// Decimal digits with one optional leading "+", up to 4294967295; a larger number is refused, not
// cut.
std::optional<std::uint32_t> link_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so out is below 2^32 before the next multiplication by ten and
        // the 64-bit sum cannot overflow.
        if (out > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(out);
}

// Keeps empty pieces, so "mods//12" gives three and an empty path gives one. A doubled slash
// therefore shifts the positions and the link is refused. The pieces are views into the path.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto slash = path.find('/');
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return pieces;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

// Names match whole, so "key" does not find "user_key". A piece without "=" is skipped, the value
// runs from the first "=" and may contain more of them, and "key=" gives an empty text, not none.
std::optional<std::string_view> query_param(std::string_view query, std::string_view name) {
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// Checks from left to right, and the first failure sets the reason shown. Everything is a view
// into the caller's text until the link copies it at the end.
std::expected<mods::NxmLink, mods::ModSiteError> parse_nxm_link(std::string_view text) {
    text = core::trim_white_space(text);
    if (!text.starts_with(kScheme)) return std::unexpected(refused("it does not start with nxm://"));
    text.remove_prefix(kScheme.size());
    const auto question = text.find('?');
    std::string_view path = text.substr(0, question);
    // Without this test npos + 1 would wrap to 0 and the whole link would be taken as its query.
    const std::string_view query = question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
    while (path.ends_with('/')) path.remove_suffix(1);
    // Slashes at the end are already gone, so ".../files/34/" also splits into five pieces.
    const std::vector<std::string_view> pieces = split_path(path);
    // The size is tested first because the indexes rely on it: "tarrowin/mods/12/files/34" has the
    // ids at 2 and 4.
    if (pieces.size() != 5 || pieces[1] != "mods" || pieces[3] != "files") {
        return std::unexpected(refused("expected nxm://tarrowin/mods/ID/files/ID"));
    }
    if (core::ascii_lower(pieces[0]) != kGameDomain) return std::unexpected(refused(fmt::format("it is for {}", pieces[0])));
    const auto mod_id = link_id(pieces[2]);
    if (!mod_id) return std::unexpected(refused("the mod id is not a number"));
    const auto file_id = link_id(pieces[4]);
    if (!file_id) return std::unexpected(refused("the file id is not a number"));
    const auto key = query_param(query, "key");
    if (!key) return std::unexpected(refused("it has no key"));
    const auto expires = query_param(query, "expires");
    if (!expires) return std::unexpected(refused("it has no expiry time"));
    mods::NxmLink link;
    link.game = core::ascii_lower(pieces[0]);
    link.mod_id = *mod_id;
    link.file_id = *file_id;
    link.key = std::string(*key);
    link.expires = std::string(*expires);
    // The one optional parameter: its absence leaves user_id unset and the link valid.
    if (const auto user = query_param(query, "user_id")) link.user_id = std::string(*user);
    return link;
}

}  // namespace hm::nexus

// Fuzzes the reading of a community mod page's download links: each link once,
// each an address of the mod's files on the site, each version bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "hm/tarrowininfo/pages/pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto links = hm::tarrowininfo::parse_download_links(page, "https://mods.example", 42);
    std::set<std::string_view> seen;
    for (const auto& link : links) {
        if (!link.url.starts_with("https://mods.example/mods/file/42-")) std::abort();
        if (!seen.insert(link.url).second || link.version.size() > 256 * 2) std::abort();
    }
    return 0;
}

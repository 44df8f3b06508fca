// Fuzzes the community site's search page reader: the JSON list after its
// marker, read as the first value of a stream, and the records made of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hm/tarrowininfo/pages/pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto mods = hm::tarrowininfo::parse_search_page(page, "https://mods.example");
    if (!mods) return 0;
    for (const auto& m : *mods) {
        if (m.mod_id == 0 || m.url.empty() || m.rating > 100) std::abort();
        if (m.thumb && !m.thumb->starts_with("https://")) std::abort();
    }
    return 0;
}

// Fuzzes the readers of the mod-hosting service's answers (GraphQL data,
// search pages, files, installed mods, the key check, download links,
// refused answers) and of pasted nxm links.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "hm/nexus/api/api.hpp"
#include "hm/nexus/graphql/queries.hpp"
#include "hm/nexus/nxm/nxm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hm::nexus;
    const auto body = std::as_bytes(std::span(data, size));
    if (const auto page = read_search_answer(body); page && page->results.size() > size) std::abort();
    if (const auto files = read_files_answer(body)) {
        if (const auto chosen = choose_install_file(*files); chosen && chosen->category == "OLD_VERSION") std::abort();
    }
    if (const auto graph = read_graphql_data(body)) {
        const std::vector<std::uint32_t> ids = {1, 7, 9, 4294967295u};
        if (read_installed_mods_answer(*graph, ids).size() > ids.size()) std::abort();
    }
    (void)validate_api_key(body);
    if (const auto links = get_download_links(body); links && links->empty()) std::abort();
    for (const std::uint16_t code : {401, 403, 500}) (void)status_error(code, body, code == 403);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto link = parse_nxm_link(text); link && link->game != kGameDomain) std::abort();
    return 0;
}

// Fuzzes building the mod list from one .pkm file, then what the list does
// with it: order, conflicts, save records and their check. The first byte
// picks the input's form:
//   1: the rest is a decoded table of contents, wrapped into a package here, so
//      the fuzzer reaches the mod fields without producing LZF first;
//   otherwise the whole input is the package file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/saved_records.hpp"
#include "hm/testkit/pkg_writer.hpp"

using namespace hm::mods;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    if (size > 0 && data[0] == 1) {
        file = hm::testkit::package_from_toc(std::span(data + 1, size - 1));
    } else {
        file.assign(data, data + size);
    }
    const ModFile mod{"Fuzzed", hm::formats::memory_package_source(std::move(file))};
    // The same file twice, so that the conflict merge meets a set of its own size.
    const std::vector<ModFile> files = {mod, mod};
    const std::map<std::string, std::string> entries = {{"ModEnabled_Fuzzed", "true"}};
    ModList list = load_enabled_mods(files, MapSettingsLookup(entries));
    swap_mods(list, 0, 1);
    order_mods(list);
    for (const SavedModRecord& r : saved_mod_records(list.mods)) (void)is_mod_installed(list, r);
    (void)enabled_mods_last_first(list.mods);
    return 0;
}

// Fuzzes the unpacking of a downloaded mod (ZIP archives through libzip's
// in-memory source), and checks that what comes back keeps to the caps and is
// named as the folder scan would list it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hm/mods/install/install.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    const auto packages = hm::mods::extract_pkm_from_archive("download.zip", bytes);
    if (!packages) return 0;
    std::uint64_t total = 0;
    for (const hm::mods::UnpackedPackage& p : *packages) {
        if (hm::mods::pkm_file_name(p.name) != p.name) std::abort();
        total += p.bytes.size();
    }
    if (packages->empty() || total > hm::mods::kMaxUnpackedBytes) std::abort();
    return 0;
}

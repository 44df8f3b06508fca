// Fuzzes the unpacking of a downloaded mod (ZIP archives through libzip's
// in-memory source), and checks that what comes back keeps to the caps, is
// exactly what the archive declared, and is named as the folder scan would
// list it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hm/mods/install/install.hpp"
#include "hm/testkit/unpacked_in_memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace mods = hm::mods;
    const auto bytes = std::as_bytes(std::span(data, size));
    hm::testkit::UnpackedInMemory target;
    const auto packages = mods::extract_pkm_from_archive("download.zip", bytes, target);
    std::uint64_t total = 0;
    for (const auto& p : target.packages) total += p.bytes.size();
    // Even a refused archive never gave more than the caps allow.
    const std::uint64_t allowance =
        std::min(mods::kMaxUnpackedBytes, std::max<std::uint64_t>(mods::kRatioFreeBytes, size * mods::kMaxExpansionRatio));
    if (total > allowance) std::abort();
    if (!packages) return 0;
    if (packages->empty() || target.open || target.packages.size() != packages->size()) std::abort();
    for (std::size_t i = 0; i < packages->size(); ++i) {
        const mods::UnpackedPackage& p = (*packages)[i];
        if (mods::pkm_file_name(p.name) != p.name) std::abort();
        if (target.packages[i].name != p.name || target.packages[i].bytes.size() != p.size) std::abort();
    }
    return 0;
}

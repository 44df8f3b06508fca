// Fuzzes the reader of a template's select record, which the achievement
// statistics read from the data for every known template.
#include <cstddef>
#include <cstdint>

#include "hm/sim/driver/achievements.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)hm::sim::parse_select_kind(std::span<const std::uint8_t>(data, size));
    return 0;
}

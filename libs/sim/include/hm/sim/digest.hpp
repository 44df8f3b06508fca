// The state fingerprint that peers, recordings and the headless tools compare.
#pragma once

#include <cstdint>

namespace hm::sim {

struct Digest {
    std::uint32_t update = 0;
    std::uint32_t year = 0;
    std::int64_t elapsed = 0;    // simulation time in microseconds
    std::uint64_t citizens = 0;
    std::uint32_t crc = 0;       // CRC-32 of the town's saved form
    friend bool operator==(const Digest&, const Digest&) = default;
};

}  // namespace hm::sim

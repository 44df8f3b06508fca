// Hashing of names with keys drawn at random, so that names that a mod
// chooses cannot be made to collide and slow the maps' lookups down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hm/core/siphash.hpp"

namespace hm::ui {

// Two 64-bit keys from the system's random source, drawn once per process:
// maps are made on every dialog load and layout pass, and reading the random
// source each time would cost more than the lookups.
const std::array<std::uint64_t, 2>& process_hash_keys();

// SipHash-1-3 of a string under the process's keys.
struct KeyedStringHash {
    using is_transparent = void;
    std::array<std::uint64_t, 2> keys = process_hash_keys();
    std::size_t operator()(std::string_view s) const noexcept {
        return static_cast<std::size_t>(
            core::siphash({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, keys[0], keys[1], 1, 3));
    }
};

}  // namespace hm::ui

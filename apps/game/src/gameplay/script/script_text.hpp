// The script's own text helpers, shared by its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace hm::app {

// What script_code_point gives for a byte that does not start a well-formed
// sequence.
inline constexpr std::uint32_t kNotACodePoint = 0xFFFFFFFF;

// One code point from the front of non-empty `text` and its length in
// bytes; a byte that does not start a well-formed sequence is taken alone.
std::pair<std::uint32_t, std::size_t> script_code_point(std::string_view text);

}  // namespace hm::app

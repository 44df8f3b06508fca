// UTF-8 as the mod sites' answers are checked and shown: strict decoding one
// character at a time, and a lossy decode for texts taken from refused answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hm::mods {

// What starts at one byte of a text: a whole character, or a fault.
struct Utf8Step {
    std::size_t length = 0;   // the character's bytes, or the bytes of the fault (at least 1)
    bool valid = false;       // a whole, well-formed character
    bool incomplete = false;  // a fault only because the text ends inside the character
};

// The character or fault at `at` (< text.size()). A fault spans the longest
// start of a well-formed sequence there, or one byte.
Utf8Step utf8_step(std::string_view text, std::size_t at);

// The first `max_chars` characters of the text, each fault replaced by U+FFFD.
std::string lossy_utf8_prefix(std::string_view text, std::size_t max_chars);

}  // namespace hm::mods

// Text conversions between the encodings that the data files use and UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm::core {

bool is_valid_utf8(std::string_view bytes);

// Every byte becomes the character with the same code.
std::string latin1_to_utf8(std::string_view bytes);

// UTF-8 when valid, otherwise ISO-8859-1 byte by byte.
std::string utf8_or_latin1(std::string_view bytes);

// UTF-16 decoding in which an unpaired surrogate becomes U+FFFD; the unit that
// follows a high surrogate without its low half is decoded on its own.
std::string utf16_to_string_lossy(std::span<const std::uint16_t> units);

// UTF-8 to UTF-16 units; characters beyond U+FFFF become surrogate pairs.
// Invalid UTF-8 sequences become U+FFFD.
std::vector<std::uint16_t> utf8_to_utf16(std::string_view text);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);

// The leading and trailing Unicode White_Space removed.
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased, everything else kept.
std::string ascii_lower(std::string_view text);

// A text as a quoted literal, as messages and logs show outside values:
// quotes and backslashes escaped, control characters written as \n, \r, \t,
// \0 or \u{..}; other bytes kept.
std::string debug_quoted(std::string_view text);

}  // namespace hm::core

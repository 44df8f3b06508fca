// Texts that games send (room codes, passwords, version texts): the form the
// relay accepts, and how one is shown in a log line or an answer without
// letting it forge lines or fill them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hm::net {

// Valid UTF-8 of 1 to `max_bytes` bytes without control characters (C0, DEL, C1).
bool is_printable_text(std::string_view text, std::size_t max_bytes);

// The text with control characters, backslashes and bytes that are not UTF-8
// written as escapes (\n, \t, \\, \xNN), cut after `max_bytes` bytes of the
// original with the count of what was cut: safe inside one log line.
std::string shown_text(std::string_view text, std::size_t max_bytes = 64);

}  // namespace hm::net

// Checking and showing texts that games send.
#include "hm/net/outside_text.hpp"

#include <fmt/core.h>

namespace hm::net {
namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t sequence_length(std::string_view text) {
    // Reads text[0] unchecked, so the caller must pass at least one byte. Without the cast a
    // signed char such as 0xC3 would be negative and pass for ASCII in the next test.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or anything from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text fails here, which keeps text[i] below in range.
    if (text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return 0;
        // C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by n, which is 2 to 4 here, so the first two entries are just padding. C1 BF decodes
    // to 0x7F, below 0x80, and is refused as overlong.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Expects one whole sequence that sequence_length has accepted; both callers test n == 0 first.
bool is_control(std::string_view sequence) {
    const auto b0 = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return b0 < 0x20 || b0 == 0x7F;
    // U+0080..U+009F: C2 80..C2 9F.
    return sequence.size() == 2 && b0 == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

bool is_printable_text(std::string_view text, std::size_t max_bytes) {
    // The limit counts bytes, not characters, and empty text is refused.
    if (text.empty() || text.size() > max_bytes) return false;
    for (std::size_t at = 0; at < text.size();) {
        const auto n = sequence_length(text.substr(at));
        if (n == 0 || is_control(text.substr(at, n))) return false;
        at += n;
    }
    return true;
}

// max_bytes limits how much of the input is read, not the size of the result: an escape can turn
// one byte into four characters. A sequence that starts below the limit is still taken whole.
std::string shown_text(std::string_view text, std::size_t max_bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size() && at < max_bytes) {
        const auto n = sequence_length(text.substr(at));
        // A bad byte is taken alone, so the loop moves on and decoding resumes at the next byte.
        const auto sequence = text.substr(at, n == 0 ? 1 : n);
        if (n == 0 || is_control(sequence)) {
            // Escapes go byte by byte, so U+0085 comes out as \xc2\x85.
            for (const char c : sequence) {
                switch (c) {
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    default: out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
                }
            }
        } else if (sequence == "\\") {
            // Doubled so that a backslash followed by n in the input cannot be mistaken for an
            // escaped line break.
            out += "\\\\";
        } else {
            out += sequence;
        }
        at += sequence.size();
    }
    // Ten ASCII bytes with a limit of 4 show four characters and then "...(6 more bytes)".
    if (at < text.size()) out += fmt::format("...({} more bytes)", text.size() - at);
    return out;
}

}  // namespace hm::net

/*
 * Checks, converts, trims and quotes text held as bytes. append_utf8 is the encoder behind the
 * Latin-1 and UTF-16 conversions. is_valid_utf8 and utf8_to_utf16 each decode with the same tests,
 * so a change to one belongs in the other too: the first rejects the whole text at a fault, the
 * second puts U+FFFD in its place and goes on. Trimming compares raw bytes at both ends without
 * decoding.
 */
#include "hm/core/text.hpp"
#include "hm/core/names.hpp"

#include <fmt/format.h>

namespace hm::core {
namespace {

// Through unsigned char, because a plain char may be signed and would then not equal constants
// such as 0xC2.
unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_ascii_space(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// U+0085 and U+00A0.
bool is_space2(unsigned char a, unsigned char b) { return a == 0xC2 && (b == 0x85 || b == 0xA0); }

// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_space3(unsigned char a, unsigned char b, unsigned char c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE2 && b == 0x80) return c <= 0x8A ? c >= 0x80 : (c == 0xA8 || c == 0xA9 || c == 0xAF);
    if (a == 0xE2 && b == 0x81) return c == 0x9F;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return false;
}

// The byte length of one white-space character at the start, or 0 if there is none, which ends the
// trimming loop.
std::size_t leading_space(std::string_view s) {
    const std::size_t n = s.size();
    if (n >= 1 && is_ascii_space(byte_at(s, 0))) return 1;
    if (n >= 2 && is_space2(byte_at(s, 0), byte_at(s, 1))) return 2;
    if (n >= 3 && is_space3(byte_at(s, 0), byte_at(s, 1), byte_at(s, 2))) return 3;
    return 0;
}

// A final 0x85 or 0xA0 counts only with its lead bytes before it, so a text ending in U+00E0 (C3
// A0) keeps its last byte.
std::size_t trailing_space(std::string_view s) {
    const std::size_t n = s.size();
    if (n >= 1 && is_ascii_space(byte_at(s, n - 1))) return 1;
    if (n >= 2 && is_space2(byte_at(s, n - 2), byte_at(s, n - 1))) return 2;
    if (n >= 3 && is_space3(byte_at(s, n - 3), byte_at(s, n - 2), byte_at(s, n - 1))) return 3;
    return 0;
}

}  // namespace

// The result points into the caller's text and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp, min;
        // `min` is the smallest code point that needs this length. It catches overlong forms: C0
        // AF decodes to 0x2F, below 0x80, and is refused.
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Written as a subtraction, which cannot wrap because i is below n here.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// The length follows from the size of the value alone; surrogates and values above U+10FFFF are
// not refused, so the caller has to rule them out. U+20AC takes the three-byte branch and gives E2
// 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::string utf8_or_latin1(std::string_view bytes) {
    // One bad sequence sends the whole text through Latin-1, including any parts that were valid
    // UTF-8.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

std::string utf16_to_string_lossy(std::span<const std::uint16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
                // which is U+1F600.
                char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
                append_utf8(out, cp);
                // Steps over the low half, which would otherwise be seen again as unpaired.
                ++i;
            } else {
                append_utf8(out, 0xFFFD);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::vector<std::uint16_t> utf8_to_utf16(std::string_view text) {
    std::vector<std::uint16_t> out;
    // Enough for any input, as no byte yields more than one unit; a four-byte character gives two.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    auto push = [&](char32_t cp) {
        if (cp >= 0x10000) {
            // The reverse of the pairing above: U+1F600 leaves 0xF600, whose upper bits 0x3D and
            // lower bits 0x200 give D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    };
    while (i < n) {
        unsigned char c = p[i];
        std::size_t len;
        char32_t cp, min;
        if (c < 0x80) {
            push(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            push(0xFFFD);
            ++i;
            continue;
        }
        bool ok = n - i >= len;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            push(0xFFFD);
            // Only the lead byte is skipped, so that a good character right after a broken one
            // survives: E2 82 41 gives U+FFFD twice and then "A".
            ++i;
            continue;
        }
        push(cp);
        i += len;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace hm::core

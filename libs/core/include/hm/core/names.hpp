// Names as the data writes them: ASCII letters in either case, and resource
// paths with '/' or '\' between their parts. One definition of each fold,
// so that a comparison in one place and a lookup in another cannot disagree.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace hm::core {

constexpr char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower_char(x) == ascii_lower_char(y);
           });
}

// Whether `text` holds `part`, ASCII letters compared without case.
constexpr bool ascii_icontains(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
               return ascii_lower_char(x) == ascii_lower_char(y);
           }) != text.end();
}

// Two resource names alike but for the case of ASCII letters and the kind of
// slash between their parts.
constexpr bool same_resource_name(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c == '\\' ? '/' : ascii_lower_char(c); };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The name with every '\' as '/', as the package index keys resources.
inline std::string slashed_name(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The name with every '/' as '\', as the data files write references.
inline std::string backslashed_name(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace hm::core

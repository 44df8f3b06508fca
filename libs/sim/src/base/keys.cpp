// Resource-name helpers of the simulation.
#include "hm/sim/base/keys.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace hm::sim {

namespace {

// Builds and compares resource names, which are a path optionally followed by a colon and an
// object name. Comparisons ignore ASCII case and the kind of slash by folding one character at a
// time, without copying the names. Package reads go through slash_path first, so a key may arrive
// with either slash.
char fold(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '\\') return '/';
    return c;
}

}  // namespace

// "Game/A.rsc" becomes "Game\A.rsc:resource", while a name that already has a colon keeps its own
// object part.
std::string resource_path_key(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

// Only the text before the first colon counts, so "A.rsc:x" matches "a.rsc".
bool resource_names_match(std::string_view a, std::string_view b) {
    if (b.empty()) return false;
    // Without a colon find gives npos, and substr then keeps the whole name.
    a = a.substr(0, a.find(':'));
    b = b.substr(0, b.find(':'));
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Unlike resource_names_match, the object part after the colon must match too, and an empty name
// on either side equals nothing.
bool resource_names_equal(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string_view resource_base_name(std::string_view path) { return path.substr(0, path.find(':')); }

std::string toolbar_key(std::string_view template_path) {
    return fmt::format("{}:toolbar", resource_base_name(template_path));
}

std::string terrain_resource_path(std::string_view terrain) { return fmt::format("Game\\Terrain\\{}.rsc", terrain); }

std::string slash_path(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

core::FormatResult<std::vector<std::uint8_t>> read_resource_by_key(const formats::ResourceIndex& resources,
                                                                   std::string_view key) {
    return formats::pkg_read_by_key(resources, slash_path(key));
}

}  // namespace hm::sim

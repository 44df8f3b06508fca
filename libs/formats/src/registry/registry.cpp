// Discovery and registration of the resources reachable from the root lists.
#include "hm/formats/registry/registry.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "hm/core/par.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {
namespace {

struct Scanned {
    std::uint32_t type_id = 0;
    std::vector<std::string> references;
};
using ScannedResource = std::optional<Scanned>;  // empty: failed

ScannedResource registry_scan_resources(const ResourceIndex& index, const std::string& name) {
    auto bytes = pkg_read_by_key(index, name);
    if (!bytes) return std::nullopt;
    auto header = crs_load_dependencies(*bytes);
    if (!header) return std::nullopt;
    return Scanned{header->type_id, registry_parse_references(*bytes)};
}

bool reference_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ': case '_': case '-': case '.': case '\\': case '/': case ':': case '(': case ')': case '\'': case '&':
            return true;
        default:
            return false;
    }
}

bool looks_like_reference(std::string_view text) {
    const std::string_view head = text.substr(0, text.find(':'));
    if (head.size() < 5 || core::ascii_lower(head.substr(head.size() - 4)) != ".rsc") return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return reference_char(static_cast<unsigned char>(c)); });
}

// The text of a stored reference whose presence byte is at p, and the length
// of the whole record, or nothing when the bytes there are not one.
std::optional<std::pair<std::string, std::size_t>> reference_at(Bytes b, std::size_t p) {
    const auto d = static_cast<std::int32_t>(core::load_u32le(b.data() + p + 1));
    const std::size_t left = b.size() - p - 5;
    if (d < 0) {
        const std::size_t n = static_cast<std::uint32_t>(d) & 0x7FFFFFFFu;
        if (n > left) return std::nullopt;
        std::string_view text(reinterpret_cast<const char*>(b.data() + p + 5), n);
        text = text.substr(0, text.find('\0'));
        if (!core::is_valid_utf8(text)) return std::nullopt;
        return std::pair{std::string(text), 5 + n};
    }
    if (d < 4 || d > 511) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(d);
    if (2 * n > left) return std::nullopt;
    std::vector<std::uint16_t> units;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t u = core::load_u16le(b.data() + p + 5 + 2 * k);
        if (u == 0) break;
        units.push_back(u);
    }
    return std::pair{core::utf16_to_string_lossy(units), 5 + 2 * n};
}

std::string registry_display_name(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

}  // namespace

std::vector<std::string> registry_collect_lists(std::span<const std::string> mods) {
    std::vector<std::string> roots{"Game\\GameResources.rsc:resource"};
    for (const std::string& m : mods) roots.push_back(m + "Resources.rsc:resource");
    return roots;
}

std::string registry_normalize_name(std::string_view name) {
    std::string out = core::ascii_lower(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

std::vector<std::string> registry_parse_references(Bytes bytes) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p + 5 <= bytes.size()) {
        if (bytes[p] == 1) {
            if (auto ref = reference_at(bytes, p); ref && looks_like_reference(ref->first)) {
                out.push_back(std::move(ref->first));
                p += ref->second;
                continue;
            }
        }
        ++p;
    }
    return out;
}

ResourceRegistry registry_build_with(std::size_t threads, const ResourceIndex& index,
                                     std::span<const std::string> roots) {
    // Discovery: breadth by passes, each pass read in parallel.
    std::map<std::string, ScannedResource> loaded;
    std::vector<std::string> work;
    for (const std::string& r : roots) work.push_back(registry_normalize_name(r));
    while (!work.empty()) {
        std::sort(work.begin(), work.end());
        work.erase(std::unique(work.begin(), work.end()), work.end());
        auto scanned = core::par_map_items_with(threads, std::span<const std::string>(work),
                                                [&](const std::string& name) { return registry_scan_resources(index, name); });
        // Only running out of memory can fail a worker; then nothing of this
        // pass counts as read.
        std::vector<ScannedResource> results =
            scanned ? std::move(*scanned) : std::vector<ScannedResource>(work.size());
        std::vector<std::string> next;
        for (std::size_t i = 0; i < work.size(); ++i) {
            if (results[i]) {
                for (const std::string& ref : results[i]->references) {
                    std::string k = registry_normalize_name(ref);
                    if (!loaded.contains(k)) next.push_back(std::move(k));
                }
            }
            loaded.insert_or_assign(work[i], std::move(results[i]));
        }
        std::erase_if(next, [&](const std::string& k) { return loaded.contains(k); });
        work = std::move(next);
    }

    // Registration: depth first in list order from the first root.
    ResourceRegistry registry;
    std::set<std::string> visited;
    std::vector<std::string> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const std::string s = std::move(stack.back());
        stack.pop_back();
        std::string k = registry_normalize_name(s);
        if (!visited.insert(k).second) continue;
        const auto it = loaded.find(k);
        if (it == loaded.end() || !it->second) continue;
        registry.entries.emplace(std::move(k), RegistryEntry{it->second->type_id, registry_display_name(s)});
        const auto& refs = it->second->references;
        stack.insert(stack.end(), refs.rbegin(), refs.rend());
    }
    return registry;
}

ResourceRegistry registry_build(const ResourceIndex& index, std::span<const std::string> roots) {
    return registry_build_with(core::par_thread_count(), index, roots);
}

std::vector<std::string> registry_names_of_type(const ResourceRegistry& registry, std::uint32_t type_id) {
    std::vector<std::string> out;
    for (const auto& [key, entry] : registry.entries) {
        if (entry.type_id == type_id) out.push_back(entry.name);
    }
    return out;
}

FormatResult<ExternalList> parse_external_list(Bytes bytes) {
    return crs_parse_resource(bytes, "ExternalList", [](CrsReader& r, std::uint32_t) -> FormatResult<ExternalList> {
        HM_TRY(const std::uint32_t count, crs_read_count(r));
        HM_TRY(auto names, crs_collect_optional_references(r, count));
        return ExternalList{std::move(names)};
    });
}

}  // namespace hm::formats

// Discovery and registration of the resources reachable from the root lists.
#include "hm/formats/registry/registry.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "hm/core/par.hpp"
#include "hm/core/text.hpp"
#include "hm/core/names.hpp"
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

bool reference_unit(std::uint16_t u) { return u < 0x80 && reference_char(static_cast<unsigned char>(u)); }

// Whether the four characters at last4 (every `stride` bytes) are ".rsc" in
// any ASCII case.
bool ends_in_rsc(const std::uint8_t* last4, std::size_t stride) {
    static constexpr char kRsc[] = ".rsc";
    for (std::size_t k = 0; k < 4; ++k) {
        unsigned c = last4[k * stride];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != static_cast<unsigned char>(kRsc[k])) return false;
    }
    return true;
}

// "The first position at or after s, stepping by `stride`, where `hit` holds",
// for a scan whose queries only move forward. The last answer stays valid for
// every later query up to it, so each byte is looked at about once per cursor
// however many candidate records claim to cover it: the reference scan stays
// linear in the resource's size.
template <class Hit>
class ForwardFind {
public:
    ForwardFind(Bytes bytes, std::size_t stride, Hit hit) : bytes_(bytes), stride_(stride), hit_(hit) {}

    std::size_t operator()(std::size_t s) {
        if (primed_ && s >= from_ && s <= found_) return found_;
        std::size_t j = s;
        while (j < bytes_.size() && !hit_(bytes_, j)) j += stride_;
        from_ = s;
        found_ = j;
        primed_ = true;
        return j;
    }

private:
    Bytes bytes_;
    std::size_t stride_;
    Hit hit_;
    bool primed_ = false;
    std::size_t from_ = 0;
    std::size_t found_ = 0;
};

// The 8-bit and 16-bit tests of the scan. A text is a reference only when
// every character is one of the allowed ASCII characters, so a text made of
// them is valid UTF-8 and converts from UTF-16 unit by unit; the positions of
// the first disallowed character, the first NUL and the first colon decide
// everything, and the cursors find them.
class ReferenceScanner {
public:
    explicit ReferenceScanner(Bytes b)
        : b_(b),
          narrow_stop_(b, 1, [](Bytes x, std::size_t j) { return x[j] == 0 || !reference_char(x[j]); }),
          narrow_colon_(b, 1, [](Bytes x, std::size_t j) { return x[j] == ':'; }),
          wide_stop_{make_wide_stop(b), make_wide_stop(b)},
          wide_colon_{make_wide_colon(b), make_wide_colon(b)} {}

    // The text of a stored reference whose presence byte is at p, and the
    // length of the whole record, or nothing when the bytes there are not one.
    std::optional<std::pair<std::string, std::size_t>> at(std::size_t p) {
        const auto d = static_cast<std::int32_t>(core::load_u32le(b_.data() + p + 1));
        const std::size_t s = p + 5;
        const std::size_t left = b_.size() - s;
        if (d < 0) {
            const std::size_t n = static_cast<std::uint32_t>(d) & 0x7FFFFFFFu;
            if (n > left) return std::nullopt;
            const std::size_t stop = narrow_stop_(s);
            if (stop < s + n && b_[stop] != 0) return std::nullopt;
            const std::size_t end = std::min(s + n, stop);
            const std::size_t head_end = std::min(narrow_colon_(s), end);
            if (head_end - s < 5 || !ends_in_rsc(b_.data() + head_end - 4, 1)) return std::nullopt;
            return std::pair{std::string(reinterpret_cast<const char*>(b_.data() + s), end - s), 5 + n};
        }
        if (d < 4 || d > 511) return std::nullopt;
        const std::size_t n = static_cast<std::size_t>(d);
        if (2 * n > left) return std::nullopt;
        const std::size_t lane = s & 1;
        const std::size_t stop = wide_stop_[lane](s);
        if (stop < s + 2 * n && core::load_u16le(b_.data() + stop) != 0) return std::nullopt;
        const std::size_t end = std::min(s + 2 * n, stop);
        const std::size_t head_end = std::min(wide_colon_[lane](s), end);
        if ((head_end - s) / 2 < 5 || !ends_in_rsc(b_.data() + head_end - 8, 2)) return std::nullopt;
        std::string text((end - s) / 2, '\0');
        for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>(b_[s + 2 * k]);
        return std::pair{std::move(text), 5 + 2 * n};
    }

private:
    using Test = bool (*)(Bytes, std::size_t);
    // A unit needs both of its bytes; a half unit at the end stops the text,
    // which the record's length check has already cut shorter.
    static ForwardFind<Test> make_wide_stop(Bytes b) {
        return ForwardFind<Test>(b, 2, [](Bytes x, std::size_t j) {
            if (j + 1 >= x.size()) return true;
            const std::uint16_t u = core::load_u16le(x.data() + j);
            return u == 0 || !reference_unit(u);
        });
    }
    static ForwardFind<Test> make_wide_colon(Bytes b) {
        return ForwardFind<Test>(b, 2, [](Bytes x, std::size_t j) {
            return j + 1 >= x.size() || core::load_u16le(x.data() + j) == ':';
        });
    }

    Bytes b_;
    ForwardFind<Test> narrow_stop_;
    ForwardFind<Test> narrow_colon_;
    // One cursor per byte parity: a wide text's units start at s, s + 2, ...
    ForwardFind<Test> wide_stop_[2];
    ForwardFind<Test> wide_colon_[2];
};

std::string registry_display_name(std::string_view name) {
    std::string out = core::backslashed_name(name);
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
    std::string out = core::backslashed_name(core::ascii_lower(name));
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

std::vector<std::string> registry_parse_references(Bytes bytes) {
    std::vector<std::string> out;
    ReferenceScanner scanner(bytes);
    std::size_t p = 0;
    while (p + 5 <= bytes.size()) {
        if (bytes[p] == 1) {
            if (auto ref = scanner.at(p)) {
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

// The mod list: building it from the scanned files, its load order and the
// conflicts between mods.
#include "hm/mods/packages/mod_list.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "hm/core/log.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"

namespace hm::mods {
namespace {

// 0x3FFFFFFF + p; a list cannot hold 2^30 files, but the sum stays defined.
std::int32_t default_load_index(std::size_t position) {
    const std::uint64_t v = static_cast<std::uint64_t>(kFirstDefaultLoadIndex) + position;
    return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

void sort_unique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The first position at or after `from` whose name is not below `key`, given
// that v[from] is below it. It strides ahead in doubling steps, so a run of
// names that the other set lacks costs its logarithm, not its length.
std::size_t skip_below(std::span<const std::string> v, std::size_t from, const std::string& key) {
    std::size_t lo = from + 1;
    std::size_t hi = lo;
    std::size_t step = 1;
    while (hi < v.size() && v[hi] < key) {
        lo = hi + 1;
        hi = lo + step;
        step *= 2;
    }
    hi = std::min(hi, v.size());
    return static_cast<std::size_t>(std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo),
                                                     v.begin() + static_cast<std::ptrdiff_t>(hi), key) -
                                    v.begin());
}

ModPackage mod_from_package(const ModFile& file, formats::DataPackage& pkg) {
    ModPackage m;
    m.name = file.name;
    m.title = std::move(pkg.name);
    m.author = std::move(pkg.author);
    m.description = std::move(pkg.description);
    m.resources.reserve(pkg.entries.size());
    m.resource_set.reserve(pkg.entries.size());
    for (formats::PackageEntry& e : pkg.entries) {
        m.resource_set.push_back(formats::pkg_normalize_name(e.name));
        m.resources.push_back(std::move(e.name));
    }
    sort_unique(m.resources);
    sort_unique(m.resource_set);
    m.preview_width = pkg.preview_width;
    m.preview_height = pkg.preview_height;
    m.preview_pixels = std::move(pkg.preview);
    m.data = file.contents;
    m.game_version = pkg.packed_version;
    m.mod_version = pkg.version_number;
    m.content_id = pkg.preview_tag;
    return m;
}

void renumber(ModList& list) {
    for (std::size_t i = 0; i < list.mods.size(); ++i) list.mods[i].load_index = static_cast<std::int32_t>(i);
}

}  // namespace

bool resource_sets_meet(std::span<const std::string> a, std::span<const std::string> b) {
    if (a.empty() || b.empty() || a.back() < b.front() || b.back() < a.front()) return false;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const int c = a[i].compare(b[j]);
        if (c == 0) return true;
        if (c < 0) {
            i = skip_below(a, i, b[j]);
        } else {
            j = skip_below(b, j, a[i]);
        }
    }
    return false;
}

ModList load_enabled_mods(std::span<const ModFile> files, const SettingsLookup& settings) {
    ModList list;
    const auto log = core::logger("hollenmark_mods");
    for (std::size_t p = 0; p < files.size(); ++p) {
        const ModFile& file = files[p];
        // The reader takes a buffer of its own; the list keeps sharing the file's.
        std::vector<std::uint8_t> copy;
        if (file.contents) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.contents->data());
            copy.assign(bytes, bytes + file.contents->size());
        }
        auto pkg = formats::pkg_parse_header(std::move(copy));
        if (!pkg) {
            log->warn("{}.pkm: {}", file.name, pkg.error());
            continue;
        }
        // A non-zero word at table-of-contents offset 20 marks a package that is not a mod.
        if (pkg->kind != 0) continue;
        ModPackage m = mod_from_package(file, *pkg);
        m.enabled = mod_enabled_setting(settings, m.name, false);
        m.load_index = mod_index_setting(settings, m.name, default_load_index(p));
        list.mods.push_back(std::move(m));
    }
    list.changed = false;
    order_mods(list);
    return list;
}

void order_mods(ModList& list) {
    std::stable_sort(list.mods.begin(), list.mods.end(),
                     [](const ModPackage& a, const ModPackage& b) { return a.load_index < b.load_index; });
    renumber(list);
    // Each pair is merged once; position i's conflicts then come out in list
    // order, since every j < i is added while j is the outer mod, before i's own
    // turn adds the j > i.
    const std::size_t n = list.mods.size();
    std::vector<std::vector<std::size_t>> meets(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (resource_sets_meet(list.mods[i].resource_set, list.mods[j].resource_set)) {
                meets[i].push_back(j);
                meets[j].push_back(i);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string>& conflicts = list.mods[i].conflicts;
        conflicts.clear();
        conflicts.reserve(meets[i].size());
        for (const std::size_t j : meets[i]) conflicts.push_back(list.mods[j].name);
    }
}

std::vector<std::string> find_mod_conflicts(const ModList& list, std::size_t i) {
    std::vector<std::string> names;
    if (i >= list.mods.size()) return names;
    const auto& own = list.mods[i].resource_set;
    for (std::size_t j = 0; j < list.mods.size(); ++j) {
        if (j != i && resource_sets_meet(own, list.mods[j].resource_set)) names.push_back(list.mods[j].name);
    }
    return names;
}

void swap_mods(ModList& list, std::size_t a, std::size_t b) {
    if (a == b || a >= list.mods.size() || b >= list.mods.size()) return;
    list.changed = true;
    std::swap(list.mods[a], list.mods[b]);
    // Conflicts hold names, which a swap leaves valid.
    renumber(list);
}

void apply_mod_settings(ModList& list, const SettingsLookup& settings) {
    for (std::size_t i = 0; i < list.mods.size(); ++i) {
        ModPackage& m = list.mods[i];
        m.enabled = mod_enabled_setting(settings, m.name, false);
        m.load_index = mod_index_setting(settings, m.name, default_load_index(i));
    }
    order_mods(list);
}

std::vector<std::string> enabled_mod_names(std::span<const ModPackage> mods) {
    std::vector<std::string> names;
    for (const ModPackage& m : mods) {
        if (m.enabled) names.push_back(m.name);
    }
    return names;
}

std::vector<std::reference_wrapper<const ModPackage>> enabled_mods_last_first(std::span<const ModPackage> mods) {
    std::vector<std::reference_wrapper<const ModPackage>> out;
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
        if (it->enabled) out.emplace_back(*it);
    }
    return out;
}

}  // namespace hm::mods

// The mod list: building it from the scanned files, its load order and the
// conflicts between mods.
#include "hm/mods/packages/mod_list.hpp"

#include <algorithm>
#include <bit>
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

enum class Meet : std::uint8_t { No, Yes, Unknown };

// The merge of two sorted sets, ended at the first shared name, or Unknown
// once it has taken all of `budget`'s steps; the steps taken are subtracted.
// Sets whose ranges do not overlap take no step, and a run of names that the
// other set lacks takes its logarithm.
Meet sets_meet_within(std::span<const std::string> a, std::span<const std::string> b, std::size_t& budget) {
    if (a.empty() || b.empty() || a.back() < b.front() || b.back() < a.front()) return Meet::No;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (budget == 0) return Meet::Unknown;
        --budget;
        const int c = a[i].compare(b[j]);
        if (c == 0) return Meet::Yes;
        if (c < 0) {
            i = skip_below(a, i, b[j]);
        } else {
            j = skip_below(b, j, a[i]);
        }
    }
    return Meet::No;
}

// Merges the sorted name sets of all mods at once through a tournament of
// their cursors (a loser tree: log2 n comparisons a name), and calls
// `shared(holders)` for every name that two or more mods hold, with their
// positions in ascending order. Its cost is the total of the entries times
// log2 n whatever the names are, where the merges of all pairs can cost n
// times the entries, for sets that interleave without meeting.
template <typename Shared>
void for_each_shared_name(std::span<const ModPackage> mods, Shared&& shared) {
    const std::size_t n = mods.size();
    if (n < 2) return;
    std::size_t k = 1;
    while (k < n) k *= 2;
    std::vector<std::size_t> at(k, 0);
    auto done = [&](std::size_t leaf) { return leaf >= n || at[leaf] >= mods[leaf].resource_set.size(); };
    auto name = [&](std::size_t leaf) -> const std::string& { return mods[leaf].resource_set[at[leaf]]; };
    // Whether leaf a's name comes first; equal names go to the lower position,
    // so the holders of a name come out in list order.
    auto beats = [&](std::size_t a, std::size_t b) {
        if (done(a)) return false;
        if (done(b)) return true;
        const int c = name(a).compare(name(b));
        return c < 0 || (c == 0 && a < b);
    };
    // loser[node] for the inner nodes 1..k-1; the winner of the whole tree apart.
    std::vector<std::size_t> loser(k, 0);
    std::vector<std::size_t> winner(2 * k, 0);
    for (std::size_t leaf = 0; leaf < k; ++leaf) winner[k + leaf] = leaf;
    for (std::size_t node = k - 1; node >= 1; --node) {
        const std::size_t l = winner[2 * node];
        const std::size_t r = winner[2 * node + 1];
        const bool left = beats(l, r);
        winner[node] = left ? l : r;
        loser[node] = left ? r : l;
    }
    std::size_t top = winner[1];

    std::vector<std::size_t> holders;
    const std::string* current = nullptr;
    while (!done(top)) {
        const std::string& next = name(top);
        if (current == nullptr || next != *current) {
            if (holders.size() > 1) shared(std::span<const std::size_t>(holders));
            holders.clear();
            current = &next;
        }
        if (holders.empty() || holders.back() != top) holders.push_back(top);
        ++at[top];
        // Replay the matches on the way from the advanced leaf to the root.
        std::size_t cur = top;
        for (std::size_t node = (k + top) / 2; node >= 1; node /= 2) {
            if (beats(loser[node], cur)) std::swap(loser[node], cur);
        }
        top = cur;
    }
    if (holders.size() > 1) shared(std::span<const std::size_t>(holders));
}

}  // namespace

bool resource_sets_meet(std::span<const std::string> a, std::span<const std::string> b) {
    std::size_t budget = SIZE_MAX;
    return sets_meet_within(a, b, budget) == Meet::Yes;
}

ModList load_enabled_mods(std::span<const ModFile> files, const SettingsLookup& settings) {
    ModList list;
    const auto log = core::logger("hollenmark_mods");
    for (std::size_t p = 0; p < files.size(); ++p) {
        const ModFile& file = files[p];
        // Only the header and the table of contents are read; the list shares the file.
        auto pkg = formats::pkg_parse_source(file.contents);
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
    // meets holds a row of bits per mod: bit j of row i is set when mods i and
    // j share a name. Mods that replace the same resources meet within a few
    // steps of their merge, and mods in folders of their own take none, so the
    // pairs are merged first, within twice as many steps as there are names in
    // all (two mods alone always finish); when they need more, one merge of
    // all the sets settles every pair instead.
    const std::size_t n = list.mods.size();
    std::size_t budget = 0;
    for (const ModPackage& m : list.mods) budget += 2 * m.resource_set.size();
    const std::size_t words = (n + 63) / 64;
    std::vector<std::uint64_t> meets(n * words, 0);
    auto set_bit = [&](std::size_t i, std::size_t j) { meets[i * words + j / 64] |= std::uint64_t{1} << (j % 64); };
    bool unsettled = false;
    for (std::size_t i = 0; i < n && !unsettled; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Meet m = sets_meet_within(list.mods[i].resource_set, list.mods[j].resource_set, budget);
            if (m == Meet::Unknown) {
                unsettled = true;
                break;
            }
            if (m == Meet::Yes) {
                set_bit(i, j);
                set_bit(j, i);
            }
        }
    }
    if (unsettled) {
        std::fill(meets.begin(), meets.end(), 0);
        std::vector<std::uint64_t> group(words, 0);
        for_each_shared_name(list.mods, [&](std::span<const std::size_t> holders) {
            for (const std::size_t m : holders) group[m / 64] |= std::uint64_t{1} << (m % 64);
            for (const std::size_t m : holders) {
                std::uint64_t* row = &meets[m * words];
                for (std::size_t w = 0; w < words; ++w) row[w] |= group[w];
            }
            for (const std::size_t m : holders) group[m / 64] = 0;
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string>& conflicts = list.mods[i].conflicts;
        conflicts.clear();
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = meets[i * words + w]; bits != 0; bits &= bits - 1) {
                const std::size_t j = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                if (j != i) conflicts.push_back(list.mods[j].name);
            }
        }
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

void merge_installed_mods(ModList& list, std::span<const ModFile> new_files, const SettingsLookup& settings) {
    if (new_files.empty()) return;
    const auto is_new = [&](std::string_view name) {
        return std::any_of(new_files.begin(), new_files.end(), [&](const ModFile& f) { return f.name == name; });
    };
    std::vector<ModFile> input;
    input.reserve(list.mods.size() + new_files.size());
    bool reload = list.changed;
    for (const ModPackage& m : list.mods) {
        if (is_new(m.name)) {
            reload = reload || m.enabled;
            continue;
        }
        input.push_back(ModFile{m.name, m.data});
    }
    input.insert(input.end(), new_files.begin(), new_files.end());
    ModList merged = load_enabled_mods(input, settings);
    reload = reload || enabled_mod_names(list.mods) != enabled_mod_names(merged.mods);
    merged.changed = reload;
    list = std::move(merged);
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

// Mounting packages into the resource index and reading resources from it.
#include "hm/formats/pkg/index.hpp"

#include <algorithm>

#include "hm/core/crc32.hpp"
#include "hm/core/text.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/lzf/lzf.hpp"

namespace hm::formats {
namespace {

// Merges the entries of mounted packages into one map from normalized name to a pair of positions,
// package and entry, and reads resources back through it. Mounting appends a package and settles
// name collisions by one of two rules; a lookup normalizes the asked name the same way, then
// follows the pair to the package's source. Since the pairs are positions, the package list can't
// be reordered or cut without rebuilding the map, as pkg_truncate does. The fingerprint splits the
// list at base_count, so base packages have to be mounted before overrides.
enum class MountRule { Priority, Override };

void mount(ResourceIndex& index, DataPackage package, MountRule rule) {
    const std::size_t p = index.packages.size();
    for (std::size_t e = 0; e < package.entries.size(); ++e) {
        const std::string& stored = package.entries[e].name;
        if (stored.ends_with(".index")) continue;
        // On a collision the map stays as it is and `it` points at the current holder. The
        // position p is the one this package gets from the push_back at the end.
        auto [it, inserted] = index.names.try_emplace(pkg_normalize_name(stored), EntryRef{p, e});
        if (inserted) continue;
        // A name may repeat inside the package being mounted, which is not in
        // the list yet: then the holder is that package itself.
        const std::size_t h = it->second.package;
        const DataPackage& holder = h == p ? package : index.packages[h];
        // By priority a tie goes to the later mount: 5 replaces 5, but 4 leaves 5 in place. An
        // override ignores the numbers and asks only whether the holder allows replacement.
        const bool replace =
            rule == MountRule::Priority ? !(holder.priority > package.priority) : holder.replaceable;
        if (replace) it->second = EntryRef{p, e};
    }
    // The move has to wait until here, because `stored` and `holder` may refer into `package`.
    index.packages.push_back(std::move(package));
}

}  // namespace

void pkg_mount(ResourceIndex& index, DataPackage package) {
    mount(index, std::move(package), MountRule::Priority);
    ++index.base_count;
}

void pkg_mount_override(ResourceIndex& index, DataPackage package) {
    mount(index, std::move(package), MountRule::Override);
}

// Remounts the first n packages from nothing, so names that a dropped package had taken return to
// their earlier holders. Each kept package goes in by priority and counts as base, even one first
// mounted as an override.
void pkg_truncate(ResourceIndex& index, std::size_t n) {
    index.names.clear();
    index.base_count = 0;
    std::vector<DataPackage> old = std::move(index.packages);
    index.packages.clear();
    // Without the min, a large n would grow the list with empty packages.
    old.resize(std::min(n, old.size()));
    for (DataPackage& p : old) pkg_mount(index, std::move(p));
}

std::string pkg_normalize_name(std::string_view name) {
    return core::slashed_name(core::ascii_lower(name));
}

// Splits at the last colon: "a\b.rsc:c" becomes "a\b_c.crs". A name without a colon passes
// unchanged, and only a lower-case ".rsc" is dropped.
std::string pkg_resource_key(std::string_view name) {
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::string(name);
    std::string_view base = name.substr(0, colon);
    const std::string_view object = name.substr(colon + 1);
    if (base.ends_with(".rsc")) base.remove_suffix(4);
    std::string out;
    out.reserve(base.size() + object.size() + 5);
    out.append(base).append("_").append(object).append(".crs");
    return out;
}

FormatResult<std::vector<std::uint8_t>> pkg_read_entry(const DataPackage& package, const PackageEntry& entry) {
    // Parsed packages guarantee this; a hand-built one is checked all the same.
    const std::uint64_t size = package.source ? package.source->size() : 0;
    // The offset is tested first so that the subtraction can't wrap below zero.
    if (!package.source || entry.offset > size || entry.size > size - entry.offset) {
        return core::truncated_error(entry.offset, entry.size);
    }
    const std::string_view n = entry.name;
    const bool raw = n.ends_with(".index") || n.ends_with(".str") || n.ends_with(".sav");
    // `stored` is a view of the source's own bytes, so the raw case copies them and the result
    // doesn't depend on the package's lifetime.
    if (const auto all = package.source->in_memory()) {
        const Bytes stored = all->subspan(entry.offset, entry.size);
        if (raw) return std::vector<std::uint8_t>(stored.begin(), stored.end());
        return read_block_stream(stored);
    }
    // A package kept in its file: the entry's stored bytes are read now.
    std::vector<std::uint8_t> stored(entry.size);
    HM_CHECK(package.source->read(entry.offset, stored));
    if (raw) return stored;
    return read_block_stream(stored);
}

FormatResult<std::vector<std::uint8_t>> pkg_read_resource(const ResourceIndex& index, std::string_view name) {
    const auto it = index.names.find(pkg_normalize_name(name));
    if (it == index.names.end()) return core::format_error("no such resource: {}", name);
    const DataPackage& package = index.packages[it->second.package];
    return pkg_read_entry(package, package.entries[it->second.entry]);
}

FormatResult<std::vector<std::uint8_t>> pkg_read_by_key(const ResourceIndex& index, std::string_view key) {
    return pkg_read_resource(index, pkg_resource_key(key));
}

// Covers names and stored sizes in mount order, not contents, so no entry has to be read.
ContentFingerprint pkg_content_fingerprint(const ResourceIndex& index) {
    auto range = [&](std::size_t begin, std::size_t end) {
        std::uint32_t crc = 0;
        for (std::size_t i = begin; i < end; ++i) {
            for (const PackageEntry& e : index.packages[i].entries) {
                crc = core::crc32_update(crc, {reinterpret_cast<const std::uint8_t*>(e.name.data()), e.name.size()});
                std::uint8_t size[8];
                // Low byte first whatever the host's byte order: 258 gives 2, 1, then six zeros.
                for (int k = 0; k < 8; ++k) size[k] = static_cast<std::uint8_t>(e.size >> (8 * k));
                crc = core::crc32_update(crc, size);
            }
        }
        return crc;
    };
    const std::size_t split = std::min(index.base_count, index.packages.size());
    return {range(0, split), range(split, index.packages.size())};
}

// Gives the spelling stored in the package, not the normalized key. The views point into the
// index's entries and must not outlive them.
std::vector<std::string_view> pkg_list_resource_names(const ResourceIndex& index) {
    std::vector<std::string_view> out;
    out.reserve(index.names.size());
    for (const auto& [key, ref] : index.names) {
        out.emplace_back(index.packages[ref.package].entries[ref.entry].name);
    }
    return out;
}

}  // namespace hm::formats

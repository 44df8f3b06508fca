// Resource queries that mods extend.
#include "hm/sim/base/mods.hpp"

#include <set>

#include "hm/core/sort.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/sim/base/keys.hpp"

namespace hm::sim {

namespace {

// Tells which professions, raw materials and component descriptions exist. Professions and raw
// materials come from the registry when one is set and from the package otherwise, while component
// descriptions start from the package's list and gain the registry's names. A registry therefore
// has to be set before a query for its names to count.
constexpr std::string_view kRawMaterialSuffix = "_rawmaterial.crs";

// A list that cannot be read or parsed comes back empty, just like a list without names.
std::vector<std::string> read_external_list(const formats::ResourceIndex& index, std::string_view key) {
    auto bytes = formats::pkg_read_by_key(index, key);
    if (!bytes) return {};
    auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    return std::move(list->names);
}

// Gives one spelling to names that differ only in ASCII case or slashes, so that a set can
// recognise them as the same.
std::string normalise(std::string_view name) { return core::ascii_lower(slash_path(name)); }

}  // namespace

// Storing a null registry sends the later queries back to the package.
std::shared_ptr<const formats::ResourceRegistry> set_registry(SimResources& resources,
                                                               std::shared_ptr<const formats::ResourceRegistry> registry) {
    resources.registry = std::move(registry);
    return resources.registry;
}

// No value means that no registry is set. An empty list is a real answer, and callers do not fall
// back to the package on it.
std::optional<std::vector<std::string>> registry_names(const SimResources& resources, std::string_view type_name) {
    if (!resources.registry) return std::nullopt;
    return formats::registry_names_of_type(*resources.registry, formats::crs_type_id(type_name));
}

std::vector<std::string> mods_profession_list(const SimResources& resources, const formats::ResourceIndex& index) {
    auto names = registry_names(resources, "Profession");
    if (!names) return read_external_list(index, "Game/Profession/Profession.rsc:professionList");
    std::vector<std::pair<std::int32_t, std::string>> kept;
    for (std::string& name : *names) {
        auto bytes = formats::pkg_read_by_key(index, slash_path(name));
        // A profession that cannot be read or parsed, or is not listed, is dropped alone and the
        // rest of the list survives.
        if (!bytes) continue;
        auto profession = formats::parse_profession(*bytes);
        if (!profession || !profession->listed) continue;
        kept.emplace_back(profession->list_order, std::move(name));
    }
    // Orders by list_order alone; the comparison returns 0 for equal values, so the order among
    // those is whatever core::qsort leaves.
    core::qsort(std::span(kept), [](const auto& a, const auto& b) -> std::int32_t {
        return a.first < b.first ? -1 : (a.first > b.first ? 1 : 0);
    });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto& [key, name] : kept) out.push_back(std::move(name));
    return out;
}

std::uint64_t mods_raw_materials(const SimResources& resources, const formats::ResourceIndex& index) {
    // An empty registry result counts as 0 here and does not lead to the scan of package names
    // below.
    if (auto names = registry_names(resources, "RawMaterialDescription")) return names->size();
    std::uint64_t count = 0;
    // A bare "_rawmaterial.crs" names the object of an empty resource name, not
    // a material: at least one byte must come before the suffix.
    for (std::string_view name : formats::pkg_list_resource_names(index))
        if (name.size() > kRawMaterialSuffix.size() && name.ends_with(kRawMaterialSuffix)) ++count;
    return count;
}

std::vector<std::string> component_description_list(const SimResources& resources,
                                                     const formats::ResourceIndex& index) {
    // The package's names go first and keep their order and spelling, duplicates included;
    // registry names are only appended.
    std::vector<std::string> out = read_external_list(index, "Game/GameResources.rsc:resource");
    auto names = registry_names(resources, "ComponentDescription");
    if (!names) return out;
    std::set<std::string> known;
    for (const std::string& name : out) known.insert(normalise(name));
    // The insert succeeds only for a new normalised name, so a registry name that is already
    // listed, or repeated in the registry, is skipped. The name is added in its original spelling.
    for (std::string& name : *names)
        if (known.insert(normalise(name)).second) out.push_back(std::move(name));
    return out;
}

}  // namespace hm::sim

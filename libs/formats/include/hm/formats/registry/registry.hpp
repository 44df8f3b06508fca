// The resource registry: every compiled resource reachable from the root
// lists by the references stored inside resources, with its type id. Also the
// ExternalList record, an ordered list of references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"

namespace hm::formats {

struct RegistryEntry {
    std::uint32_t type_id = 0;
    // The name as the walk from the roots first met it: "/" turned into "\",
    // ":resource" added when it had no object part, case kept.
    std::string name;
    bool operator==(const RegistryEntry&) const = default;
};

struct ResourceRegistry {
    // Keyed by registry_normalize_name, in byte order.
    std::map<std::string, RegistryEntry> entries;
    bool operator==(const ResourceRegistry&) const = default;
};

struct ExternalList {
    std::vector<std::string> names;  // an absent reference is the empty name
    bool operator==(const ExternalList&) const = default;
};

// "Game\GameResources.rsc:resource", then "{mod}Resources.rsc:resource" per mod.
std::vector<std::string> registry_collect_lists(std::span<const std::string> mods);

// Walks from the roots; resources that cannot be read add nothing. Reads
// resources on the parallel chunk runner's workers; the result does not
// depend on their number.
ResourceRegistry registry_build(const ResourceIndex& index, std::span<const std::string> roots);
// As registry_build with an explicit number of threads.
ResourceRegistry registry_build_with(std::size_t threads, const ResourceIndex& index,
                                     std::span<const std::string> roots);

// The names of the entries of that type, in key order.
std::vector<std::string> registry_names_of_type(const ResourceRegistry& registry, std::uint32_t type_id);

// "/" becomes "\", ASCII letters lower case, ":resource" added without a ":".
std::string registry_normalize_name(std::string_view name);

// Finds stored inline references to ".rsc" resources anywhere in the bytes,
// without parsing them; in order of appearance.
std::vector<std::string> registry_parse_references(Bytes bytes);

FormatResult<ExternalList> parse_external_list(Bytes bytes);

}  // namespace hm::formats

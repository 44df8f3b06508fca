// The resources that mods add to the simulation's resource queries: the
// professions, the number of raw-material descriptions and the component
// descriptions. The registry belongs to the simulation (not to a thread), so
// towns stepped side by side or loaded in the background never share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"

namespace hm::formats {
struct ResourceRegistry;
}  // namespace hm::formats

namespace hm::sim {

struct SimResources {
    // Shared by the towns of one mounted set; never changed once built.
    std::shared_ptr<const formats::ResourceRegistry> registry;
};

// Installs a registry (or none) and gives back the installed one; the one
// installed before is released.
std::shared_ptr<const formats::ResourceRegistry> set_registry(SimResources& resources,
                                                               std::shared_ptr<const formats::ResourceRegistry> registry);

// Names of the registry's entries of that type, in the registry's order; none
// without a registry.
std::optional<std::vector<std::string>> registry_names(const SimResources& resources, std::string_view type_name);

// Without a registry the base profession list as stored; with one, every
// listed profession of the registry ordered by its list order (the program's
// quicksort on the signed key).
std::vector<std::string> mods_profession_list(const SimResources& resources, const formats::ResourceIndex& index);

// With a registry its number of raw-material descriptions; without one the
// entries of the packages whose names end in "_rawmaterial.crs" (exact case)
// after at least one byte of their own.
std::uint64_t mods_raw_materials(const SimResources& resources, const formats::ResourceIndex& index);

// The base component-description list, then the registry's names that it does
// not hold (compared with '\' as '/' and ASCII case folded), unchanged, in
// registry order.
std::vector<std::string> component_description_list(const SimResources& resources,
                                                     const formats::ResourceIndex& index);

}  // namespace hm::sim

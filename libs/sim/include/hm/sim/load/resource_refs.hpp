// Lists of saved resource references turned into indices of the town's raw
// materials, entity templates and raw-material kinds. References that do not
// resolve are dropped; the others keep their order and their repeats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/sim/load/context.hpp"

namespace hm::sim {

// The U32s at a path; empty for a missing value or another kind.
std::span<const std::uint32_t> u32s_at(const formats::Fields& fields, std::string_view path);

// resource_path_key of each name, in order.
std::vector<std::string> resource_keys_of_names(std::span<const std::string> names);

// Ext ids -> raw-material indices (`town.known_materials`, `citizen.foods`).
std::vector<std::uint64_t> read_known_materials(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                             const LoadInterning& interning);
// Ext ids -> entity-template indices (`town.known`).
std::vector<std::uint64_t> read_known_templates(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                         const LoadInterning& interning);
// Template names -> entity-template indices.
std::vector<std::uint64_t> template_refs_of_names(std::span<const std::string> names, const LoadInterning& interning);
// Ext ids -> positions in the raw-material kind list (a merchant's `materials`).
std::vector<std::uint64_t> material_kind_refs(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                              const LoadInterning& interning);

// The first entry of the raw-material kind list whose template's resource key
// equals the key of `name`, byte for byte.
std::optional<std::uint64_t> material_kind_position(const LoadInterning& interning, std::string_view name);

}  // namespace hm::sim

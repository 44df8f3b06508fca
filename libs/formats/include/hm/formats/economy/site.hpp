// A building's site: the materials and work of its construction
// ("{}:build"), what follows its demolition ("{}:destroy") and the clearing of
// its ground ("{}:cleararea").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct BuildMaterial {
    std::uint32_t count = 0;
    std::optional<std::string> material;  // the good's entity template
    bool operator==(const BuildMaterial&) const = default;
};

struct BuildDescription {
    std::vector<BuildMaterial> materials;
    std::uint32_t work = 0;  // per stage of the site
    bool build_multiple = false;
    bool operator==(const BuildDescription&) const = default;
};

struct DestroyDescription {
    std::optional<std::string> replacement;
    std::int32_t demolition_model = 0;
    std::int32_t demolition_value = 0;
    std::int32_t lowest_stage = 0;
    bool operator==(const DestroyDescription&) const = default;
};

struct ClearAreaDescription {
    std::optional<std::string> filter;  // natural-resource template; absent: all
    bool clear_resources = false;
    bool clear_cells = false;
    bool clear_piles = false;
    bool keep_priority = false;
    bool seed_area = false;
    bool remove_standing = false;
    std::uint32_t clear_parameter = 0;
    bool operator==(const ClearAreaDescription&) const = default;
};

FormatResult<BuildDescription> parse_build_description(Bytes bytes);
FormatResult<DestroyDescription> parse_destroy_description(Bytes bytes);
FormatResult<ClearAreaDescription> parse_clear_area_description(Bytes bytes);

// The part of the view's model key for a building under demolition: a
// negative value counts as 0.
constexpr std::int32_t demolition_model_key(const DestroyDescription& d) {
    return d.demolition_model < 0 ? 0 : d.demolition_model;
}

// One demolition step of the stage counter: max(lowest_stage, stage - 1, 0).
std::int32_t demolition_stage_step(const DestroyDescription& d, std::int32_t stage);

// Whether a natural resource of the template at template_path counts for the
// clearing: every one without a filter, else the filter's template.
bool clear_area_accepts(const ClearAreaDescription& d, std::string_view template_path);

}  // namespace hm::formats

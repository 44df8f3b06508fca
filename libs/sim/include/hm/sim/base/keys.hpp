// Resource names as the simulation compares and forms them: saved names turned
// into resource keys, the case- and slash-blind match of achievement and goal
// names, and the few keys that the driver builds from a template path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::sim {

// Every '/' becomes '\', and ":resource" is appended unless the name already
// names an object after a colon.
std::string resource_path_key(std::string_view name);

// Whether two resource names name one resource: each taken up to its first
// ':' (the object part never decides), ASCII letters compared without case,
// '/' equal to '\', every other byte exactly. An empty second name matches
// nothing. The goals' templates and the statistics' parameters match by this.
bool resource_names_match(std::string_view a, std::string_view b);

// Whether two resource names are the same name: whole, object part included
// (a name with an object is not the name without it), ASCII letters compared
// without case and '/' equal to '\'. An empty name equals nothing.
// Achievements, their goals and saved goal instances are matched by this.
bool resource_names_equal(std::string_view a, std::string_view b);

// The path up to its first ':' (the whole path without one).
std::string_view resource_base_name(std::string_view path);

// "{base}:toolbar", the toolbar description beside a template.
std::string toolbar_key(std::string_view template_path);

// "Game\Terrain\{}.rsc", the terrain generator named by a game's terrain.
std::string terrain_resource_path(std::string_view terrain);

// Every '\' turned into '/', as the packages' entry names want them.
std::string slash_path(std::string_view name);

// The bytes of the object a key names ('\' read as '/'); "no such resource:
// {}" when it is missing.
core::FormatResult<std::vector<std::uint8_t>> read_resource_by_key(const formats::ResourceIndex& resources,
                                                                   std::string_view key);

}  // namespace hm::sim

// What the selection outline reads from the packages, kept by the game
// screen so that each highlight resource, highlight geometry and skeleton is
// read and parsed at most once while the screen lives.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/templates.hpp"

namespace hm::app {

// Entries are made on first use and never removed; a resource that could
// not be read or parsed is kept as an absent entry and never tried again.
struct HighlightCache {
    // By template name (the text before its ':', with '/' for '\').
    std::map<std::string, std::optional<formats::HighlightResource>> resources;
    // By reference name as the highlight resource writes it.
    std::map<std::string, std::optional<formats::HighlightReference>> references;
    // By the mesh name of the object's model: only its skeleton is used.
    std::map<std::string, std::optional<std::vector<formats::MeshBone>>> meshes;
};

}  // namespace hm::app

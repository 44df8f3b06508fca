// Small models for tests (the project's writers,
// hm/formats/datagen/model_builders.hpp: boxes, leaf cards, trees, a skinned
// column, solid images and materials) and a package that mounts them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::testkit {

using namespace hm::datagen;

// A package of resources added under their names ("Models/Test/Box.rsc", or
// a full key "Dir/File.rsc:object"), mounted into a resource index.
class ResourcePackage {
public:
    ResourcePackage& add(std::string_view name, std::vector<std::uint8_t> bytes);
    ResourcePackage& add_mesh(std::string_view name, const formats::GraphicsMesh& mesh);
    formats::ResourceIndex index() const;

private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries_;
};

// A template's picking table: one row of picking-mesh names per model
// variant, a row's entry per model state (none: nothing to pick there).
std::vector<std::uint8_t> picking_table(const std::vector<std::vector<std::optional<std::string>>>& rows);

}  // namespace hm::testkit

// The test kit's package of models.
#include "hm/testkit/model_builders.hpp"

#include "hm/core/assert.hpp"
#include "hm/formats/datagen/picking_builders.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/pkg/package.hpp"

namespace hm::testkit {

// Brings the name to one spelling before it is stored: "Model\Tree.rsc" becomes
// "Model/Tree.rsc:resource" and then goes through pkg_resource_key. A name that already has a
// colon keeps its own suffix. Returning the package lets calls be chained.
ResourcePackage& ResourcePackage::add(std::string_view name, std::vector<std::uint8_t> bytes) {
    std::string key(name);
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    if (key.find(':') == std::string::npos) key += ":resource";
    entries_.emplace_back(formats::pkg_resource_key(key), std::move(bytes));
    return *this;
}

ResourcePackage& ResourcePackage::add_mesh(std::string_view name, const formats::GraphicsMesh& mesh) {
    return add(name, datagen::make_graphics_mesh(mesh, 1));
}

// Writes all entries into a package and parses it again, so tests go through the same reader as a
// package file would. The package is built anew on each call; resources added later are missing
// from an index made earlier.
formats::ResourceIndex ResourcePackage::index() const {
    datagen::PkgFile pkg;
    pkg.name = "models";
    for (const auto& [name, bytes] : entries_) datagen::add_entry(pkg, name, bytes);
    formats::ResourceIndex index;
    auto parsed = formats::pkg_parse_header(datagen::write_package(pkg));
    HM_ASSERT(parsed.has_value(), "the test kit's package reads back");
    formats::pkg_mount(index, std::move(*parsed));
    return index;
}

std::vector<std::uint8_t> picking_table(const std::vector<std::vector<std::optional<std::string>>>& rows) {
    return datagen::make_picking_table(rows);
}

}  // namespace hm::testkit

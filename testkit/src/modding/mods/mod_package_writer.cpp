// .pkm packages through the project's package writer.
#include "hm/testkit/mod_package_writer.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "hm/formats/datagen/pkg_writer.hpp"

namespace hm::testkit {

// Builds mod packages in memory for tests: the fields of a ModPkm are copied to the project's
// package model, serialized to bytes and, through mod_file, wrapped as a named source that is read
// like a mod file.
std::vector<std::uint8_t> write_mod_pkm(const ModPkm& pkm) {
    datagen::PkgFile file;
    file.packed_version = pkm.game_version;
    file.version_number = pkm.mod_version;
    file.kind = pkm.word_20;
    file.replaceable = pkm.replaceable;
    file.preview_tag = pkm.content_id;
    file.preview_width = pkm.preview_width;
    file.preview_height = pkm.preview_height;
    file.preview = pkm.preview_bgra;
    file.name = pkm.title;
    file.author = pkm.author;
    file.description = pkm.description;
    file.entries.reserve(pkm.entries.size());
    for (const std::string& name : pkm.entries) {
        // An entry's content is its own name, stored raw, so what is read back tells which entry
        // it came from.
        datagen::add_entry(file, name, std::string_view(name), datagen::EntryStorage::Raw);
    }
    return datagen::write_package(file);
}

mods::ModFile mod_file_of_bytes(std::string name, const std::vector<std::uint8_t>& bytes) {
    return mods::ModFile{std::move(name), formats::memory_package_source(bytes)};
}

mods::ModFile mod_file(std::string name, const ModPkm& pkm) {
    return mod_file_of_bytes(std::move(name), write_mod_pkm(pkm));
}

}  // namespace hm::testkit

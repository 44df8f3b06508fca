// Writer of .pkm mod packages with a chosen table of contents, for the tests,
// benchmarks and fuzz seeds of the mod list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/mods/packages/mod_package.hpp"

namespace hm::testkit {

struct ModPkm {
    std::string title;
    std::string author;
    std::string description;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::vector<std::uint8_t> preview_bgra;  // written as given
    std::uint32_t game_version = 0x01000400;  // table-of-contents word at offset 8
    std::uint32_t mod_version = 1;            // offset 12
    std::uint32_t word_20 = 0;                // offset 20: not 0 marks a package that is no mod
    bool replaceable = false;                 // the byte at offset 24
    std::uint32_t content_id = 0;             // offset 25
    std::vector<std::string> entries;         // names; each entry holds its own name's bytes
};

// The whole package file.
std::vector<std::uint8_t> write_mod_pkm(const ModPkm& pkm);

// A scanned file holding the package, as scan_mod_packages gives it.
mods::ModFile mod_file(std::string name, const ModPkm& pkm);

// A scanned file holding the given bytes.
mods::ModFile mod_file_of_bytes(std::string name, const std::vector<std::uint8_t>& bytes);

}  // namespace hm::testkit

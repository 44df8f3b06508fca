// Finding the mod packages: the .pkm files of the data folder, each kept open
// so that only what is needed of it is ever read.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "hm/mods/packages/mod_package.hpp"

namespace hm::mods {

// The regular .pkm files (extension in any case) of the folder, in byte order
// of their names, each opened for reading: nothing of a file is read here, and
// what a ModFile costs does not grow with the file. An unlistable folder gives an empty list
// without a message. Skipped with a warning naming the file: a file that
// cannot be read, anything but a regular file (a link, a FIFO, a device), a
// file over kMaxModPackageBytes, and a name that cannot be a settings key.
// Names that differ only in case are kept, with one warning.
std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder);

// Whether a file stem can stand in a settings key and a save's path: no "=",
// "[", "]", control character or line break, which would break the settings
// file's lines.
bool is_usable_mod_name(std::string_view stem);

}  // namespace hm::mods

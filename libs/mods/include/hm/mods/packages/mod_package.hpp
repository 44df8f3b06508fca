// The records of installed mods: a scanned .pkm file, one mod with what its
// table of contents says, the list in load order, and what a save keeps of a mod.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hm/formats/pkg/package.hpp"

namespace hm::mods {

// A package file, shared by the scan's ModFile, the ModPackage built from it
// and the mounted packages: the scan keeps each file open and reads only its
// table of contents, and entries are read from the file when they are needed.
using PackageContents = formats::PackageSourceRef;

// One scanned file of the mod folder.
struct ModFile {
    std::string name;          // the file name without its last extension
    PackageContents contents;  // the file; never null in what the scan returns
};

// One installed mod.
struct ModPackage {
    std::string name;  // the file stem: the mod's identity in settings keys and saves
    std::string title;
    std::string author;
    std::string description;
    // Every entry name as stored, sorted byte-wise, without duplicates.
    std::vector<std::string> resources;
    // The names of the other mods that share a resource with this one, in list order.
    std::vector<std::string> conflicts;
    std::uint32_t preview_width = 0;  // 0 in either direction: no picture
    std::uint32_t preview_height = 0;
    std::vector<std::uint8_t> preview_pixels;  // width x height pixels of blue, green, red, alpha
    PackageContents data;                      // the package file
    // Every entry name normalised (backslash to slash, ASCII lower case),
    // sorted byte-wise without duplicates: the set that conflicts are found in.
    std::vector<std::string> resource_set;
    std::uint32_t game_version = 0;  // packed: major, minor, patch, tag from the high byte down
    std::uint32_t mod_version = 0;
    std::uint32_t content_id = 0;
    std::int32_t load_index = 0;  // the position in the load order
    bool enabled = false;
};

// The installed mods in load order: the mod at position i has load_index i.
struct ModList {
    std::vector<ModPackage> mods;
    // Set by the player's edits of the list; cleared when the mods are mounted.
    bool changed = false;
};

// What a save keeps of one enabled mod.
struct SavedModRecord {
    std::string title;
    std::string path;  // "WinData\<name>.pkm"
    std::uint32_t content_id = 0;
    std::uint32_t game_version = 0;
    std::uint32_t mod_version = 0;
    bool operator==(const SavedModRecord&) const = default;
};

// How a save's mod compares with the installed ones. The values are kept in
// saves' checks and dialogs as small integers.
enum class ModStatus : std::uint8_t {
    Installed = 0,       // installed and matching
    Missing = 1,         // no installed mod of that name
    OutOfDate = 2,       // recorded for a game older than 1.0.4
    VersionDiffers = 3,  // the mod's version differs
    Changed = 4,         // the package's content id differs
};

// The largest .pkm file that is listed, and the cap of a package unpacked from
// a downloaded archive.
inline constexpr std::uint64_t kMaxModPackageBytes = std::uint64_t{1} << 30;

// Defaults of the load index: a mod without a setting comes after every mod
// whose index is below this, in scan order.
inline constexpr std::int32_t kFirstDefaultLoadIndex = 0x3FFFFFFF;

// The packed game version 1.0.4, the oldest that a save's mod record may name.
inline constexpr std::uint32_t kOldestSavedGameVersion = 0x01000400;

}  // namespace hm::mods

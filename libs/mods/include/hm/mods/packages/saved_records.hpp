// What a save keeps of its mods, and the check of such a record against the
// installed mods when the save is loaded.
#pragma once

#include <span>
#include <vector>

#include "hm/mods/packages/mod_package.hpp"

namespace hm::mods {

// One record per enabled mod, in list order.
std::vector<SavedModRecord> saved_mod_records(std::span<const ModPackage> mods);

// The first installed mod whose name matches the record's file name ignoring
// ASCII case, tested in this order: missing, changed package, other mod
// version, recorded for a game older than 1.0.4.
ModStatus is_mod_installed(const ModList& list, const SavedModRecord& record);

}  // namespace hm::mods

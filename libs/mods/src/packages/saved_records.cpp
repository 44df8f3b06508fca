// The mod records of a save and their check against the installed mods.
#include "hm/mods/packages/saved_records.hpp"
#include "hm/core/names.hpp"

#include <string_view>


namespace hm::mods {
namespace {

// The record's file name without its directory and without every trailing
// ".pkm", then every trailing ".PKM"; a mixed-case ending stays.
std::string_view recorded_mod_name(std::string_view path) {
    if (const auto cut = path.find_last_of("\\/"); cut != std::string_view::npos) path.remove_prefix(cut + 1);
    while (path.ends_with(".pkm")) path.remove_suffix(4);
    while (path.ends_with(".PKM")) path.remove_suffix(4);
    return path;
}

}  // namespace

std::vector<SavedModRecord> saved_mod_records(std::span<const ModPackage> mods) {
    std::vector<SavedModRecord> records;
    for (const ModPackage& m : mods) {
        if (!m.enabled) continue;
        records.push_back(SavedModRecord{
            .title = m.title,
            .path = "WinData\\" + m.name + ".pkm",
            .content_id = m.content_id,
            .game_version = m.game_version,
            .mod_version = m.mod_version,
        });
    }
    return records;
}

ModStatus is_mod_installed(const ModList& list, const SavedModRecord& record) {
    const std::string_view name = recorded_mod_name(record.path);
    for (const ModPackage& m : list.mods) {
        if (!core::ascii_iequals(m.name, name)) continue;
        if (m.content_id != record.content_id) return ModStatus::Changed;
        if (m.mod_version != record.mod_version) return ModStatus::VersionDiffers;
        if (record.game_version < kOldestSavedGameVersion) return ModStatus::OutOfDate;
        return ModStatus::Installed;
    }
    return ModStatus::Missing;
}

}  // namespace hm::mods

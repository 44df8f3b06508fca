// The list of installed mods: building it from the scanned files and the
// settings, its load order, the conflicts between mods, and the player's edits.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hm/mods/packages/mod_package.hpp"
#include "hm/mods/packages/settings.hpp"

namespace hm::mods {

// Every file that parses as a package with a zero word at table-of-contents
// offset 20, disabled ones included, with the settings applied and in load
// order; `changed` is false. A file that does not parse is skipped with a
// warning and keeps its position for the default load index of the others.
ModList load_enabled_mods(std::span<const ModFile> files, const SettingsLookup& settings);

// Stable sort by load_index, renumbering 0..n-1, and every mod's conflicts
// found again.
void order_mods(ModList& list);

// The names of the mods other than the one at position i whose resource sets
// meet its own, in list order; empty when i is out of range.
std::vector<std::string> find_mod_conflicts(const ModList& list, std::size_t i);

// Exchanges two mods and renumbers; nothing when a == b or either is out of range.
void swap_mods(ModList& list, std::size_t a, std::size_t b);

// Reads every mod's enabled flag and load index from the settings again (the
// last confirmed choices), then orders the list. `changed` keeps its value.
void apply_mod_settings(ModList& list, const SettingsLookup& settings);

// Rebuilds the list after an install: the current mods that no new file
// replaces (same name, byte for byte), then the new files in their order,
// with the enabled flags and load indexes read from the settings again, so
// unconfirmed edits are dropped and new mods start disabled. `changed` is set
// when a reload is needed: the list had changed, a new file replaces an
// enabled mod, or the enabled names differ in order. No new files: nothing.
void merge_installed_mods(ModList& list, std::span<const ModFile> new_files, const SettingsLookup& settings);

// The names of the enabled mods in list order.
std::vector<std::string> enabled_mod_names(std::span<const ModPackage> mods);

// The enabled mods from the last in the list to the first: the mounting order,
// so that the first mod of the list is mounted last.
std::vector<std::reference_wrapper<const ModPackage>> enabled_mods_last_first(std::span<const ModPackage> mods);

// Whether two sorted, duplicate-free name sets share a name.
bool resource_sets_meet(std::span<const std::string> a, std::span<const std::string> b);

}  // namespace hm::mods

// The save store: saves are "<name>.sav" files in the Save folder of the user
// folder. Save names come from players and from the network, so every name is
// checked to be a plain file name before it becomes a path.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hm/formats/save/summary.hpp"

namespace hm::app {

// The Save folder of the user folder; none without a user folder.
std::optional<std::filesystem::path> save_dir();

// Refuses names that are empty, "." or "..", or that hold a path separator
// ('/' or '\') or a NUL character, with a message that says why.
std::expected<void, std::string> check_save_name(std::string_view name);

// "<name>.sav" in the save folder; the error is "no save folder" or the
// refusal of check_save_name.
std::expected<std::filesystem::path, std::string> save_file_path(std::string_view name);

// Deletes a save's file. Without a save folder it does nothing; a refused name
// or a failed delete (a missing file included) is logged as an error.
void delete_save(std::string_view name);

// A file of the save folder by the name the listing gave it (".sav" in the
// letter case it has), so that an action on a listed save touches that file
// and no other: "x.SAV" and "x.sav" are two saves. The name must count as a
// save's file name and be a plain name (check_save_name).
std::expected<std::filesystem::path, std::string> listed_save_path(std::string_view file_name);

// Deletes exactly the listed file; errors are logged as delete_save does.
void delete_listed_save(std::string_view file_name);

// Whether the save folder holds, now, a save of this name with its ".sav" in
// any letter case, the name compared without ASCII letter case either: a
// name that another save already answers to is never taken for a new one.
bool save_name_in_folder(std::string_view name);

// The largest save file any reader takes (the save dialogs, the headless
// tools, loading a game): a town of 4,000 citizens is about 2 MB, so 64 MiB
// leaves room for the largest towns while a stray or hostile file in the save
// folder cannot take the memory.
inline constexpr std::uint64_t kSaveFileLimit = 64ull << 20;

// The whole save file, at most kSaveFileLimit bytes; errors are the path's error or "{path}: {system error}"
// ("{path}: not a regular file" for a FIFO, a device or a folder).
std::expected<std::vector<std::uint8_t>, std::string> read_save_file(std::string_view name);

// Makes the save folder when needed and replaces the file through a temporary
// file, so an interrupted write never destroys the previous save of that name.
[[nodiscard]] std::expected<void, std::string> write_save_file(std::string_view name, std::span<const std::uint8_t> bytes);

// One entry of a listing of the save folder, or the error the listing gave.
using SaveFolderEntry = std::expected<std::filesystem::directory_entry, std::error_code>;

// The save folder's entries in the order the system lists them; empty when
// there is no save folder or it cannot be listed.
std::vector<SaveFolderEntry> list_save_folder();

// One line of the save list. The summary is absent when the file cannot be
// read or its summary section cannot be decoded.
struct SaveListEntry {
    std::string name;  // the file name without its last extension
    std::optional<formats::SaveSummary> summary;
    std::chrono::system_clock::time_point modified;  // never before 1970
    std::string file_name;  // the file's own name, ".sav" as it is written
};

// The list reads a save whole to check it before showing its summary; a
// larger file is listed without one.
inline constexpr std::uint64_t kSaveSummaryReadLimit = kSaveFileLimit;

// One entry of the save list, or none for a listing error and for an entry
// that is not a ".sav" file (in any letter case), whose name is not UTF-8 or
// that is not a regular file (a symbolic link to one counts as one). A save
// that cannot be read, is larger than kSaveSummaryReadLimit or cannot be
// decoded is still listed, without a summary, after a warning.
std::optional<SaveListEntry> read_save_summary(const SaveFolderEntry& entry);

// Every entry of the save folder that read_save_summary keeps, in listing order.
std::vector<SaveListEntry> list_saves();

}  // namespace hm::app

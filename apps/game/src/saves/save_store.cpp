// Save paths, reading, writing, deleting and listing save files.
#include "hm/app/saves/save_store.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "hm/app/platform/files.hpp"
#include "hm/app/platform/folders.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {
namespace {

// The delete functions compare errors with this text to pass over a missing folder without
// logging, so it must stay different from the other messages.
constexpr std::string_view kNoSaveFolder = "no save folder";

std::shared_ptr<spdlog::logger> store_log() { return core::logger("hollenmark::saves::save_store::native"); }

// Control characters shown as \xNN, so a hostile name cannot break a log line.
std::string printable(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as below
        // 0x20; as unsigned they pass through unchanged.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) out += fmt::format("\\x{:02x}", b);
        else out.push_back(c);
    }
    return out;
}

bool ends_with_sav(std::string_view file_name) {
    // More than four characters are asked for, so a file called just ".sav" is not a save and
    // cutting the ending off always leaves a name. "A.SAV" counts.
    return file_name.size() > 4 && core::ascii_lower(file_name.substr(file_name.size() - 4)) == ".sav";
}

}  // namespace

// Only builds the path; the folder may not exist until write_save_file creates it.
std::optional<std::filesystem::path> save_dir() {
    auto user = user_dir();
    if (!user) return std::nullopt;
    return *user / "Save";
}

// Keeps a name to one entry directly inside the save folder. NUL is refused because unlink takes a
// C string and would stop there, acting on a shorter name than the one checked.
std::expected<void, std::string> check_save_name(std::string_view name) {
    const char* reason = nullptr;
    if (name.empty()) reason = "it is empty";
    else if (name == "." || name == "..") reason = "it names a folder";
    else if (name.find_first_of("/\\") != std::string_view::npos) reason = "it holds a path separator";
    else if (name.find('\0') != std::string_view::npos) reason = "it holds a NUL character";
    if (reason == nullptr) return {};
    return std::unexpected(fmt::format("invalid save name \"{}\": {}", printable(name), reason));
}

// Takes the name without its ending: "town" gives "town.sav". With no save folder, that error
// comes before any complaint about the name.
std::expected<std::filesystem::path, std::string> save_file_path(std::string_view name) {
    auto dir = save_dir();
    if (!dir) return std::unexpected(std::string(kNoSaveFolder));
    if (auto ok = check_save_name(name); !ok) return std::unexpected(std::move(ok.error()));
    return *dir / fmt::format("{}.sav", name);
}

void delete_save(std::string_view name) {
    auto path = save_file_path(name);
    if (!path) {
        if (path.error() != kNoSaveFolder) store_log()->error("{}", path.error());
        return;
    }
    // unlink removes the entry itself, so a save that is a symbolic link loses the link and not
    // the file it points to.
    if (::unlink(path->c_str()) != 0) {
        store_log()->error("{}: {}", path->string(), std::error_code(errno, std::generic_category()).message());
    }
}

// For names as they stand in the folder, ending included. "Town.SAV" is kept as it is, where
// save_file_path would make "Town.SAV.sav" of it and miss the file.
std::expected<std::filesystem::path, std::string> listed_save_path(std::string_view file_name) {
    auto dir = save_dir();
    if (!dir) return std::unexpected(std::string(kNoSaveFolder));
    if (auto ok = check_save_name(file_name); !ok) return std::unexpected(std::move(ok.error()));
    if (!ends_with_sav(file_name))
        return std::unexpected(fmt::format("invalid save file \"{}\": it does not end in .sav", printable(file_name)));
    return *dir / std::string(file_name);
}

void delete_listed_save(std::string_view file_name) {
    auto path = listed_save_path(file_name);
    if (!path) {
        // As in delete_save, having no save folder means there is nothing to delete and is not
        // logged.
        if (path.error() != kNoSaveFolder) store_log()->error("{}", path.error());
        return;
    }
    if (::unlink(path->c_str()) != 0) {
        store_log()->error("{}: {}", path->string(), std::error_code(errno, std::generic_category()).message());
    }
}

// Scans the folder instead of testing one path, so that a name differing only in ASCII case is
// found: "town" matches "Town.SAV".
bool save_name_in_folder(std::string_view name) {
    const std::string want = core::ascii_lower(name);
    for (const SaveFolderEntry& entry : list_save_folder()) {
        if (!entry) continue;
        const std::string file_name = entry->path().filename().string();
        if (!ends_with_sav(file_name)) continue;
        if (core::ascii_lower(std::string_view(file_name).substr(0, file_name.size() - 4)) == want) return true;
    }
    return false;
}

std::expected<std::vector<std::uint8_t>, std::string> read_save_file(std::string_view name) {
    auto path = save_file_path(name);
    if (!path) return std::unexpected(std::move(path.error()));
    session::protect_from_recording(*path);  // no --record may overwrite a save being loaded
    // A FIFO or a device named like a save is refused rather than waited on.
    auto bytes = read_regular_file(*path, kSaveFileLimit);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", path->string(), bytes.error().message()));
    return std::move(*bytes);
}

std::expected<void, std::string> write_save_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    auto path = save_file_path(name);
    if (!path) return std::unexpected(std::move(path.error()));
    // A folder that cannot be made is not reported here; the write that follows then fails and
    // gives its own reason with the path.
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    if (auto written = write_file_atomic(*path, bytes, 0666); !written) {
        return std::unexpected(fmt::format("{}: {}", path->string(), written.error().message()));
    }
    return {};
}

// The entries come in the order the directory gives them, which is not sorted. No save folder, or
// one that cannot be opened, gives an empty list and no error.
std::vector<SaveFolderEntry> list_save_folder() {
    std::vector<SaveFolderEntry> out;
    auto dir = save_dir();
    if (!dir) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec);
    if (ec) return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // increment reports through ec instead of throwing, so ec is tested before the iterator is
        // read again.
        if (ec) break;
        out.emplace_back(*it);
    }
    // A failure part way through still shows as one entry, as the listing gave it.
    if (ec) out.emplace_back(std::unexpected(ec));
    return out;
}

// Nullopt means the entry is no save and is left out of the list. A save whose contents cannot be
// read is still returned, without a summary, so it can be shown and deleted.
std::optional<SaveListEntry> read_save_summary(const SaveFolderEntry& entry) {
    if (!entry) return std::nullopt;
    const std::filesystem::path& path = entry->path();
    const std::string file_name = path.filename().string();
    if (!ends_with_sav(file_name)) return std::nullopt;
    std::string name = file_name.substr(0, file_name.size() - 4);
    if (!core::is_valid_utf8(name)) return std::nullopt;
    // Only regular files (or links to them) are saves: reading a FIFO would
    // block the list and a device such as /dev/zero would never end.
    std::error_code type_error;
    if (!entry->is_regular_file(type_error)) return std::nullopt;

    // The file name is kept beside the name because the ending's case is lost from the latter, and
    // listed_save_path needs it exact.
    SaveListEntry out{std::move(name), std::nullopt, {}, file_name};
    std::error_code ec;
    const auto written = entry->last_write_time(ec);
    if (!ec) {
        const auto sys = std::chrono::file_clock::to_sys(written);
        // Times before 1970 are raised to the epoch, so a file dated 1969 lists as the start of
        // 1970.
        out.modified = std::max(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys),
                                std::chrono::system_clock::time_point{});
    }

    std::string reason;
    // Reading and decoding are tried in turn; whichever fails first leaves its reason for the
    // warning below, and only success of both sets the summary.
    if (auto bytes = read_regular_file(path, kSaveSummaryReadLimit); !bytes) {
        reason = bytes.error().message();
    } else if (auto summary = formats::save_read_summary(*bytes); !summary) {
        reason = summary.error().to_string();
    } else {
        out.summary = std::move(*summary);
    }
    if (!out.summary) store_log()->warn("{}: {}", path.string(), reason);
    return out;
}

// Keeps the folder's order, so a caller that wants the saves sorted must do that itself.
std::vector<SaveListEntry> list_saves() {
    std::vector<SaveListEntry> out;
    for (const auto& entry : list_save_folder()) {
        if (auto e = read_save_summary(entry)) out.push_back(std::move(*e));
    }
    return out;
}

}  // namespace hm::app

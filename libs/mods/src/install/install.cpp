// Writing a download's packages into the data folder, all or nothing: every
// package is written and synced to a work file before any target changes, and
// the renames into place are undone when one of them fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "hm/core/text.hpp"
#include "hm/mods/install/install.hpp"

namespace hm::mods {
namespace {

namespace e = mod_site_error;
namespace fs = std::filesystem;

std::string errno_text(int error) { return std::system_category().message(error); }

ModSiteError write_error(std::string_view name, std::string_view why) {
    return e::CouldNotReach{fmt::format("could not write {}: {}", name, why)};
}

int system_rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Creates or truncates the work file, owner read and write only, and syncs
// it; 0 or the errno.
int write_work_file(const fs::path& path, std::span<const std::byte> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ::ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// The folder's entries made durable after the renames.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// A name that joined to the folder names a file directly in it, and that the
// folder scan would list under the same name.
bool is_plain_package_name(const fs::path& folder, std::string_view name) {
    const auto usable = pkm_file_name(name);
    if (!usable || *usable != name) return false;
    const fs::path joined = folder / std::string(name);
    return joined.filename() == fs::path(std::string(name)) && joined.parent_path() == folder;
}

struct Placement {
    fs::path target;
    fs::path work;
    fs::path aside;        // where a replaced file waits
    bool work_written = false;
    bool had_old = false;  // a file was there and is now at `aside`
    bool placed = false;   // the work file is at `target`
};

// Puts the folder back: placed packages out, replaced files back, work files gone.
void undo(std::vector<Placement>& placements, const InstallFileOps& ops) {
    std::error_code ec;
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        if (it->placed && !it->had_old) fs::remove(it->target, ec);
        if (it->had_old) (void)ops.rename(it->aside, it->target);
        if (it->work_written && !it->placed) fs::remove(it->work, ec);
    }
}

}  // namespace

std::expected<std::vector<fs::path>, ModSiteError> install_packages(const fs::path& folder,
                                                                   const std::vector<UnpackedPackage>& packages,
                                                                   const InstallFileOps& ops_in) {
    InstallFileOps ops = ops_in;
    if (!ops.rename) ops.rename = system_rename;

    // Every name is checked before the folder is touched.
    std::set<std::string> seen;
    for (const UnpackedPackage& p : packages) {
        if (!is_plain_package_name(folder, p.name)) {
            return std::unexpected(
                e::Unexpected{fmt::format("{} cannot be a mod package's file name", core::debug_quoted(p.name))});
        }
        if (!seen.insert(core::ascii_lower(p.name)).second) {
            return std::unexpected(e::Unexpected{fmt::format("{} comes twice in the download", p.name)});
        }
        struct stat st {};
        if (::lstat((folder / p.name).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return std::unexpected(write_error(p.name, "something other than a file is in its place"));
        }
    }

    std::vector<Placement> placements;
    placements.reserve(packages.size());
    for (const UnpackedPackage& p : packages) {
        placements.push_back({folder / p.name, folder / fmt::format(".{}.download", p.name),
                              folder / fmt::format(".{}.replaced", p.name)});
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
        Placement& at = placements[i];
        at.work_written = true;  // a failed write may leave a part
        if (const int error = write_work_file(at.work, packages[i].bytes); error != 0) {
            undo(placements, ops);
            return std::unexpected(write_error(packages[i].name, errno_text(error)));
        }
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
        Placement& at = placements[i];
        struct stat st {};
        if (::lstat(at.target.c_str(), &st) == 0) {
            if (const int error = ops.rename(at.target, at.aside); error != 0) {
                undo(placements, ops);
                return std::unexpected(write_error(packages[i].name, errno_text(error)));
            }
            at.had_old = true;
        }
        if (const int error = ops.rename(at.work, at.target); error != 0) {
            undo(placements, ops);
            return std::unexpected(write_error(packages[i].name, errno_text(error)));
        }
        at.placed = true;
    }
    std::vector<fs::path> written;
    written.reserve(placements.size());
    std::error_code ec;
    for (const Placement& at : placements) {
        if (at.had_old) fs::remove(at.aside, ec);
        written.push_back(at.target);
    }
    sync_folder(folder);
    return written;
}

}  // namespace hm::mods

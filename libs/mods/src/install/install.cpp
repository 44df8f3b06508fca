// Writing a download's packages into the data folder, all or nothing: every
// package is streamed into a work file and synced before any target changes,
// the renames into place are undone when one of them fails, and the work files
// of an install that does not finish are removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/text.hpp"
#include "hm/mods/install/install.hpp"

namespace hm::mods {
namespace {

namespace e = mod_site_error;
namespace fs = std::filesystem;

std::string errno_text(int error) { return std::system_category().message(error); }

ModSiteError write_error(std::string_view name, std::string_view why) {
    return e::CouldNotInstall{fmt::format("could not write {}: {}", name, why)};
}

int system_rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

long system_write(int fd, std::span<const std::byte> bytes) { return ::write(fd, bytes.data(), bytes.size()); }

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

// Every byte written, or the errno.
int write_all(const InstallFileOps& ops, int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = ops.write(fd, bytes.subspan(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A file system that takes nothing and says no error would loop forever.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

struct PackageStaging::Staged {
    std::string name;
    fs::path target;
    fs::path work;
    fs::path aside;  // where a replaced file waits
    int fd = -1;     // the work file, kept open: it becomes the installed package's contents
    std::uint64_t size = 0;
    bool had_old = false;  // a file was there and is now at `aside`
    bool placed = false;   // the work file is at `target`
};

PackageStaging::PackageStaging(fs::path folder, InstallFileOps ops) : folder_(std::move(folder)), ops_(std::move(ops)) {
    if (!ops_.rename) ops_.rename = system_rename;
    if (!ops_.write) ops_.write = system_write;
}

PackageStaging::~PackageStaging() {
    if (!done_) undo();
    for (Staged& s : staged_) {
        if (s.fd >= 0) ::close(s.fd);
    }
}

void PackageStaging::undo() {
    std::error_code ec;
    for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
        if (it->placed && !it->had_old) fs::remove(it->target, ec);
        if (it->had_old) (void)ops_.rename(it->aside, it->target);
        if (!it->placed) fs::remove(it->work, ec);
    }
    done_ = true;
}

std::expected<void, ModSiteError> PackageStaging::expect(std::span<const UnpackedPackage> packages) {
    HM_ASSERT(staged_.empty() && expected_.empty(), "a staging takes one download");
    for (const UnpackedPackage& p : packages) {
        if (!is_plain_package_name(folder_, p.name)) {
            return std::unexpected(
                e::Unexpected{fmt::format("{} cannot be a mod package's file name", core::debug_quoted(p.name))});
        }
        if (!expected_.insert(core::ascii_lower(p.name)).second) {
            return std::unexpected(e::Unexpected{fmt::format("{} comes twice in the download", p.name)});
        }
        struct stat st {};
        if (::lstat((folder_ / p.name).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return std::unexpected(write_error(p.name, "something other than a file is in its place"));
        }
    }
    return {};
}

std::expected<void, ModSiteError> PackageStaging::begin_package(const UnpackedPackage& package) {
    HM_ASSERT(!open_ && !done_, "one package at a time, before the commit");
    HM_ASSERT(expected_.contains(core::ascii_lower(package.name)), "a package the staging was told of");
    Staged s{package.name, folder_ / package.name, folder_ / fmt::format(".{}.download", package.name),
             folder_ / fmt::format(".{}.replaced", package.name)};
    // Read and write: once in place, the same descriptor reads the package.
    s.fd = ::open(s.work.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = s.fd < 0 ? errno : (::fchmod(s.fd, 0600) == 0 ? 0 : errno);
    // A failed open may still have made the file; the undo removes it.
    staged_.push_back(std::move(s));
    if (error != 0) return std::unexpected(write_error(package.name, errno_text(error)));
    open_ = true;
    return {};
}

std::expected<void, ModSiteError> PackageStaging::append(std::span<const std::byte> bytes) {
    HM_ASSERT(open_, "bytes belong to a begun package");
    Staged& s = staged_.back();
    if (const int error = write_all(ops_, s.fd, bytes); error != 0) {
        return std::unexpected(write_error(s.name, errno_text(error)));
    }
    s.size += bytes.size();
    return {};
}

std::expected<void, ModSiteError> PackageStaging::end_package() {
    HM_ASSERT(open_, "a begun package ends");
    open_ = false;
    Staged& s = staged_.back();
    if (::fsync(s.fd) != 0) return std::unexpected(write_error(s.name, errno_text(errno)));
    return {};
}

std::expected<std::vector<ModFile>, ModSiteError> PackageStaging::commit() {
    HM_ASSERT(!open_ && !done_, "a staging commits once, with every package ended");
    for (Staged& s : staged_) {
        struct stat st {};
        if (::lstat(s.target.c_str(), &st) == 0) {
            if (const int error = ops_.rename(s.target, s.aside); error != 0) {
                undo();
                return std::unexpected(write_error(s.name, errno_text(error)));
            }
            s.had_old = true;
        }
        if (const int error = ops_.rename(s.work, s.target); error != 0) {
            undo();
            return std::unexpected(write_error(s.name, errno_text(error)));
        }
        s.placed = true;
    }
    done_ = true;
    std::error_code ec;
    std::vector<ModFile> installed;
    installed.reserve(staged_.size());
    for (Staged& s : staged_) {
        if (s.had_old) fs::remove(s.aside, ec);
        installed.push_back(ModFile{s.name.substr(0, s.name.size() - 4),
                                    formats::file_package_source(std::exchange(s.fd, -1), s.size)});
    }
    sync_folder(folder_);
    return installed;
}

std::expected<std::vector<ModFile>, ModSiteError> install_download(const fs::path& folder, std::string_view file_name,
                                                                   std::span<const std::byte> bytes,
                                                                   const InstallFileOps& ops) {
    PackageStaging staging(folder, ops);
    auto unpacked = extract_pkm_from_archive(file_name, bytes, staging);
    if (!unpacked) return std::unexpected(std::move(unpacked.error()));
    return staging.commit();
}

}  // namespace hm::mods

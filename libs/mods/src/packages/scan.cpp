// The scan of the data folder for mod packages. Mods come from the internet,
// so the folder's entries are outside input: only regular files are opened,
// each up to a cap, and a name that would break the settings file is refused.
#include "hm/mods/packages/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include "hm/core/log.hpp"
#include "hm/core/text.hpp"

namespace hm::mods {
namespace {

constexpr std::string_view kLogTarget = "hollenmark_mods";

bool is_pkm_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return core::ascii_lower(file_name.substr(dot + 1)) == "pkm";
}

// The path as it may go into a log line: control characters (C0, DEL, C1)
// and the Unicode line separators written as escapes, so a crafted file name
// cannot move the terminal's cursor or forge log lines.
std::string printable(const std::filesystem::path& path) {
    const std::string& in = path.native();
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        const auto next = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
        const auto third = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\x{:02x}", b);
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += fmt::format("\\u{:04x}", next);
            i += 1;
        } else if (b == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            out += fmt::format("\\u{:04x}", 0x2000 + third - 0x80);
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string os_error_text(int error) { return std::system_category().message(error); }

// The regular file, open for reading, or the warning's text after "path: ".
// The descriptor stays open with the contents: a file replaced or removed
// later (an install renames a new package onto the old) still reads as it
// was when it was listed.
std::expected<PackageContents, std::string> open_package_file(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO put in place of the file after the listing must not
    // block the open; O_NOFOLLOW: nor may a link put there.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ELOOP) return std::unexpected(std::string("not a regular file; skipped"));
        return std::unexpected(os_error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file; skipped"));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxModPackageBytes) {
        return std::unexpected(fmt::format("{} bytes, over the {} bytes a mod package may have; skipped", size,
                                           kMaxModPackageBytes));
    }
    // The size seen now is what may be read: a file that grows meanwhile
    // cannot pass the cap, one that shrinks reads as truncated.
    return formats::file_package_source(fd.release(), size);
}

// One warning for every scan that finds names equal but for ASCII case: on
// this file system they are two mods, but a save's record finds only the first.
void warn_case_clashes(const std::vector<ModFile>& files) {
    std::vector<std::pair<std::string, std::size_t>> lowered;
    lowered.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) lowered.emplace_back(core::ascii_lower(files[i].name), i);
    std::stable_sort(lowered.begin(), lowered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string names;
    for (std::size_t i = 0; i < lowered.size();) {
        std::size_t end = i + 1;
        while (end < lowered.size() && lowered[end].first == lowered[i].first) ++end;
        if (end - i > 1) {
            if (!names.empty()) names += "; ";
            for (std::size_t k = i; k < end; ++k) {
                if (k > i) names += ", ";
                names += files[lowered[k].second].name;
            }
        }
        i = end;
    }
    if (names.empty()) return;
    core::logger(kLogTarget)
        ->warn("mod names that differ only in case: {}; each is its own mod, but a save finds only the first", names);
}

}  // namespace

bool is_usable_mod_name(std::string_view stem) {
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const auto b = static_cast<unsigned char>(stem[i]);
        if (b < 0x20 || b == 0x7F || b == '=' || b == '[' || b == ']') return false;
        const auto next = i + 1 < stem.size() ? static_cast<unsigned char>(stem[i + 1]) : 0;
        // U+0080..U+009F (the C1 controls, NEL among them).
        if (b == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
        // U+2028 and U+2029, the line and paragraph separators.
        if (b == 0xE2 && next == 0x80 && i + 2 < stem.size()) {
            const auto last = static_cast<unsigned char>(stem[i + 2]);
            if (last == 0xA8 || last == 0xA9) return false;
        }
    }
    return true;
}

std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder) {
    std::vector<ModFile> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return files;

    struct Candidate {
        std::string file_name;
        std::filesystem::directory_entry entry;
    };
    std::vector<Candidate> candidates;
    // An entry that cannot be read ends the listing; what was listed is kept.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string file_name = it->path().filename().string();
        if (is_pkm_name(file_name)) candidates.push_back({std::move(file_name), *it});
    }
    // std::string compares its bytes as unsigned: upper case before lower case.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.file_name < b.file_name; });

    const auto log = core::logger(kLogTarget);
    for (const Candidate& c : candidates) {
        const std::string stem = c.file_name.substr(0, c.file_name.rfind('.'));
        if (stem.empty() || !core::is_valid_utf8(stem)) continue;
        const std::filesystem::path& path = c.entry.path();
        if (!is_usable_mod_name(stem)) {
            log->warn("{}: the name holds \"=\", \"[\", \"]\", a control character or a line break, which a "
                      "settings key cannot; skipped",
                      printable(path));
            continue;
        }
        // The listing's own type, without following a link: a device is never opened.
        std::error_code type_ec;
        const auto status = c.entry.symlink_status(type_ec);
        if (!type_ec && !std::filesystem::is_regular_file(status)) {
            log->warn("{}: not a regular file; skipped", printable(path));
            continue;
        }
        auto contents = open_package_file(path);
        if (!contents) {
            log->warn("{}: {}", printable(path), contents.error());
            continue;
        }
        files.push_back({stem, std::move(*contents)});
    }
    warn_case_clashes(files);
    return files;
}

}  // namespace hm::mods

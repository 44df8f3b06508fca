// The configuration, documents and user folders from the environment and from
// the desktop's user-dirs.dirs file.
#include "hm/app/platform/folders.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "hm/app/platform/files.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"

namespace hm::app {
namespace {

std::shared_ptr<spdlog::logger> folders_log() { return core::logger("hollenmark::platform::folders"); }

// An absolute folder from a variable read as raw bytes, as the system gives it.
std::optional<std::filesystem::path> absolute_env_folder(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> home_subfolder(const char* sub) {
    auto home = absolute_env_folder("HOME");
    if (!home) return std::nullopt;
    return *home / sub;
}

// The file is a few lines; anything far larger is not one.
constexpr std::uint64_t kUserDirsLimit = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

struct UserDirValue {
    std::optional<std::filesystem::path> folder;
    std::string refusal;  // why the value was not taken, when it was not
};

// A value as the file writes it: "$HOME/Path" or "/Path" in double quotes,
// with backslash escapes as in the shell that may source the file. Only a
// leading $HOME is expanded; any other expansion ($VAR, `command`) would mean
// something else to the shell, so such a value is refused, as is one that is
// not absolute or that leaves the home folder through "..".
UserDirValue parse_user_dir_value(std::string_view v) {
    if (v.empty() || v.front() != '"') return {std::nullopt, "the value is not in double quotes"};
    v.remove_prefix(1);
    bool from_home = false;
    if (v.starts_with("$HOME") && (v.size() == 5 || v[5] == '/' || v[5] == '"')) {
        from_home = true;
        v.remove_prefix(5);
    }
    std::string text;
    bool closed = false;
    std::size_t i = 0;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') {
            closed = true;
            ++i;
            break;
        }
        if (c == '\\' && i + 1 < v.size()) {
            text.push_back(v[++i]);
            continue;
        }
        if (c == '$' || c == '`') return {std::nullopt, "the value asks the shell for an expansion other than $HOME"};
        text.push_back(c);
    }
    if (!closed) return {std::nullopt, "the value lacks its closing quote"};
    for (; i < v.size() && is_blank(v[i]); ++i) {
    }
    if (i < v.size() && v[i] != '#') return {std::nullopt, "text follows the quoted value"};
    if (!from_home) {
        std::filesystem::path p(text);
        if (!p.is_absolute()) return {std::nullopt, "the value is neither absolute nor under $HOME"};
        return {p, {}};
    }
    const std::filesystem::path relative = std::filesystem::path(text).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return {std::nullopt, "the value leaves $HOME through \"..\""};
    }
    auto home = absolute_env_folder("HOME");
    if (!home) return {std::nullopt, "$HOME is not set to an absolute folder"};
    // "$HOME" alone is how the file turns a folder off: the home folder itself.
    return {relative.empty() ? *home : *home / relative, {}};
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs in the configuration folder; the last
// line that sets it counts, as when the shell sources the file.
std::optional<std::filesystem::path> user_dirs_documents() {
    const auto config = config_home();
    if (!config) return std::nullopt;
    const std::filesystem::path file = *config / "user-dirs.dirs";
    auto bytes = read_regular_file(file, kUserDirsLimit);
    if (!bytes) {
        if (bytes.error() != std::errc::no_such_file_or_directory) {
            folders_log()->warn("{}: {}", file.string(), bytes.error().message());
        }
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::optional<std::string_view> last;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
        if (line.starts_with(kKey)) last = line.substr(kKey.size());
    }
    if (!last) return std::nullopt;
    UserDirValue value = parse_user_dir_value(*last);
    if (!value.folder) {
        folders_log()->warn("{}: XDG_DOCUMENTS_DIR is not used: {}", file.string(), value.refusal);
    }
    return value.folder;
}

}  // namespace

std::optional<std::filesystem::path> config_home() {
    if (auto p = absolute_env_folder("XDG_CONFIG_HOME")) return p;
    return home_subfolder(".config");
}

std::optional<std::filesystem::path> documents_dir() {
    if (auto p = absolute_env_folder("XDG_DOCUMENTS_DIR")) return p;
    if (auto p = user_dirs_documents()) return p;
    return home_subfolder("Documents");
}

std::optional<std::filesystem::path> user_dir() {
    const auto v = core::program_env_var("USER_DIR");
    if (const auto* text = core::env_text(v)) {
        if (text->empty()) return std::nullopt;
        return std::filesystem::path(*text);
    }
    auto docs = documents_dir();
    const auto folder = docs ? std::optional(*docs / "Tarrowin") : std::nullopt;
    // A folder the player named and that is not used must not pass unseen:
    // the saves would go elsewhere. Said once for a value, as the folder is
    // asked for often.
    if (const auto* raw = std::get_if<core::EnvNotUnicode>(&v)) {
        static std::mutex lock;
        static std::string said;
        const std::lock_guard guard(lock);
        if (said != raw->raw) {
            said = raw->raw;
            folders_log()->warn("HOLLENMARK_USER_DIR is not UTF-8 text and is not used; the user folder is {}",
                                folder ? folder->string() : std::string("none"));
        }
    }
    return folder;
}

}  // namespace hm::app

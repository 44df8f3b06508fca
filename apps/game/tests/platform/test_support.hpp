// Test helpers shared by the application's module tests: a temporary folder,
// environment variables set for one test, and a capture of one log target.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "hm/core/log.hpp"

namespace hm::app::testing {

// Owns a new, uniquely named folder and deletes it with its contents at the end. It cannot be
// copied, as two owners would delete the same folder.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hm-app-test-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so the path is taken from the buffer only after the
        // call.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal without throwing, as an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (a value) or unsets (nullopt) variables, restoring them at the end. The
// folders of a test run never come from the real home: HOME and the XDG
// folders are always replaced, by default with nothing.
class ScopedEnv {
public:
    using Var = std::pair<std::string, std::optional<std::string>>;
    ScopedEnv(std::initializer_list<Var> vars) : ScopedEnv(std::vector<Var>(vars)) {}
    explicit ScopedEnv(std::vector<Var> vars) {
        // The caller's values are merged into this list: {"HOME", "/h"} sets HOME and leaves the
        // other five unset.
        std::vector<Var> all = {{"HOME", std::nullopt},
                                {"XDG_CONFIG_HOME", std::nullopt},
                                {"XDG_DOCUMENTS_DIR", std::nullopt},
                                {"HOLLENMARK_SETTINGS", std::nullopt},
                                {"HOLLENMARK_USER_DIR", std::nullopt},
                                {"HOLLENMARK_PROFILE", std::nullopt}};
        for (auto& v : vars) {
            bool replaced = false;
            for (auto& a : all) {
                if (a.first == v.first) {
                    a.second = v.second;
                    replaced = true;
                }
            }
            // A repeated name finds the entry added here and overrides it, so each name is saved
            // once, with its true old value.
            if (!replaced) all.push_back(v);
        }
        for (const auto& [name, value] : all) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before set() runs, because setenv() may invalidate the
            // pointer from getenv().
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The environment belongs to the whole process, so no other thread may use it during this
    // call.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    std::vector<Var> saved_;
};

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is the bare message without time or level prefix. It is a view into the
        // logger's data, so it must be copied.
        lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

// Records what one log target writes while it lives.
class LogCapture {
public:
    // Adds a sink beside those already there and leaves the logger's level alone, so messages
    // below that level are not captured.
    explicit LogCapture(std::string_view target) : logger_(core::logger(target)) {
        sink_ = std::make_shared<CaptureSink>();
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(logger_->sinks(), sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<LogLine>& lines() const { return sink_->lines; }
    void clear() { sink_->lines.clear(); }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<CaptureSink> sink_;
};

// Lowers the file size limit so that writes fail part way, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with EFBIG.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        // Only the soft limit is lowered, so the destructor can raise it again without special
        // rights.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

inline unsigned file_mode(const std::filesystem::path& p) {
    struct stat st {};
    // Gives 0 for a file that cannot be examined, the same as for one without permissions. Links
    // are followed.
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
    // A view and not a copy: the text must outlive the span.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string read_text(const std::filesystem::path& p) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Every name in a folder, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes the result comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace hm::app::testing

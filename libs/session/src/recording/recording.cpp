// The recording file: writing entries as lines, reading them back, and the
// command line's request to record.
#include "hm/session/recording.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/command_fields.hpp"

namespace hm::session {

namespace json {

template <>
struct Union<Entry> {
    static constexpr std::string_view name = "Entry";
};
template <>
struct Variant<entry::Start> {
    using T = entry::Start;
    static constexpr std::string_view key = "start";
    static constexpr std::string_view name = "Start";
    static constexpr VariantKind kind = VariantKind::Struct;
    static constexpr auto fields = std::tuple{Field{"engine", &T::engine}};
};
template <>
struct Variant<entry::Command> {
    using T = entry::Command;
    static constexpr std::string_view key = "command";
    static constexpr std::string_view name = "Command";
    static constexpr VariantKind kind = VariantKind::Struct;
    static constexpr auto fields = std::tuple{Field{"update", &T::update}, Field{"command", &T::command}};
};
template <>
struct Variant<entry::MenuPause> {
    using T = entry::MenuPause;
    static constexpr std::string_view key = "menu_pause";
    static constexpr std::string_view name = "MenuPause";
    static constexpr VariantKind kind = VariantKind::Struct;
    static constexpr auto fields = std::tuple{Field{"update", &T::update}, Field{"paused", &T::paused}};
};
template <>
struct Variant<entry::Digest> {
    using T = entry::Digest;
    static constexpr std::string_view key = "digest";
    static constexpr std::string_view name = "Digest";
    static constexpr VariantKind kind = VariantKind::Newtype;
    static constexpr auto fields = std::tuple{Field{"0", &T::digest}};
};

}  // namespace json

namespace {

constexpr std::size_t kWriteBuffer = 8192;

std::string system_error_text(int code) { return std::error_code(code, std::system_category()).message(); }

bool is_protected(const std::filesystem::path& path);

std::mutex g_failure_lock;
std::optional<std::string> g_failure;

// The first failure of the process's recording is the one its exit tells of.
void note_recording_failure(std::string text) {
    const std::lock_guard lock(g_failure_lock);
    if (!g_failure) g_failure = std::move(text);
}

// Writes into a temporary file beside the target and puts it in the
// target's place only when the recording closes whole: a run that fails to
// write, or that loaded the target after the recording began, leaves what
// stood there untouched.
class FileSink final : public RecordingSink {
public:
    FileSink(std::FILE* file, std::filesystem::path temporary, std::filesystem::path target)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)) {
        std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
    }
    ~FileSink() override {
        errno = 0;
        if (std::fflush(file_) != 0 && !failure_) failure_ = system_error_text(errno ? errno : EIO);
        if (std::fclose(file_) != 0 && !failure_) failure_ = system_error_text(errno ? errno : EIO);
        if (temporary_.empty()) {  // a device or a pipe, written as it is
            if (failure_) note_recording_failure(fmt::format("recording to {}: {}", target_.string(), *failure_));
            return;
        }
        if (!failure_ && is_protected(target_)) failure_ = "this run reads that file";
        if (!failure_) {
            std::error_code ec;
            std::filesystem::rename(temporary_, target_, ec);
            if (!ec) return;
            failure_ = ec.message();
        }
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        const auto& log = HM_LOGGER("hollenmark::gameplay::recording");
        HM_LOG(log, err, "recording to {}: {}; the file is left as it was", target_.string(), *failure_);
        note_recording_failure(fmt::format("recording to {}: {}", target_.string(), *failure_));
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    std::expected<void, std::string> write(std::string_view bytes) override {
        // After a failure the file is incomplete and is never put in place,
        // so nothing more is written to it.
        if (failure_) return std::unexpected(*failure_);
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return failed();
        return {};
    }
    std::expected<void, std::string> flush() override {
        if (failure_) return std::unexpected(*failure_);
        errno = 0;
        if (std::fflush(file_) != 0) return failed();
        return {};
    }

private:
    std::unexpected<std::string> failed() {
        std::string text = system_error_text(errno ? errno : EIO);
        if (!failure_) failure_ = text;
        return std::unexpected(std::move(text));
    }

    std::FILE* file_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::optional<std::string> failure_;  // the first write that failed
};

// Unicode White_Space, the characters that make a line blank.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned char c = p[i];
        char32_t cp;
        std::size_t len;
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else return false;  // no white space needs four bytes
        if (line.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!is_unicode_space(cp)) return false;
        i += len;
    }
    return true;
}

std::mutex g_request_lock;
std::optional<RecordRequest> g_request;

std::mutex g_protected_lock;
std::vector<std::filesystem::path> g_protected;

// Whether two paths name one file: the same device and inode when both
// exist, else the same normalised absolute path.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    const auto na = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const auto nb = std::filesystem::weakly_canonical(b, ec);
    return !ec && na == nb;
}

bool is_protected(const std::filesystem::path& path) {
    const std::lock_guard lock(g_protected_lock);
    for (const auto& kept : g_protected)
        if (same_file(path, kept)) return true;
    return false;
}

// Calls `line(number, text)` for each line that is not blank, numbered from
// 1: lines end at LF, a CR right before it is dropped, a last line without
// LF counts. Stops at the first line whose call answers false.
template <class F>
void for_each_line(std::string_view text, F&& line) {
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto lf = text.find('\n');
        std::string_view one = text.substr(0, lf);
        if (lf != std::string_view::npos && !one.empty() && one.back() == '\r') one.remove_suffix(1);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (is_blank(one)) continue;
        if (!line(number, one)) return;
    }
}

std::uint64_t parse_every(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
    return n;
}

}  // namespace

void protect_from_recording(const std::filesystem::path& path) {
    if (is_protected(path)) return;  // a save loaded again and again is kept once
    const std::lock_guard lock(g_protected_lock);
    g_protected.push_back(path);
}

void clear_recording_protection() {
    const std::lock_guard lock(g_protected_lock);
    g_protected.clear();
}

std::expected<std::unique_ptr<RecordingSink>, std::string> create_recording_file(const std::filesystem::path& path) {
    if (is_protected(path)) return std::unexpected("this run reads that file");
    // A folder, or a file that could not be replaced, is refused now rather
    // than when the recording closes.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::status(path, ec))) return std::unexpected(system_error_text(EISDIR));
    // A link keeps pointing where it did: the file it names is the one replaced.
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target = std::move(resolved);
    }
    // A device or a pipe (/dev/stdout, a FIFO a reader waits on) is written
    // as it is: there is no file to replace, and no folder of its own to hold
    // a temporary one. A pipe without a reader is refused, not waited on.
    if (const auto kind = std::filesystem::status(path, ec).type();
        !ec && kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::not_found) {
        errno = 0;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::unexpected(system_error_text(errno ? errno : EIO));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::FILE* f = ::fdopen(fd, "wb");
        if (!f) {
            const int error = errno ? errno : EIO;
            ::close(fd);
            return std::unexpected(system_error_text(error));
        }
        return std::make_unique<FileSink>(f, std::filesystem::path(), path);
    }
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    errno = 0;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // made for its owner alone
    if (fd < 0) return std::unexpected(system_error_text(errno ? errno : EIO));
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int error = errno ? errno : EIO;
        ::close(fd);
        ::unlink(name.c_str());
        return std::unexpected(system_error_text(error));
    }
    return std::make_unique<FileSink>(f, std::filesystem::path(name), target);
}

Recording recording_open(std::unique_ptr<RecordingSink> writer, std::string_view engine,
                         std::uint64_t digest_interval) {
    Recording r{std::move(writer), digest_interval};
    recording_write_entry(r, entry::Start{std::string(engine)});
    return r;
}

std::string entry_json(const Entry& e) {
    std::string out;
    out.reserve(128);
    json::write_value(out, e);
    return out;
}

void recording_write_entry(Recording& recording, const Entry& e) {
    // After the first failed write the recording is lost; one line says so,
    // not one per update for the rest of the run.
    if (recording.failed) return;
    std::string line = entry_json(e);
    line += '\n';
    // The whole line goes to the writer in one write and is flushed at once,
    // so no finished line waits in the buffer.
    auto written = recording.writer->write(line);
    if (written) written = recording.writer->flush();
    if (!written) {
        recording.failed = true;
        const auto& log = HM_LOGGER("hollenmark_session::recording");
        HM_LOG(log, err, "recording: {}; nothing more is recorded", written.error());
    }
}

void recording_write_command(Recording& recording, std::uint64_t update, const sim::PlayerCommand& command) {
    recording_write_entry(recording, entry::Command{update, command});
}

void recording_write_digest(Recording& recording, const sim::Digest& digest) {
    recording_write_entry(recording, entry::Digest{digest});
}

bool recording_digest_due(const Recording& recording, std::uint64_t update_counter) {
    return recording.digest_interval != 0 && update_counter % recording.digest_interval == 0;
}

Entry menu_pause_entry(std::uint64_t update_counter, bool paused) {
    return entry::MenuPause{update_counter == 0 ? 0 : update_counter - 1, paused};
}

std::expected<Entry, std::string> read_recording_entry(std::string_view line) {
    Entry e;
    std::string error;
    if (!json::read_document(line, e, error)) return std::unexpected(std::move(error));
    return e;
}

std::optional<std::uint64_t> entry_update(const Entry& e) {
    if (const auto* c = std::get_if<entry::Command>(&e)) return c->update;
    if (const auto* p = std::get_if<entry::MenuPause>(&e)) return p->update;
    if (const auto* d = std::get_if<entry::Digest>(&e)) return d->digest.update;
    return std::nullopt;
}

RecordingRead read_recording(std::string_view text) {
    RecordingRead result;
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        auto e = read_recording_entry(line);
        if (!e) {
            // The entries before the bad line stay usable: a recording cut
            // short by a crash keeps everything up to its last whole line.
            result.error = "line " + std::to_string(number) + ": " + e.error();
            return false;
        }
        result.entries.push_back(std::move(*e));
        result.lines.push_back(number);
        return true;
    });
    return result;
}

std::expected<RecordedInput, std::string> read_recording_file(std::string_view text, std::uint32_t players,
                                                              std::uint64_t delay, bool keep_menu_pauses) {
    // Sharing out among no players would divide by zero.
    if (players == 0) return std::unexpected("a recording is shared out among at least one player");
    RecordedInput input;
    input.queues.resize(players);
    std::uint64_t gestures = 0;
    std::uint32_t current = 0;
    std::optional<std::string> error;
    const auto saturating_add = [](std::uint64_t a, std::uint64_t b) {
        return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
    };
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        auto e = read_recording_entry(line);
        if (!e) {
            error = fmt::format("line {}: {}", number, e.error());
            return false;
        }
        // A hostile update far ahead (a digest's 2^32 - 1 as much as a
        // command's 2^64 - 1) would make a replay run for weeks.
        if (const auto u = entry_update(*e); u && *u > kUpdateLimit) {
            error = fmt::format("line {}: update {} is beyond the run", number, *u);
            return false;
        }
        if (auto* c = std::get_if<entry::Command>(&*e)) {
            if (std::holds_alternative<sim::player_command::StartTool>(c->command)) {
                current = static_cast<std::uint32_t>(gestures % players);
                ++gestures;
            }
            input.last_update = std::max(input.last_update, saturating_add(saturating_add(c->update, delay), 1));
            input.queues[current].push_back(RecordedItem{c->update, std::move(c->command)});
        } else if (const auto* p = std::get_if<entry::MenuPause>(&*e)) {
            if (keep_menu_pauses) input.queues[0].push_back(RecordedItem{p->update, p->paused});
        } else if (const auto* d = std::get_if<entry::Digest>(&*e)) {
            input.digests[d->digest.update] = d->digest;
            input.last_update = std::max<std::uint64_t>(input.last_update, d->digest.update);
        }
        return true;
    });
    if (error) return std::unexpected(std::move(*error));
    return input;
}

std::optional<RecordRequest> record_request_from_args(std::span<const std::string_view> args) {
    // Each option takes the argument after its first appearance.
    auto value_of = [&](std::string_view option) -> std::optional<std::string_view> {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == option) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
        }
        return std::nullopt;
    };
    const auto path = value_of("--record");
    if (!path) return std::nullopt;
    const auto every = value_of("--record-every");
    return RecordRequest{std::string(*path), every ? parse_every(*every) : 0};
}

void install_record_request(std::span<const std::string_view> args) {
    if (auto request = record_request_from_args(args)) set_record_request(std::move(request));
}

void set_record_request(std::optional<RecordRequest> request) {
    const std::lock_guard lock(g_request_lock);
    g_request = std::move(request);
}

std::optional<RecordRequest> take_record_request() {
    const std::lock_guard lock(g_request_lock);
    return std::exchange(g_request, std::nullopt);
}

std::optional<Recording> open_requested_recording(std::string_view engine) {
    auto request = take_record_request();
    if (!request) return std::nullopt;
    const auto& log = HM_LOGGER("hollenmark::gameplay::recording");
    auto file = create_recording_file(std::filesystem::path(request->path));
    if (!file) {
        HM_LOG(log, err, "recording to {}: {}", request->path, file.error());
        note_recording_failure(fmt::format("recording to {}: {}", request->path, file.error()));
        return std::nullopt;
    }
    HM_LOG(log, info, "recording to {}", request->path);
    return recording_open(std::move(*file), engine, request->every);
}

std::optional<std::string> recording_failure() {
    const std::lock_guard lock(g_failure_lock);
    return g_failure;
}

void clear_recording_failure() {
    const std::lock_guard lock(g_failure_lock);
    g_failure.reset();
}

}  // namespace hm::session

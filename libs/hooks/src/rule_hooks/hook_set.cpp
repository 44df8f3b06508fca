// The Hooks folder's files, their fingerprint, and the set of loaded hooks.
#include "hm/hooks/rule_hooks/hook_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::hooks {

namespace {

// Finds the hook modules in a folder, reads them within a size limit, and turns them into hooks
// that run after a game step. load_hooks_dir produces a byte-sorted list of names and contents,
// and both hooks_crc32 and instantiate_rule_hooks take such a list in the order given. That order
// matters: it decides the checksum and the order in which run_rule_hooks_after_iteration calls the
// hooks. Files that cannot be read are left out here, while a module that fails to load makes the
// whole set fail.
std::shared_ptr<spdlog::logger> files_log() { return core::logger("hollenmark::platform::rule_hooks"); }

enum class ReadOutcome { Read, Failed, NotRegular, TooLarge };

// A regular file of at most `limit` bytes. Opening does not wait, so a pipe
// without a writer is refused at once instead of blocking the game.
ReadOutcome read_hook_file(const std::filesystem::path& path, std::uint64_t limit, std::vector<std::uint8_t>& out,
                           bool& is_folder) {
    is_folder = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ReadOutcome::Failed;
    struct stat st {};
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        is_folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return ReadOutcome::NotRegular;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return ReadOutcome::TooLarge;
    }
    out.clear();
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is tried again.
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        // The file may grow while it is read: the bound holds for what is read.
        if (static_cast<std::uint64_t>(n) > limit - out.size()) {
            ::close(fd);
            return ReadOutcome::TooLarge;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return ReadOutcome::Read;
}

// harvest.wasm and a.b.wasm, not harvest.WASM, .wasm or harvest.wasm.txt.
bool has_wasm_extension(const std::string& name) {
    // A dot at position 0 is refused, so an accepted name has at least one character before the
    // extension.
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "wasm") == 0;
}

}  // namespace

std::vector<RuleHookFile> load_hooks_dir(const std::filesystem::path& folder) {
    std::vector<RuleHookFile> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A missing or unreadable folder gives an empty list, the same as a folder without hooks.
    if (ec) return files;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().native();
        if (has_wasm_extension(name)) names.push_back(std::move(name));
    }
    // Byte order, so Zebra.wasm comes before apple.wasm on every machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        RuleHookFile f;
        bool is_folder = false;
        const ReadOutcome outcome = read_hook_file(folder / name, kHookFileBytes, f.contents, is_folder);
        if (outcome != ReadOutcome::Read) {
            auto log = files_log();
            // Folders whose name ends in .wasm and files that fail to open or read are left out
            // without a log line.
            if (outcome == ReadOutcome::NotRegular && !is_folder)
                HM_LOG(log, warn, "rule hooks: {} is not a regular file; it is left out", (folder / name).string());
            if (outcome == ReadOutcome::TooLarge)
                HM_LOG(log, warn, "rule hooks: {} is larger than {} bytes; it is left out", (folder / name).string(),
                       kHookFileBytes);
            continue;
        }
        // The 5 characters cut off are ".wasm", which has_wasm_extension has checked:
        // "harvest.wasm" has 12, so the stem is the first 7.
        const std::string_view stem(name.data(), name.size() - 5);
        f.name = utf8_lossy({reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()});
        files.push_back(std::move(f));
    }
    return files;
}

std::uint32_t hooks_crc32(std::span<const RuleHookFile> files) {
    // No hooks give 0 as the fingerprint.
    if (files.empty()) return 0;
    std::uint32_t crc = 0;
    for (const RuleHookFile& f : files) {
        crc = core::crc32_update(crc, {reinterpret_cast<const std::uint8_t*>(f.name.data()), f.name.size()});
        // The length goes in as 8 bytes, lowest first, whatever the machine's byte order: 300
        // bytes of contents give 2C 01 and then six zeros.
        std::uint8_t size[8];
        std::uint64_t n = f.contents.size();
        for (std::uint8_t& b : size) {
            b = static_cast<std::uint8_t>(n & 0xFF);
            n >>= 8;
        }
        crc = core::crc32_update(crc, size);
        crc = core::crc32_update(crc, f.contents);
    }
    return crc;
}

std::expected<std::vector<RuleHook>, std::string> instantiate_rule_hooks(std::span<const RuleHookFile> files) {
    std::vector<RuleHook> hooks;
    hooks.reserve(files.size());
    for (const RuleHookFile& f : files) {
        auto hook = load_rule_hook(f.name, f.contents);
        // The first hook that fails ends the loading; the hooks loaded before it are destroyed
        // with the vector.
        if (!hook) return std::unexpected(std::move(hook.error()));
        hooks.push_back(std::move(*hook));
    }
    return hooks;
}

void run_rule_hooks_after_iteration(std::vector<RuleHook>& hooks, sim::HookTownView& view) {
    // The hooks share the view's random generator, so the draws of an earlier hook change what a
    // later one gets.
    for (RuleHook& hook : hooks) run_one_rule_hook(hook, view);
}

}  // namespace hm::hooks

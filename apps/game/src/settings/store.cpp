// Where the settings file is, and reading and writing it whole.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>

#include "hm/app/platform/files.hpp"
#include "hm/app/platform/folders.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"

namespace hm::app {

std::optional<std::filesystem::path> settings_path() {
    const auto v = core::program_env_var("SETTINGS");
    if (const auto* text = core::env_text(v)) {
        if (text->empty()) return std::nullopt;
        return std::filesystem::path(*text);
    }
    auto config = config_home();
    if (!config) return std::nullopt;
    return *config / "tarrowin-wasm" / "settings.txt";
}

namespace {

// Moves a settings file that could not be read to the first free name
// "<file>.unreadable", "<file>.unreadable-1", ..., so that the next store
// cannot destroy the settings, unknown keys and secrets it may still hold.
// When it cannot be moved, the store is kept from writing over it.
void keep_aside(Settings& store, const std::filesystem::path& path, const std::string& reason) {
    const auto log = core::logger("hollenmark::settings::storage");
    std::error_code ec;
    for (int i = 0; i < 100; ++i) {
        std::filesystem::path aside = path;
        aside += i == 0 ? std::string(".unreadable") : ".unreadable-" + std::to_string(i);
        if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            log->warn("{}: {}; kept as {}, the settings start from their defaults", path.string(), reason,
                      aside.string());
            return;
        }
        ec = std::error_code(errno, std::generic_category());
        break;
    }
    store.persist = false;
    log->warn("{}: {}; it could not be kept aside ({}), so the settings will not be written in this run",
              path.string(), reason, ec ? ec.message() : std::string("no free name"));
}

}  // namespace

void settings_read_file(Settings& store) {
    store.entries.clear();
    const auto path = settings_path();
    if (!path) return;
    // A regular file under the cap only: a FIFO would block the game before
    // its first frame, and a link to a device could be read for ever.
    const auto bytes = read_regular_file(*path, kSettingsFileLimit);
    if (!bytes) {
        // No file can be there (the first start, or a folder on the path is a
        // file): nothing can be lost.
        const bool absent =
            bytes.error() == std::errc::no_such_file_or_directory || bytes.error() == std::errc::not_a_directory;
        if (!absent) keep_aside(store, *path, bytes.error().message());
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!core::is_valid_utf8(text)) {
        keep_aside(store, *path, "not UTF-8 text");
        return;
    }
    settings_parse_text(store, text);
}

std::expected<void, std::string> settings_store(const Settings& store) {
    if (!store.persist) return {};
    const SettingsFileText file = settings_file_text(store);
    const auto path = settings_path();
    if (!path) return {};
    const auto log = core::logger("hollenmark::settings::storage");
    if (file.skipped > 0) {
        // Only the count: a value may be a secret.
        log->warn("{}: {} entries left out, their key or value holds a line break", path->string(), file.skipped);
    }
    if (path->has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path->parent_path(), ignored);
    }
    const auto bytes = std::as_bytes(std::span(file.text));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (auto written = write_file_atomic(*path, data, 0600); !written) {
        std::string failure = path->string() + ": " + written.error().message();
        log->warn("{}", failure);
        return std::unexpected(std::move(failure));
    }
    return {};
}

}  // namespace hm::app

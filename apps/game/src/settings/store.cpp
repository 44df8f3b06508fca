// Where the settings file is, and reading and writing it whole.
#include <cstdint>
#include <span>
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

void settings_read_file(Settings& store) {
    store.entries.clear();
    const auto path = settings_path();
    if (!path) return;
    const auto bytes = read_whole_file(*path);
    if (!bytes) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!core::is_valid_utf8(text)) return;
    settings_parse_text(store, text);
}

void settings_store(const Settings& store) {
    if (!store.persist) return;
    const SettingsFileText file = settings_file_text(store);
    const auto path = settings_path();
    if (!path) return;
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
        log->warn("{}: {}", path->string(), written.error().message());
    }
}

}  // namespace hm::app

// The configuration, documents and user folders from the environment.
#include "hm/app/platform/folders.hpp"

#include <cstdlib>
#include <variant>

#include "hm/core/env.hpp"

namespace hm::app {
namespace {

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

}  // namespace

std::optional<std::filesystem::path> config_home() {
    if (auto p = absolute_env_folder("XDG_CONFIG_HOME")) return p;
    return home_subfolder(".config");
}

std::optional<std::filesystem::path> documents_dir() {
    if (auto p = absolute_env_folder("XDG_DOCUMENTS_DIR")) return p;
    return home_subfolder("Documents");
}

std::optional<std::filesystem::path> user_dir() {
    const auto v = core::program_env_var("USER_DIR");
    if (const auto* text = core::env_text(v)) {
        if (text->empty()) return std::nullopt;
        return std::filesystem::path(*text);
    }
    auto docs = documents_dir();
    if (!docs) return std::nullopt;
    return *docs / "Tarrowin";
}

}  // namespace hm::app

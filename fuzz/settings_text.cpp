// Fuzz target: the settings file's text. Parsing never fails, and every entry
// it yields is written back and reads back as itself, so a rewrite of the file
// keeps every key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hm/app/settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hm::app::Settings store;
    hm::app::settings_parse_text(store, text);

    const auto file = hm::app::settings_file_text(store);
    if (file.skipped != 0) std::abort();
    hm::app::Settings again;
    hm::app::settings_parse_text(again, file.text);
    if (again.entries != store.entries) std::abort();

    for (const auto& [key, value] : store.entries) {
        std::int32_t n = 0;
        bool b = false;
        hm::app::settings_get_int(store, key, "", n);
        hm::app::settings_get_bool(store, "", key, b);
        if (auto s = hm::app::settings_get_string(store, key, "")) {
            if (s->empty() || hm::app::trim_white_space(*s) != *s) std::abort();
        }
    }
    return 0;
}

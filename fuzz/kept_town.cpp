// Fuzzes the readers of the kept-town store's text files (the update number
// and the record that ties a town to its room): whatever they accept must
// write back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "hm/core/assert.hpp"
#include "hm/net/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto update = hm::net::parse_update_text(text)) {
        HM_ASSERT(hm::net::parse_update_text(fmt::format("{}", *update)) == update, "an update number reads back");
    }
    if (const auto record = hm::net::parse_keep_record(text)) {
        HM_ASSERT(hm::net::parse_keep_record(hm::net::format_keep_record(*record)) == record,
                  "a keep record reads back");
    }
    return 0;
}

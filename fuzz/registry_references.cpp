// Fuzzes the registry's reference scan, which reads every resource reachable
// from the root lists at start-up: the whole input is one resource's bytes.
// Checks what any result must satisfy: each text has a head of at least five
// characters ending in ".rsc", only the allowed characters, and the records
// found do not overlap, so their texts together fit in the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "hm/core/text.hpp"
#include "hm/formats/registry/registry.hpp"

using namespace hm::formats;

namespace {

bool allowed(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    return c != '\0' && std::string_view(" _-.\\/:()'&").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto refs = registry_parse_references(std::span<const std::uint8_t>(data, size));
    std::size_t total = 0;
    for (const std::string& r : refs) {
        const std::string_view head = std::string_view(r).substr(0, r.find(':'));
        if (head.size() < 5 || hm::core::ascii_lower(head.substr(head.size() - 4)) != ".rsc") std::abort();
        for (char c : r) {
            if (!allowed(c)) std::abort();
        }
        total += 5 + r.size();
    }
    if (total > size) std::abort();
    return 0;
}

// The random keys of the name maps.
#include "hm/ui/resources/keyed_hash.hpp"

#include <random>

namespace hm::ui {

const std::array<std::uint64_t, 2>& process_hash_keys() {
    static const std::array<std::uint64_t, 2> keys = [] {
        std::random_device device;
        const auto word = [&] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };
        return std::array<std::uint64_t, 2>{word(), word()};
    }();
    return keys;
}

}  // namespace hm::ui

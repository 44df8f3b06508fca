// SipHash and the random keys of the name maps.
#include "hm/ui/resources/keyed_hash.hpp"

#include <random>

namespace hm::ui {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m, int c) {
        v3 ^= m;
        for (int i = 0; i < c; ++i) round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c, int d) {
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
        s.absorb(m, c);
    }
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    for (std::size_t i = full; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - full));
    s.absorb(last, c);
    s.v2 ^= 0xFF;
    for (int i = 0; i < d; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const std::array<std::uint64_t, 2>& process_hash_keys() {
    static const std::array<std::uint64_t, 2> keys = [] {
        std::random_device device;
        const auto word = [&] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };
        return std::array<std::uint64_t, 2>{word(), word()};
    }();
    return keys;
}

}  // namespace hm::ui

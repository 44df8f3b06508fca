// SipHash, whole and streamed.
#include "hm/core/siphash.hpp"

namespace hm::core {
namespace {

// `b` must be 1 to 63, since a shift by 64 is undefined.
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
    // The word enters v3 before the rounds and v0 after them; both the whole and the streamed hash
    // go through here, which keeps their digests equal.
    void absorb(std::uint64_t m, int c) {
        v3 ^= m;
        for (int i = 0; i < c; ++i) round();
        v0 ^= m;
    }
    std::uint64_t finish(std::uint64_t last, int c, int d) {
        absorb(last, c);
        v2 ^= 0xFF;
        for (int i = 0; i < d; ++i) round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

State initial(std::uint64_t k0, std::uint64_t k1) {
    return State{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                 k1 ^ 0x7465646279746573ull};
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c, int d) {
    State s = initial(k0, k1);
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
        s.absorb(m, c);
    }
    // The last word carries the length modulo 256 in its top byte and the zero to seven leftover
    // bytes below. For 10 bytes, `full` is 8, bytes 8 and 9 fill the low 16 bits and 10 sits at
    // the top. A length divisible by eight still gets this word.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    for (std::size_t i = full; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - full));
    return s.finish(last, c, d);
}

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) {
    const State s = initial(k0, k1);
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        // The total length also gives the place in the word: the eleventh byte arrives with
        // length_ 10 and is shifted by 16 bits.
        tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
        ++length_;
        if (length_ % 8 == 0) {
            State s{v0_, v1_, v2_, v3_};
            s.absorb(tail_, 1);
            v0_ = s.v0;
            v1_ = s.v1;
            v2_ = s.v2;
            v3_ = s.v3;
            tail_ = 0;
        }
    }
}

void SipHasher13::write_u8(std::uint8_t v) { write({&v, 1}); }

// Split by shifts, so the digest does not depend on the host's byte order.
void SipHasher13::write_u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    write(b);
}

void SipHasher13::write_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(b);
}

// Works on a copy of the state, so more can be written afterwards. At most seven bytes are pending
// in tail_, which leaves its top byte free for the length.
std::uint64_t SipHasher13::finish() const {
    State s{v0_, v1_, v2_, v3_};
    return s.finish(tail_ | ((length_ & 0xFF) << 56), 1, 3);
}

}  // namespace hm::core

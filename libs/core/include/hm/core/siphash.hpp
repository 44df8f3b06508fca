// SipHash: a keyed 64-bit hash of bytes. The name maps key it at random so
// that names a mod chooses cannot be made to collide; the decal rebuild keys
// it with zeros for a fingerprint that is the same in every run.
#pragma once

#include <cstdint>
#include <span>

namespace hm::core {

// SipHash with c compression and d finalisation rounds over the bytes.
std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c, int d);

// SipHash-1-3 fed piece by piece: the same digest as siphash(..., 1, 3) of
// all pieces one after the other, without gathering them first.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void write(std::span<const std::uint8_t> bytes);
    void write_u8(std::uint8_t v);
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);
    std::uint64_t finish() const;

private:
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;  // the bytes of an unfinished word, low first
    std::uint64_t length_ = 0;
};

}  // namespace hm::core

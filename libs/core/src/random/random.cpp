// Seeding, the 624-word regeneration and the draw trace of the generator.
#include "hm/core/random.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace hm::core {

// Fills the state with the usual MT19937 recurrence, modulo 2^32. Adding i keeps a zero seed from
// leaving every word zero: seed 0 gives mt[0] = 0, mt[1] = 1, mt[2] = 1812433255.
Mt19937 rand_seed(std::uint32_t seed) {
    Mt19937 g;
    g.mt[0] = seed;
    for (std::uint32_t i = 1; i < kMtWords; ++i) {
        const std::uint32_t prev = g.mt[i - 1];
        g.mt[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    g.index = 0;
    return g;
}

namespace detail {

namespace {

constexpr std::uint32_t kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;

// The lowest bit of y is that of lower, so lower alone decides whether kMatrix is mixed in. With
// upper 0x80000000, lower 1 and partner 0, y is 0x80000001 and the result 0x40000000 ^ 0x9908B0DF
// = 0xD908B0DF.
inline std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t partner) {
    const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return partner ^ (y >> 1) ^ ((lower & 1u) != 0 ? kMatrix : 0u);
}

}  // namespace

void mt_regenerate(Mt19937& g) {
    auto& mt = g.mt;
    // The partner word is not yet regenerated below 227 and already is from there on.
    for (std::uint32_t i = 0; i < kMtWords - kShift; ++i) mt[i] = twist(mt[i], mt[i + 1], mt[i + kShift]);
    // Here the partner index wraps to i - 227, so word 227 takes the new mt[0]; going upwards in
    // place is part of the sequence.
    for (std::uint32_t i = kMtWords - kShift; i < kMtWords - 1; ++i) {
        mt[i] = twist(mt[i], mt[i + 1], mt[i + kShift - kMtWords]);
    }
    // The last word's successor is mt[0], which is already regenerated.
    mt[kMtWords - 1] = twist(mt[kMtWords - 1], mt[0], mt[kShift - 1]);
}

void mt_index_out_of_bounds(std::uint32_t index, const std::source_location& site) {
    std::fprintf(stderr, "random generator index %u out of bounds (0..=%u) at %s:%u:%u\n", index, kMtWords - 1,
                 site.file_name(), static_cast<unsigned>(site.line()), static_cast<unsigned>(site.column()));
    std::abort();
}

// Only the kinds with arguments read a and b; entries stay in draw order.
void trace_draw(DrawTrace& trace, DrawKind kind, std::int64_t a, std::int64_t b, const std::source_location& site) {
    std::string text;
    switch (kind) {
        case DrawKind::Raw: text = "Rand"; break;
        case DrawKind::Below: text = fmt::format("Rand({})", a); break;
        case DrawKind::Range: text = fmt::format("Rand({},{})", a, b); break;
        case DrawKind::Tol: text = fmt::format("RandTol({})", a); break;
        case DrawKind::Float: text = "RandFloat"; break;
        case DrawKind::FloatTol: text = "RandFloatTol"; break;
    }
    trace.entries.push_back(DrawTraceEntry{std::move(text), site});
}

}  // namespace detail
}  // namespace hm::core

// The one random-number generator of the deterministic rules: MT19937 with the
// reference seeding, the derived draws built on its raw output, and an optional
// trace of the call sites that drew.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

namespace hm::core {

inline constexpr std::uint32_t kMtWords = 624;

struct DrawTraceEntry {
    std::string text;           // "Rand", "Rand(7)", "Rand(-2,4)", "RandTol(3)", "RandFloat", "RandFloatTol"
    std::source_location site;  // the caller of the draw
};

// Which call sites drew, in draw order: a diagnostic for finding the first
// draw at which two runs part. One entry per draw call, however many raw
// values the draw used.
struct DrawTrace {
    std::vector<DrawTraceEntry> entries;
};

// A generator's hold on its draw trace. The trace hangs on the generator, not
// on the thread, so that several towns stepped on one thread keep apart. The
// generator shares the trace's ownership, so a trace lives as long as a
// generator can write into it. A copy of a generator starts without a trace:
// its draws are not the original's. Assigning another generator's state keeps
// the trace the target has; moving a generator into a new one takes its
// trace along.
class DrawTraceLink {
public:
    DrawTraceLink() = default;
    DrawTraceLink(const DrawTraceLink&) noexcept {}
    DrawTraceLink(DrawTraceLink&&) noexcept = default;
    DrawTraceLink& operator=(const DrawTraceLink&) noexcept { return *this; }
    DrawTraceLink& operator=(DrawTraceLink&&) noexcept { return *this; }
    ~DrawTraceLink() = default;

    // Draws append to this trace from now on; null detaches.
    void attach(std::shared_ptr<DrawTrace> trace) noexcept { trace_ = std::move(trace); }
    void detach() noexcept { trace_.reset(); }
    DrawTrace* get() const noexcept { return trace_.get(); }

private:
    std::shared_ptr<DrawTrace> trace_;
};

// A plain record: copying it copies the whole future of its draws (but not
// its trace). `index` is the word that the next draw tempers; 0 also means
// that all words are regenerated before that draw.
struct Mt19937 {
    std::array<std::uint32_t, kMtWords> mt{};
    std::uint32_t index = 0;
    // Off unless a diagnostic attaches one. Draws only append to it; it never
    // changes a result.
    DrawTraceLink trace;

    // The trace is not part of the generator's state.
    friend bool operator==(const Mt19937& a, const Mt19937& b) { return a.index == b.index && a.mt == b.mt; }
};

Mt19937 rand_seed(std::uint32_t seed);

namespace detail {

enum class DrawKind : std::uint8_t { Raw, Below, Range, Tol, Float, FloatTol };

void mt_regenerate(Mt19937& g);
[[noreturn]] void mt_index_out_of_bounds(std::uint32_t index, const std::source_location& site);
void trace_draw(DrawTrace& trace, DrawKind kind, std::int64_t a, std::int64_t b, const std::source_location& site);

inline std::uint32_t mt_next(Mt19937& g, const std::source_location& site) {
    if (g.index >= kMtWords) [[unlikely]] mt_index_out_of_bounds(g.index, site);
    if (g.index == 0) mt_regenerate(g);
    std::uint32_t y = g.mt[g.index];
    g.index = g.index == kMtWords - 1 ? 0 : g.index + 1;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

inline void trace(Mt19937& g, DrawKind kind, std::int64_t a, std::int64_t b, const std::source_location& site) {
    if (DrawTrace* t = g.trace.get(); t != nullptr) [[unlikely]] trace_draw(*t, kind, a, b, site);
}

}  // namespace detail

// The next tempered MT19937 output.
inline std::uint32_t rand_next_u32(Mt19937& g, std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::Raw, 0, 0, site);
    return detail::mt_next(g, site);
}

// 0..n-1; for n = 0 the result is 0 and the generator does not advance.
inline std::uint32_t rand_below(Mt19937& g, std::uint32_t n,
                                std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::Below, n, 0, site);
    if (n == 0) return 0;
    return detail::mt_next(g, site) % n;
}

// a..=b for a <= b. The one pair whose span does not fit in 32 bits (the
// whole i32 range) gives the raw value itself.
inline std::int32_t rand_range(Mt19937& g, std::int32_t a, std::int32_t b,
                               std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::Range, a, b, site);
    const std::uint32_t x = detail::mt_next(g, site);
    const std::uint32_t span = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a) + 1u;
    const std::uint32_t offset = span == 0 ? x : x % span;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + offset);
}

// -a..=a for a >= 0; always one raw draw, also for a = 0.
inline std::int32_t rand_tol(Mt19937& g, std::int32_t a, std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::Tol, a, 0, site);
    const std::uint32_t x = detail::mt_next(g, site);
    const std::uint32_t m = static_cast<std::uint32_t>(a) * 2u + 1u;  // odd, never 0
    return static_cast<std::int32_t>(x % m - static_cast<std::uint32_t>(a));
}

// [0, 1], both ends possible: raw values from 0xFFFFFF80 up round to 1.0.
inline float rand_float(Mt19937& g, std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::Float, 0, 0, site);
    const float v = static_cast<float>(detail::mt_next(g, site));
    return v * std::bit_cast<float>(0x2F800000u);  // 2^-32, exact
}

// [-1, 1], both ends possible: raw 0 gives 1.0.
inline float rand_float_tol(Mt19937& g, std::source_location site = std::source_location::current()) {
    detail::trace(g, detail::DrawKind::FloatTol, 0, 0, site);
    const float v = static_cast<float>(detail::mt_next(g, site));
    float t = v * std::bit_cast<float>(0xAF800000u);  // -2^-32, exact
    t = t + t;
    return t + 1.0f;
}

}  // namespace hm::core

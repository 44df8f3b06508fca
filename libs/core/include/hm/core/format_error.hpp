// The one error kind of the binary readers, and the helpers that pass it on.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <utility>

#include <fmt/core.h>

namespace hm::core {

struct FormatError {
    enum class Kind : std::uint8_t { Truncated, Format, Unsupported };

    Kind kind = Kind::Format;
    std::uint64_t at = 0;      // Truncated: offset where the failed read began
    std::uint64_t wanted = 0;  // Truncated: bytes that the read needed
    std::string message;       // Format and Unsupported

    static FormatError truncated(std::uint64_t at, std::uint64_t wanted) {
        return FormatError{Kind::Truncated, at, wanted, {}};
    }
    static FormatError format(std::string message) {
        return FormatError{Kind::Format, 0, 0, std::move(message)};
    }
    static FormatError unsupported(std::string message) {
        return FormatError{Kind::Unsupported, 0, 0, std::move(message)};
    }

    // "truncated: wanted {} bytes at {}", "format error: {}", "unsupported: {}".
    std::string to_string() const;

    bool operator==(const FormatError&) const = default;
};

// For test output.
inline void PrintTo(const FormatError& e, std::ostream* os) { *os << e.to_string(); }

template <class T>
using FormatResult = std::expected<T, FormatError>;

template <class... Args>
std::unexpected<FormatError> format_error(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(FormatError::format(fmt::format(f, std::forward<Args>(args)...)));
}

template <class... Args>
std::unexpected<FormatError> unsupported_error(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(FormatError::unsupported(fmt::format(f, std::forward<Args>(args)...)));
}

inline std::unexpected<FormatError> truncated_error(std::uint64_t at, std::uint64_t wanted) {
    return std::unexpected(FormatError::truncated(at, wanted));
}

}  // namespace hm::core

template <>
struct fmt::formatter<hm::core::FormatError> : fmt::formatter<std::string> {
    auto format(const hm::core::FormatError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};

#define HM_CAT_INNER(a, b) a##b
#define HM_CAT(a, b) HM_CAT_INNER(a, b)

// HM_TRY(auto x, expr): evaluates an std::expected, returns its error from the
// enclosing function, or binds the value.
#define HM_TRY(decl, expr)                                                  \
    auto HM_CAT(hm_try_, __LINE__) = (expr);                                \
    if (!HM_CAT(hm_try_, __LINE__))                                         \
        return std::unexpected(std::move(HM_CAT(hm_try_, __LINE__).error())); \
    decl = std::move(*HM_CAT(hm_try_, __LINE__))

// HM_CHECK(expr): returns the error of an std::expected, discards its value.
#define HM_CHECK(expr)                                                      \
    do {                                                                    \
        auto hm_check_ = (expr);                                            \
        if (!hm_check_) return std::unexpected(std::move(hm_check_.error())); \
    } while (false)

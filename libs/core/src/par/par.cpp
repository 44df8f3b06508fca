/*
 * Settles how many worker threads to use and turns a worker's exception into text. The count comes
 * from the environment when that holds a usable number, otherwise from the hardware, and is worked
 * out once per process and then kept.
 */
#include "hm/core/par.hpp"

#include <mutex>

#include "hm/core/env.hpp"
#include "hm/core/log.hpp"

namespace hm::core {

std::optional<std::uint64_t> parse_thread_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests the limit before multiplying, so v never wraps: 18446744073709551615 still parses,
        // 18446744073709551616 gives nullopt.
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::size_t par_thread_count() {
    static const std::size_t count = [] {
        const EnvValue env = program_env_var("THREADS");
        if (const std::string* text = env_text(env)) {
            // Zero is treated like text that does not parse: the hardware count decides.
            if (auto v = parse_thread_count(*text); v && *v != 0) {
                if (*v > kMaxThreads) {
                    logger("hollenmark::core::par")
                        ->warn("HOLLENMARK_THREADS={} is more than {}; using {}", *v, kMaxThreads, kMaxThreads);
                    return kMaxThreads;
                }
                return static_cast<std::size_t>(*v);
            }
        }
        const unsigned hw = std::thread::hardware_concurrency();
        return static_cast<std::size_t>(hw == 0 ? 1 : std::min<unsigned>(hw, kMaxThreads));
    }();
    return count;
}

namespace detail {

// Needs a non-null e, since rethrowing a null exception_ptr is undefined.
std::string describe_exception(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return std::string("a worker failed: ") + ex.what();
    } catch (...) {
        return "a worker failed";
    }
}

}  // namespace detail
}  // namespace hm::core

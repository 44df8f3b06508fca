// Parallel chunk runner: lends scoped worker threads for one call, maps items
// on them and returns the results in item order. No pool, no background thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace hm::core {

// A mapping function that threw on some item: reported after every worker has
// been joined, never by ending the process.
struct ParFailure {
    std::string message;
    bool operator==(const ParFailure&) const = default;
};

template <class R>
using ParResult = std::expected<std::vector<R>, ParFailure>;

inline constexpr std::size_t kMaxThreads = 256;

// HOLLENMARK_THREADS: an optional '+' then decimal digits, not 0; else the
// processor count. Read once per process; values above kMaxThreads are clamped
// with a warning.
std::size_t par_thread_count();

// The parse of HOLLENMARK_THREADS' text: the number, or nothing when rejected.
std::optional<std::uint64_t> parse_thread_count(std::string_view text);

namespace detail {
std::string describe_exception(std::exception_ptr e);

// Joins every thread it holds when it goes out of scope, also while unwinding.
struct ScopedThreads {
    std::vector<std::thread> threads;
    ScopedThreads() = default;
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;
    ~ScopedThreads() { join(); }
    void join() {
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};
}  // namespace detail

// Hands out single items from a shared cursor to `threads` threads (the caller
// among them); for items of uneven cost.
template <class Item, class F>
auto par_map_items_with(std::size_t threads, std::span<const Item> items, F&& f)
    -> ParResult<std::invoke_result_t<F&, const Item&>> {
    using R = std::invoke_result_t<F&, const Item&>;
    const std::size_t count = items.size();
    const std::size_t n = std::min(count, threads);
    std::vector<std::optional<R>> slots(count);
    std::atomic<std::size_t> cursor{0};
    std::vector<std::exception_ptr> failures(n == 0 ? 1 : n);

    auto loop = [&](std::size_t worker) {
        try {
            for (;;) {
                const std::size_t i = cursor.fetch_add(1);
                if (i >= count) break;
                slots[i].emplace(f(items[i]));
            }
        } catch (...) {
            failures[worker] = std::current_exception();
            cursor.store(count);  // the others stop at their next item
        }
    };
    if (n < 2) {
        loop(0);
    } else {
        detail::ScopedThreads workers;
        workers.threads.reserve(n - 1);
        for (std::size_t w = 1; w < n; ++w) {
            // A thread the system refuses leaves its items to the others.
            try {
                workers.threads.emplace_back(loop, w);
            } catch (const std::system_error&) {
                break;
            }
        }
        loop(0);
        workers.join();  // in spawn order
    }
    for (auto& e : failures) {
        if (e) return std::unexpected(ParFailure{detail::describe_exception(e)});
    }
    std::vector<R> out;
    out.reserve(count);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

// Cuts the items into one contiguous group per thread; for items of even cost.
template <class Item, class F>
auto par_map_chunked_with(std::size_t threads, std::span<const Item> items, F&& f)
    -> ParResult<std::invoke_result_t<F&, const Item&>> {
    using R = std::invoke_result_t<F&, const Item&>;
    const std::size_t count = items.size();
    const std::size_t n = std::min(count, threads);
    const std::size_t k = n < 2 ? count : (count + n - 1) / n;
    const std::size_t groups = k == 0 ? 0 : (count + k - 1) / k;
    std::vector<std::vector<R>> lists(std::max<std::size_t>(groups, 1));
    std::vector<std::exception_ptr> failures(lists.size());

    auto run = [&](std::size_t g) {
        try {
            const std::size_t begin = g * k, end = std::min(count, begin + k);
            lists[g].reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i) lists[g].push_back(f(items[i]));
        } catch (...) {
            failures[g] = std::current_exception();
        }
    };
    if (groups < 2) {
        if (groups == 1) run(0);
    } else {
        detail::ScopedThreads workers;
        workers.threads.reserve(groups - 1);
        std::size_t spawned = 1;
        for (; spawned < groups; ++spawned) {
            // A thread the system refuses leaves its groups to the calling thread.
            try {
                workers.threads.emplace_back(run, spawned);
            } catch (const std::system_error&) {
                break;
            }
        }
        run(0);
        for (std::size_t g = spawned; g < groups; ++g) run(g);
        workers.join();  // in group order
    }
    for (auto& e : failures) {
        if (e) return std::unexpected(ParFailure{detail::describe_exception(e)});
    }
    std::vector<R> out;
    out.reserve(count);
    for (auto& l : lists) {
        for (auto& r : l) out.push_back(std::move(r));
    }
    return out;
}

template <class Item, class F>
auto par_map_items(std::span<const Item> items, F&& f) {
    return par_map_items_with(par_thread_count(), items, std::forward<F>(f));
}

template <class Item, class F>
auto par_map_chunked(std::span<const Item> items, F&& f) {
    return par_map_chunked_with(par_thread_count(), items, std::forward<F>(f));
}

}  // namespace hm::core

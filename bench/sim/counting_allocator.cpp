// The global allocation functions of this executable, replaced by ones that
// count every allocation and its bytes while the step allocation benchmark
// runs (otherwise one relaxed load each). Kept in a file of their own so
// that no caller is compiled together with them.
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace hm::bench_sim {
extern std::atomic<std::uint64_t> g_allocations;
extern std::atomic<std::uint64_t> g_bytes;
extern std::atomic<bool> g_counting;
}  // namespace hm::bench_sim

namespace {

void* counted_alloc(std::size_t n, std::size_t align) {
    if (hm::bench_sim::g_counting.load(std::memory_order_relaxed)) {
        hm::bench_sim::g_allocations.fetch_add(1, std::memory_order_relaxed);
        hm::bench_sim::g_bytes.fetch_add(n, std::memory_order_relaxed);
    }
    if (n == 0) n = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    return p;
}

// Out of line, so that a caller compiled in the same unit never sees
// memory from the replaced `new` handed to `free` and takes it for a mismatch.
[[gnu::noinline]] void counted_free(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = counted_alloc(n, 0)) return p;
    throw std::bad_alloc{};
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = counted_alloc(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc{};
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }


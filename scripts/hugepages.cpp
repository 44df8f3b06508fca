// Preloaded into the compiler and the linker by scripts/cpu-launcher (built by
// hm_build_hugepages in scripts/lib.sh): asks the kernel for transparent huge
// pages on every large anonymous mapping the process makes.
//
// g++ takes its garbage-collected memory (most of the 1 to 4.6 GB of a large
// unit) in 2 MB mmap blocks, and machines here leave huge pages to the
// programs that ask for them (/sys/kernel/mm/transparent_hugepage/enabled:
// madvise). On 4 KB pages the compiler spends a large share of its time in
// TLB misses and page faults. On huge pages a cold build on 2 cores took
// 16 % less CPU time (release) and 5 % less (sanitizers), and every object
// compared came out the same, byte for byte. Where the kernel gives no huge
// pages (never), the advice does nothing.
#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

using MmapFn = void* (*)(void*, std::size_t, int, int, int, off_t);

constexpr std::size_t kLargeMapping = std::size_t{1} << 20;

// The C library's own function, looked up on first use: other libraries'
// start-up code can map memory before this library's would run.
std::atomic<MmapFn> real_mmap{nullptr};
std::atomic<MmapFn> real_mmap64{nullptr};

void* mapped(std::atomic<MmapFn>& real, const char* name, void* addr, std::size_t length, int prot, int flags,
             int fd, off_t offset) {
    MmapFn fn = real.load(std::memory_order_relaxed);
    if (fn == nullptr) {
        fn = reinterpret_cast<MmapFn>(::dlsym(RTLD_NEXT, name));
        if (fn == nullptr) {
            errno = ENOSYS;
            return MAP_FAILED;
        }
        real.store(fn, std::memory_order_relaxed);
    }
    void* p = fn(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && (flags & MAP_NORESERVE) == 0 &&
        length >= kLargeMapping) {
        // Advice only: a kernel without huge pages refuses it, and the
        // caller's errno stays as the mapping left it.
        const int saved = errno;
        ::madvise(p, length, MADV_HUGEPAGE);
        errno = saved;
    }
    return p;
}

}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    return mapped(real_mmap, "mmap", addr, length, prot, flags, fd, offset);
}

extern "C" void* mmap64(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    return mapped(real_mmap64, "mmap64", addr, length, prot, flags, fd, offset);
}

// Preloaded into the compiler and the linker by scripts/cpu-launcher (built by
// hm_build_hugepages in scripts/lib.sh): asks the kernel for transparent huge
// pages on every large anonymous mapping the process makes.
//
// g++ takes its garbage-collected memory (most of the 1 to 4.6 GB of a large
// unit) in 2 MB mmap blocks, and machines here leave huge pages to the
// programs that ask for them (/sys/kernel/mm/transparent_hugepage/enabled:
// madvise). On 4 KB pages the compiler spends a large share of its time in
// TLB misses and page faults; on one sanitizer test unit the compile took
// 102 s on 4 KB pages and 69 s on huge pages, for the same object, byte for
// byte. Where the kernel gives no huge pages (never), the advice does nothing.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>

namespace {

using MmapFn = void* (*)(void*, std::size_t, int, int, int, off_t);

constexpr std::size_t kLargeMapping = std::size_t{1} << 20;

void* mapped(MmapFn& real, const char* name, void* addr, std::size_t length, int prot, int flags, int fd,
             off_t offset) {
    if (real == nullptr) real = reinterpret_cast<MmapFn>(::dlsym(RTLD_NEXT, name));
    if (real == nullptr) return MAP_FAILED;
    void* p = real(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && (flags & MAP_NORESERVE) == 0 &&
        length >= kLargeMapping) {
        ::madvise(p, length, MADV_HUGEPAGE);
    }
    return p;
}

MmapFn real_mmap = nullptr;
MmapFn real_mmap64 = nullptr;

}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    return mapped(real_mmap, "mmap", addr, length, prot, flags, fd, offset);
}

extern "C" void* mmap64(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    return mapped(real_mmap64, "mmap64", addr, length, prot, flags, fd, offset);
}

// Large buffers with a huge-page hint (a hint only: where the system keeps
// 4 KiB pages, nothing changes).
#include "hm/mods/site/buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace hm::mods {

void reserve_body(std::vector<std::byte>& buffer, std::size_t bytes) {
    buffer.reserve(bytes);
    constexpr std::size_t kHugeFrom = std::size_t{8} << 20;
    if (buffer.capacity() < kHugeFrom) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + buffer.capacity()) / page * page;
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace hm::mods

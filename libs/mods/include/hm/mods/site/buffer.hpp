// Room for a large download or package in one go.
#pragma once

#include <cstddef>
#include <vector>

namespace hm::mods {

// Reserves room for `bytes`; a large buffer is asked to use huge pages, as
// filling hundreds of megabytes of 4 KiB pages spends most of its time in
// page faults.
void reserve_body(std::vector<std::byte>& buffer, std::size_t bytes);

}  // namespace hm::mods

// The game-state section's own block framing, whose messages end in
// " at 0x..." (the marker's offset).
#pragma once

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/save_tree/reader.hpp"

namespace hm::formats::save_tree_detail {

// Marker, size and version; the terminator must lie inside the data and the
// whole block, terminator included, inside the current limit. Leaves the
// position at the body and the limit unchanged.
FormatResult<CrsBlockFrame> open_section_block(CrsReader& r);

// Narrows the limit to the block's terminator; returns the previous limit.
std::uint64_t enter_section_block(CrsReader& r, const CrsBlockFrame& frame);

// Restores the limit; the body must have been read exactly. Steps past the
// terminator.
FormatResult<void> close_section_block(CrsReader& r, const CrsBlockFrame& frame, std::uint64_t saved_limit);

// What the allocator keeps beside every heap block, counted in the budget.
inline constexpr std::uint64_t kHeapBlockCost = 16;

// Takes bytes from the cursor's memory budget; past it, the Format error
// "game state needs more than {} bytes of memory at {}" (the budget, the
// reader's position).
FormatResult<void> charge_memory(SaveTreeCursor& c, std::uint64_t bytes);

}  // namespace hm::formats::save_tree_detail

// The block framing of the game-state section.
#include "section_blocks.hpp"

namespace hm::formats::save_tree_detail {

FormatResult<CrsBlockFrame> open_section_block(CrsReader& r) {
    CrsBlockFrame f;
    f.start = r.position;
    HM_TRY(const std::uint32_t marker, r.read_u32());
    if (marker != kBlockMarker) return core::format_error("expected a block at {:#x}", f.start);
    HM_TRY(f.size, r.read_u32());
    HM_TRY(f.version, r.read_u32());
    // In 64 bits: start < 2^63 and size < 2^32.
    f.terminator = f.start + 8 + f.size;
    if (f.size < 4 || f.terminator + 4 > r.data.size() ||
        core::load_u32le(r.data.data() + f.terminator) != kBlockTerminator) {
        return core::format_error("block lacks its terminator at {:#x}", f.start);
    }
    // The terminator too must lie inside the enclosing body: stepping past a
    // terminator that sits on the enclosing limit would leave the position
    // beyond the limit, where the reader's bounds no longer hold.
    if (f.terminator + 4 > r.limit) {
        return core::format_error("limit {:#x} outside {:#x}..{:#x}", f.terminator + 4, r.position, r.limit);
    }
    return f;
}

std::uint64_t enter_section_block(CrsReader& r, const CrsBlockFrame& frame) {
    const std::uint64_t saved = r.limit;
    r.limit = frame.terminator;
    return saved;
}

FormatResult<void> close_section_block(CrsReader& r, const CrsBlockFrame& frame, std::uint64_t saved_limit) {
    r.limit = saved_limit;
    if (r.position != frame.terminator) {
        return core::format_error("block (version {}) has {} unread bytes at {:#x}", frame.version,
                                  frame.terminator - r.position, frame.start);
    }
    r.position = frame.terminator + 4;
    return {};
}

FormatResult<void> charge_memory(SaveTreeCursor& c, std::uint64_t bytes) {
    if (bytes > c.memory_left) {
        c.memory_left = 0;
        return core::format_error("game state needs more than {} bytes of memory at {:#x}", c.memory_budget,
                                  c.reader.position);
    }
    c.memory_left -= bytes;
    return {};
}

}  // namespace hm::formats::save_tree_detail

// Tools that put a building down in one action: a building placed as a
// rectangle of its own size ("{}:createplaced"), an enclosure dragged out as
// a rectangle ("{}:createfenced") and a bridge ("{}:createbridge").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct CreatePlacedDescription {
    std::uint32_t mask = 0;              // cell-type mask of cells that select no other
    std::vector<std::uint32_t> masks;    // selected per cell by mask_chars
    std::string mask_chars;              // one character per footprint cell
    std::int32_t width = 0;              // footprint before rotation
    std::int32_t height = 0;
    std::int32_t free_cell_angle = 0;    // degrees
    std::optional<std::string> placed_reference;
    bool operator==(const CreatePlacedDescription&) const = default;
};

struct CreateFencedDescription {
    std::uint32_t cell_mask = 0;
    // 0 inner part, 1 side piece beside the opening, 2 corner, 3 one-cell end
    // piece, 4 two-cell side piece, 5 piece of a closed side when centred.
    std::array<std::optional<std::string>, 6> fence_parts;
    std::int32_t max_width = 0;
    std::int32_t max_height = 0;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    bool centred = false;
    std::optional<std::string> replaces;
    bool operator==(const CreateFencedDescription&) const = default;
};

struct CreateBridgeDescription {
    std::uint32_t bank_cell_mask = 0;
    std::uint32_t extra_bank_mask = 0;  // preview only
    std::uint32_t end_cell_mask = 0;
    std::uint32_t span_cell_mask = 0;
    std::uint32_t side_cell_mask = 0;
    std::int32_t half_width = 0;
    // 0 end piece (any length but 1, 2, 4, 8), then span pieces of 1, 2, 4, 8 cells.
    std::array<std::optional<std::string>, 5> bridge_parts;
    bool operator==(const CreateBridgeDescription&) const = default;
};

FormatResult<CreatePlacedDescription> parse_create_placed_description(Bytes bytes);
FormatResult<CreateFencedDescription> parse_create_fenced_description(Bytes bytes);
FormatResult<CreateBridgeDescription> parse_create_bridge_description(Bytes bytes);

// The cell-type mask of footprint cell cell_index (in the order of the
// footprint text): the character's code minus '0', compared unsigned, selects
// masks[that]; any other character, and cells past the text, keep mask.
std::uint32_t placed_cell_mask(const CreatePlacedDescription& d, std::size_t cell_index);
// The masks of the first cell_count footprint cells, in one pass over the text.
std::vector<std::uint32_t> placed_cell_masks(const CreatePlacedDescription& d, std::size_t cell_count);

struct FootprintSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FootprintSize&) const = default;
};

// The footprint's size for a rotation in degrees: swapped at 90 and 270.
FootprintSize placed_footprint_size(const CreatePlacedDescription& d, std::int32_t rotation_degrees);

// The extents of a dragged rectangle between two corner cells: |x1 - x0| + 1
// and |y1 - y0| + 1, exact for any corners.
struct RectangleExtents {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
RectangleExtents rectangle_extents(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// min_width <= x extent <= max_width and the same along y, signed.
bool fenced_size_accepted(const CreateFencedDescription& d, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1);

// Cells across the bridge: 2 x half_width + 1.
std::int64_t bridge_width(const CreateBridgeDescription& d);

// The part index of a bridge piece of the given length: 1, 2, 4, 8 cells give
// 1, 2, 3, 4, every other length 0 (the end piece).
std::size_t bridge_part_index(std::int32_t piece_length);

}  // namespace hm::formats

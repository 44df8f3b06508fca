// The minimap: one pixel per cell, in the colour of the entity standing there.
#include "hm/sim/frame/minimap.hpp"

#include <algorithm>

namespace hm::sim {

// Draws the map as a square image of four bytes per cell by filling the rectangle of each living
// entity whose template has a minimap colour. Entities are drawn in list order, so where two
// overlap the later one wins. Cells that none covers stay zero in all four bytes. No town or an
// empty map gives an empty image.
std::vector<std::uint8_t> minimap_render(const SimState& sim) {
    if (!sim.town) return {};
    const game::Town& town = *sim.town;
    const std::int64_t width = town.town_map.side();
    if (width <= 0) return {};
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width * width * 4), 0);
    for (const game::PlacedEntity& p : town.placed) {
        if (p.alive == 0 || p.w <= 0 || p.h <= 0 || p.template_index >= town.templates.size()) continue;
        const std::optional<game::MapPart>& map = town.templates[p.template_index].map;
        if (!map || map->minimap == 0) continue;
        // The top byte goes last: 0x80102030 is written as 0x10, 0x20, 0x30, 0x80.
        const std::uint32_t c = map->colour;
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                      static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)};
        // Only the part of the rectangle on the map.
        const std::int64_t col0 = std::max<std::int64_t>(p.x, 0);
        // Summed in 64 bits, so a large x plus w cannot overflow.
        const std::int64_t col1 = std::min<std::int64_t>(std::int64_t{p.x} + p.w, width);
        const std::int64_t row0 = std::max<std::int64_t>(p.y, 0);
        const std::int64_t row1 = std::min<std::int64_t>(std::int64_t{p.y} + p.h, width);
        for (std::int64_t row = row0; row < row1; ++row) {
            // Rows run upwards: with width 4, row 0 starts at byte 48, the last line of the image.
            std::uint8_t* line = image.data() + static_cast<std::size_t>((width - 1 - row) * width * 4);
            for (std::int64_t col = col0; col < col1; ++col)
                std::copy(rgba, rgba + 4, line + static_cast<std::size_t>(col * 4));
        }
    }
    return image;
}

}  // namespace hm::sim

// Region labelling by a scanline flood fill with a first-in, first-out queue.
#include "hm/path/pathfind/regions.hpp"

#include <algorithm>
#include <limits>

#include "hm/core/assert.hpp"

namespace hm::path {

std::vector<std::uint16_t> label_regions(std::int32_t width, CellTypes cell_types) {
    HM_ASSERT(width >= 0 && static_cast<std::int64_t>(width) * width <= std::numeric_limits<std::int32_t>::max(),
              "grid width out of range");
    HM_ASSERT(cell_types.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(width),
              "cell types do not cover the grid");
    const auto count = static_cast<std::int32_t>(cell_types.size());
    const std::uint8_t* cells = cell_types.data();
    std::vector<std::uint16_t> ids(cell_types.size(), 0);
    std::vector<std::int32_t> queue;
    // Saturates rather than wrapping: a region labelled 0 would look unlabelled
    // and be filled again forever.
    std::uint16_t next_id = 1;

    for (std::int32_t i = 0; i < count; ++i) {
        if (ids[i] != 0 || !is_walkable(cells[i])) continue;
        const std::uint16_t id = next_id;
        queue.clear();
        queue.push_back(i);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t j = queue[head];
            if (ids[j] != 0 || !is_walkable(cells[j])) continue;
            const std::int32_t row_start = (j / width) * width;
            const std::int32_t row_end = row_start + width - 1;
            std::int32_t c = j;
            while (c > row_start && is_walkable(cells[c - 1])) --c;
            std::int32_t r = j;
            while (r < row_end && is_walkable(cells[r + 1])) ++r;
            std::fill(ids.begin() + c, ids.begin() + r + 1, id);

            const std::int32_t lo = std::max(c - 1, row_start);
            const std::int32_t hi = std::min(r + 1, row_end);
            auto scan = [&](std::int32_t offset) {
                for (std::int32_t k = lo + offset; k <= hi + offset; ++k) {
                    // A cell met again later is skipped when it surfaces; only
                    // the first of a run of walkable cells needs queueing, since
                    // the run is filled whole.
                    if (ids[k] == 0 && is_walkable(cells[k]) && (k == lo + offset || !is_walkable(cells[k - 1]))) {
                        queue.push_back(k);
                    }
                }
            };
            if (row_start > 0) scan(-width);
            if (row_end + 1 < count) scan(width);
        }
        if (next_id != kLastRegionId) ++next_id;
    }
    return ids;
}

}  // namespace hm::path

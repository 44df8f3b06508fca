// The room of ended paths' cell lists, kept on the thread for the next path
// that is found: every walk of a running town finds a path and ends one, so
// with the room kept no walk allocates its cells.
#pragma once

#include <cstdint>
#include <vector>

namespace hm::path {

// An empty cell list, with the room of an ended one when one is kept.
std::vector<std::int32_t> take_path_cells();

// Keeps the list's room for a later path (up to a small number of lists of
// at most a path's longest length; others are freed).
void give_back_path_cells(std::vector<std::int32_t>&& cells);

}  // namespace hm::path

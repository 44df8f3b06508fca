// The setters through which windows fill their dialogs. Each acts only on a
// node of the expected kind and ignores every other; none lays anything out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// A slider's value (its label follows), a scroll bar's position, a progress
// bar's value, an edit's text. Values that are not finite are ignored; values
// are held inside their control's range.
void set_control_value(UiContext& ctx, NodeId id, float value);
// The cell at index (row-major over the table's columns), replacing the node
// that was there; rows grow as needed.
void set_table_cell(UiContext& ctx, NodeId table, std::size_t index, NodeId cell);
// Makes the spinner's edit numeric over the range and holds its value in it.
void set_spinner_range(UiContext& ctx, NodeId spinner, std::int32_t first, std::int32_t second);
void set_graph_series(UiContext& ctx, NodeId graph, float max_value, std::int32_t sample_count,
                      std::vector<GraphSeries> series);
// Every image node of the subtree, root included, shows the sprite.
void visit_descendants(UiContext& ctx, NodeId root, const UiSprite& sprite);

}  // namespace hm::ui

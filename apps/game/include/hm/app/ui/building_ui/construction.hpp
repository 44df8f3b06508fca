// The construction page of a building site: a table with a row for clearing
// the ground, a row per building material (delivered out of required) and a
// row for the building work, a bar that sums the three, and a pause button.
// Its fixed texts (totals, material names and icons) are written once, on
// the first update that finds the site; later updates fill in the amounts.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// "labelStorage" and "textTotal" of one table row.
struct ConstructionRow {
    std::optional<ui::NodeId> label;
    std::optional<TemplatedText> total;
};

struct ConstructionPage {
    std::optional<PercentProgress> progress;        // "progress"
    std::optional<ui::NodeId> pause_button;         // "buttonPause"
    std::vector<ConstructionRow> rows;              // "storageTable" after its first row
    std::optional<TemplatedText> clearing_total;    // "textTotal" of its first row
    bool filled = false;
};

ConstructionPage construction_page_new(const ui::UiContext& ui, ui::NodeId page);

// The rows after the first `skip` of `row_nodes`.
std::vector<ConstructionRow> construction_rows(std::size_t skip, const std::vector<ui::NodeId>& row_nodes,
                                               const ui::UiContext& ui);

// Nothing without a site; a finished site's page keeps what it last showed.
void construction_ui_refresh(ConstructionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const EntityPageData& data);
void refresh_page(ConstructionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// A press on the pause button itself, for a site with a work place:
// `SetEnabled` with the work place's flag turned over.
std::optional<EntityWindowAction> page_event(const ConstructionPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app

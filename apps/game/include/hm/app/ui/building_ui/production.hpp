// What a building makes: the production page's two columns of goods with
// their amounts (this year's and last year's), and a workshop's page with
// the products it can make in a combo box and the progress of its cycle.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/ui/building_ui/raw_materials.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct ProductionRow {
    std::optional<ui::NodeId> label;   // "labelStorage"
    std::optional<ui::NodeId> number;  // "numberCount"
};

struct ProductionPage {
    std::array<std::vector<ProductionRow>, 2> columns;
    // The goods' descriptions, read once while the window is open.
    RawMaterialCache descriptions;
};

// "comboProduct": a pick chooses the entity's recipe.
struct ConsumeProducePage {
    std::optional<ui::NodeId> product_combo;
    std::optional<PercentProgress> remaining;  // "progressRemaining"
    bool filled = false;
};

ProductionPage production_page_new(const ui::UiContext& ui, ui::NodeId page);

// Each column's rows show the entries of its list in order and hide the
// rest; nothing at all without production data. A row whose good has no
// description keeps its label.
void production_window(ProductionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                       const EntityPageData& data);
void refresh_page(ProductionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// Looks its controls up under the whole dialog.
ConsumeProducePage consume_produce_page_new(const ui::UiContext& ui, ui::NodeId root);

// The combo is filled once, on the first update that finds the workshop's
// record, with the current recipe chosen; the bar follows the cycle.
void consume_produce_page_refresh(ConsumeProducePage& page, ui::UiContext& ui,
                                  const formats::ResourceIndex& resources, const EntityPageData& data);
void refresh_page(ConsumeProducePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// The products' texts in the description's string table.
std::vector<std::string> product_texts(const std::vector<formats::Recipe>& products,
                                       const std::optional<std::string>& string_table, ui::UiResources& ui_resources);
// Each product's icon: its good's sprite; none for a product without a good,
// a good without a description or a sprite that is not found.
std::vector<std::optional<ui::UiSprite>> product_icons(const std::vector<formats::Recipe>& products,
                                                       const formats::ResourceIndex& resources,
                                                       ui::UiResources& ui_resources);

}  // namespace hm::app

// The page of a crop field, an orchard or a pasture: "selectResource" offers
// the town's known crops, trees or animal kinds whose "{}:select" resource
// names the page's kind, with the field's yield ("yield") or the pasture's
// target number of animals ("slider") beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// What the combo chooses: a field's crop, an orchard's tree, a pasture's kind.
inline constexpr std::uint8_t kSelectCrop = 0;
inline constexpr std::uint8_t kSelectTree = 1;
inline constexpr std::uint8_t kSelectAnimal = 2;

// The yield or the slider, with the label drawn on it; the label keeps the
// text it showed when the page was built as the template of its "@0" (and
// "@1"). A control that is no slider or progress bar, or has no label, has
// no template.
struct SelectValueControl {
    ui::NodeId node = 0;
    std::optional<ui::NodeId> label;
    std::string pattern;
};

struct SelectResourcePage {
    std::optional<ui::NodeId> select;  // "selectResource"
    // The templates the combo offers, in its order.
    std::vector<std::uint64_t> items;
    // The town's known templates when the items were made; none before the
    // first refresh.
    std::optional<std::vector<std::uint64_t>> source;
    std::optional<SelectValueControl> yield;   // crop fields and orchards
    std::optional<SelectValueControl> slider;  // pastures
    std::uint8_t mode = kSelectCrop;
};

// "selectResource" below the dialog's root, the value control below the page.
SelectResourcePage build_select_resource_page(const ui::UiContext& ui, std::uint8_t mode, ui::NodeId page,
                                              ui::NodeId root);

// The combo's items are made again only when the town's known templates
// change, with the entity's choice selected; the combo is enabled while
// there is something to choose (and a pasture holds no animals); the yield
// and the slider follow the town, except a slider that is being dragged.
void select_resource_refresh(SelectResourcePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const sim::SimState& sim, std::uint64_t entity);
void refresh_page(SelectResourcePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// A change of the value control (or of a node inside it): `SetLimit` of the
// window's entity with the control's number.
std::optional<EntityWindowAction> page_event(const SelectResourcePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app

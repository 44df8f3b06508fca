// The resource selection page of crop fields, orchards and pastures.
#include "hm/app/ui/select_resource_ui/select_resource.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Has to run before set_value_label first writes to the label: the pattern is taken from the
// label's text here, and a later binding would take an already filled text for the pattern.
std::optional<SelectValueControl> bind_value_control(const ui::UiContext& ui, ui::NodeId page, std::string_view name) {
    const auto node = find_below(ui, page, name);
    if (!node) return std::nullopt;
    SelectValueControl control{*node, std::nullopt, {}};
    if (const auto* slider = ui::control_as<ui::SliderControl>(ui.nodes[*node]))
        control.label = slider->value_label;
    else if (const auto* progress = ui::control_as<ui::ProgressControl>(ui.nodes[*node]))
        control.label = progress->fill;
    // A label whose node does not exist leaves the pattern empty, and set_value_label skips such a
    // label as well.
    if (control.label && ui.nodes.contains(*control.label)) control.pattern = static_text(ui, *control.label);
    return control;
}

// Fills the pattern kept at binding, not the text now on screen, so it can be repeated on every
// refresh with new values.
void set_value_label(ui::UiContext& ui, const SelectValueControl& control, std::span<const std::string> values) {
    if (!control.label || !ui.nodes.contains(*control.label)) return;
    ui::set_node_text(ui, *control.label, fill_template(control.pattern, values));
}

// A missing resource and one that fails to parse both give nothing, and rebuild_items then leaves
// that template out of the list.
std::optional<formats::SelectRecord> read_select(const formats::ResourceIndex& resources, std::string_view name) {
    const auto bytes = read_sibling_resource(resources, name, "select");
    if (!bytes) return std::nullopt;
    auto read = formats::crs_read_file(*bytes, [](formats::CrsReader& r) {
        return formats::crs_read_resource(r, formats::read_select_resource_entry);
    });
    if (!read) return std::nullopt;
    return std::move(read->record);
}

// Points into the town's own map, so the result must not be held beyond the current refresh. Null
// means the entity is not a site.
const game::Site* selected_site(const game::Town& town, std::uint64_t entity) {
    const auto it = town.sites.find(entity);
    return it == town.sites.end() ? nullptr : &it->second;
}

const game::PastureLivestock* pasture_of(const game::Town& town, std::uint64_t entity) {
    const auto& pastures = town.characters.pasture_livestock;
    const auto it = pastures.find(entity);
    return it == pastures.end() ? nullptr : &it->second;
}

// The animal mode asks the pasture, the crop mode the site's crop field, and any other mode its
// orchard. An unknown entity and one with nothing chosen both give an empty result.
std::optional<std::uint64_t> current_choice(const game::Town& town, std::uint8_t mode, std::uint64_t entity) {
    if (mode == kSelectAnimal) {
        const game::PastureLivestock* pasture = pasture_of(town, entity);
        return pasture != nullptr ? pasture->livestock_template : std::nullopt;
    }
    const game::Site* site = selected_site(town, entity);
    if (site == nullptr) return std::nullopt;
    if (mode == kSelectCrop) return site->crop_field ? site->crop_field->crop : std::nullopt;
    return site->orchard ? site->orchard->tree : std::nullopt;
}

void rebuild_items(SelectResourcePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                   const game::Town& town, std::uint64_t entity) {
    // Remembers the known list this page was built from. select_resource_refresh compares it with
    // the town's and comes back here when they differ.
    page.source = town.known;
    std::vector<std::uint64_t> items;
    std::vector<std::string> texts;
    std::vector<std::optional<ui::UiSprite>> icons;
    for (const std::uint64_t t : town.known) {
        // An id past the end of the template table is skipped, since it is used as an index on the
        // next line.
        if (t >= town.templates.size()) continue;
        const auto select = read_select(resources, town.templates[t].key);
        if (!select || select->category != page.mode) continue;
        // items, texts and icons grow together, one element per accepted template, so a position
        // in the list control is also the position in page.items.
        items.push_back(t);
        texts.push_back(ui::string_table_text(ui.resources, select->text_table, select->text_key));
        std::optional<ui::UiSprite> icon;
        if (select->icon_image && !select->icon_frame.empty())
            icon = find_named_sprite(ui.resources, *select->icon_image, select->icon_frame);
        // An empty icon is pushed too; leaving it out would shift the later icons onto the wrong
        // texts.
        icons.push_back(icon);
    }
    // Stored before the check of the list node, because the enabling rule in
    // select_resource_refresh reads page.items.
    page.items = std::move(items);
    if (!page.select || !ui.nodes.contains(*page.select)) return;
    ui::set_list_texts(ui, *page.select, std::move(texts), std::move(icons));
    const auto choice = current_choice(town, page.mode, entity);
    if (!choice) return;
    // Turns the template id into a list position: with items 4, 9, 12 and the choice 9, position 1
    // is selected. A choice that is not among the items selects nothing here.
    const auto at = std::find(page.items.begin(), page.items.end(), *choice);
    if (at != page.items.end()) ui::select_combo_item(ui, *page.select, static_cast<std::size_t>(at - page.items.begin()));
}

// The mean of min(growth, 1) of the planted cells' plants over all cells.
float field_yield(const game::Town& town, const game::Site& site) {
    // The test for no cells also keeps the division at the end from dividing by zero.
    if (!site.crop_field || site.crop_field->cells.empty()) return 0.0f;
    float sum = 0.0f;
    for (const game::CropFieldCell& c : site.crop_field->cells)
        if (c.state == game::kCellPlanted && c.plant && *c.plant < town.placed.size())
            sum += std::min(town.placed[*c.plant].growth_value, 1.0f);
    // Unplanted cells count as zero. With four cells, two of them planted at growth 0.5 and 1.4,
    // the result is (0.5 + 1.0) / 4 = 0.375.
    return sum / static_cast<float>(site.crop_field->cells.size());
}

float yield_of(const game::Town& town, std::uint8_t mode, std::uint64_t entity) {
    const game::Site* site = selected_site(town, entity);
    if (site == nullptr) return 0.0f;
    if (mode == kSelectCrop) return field_yield(town, *site);
    if (!site->orchard) return 0.0f;
    return game::orchard_mean_fruit(*site->orchard, town.town_map, town.tree_fruit);
}

// True while the pressed node lies in the control, so pressing a part of the slider counts as
// well.
bool slider_dragged(const ui::UiContext& ui, ui::NodeId control) {
    return ui.pressed && ui::is_descendant_of(ui, control, *ui.pressed);
}

// The caller must have checked that page.slider is set and that its node exists; both are used
// here without a test.
void refresh_pasture(SelectResourcePage& page, ui::UiContext& ui, const game::Town& town,
                     const game::PastureLivestock& pasture) {
    const SelectValueControl& slider = *page.slider;
    // During a drag the range and value are left alone, as writing the pasture's limit back would
    // pull the handle away from the user. The label is still updated.
    if (!slider_dragged(ui, slider.node)) {
        if (auto* s = ui::control_as<ui::SliderControl>(ui.nodes[slider.node])) {
            // Negative space per animal in the data would turn the range
            // round: the slider then holds no animals at all.
            const auto capacity = static_cast<float>(std::max(0, game::pasture_capacity(town.characters, pasture)));
            s->minimum = 0.0f;
            s->maximum = capacity;
            s->value = std::clamp(s->value, 0.0f, capacity);
        }
        // Two different numbers meet here: pasture_capacity gives the top of the range, while
        // pasture.capacity is the limit now set. With room for 12 and a limit of 5 the slider runs
        // from 0 to 12 and is set to 5.
        ui::set_control_value(ui, slider.node, static_cast<float>(pasture.capacity));
    }
    // The order matters to the pattern: the number of animals comes first, the limit second.
    const std::string values[] = {std::to_string(pasture.animals.size()), std::to_string(pasture.capacity)};
    set_value_label(ui, slider, values);
}

}  // namespace

// The list is searched from root but the value control from page. One of slider and yield is bound
// according to the mode, and the later functions tell the two kinds of page apart by which is set.
SelectResourcePage build_select_resource_page(const ui::UiContext& ui, std::uint8_t mode, ui::NodeId page,
                                              ui::NodeId root) {
    SelectResourcePage out;
    out.mode = mode;
    out.select = find_below(ui, root, "selectResource");
    if (mode == kSelectAnimal)
        out.slider = bind_value_control(ui, page, "slider");
    else
        out.yield = bind_value_control(ui, page, "yield");
    return out;
}

void select_resource_refresh(SelectResourcePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const sim::SimState& sim, std::uint64_t entity) {
    if (!sim.town) return;
    const game::Town& town = *sim.town;
    // The combo selection is set inside the rebuild, so a refresh with an unchanged known list
    // leaves the user's selection as it is.
    if (page.source != town.known) rebuild_items(page, ui, resources, town, entity);
    const game::PastureLivestock* pasture = pasture_of(town, entity);
    // An empty list is disabled. On the animal page a pasture that still holds animals locks the
    // list too, so the kind cannot be switched under them; an entity without pasture data does not
    // lock it.
    set_node_enabled(ui, page.select,
                     !page.items.empty() && (page.mode != kSelectAnimal || pasture == nullptr || pasture->animals.empty()));
    if (page.yield && ui.nodes.contains(page.yield->node)) {
        const float y = yield_of(town, page.mode, entity);
        ui::set_control_value(ui, page.yield->node, y);
        const std::string percent[] = {std::to_string(percent_of(y))};
        set_value_label(ui, *page.yield, percent);
    }
    if (pasture != nullptr && page.slider && ui.nodes.contains(page.slider->node))
        refresh_pasture(page, ui, town, *pasture);
}

void refresh_page(SelectResourcePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    if (data.entity) select_resource_refresh(page, ui, resources, data.sim, *data.entity);
}

// Reports a change of the value control as a SetLimit command and changes neither page nor town
// itself. Nodes outside the control give nothing.
std::optional<EntityWindowAction> page_event(const SelectResourcePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node) {
    const auto& control = page.slider ? page.slider : page.yield;
    if (!data.entity || !control || !ui.nodes.contains(control->node) || !ui::is_descendant_of(ui, control->node, node))
        return std::nullopt;
    const auto value = value_control_number(ui, control->node);
    if (!value) return std::nullopt;
    return entity_action::Command{game::command::SetLimit{*data.entity, *value}};
}

}  // namespace hm::app

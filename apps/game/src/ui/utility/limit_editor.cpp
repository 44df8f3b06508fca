// The limit editor's binding, its click and its refresh.
#include "hm/app/ui/utility/limit_editor.hpp"

#include <algorithm>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app {

namespace {

bool typing_into(const ui::UiContext& ui, ui::NodeId edit) {
    return ui.focused && ui.nodes.contains(*ui.focused) && ui::is_descendant_of(ui, edit, *ui.focused);
}

}  // namespace

LimitBinding bind_limit_editor(ui::UiContext& ui, const formats::ResourceIndex& resources, ui::NodeId element,
                               const std::optional<std::string>& limit_resource) {
    LimitBinding binding;
    if (limit_resource)
        if (const auto bytes = read_named_resource(resources, *limit_resource))
            if (const auto got = formats::crs_read_file(*bytes, formats::read_count_resource))
                binding.category = static_cast<std::uint32_t>(formats::limit_slot_index(got->record));
    binding.edit = find_below(ui, element, "editLimit");
    if (binding.edit) ui::set_spinner_range(ui, *binding.edit, 0, kResourceLimitMax);
    return binding;
}

std::optional<std::pair<std::uint32_t, std::int32_t>> limit_editor_click(const LimitBinding& binding,
                                                                        const ui::UiContext& ui, ui::NodeId node) {
    if (!binding.edit || !ui.nodes.contains(*binding.edit) || !ui.nodes.contains(node)) return std::nullopt;
    if (!ui::is_descendant_of(ui, *binding.edit, node)) return std::nullopt;
    const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*binding.edit]);
    if (!spinner) return std::nullopt;
    // What the player typed stays in the spinner's edit until the spinner
    // is stepped; the number shown there is the spinner's value, as its own
    // step takes it.
    std::int32_t value = spinner->value;
    if (spinner->edit)
        if (const auto typed = value_control_number(ui, *spinner->edit)) value = *typed;
    return std::pair{binding.category, std::clamp(value, 0, kResourceLimitMax)};
}

void refresh_limit_editor(const LimitBinding& binding, ui::UiContext& ui, std::span<const std::int32_t> limits) {
    // A binding names a category of 0..20; a table that lacks it shows nothing.
    if (!binding.edit || !ui.nodes.contains(*binding.edit) || binding.category >= limits.size()) return;
    const std::int32_t limit = limits[binding.category];
    if (const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*binding.edit]); spinner && spinner->value == limit)
        return;
    if (typing_into(ui, *binding.edit)) return;
    set_spinner_value(ui, *binding.edit, std::clamp(limit, 0, kResourceLimitMax));
}

}  // namespace hm::app

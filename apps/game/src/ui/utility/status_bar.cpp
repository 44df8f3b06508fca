// The status bar's binding, its refresh from the HUD and its status clicks.
#include "hm/app/ui/utility/status_bar.hpp"

#include <fmt/format.h>

#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/sim/driver/event_text.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Fills the town's information panel from the HUD and steps through the citizens that have a
// clicked status. info_panel finds the nodes once and keeps the text patterns apart from the
// nodes, so status_bar can fill them afresh at each refresh. info_panel_click shares nothing with
// the refresh but the bound nodes, and remembers its place in status_cursor. Nodes that weren't
// found, or have since gone, are passed over.
constexpr float kFreezingFahrenheit = 32.0f;
constexpr std::int32_t kRain = 0, kSnow = 4;

bool present(const ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    return node && ui.nodes.contains(*node);
}

void put_text(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::string text) {
    if (present(ui, node)) ui::set_node_text(ui, *node, std::move(text));
}

void put_filled(ui::UiContext& ui, const std::optional<TemplatedText>& text, std::span<const std::string> args) {
    if (text && ui.nodes.contains(text->node)) set_text_with_args(ui, text->node, text->pattern, args);
}

// Rain at or below freezing shows as snow, whatever the unit shown.
std::int32_t shown_weather(const HudValues& hud) {
    return hud.weather == kRain && hud.temperature <= kFreezingFahrenheit ? kSnow : hud.weather;
}

// The HUD's temperature is in Fahrenheit and is converted only for display, so 50 shows as (50 -
// 32) * 5 / 9 = 10 in Celsius.
std::int32_t shown_temperature(const HudValues& hud) {
    const float t = hud.temperature;
    return core::sat_f32_to_i32(hud.show_celsius != 0 ? (t - 32.0f) * 5.0f / 9.0f : t);
}

}  // namespace

// Categories past the named ones are numbered from 0 again, so the first category after the list
// becomes numberCustom0.
std::string stock_number_name(std::size_t category) {
    if (category < kStockNumberNames.size()) return std::string(kStockNumberNames[category]);
    return fmt::format("numberCustom{}", category - kStockNumberNames.size());
}

// The stock, status and weather arrays are filled by position, and status_bar and info_panel_click
// rely on that order to match the HUD's values.
InfoPanel info_panel(ui::UiContext& ui, ui::NodeId root) {
    InfoPanel panel;
    for (std::size_t j = 0; j < kStockCategories; ++j) panel.stock_numbers[j] = find_below(ui, root, stock_number_name(j));
    for (std::size_t k = 0; k < kCitizenStatusNames.size(); ++k) {
        panel.status_images[k] = find_below(ui, root, fmt::format("imageStatus{}", kCitizenStatusNames[k]));
        // Images report no clicks of their own.
        if (panel.status_images[k]) ui.nodes[*panel.status_images[k]].flags |= ui::kInteractive;
    }
    for (std::size_t k = 0; k < kCitizenStatusNames.size(); ++k)
        panel.status_numbers[k] = bind_templated_text(ui, root, fmt::format("numberStatus{}", kCitizenStatusNames[k]));
    panel.title = bind_templated_text(ui, root, "labelTitleParam");
    panel.season = find_below(ui, root, "textSeason");
    panel.population = bind_templated_text(ui, root, "textPopulation");
    panel.year = find_below(ui, root, "numberYear");
    panel.temperature = find_below(ui, root, "numberTemperature");
    for (std::size_t w = 0; w < kWeatherImageNames.size(); ++w)
        panel.weather[w] = find_below(ui, root, kWeatherImageNames[w]);
    panel.hearts = find_below(ui, root, "groupHearts");
    panel.stars = find_below(ui, root, "groupStars");
    // A negative cursor makes the first status click start at the first citizen.
    panel.status_cursor = -1;
    return panel;
}

void status_bar(InfoPanel& panel, ui::UiContext& ui, const HudValues& hud) {
    for (std::size_t k = 0; k < kCitizenStatusNames.size(); ++k) {
        const auto count = static_cast<std::uint32_t>(hud.status_counts[k]);
        // A status that no citizen has hides both its image and its number.
        if (present(ui, panel.status_images[k])) set_node_hidden(ui, panel.status_images[k], count == 0);
        if (const auto& number = panel.status_numbers[k]; number && ui.nodes.contains(number->node)) {
            set_node_hidden(ui, number->node, count == 0);
            const std::string arg = std::to_string(count);
            set_text_with_args(ui, number->node, number->pattern, std::span(&arg, 1));
        }
    }
    const std::array<std::string, 3> population = {std::to_string(hud.population[0]), std::to_string(hud.population[1]),
                                                   std::to_string(hud.population[2])};
    put_filled(ui, panel.population, population);
    put_text(ui, panel.year, std::to_string(hud.year));
    if (present(ui, panel.season)) {
        // Months run from 0 to 11, and a value beyond that shows the text for month 0.
        const std::uint64_t month = hud.month < 12 ? hud.month : 0;
        put_text(ui, panel.season,
                 ui::string_table_text(ui.resources, std::string(sim::kSeasonsTable), fmt::format(kSeasonKeyFormat, month)));
    }
    put_text(ui, panel.temperature, std::to_string(shown_temperature(hud)));
    const std::int32_t weather = shown_weather(hud);
    // The weather value is the index of the one image left visible. A value outside the array
    // hides them all.
    for (std::size_t w = 0; w < panel.weather.size(); ++w)
        if (present(ui, panel.weather[w])) set_node_hidden(ui, panel.weather[w], static_cast<std::int32_t>(w) != weather);
    for (std::size_t j = 0; j < kStockCategories; ++j) put_text(ui, panel.stock_numbers[j], std::to_string(hud.stock[j]));
    if (present(ui, panel.hearts)) set_rating_icons(ui, panel.hearts, hud.hearts, hud.hearts_max);
    if (present(ui, panel.stars)) set_rating_icons(ui, panel.stars, hud.stars, hud.stars_max);
    // The span covers the single town name where it lies in hud, so no array has to be built for
    // it.
    put_filled(ui, panel.title, std::span(&hud.town_name, 1));
}

// Each click on a status image returns the next citizen with that status. The cursor is shared by
// all the images, so changing to another status goes on from the same place in the list.
std::optional<std::uint64_t> info_panel_click(InfoPanel& panel, const ui::UiContext& ui, ui::NodeId node,
                                              const HudValues& hud) {
    if (!ui.nodes.contains(node)) return std::nullopt;
    std::optional<std::size_t> status;
    for (std::size_t k = 0; k < panel.status_images.size() && !status; ++k)
        if (present(ui, panel.status_images[k]) && ui::is_descendant_of(ui, *panel.status_images[k], node)) status = k;
    if (!status) return std::nullopt;
    // Leaving on an empty list matters for the walk below, which reads citizens[at] and so needs
    // at least one.
    if ((hud.town_flags & kTownFlagNoSaving) != 0 || hud.citizens.empty()) return std::nullopt;
    const std::size_t n = hud.citizens.size();
    // The cursor may point past a list that shrank since the last click;
    // stepping from there starts again at the front.
    std::size_t at = panel.status_cursor < 0 ? n : static_cast<std::size_t>(panel.status_cursor);
    // The walk covers the whole list, coming back to the citizen the cursor was on. With 4
    // citizens and a cursor of 2 it visits 3, 0, 1, 2 and then 3 once more.
    for (std::size_t examined = 0; examined <= n; ++examined) {
        at = at + 1 >= n ? 0 : at + 1;
        // The cursor is stored at each step, so it stays on the citizen that is returned and the
        // next click moves past it.
        panel.status_cursor = static_cast<std::int32_t>(std::min<std::size_t>(at, INT32_MAX));
        // The image's position is the number of the bit in status_mask. A citizen whose entity
        // gives no index is passed over and the search goes on.
        if ((hud.citizens[at].status_mask >> *status) & 1u)
            if (const auto index = hud_citizen_index(hud.citizens[at])) return index;
    }
    return std::nullopt;
}

// Citizen indices count from 0 at kFirstCitizenAgent, so an entity below that has none. The
// professions window's go-to clicks use this as well.
std::optional<std::uint64_t> hud_citizen_index(const HudCitizen& citizen) {
    if (citizen.entity < game::kFirstCitizenAgent) return std::nullopt;
    return citizen.entity - game::kFirstCitizenAgent;
}

// The text is built from the given pattern and not from what the node shows, since a filled text
// no longer has its placeholders.
void set_text_with_args(ui::UiContext& ui, ui::NodeId node, std::string_view pattern,
                        std::span<const std::string> args) {
    ui::set_node_text(ui, node, fill_template(pattern, args));
}

}  // namespace hm::app

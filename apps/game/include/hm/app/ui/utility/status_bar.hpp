// The status bar: the town at a glance (season, population, year,
// temperature, weather, hearts and stars, the stock of every material and
// the counts of citizens in need), refreshed from the HUD each update, whose
// status icons step through the citizens with that need.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// Bit k of a citizen's status mask, index k of the HUD's status counts.
inline constexpr std::array<std::string_view, 6> kCitizenStatusNames = {"Home", "Food", "Cold",
                                                                         "Job",  "Tool", "Disease"};
// The stock numbers of material categories 0..10; categories 11..20 are
// "numberCustom0".."numberCustom9".
inline constexpr std::array<std::string_view, 11> kStockNumberNames = {
    "numberWood", "numberStone", "numberIron",    "numberFireWood", "numberTools",  "numberFood",
    "numberHerbs", "numberClothes", "numberAlcohol", "numberCoal",  "numberTextile"};
inline constexpr std::size_t kStockCategories = 21;
// The weather pictures by the HUD's weather: rain, cloudy, partly sunny,
// sunny, snow.
inline constexpr std::array<std::string_view, 5> kWeatherImageNames = {"imageRain", "imageCloudy",
                                                                        "imagePartlySunny", "imageSunny", "imageSnow"};
inline constexpr std::string_view kSeasonKeyFormat = "Month{}";

struct InfoPanel {
    std::array<std::optional<ui::NodeId>, 6> status_images{};
    std::array<std::optional<TemplatedText>, 6> status_numbers{};
    std::array<std::optional<ui::NodeId>, kStockCategories> stock_numbers{};
    std::optional<TemplatedText> title{};
    std::optional<ui::NodeId> season{};
    std::optional<TemplatedText> population{};
    std::optional<ui::NodeId> year{}, temperature{};
    std::array<std::optional<ui::NodeId>, 5> weather{};
    std::optional<ui::NodeId> hearts{}, stars{};
    // Where in the HUD's citizen list the last status click stopped.
    std::int32_t status_cursor = -1;
};

// The name of the stock number of a material category (0..20).
std::string stock_number_name(std::size_t category);

// Finds the controls by name below root; the status images are made to
// report clicks.
InfoPanel info_panel(ui::UiContext& ui, ui::NodeId root);

void status_bar(InfoPanel& panel, ui::UiContext& ui, const HudValues& hud);

// A click on (or inside) a status image: the index of the next citizen in
// the HUD's list, after the last one this panel chose, who has that status;
// none when the town forbids saving, the list is empty or nobody has it.
std::optional<std::uint64_t> info_panel_click(InfoPanel& panel, const ui::UiContext& ui, ui::NodeId node,
                                              const HudValues& hud);

// The index by which the game selects a citizen of the HUD's list (which
// lists them by entity id); none for an entity that is no citizen.
std::optional<std::uint64_t> hud_citizen_index(const HudCitizen& citizen);

// The node's text becomes the template with "@i" standing for args[i],
// filled in one pass (a name holding "@1" stays as it is).
void set_text_with_args(ui::UiContext& ui, ui::NodeId node, std::string_view pattern,
                        std::span<const std::string> args);

}  // namespace hm::app

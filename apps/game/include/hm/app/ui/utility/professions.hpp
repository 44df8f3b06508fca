// The professions window: a row per profession of the town's data with its
// name and icon, a spinner of how many workers the player wants in it, the
// places available and a button that steps through its adults. The first
// profession is the pool the others draw from: its count is only shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kProfessionRowElement = "Dialog\\Profession.rsc:professionRow";

// Index i is profession i everywhere (the HUD's lists, the town command),
// also for a profession that got no row.
struct ProfessionsWindow {
    std::vector<std::optional<ui::NodeId>> spinners;   // each row's "spinnerCount"
    std::vector<std::optional<ui::NodeId>> available;  // "numberAvailable"; none for the first profession
    std::vector<std::optional<ui::NodeId>> gotos;      // "buttonGoto"; none for the first profession
    // Where in the HUD's citizen list the last go-to stopped.
    std::int32_t goto_cursor = 0;
};

// Fills "professionTable" below root with a row per profession of the
// town's list (the mods' included); an unreadable profession keeps its index
// but gets no row.
ProfessionsWindow build_professions_window(ui::UiContext& ui, ui::NodeId root, const formats::ResourceIndex& resources,
                                           const sim::SimResources& registry);

// A click on (or inside) a row's spinner: the count it asks for, held in
// what the first profession can give; the first profession's own row asks
// for no change.
std::optional<utility_action::SetWorkerCount> professions_click(const ProfessionsWindow& window,
                                                                const ui::UiContext& ui, ui::NodeId node,
                                                                const HudValues& hud);

// A click on (or inside) a row's go-to button: the next adult of that
// profession after the last one chosen, or taken without one.
std::optional<UtilityAction> professions_goto_click(ProfessionsWindow& window, const ui::UiContext& ui,
                                                    ui::NodeId node, const HudValues& hud);

// Each spinner shows the profession's workers within the range the pool
// allows (unless the player is typing into it), each row its places.
void refresh_professions_window(const ProfessionsWindow& window, ui::UiContext& ui, const HudValues& hud);

}  // namespace hm::app

// The in-game map parameters dialog: what the town was made with (seed,
// start, terrain, climate, size, disasters) and an edit to rename it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kMapParamsDialog = "Dialog/MapParams.rsc:resource";

// The controls the game watches while the dialog is open; each is none where
// the dialog lacks it.
struct MapParamsDialog {
    std::optional<ui::NodeId> edit;    // the town's name
    std::optional<ui::NodeId> random;  // asks for a random name
    std::optional<ui::NodeId> ok;
    std::optional<ui::NodeId> cancel;
    ui::NodeId root = 0;
    bool operator==(const MapParamsDialog&) const = default;
};

// Opens the dialog resource as the modal one; its root, or none when it does
// not open. The in-game dialog and the main menu's multiplayer dialog both
// open it so.
std::optional<ui::NodeId> open_map_params_root(ui::UiContext& ui, DialogStack& stack);

// Opens the dialog as the modal one and fills its fields: the name with the
// caret after its last character, the seed in unsigned decimal, the start,
// terrain and climate names, the size and the disaster setting (bit 6 of the
// option flags) from their string tables; OK is enabled only for a name.
// None when the dialog resource does not open.
std::optional<MapParamsDialog> open_map_params_dialog(ui::UiContext& ui, DialogStack& stack,
                                                      const sim::NewGameParams& params, std::uint32_t option_flags);

}  // namespace hm::app

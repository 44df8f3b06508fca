// The settings a building's window keeps between openings: the window's
// pages written into one blob, which the game keeps with the building's site.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct EntityWindow;

inline constexpr std::uint32_t kWindowSettingsMagic = 0xDEADBEEF;
inline constexpr std::uint32_t kSettingsChunkStart = 0xAAAAAAAA;
inline constexpr std::uint32_t kSettingsChunkEnd = 0xBBBBBBBB;

// The settings of a closed window, waiting to be written into its site.
struct KeptWindowState {
    std::uint64_t entity = 0;
    std::vector<std::uint8_t> blob;
    bool operator==(const KeptWindowState&) const = default;
};

// The window's settings: nothing for a citizen's window or a window whose
// description keeps no settings (size 0); otherwise its entity and the blob
// of its pages, padded with zeros to the settings size (never cut).
std::optional<KeptWindowState> save_entity_window_state(const EntityWindow& window, const ui::UiContext& ui);

}  // namespace hm::app

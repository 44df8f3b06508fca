// The settings a building's window keeps between openings: the window's
// pages written into one blob, which the game keeps with the building's site
// and reads back when the window opens again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::game {
struct Town;
}

namespace hm::app {

struct EntityWindow;
struct EntityWindows;
struct TownHallPage;
struct TradePage;

inline constexpr std::uint32_t kWindowSettingsMagic = 0xDEADBEEF;
inline constexpr std::uint32_t kSettingsChunkStart = 0xAAAAAAAA;
inline constexpr std::uint32_t kSettingsChunkEnd = 0xBBBBBBBB;
// A description's settings size comes from the packages, and every closed
// window's blob is padded up to it: a larger size is refused (the window
// keeps no settings) rather than have each closing allocate up to 2 GiB.
inline constexpr std::uint64_t kMaxWindowSettingsSize = 64 * 1024;

// The settings of a closed window, waiting to be written into its site.
struct KeptWindowState {
    std::uint64_t entity = 0;
    std::vector<std::uint8_t> blob;
    bool operator==(const KeptWindowState&) const = default;
};

// The window's settings: nothing for a citizen's window or a window whose
// description keeps no settings (size 0, or above kMaxWindowSettingsSize);
// otherwise its entity and the blob of its pages, padded with zeros to the
// settings size (never cut).
std::optional<KeptWindowState> save_entity_window_state(const EntityWindow& window, const ui::UiContext& ui);

// One page's entry of a blob: its controller id and its state bytes (a view
// into the blob).
struct WindowSettingsEntry {
    std::uint32_t page_id = 0;
    std::span<const std::uint8_t> state;
};

// The entries of a stored blob, or none when its frame does not hold; the
// bytes come from saves, so every size is checked against what is there.
std::optional<std::vector<WindowSettingsEntry>> parse_window_settings(std::span<const std::uint8_t> bytes);

// Apply one page's state bytes; bytes that do not parse change nothing.
void restore_town_hall_state(const TownHallPage& page, ui::UiContext& ui, std::span<const std::uint8_t> state);
void restore_trade_state(const TradePage& page, ui::UiContext& ui, std::span<const std::uint8_t> state);

// A newly opened window takes the stored blob of its site: each entry goes
// to the first page of its id, when that page keeps state.
void restore_entity_window_state(EntityWindow& window, ui::UiContext& ui, std::span<const std::uint8_t> bytes);

// Writes each kept blob as the window settings of its entity's site (an
// entity without a site keeps nothing) and empties the list.
void store_kept_window_states(std::vector<KeptWindowState>& kept, game::Town& town);

// Before a save: the settings of every open window join the kept list.
void keep_open_window_states(EntityWindows& windows, const ui::UiContext& ui);

}  // namespace hm::app

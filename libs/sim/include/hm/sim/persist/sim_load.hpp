// From a saved town's file to a running simulation: the file parsed with its
// summary, the parameters of the game it records, the simulation's own
// records (generator, calendar, stock, notification log, history,
// environment) and the town.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/game/model/events.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/persist/continuity.hpp"

namespace hm::sim {

// A saved town's file as read: its game state, its summary and the
// application's own record of the town when the file holds one that belongs
// to this game state.
struct SaveFile {
    LoadedSave state;
    formats::SaveSummary summary;
    std::optional<ContinuityRecord> continuity;
};

// The container opened, the game state and the summary parsed; the first
// error of the three is the result.
core::FormatResult<SaveFile> parse_save_file(core::Bytes bytes);

// The part after the last '\' or '/', cut before its first '.':
// "Game\Terrain\Valleys.rsc" gives "Valleys".
std::string file_stem(std::string_view text);

// The parameters of the game a save records. A text id that the save's
// reference table lacks gives the empty text.
NewGameParams game_snapshot(const LoadedSave& save);

// `town.stock` (the first 21 entries) and `town.capacity_records` (the first
// 2) over the defaults of a new state.
game::StockTable read_stock_table(const LoadedSave& save);

// The notification log: its six switches and its entries.
game::EventLog event_log_load(const LoadedSave& save);

// The generator (only from exactly 624 saved words), the calendar, the stock,
// the notification log and the history. A saved generator position past its
// words is refused with the reason, and nothing is changed.
std::expected<void, std::string> calendar_load(SimState& sim, const LoadedSave& save);

// Overwrites the saved members of an environment from the save's
// `environment` keys; a missing key gives 0.
void environment_load(const LoadedSave& save, game::Environment& environment);

// A new environment from the climate that the parameters name and the first
// two weather entries, restored from the save when one is given; stored in
// the slot. The climate's read or parse error is returned and the slot is
// left as it was; a missing or broken weather only leaves its slot empty.
core::FormatResult<void> simulation_state_load(std::optional<game::Environment>& slot,
                                               const formats::ResourceIndex& resources, const NewGameParams& params,
                                               const std::vector<std::optional<std::string>>& weathers,
                                               const LoadedSave* saved);

// The simulation of a saved town: its generator, calendar and records, its
// map, its town (none when the town cannot be loaded; a warning names why)
// and its environment. The resource index and the mods must outlive the
// state's use of them.
core::FormatResult<SimState> simulation_from_save(const formats::ResourceIndex& resources, const LoadedSave& save,
                                                  const SimResources& mods = {});
// The same from a whole file: a loaded town then takes back the values of
// the file's own record (walks under way, jobs' marks, the commute).
core::FormatResult<SimState> simulation_from_save(const formats::ResourceIndex& resources, const SaveFile& file,
                                                  const SimResources& mods = {});

}  // namespace hm::sim

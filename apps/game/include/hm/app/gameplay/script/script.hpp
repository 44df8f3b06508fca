// The game screen's script commands: one line of text that drives a running
// game the way a player would (save, open a window, start a tool, place or
// drag, select, change the speed, pause, post a notification, screenshot).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

struct GameScreen;
struct LoopContext;

inline constexpr std::string_view kScriptLog = "hollenmark::gameplay::script";

// The words of a line, split at runs of Unicode White_Space (UTF-8; a byte
// that is not UTF-8 is part of a word).
std::vector<std::string_view> script_words(std::string_view line);

// A decimal number: ASCII digits with an optional leading '+' ('-' too for
// the signed form); none for a lone sign, another character or a value
// outside the type's range.
std::optional<std::uint64_t> script_unsigned(std::string_view word, std::uint64_t max);
std::optional<std::int32_t> script_signed32(std::string_view word);

// The text in Unicode lower case: each code point by its own lower-case
// mapping, U+0130 as "i" and a combining dot above, a capital sigma that
// ends a word as the final small sigma; bytes that are not UTF-8 stay as
// they are.
std::string unicode_lower(std::string_view text);

// Why NAME cannot name a save: empty, a path separator, "..", a NUL or
// another control character. None when it can.
std::optional<std::string> script_save_name_refusal(std::string_view name);

// The cell indices of the corners of the square of `radius` around `centre`
// on a map `width` cells wide, each coordinate kept on the map: the top-left
// corner, then the bottom-right one.
std::pair<std::int64_t, std::int64_t> drag_square(std::pair<std::int32_t, std::int32_t> centre, std::int64_t width,
                                                  std::int32_t radius);

// The placed entity's id and the town's start cell.
std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>> placed_entity_key(const sim::SimState& sim,
                                                                                  game::EntityId entity);

// Runs one command line; true when the command was taken.
bool run_script(GameScreen& screen, LoopContext& ctx, std::string_view line);

// Brings the town view's model instances up to date at once, so that a
// building the script placed is drawn in the next frame.
void refresh_town_view(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app

// The JSON form of player commands, their records and state digests: compact
// JSON with every field in declared order, absent optional values as null and
// tagged unions as one-key objects. Recordings hold one such value per line.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hm/game/model/command.hpp"
#include "hm/sim/digest.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::session {

namespace json {
class Reader;
}

// Writers: each appends the JSON of one value to `out` and cannot fail.
void write_player_command_json(std::string& out, const sim::PlayerCommand& command);
void serialize_command_named(std::string& out, const game::Command& command);
void write_trade_setting_json(std::string& out, const game::TradeSetting& setting);
void write_placement_json(std::string& out, const sim::Placement& placement);
void write_placement_rules_json(std::string& out, const game::PlacementRules& rules);
void write_rect_json(std::string& out, const game::Rect& rect);
void write_drag_json(std::string& out, const sim::Drag& drag);
void write_path_target_json(std::string& out, const sim::PathTarget& target);
void write_digest_json(std::string& out, const sim::Digest& digest);

// "update {:>6}  year {} tick {:>10}  citizens {:>4}  state {:08x}"
std::string format_digest(const sim::Digest& digest);

// Readers of one value at the reader's position. The readers of one call
// share the text position and the nesting counter; the first error ends the
// call, and its text carries " at line L column C".
std::expected<sim::PlayerCommand, std::string> read_player_command(json::Reader& reader);
std::expected<game::Command, std::string> read_command(json::Reader& reader);
std::expected<game::TradeSetting, std::string> read_trade_setting(json::Reader& reader);
std::expected<sim::Digest, std::string> read_digest(json::Reader& reader);
std::expected<sim::Placement, std::string> read_placement(json::Reader& reader);
std::expected<game::Rect, std::string> read_rect(json::Reader& reader);
std::expected<game::PlacementRules, std::string> read_placement_rules(json::Reader& reader);
std::expected<sim::Drag, std::string> read_drag(json::Reader& reader);
std::expected<sim::PathTarget, std::string> read_path_target(json::Reader& reader);

// Whole-text readers: the text of one JSON value (white space around it allowed) to the
// value, or the reader's message ending in " at line L column C".
std::expected<sim::PlayerCommand, std::string> read_player_command_json(std::string_view text);
std::expected<game::Command, std::string> read_command_json(std::string_view text);
std::expected<game::TradeSetting, std::string> read_trade_setting_json(std::string_view text);
std::expected<sim::Placement, std::string> read_placement_json(std::string_view text);
std::expected<game::PlacementRules, std::string> read_placement_rules_json(std::string_view text);
std::expected<game::Rect, std::string> read_rect_json(std::string_view text);
std::expected<sim::Drag, std::string> read_drag_json(std::string_view text);
std::expected<sim::PathTarget, std::string> read_path_target_json(std::string_view text);
std::expected<sim::Digest, std::string> read_digest_json(std::string_view text);

}  // namespace hm::session

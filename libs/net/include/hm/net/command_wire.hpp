// The binary form of player commands, town commands and the records they
// carry, as lockstep turns hold them. Each writer appends one value in place
// (no length prefix); each reader consumes exactly that value's bytes, so
// commands are read back to back.
#pragma once

#include "hm/game/model/command.hpp"
#include "hm/net/wire.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::net {

void encode_player_command(WireWriter& w, const sim::PlayerCommand& c);
WireResult<sim::PlayerCommand> decode_player_command(WireReader& r);

void encode_command(WireWriter& w, const game::Command& c);
WireResult<game::Command> decode_command(WireReader& r);

void encode_trade_setting(WireWriter& w, const game::TradeSetting& s);
WireResult<game::TradeSetting> decode_trade_setting(WireReader& r);

void encode_rect(WireWriter& w, const game::Rect& rect);
WireResult<game::Rect> decode_rect(WireReader& r);

void encode_placement_rules(WireWriter& w, const game::PlacementRules& rules);
WireResult<game::PlacementRules> decode_placement_rules(WireReader& r);

void encode_placement(WireWriter& w, const sim::Placement& p);
WireResult<sim::Placement> decode_placement(WireReader& r);

void encode_drag(WireWriter& w, const sim::Drag& d);
WireResult<sim::Drag> decode_drag(WireReader& r);

void encode_path_target(WireWriter& w, const sim::PathTarget& t);
WireResult<sim::PathTarget> decode_path_target(WireReader& r);

}  // namespace hm::net

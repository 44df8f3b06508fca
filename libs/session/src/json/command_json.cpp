// Writers and readers of the command records, one pair per type.
#include "hm/session/command_json.hpp"

#include <fmt/format.h>

#include "hm/session/command_fields.hpp"

namespace hm::session {
namespace {

// Connects the command record types to the JSON layer through plain named functions, one set per
// type. Writers forward to json::write_value. Readers come in two levels: those taking a Reader
// read one value in the middle of a larger text and leave the cursor behind it, and those ending
// in _json take a whole text, run the first kind through read_json and then require that nothing
// but white space follows. Failures come back as the reader's message, with line and column.
template <class T>
std::expected<T, std::string> read_at(json::Reader& reader) {
    T value{};
    // A reader that has already failed is not read from again: its cursor stands at an arbitrary
    // place, and the first error is the one worth returning.
    if (reader.failed() || !json::read_value(reader, value)) return std::unexpected(reader.message());
    return value;
}

// One value of the whole text through its named reader: only white space may follow.
template <class T>
std::expected<T, std::string> read_json(std::string_view text,
                                        std::expected<T, std::string> (*read)(json::Reader&)) {
    json::Reader reader(text);
    auto value = read(reader);
    // The end is checked only after a successful read. Text such as "{...} x" therefore fails even
    // though its first value is complete.
    if (value && !reader.end()) return std::unexpected(reader.message());
    return value;
}

}  // namespace

// The JSON form is decided by the json::write_value overloads, so a change of format belongs there
// and reaches the readers' side through json::read_value.
void write_player_command_json(std::string& out, const sim::PlayerCommand& v) { json::write_value(out, v); }
void serialize_command_named(std::string& out, const game::Command& v) { json::write_value(out, v); }
void write_trade_setting_json(std::string& out, const game::TradeSetting& v) { json::write_value(out, v); }
void write_placement_json(std::string& out, const sim::Placement& v) { json::write_value(out, v); }
void write_placement_rules_json(std::string& out, const game::PlacementRules& v) { json::write_value(out, v); }
void write_rect_json(std::string& out, const game::Rect& v) { json::write_value(out, v); }
void write_drag_json(std::string& out, const sim::Drag& v) { json::write_value(out, v); }
void write_path_target_json(std::string& out, const sim::PathTarget& v) { json::write_value(out, v); }
void write_digest_json(std::string& out, const sim::Digest& v) { json::write_value(out, v); }

// One line of readable text, not JSON. The widths are minimums that line up successive lines:
// update 42 is padded to six places and a crc of 0xbeef prints as 0000beef. Larger values widen
// their column and are not cut.
std::string format_digest(const sim::Digest& d) {
    return fmt::format("update {:>6}  year {} tick {:>10}  citizens {:>4}  state {:08x}", d.update, d.year, d.elapsed,
                       d.citizens, d.crc);
}

// The readers from here to read_path_target can be called one after another on the same Reader.
// They do not check for the end of the text, as more may follow.
std::expected<sim::PlayerCommand, std::string> read_player_command(json::Reader& r) {
    return read_at<sim::PlayerCommand>(r);
}
std::expected<game::Command, std::string> read_command(json::Reader& r) { return read_at<game::Command>(r); }
std::expected<game::TradeSetting, std::string> read_trade_setting(json::Reader& r) {
    return read_at<game::TradeSetting>(r);
}
std::expected<sim::Digest, std::string> read_digest(json::Reader& r) { return read_at<sim::Digest>(r); }
std::expected<sim::Placement, std::string> read_placement(json::Reader& r) { return read_at<sim::Placement>(r); }
std::expected<game::Rect, std::string> read_rect(json::Reader& r) { return read_at<game::Rect>(r); }
std::expected<game::PlacementRules, std::string> read_placement_rules(json::Reader& r) {
    return read_at<game::PlacementRules>(r);
}
std::expected<sim::Drag, std::string> read_drag(json::Reader& r) { return read_at<sim::Drag>(r); }
std::expected<sim::PathTarget, std::string> read_path_target(json::Reader& r) { return read_at<sim::PathTarget>(r); }

// The whole-text readers name their type and pass the matching Reader function, whose signature
// read_json checks against that type at compile time.
std::expected<sim::PlayerCommand, std::string> read_player_command_json(std::string_view text) {
    return read_json<sim::PlayerCommand>(text, &read_player_command);
}
std::expected<game::Command, std::string> read_command_json(std::string_view text) {
    return read_json<game::Command>(text, &read_command);
}
std::expected<game::TradeSetting, std::string> read_trade_setting_json(std::string_view text) {
    return read_json<game::TradeSetting>(text, &read_trade_setting);
}
std::expected<sim::Placement, std::string> read_placement_json(std::string_view text) {
    return read_json<sim::Placement>(text, &read_placement);
}
std::expected<game::PlacementRules, std::string> read_placement_rules_json(std::string_view text) {
    return read_json<game::PlacementRules>(text, &read_placement_rules);
}
std::expected<game::Rect, std::string> read_rect_json(std::string_view text) { return read_json<game::Rect>(text, &read_rect); }
std::expected<sim::Drag, std::string> read_drag_json(std::string_view text) { return read_json<sim::Drag>(text, &read_drag); }
std::expected<sim::PathTarget, std::string> read_path_target_json(std::string_view text) {
    return read_json<sim::PathTarget>(text, &read_path_target);
}
std::expected<sim::Digest, std::string> read_digest_json(std::string_view text) {
    return read_json<sim::Digest>(text, &read_digest);
}

}  // namespace hm::session

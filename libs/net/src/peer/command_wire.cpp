// Writers and readers of the binary form of player and town commands.
#include "hm/net/command_wire.hpp"

#include "hm/core/format_error.hpp"

namespace hm::net {
namespace {

namespace cmd = game::command;
namespace ts = game::trade_setting;
namespace pc = sim::player_command;
namespace pt = sim::path_target;

// Element writer for both lists of cmd::Exchange; read_pair is its counterpart.
void write_pair(WireWriter& w, const cmd::ExchangePair& p) {
    w.write_u64(p.first);
    w.write_i32(p.second);
}

// A field that fails to read ends the whole read with its error, here and in the readers below.
WireResult<cmd::ExchangePair> read_pair(WireReader& r) {
    cmd::ExchangePair p;
    HM_TRY(p.first, r.read_u64());
    HM_TRY(p.second, r.read_i32());
    return p;
}

// Absent is the single byte 00; present is 01 and then the varint, so 7 becomes 01 07. The readers
// take this form back with read_option_varint.
void write_option_u64(WireWriter& w, const std::optional<std::uint64_t>& v) {
    w.write_option(v, [](WireWriter& out, std::uint64_t x) { out.write_u64(x); });
}

// Reads the four values of a drag's restriction without a count, since the length is fixed by the
// type. decode_drag passes it to read_option, which has already read the tag.
WireResult<std::array<std::int32_t, 4>> read_restrict(WireReader& r) {
    std::array<std::int32_t, 4> a{};
    for (std::int32_t& v : a) {
        HM_TRY(v, r.read_i32());
    }
    return a;
}

// --- trade settings -----------------------------------------------------------

void write_peer_fields(WireWriter& w, const ts::Keep& s) {
    w.write_u64(s.material);
    w.write_i32(s.amount);
}
// Both fields have the same type, so a reader with the order reversed would still succeed and
// silently exchange them.
void write_peer_fields(WireWriter& w, const ts::Swap& s) {
    w.write_u64(s.first);
    w.write_u64(s.second);
}
void write_peer_fields(WireWriter& w, const ts::Automatic& s) {
    w.write_u64(s.index);
    w.write_i32(s.amount);
}
// Mode and OrderState produce the same kind of bytes; only the union index written ahead of them
// tells the two apart.
void write_peer_fields(WireWriter& w, const ts::Mode& s) { w.write_i32(s.value); }
void write_peer_fields(WireWriter& w, const ts::OrderState& s) { w.write_i32(s.value); }
void write_peer_fields(WireWriter& w, const ts::Order& s) {
    w.write_u64(s.good);
    w.write_bool(s.on);
}
void write_peer_fields(WireWriter& w, const ts::Held& s) { w.write_bool(s.value); }

// The readers of this group take the fields in exactly the order of the writers above. They fill a
// default-made alternative that read_alternative passes on only when the whole read succeeds, so a
// half-filled setting never gets out.
WireResult<void> read_peer_fields(WireReader& r, ts::Keep& s) {
    HM_TRY(s.material, r.read_u64());
    HM_TRY(s.amount, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, ts::Swap& s) {
    HM_TRY(s.first, r.read_u64());
    HM_TRY(s.second, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, ts::Automatic& s) {
    HM_TRY(s.index, r.read_u64());
    HM_TRY(s.amount, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, ts::Mode& s) {
    HM_TRY(s.value, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, ts::OrderState& s) {
    HM_TRY(s.value, r.read_i32());
    return {};
}
// The good comes before the flag, as written; read_bool takes one byte where read_u64 takes a
// varint, so exchanging them would shift what follows.
WireResult<void> read_peer_fields(WireReader& r, ts::Order& s) {
    HM_TRY(s.good, r.read_u64());
    HM_TRY(s.on, r.read_bool());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, ts::Held& s) {
    HM_TRY(s.value, r.read_bool());
    return {};
}

// --- town commands --------------------------------------------------------------

// The many commands that are an entity followed by one i32.
template <class T, std::int32_t T::*Field>
void write_entity_i32(WireWriter& w, const T& c) {
    w.write_u64(c.entity);
    // The member pointer is a template argument, so each command names its own i32 field while the
    // layout stays in one place.
    w.write_i32(c.*Field);
}
// Counterpart of write_entity_i32. Both must be given the same Field for a command, or the value
// lands in another member.
template <class T, std::int32_t T::*Field>
WireResult<void> read_entity_i32(WireReader& r, T& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.*Field, r.read_i32());
    return {};
}

// Starts with a profession instead of an entity, which is why it does not go through
// write_entity_i32 although the layout is the same.
void write_peer_fields(WireWriter& w, const cmd::SetCount& c) {
    w.write_u64(c.profession);
    w.write_i32(c.count);
}
// AddWorker, RemoveWorker, Demolish and CancelDemolition carry an entity alone, so their meaning
// rests entirely on the union index.
void write_peer_fields(WireWriter& w, const cmd::AddWorker& c) { w.write_u64(c.entity); }
void write_peer_fields(WireWriter& w, const cmd::RemoveWorker& c) { w.write_u64(c.entity); }
// The change is signed. Zigzag maps -1 to 1 and 1 to 2, so small steps in either direction stay
// short.
void write_peer_fields(WireWriter& w, const cmd::ChangeMaxWorkers& c) {
    write_entity_i32<cmd::ChangeMaxWorkers, &cmd::ChangeMaxWorkers::delta>(w, c);
}
void write_peer_fields(WireWriter& w, const cmd::SetEnabled& c) {
    w.write_u64(c.entity);
    w.write_bool(c.enabled);
}
// A missing crop is a value of its own and travels as tag 00; it is not the same as crop 0, which
// is 01 00.
void write_peer_fields(WireWriter& w, const cmd::SetCrop& c) {
    w.write_u64(c.entity);
    write_option_u64(w, c.crop);
}
void write_peer_fields(WireWriter& w, const cmd::FieldAction& c) {
    write_entity_i32<cmd::FieldAction, &cmd::FieldAction::action>(w, c);
}
void write_peer_fields(WireWriter& w, const cmd::SetLimit& c) {
    write_entity_i32<cmd::SetLimit, &cmd::SetLimit::limit>(w, c);
}
void write_peer_fields(WireWriter& w, const cmd::Demolish& c) { w.write_u64(c.entity); }
void write_peer_fields(WireWriter& w, const cmd::CancelDemolition& c) { w.write_u64(c.entity); }
// A road is addressed by its cell, not by an entity. The kind and ty fields go out as plain bytes,
// and the optional material follows them.
void write_peer_fields(WireWriter& w, const cmd::PlanRoad& c) {
    w.write_i32(c.cell);
    w.write_u8(c.kind);
    w.write_u8(c.ty);
    write_option_u64(w, c.material);
}
void write_peer_fields(WireWriter& w, const cmd::ClearRoad& c) {
    w.write_i32(c.cell);
    w.write_u64(c.marker);
}
void write_peer_fields(WireWriter& w, const cmd::StateMessage& c) {
    write_entity_i32<cmd::StateMessage, &cmd::StateMessage::message>(w, c);
}
// The kind is an unsigned varint and the index a signed one. The two encodings differ, so the
// reader has to use the matching call for each.
void write_peer_fields(WireWriter& w, const cmd::Control& c) {
    w.write_u64(c.entity);
    w.write_u32(c.kind);
    w.write_i32(c.index);
}
void write_peer_fields(WireWriter& w, const cmd::SetRecipe& c) {
    write_entity_i32<cmd::SetRecipe, &cmd::SetRecipe::recipe>(w, c);
}
void write_peer_fields(WireWriter& w, const cmd::Upgrade& c) {
    w.write_u64(c.entity);
    w.write_u64(c.template_index);
}
// Each list brings its own count, so an empty one still takes a byte: entity 5 with nothing to
// sell or buy is 05 00 00. Both lists have the same element type, so only their order says which
// is which.
void write_peer_fields(WireWriter& w, const cmd::Exchange& c) {
    w.write_u64(c.entity);
    w.write_list(std::span<const cmd::ExchangePair>(c.sell), write_pair);
    w.write_list(std::span<const cmd::ExchangePair>(c.buy), write_pair);
}
// The setting is a union within the union: after the entity comes the setting's own index, then
// the fields of that setting.
void write_peer_fields(WireWriter& w, const cmd::Trade& c) {
    w.write_u64(c.entity);
    encode_trade_setting(w, c.setting);
}

// From here on the readers mirror the town command writers one for one. A field added to a command
// has to be added to both, at the same place.
WireResult<void> read_peer_fields(WireReader& r, cmd::SetCount& c) {
    HM_TRY(c.profession, r.read_u64());
    HM_TRY(c.count, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::AddWorker& c) {
    HM_TRY(c.entity, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::RemoveWorker& c) {
    HM_TRY(c.entity, r.read_u64());
    return {};
}
// Names the same member as its writer; the other entity-and-i32 readers follow the same pattern.
WireResult<void> read_peer_fields(WireReader& r, cmd::ChangeMaxWorkers& c) {
    return read_entity_i32<cmd::ChangeMaxWorkers, &cmd::ChangeMaxWorkers::delta>(r, c);
}
WireResult<void> read_peer_fields(WireReader& r, cmd::SetEnabled& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.enabled, r.read_bool());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::SetCrop& c) {
    HM_TRY(c.entity, r.read_u64());
    // Takes the tag and the value that write_option_u64 wrote.
    HM_TRY(c.crop, r.read_option_varint());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::FieldAction& c) {
    return read_entity_i32<cmd::FieldAction, &cmd::FieldAction::action>(r, c);
}
WireResult<void> read_peer_fields(WireReader& r, cmd::SetLimit& c) {
    return read_entity_i32<cmd::SetLimit, &cmd::SetLimit::limit>(r, c);
}
WireResult<void> read_peer_fields(WireReader& r, cmd::Demolish& c) {
    HM_TRY(c.entity, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::CancelDemolition& c) {
    HM_TRY(c.entity, r.read_u64());
    return {};
}
// Takes the bytes in the writer's order: cell, the two plain bytes, then the optional material.
WireResult<void> read_peer_fields(WireReader& r, cmd::PlanRoad& c) {
    HM_TRY(c.cell, r.read_i32());
    HM_TRY(c.kind, r.read_u8());
    HM_TRY(c.ty, r.read_u8());
    HM_TRY(c.material, r.read_option_varint());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::ClearRoad& c) {
    HM_TRY(c.cell, r.read_i32());
    HM_TRY(c.marker, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::StateMessage& c) {
    return read_entity_i32<cmd::StateMessage, &cmd::StateMessage::message>(r, c);
}
WireResult<void> read_peer_fields(WireReader& r, cmd::Control& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.kind, r.read_u32());
    HM_TRY(c.index, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::SetRecipe& c) {
    return read_entity_i32<cmd::SetRecipe, &cmd::SetRecipe::recipe>(r, c);
}
WireResult<void> read_peer_fields(WireReader& r, cmd::Upgrade& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.template_index, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::Exchange& c) {
    HM_TRY(c.entity, r.read_u64());
    // read_list takes the element type from read_pair's result. A count larger than the input
    // holds fails at the first pair that is missing.
    HM_TRY(c.sell, r.read_list(read_pair));
    HM_TRY(c.buy, r.read_list(read_pair));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, cmd::Trade& c) {
    HM_TRY(c.entity, r.read_u64());
    // Reads the nested index first, so a setting beyond the union's alternatives fails before any
    // of its fields are read.
    HM_TRY(c.setting, decode_trade_setting(r));
    return {};
}

// --- player commands --------------------------------------------------------------

void write_peer_fields(WireWriter& w, const pt::Placed& t) { w.write_u64(t.index); }
// Same layout as Placed; the index of the path target union tells them apart.
void write_peer_fields(WireWriter& w, const pt::Citizen& t) { w.write_u64(t.index); }
WireResult<void> read_peer_fields(WireReader& r, pt::Placed& t) {
    HM_TRY(t.index, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pt::Citizen& t) {
    HM_TRY(t.index, r.read_u64());
    return {};
}

// Puts a whole town command inside a player command, with its own index. A trade therefore carries
// three indices: that of the player command, that of the town command and, after the entity, that
// of the setting.
void write_peer_fields(WireWriter& w, const pc::Town& c) { encode_command(w, c.command); }
void write_peer_fields(WireWriter& w, const pc::ApplyQueued& c) { w.write_bool(c.with_calendar); }
// Not the layout of cmd::Upgrade, which sends a template index: this one sends a path as text. The
// two types live in different namespaces, so overload resolution keeps them apart.
void write_peer_fields(WireWriter& w, const pc::Upgrade& c) {
    w.write_u64(c.entity);
    w.write_string(c.template_path);
}
void write_peer_fields(WireWriter& w, const pc::StartTool& c) { w.write_string(c.template_path); }
void write_peer_fields(WireWriter& w, const pc::Place& c) { encode_placement(w, c.placement); }
void write_peer_fields(WireWriter& w, const pc::DragCommand& c) { encode_drag(w, c.drag); }
// The field is called entity but holds a path target, so a union index precedes the number.
void write_peer_fields(WireWriter& w, const pc::PathQuery& c) { encode_path_target(w, c.entity); }
void write_peer_fields(WireWriter& w, const pc::RandomTownName& c) { w.write_i32(c.max_length); }
void write_peer_fields(WireWriter& w, const pc::RenameTown& c) { w.write_string(c.name); }
// A single plain byte, read back with read_u8 and not as a varint.
void write_peer_fields(WireWriter& w, const pc::SetSpeed& c) { w.write_u8(c.speed); }
void write_peer_fields(WireWriter& w, const pc::SetPaused& c) { w.write_bool(c.paused); }
void write_peer_fields(WireWriter& w, const pc::SetCategoryLimit& c) {
    w.write_u32(c.category);
    w.write_i32(c.value);
}
void write_peer_fields(WireWriter& w, const pc::SetNotifyFilter& c) {
    w.write_u32(c.filter);
    w.write_bool(c.on);
}
void write_peer_fields(WireWriter& w, const pc::RenameEntity& c) {
    w.write_u64(c.entity);
    w.write_string(c.name);
}

// Reads the inner command with its own index; its errors become those of the player command.
WireResult<void> read_peer_fields(WireReader& r, pc::Town& c) {
    HM_TRY(c.command, decode_command(r));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::ApplyQueued& c) {
    HM_TRY(c.with_calendar, r.read_bool());
    return {};
}
// Entity first, then the path text, matching the writer for pc::Upgrade rather than the one for
// cmd::Upgrade.
WireResult<void> read_peer_fields(WireReader& r, pc::Upgrade& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.template_path, r.read_wire_string());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::StartTool& c) {
    HM_TRY(c.template_path, r.read_wire_string());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::Place& c) {
    HM_TRY(c.placement, decode_placement(r));
    return {};
}
// Hands over to decode_drag, whose fields follow the player command's index directly, with no
// length in between.
WireResult<void> read_peer_fields(WireReader& r, pc::DragCommand& c) {
    HM_TRY(c.drag, decode_drag(r));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::PathQuery& c) {
    HM_TRY(c.entity, decode_path_target(r));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::RandomTownName& c) {
    HM_TRY(c.max_length, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::RenameTown& c) {
    HM_TRY(c.name, r.read_wire_string());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::SetSpeed& c) {
    HM_TRY(c.speed, r.read_u8());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::SetPaused& c) {
    HM_TRY(c.paused, r.read_bool());
    return {};
}
// The category is unsigned and the value signed, as written; SetNotifyFilter below has a bool in
// the second place instead.
WireResult<void> read_peer_fields(WireReader& r, pc::SetCategoryLimit& c) {
    HM_TRY(c.category, r.read_u32());
    HM_TRY(c.value, r.read_i32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::SetNotifyFilter& c) {
    HM_TRY(c.filter, r.read_u32());
    HM_TRY(c.on, r.read_bool());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pc::RenameEntity& c) {
    HM_TRY(c.entity, r.read_u64());
    HM_TRY(c.name, r.read_wire_string());
    return {};
}

// An overloaded name cannot be passed as an argument, so a generic lambda stands in for it and
// picks the overload for the alternative at hand. New overloads belong above this line, where the
// lookup in the lambda can find them.
const auto kWritePeerFields = [](WireWriter& w, const auto& alt) { write_peer_fields(w, alt); };
// Takes the alternative by plain reference because the reader fills it in place, and returns the
// WireResult<void> that read_variant tests.
const auto kReadPeerFields = [](WireReader& r, auto& alt) { return read_peer_fields(r, alt); };

}  // namespace

// The index written is the alternative's position in the variant. Inserting or reordering
// alternatives therefore changes the wire format, while one added at the end leaves the existing
// indices as they are.
void encode_player_command(WireWriter& w, const sim::PlayerCommand& c) { write_variant(w, c, kWritePeerFields); }
// An index beyond the union is refused before any field is read; otherwise the overload for that
// alternative reads the fields.
WireResult<sim::PlayerCommand> decode_player_command(WireReader& r) {
    return read_variant<sim::PlayerCommand>(r, kReadPeerFields);
}

// Serves callers with a bare town command and also the pc::Town alternative, so both share one
// form.
void encode_command(WireWriter& w, const game::Command& c) { write_variant(w, c, kWritePeerFields); }
WireResult<game::Command> decode_command(WireReader& r) { return read_variant<game::Command>(r, kReadPeerFields); }

// Also called from the cmd::Trade writer, which puts the entity in front.
void encode_trade_setting(WireWriter& w, const game::TradeSetting& s) { write_variant(w, s, kWritePeerFields); }
WireResult<game::TradeSetting> decode_trade_setting(WireReader& r) {
    return read_variant<game::TradeSetting>(r, kReadPeerFields);
}

void encode_path_target(WireWriter& w, const sim::PathTarget& t) { write_variant(w, t, kWritePeerFields); }
WireResult<sim::PathTarget> decode_path_target(WireReader& r) {
    return read_variant<sim::PathTarget>(r, kReadPeerFields);
}

// Four bare values without tag or count, since the rectangle is always present where it is used.
// decode_rect relies on the order x0, y0, x1, y1.
void encode_rect(WireWriter& w, const game::Rect& rect) {
    w.write_i32(rect.x0);
    w.write_i32(rect.y0);
    w.write_i32(rect.x1);
    w.write_i32(rect.y1);
}

WireResult<game::Rect> decode_rect(WireReader& r) {
    game::Rect rect;
    HM_TRY(rect.x0, r.read_i32());
    HM_TRY(rect.y0, r.read_i32());
    HM_TRY(rect.x1, r.read_i32());
    HM_TRY(rect.y1, r.read_i32());
    return rect;
}

void encode_placement_rules(WireWriter& w, const game::PlacementRules& rules) {
    w.write_u32(rules.mask);
    // Only this list carries a count; the single mask before it is a plain field and not its first
    // element.
    w.write_list(std::span<const std::uint32_t>(rules.masks), [](WireWriter& out, std::uint32_t m) { out.write_u32(m); });
    w.write_string(rules.mask_chars);
    w.write_string(rules.footprint);
    w.write_i32(rules.width);
    w.write_i32(rules.height);
    w.write_u8(rules.cell_type);
}

WireResult<game::PlacementRules> decode_placement_rules(WireReader& r) {
    game::PlacementRules rules;
    HM_TRY(rules.mask, r.read_u32());
    // read_list calls its argument with the reader, while read_u32 is a member function without
    // parameters, hence the small lambda.
    HM_TRY(rules.masks, r.read_list([](WireReader& in) { return in.read_u32(); }));
    // Two texts in a row: exchanging these lines would still decode but would put each text into
    // the other's field.
    HM_TRY(rules.mask_chars, r.read_wire_string());
    HM_TRY(rules.footprint, r.read_wire_string());
    HM_TRY(rules.width, r.read_i32());
    HM_TRY(rules.height, r.read_i32());
    HM_TRY(rules.cell_type, r.read_u8());
    return rules;
}

// Joins the template, the place and the rules into one record. The rules go last, through their
// own encoder, and nothing marks where they begin.
void encode_placement(WireWriter& w, const sim::Placement& p) {
    w.write_u64(p.template_index);
    encode_rect(w, p.rect);
    // The number of coordinates is not written; both ends take it from the type of position.
    for (float x : p.position) w.write_f32(x);
    w.write_i32(p.degrees);
    w.write_u64(p.variant);
    encode_placement_rules(w, p.rules);
}

WireResult<sim::Placement> decode_placement(WireReader& r) {
    sim::Placement p;
    HM_TRY(p.template_index, r.read_u64());
    HM_TRY(p.rect, decode_rect(r));
    // The elements are taken by reference so that the values read land in the placement itself.
    for (float& x : p.position) {
        HM_TRY(x, r.read_f32());
    }
    HM_TRY(p.degrees, r.read_i32());
    HM_TRY(p.variant, r.read_u64());
    HM_TRY(p.rules, decode_placement_rules(r));
    return p;
}

// `restrict` is four bare i32 after the option tag: an array, not a Rect.
void encode_drag(WireWriter& w, const sim::Drag& d) {
    w.write_string(d.template_name);
    w.write_i32(d.start);
    w.write_i32(d.end);
    w.write_i32(d.rotation);
    // Without a restriction only the tag 00 is written, and the manhattan flag follows directly.
    w.write_option(d.restrict_rect, [](WireWriter& out, const std::array<std::int32_t, 4>& a) {
        for (std::int32_t v : a) out.write_i32(v);
    });
    w.write_bool(d.manhattan);
}

WireResult<sim::Drag> decode_drag(WireReader& r) {
    sim::Drag d;
    HM_TRY(d.template_name, r.read_wire_string());
    HM_TRY(d.start, r.read_i32());
    HM_TRY(d.end, r.read_i32());
    HM_TRY(d.rotation, r.read_i32());
    // read_option calls read_restrict only after tag 01. Any tag above 1 fails with
    // InvalidOptionTag.
    HM_TRY(d.restrict_rect, r.read_option(read_restrict));
    HM_TRY(d.manhattan, r.read_bool());
    return d;
}

}  // namespace hm::net

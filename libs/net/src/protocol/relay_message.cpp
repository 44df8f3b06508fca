// Writers and readers of the game-to-relay and relay-to-game messages.
#include "hm/net/relay_message.hpp"

#include "hm/core/format_error.hpp"

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;

// Encodes and decodes the two message variants that pass between a game and its relay,
// ClientMessage and RelayMessage. Each alternative has a write_fields and a read_fields overload,
// and kWriteFields and kReadFields pass these overload sets to write_variant and read_variant. The
// public functions at the end either work on an open writer or reader or handle a whole frame.
// Fields are known by position alone, so a pair of overloads must list them in the same order with
// matching types.
WireResult<std::optional<std::string>> read_option_text(WireReader& r) {
    return r.read_option([](WireReader& in) { return in.read_wire_string(); });
}

void write_option_text(WireWriter& w, const std::optional<std::string>& text) {
    w.write_option(text, [](WireWriter& out, const std::string& t) { out.write_string(t); });
}

// --- game to relay ------------------------------------------------------------

void write_fields(WireWriter& w, const cm::Hello& m) {
    w.write_u16(m.protocol);
    w.write_string(m.version);
    w.write_u32(m.data);
    w.write_u32(m.mods);
    // data, mods and hooks are three u32 in a row, so a swap on one side would decode without an
    // error and only show up as wrong values.
    w.write_u32(m.hooks);
}
// Has nothing to write, because the choice of alternative is the whole message. The overload must
// still exist, since kWriteFields has to compile for this type too.
void write_fields(WireWriter&, const cm::ListRooms&) {}
void write_fields(WireWriter& w, const cm::CreateRoom& m) {
    // The option tag keeps a missing room or password apart from an empty one: nullopt and "" are
    // written differently and read back as such.
    write_option_text(w, m.room);
    write_option_text(w, m.password);
}
void write_fields(WireWriter& w, const cm::JoinRoom& m) {
    w.write_string(m.room);
    write_option_text(w, m.password);
}
void write_fields(WireWriter&, const cm::LeaveRoom&) {}
void write_fields(WireWriter& w, const cm::Send& m) {
    // to is optional, so a Send without a receiver is a valid message and differs from one
    // addressed to player 0.
    w.write_option(m.to, [](WireWriter& out, std::uint8_t to) { out.write_u8(to); });
    // The payload is passed on as plain bytes; its contents are neither read nor checked at this
    // level.
    w.write_len_prefixed_bytes(m.payload);
}
void write_fields(WireWriter& w, const cm::Ping& m) { w.write_u32(m.value); }
void write_fields(WireWriter& w, const cm::KeepTown& m) {
    w.write_u64(m.update);
    w.write_len_prefixed_bytes(m.save);
}
void write_fields(WireWriter&, const cm::FetchKeptTown&) {}
// Unlike the peer Digest, this one carries no player number, so the two layouts are not
// interchangeable.
void write_fields(WireWriter& w, const cm::Digest& m) {
    w.write_u32(m.epoch);
    w.write_u64(m.update);
    w.write_u32(m.crc);
}

WireResult<void> read_fields(WireReader& r, cm::Hello& m) {
    HM_TRY(m.protocol, r.read_u16());
    // Fails on text that is not UTF-8, although write_string would have sent it.
    HM_TRY(m.version, r.read_wire_string());
    HM_TRY(m.data, r.read_u32());
    HM_TRY(m.mods, r.read_u32());
    HM_TRY(m.hooks, r.read_u32());
    return {};
}
// Consumes nothing and cannot fail; any error in such a message comes from reading which
// alternative it is.
WireResult<void> read_fields(WireReader&, cm::ListRooms&) { return {}; }
WireResult<void> read_fields(WireReader& r, cm::CreateRoom& m) {
    HM_TRY(m.room, read_option_text(r));
    HM_TRY(m.password, read_option_text(r));
    return {};
}
WireResult<void> read_fields(WireReader& r, cm::JoinRoom& m) {
    HM_TRY(m.room, r.read_wire_string());
    HM_TRY(m.password, read_option_text(r));
    return {};
}
WireResult<void> read_fields(WireReader&, cm::LeaveRoom&) { return {}; }
WireResult<void> read_fields(WireReader& r, cm::Send& m) {
    // The tag is read first and the player byte only when the tag says it is there, so a missing
    // receiver takes no byte for the number.
    HM_TRY(m.to, r.read_option([](WireReader& in) { return in.read_u8(); }));
    HM_TRY(m.payload, r.read_byte_vec());
    return {};
}
WireResult<void> read_fields(WireReader& r, cm::Ping& m) {
    HM_TRY(m.value, r.read_u32());
    return {};
}
WireResult<void> read_fields(WireReader& r, cm::KeepTown& m) {
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.save, r.read_byte_vec());
    return {};
}
WireResult<void> read_fields(WireReader&, cm::FetchKeptTown&) { return {}; }
WireResult<void> read_fields(WireReader& r, cm::Digest& m) {
    HM_TRY(m.epoch, r.read_u32());
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.crc, r.read_u32());
    return {};
}

// --- relay to game ------------------------------------------------------------

void write_fields(WireWriter& w, const rm::Welcome& m) { w.write_u16(m.protocol); }
void write_fields(WireWriter& w, const rm::Rooms& m) {
    // write_room_info is defined further down but declared in the header, so the list can use it
    // for each room here.
    w.write_list(std::span<const RoomInfo>(m.rooms), write_room_info);
}
void write_fields(WireWriter& w, const rm::Created& m) {
    w.write_string(m.room);
    w.write_bool(m.keeps_towns);
    // An absent kept_update is different from a kept update numbered 0. The u64 written here is
    // what read_option_varint expects in the reader.
    w.write_option(m.kept_update, [](WireWriter& out, std::uint64_t u) { out.write_u64(u); });
}
void write_fields(WireWriter& w, const rm::KeptTown& m) {
    w.write_u64(m.update);
    w.write_len_prefixed_bytes(m.save);
}
void write_fields(WireWriter& w, const rm::Joined& m) {
    w.write_string(m.room);
    w.write_u8(m.you);
}
void write_fields(WireWriter& w, const rm::PlayerJoined& m) { w.write_u8(m.player); }
void write_fields(WireWriter& w, const rm::PlayerLeft& m) { w.write_u8(m.player); }
// Pairs the sender's number with the payload. from is a plain byte, not an option like the to of
// Send, so it is present in each Message.
void write_fields(WireWriter& w, const rm::Message& m) {
    w.write_u8(m.from);
    w.write_len_prefixed_bytes(m.payload);
}
void write_fields(WireWriter& w, const rm::Pong& m) { w.write_u32(m.value); }
void write_fields(WireWriter& w, const rm::DigestVerdict& m) {
    w.write_u64(m.update);
    w.write_bool(m.agree);
}
void write_fields(WireWriter& w, const rm::SendYourTown& m) { w.write_u64(m.update); }
void write_fields(WireWriter& w, const rm::Error& m) { w.write_string(m.text); }

WireResult<void> read_fields(WireReader& r, rm::Welcome& m) {
    HM_TRY(m.protocol, r.read_u16());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Rooms& m) {
    // A room that fails to decode fails the whole message; no shortened list is returned as a
    // success.
    HM_TRY(m.rooms, r.read_list(read_room_info));
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Created& m) {
    HM_TRY(m.room, r.read_wire_string());
    HM_TRY(m.keeps_towns, r.read_bool());
    // Same as read_option with read_u64, so it matches the option lambda in the writer of Created.
    HM_TRY(m.kept_update, r.read_option_varint());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::KeptTown& m) {
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.save, r.read_byte_vec());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Joined& m) {
    HM_TRY(m.room, r.read_wire_string());
    HM_TRY(m.you, r.read_u8());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::PlayerJoined& m) {
    HM_TRY(m.player, r.read_u8());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::PlayerLeft& m) {
    HM_TRY(m.player, r.read_u8());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Message& m) {
    HM_TRY(m.from, r.read_u8());
    // The length is checked against the rest of the frame before the payload is copied, so a
    // cut-off frame gives TruncatedInput.
    HM_TRY(m.payload, r.read_byte_vec());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Pong& m) {
    HM_TRY(m.value, r.read_u32());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::DigestVerdict& m) {
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.agree, r.read_bool());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::SendYourTown& m) {
    HM_TRY(m.update, r.read_u64());
    return {};
}
WireResult<void> read_fields(WireReader& r, rm::Error& m) {
    HM_TRY(m.text, r.read_wire_string());
    return {};
}

// An overload set cannot be passed as an argument, so generic lambdas wrap it. They must stay
// below all the overloads: these sit in an unnamed namespace, where lookup from the lambda body
// finds only what was declared before it.
const auto kWriteFields = [](WireWriter& w, const auto& alt) { write_fields(w, alt); };
const auto kReadFields = [](WireReader& r, auto& alt) { return read_fields(r, alt); };

}  // namespace

void write_room_info(WireWriter& w, const RoomInfo& room) {
    w.write_string(room.code);
    w.write_u8(room.players);
    w.write_bool(room.has_password);
}

// Reads the three fields in the order write_room_info puts them. The local room is returned only
// after all of them succeed, so no half-filled room reaches the list.
WireResult<RoomInfo> read_room_info(WireReader& r) {
    RoomInfo room;
    HM_TRY(room.code, r.read_wire_string());
    HM_TRY(room.players, r.read_u8());
    HM_TRY(room.has_password, r.read_bool());
    return room;
}

// Both directions share the same lambdas and differ only in the variant type. The caller must
// therefore know which way a frame travelled and pick the matching reader.
void write_client_message(WireWriter& w, const ClientMessage& m) { write_variant(w, m, kWriteFields); }
WireResult<ClientMessage> read_client_message(WireReader& r) { return read_variant<ClientMessage>(r, kReadFields); }
void write_relay_message(WireWriter& w, const RelayMessage& m) { write_variant(w, m, kWriteFields); }
WireResult<RelayMessage> read_relay_message(WireReader& r) { return read_variant<RelayMessage>(r, kReadFields); }

ByteVec encode_client_message(const ClientMessage& m) {
    ByteVec out;
    // The writer refers to out and appends to it, so the bytes are complete once
    // write_client_message returns.
    WireWriter w(out);
    write_client_message(w, m);
    return out;
}

std::expected<ClientMessage, std::string> decode_client_message(Bytes frame) {
    WireReader r(frame);
    auto m = read_client_message(r);
    // wire_error_text gives a view, and the error type here owns its text, hence the std::string.
    if (!m) return std::unexpected(std::string(wire_error_text(m.error())));
    return std::move(*m);
}

ByteVec encode_relay_message(const RelayMessage& m) {
    ByteVec out;
    WireWriter w(out);
    write_relay_message(w, m);
    return out;
}

// Keeps the WireError instead of turning it into text as decode_client_message does, so a caller
// can still tell the kinds of failure apart.
WireResult<RelayMessage> decode_relay_message(Bytes frame) {
    WireReader r(frame);
    return read_relay_message(r);
}

}  // namespace hm::net

// Writers and readers of the peer messages.
#include "hm/net/peer_message.hpp"

#include "hm/core/format_error.hpp"
#include "hm/net/command_wire.hpp"

namespace hm::net {
namespace {

namespace pm = peer_message;

// Turns the alternatives of PeerMessage into bytes and back, with one write_peer_fields and one
// read_peer_fields overload for each. Writing starts at encode_peer_payload, which puts a
// WireWriter over a fresh vector and lets write_variant pick the overload; decode_peer_payload
// runs the mirror path and turns a WireError into text. The order of the calls in an overload is
// the format, since no field is named in the bytes, so both overloads of a message must change
// together.
void write_peer_fields(WireWriter& w, const pm::Turn& m) {
    w.write_u8(m.player);
    w.write_u64(m.update);
    w.write_list(std::span<const sim::PlayerCommand>(m.commands), encode_player_command);
}
// The reader takes epoch and update both as varints. If they were swapped on one side only, small
// values would still decode, but into the wrong fields.
void write_peer_fields(WireWriter& w, const pm::Digest& m) {
    w.write_u8(m.player);
    w.write_u32(m.epoch);
    w.write_u64(m.update);
    w.write_u32(m.crc);
}
void write_peer_fields(WireWriter& w, const pm::SendYourTown& m) { w.write_u64(m.update); }
void write_peer_fields(WireWriter& w, const pm::DigestVerdict& m) {
    w.write_u64(m.update);
    w.write_bool(m.agree);
}
void write_peer_fields(WireWriter& w, const pm::Resync& m) {
    w.write_u64(m.update);
    w.write_len_prefixed_bytes(m.save);
}
void write_peer_fields(WireWriter& w, const pm::Start& m) {
    w.write_u8(m.players);
    w.write_u64(m.input_delay);
    w.write_u64(m.digest_interval);
    // A list of u8 is the same bytes as a byte string.
    w.write_len_prefixed_bytes(m.left);
    // left and save are neighbouring byte strings, so the length in front of each is what tells
    // the reader where one ends and the next begins.
    w.write_len_prefixed_bytes(m.save);
    w.write_u64(m.update);
    w.write_u32(m.epoch);
    w.write_u8(m.speed);
    w.write_bool(m.paused);
    // write_string does not check the text, but the reader accepts UTF-8 only, so one tool name in
    // another encoding makes the whole Start undecodable.
    w.write_list(std::span<const std::string>(m.tools), [](WireWriter& out, const std::string& t) { out.write_string(t); });
}
void write_peer_fields(WireWriter& w, const pm::PlayerStart& m) {
    w.write_u8(m.slot);
    w.write_u64(m.update);
}

WireResult<void> read_peer_fields(WireReader& r, pm::Turn& m) {
    HM_TRY(m.player, r.read_u8());
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.commands, r.read_list(decode_player_command));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pm::Digest& m) {
    HM_TRY(m.player, r.read_u8());
    HM_TRY(m.epoch, r.read_u32());
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.crc, r.read_u32());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pm::SendYourTown& m) {
    HM_TRY(m.update, r.read_u64());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pm::DigestVerdict& m) {
    HM_TRY(m.update, r.read_u64());
    // Only the bytes 0 and 1 are taken; a 2 here fails with InvalidBool instead of counting as
    // true.
    HM_TRY(m.agree, r.read_bool());
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pm::Resync& m) {
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.save, r.read_byte_vec());
    return {};
}
// The reads check the encoding, not the meaning: after success players and speed can hold any
// value from 0 to 255.
WireResult<void> read_peer_fields(WireReader& r, pm::Start& m) {
    HM_TRY(m.players, r.read_u8());
    HM_TRY(m.input_delay, r.read_u64());
    HM_TRY(m.digest_interval, r.read_u64());
    HM_TRY(m.left, r.read_byte_vec());
    HM_TRY(m.save, r.read_byte_vec());
    HM_TRY(m.update, r.read_u64());
    HM_TRY(m.epoch, r.read_u32());
    HM_TRY(m.speed, r.read_u8());
    HM_TRY(m.paused, r.read_bool());
    HM_TRY(m.tools, r.read_list([](WireReader& in) { return in.read_wire_string(); }));
    return {};
}
WireResult<void> read_peer_fields(WireReader& r, pm::PlayerStart& m) {
    HM_TRY(m.slot, r.read_u8());
    HM_TRY(m.update, r.read_u64());
    return {};
}

}  // namespace

void encode_peer_message(WireWriter& w, const PeerMessage& m) {
    // The overload is chosen by the static type of alt, so a new alternative needs its own writer
    // above and a reader for decode_peer_message, or the build fails.
    write_variant(w, m, [](WireWriter& out, const auto& alt) { write_peer_fields(out, alt); });
}

WireResult<PeerMessage> decode_peer_message(WireReader& r) {
    return read_variant<PeerMessage>(r, [](WireReader& in, auto& alt) { return read_peer_fields(in, alt); });
}

ByteVec encode_peer_payload(const PeerMessage& m) {
    ByteVec out;
    // The writer appends straight into out, so out has to be declared first and outlive it.
    WireWriter w(out);
    encode_peer_message(w, m);
    return out;
}

std::expected<PeerMessage, std::string> decode_peer_payload(Bytes payload) {
    WireReader r(payload);
    auto m = decode_peer_message(r);
    if (!m) return std::unexpected(std::string(wire_error_text(m.error())));
    // The error type changes from WireError to std::string, so m cannot be returned as it is.
    // Moving the value out spares a copy of a large save.
    return std::move(*m);
}

}  // namespace hm::net

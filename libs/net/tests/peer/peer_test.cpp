/*
 * Pins the byte layout of peer messages, town commands and player commands, along with the scalar
 * kinds and relay messages they travel with. Fixed rows pair a value with its hex bytes: encode
 * must give those bytes, and decode_like must turn them back into the value. A second table feeds
 * malformed or unusually long inputs to the decoders and expects either a consumed length or a
 * particular error. Last, Gen draws values from a seeded engine, and check_round_trip encodes,
 * decodes and re-encodes them, then cuts the bytes short.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "hm/net/command_wire.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/net/wire.hpp"

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;
namespace pm = peer_message;
namespace cmd = game::command;
namespace ts = game::trade_setting;
namespace pc = sim::player_command;
namespace pt = sim::path_target;

// Collects hex digits in pairs and skips whatever is not a hex digit, so spaces may stand
// anywhere. "4D" gives 4, then 4 * 16 + 13 = 77. A digit left without a partner at the end adds no
// byte, so a row with an odd number of digits loses its last one silently.
ByteVec hex(std::string_view text) {
    ByteVec out;
    // The first digit of a pair while its second is awaited, or -1 between bytes. It can't use 0
    // for "none", since 0 is a digit.
    int half = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else continue;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(half * 16 + v));
            half = -1;
        }
    }
    return out;
}

// The reverse of hex, used for comparisons and failure messages so that a mismatch prints as
// readable bytes. The separator goes in before a byte when the text already has content, which
// leaves no space at either end.
std::string to_hex(Bytes bytes) {
    std::string s;
    for (std::uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += "0123456789ABCDEF"[b >> 4];
        s += "0123456789ABCDEF"[b & 15];
    }
    return s;
}

// --- every byte example --------------------------------------------------------

struct U8 {
    std::uint8_t v;
    bool operator==(const U8&) const = default;
};
// The scalars are wrapped in types of their own so that a Value remembers which wire form it
// stands for. The same number has different bytes per kind: 200 as U8 is C8, but as a varint it is
// C8 01.
struct U16 {
    std::uint16_t v;
    bool operator==(const U16&) const = default;
};
struct U32 {
    std::uint32_t v;
    bool operator==(const U32&) const = default;
};
struct U64 {
    std::uint64_t v;
    bool operator==(const U64&) const = default;
};
struct I32 {
    std::int32_t v;
    bool operator==(const I32&) const = default;
};
struct F32 {
    float v;
    // Compares bit patterns, not numbers. With the float operator a NaN would differ from itself,
    // and 0.0 would equal -0.0 although their bytes differ.
    bool operator==(const F32& o) const { return std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(o.v); }
};
struct Text {
    std::string v;
    bool operator==(const Text&) const = default;
};
struct ByteString {
    ByteVec v;
    bool operator==(const ByteString&) const = default;
};
// Stands for an optional 64-bit value that is absent. It holds no data, so two of them are equal
// and the one thing to check is the tag byte 00.
struct NoU64 {
    bool operator==(const NoU64&) const = default;
};

using Value = std::variant<U8, U16, U32, U64, I32, F32, Text, ByteString, NoU64, ClientMessage, RelayMessage,
                           game::Command, sim::PlayerCommand, PeerMessage>;

// Picks the writer by the alternative held in the variant. The final else takes whatever has no
// branch of its own, at present PeerMessage alone, so a new alternative in Value needs its branch
// ahead of it, and a matching one in decode_like.
ByteVec encode(const Value& value) {
    ByteVec out;
    WireWriter w(out);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, U8>) w.write_u8(v.v);
            else if constexpr (std::is_same_v<T, U16>) w.write_u16(v.v);
            else if constexpr (std::is_same_v<T, U32>) w.write_u32(v.v);
            else if constexpr (std::is_same_v<T, U64>) w.write_u64(v.v);
            else if constexpr (std::is_same_v<T, I32>) w.write_i32(v.v);
            else if constexpr (std::is_same_v<T, F32>) w.write_f32(v.v);
            else if constexpr (std::is_same_v<T, Text>) w.write_string(v.v);
            else if constexpr (std::is_same_v<T, ByteString>) w.write_len_prefixed_bytes(v.v);
            else if constexpr (std::is_same_v<T, NoU64>) w.write_option(std::optional<std::uint64_t>{}, [](WireWriter&, std::uint64_t) {});
            else if constexpr (std::is_same_v<T, ClientMessage>) write_client_message(w, v);
            else if constexpr (std::is_same_v<T, RelayMessage>) write_relay_message(w, v);
            else if constexpr (std::is_same_v<T, game::Command>) encode_command(w, v);
            else if constexpr (std::is_same_v<T, sim::PlayerCommand>) encode_player_command(w, v);
            else encode_peer_message(w, v);
        },
        value);
    return out;
}

// Reads a value of the same kind as `like`.
WireResult<Value> decode_like(const Value& like, WireReader& r) {
    // Brings the readers' differing result types to one: an error passes through unchanged, and a
    // value is moved out and given to `make`, which puts it in the wrapper that Value expects.
    const auto wrap = [](auto result, auto make) -> WireResult<Value> {
        if (!result) return std::unexpected(result.error());
        return Value(make(std::move(*result)));
    };
    // Messages and commands are alternatives of Value already, so they need no wrapper and pass
    // through as they are.
    const auto same = [](auto v) { return v; };
    return std::visit(
        [&](const auto& v) -> WireResult<Value> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, U8>) return wrap(r.read_u8(), [](auto x) { return U8{x}; });
            else if constexpr (std::is_same_v<T, U16>) return wrap(r.read_u16(), [](auto x) { return U16{x}; });
            else if constexpr (std::is_same_v<T, U32>) return wrap(r.read_u32(), [](auto x) { return U32{x}; });
            else if constexpr (std::is_same_v<T, U64>) return wrap(r.read_u64(), [](auto x) { return U64{x}; });
            else if constexpr (std::is_same_v<T, I32>) return wrap(r.read_i32(), [](auto x) { return I32{x}; });
            else if constexpr (std::is_same_v<T, F32>) return wrap(r.read_f32(), [](auto x) { return F32{x}; });
            else if constexpr (std::is_same_v<T, Text>) return wrap(r.read_wire_string(), [](auto x) { return Text{x}; });
            else if constexpr (std::is_same_v<T, ByteString>) return wrap(r.read_byte_vec(), [](auto x) { return ByteString{x}; });
            else if constexpr (std::is_same_v<T, NoU64>) {
                auto o = r.read_option_varint();
                if (!o) return std::unexpected(o.error());
                // A present number is a correct encoding, but it isn't the value the row asks for.
                // It is reported as an error because NoU64 has no room to carry the number back to
                // the comparison.
                if (*o) return std::unexpected(WireError::InvalidOptionTag);
                return Value(NoU64{});
            } else if constexpr (std::is_same_v<T, ClientMessage>) return wrap(read_client_message(r), same);
            else if constexpr (std::is_same_v<T, RelayMessage>) return wrap(read_relay_message(r), same);
            else if constexpr (std::is_same_v<T, game::Command>) return wrap(decode_command(r), same);
            else if constexpr (std::is_same_v<T, sim::PlayerCommand>) return wrap(decode_player_command(r), same);
            else return wrap(decode_peer_message(r), same);
        },
        like);
}

// One row: `name` labels a failure, and `bytes` is the exact encoding of `value` in the hex form
// that the hex function reads.
struct Example {
    const char* name;
    Value value;
    const char* bytes;
};

// Returns the variant rather than the bare SetCount, so the same call serves both as a command of
// its own and as the content of a Town player command.
game::Command set_count(std::uint64_t profession, std::int32_t count) { return cmd::SetCount{profession, count}; }

// Fills each field with a value that is easy to find in the Place row. The template index 77 is
// 4D; the rect zigzags to 1, 4, 600 and 799, which are 01, 04, D8 04 and 9F 06; and 1.5f is 00 00
// C0 3F, lowest byte first.
sim::PlayerCommand place_example() {
    sim::Placement p;
    p.template_index = 77;
    p.rect = {-1, 2, 300, -400};
    p.position = {1.5f, -2.25f, 1e10f};
    p.degrees = 270;
    p.variant = 2;
    // In order: mask 511 (FF 03), three further masks behind their count, two texts behind their
    // lengths, width, height and cell type. The row's last two bytes are both 07 for different
    // reasons: height -4 zigzags to 7, while cell type 7 is written as it is.
    p.rules = {511, {1, 2, 4294967295u}, "ab.", "xx", 3, -4, 7};
    return pc::Place{p};
}

// The two Drag rows differ just in the optional rect, which sits between the degrees and the
// closing bool. Absent it is 00; present it is 01 followed by the four zigzag numbers, so {1, -2,
// 3, -4} becomes 02 03 06 07.
sim::PlayerCommand drag_example(std::optional<std::array<std::int32_t, 4>> restrict_rect) {
    return pc::DragCommand{sim::Drag{"Fence", 1000, -1000, 90, restrict_rect, true}};
}

// Unsigned numbers go seven bits to a byte, lowest first, with the top bit set while more follow:
// 300 is 2 * 128 + 44, hence AC 02. Signed numbers are zigzagged first, n to 2n and -n to 2n - 1,
// which is why -64 fits in 7F but 64 needs 80 01. Floats take four bytes, lowest first. Texts,
// byte strings and lists start with their length or count, and variants start with their index.
// Changing a row here means changing the format that both ends must share.
const Example kExamples[] = {
    // Varints and the other scalar kinds.
    {"varint 0", U64{0}, "00"},
    {"varint 127", U64{127}, "7F"},
    {"varint 128", U64{128}, "80 01"},
    {"varint 300", U64{300}, "AC 02"},
    {"varint 16383", U64{16383}, "FF 7F"},
    {"varint 16384", U64{16384}, "80 80 01"},
    {"largest u16", U16{65535}, "FF FF 03"},
    {"largest u32", U32{4294967295u}, "FF FF FF FF 0F"},
    {"2^63", U64{1ull << 63}, "80 80 80 80 80 80 80 80 80 01"},
    {"largest u64", U64{~0ull}, "FF FF FF FF FF FF FF FF FF 01"},
    {"zigzag 0", I32{0}, "00"},
    {"zigzag -1", I32{-1}, "01"},
    {"zigzag 1", I32{1}, "02"},
    {"zigzag -2", I32{-2}, "03"},
    {"zigzag -64", I32{-64}, "7F"},
    {"zigzag 64", I32{64}, "80 01"},
    {"zigzag largest", I32{2147483647}, "FE FF FF FF 0F"},
    {"zigzag smallest", I32{std::numeric_limits<std::int32_t>::min()}, "FF FF FF FF 0F"},
    {"f32 1.0", F32{1.0f}, "00 00 80 3F"},
    {"f32 -2.5", F32{-2.5f}, "00 00 20 C0"},
    {"u8 200", U8{200}, "C8"},
    {"u8 255", U8{255}, "FF"},
    {"empty text", Text{""}, "00"},
    {"empty byte string", ByteString{{}}, "00"},
    {"absent optional", NoU64{}, "00"},

    // Game to relay.
    {"ListRooms", ClientMessage(cm::ListRooms{}), "01"},
    {"Hello", ClientMessage(cm::Hello{4, "v", 1, 2, 3}), "00 04 01 76 01 02 03"},
    {"CreateRoom, no code, no password", ClientMessage(cm::CreateRoom{}), "02 00 00"},
    {"JoinRoom AB", ClientMessage(cm::JoinRoom{"AB", std::nullopt}), "03 02 41 42 00"},
    {"Send to all", ClientMessage(cm::Send{std::nullopt, {0xAA, 0xBB}}), "05 00 02 AA BB"},
    {"Send to player 1", ClientMessage(cm::Send{1, {0xAA, 0xBB}}), "05 01 01 02 AA BB"},
    {"Ping 300", ClientMessage(cm::Ping{300}), "06 AC 02"},
    {"Digest", ClientMessage(cm::Digest{1, 600, 127}), "09 01 D8 04 7F"},

    // Relay to game.
    {"Welcome", RelayMessage(rm::Welcome{4}), "00 04"},
    {"Rooms, none", RelayMessage(rm::Rooms{}), "01 00"},
    {"Rooms, one", RelayMessage(rm::Rooms{{RoomInfo{"AB", 2, false}}}), "01 01 02 41 42 02 00"},
    {"Created, nothing kept", RelayMessage(rm::Created{"AB", true, std::nullopt}), "02 02 41 42 01 00"},
    {"Created, kept 600", RelayMessage(rm::Created{"AB", true, 600}), "02 02 41 42 01 01 D8 04"},
    {"Message, empty", RelayMessage(rm::Message{0, {}}), "07 00 00"},
    {"DigestVerdict", RelayMessage(rm::DigestVerdict{600, true}), "09 D8 04 01"},
    {"SendYourTown", RelayMessage(rm::SendYourTown{600}), "0A D8 04"},

    // Town commands.
    {"SetCount", set_count(300, -2), "00 AC 02 03"},
    {"SetEnabled", game::Command(cmd::SetEnabled{12345, true}), "04 B9 60 01"},
    {"SetCrop, none", game::Command(cmd::SetCrop{777, std::nullopt}), "05 89 06 00"},
    {"SetCrop, 2^40", game::Command(cmd::SetCrop{777, 1ull << 40}), "05 89 06 01 80 80 80 80 80 20"},
    {"PlanRoad", game::Command(cmd::PlanRoad{-7, 3, 250, 9}), "0A 0D 03 FA 01 09"},
    {"Control", game::Command(cmd::Control{99, 5, -3}), "0D 63 05 05"},
    {"Exchange", game::Command(cmd::Exchange{2, {{3, -5}}, {}}), "10 02 01 03 09 00"},
    {"Trade Keep", game::Command(cmd::Trade{42, ts::Keep{300, 5}}), "11 2A 00 AC 02 0A"},
    {"Trade Held", game::Command(cmd::Trade{42, ts::Held{true}}), "11 2A 06 01"},

    // Player commands.
    {"Town SetCount", sim::PlayerCommand(pc::Town{set_count(5, -2)}), "00 00 05 03"},
    {"StartTool", sim::PlayerCommand(pc::StartTool{":createroad"}), "03 0B 3A 63 72 65 61 74 65 72 6F 61 64"},
    {"StartTool, empty", sim::PlayerCommand(pc::StartTool{""}), "03 00"},
    {"RandomTownName 12", sim::PlayerCommand(pc::RandomTownName{12}), "07 18"},
    {"RandomTownName -3", sim::PlayerCommand(pc::RandomTownName{-3}), "07 05"},
    {"SetSpeed 3", sim::PlayerCommand(pc::SetSpeed{3}), "09 03"},
    {"SetSpeed 200", sim::PlayerCommand(pc::SetSpeed{200}), "09 C8"},
    {"SetCategoryLimit", sim::PlayerCommand(pc::SetCategoryLimit{20, 999999}), "0B 14 FE 88 7A"},
    {"SetNotifyFilter", sim::PlayerCommand(pc::SetNotifyFilter{5, true}), "0C 05 01"},
    {"RenameEntity", sim::PlayerCommand(pc::RenameEntity{7, "Mill"}), "0D 07 04 4D 69 6C 6C"},
    {"PathQuery Citizen", sim::PlayerCommand(pc::PathQuery{pt::Citizen{(1ull << 40) + 3}}), "06 01 83 80 80 80 80 20"},
    {"Place", place_example(),
     "04 4D 01 04 D8 04 9F 06 00 00 C0 3F 00 00 10 C0 F9 02 15 50 9C 04 02 FF 03 03 01 02 FF FF FF FF 0F "
     "03 61 62 2E 02 78 78 06 07 07"},
    {"Drag", drag_example(std::nullopt), "05 05 46 65 6E 63 65 D0 0F CF 0F B4 01 00 01"},
    {"Drag, restricted", drag_example(std::array<std::int32_t, 4>{1, -2, 3, -4}),
     "05 05 46 65 6E 63 65 D0 0F CF 0F B4 01 01 02 03 06 07 01"},

    // Peer messages.
    {"Turn, empty", PeerMessage(pm::Turn{2, 1000, {}}), "00 02 E8 07 00"},
    {"Turn, three commands",
     PeerMessage(pm::Turn{2, 1000, {pc::Town{set_count(5, -2)}, pc::StartTool{":createroad"}, pc::SetSpeed{3}}}),
     "00 02 E8 07 03 00 00 05 03 03 0B 3A 63 72 65 61 74 65 72 6F 61 64 09 03"},
    {"peer Digest", PeerMessage(pm::Digest{1, 3, 600, 0xDEADBEEF}), "01 01 03 D8 04 EF FD B6 F5 0D"},
    {"peer SendYourTown", PeerMessage(pm::SendYourTown{1200}), "02 B0 09"},
    {"peer DigestVerdict", PeerMessage(pm::DigestVerdict{1200, true}), "03 B0 09 01"},
    {"Resync", PeerMessage(pm::Resync{77, {1, 2, 3}}), "04 4D 03 01 02 03"},
    {"Start, new game", PeerMessage(pm::Start{1, 6, 600, {}, {0xAA, 0xBB}, 0, 0, 0, false, {}}),
     "05 01 06 D8 04 00 02 AA BB 00 00 00 00 00"},
    {"Start, three players",
     PeerMessage(pm::Start{3, 6, 600, {0, 1}, {0x53, 0x41, 0x56, 0x45}, 0, 0, 0, false, {":toolbar", "Fence"}}),
     "05 03 06 D8 04 02 00 01 04 53 41 56 45 00 00 00 00 02 08 3A 74 6F 6F 6C 62 61 72 05 46 65 6E 63 65"},
    {"Start, 255 players", PeerMessage(pm::Start{255, 6, 600, {}, {}, 0, 0, 0, false, {}}),
     "05 FF 06 D8 04 00 00 00 00 00 00 00"},
    {"PlayerStart", PeerMessage(pm::PlayerStart{4, 3000}), "06 04 B8 17"},
};

TEST(WireExamples, EveryExampleEncodesAndDecodes) {
    for (const auto& e : kExamples) {
        SCOPED_TRACE(e.name);
        const ByteVec want = hex(e.bytes);
        // Compared as hex text, so a failure shows both byte sequences side by side.
        EXPECT_EQ(to_hex(encode(e.value)), to_hex(want));
        // Reads the expected bytes, not the encoder's output. A mistake made alike in writer and
        // reader would otherwise cancel out and pass.
        WireReader r(want);
        auto back = decode_like(e.value, r);
        // Has to stop the test here, because the next check dereferences the result.
        ASSERT_TRUE(back.has_value()) << wire_error_text(back.error());
        EXPECT_TRUE(*back == e.value);
        // The reader must end exactly at the end of the row. A byte left over would be taken for
        // the start of the next value wherever values follow one another.
        EXPECT_EQ(r.remaining(), 0u);
    }
}

// --- malformed and unusual inputs ------------------------------------------------

enum class As { PlayerCommand, Command, Peer };

// Throws the decoded value away and gives back how many bytes the decoder took, or its error. That
// lets one table hold inputs that fail and inputs that succeed with bytes left over, whichever of
// the three decoders they are meant for.
WireResult<std::size_t> consumed_reading(As as, const ByteVec& bytes) {
    WireReader r(bytes);
    WireResult<void> ok;
    switch (as) {
        case As::PlayerCommand: {
            auto v = decode_player_command(r);
            if (!v) return std::unexpected(v.error());
            break;
        }
        case As::Command: {
            auto v = decode_command(r);
            if (!v) return std::unexpected(v.error());
            break;
        }
        case As::Peer: {
            auto v = decode_peer_message(r);
            if (!v) return std::unexpected(v.error());
            break;
        }
    }
    // Reached after a successful decode, since the branches above return on an error. The position
    // then counts the bytes of one complete value.
    return r.position();
}

// Covers what the decoders must refuse and what they must tolerate: indexes one past the last
// known variant, bad bool and option tags, inputs that stop early, and numbers written longer than
// needed.
TEST(PeerWire, EdgeInputs) {
    struct Case {
        const char* name;
        As as;
        const char* bytes;
        WireResult<std::size_t> want;  // bytes consumed, or the failure
    };
    // Makes a row's expectation out of an error code, so that failures and byte counts share one
    // column type.
    const auto fail = [](WireError e) { return WireResult<std::size_t>(std::unexpected(e)); };
    // A number padded to more bytes than it needs is accepted: 81 00 is index 1, and the first row
    // takes 3 of its 4 bytes. A 32-bit number has at most five bytes, the fifth holding the top
    // four bits, so FF FF FF FF 0F passes and a last byte of 1F is overlong. C0 84 3D is 64 + 4 *
    // 128 + 61 * 16384 = 1,000,000, a count that a handful of bytes can't satisfy. The speed in
    // Start is a plain byte, so C8 is accepted there.
    const Case cases[] = {
        {"index 1 in a long form", As::PlayerCommand, "81 00 01 FF", 3u},
        {"ApplyQueued with bool FF", As::PlayerCommand, "01 FF", fail(WireError::InvalidBool)},
        {"player command 14", As::PlayerCommand, "0E", fail(WireError::UnknownVariant)},
        {"town command 18", As::PlayerCommand, "00 12", fail(WireError::UnknownVariant)},
        {"trade setting 7", As::PlayerCommand, "00 11 2A 07", fail(WireError::UnknownVariant)},
        {"path target 2", As::PlayerCommand, "06 02 05", fail(WireError::UnknownVariant)},
        {"AddWorker in a long form", As::Command, "81 00 FF 01", 4u},
        {"SetEnabled with bool 02", As::Command, "04 02 02", fail(WireError::InvalidBool)},
        {"PlanRoad with option tag 02", As::Command, "0A 0D 03 01 02", fail(WireError::InvalidOptionTag)},
        {"FieldAction without action", As::Command, "06 05", fail(WireError::TruncatedInput)},
        {"empty command", As::Command, "", fail(WireError::TruncatedInput)},
        {"empty player command", As::PlayerCommand, "", fail(WireError::TruncatedInput)},
        {"ClearRoad cell of 5 bytes ending 1F", As::Command, "0B FF FF FF FF 1F 00", fail(WireError::OverlongVarint)},
        {"ClearRoad smallest cell", As::Command, "0B FF FF FF FF 0F 00", 7u},
        {"RenameTown not utf-8", As::PlayerCommand, "08 02 C3 28", fail(WireError::InvalidUtf8)},
        {"Place ending inside position", As::PlayerCommand, "04 4D 01 04 D8 04 9F 06 00 00 C0 3F 00 00",
         fail(WireError::TruncatedInput)},
        {"Exchange sell count beyond the input", As::Command, "10 02 C0 84 3D 03 09 00", fail(WireError::TruncatedInput)},
        {"Upgrade template text cut short", As::PlayerCommand, "02 05 04 41 42", fail(WireError::TruncatedInput)},
        {"peer message 7", As::Peer, "07", fail(WireError::UnknownVariant)},
        {"empty peer message", As::Peer, "", fail(WireError::TruncatedInput)},
        {"DigestVerdict agree 02", As::Peer, "03 B0 09 02", fail(WireError::InvalidBool)},
        {"Start paused 02", As::Peer, "05 01 06 D8 04 00 02 AA BB 00 00 00 02 00", fail(WireError::InvalidBool)},
        {"Start speed C8", As::Peer, "05 01 06 D8 04 00 02 AA BB 00 00 C8 00 00", 14u},
        {"PlayerStart without update", As::Peer, "06 04", fail(WireError::TruncatedInput)},
        {"SendYourTown with a trailing byte", As::Peer, "02 B0 09 FF", 3u},
        {"Turn with command 14", As::Peer, "00 02 E8 07 01 0E", fail(WireError::UnknownVariant)},
        {"Turn with a million commands in 3 bytes", As::Peer, "00 02 E8 07 C0 84 3D 09 03 09",
         fail(WireError::TruncatedInput)},
        {"Digest crc FF FF FF FF 1F", As::Peer, "01 01 03 D8 04 FF FF FF FF 1F", fail(WireError::OverlongVarint)},
        {"Start tool not utf-8", As::Peer, "05 01 06 D8 04 00 00 00 00 00 00 01 02 C3 28",
         fail(WireError::InvalidUtf8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole results: they match when both hold the same count or both hold the same
        // error. Decoding successfully where an error was wanted fails the row, and so does the
        // wrong error.
        EXPECT_EQ(consumed_reading(c.as, hex(c.bytes)), c.want);
    }
}

// EdgeInputs drops the decoded values and checks lengths; here the same unusual inputs are checked
// for what they mean.
TEST(PeerWire, LongFormsDecodeToTheirValues) {
    const ByteVec b1 = hex("81 00 01 FF");
    WireReader r1(b1);
    EXPECT_EQ(decode_player_command(r1), sim::PlayerCommand(pc::ApplyQueued{true}));
    // 81 00 is 1 + 0 * 128, the index of AddWorker, and FF 01 is 127 + 128 = 255.
    ByteVec b2 = hex("81 00 FF 01");
    WireReader r2(b2);
    EXPECT_EQ(decode_command(r2), game::Command(cmd::AddWorker{255}));
    // B0 09 is 48 + 9 * 128 = 1200. The trailing FF belongs to no field, and a payload decodes in
    // spite of it.
    EXPECT_EQ(decode_peer_payload(hex("02 B0 09 FF")), PeerMessage(pm::SendYourTown{1200}));
    // The cell reads as 4294967295. Undoing the zigzag turns an odd number n into -(n + 1) / 2,
    // here -2147483648, the smallest 32-bit value.
    ByteVec b3 = hex("0B FF FF FF FF 0F 00");
    WireReader r3(b3);
    EXPECT_EQ(decode_command(r3), game::Command(cmd::ClearRoad{std::numeric_limits<std::int32_t>::min(), 0}));
}

// decode_peer_payload reports failures as text where decode_peer_message gives an error code. The
// first input ends before the variant index; the second has 02 where the closing bool should be.
TEST(PeerWire, PayloadFailuresAreTheirTexts) {
    EXPECT_EQ(decode_peer_payload({}).error(), "Hit the end of buffer, expected more data");
    EXPECT_EQ(decode_peer_payload(hex("03 B0 09 02")).error(), "Found a bool that wasn't 0 or 1");
}

// Floats travel bit for bit, NaN payloads and negative zero included.
TEST(PeerWire, FloatsKeepTheirBits) {
    sim::Placement p;
    // Three values that a numeric conversion or comparison could blur: a NaN whose low bits carry
    // 0x1234, a zero that differs from 0.0 in the sign bit alone, and an infinity.
    p.position = {std::bit_cast<float>(0x7FC01234u), -0.0f, std::numeric_limits<float>::infinity()};
    ByteVec bytes;
    WireWriter w(bytes);
    encode_player_command(w, pc::Place{p});
    WireReader r(bytes);
    auto back = decode_player_command(r);
    ASSERT_TRUE(back.has_value());
    const auto& q = std::get<pc::Place>(*back).placement;
    // Checked as integers, because a NaN is unequal to itself and -0.0 == 0.0 is true. The float
    // operator would fail on the first element and overlook a lost sign on the second.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(q.position[i]), std::bit_cast<std::uint32_t>(p.position[i]));
    }
    // Encoding the decoded command once more also covers the fields besides the position, without
    // comparing two placements that contain a NaN.
    ByteVec again;
    WireWriter w2(again);
    encode_player_command(w2, *back);
    EXPECT_EQ(again, bytes);
}

// --- generated commands and messages ----------------------------------------------

struct Gen {
    // The one source of randomness for every method below. Each draw advances it, so adding or
    // removing a draw changes all values generated after it. Fields drawn inside braces are drawn
    // left to right, as the language fixes the order there.
    std::mt19937 rng;

    // Gives 0 to n - 1. n must not be zero, because it is the divisor.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    bool coin() { return rng() & 1; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(rng()); }
    // Shifting by 0 to 63 bits spreads the values over the encoded lengths. Without the shift
    // nearly all of them would take nine or ten bytes; a shift of 60, for example, leaves at most
    // 15, which fits in one.
    std::uint64_t u64() {
        const std::uint64_t v = (static_cast<std::uint64_t>(rng()) << 32) | rng();
        return v >> below(64);
    }
    // Keeps the low 32 bits of u64(), so the small values that the shift produces carry over and
    // short encodings turn up here too.
    std::uint32_t u32() { return static_cast<std::uint32_t>(u64()); }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()) >> below(32)) * (coin() ? -1 : 1); }
    // Any bit pattern but NaN, so that equality can compare the values.
    float f32() {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        return std::isnan(f) ? 0.25f : f;
    }
    std::string text() {
        // Characters of one, two, three and four bytes in UTF-8, plus an empty piece. Pieces are
        // added whole, so the text stays valid UTF-8. The 9 passed to below is the number of
        // entries and has to change with the list.
        static const char* const pieces[] = {"a", "Z", "0", " ", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8F\xA0", ""};
        std::string s;
        // Draws the number of pieces once, 0 to 5. The longest text is 5 * 4 = 20 bytes, and an
        // empty one is possible.
        for (std::uint32_t i = below(6); i > 0; --i) s += pieces[below(9)];
        return s;
    }
    // The upper bound is included. With 300 some lengths reach 128 and beyond, where the length in
    // front takes two bytes instead of one.
    ByteVec bytes(std::uint32_t most) {
        ByteVec b(below(most + 1));
        for (auto& x : b) x = u8();
        return b;
    }
    std::optional<std::uint64_t> opt_u64() { return coin() ? std::optional(u64()) : std::nullopt; }
    // Gives 0 to 3 pairs, so Exchange is also tried with one or both of its lists empty.
    std::vector<cmd::ExchangePair> pairs() {
        std::vector<cmd::ExchangePair> v(below(4));
        for (auto& p : v) p = {u64(), i32()};
        return v;
    }

    // The argument of below is the number of kinds, and default stands for the last. A new setting
    // needs a case and a larger argument; with the argument left at 7 the new case would not be
    // reached.
    game::TradeSetting trade_setting() {
        switch (below(7)) {
            case 0: return ts::Keep{u64(), i32()};
            case 1: return ts::Swap{u64(), u64()};
            case 2: return ts::Automatic{u64(), i32()};
            case 3: return ts::Mode{i32()};
            case 4: return ts::OrderState{i32()};
            case 5: return ts::Order{u64(), coin()};
            default: return ts::Held{coin()};
        }
    }

    // One draw per kind of town command, with the fields drawn in the order the struct lists them.
    // Trade and Exchange go one level deeper, through trade_setting and pairs.
    game::Command command() {
        switch (below(18)) {
            case 0: return cmd::SetCount{u64(), i32()};
            case 1: return cmd::AddWorker{u64()};
            case 2: return cmd::RemoveWorker{u64()};
            case 3: return cmd::ChangeMaxWorkers{u64(), i32()};
            case 4: return cmd::SetEnabled{u64(), coin()};
            case 5: return cmd::SetCrop{u64(), opt_u64()};
            case 6: return cmd::FieldAction{u64(), i32()};
            case 7: return cmd::SetLimit{u64(), i32()};
            case 8: return cmd::Demolish{u64()};
            case 9: return cmd::CancelDemolition{u64()};
            case 10: return cmd::PlanRoad{i32(), u8(), u8(), opt_u64()};
            case 11: return cmd::ClearRoad{i32(), u64()};
            case 12: return cmd::StateMessage{u64(), i32()};
            case 13: return cmd::Control{u64(), u32(), i32()};
            case 14: return cmd::SetRecipe{u64(), i32()};
            case 15: return cmd::Upgrade{u64(), u64()};
            case 16: return cmd::Exchange{u64(), pairs(), pairs()};
            default: return cmd::Trade{u64(), trade_setting()};
        }
    }

    // Builds on command() for the Town case, so a single player command can nest three variants:
    // Town, then Trade, then a trade setting. SetCategoryLimit, SetNotifyFilter and RenameEntity
    // are not drawn here; their bytes are fixed by rows in kExamples.
    sim::PlayerCommand player_command() {
        switch (below(11)) {
            case 0: return pc::Town{command()};
            case 1: return pc::ApplyQueued{coin()};
            case 2: return pc::Upgrade{u64(), text()};
            case 3: return pc::StartTool{text()};
            case 4: {
                sim::Placement p;
                p.template_index = u64();
                p.rect = {i32(), i32(), i32(), i32()};
                p.position = {f32(), f32(), f32()};
                p.degrees = i32();
                p.variant = u64();
                p.rules.mask = u32();
                // Adds 0 to 4 masks. The starting count is drawn once, before the loop, while each
                // pass draws its own mask value.
                for (std::uint32_t i = below(5); i > 0; --i) p.rules.masks.push_back(u32());
                p.rules.mask_chars = text();
                p.rules.footprint = text();
                p.rules.width = i32();
                p.rules.height = i32();
                p.rules.cell_type = u8();
                return pc::Place{p};
            }
            case 5: {
                std::optional<std::array<std::int32_t, 4>> restrict_rect;
                // A present rect puts four numbers between the degrees and the closing bool, so
                // both layouts of a drag get tried.
                if (coin()) restrict_rect = std::array<std::int32_t, 4>{i32(), i32(), i32(), i32()};
                return pc::DragCommand{sim::Drag{text(), i32(), i32(), i32(), restrict_rect, coin()}};
            }
            case 6:
                // Both sides are converted to PathTarget, because the conditional operator needs
                // one common type and Placed and Citizen are unrelated.
                return pc::PathQuery{coin() ? sim::PathTarget(pt::Placed{u64()}) : sim::PathTarget(pt::Citizen{u64()})};
            case 7: return pc::RandomTownName{i32()};
            case 8: return pc::RenameTown{text()};
            case 9: return pc::SetSpeed{u8()};
            default: return pc::SetPaused{coin()};
        }
    }

    // The outermost level: a Turn holds player commands, which in turn may hold town commands. A
    // mistake in a nested decoder therefore shows up here as well, as a wrong value or as bytes
    // left over.
    PeerMessage peer_message() {
        switch (below(7)) {
            case 0: {
                pm::Turn t{u8(), u64(), {}};
                // Up to 11 commands of differing lengths, or none, which gives a turn that ends
                // with the count 00.
                for (std::uint32_t i = below(12); i > 0; --i) t.commands.push_back(player_command());
                return t;
            }
            case 1: return pm::Digest{u8(), u32(), u64(), u32()};
            case 2: return pm::SendYourTown{u64()};
            case 3: return pm::DigestVerdict{u64(), coin()};
            case 4: return pm::Resync{u64(), bytes(300)};
            case 5: {
                // The two byte strings have different bounds: at most 4 bytes for the first and
                // 300 for the second, whose length may take two bytes.
                pm::Start s{u8(), u64(), u64(), bytes(4), bytes(300), u64(), u32(), u8(), coin(), {}};
                for (std::uint32_t i = below(4); i > 0; --i) s.tools.push_back(text());
                return s;
            }
            default: return pm::PlayerStart{u8(), u64()};
        }
    }
};

// Checks one value in four ways: it decodes, it equals the original, it encodes to the same bytes
// again, and its cut-off encodings are refused. An ASSERT leaves this function alone, so after a
// failure the caller's loop goes on to its next value.
template <class T, class Encode, class Decode>
void check_round_trip(const T& value, Encode encode_one, Decode decode_one) {
    ByteVec bytes;
    WireWriter w(bytes);
    encode_one(w, value);
    WireReader r(bytes);
    auto back = decode_one(r);
    ASSERT_TRUE(back.has_value()) << wire_error_text(back.error()) << " in " << to_hex(bytes);
    EXPECT_TRUE(*back == value) << to_hex(bytes);
    // Without this check a decoder that skipped a trailing field could pass whenever that field
    // happened to hold its default.
    EXPECT_EQ(r.remaining(), 0u);
    ByteVec again;
    WireWriter w2(again);
    encode_one(w2, *back);
    EXPECT_EQ(again, bytes);
    // Every shorter input ends inside a value.
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 16) {
        // The step grows with n: lengths below 16 are tried one by one, from 16 on every second,
        // from 32 on every third. The start of a message, where the indexes and counts sit, is
        // covered closely, while a long byte string costs few decodes.
        WireReader cut(Bytes(bytes).first(n));
        auto failed = decode_one(cut);
        ASSERT_FALSE(failed.has_value()) << n;
        // The reason matters as well as the failure: the bytes present are correct, so an error
        // such as a bad bool or invalid UTF-8 would mean the decoder had judged data that wasn't
        // there.
        EXPECT_EQ(failed.error(), WireError::TruncatedInput) << n;
    }
}

TEST(PeerWire, GeneratedCommandsAndMessagesRoundTrip) {
    // The fixed seed repeats the same engine output on each run, so the iteration number in the
    // trace is enough to get back to a failing value.
    Gen gen{std::mt19937(1129)};
    for (int i = 0; i < 4000; ++i) {
        SCOPED_TRACE(i);
        check_round_trip(gen.command(), encode_command, decode_command);
        check_round_trip(gen.player_command(), encode_player_command, decode_player_command);
        check_round_trip(gen.peer_message(), encode_peer_message, decode_peer_message);
    }
}

// A turn's commands are read back to back: each reader stops on the next
// command's first byte, whatever each command's length.
TEST(PeerWire, CommandsReadBackToBack) {
    Gen gen{std::mt19937(5)};
    std::vector<sim::PlayerCommand> commands;
    ByteVec bytes;
    WireWriter w(bytes);
    for (int i = 0; i < 200; ++i) {
        commands.push_back(gen.player_command());
        // One writer appends them all to the same buffer, with no separator or length in between.
        // The sole thing that marks the end of a command is its own decoder.
        encode_player_command(w, commands.back());
    }
    WireReader r(bytes);
    // Must run in the order of writing, on one reader that keeps its position. A command that took
    // a byte too many or too few would spoil those after it too.
    for (const auto& c : commands) EXPECT_EQ(decode_player_command(r), c);
    EXPECT_EQ(r.remaining(), 0u);
}

// The payload a game sends travels inside the relay messages unchanged.
TEST(PeerWire, PayloadsNestInRelayMessages) {
    // The turn holds two commands, one of them a Town wrapping a Demolish, so the payload has
    // nested variants of its own while it is carried inside two other messages.
    const PeerMessage turn = pm::Turn{1, 42, {pc::SetPaused{true}, pc::Town{cmd::Demolish{9}}}};
    // The payload goes into Send as a byte string behind its length. The relay messages can pass
    // it on by that length without decoding what is in it.
    const ByteVec frame = encode_client_message(cm::Send{std::nullopt, encode_peer_payload(turn)});
    auto sent = decode_client_message(frame);
    ASSERT_TRUE(sent.has_value());
    // Just the payload is taken over from Send; the recipient is replaced by the number that
    // Message carries. The turn's bytes are not re-encoded on the way.
    const ByteVec forwarded = encode_relay_message(rm::Message{1, std::get<cm::Send>(*sent).payload});
    auto received = decode_relay_message(forwarded);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(decode_peer_payload(std::get<rm::Message>(*received).payload), turn);
}

}  // namespace
}  // namespace hm::net

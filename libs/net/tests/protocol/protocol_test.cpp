/*
 * Tests the wire reader and writer, the messages between game and relay, and the handling of text
 * that comes from outside. Tables give hex bytes with the value or error they must decode to, and
 * ProtocolGen supplies seeded messages for round trips. The global operator new is replaced so
 * that largest_allocation_of can measure what a decode reserves; the tests with huge counts rely
 * on it. The two atomics are shared between that operator and the helper.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>

#include "hm/net/outside_text.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/net/wire.hpp"

// Records the largest single allocation while a test asks for it, so that a
// test can show that a count read from the input reserved nothing large.
namespace {
// Off except while largest_allocation_of runs its function, so that allocations by the test
// framework and by test setup are not counted.
std::atomic<bool> g_track_allocations{false};
// The largest request seen since the last reset, in bytes. Atomic because operator new may be
// called from several threads at once.
std::atomic<std::size_t> g_largest_allocation{0};
}  // namespace

// Replaces the allocation function for the whole program, the standard library's containers
// included. It must not allocate through new itself, or it would call itself without end, so it
// uses atomics and malloc alone.
void* operator new(std::size_t n) {
    if (g_track_allocations.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
        // Raises the maximum without losing a larger value stored by another thread. A failed
        // exchange loads the current value into `seen`: with n = 300 and seen = 100, if another
        // thread stores 500 first, `seen` becomes 500 and the loop ends without writing.
        while (n > seen && !g_largest_allocation.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which would look like a failure here, while operator new has to
    // return a usable pointer even for size zero. One byte is asked for instead.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    // Callers of this form of operator new don't check for null, so a failure has to leave as an
    // exception.
    throw std::bad_alloc();
}
// Kept out of line: inlined into a caller, the compiler would see free() take
// a pointer from operator new and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this form when it knows the size. It must release memory just as the other
// one does, since both receive pointers that came from malloc.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;

// Turns hex text into bytes, two digits to a byte, and skips other characters: "D8 04" gives 216
// and 4. `half` holds the first digit of a pair and is -1 between bytes.
ByteVec protocol_hex(std::string_view text) {
    ByteVec out;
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

// Largest single allocation made by `f`.
template <class F>
std::size_t largest_allocation_of(F&& f) {
    // The reset comes before tracking starts, so an earlier measurement can't leak in. Tracking
    // ends before the result is read, and a function that allocates nothing gives 0. Calls must
    // not be nested, because the inner one would clear the outer one's maximum.
    g_largest_allocation = 0;
    g_track_allocations = true;
    f();
    g_track_allocations = false;
    return g_largest_allocation.load();
}

// --- varints ------------------------------------------------------------------

enum class Width { U16, U32, U64 };

// Reads one number with the reader of the given width and widens it to 64 bits, so the three
// widths can share a table. `consumed`, when given, receives the reader's position whether or not
// the read succeeded.
WireResult<std::uint64_t> read_width(Width w, const ByteVec& bytes, std::size_t* consumed = nullptr) {
    WireReader r(bytes);
    WireResult<std::uint64_t> out;
    switch (w) {
        case Width::U16: out = r.read_u16(); break;
        case Width::U32: out = r.read_u32(); break;
        case Width::U64: out = r.read_varint_usize(); break;
    }
    if (consumed) *consumed = r.position();
    return out;
}

// Fixes the largest number and the longest form for each width, and which error is reported when
// an input could be called either too long or too short.
TEST(WireVarint, ReaderLimitsPerWidth) {
    struct Case {
        Width width;
        const char* bytes;
        WireResult<std::uint64_t> want;
    };
    const auto fail = [](WireError e) { return WireResult<std::uint64_t>(std::unexpected(e)); };
    // The last permitted byte holds the bits left over: 16 - 14 = 2 bits in the third byte, so at
    // most 03; 32 - 28 = 4 bits in the fifth, at most 0F; and 64 - 63 = 1 bit in the tenth, at
    // most 01. For u16, 80 80 80 is overlong although the input ends there, since its third byte
    // asks for a fourth. Zero padded to 80 00 is accepted at each width.
    const Case cases[] = {
        {Width::U32, "80 80 80 80 10", fail(WireError::OverlongVarint)},
        {Width::U32, "FF FF FF FF 0F", 4294967295u},
        {Width::U32, "80 80 80 80 80 01", fail(WireError::OverlongVarint)},
        {Width::U16, "FF FF 04", fail(WireError::OverlongVarint)},
        {Width::U16, "FF FF 03", 65535u},
        {Width::U16, "80 80 80", fail(WireError::OverlongVarint)},
        {Width::U16, "80 80 00", 0u},
        {Width::U64, "FF FF FF FF FF FF FF FF FF 02", fail(WireError::OverlongVarint)},
        {Width::U64, "FF FF FF FF FF FF FF FF FF 01", std::numeric_limits<std::uint64_t>::max()},
        {Width::U64, "80 80 80 80 80 80 80 80 80 81", fail(WireError::OverlongVarint)},
        {Width::U16, "80 00", 0u},
        {Width::U32, "80 00", 0u},
        {Width::U64, "80 00", 0u},
        {Width::U16, "", fail(WireError::TruncatedInput)},
        {Width::U32, "80 80", fail(WireError::TruncatedInput)},
        {Width::U64, "FF FF FF FF FF FF FF FF FF", fail(WireError::TruncatedInput)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(read_width(c.width, protocol_hex(c.bytes)), c.want);
    }
}

// Every value at a 7-bit boundary: the writer takes the shortest form and the
// reader of the value's own width gives it back.
TEST(WireVarint, BoundariesRoundTripInShortestForm) {
    for (unsigned bits = 0; bits <= 64; ++bits) {
        // Takes the values on both sides of a power of two: for bits = 7 these are 127, the last
        // one-byte number, and 128, the first that needs two. 0 and 64 are handled apart because
        // shifting a 64-bit number by 64 is undefined.
        for (std::uint64_t v : {bits == 0 ? 0 : (bits == 64 ? ~0ull : (1ull << bits) - 1), bits < 64 ? 1ull << bits : 0}) {
            ByteVec out;
            WireWriter w(out);
            w.write_u64(v);
            const unsigned significant = static_cast<unsigned>(std::bit_width(v));
            // One byte for every seven significant bits, rounded up: 127 has 7 bits and takes one
            // byte, 128 has 8 and takes (8 + 6) / 7 = 2. Zero has no significant bits but still
            // needs a byte.
            EXPECT_EQ(out.size(), significant == 0 ? 1u : (significant + 6) / 7) << v;
            std::size_t consumed = 0;
            EXPECT_EQ(read_width(Width::U64, out, &consumed), v);
            EXPECT_EQ(consumed, out.size());
            // A narrower reader is tried where the value fits its type; beyond that it must fail,
            // which ReaderLimitsPerWidth covers.
            if (v <= 0xFFFFFFFFu) {
                EXPECT_EQ(read_width(Width::U32, out), v);
            }
            if (v <= 0xFFFFu) {
                EXPECT_EQ(read_width(Width::U16, out), v);
            }
        }
    }
}

TEST(WireZigzag, EverySignedBoundaryRoundTrips) {
    std::mt19937 rng(7);
    // The two extremes come out of the zigzag as the largest numbers of all: the maximum as
    // 4294967294 and the minimum as 4294967295. They need all 32 bits, so a sign handled wrongly
    // shows there first.
    std::vector<std::int32_t> values{0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::int32_t>(rng()));
    for (std::int32_t v : values) {
        ByteVec out;
        // A temporary writer will do, because the bytes land in `out` and outlive it.
        WireWriter(out).write_i32(v);
        WireReader r(out);
        EXPECT_EQ(r.read_i32(), v);
        EXPECT_EQ(r.remaining(), 0u);
    }
}

// --- scalar kinds ---------------------------------------------------------------

enum class Kind { Bool, OptionU64, Text, ByteString, F32, U8, VariantOfThree };

// Drops the value and keeps the error, so that readers returning different types can be checked
// through one result type.
template <class T>
WireResult<void> status(const WireResult<T>& v) {
    if (!v) return std::unexpected(v.error());
    return {};
}

// Runs the reader for one kind and reports whether it succeeded. VariantOfThree passes the number
// of variants, not the highest index, so 0, 1 and 2 are accepted and 3 is refused.
WireResult<void> read_kind(Kind kind, WireReader& r) {
    switch (kind) {
        case Kind::Bool: return status(r.read_bool());
        case Kind::OptionU64: return status(r.read_option_varint());
        case Kind::Text: return status(r.read_wire_string());
        case Kind::ByteString: return status(r.read_byte_vec());
        case Kind::F32: return status(r.read_f32());
        case Kind::U8: return status(r.read_u8());
        case Kind::VariantOfThree: return status(r.read_variant_index(3));
    }
    return {};
}

TEST(WireReader, RejectsBadScalars) {
    struct Case {
        const char* name;
        Kind kind;
        const char* bytes;
        WireError want;
    };
    // A text announcing 3 bytes with 2 present is truncated, even though those 2 are valid UTF-8.
    // ED A0 80 would be the surrogate U+D800, and C0 AF spells "/" in two bytes where one is
    // required; UTF-8 permits neither. The index 80 80 80 80 10 is 2^32, so it is refused as a
    // number before it can be compared with the variant count.
    const Case cases[] = {
        {"bool 02", Kind::Bool, "02", WireError::InvalidBool},
        {"option tag 02", Kind::OptionU64, "02 05", WireError::InvalidOptionTag},
        {"text one byte short, valid utf-8", Kind::Text, "03 41 42", WireError::TruncatedInput},
        {"text not utf-8", Kind::Text, "02 C3 28", WireError::InvalidUtf8},
        {"text with a surrogate", Kind::Text, "03 ED A0 80", WireError::InvalidUtf8},
        {"text with an overlong form", Kind::Text, "02 C0 AF", WireError::InvalidUtf8},
        {"byte string one byte short", Kind::ByteString, "03 01 02", WireError::TruncatedInput},
        {"f32 of three bytes", Kind::F32, "00 00 80", WireError::TruncatedInput},
        {"u8 of nothing", Kind::U8, "", WireError::TruncatedInput},
        {"variant index 3 of 3", Kind::VariantOfThree, "03", WireError::UnknownVariant},
        {"variant index beyond u32", Kind::VariantOfThree, "80 80 80 80 10", WireError::OverlongVarint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec bytes = protocol_hex(c.bytes);
        WireReader r(bytes);
        EXPECT_EQ(read_kind(c.kind, r), WireResult<void>(std::unexpected(c.want)));
    }
}

TEST(WireReader, TextsAndByteStringsKeepEveryByte) {
    // The length in front counts bytes, not characters: "h", "é" and "€" take 1 + 2 + 3 = 6. The
    // byte string after it holds 00 and FF, which must pass unchanged, since UTF-8 rules apply to
    // texts alone.
    const ByteVec bytes = protocol_hex("06 68 C3 A9 E2 82 AC 03 00 FF 7F");
    WireReader r(bytes);
    EXPECT_EQ(r.read_wire_string(), std::string("h\xC3\xA9\xE2\x82\xAC", 6));
    EXPECT_EQ(r.read_byte_vec(), (ByteVec{0x00, 0xFF, 0x7F}));
    EXPECT_EQ(r.remaining(), 0u);
}

// Four texts are fixed word for word, so changing their wording breaks this test. For the other
// two it is enough that one mentions "varint" and the other isn't empty.
TEST(WireErrorText, FixedTexts) {
    EXPECT_EQ(wire_error_text(WireError::TruncatedInput), "Hit the end of buffer, expected more data");
    EXPECT_EQ(wire_error_text(WireError::InvalidBool), "Found a bool that wasn't 0 or 1");
    EXPECT_EQ(wire_error_text(WireError::InvalidUtf8), "Tried to parse invalid utf-8");
    EXPECT_EQ(wire_error_text(WireError::InvalidOptionTag), "Found an Option discriminant that wasn't 0 or 1");
    EXPECT_NE(wire_error_text(WireError::OverlongVarint).find("varint"), std::string_view::npos);
    EXPECT_FALSE(wire_error_text(WireError::UnknownVariant).empty());
}

// --- counts and lengths from the input ----------------------------------------

TEST(WireReader, HugeCountsFailWithoutLargeAllocations) {
    struct Case {
        const char* name;
        ByteVec frame;
    };
    ByteVec rooms = protocol_hex("01 C0 84 3D 00 00 00");  // 1,000,000 rows, then 3 bytes
    ByteVec save = protocol_hex("03 07 C0 84 3D 01 02 03");  // KeptTown: 1,000,000 save bytes, then 3
    ByteVec text = protocol_hex("0B C0 84 3D 41 42 43");     // Error: a 1,000,000-byte text, then 3
    // The count is 2^64 - 1. Multiplied by the size of a row it would overflow 64 bits, so a size
    // computed from it could come out small and seem harmless.
    ByteVec huge = protocol_hex("01 FF FF FF FF FF FF FF FF FF 01 00 00 00");  // the largest count
    for (const auto& c : {Case{"rooms", rooms}, Case{"save", save}, Case{"text", text}, Case{"largest count", huge}}) {
        SCOPED_TRACE(c.name);
        WireResult<RelayMessage> m;
        // The frame and `m` exist before tracking begins, and the checks run after it ends, so the
        // figure covers the decode alone.
        const std::size_t largest = largest_allocation_of([&] { m = decode_relay_message(c.frame); });
        EXPECT_EQ(m, WireResult<RelayMessage>(std::unexpected(WireError::TruncatedInput)));
        // A reservation made from the announced count would ask for a million bytes or more in one
        // request, far over this limit.
        EXPECT_LT(largest, 1024u);
    }
}

// A count that the input could hold still reserves no more than the cap: two
// million rows announced in two megabytes whose first row is already bad.
TEST(WireReader, ListReservationIsCapped) {
    ByteVec frame = protocol_hex("01 80 89 7A");  // Rooms, 2,000,000 rows
    // One row: an empty text, the number 0, and a bool of 02. Decoding stops at the bool, so the
    // list never grows by reading rows, and what is measured is the reservation made up front.
    const ByteVec bad_row = protocol_hex("00 00 02");
    frame.insert(frame.end(), bad_row.begin(), bad_row.end());
    // The padding is needed to get past the check of the count against the input. With two million
    // bytes after the count, two million rows are no longer plainly impossible, and the cap is
    // what limits the reservation.
    frame.resize(frame.size() + 2'000'000, 0);
    WireResult<RelayMessage> m;
    const std::size_t largest = largest_allocation_of([&] { m = decode_relay_message(frame); });
    EXPECT_EQ(m, WireResult<RelayMessage>(std::unexpected(WireError::InvalidBool)));
    // Shows that the measurement took place: had nothing been recorded, the upper bound below
    // would hold without proving anything.
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, kReserveCap);
}

// --- relay messages -----------------------------------------------------------

TEST(RelayMessages, MalformedFramesFailWithTheirReason) {
    struct Case {
        const char* name;
        bool client;  // read as a ClientMessage, else as a RelayMessage
        const char* bytes;
        WireError want;
    };
    // Tags 10 and 12 are one past the last client and relay kinds. In the Rooms row the first of
    // two rooms is correct and the bad bool is in the second, so errors deep in a list must come
    // through too. The KeepTown frame announces a save of 5 bytes and has 4.
    const Case cases[] = {
        {"client tag 10", true, "0A", WireError::UnknownVariant},
        {"relay tag 12", false, "0C", WireError::UnknownVariant},
        {"empty client frame", true, "", WireError::TruncatedInput},
        {"empty relay frame", false, "", WireError::TruncatedInput},
        {"Send with option tag 02", true, "05 02 02 AA BB", WireError::InvalidOptionTag},
        {"Created with keeps_towns 02", false, "02 02 41 42 02 00", WireError::InvalidBool},
        {"Rooms row with has_password 02", false, "01 02 02 41 42 02 00 01 43 01 02", WireError::InvalidBool},
        {"Hello protocol FF FF 04", true, "00 FF FF 04 01 76 01 02 03", WireError::OverlongVarint},
        {"KeepTown save longer than the frame", true, "07 D8 04 05 01 02 03 04", WireError::TruncatedInput},
        {"JoinRoom with invalid utf-8", true, "03 02 C3 28 00", WireError::InvalidUtf8},
        {"Ping without value", true, "06", WireError::TruncatedInput},
        {"Message without payload", false, "07 01", WireError::TruncatedInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec bytes = protocol_hex(c.bytes);
        if (c.client) {
            WireReader r(bytes);
            EXPECT_EQ(read_client_message(r).error(), c.want);
            // The client side has two ways in: read_client_message gives an error code and
            // decode_client_message gives text. Both are checked, and the text must be the one
            // that wire_error_text has for that code.
            EXPECT_EQ(decode_client_message(bytes), (std::expected<ClientMessage, std::string>(
                                                        std::unexpected(std::string(wire_error_text(c.want))))));
        } else {
            EXPECT_EQ(decode_relay_message(bytes), WireResult<RelayMessage>(std::unexpected(c.want)));
        }
    }
}

TEST(RelayMessages, WellFormedEdgeFrames) {
    // FF FF 03 is 65535, the largest protocol number that fits in 16 bits. One step further, FF FF
    // 04, is in the table of malformed frames.
    EXPECT_EQ(decode_client_message(protocol_hex("00 FF FF 03 01 76 01 02 03")),
              ClientMessage(cm::Hello{65535, "v", 1, 2, 3}));
    EXPECT_EQ(decode_client_message(protocol_hex("06 FF FF FF FF 0F")), ClientMessage(cm::Ping{4294967295u}));
    EXPECT_EQ(encode_relay_message(rm::Pong{4294967295u}), protocol_hex("08 FF FF FF FF 0F"));
    // Bytes after a complete message are ignored.
    EXPECT_EQ(decode_relay_message(protocol_hex("07 03 02 AA BB CC DD")), RelayMessage(rm::Message{3, {0xAA, 0xBB}}));
    EXPECT_EQ(decode_client_message(protocol_hex("01 FF")), ClientMessage(cm::ListRooms{}));
}

// --- generated messages -------------------------------------------------------

struct ProtocolGen {
    // Each draw advances this engine, so a draw added anywhere changes the messages generated
    // after it.
    std::mt19937 rng;

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    bool coin() { return rng() & 1; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(rng()); }
    // Values of every encoded length, not only the long ones.
    std::uint64_t u64() {
        const std::uint64_t v = (static_cast<std::uint64_t>(rng()) << 32) | rng();
        return v >> below(64);
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u64()); }
    // The low 16 bits of u64(). Since u64() is often small, numbers of one, two and three encoded
    // bytes all occur.
    std::uint16_t u16() { return static_cast<std::uint16_t>(u64()); }
    std::string text() {
        // UTF-8 characters of one to four bytes and an empty piece, added whole so that the text
        // stays valid. The 9 in the loop is the number of entries.
        static const char* const pieces[] = {"a", "Z", "0", " ", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8F\xA0", ""};
        std::string s;
        for (std::uint32_t i = below(6); i > 0; --i) s += pieces[below(9)];
        return s;
    }
    ByteVec bytes() {
        // Half the time 0 to 7 bytes, otherwise 0 to 299. Short strings keep many frames small,
        // while those of 128 bytes and more bring in a two-byte length.
        ByteVec b(below(2) ? below(8) : below(300));
        for (auto& x : b) x = u8();
        return b;
    }
    // A present text may itself be empty, which is encoded as 01 00 and must not come back as an
    // absent one, encoded as 00.
    std::optional<std::string> opt_text() { return coin() ? std::optional(text()) : std::nullopt; }

    // The argument of below is the number of kinds, with default as the last. A new message needs
    // both a case and a larger argument, or it won't be drawn; the same holds for relay().
    ClientMessage client() {
        switch (below(10)) {
            case 0: return cm::Hello{u16(), text(), u32(), u32(), u32()};
            case 1: return cm::ListRooms{};
            case 2: return cm::CreateRoom{opt_text(), opt_text()};
            case 3: return cm::JoinRoom{text(), opt_text()};
            case 4: return cm::LeaveRoom{};
            case 5: return cm::Send{coin() ? std::optional(u8()) : std::nullopt, bytes()};
            case 6: return cm::Ping{u32()};
            case 7: return cm::KeepTown{u64(), bytes()};
            case 8: return cm::FetchKeptTown{};
            default: return cm::Digest{u32(), u64(), u32()};
        }
    }

    RelayMessage relay() {
        switch (below(12)) {
            case 0: return rm::Welcome{u16()};
            case 1: {
                rm::Rooms m;
                // Adds 0 to 3 rooms, so an empty list is tried as well.
                for (std::uint32_t i = below(4); i > 0; --i) m.rooms.push_back({text(), u8(), coin()});
                return m;
            }
            case 2: return rm::Created{text(), coin(), coin() ? std::optional(u64()) : std::nullopt};
            case 3: return rm::KeptTown{u64(), bytes()};
            case 4: return rm::Joined{text(), u8()};
            case 5: return rm::PlayerJoined{u8()};
            case 6: return rm::PlayerLeft{u8()};
            case 7: return rm::Message{u8(), bytes()};
            case 8: return rm::Pong{u32()};
            case 9: return rm::DigestVerdict{u64(), coin()};
            case 10: return rm::SendYourTown{u64()};
            default: return rm::Error{text()};
        }
    }
};

// Encoding after decoding gives the same bytes; every shorter frame is cut
// inside a value and fails as truncated, never as something else.
template <class M, class Encode, class Decode>
void check_protocol_round_trip(const M& m, Encode encode, Decode decode) {
    const ByteVec bytes = encode(m);
    auto back = decode(Bytes(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
    EXPECT_EQ(encode(*back), bytes);
    // Tries lengths one by one up to 8 and then in growing steps. Just the failure is checked, not
    // its reason, because the client decoder reports text and the relay decoder an error code.
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 8) {
        auto cut = decode(Bytes(bytes).first(n));
        ASSERT_FALSE(cut.has_value()) << n;
    }
}

TEST(RelayMessages, GeneratedMessagesRoundTrip) {
    ProtocolGen gen{std::mt19937(2029)};
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        check_protocol_round_trip(gen.client(), encode_client_message, decode_client_message);
        check_protocol_round_trip(gen.relay(), encode_relay_message, decode_relay_message);
        const ByteVec bytes = encode_relay_message(gen.relay());
        // Goes through all shorter lengths of a relay frame, without skipping, and checks the
        // reason too. This message is a fresh one, drawn after the two round trips.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_EQ(decode_relay_message(Bytes(bytes).first(n)).error(), WireError::TruncatedInput);
        }
    }
}

// Texts that games send: what counts as printable, and how one is shown in
// a log line (one line, cut, nothing that a terminal would act on).
TEST(OutsideText, PrintableFormAndShownForm) {
    // Length is measured in bytes, so "Zürich ✓" counts 11. C2 85 is valid UTF-8 but a control
    // character, hence not printable. Control characters and invalid bytes are shown as escapes,
    // byte by byte. A backslash is printable yet shown doubled; otherwise a text holding a
    // backslash and an "n" would look like an escaped line break. The last row has 19 bytes, so it
    // fails the limit and is shown as 16 bytes and a note about the other 3.
    const struct {
        std::string_view text;
        bool printable;  // within 16 bytes
        std::string_view shown;  // cut after 16 bytes
    } cases[] = {
        {"ROOM42", true, "ROOM42"},
        {"Zürich ✓", true, "Zürich ✓"},
        {"", false, ""},
        {"a\nb", false, "a\\nb"},
        {"\r\t", false, "\\r\\t"},
        {"\x1b[31mred", false, "\\x1b[31mred"},
        {"del\x7f", false, "del\\x7f"},
        {"c1\xc2\x85", false, "c1\\xc2\\x85"},
        {"bad\xff", false, "bad\\xff"},
        {"over\xc0\xafong", false, "over\\xc0\\xafong"},
        {"half\xe2\x9c", false, "half\\xe2\\x9c"},
        {"back\\slash", true, "back\\\\slash"},
        {"0123456789abcdefXYZ", false, "0123456789abcdef...(3 more bytes)"},
    };
    for (const auto& c : cases) {
        // Both functions get the limit that the table was written for. Past it the first answers
        // false, while the second still returns a text, cut short.
        EXPECT_EQ(is_printable_text(c.text, 16), c.printable) << c.text;
        EXPECT_EQ(shown_text(c.text, 16), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace hm::net

/*
 * Pins the JSON text of player commands and their records to literal strings, and checks how the
 * reader treats text the writer would not produce. One table of commands with their exact text is
 * checked in both directions; further tests cover single records, the one-line digest, floats,
 * broken UTF-8, unusual but valid input, and error messages with their position. The tests keep no
 * state between them and share only the sample placement, the table and player_json.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "hm/session/command_json.hpp"
#include "hm/session/json_codec.hpp"

namespace hm::session {
namespace {

namespace cmd = game::command;
namespace ts = game::trade_setting;
namespace pc = sim::player_command;

// The text of this placement is written out in two places below, so a changed value means changing
// both. The -0.0 makes a lost sign visible: as floats -0.0 and 0.0 compare equal, as text they do
// not.
sim::Placement sample_placement() {
    sim::Placement p;
    p.template_index = 12;
    p.rect = {1, 2, 3, 4};
    p.position = {1.0f, 0.5f, -0.0f};
    p.degrees = 90;
    p.variant = 2;
    p.rules = {3, {1, 2}, "ab", "xx", 2, 3, 1};
    return p;
}

// Starts from an empty string because the JSON writers append to what they are given rather than
// replace it.
std::string player_json(const sim::PlayerCommand& c) {
    std::string s;
    write_player_command_json(s, c);
    return s;
}

// The text is both the writer's expected output and the reader's input, so key order and spacing
// have to match the writer exactly.
struct CommandCase {
    sim::PlayerCommand command;
    std::string text;
};

// Holds at least one entry for each of the 14 kinds of player command and the 18 town commands
// that the error messages further down name. The list is kept by hand: a command added to the
// variants but not here misses the round trip.
std::vector<CommandCase> every_command() {
    // Wraps a town command in its player command, which adds the outer Town key. Two commands are
    // called Upgrade: the one inside Town names its template by number, the other by string.
    auto town = [](game::Command c) { return sim::PlayerCommand{pc::Town{std::move(c)}}; };
    return {
        {town(cmd::SetCount{7, -3}), R"({"Town":{"SetCount":{"profession":7,"count":-3}}})"},
        {town(cmd::AddWorker{1}), R"({"Town":{"AddWorker":{"entity":1}}})"},
        {town(cmd::RemoveWorker{2}), R"({"Town":{"RemoveWorker":{"entity":2}}})"},
        {town(cmd::ChangeMaxWorkers{3, -1}), R"({"Town":{"ChangeMaxWorkers":{"entity":3,"delta":-1}}})"},
        {town(cmd::SetEnabled{4, false}), R"({"Town":{"SetEnabled":{"entity":4,"enabled":false}}})"},
        {town(cmd::SetCrop{5, std::nullopt}), R"({"Town":{"SetCrop":{"entity":5,"crop":null}}})"},
        {town(cmd::SetCrop{5, 6}), R"({"Town":{"SetCrop":{"entity":5,"crop":6}}})"},
        {town(cmd::FieldAction{6, 2}), R"({"Town":{"FieldAction":{"entity":6,"action":2}}})"},
        {town(cmd::SetLimit{7, -2147483647 - 1}), R"({"Town":{"SetLimit":{"entity":7,"limit":-2147483648}}})"},
        {town(cmd::Demolish{8}), R"({"Town":{"Demolish":{"entity":8}}})"},
        {town(cmd::CancelDemolition{9}), R"({"Town":{"CancelDemolition":{"entity":9}}})"},
        {town(cmd::PlanRoad{1234, 1, 255, std::nullopt}),
         R"({"Town":{"PlanRoad":{"cell":1234,"kind":1,"ty":255,"material":null}}})"},
        {town(cmd::PlanRoad{-1, 0, 2, 7}), R"({"Town":{"PlanRoad":{"cell":-1,"kind":0,"ty":2,"material":7}}})"},
        {town(cmd::ClearRoad{55, 18446744073709551615ull}),
         R"({"Town":{"ClearRoad":{"cell":55,"marker":18446744073709551615}}})"},
        {town(cmd::StateMessage{1, 3}), R"({"Town":{"StateMessage":{"entity":1,"message":3}}})"},
        {town(cmd::Control{1, 4000000000u, -5}), R"({"Town":{"Control":{"entity":1,"kind":4000000000,"index":-5}}})"},
        {town(cmd::SetRecipe{1, 2}), R"({"Town":{"SetRecipe":{"entity":1,"recipe":2}}})"},
        {town(cmd::Upgrade{1, 44}), R"({"Town":{"Upgrade":{"entity":1,"template":44}}})"},
        {town(cmd::Exchange{1, {{2, -3}, {4, 5}}, {}}),
         R"({"Town":{"Exchange":{"entity":1,"sell":[[2,-3],[4,5]],"buy":[]}}})"},
        {town(cmd::Trade{1, ts::Keep{2, 3}}), R"({"Town":{"Trade":{"entity":1,"setting":{"Keep":{"material":2,"amount":3}}}}})"},
        {town(cmd::Trade{1, ts::Swap{2, 3}}), R"({"Town":{"Trade":{"entity":1,"setting":{"Swap":[2,3]}}}})"},
        {town(cmd::Trade{1, ts::Automatic{4, -5}}),
         R"({"Town":{"Trade":{"entity":1,"setting":{"Automatic":{"index":4,"amount":-5}}}}})"},
        {town(cmd::Trade{1, ts::Mode{-1}}), R"({"Town":{"Trade":{"entity":1,"setting":{"Mode":-1}}}})"},
        {town(cmd::Trade{1, ts::OrderState{2}}), R"({"Town":{"Trade":{"entity":1,"setting":{"OrderState":2}}}})"},
        {town(cmd::Trade{1, ts::Order{5, true}}), R"({"Town":{"Trade":{"entity":1,"setting":{"Order":{"good":5,"on":true}}}}})"},
        {town(cmd::Trade{1, ts::Held{false}}), R"({"Town":{"Trade":{"entity":1,"setting":{"Held":false}}}})"},
        {pc::ApplyQueued{true}, R"({"ApplyQueued":{"with_calendar":true}})"},
        {pc::Upgrade{5, "Game/Entity/House"}, R"({"Upgrade":{"entity":5,"template":"Game/Entity/House"}})"},
        {pc::StartTool{"Game/Tool/Road:object"}, R"({"StartTool":{"template":"Game/Tool/Road:object"}})"},
        {pc::Place{sample_placement()},
         R"({"Place":{"template":12,"rect":{"x0":1,"y0":2,"x1":3,"y1":4},"position":[1.0,0.5,-0.0],"degrees":90,)"
         R"("variant":2,"rules":{"mask":3,"masks":[1,2],"mask_chars":"ab","footprint":"xx","width":2,"height":3,"cell_type":1}}})"},
        {pc::DragCommand{{"Game/Tool/Road", 10, 20, 1, std::array<std::int32_t, 4>{0, -1, 2, 3}, true}},
         R"({"Drag":{"template":"Game/Tool/Road","start":10,"end":20,"rotation":1,"restrict":[0,-1,2,3],"manhattan":true}})"},
        {pc::DragCommand{{"", 0, 0, 0, std::nullopt, false}},
         R"({"Drag":{"template":"","start":0,"end":0,"rotation":0,"restrict":null,"manhattan":false}})"},
        {pc::PathQuery{sim::path_target::Placed{3}}, R"({"PathQuery":{"entity":{"Placed":3}}})"},
        {pc::PathQuery{sim::path_target::Citizen{9}}, R"({"PathQuery":{"entity":{"Citizen":9}}})"},
        {pc::RandomTownName{15}, R"({"RandomTownName":{"max_length":15}})"},
        {pc::RenameTown{"\xC3\x85lborg \"q\" \\ \t\x01\x7F"},
         "{\"RenameTown\":{\"name\":\"\xC3\x85lborg \\\"q\\\" \\\\ \\t\\u0001\x7F\"}}"},
        {pc::SetSpeed{255}, R"({"SetSpeed":255})"},
        {pc::SetPaused{true}, R"({"SetPaused":true})"},
        {pc::SetCategoryLimit{20, 999999}, R"({"SetCategoryLimit":{"category":20,"value":999999}})"},
        {pc::SetNotifyFilter{5, false}, R"({"SetNotifyFilter":{"filter":5,"on":false}})"},
        {pc::RenameEntity{7, "Mill \"Old\""}, R"({"RenameEntity":{"entity":7,"name":"Mill \"Old\""}})"},
    };
}

TEST(CommandJson, EveryCommandIsWrittenAndReadBack) {
    for (const auto& c : every_command()) {
        EXPECT_EQ(player_json(c.command), c.text);
        // Reads the table's text, not the writer's output, so a mistake made alike in writer and
        // reader cannot cancel out.
        auto back = read_player_command_json(c.text);
        ASSERT_TRUE(back) << c.text << ": " << back.error();
        EXPECT_EQ(*back, c.command) << c.text;
    }
}

// A record written alone must give the same text as inside a command. The string is cleared
// between checks because the writers append.
TEST(CommandJson, RecordWritersMatchTheRecordsInsideCommands) {
    std::string s;
    write_placement_json(s, sample_placement());
    EXPECT_EQ(s, R"({"template":12,"rect":{"x0":1,"y0":2,"x1":3,"y1":4},"position":[1.0,0.5,-0.0],"degrees":90,)"
                 R"("variant":2,"rules":{"mask":3,"masks":[1,2],"mask_chars":"ab","footprint":"xx","width":2,"height":3,"cell_type":1}})");
    s.clear();
    // These integers lie at the ends of their ranges and must be written in full: a path through a
    // double would turn 18446744073709551615 into 18446744073709551616. The crc is written in
    // decimal, so 0xDEADBEEF becomes 3735928559.
    write_digest_json(s, {4294967295u, 3, -9223372036854775807 - 1, 18446744073709551615ull, 0xDEADBEEF});
    EXPECT_EQ(s, R"({"update":4294967295,"year":3,"elapsed":-9223372036854775808,"citizens":18446744073709551615,"crc":3735928559})");
    auto d = read_digest_json(s);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->elapsed, std::numeric_limits<std::int64_t>::min());
    s.clear();
    // A game command written alone has no Town key around it.
    serialize_command_named(s, cmd::Demolish{8});
    EXPECT_EQ(s, R"({"Demolish":{"entity":8}})");
    s.clear();
    // Five writers run into one string with no clear between them, which also shows that they
    // append and add no separator. The default rules give zeros, an empty list and empty strings,
    // with no key left out.
    write_trade_setting_json(s, ts::Swap{1, 2});
    write_path_target_json(s, sim::path_target::Citizen{4});
    write_rect_json(s, {-1, 0, 1, 2});
    write_drag_json(s, {"t", 1, 2, 3, std::nullopt, true});
    write_placement_rules_json(s, {});
    EXPECT_EQ(s, R"({"Swap":[1,2]}{"Citizen":4}{"x0":-1,"y0":0,"x1":1,"y1":2})"
                 R"({"template":"t","start":1,"end":2,"rotation":3,"restrict":null,"manhattan":true})"
                 R"({"mask":0,"masks":[],"mask_chars":"","footprint":"","width":0,"height":0,"cell_type":0})");
}

// Numbers are padded on the left to 6 places for the update, 10 for the tick and 4 for citizens;
// the state has eight hex digits with leading zeros, so 0xABC shows as 00000abc. The second case
// is one digit too wide in each padded column: the field grows and nothing is cut.
TEST(CommandJson, DigestTextForm) {
    EXPECT_EQ(format_digest({42, 3, 123456, 17, 0xABC}),
              "update     42  year 3 tick     123456  citizens   17  state 00000abc");
    EXPECT_EQ(format_digest({1234567, 10, 12345678901, 12345, 0xFFFFFFFF}),
              "update 1234567  year 10 tick 12345678901  citizens 12345  state ffffffff");
}

// Holds the writer to the fewest digits that read back to the same float, a .0 on whole numbers in
// plain form, and null for values JSON has no number for. Plain form still holds at 1e12 and 1e-6;
// at 1e13 and 1.5e-7 an exponent is used, with an explicit plus when it is positive.
TEST(FloatText, ShortestDigitsInPlainOrExponentForm) {
    // As a float 1e12f is really 999999995904, yet its shortest digits are a single 1, filled up
    // with zeros. The smallest subnormal, about 1.4e-45, also needs only one digit and becomes
    // 1e-45.
    const std::vector<std::pair<float, std::string>> cases = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {1e13f, "1e+13"},
        {1.5e-7f, "1.5e-7"},
        {1e-6f, "0.000001"},
        {1.25e-6f, "0.00000125"},
        {12.25f, "12.25"},
        {1234567.0f, "1234567.0"},
        {1e12f, "1000000000000.0"},
        {0.1f, "0.1"},
        {-3.4028235e38f, "-3.4028235e+38"},
        {1.0e-45f, "1e-45"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases) {
        std::string s;
        json::write_f32(s, v);
        EXPECT_EQ(s, text) << v;
    }
}

// Every float text reads back as the same float, bit for bit.
TEST(FloatText, ReadsBackToTheSameFloatForRandomBitPatterns) {
    std::mt19937 rng(31);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        // Random bits rather than random values reach all exponents alike, with subnormals and
        // both signs. NaN and infinity are skipped because they are written as null and have no
        // bits to recover.
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(v)) continue;
        std::string s;
        json::write_f32(s, v);
        json::Reader r(s);
        float back = 0;
        // The end of the text has to be reached as well, or a reader that stopped partway through
        // the number could pass.
        ASSERT_TRUE(json::read_value(r, back) && r.end()) << s << ": " << r.message();
        // Compares bits because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << s;
        ++checked;
    }
    // One pattern in 256 has the exponent of a non-finite value, so about 199,200 of the 200,000
    // should remain. The floor makes the test fail if the loop skips far more than that.
    EXPECT_GT(checked, 190000);
}

// A position that was not finite is written as null, and the reader takes
// null there as NaN: the writer never writes a line its reader refuses.
TEST(FloatText, NonFinitePositionStaysReadable) {
    auto p = sample_placement();
    // Infinity does not survive the trip: it is written as null like NaN and comes back as NaN.
    p.position = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 2.0f};
    const auto text = player_json(pc::Place{p});
    EXPECT_NE(text.find(R"("position":[null,null,2.0])"), std::string::npos) << text;
    auto back = read_player_command_json(text);
    ASSERT_TRUE(back) << back.error();
    const auto& pos = std::get<pc::Place>(*back).placement.position;
    EXPECT_TRUE(std::isnan(pos[0]));
    EXPECT_TRUE(std::isnan(pos[1]));
    EXPECT_EQ(pos[2], 2.0f);
    // NaN is unequal to itself, so the two commands cannot be compared directly; writing the
    // result again and comparing the text covers the other fields.
    EXPECT_EQ(player_json(*back), text);
}

// A string that is not UTF-8 cannot stand in JSON text as it is; each broken
// sequence is written as U+FFFD so that the line reads back.
TEST(StringText, BrokenUtf8BecomesReplacementCharacter) {
    // How many replacement characters appear depends on how the sequence breaks. A cut-off
    // sequence that began correctly, such as E2 82, gives one for the whole prefix. In ED A0 80
    // the second byte is not allowed after ED, so each of the three bytes gives one, and C0 AF
    // gives two in the same way. The first literal is split before b because b is a hex digit and
    // would be taken into the \xFF escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
        {"\xF0\x9F\x98\x80\xF0\x9F", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
    };
    for (const auto& [raw, shown] : cases) {
        const auto text = player_json(pc::RenameTown{raw});
        auto back = read_player_command_json(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_EQ(std::get<pc::RenameTown>(*back).name, shown);
    }
}

// The inputs are valid but not in the writer's form, so only the value read is compared and
// nothing is written back.
TEST(CommandJsonReader, AcceptsWhatTheWriterDoesNotProduce) {
    struct Case {
        std::string text;
        sim::PlayerCommand want;
    };
    // In the array form values stand in field order without keys, so [9,1,2,null] is cell 9, kind
    // 1, ty 2 and no material. An unknown key is skipped with its whole value, though that value
    // must still be well formed, as the nul case among the errors below shows.
    const std::vector<Case> cases = {
        // keys in another order, with white space and an unknown key holding a nested value
        {" { \"Town\" : {\"PlanRoad\":{ \"material\":3,\"ty\":2,\"extra\":[{\"a\":[1,{},\"x\\u0041\"]},-1.5e3,null,true],"
         "\"kind\":1,\"cell\":9}}}\r\n",
         pc::Town{cmd::PlanRoad{9, 1, 2, 3}}},
        // an optional key left out, and one given as null
        {R"({"Town":{"PlanRoad":{"cell":9,"kind":1,"ty":2}}})", pc::Town{cmd::PlanRoad{9, 1, 2, std::nullopt}}},
        {R"({"Town":{"SetCrop":{"crop":null,"entity":5}}})", pc::Town{cmd::SetCrop{5, std::nullopt}}},
        // records and named-field variants as arrays of their values
        {R"({"Town":{"PlanRoad":[9,1,2,null]}})", pc::Town{cmd::PlanRoad{9, 1, 2, std::nullopt}}},
        {R"({"ApplyQueued":[true]})", pc::ApplyQueued{true}},
        {R"({"Drag":["t",1,2,3,[4,5,6,7],false]})",
         pc::DragCommand{{"t", 1, 2, 3, std::array<std::int32_t, 4>{4, 5, 6, 7}, false}}},
        // escapes, surrogate pairs and an integer position
        {R"({"RenameTown":{"name":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"}})",
         pc::RenameTown{"\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"}},
        {R"({"Place":{"template":1,"rect":[0,0,0,0],"position":[1,-2,3e0],"degrees":0,"variant":0,)"
         R"("rules":{"mask":0,"masks":[],"mask_chars":"","footprint":"","width":0,"height":0,"cell_type":0}}})",
         [] {
             // Fields not set here must have defaults equal to the zeros and empty strings in the
             // text. The position mixes 1, -2 and 3e0, which all have to be read as floats.
             sim::Placement p;
             p.template_index = 1;
             p.position = {1.0f, -2.0f, 3.0f};
             return pc::Place{p};
         }()},
        {R"({"SetSpeed":0})", pc::SetSpeed{0}},
    };
    for (const auto& c : cases) {
        auto got = read_player_command_json(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.text;
    }
    auto rect = read_rect_json("[1,2,3,4]");
    ASSERT_TRUE(rect) << rect.error();
    EXPECT_EQ(*rect, (game::Rect{1, 2, 3, 4}));
    // read_command_json takes the command without the Town key, and the largest 64-bit marker must
    // come back exactly.
    auto id = read_command_json(R"({"ClearRoad":{"cell":0,"marker":18446744073709551615}})");
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(std::get<cmd::ClearRoad>(*id).marker, 18446744073709551615ull);
}

// Every message of the reader, with the place where reading stopped.
TEST(CommandJsonReader, ErrorMessagesWithTheirPosition) {
    using Read = std::function<std::string(std::string_view)>;
    // Gives readers with different result types one signature that returns the error text. Success
    // turns into "no error", so a text accepted against expectation shows up as a plain mismatch.
    auto of = [](auto reader) -> Read {
        return [reader](std::string_view text) {
            auto r = reader(text);
            return r ? std::string("no error") : r.error();
        };
    };
    const Read pc_ = of(read_player_command_json);
    const Read rect = of(read_rect_json);
    const Read digest = of(read_digest_json);
    const Read target = of(read_path_target_json);
    const Read trade = of(read_trade_setting_json);
    const Read command = of(read_command_json);
    const Read drag = of(read_drag_json);
    // Has to list the commands in the order the reader reports them, backquotes included, as it is
    // joined into an expected message.
    const std::string all_commands =
        "`SetCount`, `AddWorker`, `RemoveWorker`, `ChangeMaxWorkers`, `SetEnabled`, `SetCrop`, `FieldAction`, "
        "`SetLimit`, `Demolish`, `CancelDemolition`, `PlanRoad`, `ClearRoad`, `StateMessage`, `Control`, "
        "`SetRecipe`, `Upgrade`, `Exchange`, `Trade`";
    // Errors of kind and of range read differently: a string for a u8 is an invalid type, 256 an
    // invalid value. An integer too large for 64 bits is taken as floating point, so
    // 18446744073709551616 is reported as a float, and so is -0. 1e400 exceeds even a double and
    // is out of range.
    struct Case {
        // Held by reference, so the readers above must outlive the cases; a temporary bound here
        // would dangle.
        const Read& read;
        std::string text;
        std::string message;
    };
    // Columns count bytes from 1. In {"x0":1,"x0":2} the second key ends at byte 12, and the
    // duplicate is reported there, before the closing brace could show that y0 is missing. A wrong
    // scalar is reported at its last byte, so {"SetPaused":1} gives column 14, while an unexpected
    // list or object is reported one byte before its bracket: column 22 for a [ at 23. When the
    // text ends too early the column is its length, 0 for an empty one.
    const std::vector<Case> cases = {
        {rect, R"({"x0":1,"y0":2,"x1":3})", "missing field `y1` at line 1 column 22"},
        {rect, R"({"x0":1,"x0":2})", "duplicate field `x0` at line 1 column 12"},
        {target, R"({"Nobody":1})", "unknown variant `Nobody`, expected `Placed` or `Citizen` at line 1 column 9"},
        {pc_, R"({"Town":{"Build":{}}})", "unknown variant `Build`, expected one of " + all_commands + " at line 1 column 16"},
        {pc_, R"({"SetPaused":1})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
        {pc_, R"({"SetSpeed":"fast"})", "invalid type: string \"fast\", expected u8 at line 1 column 18"},
        {pc_, R"({"Town":{"AddWorker":{"entity":null}}})", "invalid type: null, expected u64 at line 1 column 35"},
        {pc_, R"({"RenameTown":{"name":[]}})", "invalid type: sequence, expected a string at line 1 column 22"},
        {pc_, R"({"RenameTown":{"name":{}}})", "invalid type: map, expected a string at line 1 column 22"},
        {pc_, R"({"Town":{"AddWorker":{"entity":1.0}}})", "invalid type: floating point `1.0`, expected u64 at line 1 column 34"},
        {pc_, R"({"Town":{"AddWorker":{"entity":18446744073709551616}}})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 51"},
        {pc_, R"({"Town":{"AddWorker":{"entity":-0}}})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 33"},
        {rect, "5", "invalid type: integer `5`, expected struct Rect at line 1 column 1"},
        {pc_, R"({"ApplyQueued":true})", "invalid type: boolean `true`, expected struct variant PlayerCommand::ApplyQueued at line 1 column 19"},
        {trade, R"({"Swap":{}})", "invalid type: map, expected tuple variant TradeSetting::Swap at line 1 column 8"},
        {pc_, R"({"Place":{"template":1,"rect":7}})", "invalid type: integer `7`, expected struct Rect at line 1 column 31"},
        {pc_, R"({"Drag":{"template":"t","start":0,"end":0,"rotation":0,"restrict":5}})",
         "invalid type: integer `5`, expected an array of length 4 at line 1 column 67"},
        {command, R"({"Exchange":{"entity":1,"sell":{}}})", "invalid type: map, expected a sequence at line 1 column 31"},
        {command, R"({"Exchange":{"entity":1,"sell":[5]}})", "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 33"},
        {target, R"({5:1})", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
        {pc_, R"("SetPaused")", "invalid type: unit variant, expected newtype variant at line 1 column 11"},
        {pc_, R"("ApplyQueued")", "invalid type: unit variant, expected struct variant at line 1 column 13"},
        {trade, R"("Swap")", "invalid type: unit variant, expected tuple variant at line 1 column 6"},
        {pc_, R"("Teleport")", "unknown variant `Teleport`, expected one of `Town`, `ApplyQueued`, `Upgrade`, `StartTool`, "
                               "`Place`, `Drag`, `PathQuery`, `RandomTownName`, `RenameTown`, `SetSpeed`, `SetPaused`, "
                               "`SetCategoryLimit`, `SetNotifyFilter`, `RenameEntity` at line 1 column 10"},
        {pc_, R"({"SetSpeed":256})", "invalid value: integer `256`, expected u8 at line 1 column 15"},
        {pc_, R"({"Town":{"AddWorker":{"entity":-1}}})", "invalid value: integer `-1`, expected u64 at line 1 column 33"},
        {digest, R"({"update":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {command, R"({"SetLimit":{"entity":1,"limit":2147483648}})", "invalid value: integer `2147483648`, expected i32 at line 1 column 42"},
        {command, R"({"SetLimit":{"entity":1,"limit":-2147483649}})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 43"},
        {digest, R"({"elapsed":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
        {rect, "[1,2,3]", "invalid length 3, expected struct Rect with 4 elements at line 1 column 7"},
        {command, R"({"AddWorker":[]})", "invalid length 0, expected struct variant Command::AddWorker with 1 element at line 1 column 15"},
        {command, R"({"PlanRoad":[1,2,3]})", "invalid length 3, expected struct variant Command::PlanRoad with 4 elements at line 1 column 19"},
        {trade, R"({"Swap":[1]})", "invalid length 1, expected tuple variant TradeSetting::Swap with 2 elements at line 1 column 11"},
        {drag, R"({"template":"t","start":0,"end":0,"rotation":0,"restrict":[1,2,3],"manhattan":true})",
         "invalid length 3, expected an array of length 4 at line 1 column 65"},
        {command, R"({"Exchange":{"entity":1,"sell":[[1]]}})", "invalid length 1, expected a tuple of size 2 at line 1 column 35"},
        {rect, "[1,2,3,4,5]", "trailing characters at line 1 column 10"},
        {rect, "[1,2,3,4] x", "trailing characters at line 1 column 11"},
        {target, R"({"Placed":1}{})", "trailing characters at line 1 column 13"},
        {drag, R"({"template":"t","start":0,"end":0,"rotation":0,"restrict":[1,2,3,4,5],"manhattan":true})",
         "trailing characters at line 1 column 68"},
        {rect, "[1,2", "EOF while parsing a list at line 1 column 4"},
        {rect, R"({"x0":1)", "EOF while parsing an object at line 1 column 7"},
        {target, R"({"Placed":1)", "EOF while parsing an object at line 1 column 11"},
        {rect, R"({"x0)", "EOF while parsing a string at line 1 column 4"},
        {rect, "", "EOF while parsing a value at line 1 column 0"},
        {rect, R"({"x0":)", "EOF while parsing a value at line 1 column 6"},
        {rect, R"({"x0" 1})", "expected `:` at line 1 column 7"},
        {rect, "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {rect, R"({"x0":1 "y0":2})", "expected `,` or `}` at line 1 column 9"},
        {pc_, R"({"SetPaused":tru})", "expected ident at line 1 column 17"},
        {rect, R"({"x0":1,"skip":nul})", "expected ident at line 1 column 19"},
        {target, "{}", "expected value at line 1 column 2"},
        {target, R"({"Placed":1,"Citizen":2})", "expected value at line 1 column 11"},
        {target, "[]", "expected value at line 1 column 1"},
        {pc_, R"({"RenameTown":{"name":"a\q"}})", "invalid escape at line 1 column 26"},
        {pc_, R"({"RenameTown":{"name":"\u12G4"}})", "invalid escape at line 1 column 28"},
        {rect, R"({"x0":01})", "invalid number at line 1 column 8"},
        {rect, R"({"x0":-x})", "invalid number at line 1 column 8"},
        {rect, R"({"x0":1.})", "invalid number at line 1 column 9"},
        {rect, R"({"x0":1e+})", "invalid number at line 1 column 10"},
        {digest, R"({"update":1e400})", "number out of range at line 1 column 15"},
        {pc_, "{\"RenameTown\":{\"name\":\"\xFF\"}}", "invalid unicode code point at line 1 column 25"},
        {pc_, "{\"RenameTown\":{\"name\":\"a\tb\"}}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 25"},
        {rect, R"({1:2})", "key must be a string at line 1 column 2"},
        {pc_, R"({"RenameTown":{"name":"\udc00"}})", "lone leading surrogate in hex escape at line 1 column 29"},
        {pc_, R"({"RenameTown":{"name":"\ud800\u0041"}})", "lone leading surrogate in hex escape at line 1 column 35"},
        {rect, "[1,2,3,4,]", "trailing comma at line 1 column 10"},
        {rect, R"({"x0":1,})", "trailing comma at line 1 column 9"},
        {pc_, R"({"RenameTown":{"name":"\ud800x"}})", "unexpected end of hex escape at line 1 column 30"},
        // the line and column count the text's own line breaks
        {rect, "{\n  \"x0\": 1,\n  \"x0\": 2\n}", "duplicate field `x0` at line 3 column 6"},
    };
    // An expectation rather than an assertion, so one wrong message does not hide the rest.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace hm::session

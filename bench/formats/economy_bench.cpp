// Parsing typical town economy descriptions: a citizen's parameter table, a
// profession, a producer's recipes and a trading post with its merchants.
#include <benchmark/benchmark.h>

#include "hm/testkit/economy_builders.hpp"

namespace {

using namespace hm::formats;
using hm::testkit::make_description;

// Times the parsers of four economy descriptions. For each, a function fills in a record and
// make_description turns it into bytes; the benchmark passes these bytes to parse_loop, which has
// the parser as its template argument. The bytes are made once, before timing starts, and
// throughput is counted in bytes of input.
std::vector<std::uint8_t> citizen_resource() {
    CitizenDescription d;
    for (std::size_t i = 0; i < kCitizenParameterLayout.size(); ++i) {
        const auto& slot = kCitizenParameterLayout[i];
        // The slot's integer flag picks the alternative by position, so no conversion between int
        // and float can choose the wrong one. At i = 3 the value is the integer 3 or the float
        // 0.75.
        if (slot.integer) d.parameters[slot.key] = CitizenParameter{std::in_place_index<1>, static_cast<std::int32_t>(i)};
        else d.parameters[slot.key] = CitizenParameter{std::in_place_index<0>, 0.25f * static_cast<float>(i)};
    }
    d.reference_list = {"Game/Names/Male.rsc:resource", "Game/Names/Female.rsc:resource"};
    d.reference_a = "Game/Profession/Profession.rsc:laborer";
    d.reference_b = "Game/Profession/Profession.rsc:student";
    d.reference_c = "Game/Profession/Profession.rsc:teacher";
    return make_description(d);
}

std::vector<std::uint8_t> profession_resource() {
    // The values go by position, so they have to follow the order of Profession's members.
    return make_description(Profession{"Dialog/StringTable.rsc", "UI/Professions.rsc", "blacksmith", "blacksmith_tooltip",
                                       "blacksmith_death", 7, false, false, 3, 4, 40, true});
}

std::vector<std::uint8_t> consume_produce_resource() {
    ConsumeProduceDescription d;
    d.string_table = "Dialog/StringTable.rsc";
    for (int i = 0; i < 4; ++i) {
        // Four recipes alike but for the number in the last string, each with two goods, in
        // amounts 2 and 1, going into one tool.
        d.recipes.push_back(Recipe{{{"Template/Goods/Iron.rsc:resource", 2}, {"Template/Goods/Coal.rsc:resource", 1}},
                                   "Template/Goods/Tool.rsc:resource",
                                   1,
                                   "recipe_tool_" + std::to_string(i)});
    }
    d.cycle_cost = 100;
    d.work_seconds = 2.5f;
    d.cycle_length = 100;
    return make_description(d);
}

std::vector<std::uint8_t> trade_resource() {
    TradeDescription d;
    d.trader = "Template/Trader.rsc:resource";
    for (int i = 0; i < 5; ++i) {
        // Five merchants that differ just in the number in their name. These values go by position
        // as well, and the two lists hold two entries each.
        d.merchants.push_back(MerchantKind{"Dialog/StringTable.rsc",
                                           "merchant_" + std::to_string(i),
                                           {"Template/Goods/Cow.rsc:resource", "Template/Goods/Seed.rsc:resource"},
                                           {1, 2},
                                           0,
                                           0x420,
                                           0x40,
                                           0x800});
    }
    // Three rows whose first value rises: 20, 100, 1000.
    d.visit_intervals = {{20, 6.0f, 1.0f, 0, 0}, {100, 4.0f, 1.0f, 0, 0}, {1000, 2.0f, 0.5f, 0, 0}};
    d.visitor_risk = 0.2f;
    d.visitor_time = 2;
    return make_description(d);
}

// An auto parameter lets parsers with different result types share one loop.
template <auto Parse>
void parse_loop(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for (auto _ : state) {
        // The record is destroyed at the end of each pass, so freeing it is part of the time.
        auto record = Parse(bytes);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ParseCitizenDescription(benchmark::State& state) {
    // The temporary vector lives until parse_loop returns, so the reference to it stays valid
    // throughout.
    parse_loop<parse_citizen_description>(state, citizen_resource());
}
void BM_ParseProfession(benchmark::State& state) { parse_loop<parse_profession>(state, profession_resource()); }
void BM_ParseConsumeProduceDescription(benchmark::State& state) {
    parse_loop<parse_consume_produce_description>(state, consume_produce_resource());
}
void BM_ParseTradeDescription(benchmark::State& state) { parse_loop<parse_trade_description>(state, trade_resource()); }

BENCHMARK(BM_ParseCitizenDescription);
BENCHMARK(BM_ParseProfession);
BENCHMARK(BM_ParseConsumeProduceDescription);
BENCHMARK(BM_ParseTradeDescription);

}  // namespace

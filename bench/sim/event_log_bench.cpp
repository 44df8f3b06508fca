// The notification log's cost: posting events, and turning a long log into its
// saved entries (every sentence composed from its template).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/game/people/events/events.hpp"
#include "hm/sim/driver/event_text.hpp"

namespace {

using namespace hm;

// Templates with every placeholder, as the game's string tables have them.
class TemplateText final : public sim::TextLookup {
public:
    // Hands the key back as the text, so a lookup costs little more than making one string.
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    // The index is tested before the table, so a negative index gives an empty text with the flag
    // set even for the seasons. Every other table yields a sentence with all five placeholders, @0
    // to @4, to be filled in.
    sim::TextAt text_at(std::string_view table, std::int32_t index) override {
        if (index < 0) return {{}, true};
        if (table == sim::kSeasonsTable) return {"Late summer", false};
        return {"@0 of year @1: @2, the @3, says: @4", false};
    }
};

// The varied arguments cycle at different lengths: i = 13 gives 13, 2 and 1. The same combination
// comes back after 96 events.
game::EventLog filled_log(std::size_t n) {
    game::EventLog log;
    for (std::size_t i = 0; i < n; ++i)
        game::push_town_event(log, static_cast<std::uint32_t>(i % 32), 1 + static_cast<std::int32_t>(i % 4), -1,
                              i % 12, 3, {"Ada Smith", "Farmer", "A child was born."}, true);
    return log;
}

void BM_PushTownEvents(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The log starts empty in every iteration, so its growth is part of the measured cost.
        game::EventLog log = filled_log(n);
        benchmark::DoNotOptimize(log);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PushTownEvents)->Arg(1000);

void BM_SaveEventEntries(benchmark::State& state) {
    const game::EventLog log = filled_log(static_cast<std::size_t>(state.range(0)));
    TemplateText text;
    for (auto _ : state) {
        auto entries = sim::event_entries_save(log.entries, text);
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveEventEntries)->Arg(1000);

}  // namespace

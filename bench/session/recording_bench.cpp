// Recording lines written and read per second, over a mix of entries like a
// game's: mostly town commands, some placements and drags, a digest now and then.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hm/session/recording.hpp"

namespace {

using namespace hm::session;
namespace cmd = hm::game::command;
namespace pc = hm::sim::player_command;

// Adds up the sizes of the views it is given and drops their contents, so the write benchmark pays
// for forming lines and not for storing them. The total is never reset, so it covers the whole
// life of the recording.
class NullSink final : public RecordingSink {
public:
    std::expected<void, std::string> write(std::string_view bytes) override {
        bytes_ += bytes.size();
        return {};
    }
    std::expected<void, std::string> flush() override { return {}; }
    std::size_t bytes_ = 0;
};

// The remainder of u by 8 picks the kind, so 1,000 entries give 125 of each numbered case.
// Remainders 5, 6 and 7 all fall to the default, which makes 375 worker changes; with the 125
// exchanges, half of the list is town commands.
std::vector<Entry> sample_entries() {
    hm::sim::Placement place;
    place.template_index = 412;
    place.rect = {120, 88, 124, 93};
    place.position = {1203.25f, 17.618f, -884.5f};
    place.degrees = 90;
    place.variant = 1;
    place.rules = {3, {1, 2, 4, 8}, "xo", "xxxx.xx.", 4, 5, 1};
    std::vector<Entry> entries;
    for (std::uint64_t u = 0; u < 1000; ++u) {
        switch (u % 8) {
            case 0: entries.push_back(entry::Digest{{static_cast<std::uint32_t>(u), 3, 36000000 + static_cast<std::int64_t>(u), 120, 0xDEADBEEF}}); break;
            case 1: entries.push_back(entry::Command{u, pc::Place{place}}); break;
            case 2:
                entries.push_back(entry::Command{u, pc::DragCommand{{"Game/Tool/Road", 51234, 51300, 0,
                                                                     std::array<std::int32_t, 4>{10, 10, 200, 200}, true}}});
                break;
            case 3: entries.push_back(entry::Command{u, pc::Town{cmd::Exchange{77, {{3, 10}, {4, -2}}, {{9, 1}}}}}); break;
            case 4: entries.push_back(entry::Command{u, pc::SetSpeed{2}}); break;
            default: entries.push_back(entry::Command{u, pc::Town{cmd::ChangeMaxWorkers{1000 + u, 1}}}); break;
        }
    }
    return entries;
}

void BM_WriteLines(benchmark::State& state) {
    const auto entries = sample_entries();
    auto sink = std::make_unique<NullSink>();
    // Taken before the move, which leaves sink null. The pointer is read again after the loop, so
    // rec has to stay in scope until then.
    auto* s = sink.get();
    auto rec = recording_open(std::move(sink), "Hollen-Mark More 0.5.0-bench", 600);
    for (auto _ : state) {
        // One iteration writes the whole list to the same open recording, so the update numbers
        // start again from 0 on every pass.
        for (const auto& e : entries) recording_write_entry(rec, e);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
    // The sink's own total already spans all iterations, so unlike the read benchmarks it is not
    // multiplied by the iteration count.
    state.SetBytesProcessed(static_cast<std::int64_t>(s->bytes_));
}
BENCHMARK(BM_WriteLines);

void BM_ReadLines(benchmark::State& state) {
    std::string text;
    const auto entries = sample_entries();
    // The text is built once outside the timed loop, one entry to a line, so only the reading is
    // measured.
    for (const auto& e : entries) text += entry_json(e) + "\n";
    for (auto _ : state) {
        auto read = read_recording(text);
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLines);

// A whole recording of 100,000 command lines shared out among three players.
void BM_ReadRecordingFile(benchmark::State& state) {
    std::string text = entry_json(entry::Start{"Hollen-Mark More 0.5.0-bench"}) + "\n";
    constexpr std::uint64_t kLines = 100'000;
    for (std::uint64_t u = 0; u < kLines; ++u) {
        // Out of every ten lines one starts a tool, one sets the speed and eight change a worker
        // limit: 10,000, 10,000 and 80,000 lines. Each branch names PlayerCommand because the
        // conditional operator needs one common type.
        const hm::sim::PlayerCommand c = u % 10 == 0 ? hm::sim::PlayerCommand{pc::StartTool{"Template\\House.rsc"}}
                                         : u % 10 == 1 ? hm::sim::PlayerCommand{pc::SetSpeed{2}}
                                                       : hm::sim::PlayerCommand{pc::Town{cmd::ChangeMaxWorkers{1000 + u, 1}}};
        text += entry_json(entry::Command{u, c}) + "\n";
    }
    for (auto _ : state) {
        auto input = read_recording_file(text, 3, 6, false);
        // A failed read would be timed as if it were a full one, so it ends the run instead.
        if (!input) std::abort();
        benchmark::DoNotOptimize(input);
    }
    // kIsRate divides the total by the elapsed time. The start line is not in kLines, though its
    // bytes are in text.size().
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordingFile)->Unit(benchmark::kMillisecond);

}  // namespace

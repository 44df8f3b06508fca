// Reading interface resources: a large dialog and a large element resource
// through their whole parse chains.
#include <benchmark/benchmark.h>

#include <string>

#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/formats/ui_dialog/dialog.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace {

using namespace hm::formats;

// A dialog with 20,000 element replacements, controller hosts and names.
std::vector<std::uint8_t> large_dialog() {
    Dialog d;
    d.root = "Dialog\\Options.rsc:root";
    d.backdrop_sheet = "Dialog\\SpriteSheet.rsc:resource";
    d.backdrop_sprite = "backdrop";
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        // Every third entry, from i = 0 on, has no reference, so the parser meets both forms:
        // button0 has none, button1 and button2 have one. Of the 20,000 entries 6,667 go without.
        d.references.push_back({i % 3 ? CrsReference("Dialog\\Replacement.rsc:button" + n) : std::nullopt, "button" + n});
        d.hosts.push_back({static_cast<std::uint32_t>(i), "Dialog\\Host.rsc:element" + n, std::nullopt, "host" + n});
        d.names.push_back("Dialog\\Names.rsc:name" + n);
    }
    return hm::testkit::make_dialog(d);
}

// A relative layout of 20,000 entries.
std::vector<std::uint8_t> large_layout() {
    LayoutDescription layout;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        // Each entry names the one before it and the first names none, so the entries form one
        // chain: item2 names item1, which names item0, whose field is the empty string.
        layout.items.push_back({"Dialog\\Layout.rsc:item" + n, "item" + n, i ? "item" + std::to_string(i - 1) : "",
                                "", 2, 1, 4, -4, false});
    }
    // The layout is moved to spare a copy of its 20,000 entries, so it must not be read after this
    // line.
    return hm::testkit::make_element(ControlDescription{{}, std::move(layout), "LayoutDescription"});
}

void BM_ParseLargeDialog(benchmark::State& state) {
    const auto bytes = large_dialog();
    for (auto _ : state) {
        // The parsed dialog is destroyed at the end of each pass, inside the timed loop, so the
        // figure covers freeing its strings and lists as well as parsing.
        auto d = parse_dialog(bytes, "Dialog");
        if (!d) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseLargeDialog)->Unit(benchmark::kMillisecond);

void BM_ParseLargeLayoutElement(benchmark::State& state) {
    const auto bytes = large_layout();
    for (auto _ : state) {
        // Takes the whole element resource, not the bare layout, so the wrapper round the 20,000
        // entries is parsed too. The bytes are built once, before the loop, and stay out of the
        // timing.
        auto d = parse_group_description(bytes);
        if (!d) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseLargeLayoutElement)->Unit(benchmark::kMillisecond);

}  // namespace

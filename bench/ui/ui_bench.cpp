// The dialog framework: instantiating a table, shaping text and loading a
// dialog of about 500 nodes.
#include <benchmark/benchmark.h>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/text/shaping.hpp"

namespace {

using namespace hm::ui;
using hm::formats::CrsReference;
using hm::testkit::UiPackageBuilder;

std::string key(std::string_view name) { return "Dialog\\Bench.rsc:" + std::string(name); }
CrsReference elem(std::string_view name) { return key(name); }

// A row: a group of a text, an icon and a button with a face and a label.
void add_row_parts(UiPackageBuilder& b) {
    hm::formats::TextPart text;
    text.font = std::string(hm::testkit::kTestFontKey);
    text.string_table = std::string(hm::testkit::kTestStringsKey);
    text.text_key = "long";
    b.element(key("text"), hm::formats::TextDescription{text});
    b.element(key("icon"), hm::formats::ImageDescription{{std::string(hm::testkit::kInterfaceSheetKey), "Icon", 0, 0}});
    hm::formats::ButtonPart button;
    button.faces[0] = elem("icon");
    button.label = elem("text");
    b.element(key("button"), hm::formats::ButtonDescription{button});
    b.element(key("row"), hm::formats::GroupDescription{{elem("text"), elem("icon"), elem("button")}});
}

UiPackageBuilder bench_package() {
    UiPackageBuilder b;
    hm::testkit::add_standard_ui_assets(b);
    add_row_parts(b);
    b.element(key("table"), hm::formats::TableDescription{1, 256, 2, {{-1, -1, elem("row")}}});
    // 83 rows of 6 nodes under a ribbon and a root group: 500 nodes.
    b.element(key("rows"), hm::formats::RibbonDescription{true, false, 2, std::vector<CrsReference>(83, elem("row"))});
    b.element(key("root"), hm::formats::GroupDescription{{elem("rows")}});
    hm::formats::Dialog d;
    d.root = elem("root");
    b.dialog(key("resource"), d);
    return b;
}

void BM_InstantiateTable256Rows(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto table = instantiate_element(ctx, key("table"));
        nodes = ctx.nodes.live_count();
        release_tree(ctx, *table);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_InstantiateTable256Rows)->Unit(benchmark::kMicrosecond);

void BM_LoadDialog500Nodes(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto dialog = load_dialog(ctx, key("resource"));
        nodes = ctx.nodes.live_count();
        close_dialog(ctx, *dialog);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_LoadDialog500Nodes)->Unit(benchmark::kMicrosecond);

// A 2,000-character paragraph, wrapped at 300 and centred, or on one line.
void BM_ShapeText(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    const std::size_t font = *load_font(ctx.resources, hm::testkit::kTestFontKey);
    std::string text;
    while (text.size() < 2000) text += "The quick brown fox jumps over the lazy dog. ";
    const bool wrap = state.range(0) != 0;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const TextLayout t = shape_text(ctx.resources, font, text, wrap, 300, 1);
        glyphs += t.glyphs.size();
        benchmark::DoNotOptimize(t.width);
    }
    state.counters["glyphs_per_us"] =
        benchmark::Counter(static_cast<double>(glyphs) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// The dialog framework: instantiating a table, shaping text, loading, laying
// out and painting a dialog of 500 nodes, and painting a long list.
#include <benchmark/benchmark.h>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/layout/layout.hpp"
#include "hm/ui/text/shaping.hpp"

namespace {

using namespace hm::ui;
using hm::formats::CrsReference;
using hm::testkit::UiPackageBuilder;

// Times the stages a dialog goes through, each benchmark on its own context over the package from
// bench_package. Elements are instantiated into nodes, laid out within a rectangle and then
// painted, so the layout and paint benchmarks do the earlier steps before their loops. Those that
// create nodes release them again in the same iteration, which keeps the context from filling up.
// Text shaping and the list skip the dialog and use the context directly.
std::string key(std::string_view name) { return "Dialog\\Bench.rsc:" + std::string(name); }
CrsReference elem(std::string_view name) { return key(name); }

// A row: a group of a text, an icon and a button with a face and a label.
void add_row_parts(UiPackageBuilder& b) {
    // The text and icon elements serve twice, as direct children of the row and as the button's
    // label and face. A row therefore makes six nodes from four elements: the group, its three
    // children and the button's two parts.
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
    // Not reachable from the root group, so loading the dialog does not build it; only
    // BM_InstantiateTable256Rows asks for it by key.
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
        // Counted while the table is still alive; after the release the figure would no longer
        // include it.
        nodes = ctx.nodes.live_count();
        // Part of the timed work, so the result is the cost of building and releasing together.
        // Without it the live nodes would pile up with each iteration.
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
        // Closing is timed along with loading, and leaves the context ready for the next load.
        close_dialog(ctx, *dialog);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_LoadDialog500Nodes)->Unit(benchmark::kMicrosecond);

// A 2,000-character paragraph, wrapped at 300 and centred, or on one line.
void BM_ShapeText(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    // The font is looked up once, before the loop, so the time covers shaping alone.
    const std::size_t font = *load_font(ctx.resources, hm::testkit::kTestFontKey);
    std::string text;
    while (text.size() < 2000) text += "The quick brown fox jumps over the lazy dog. ";
    // The sentence is 45 characters long, so the text stops at 45 copies, or 2,025 characters. Arg
    // 0 shapes it as one line, Arg 1 wraps it.
    const bool wrap = state.range(0) != 0;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const TextLayout t = shape_text(ctx.resources, font, text, wrap, 300, 1);
        // Summed over all iterations, unlike the node and item counts elsewhere, because the
        // counter below turns it into a rate.
        glyphs += t.glyphs.size();
        benchmark::DoNotOptimize(t.width);
    }
    // kIsRate divides by the elapsed seconds, and the 1e6 turns that into microseconds: 300
    // million glyphs in 2 seconds show as 150.
    state.counters["glyphs_per_us"] =
        benchmark::Counter(static_cast<double>(glyphs) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One complete layout pass over the open dialog, as the application runs
// about 120 a second (one per update and one per draw).
void BM_LayoutPass500Nodes(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    const auto dialog = load_dialog(ctx, key("resource"));
    // The rectangle is the same for each pass, so this is the cost of a repeated layout, not of a
    // change in size.
    for (auto _ : state) relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    state.counters["nodes"] = static_cast<double>(ctx.nodes.live_count());
}
BENCHMARK(BM_LayoutPass500Nodes)->Unit(benchmark::kMicrosecond);

void BM_PaintTree500Nodes(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    const auto dialog = load_dialog(ctx, key("resource"));
    // Gives the nodes their rectangles before painting; done once, so that only paint_tree is
    // timed.
    relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    std::size_t items = 0;
    for (auto _ : state) {
        const auto drawn = paint_tree(ctx, dialog->root);
        items = drawn.size();
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_PaintTree500Nodes)->Unit(benchmark::kMicrosecond);

// A list of 200 rows in a 300-high box: laid out and painted, its visible
// rows shaped on every paint.
void BM_List200Rows(benchmark::State& state) {
    UiContext ctx = new_ui_context(bench_package().index());
    // The list is a tree of its own with no dialog around it, so it serves as the root for both
    // layout and painting.
    const NodeId list = new_list_node(ctx, hm::testkit::kTestFontKey);
    std::vector<std::string> items;
    for (int i = 0; i < 200; ++i) items.push_back("Row number " + std::to_string(i) + " of the list");
    set_list_items(ctx, list, std::move(items), {});
    // A row far down the list is selected and scrolling to it is requested, so that the visible
    // part is not simply the top.
    node_as<ListNode>(ctx.nodes[list])->selected = 150;
    node_as<ListNode>(ctx.nodes[list])->scroll_to_selection = true;
    // Lets the list stretch to the 400 x 300 box passed to the layout below.
    ctx.nodes[list].flags = kStretchWidth | kStretchHeight;
    std::size_t items_drawn = 0;
    for (auto _ : state) {
        // Inside the loop, so the figure covers layout and paint together, whereas
        // BM_PaintTree500Nodes times the paint alone.
        relayout_subtree(ctx, list, {0, 0, 400, 300});
        const auto drawn = paint_tree(ctx, list);
        items_drawn = drawn.size();
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["items"] = static_cast<double>(items_drawn);
}
BENCHMARK(BM_List200Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

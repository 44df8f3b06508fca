// Queries and input over open dialogs: the harness's node queries over ten
// dialogs of 500 nodes, pointer moves, Tab and the per-update tick over a
// dialog of 500 nodes after many closed dialogs, a slider drag, and a tooltip
// opened for a new target.
#include <benchmark/benchmark.h>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/layout/layout.hpp"
#include "hm/ui/input/keyboard.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/input/tooltip.hpp"
#include "hm/ui/query/query.hpp"
#include "hm/testkit/ui_input.hpp"

namespace {

using namespace hm::ui;
using hm::formats::CrsReference;
using hm::testkit::UiPackageBuilder;

std::string input_key(std::string_view name) { return "Dialog\\InputBench.rsc:" + std::string(name); }
CrsReference input_elem(std::string_view name) { return input_key(name); }

// 83 rows of a text, an icon and a button (face and label) under a ribbon
// and a root group: a dialog of 500 nodes.
std::shared_ptr<hm::formats::ResourceIndex> input_bench_package() {
    UiPackageBuilder b;
    hm::testkit::add_standard_ui_assets(b);
    hm::formats::TextPart text;
    text.font = std::string(hm::testkit::kTestFontKey);
    text.string_table = std::string(hm::testkit::kTestStringsKey);
    text.text_key = "title";
    b.element(input_key("text"), hm::formats::TextDescription{text});
    b.element(input_key("icon"),
              hm::formats::ImageDescription{{std::string(hm::testkit::kInterfaceSheetKey), "Icon", 0, 0}});
    hm::formats::ButtonPart button;
    button.faces[0] = input_elem("icon");
    button.label = input_elem("text");
    b.element(input_key("button"), hm::formats::ButtonDescription{button});
    b.element(input_key("row"),
              hm::formats::GroupDescription{{input_elem("text"), input_elem("icon"), input_elem("button")}});
    b.element(input_key("rows"),
              hm::formats::RibbonDescription{true, false, 2, std::vector<CrsReference>(83, input_elem("row"))});
    b.element(input_key("root"), hm::formats::GroupDescription{{input_elem("rows")}});
    hm::formats::Dialog d;
    d.root = input_elem("root");
    b.dialog(input_key("resource"), d);
    // A tooltip dialog with the key-binding host.
    b.element(input_key("textToolTip"), hm::formats::TextDescription{text});
    b.element(input_key("textHotKey"), hm::formats::TextDescription{text});
    b.element(input_key("tipRoot"),
              hm::formats::GroupDescription{{input_elem("textToolTip"), input_elem("textHotKey")}});
    hm::formats::Dialog tip;
    tip.root = input_elem("tipRoot");
    tip.hosts = {{kTooltipKeyController, std::nullopt, std::nullopt, ""}};
    b.dialog(input_key("tip"), tip);
    return b.index();
}

// Ten dialogs open and laid out: 5,000 live nodes.
struct TenDialogs {
    UiContext ctx = new_ui_context(input_bench_package());
    std::vector<NodeId> roots;
    TenDialogs() {
        for (int i = 0; i < 10; ++i) {
            const auto d = load_dialog(ctx, input_key("resource"));
            relayout_subtree(ctx, d->root, {0, 0, ctx.screen_width, ctx.screen_height});
            roots.push_back(d->root);
        }
    }
};

void BM_RunQuery(benchmark::State& state, const char* query) {
    TenDialogs t;
    const auto steps = parse_query(query);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = run_query(t.ctx, t.roots, *steps);
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["nodes"] = static_cast<double>(t.ctx.nodes.live_count());
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_RunQuery, text_ok, "text:OK")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RunQuery, any_any, "* *")->Unit(benchmark::kMicrosecond);

// Moves over the 500-node dialog after closed dialogs of state.range(0)
// nodes in all were opened and closed: the cost stays flat.
void BM_PointerMove500Nodes(benchmark::State& state) {
    UiContext ctx = new_ui_context(input_bench_package());
    for (std::int64_t made = 0; made < state.range(0);) {
        const auto d = load_dialog(ctx, input_key("resource"));
        made += static_cast<std::int64_t>(d->end_node - d->first_node);
        close_dialog(ctx, *d);
    }
    const auto d = load_dialog(ctx, input_key("resource"));
    relayout_subtree(ctx, d->root, {0, 0, ctx.screen_width, ctx.screen_height});
    std::int32_t y = 0;
    for (auto _ : state) {
        pointer_move(ctx, 40, y, d->root);
        y = (y + 7) % ctx.screen_height;
    }
    state.counters["arena"] = static_cast<double>(ctx.nodes.next_id());
    state.counters["live"] = static_cast<double>(ctx.nodes.live_count());
}
BENCHMARK(BM_PointerMove500Nodes)->Arg(0)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The dialog of 500 nodes open after closed dialogs of `closed` nodes in all.
struct AfterClosed {
    UiContext ctx = new_ui_context(input_bench_package());
    LoadedDialog dialog;
    explicit AfterClosed(std::int64_t closed) {
        for (std::int64_t made = 0; made < closed;) {
            const auto d = load_dialog(ctx, input_key("resource"));
            made += static_cast<std::int64_t>(d->end_node - d->first_node);
            close_dialog(ctx, *d);
        }
        dialog = *load_dialog(ctx, input_key("resource"));
        relayout_subtree(ctx, dialog.root, {0, 0, ctx.screen_width, ctx.screen_height});
    }
};

void BM_KeyTab500Nodes(benchmark::State& state) {
    AfterClosed a(0);
    for (auto _ : state) benchmark::DoNotOptimize(key_event(a.ctx, a.dialog.root, kKeyTab));
}
BENCHMARK(BM_KeyTab500Nodes)->Unit(benchmark::kMicrosecond);

void BM_TickUi(benchmark::State& state) {
    AfterClosed a(state.range(0));
    for (auto _ : state) tick_ui(a.ctx, 1.0f / 60);
    state.counters["arena"] = static_cast<double>(a.ctx.nodes.next_id());
}
BENCHMARK(BM_TickUi)->Arg(0)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Moves between two buttons with tooltips: each move opens the other's
// tooltip (load, fill, layout) and closes the one before.
void BM_TooltipTargetChange(benchmark::State& state) {
    UiContext ctx = new_ui_context(input_bench_package());
    UiNode root_node = make_node(GroupNode{});
    root_node.rect = {0, 0, 200, 100};
    std::vector<NodeId> buttons;
    for (std::int32_t i = 0; i < 2; ++i) {
        UiNode n = make_node(ButtonNode{});
        n.rect = {i * 100, 0, i * 100 + 100, 100};
        n.tooltip_text = "Build";
        n.tooltip_dialog = input_key("tip");
        n.hot_key_text = "B";
        buttons.push_back(push_node(ctx, std::move(n)));
    }
    root_node.children = buttons;
    const NodeId root = push_node(ctx, std::move(root_node));
    std::int32_t i = 0;
    for (auto _ : state) {
        pointer_move(ctx, (i++ % 2) * 100 + 50, 50, root);
    }
    state.counters["live"] = static_cast<double>(ctx.nodes.live_count());
}
BENCHMARK(BM_TooltipTargetChange)->Unit(benchmark::kMicrosecond);

// Press on the every-class dialog's slider thumb, 1,000 moves, release.
void BM_SliderDrag1000Moves(benchmark::State& state) {
    hm::testkit::ScriptedUi ui(hm::testkit::every_class_package(), "Dialog\\Every.rsc");
    const NodeId slider = ui.node("slider");
    const Rect thumb = slider_thumb_rect(ui.ctx.nodes[slider]);
    const Rect r = ui.ctx.nodes[slider].rect;
    const std::int32_t x0 = thumb.left + 1;
    const std::int32_t y0 = thumb.top + 1;
    for (auto _ : state) {
        pointer_move(ui.ctx, x0, y0, ui.root());
        pointer_update(ui.ctx, true, ui.root());
        for (std::int32_t i = 0; i < 1000; ++i) pointer_move(ui.ctx, r.left + i % (r.right - r.left), y0, ui.root());
        pointer_update(ui.ctx, false, ui.root());
        ui.ctx.events.clear();
        ui.ctx.sound_cues.clear();
    }
}
BENCHMARK(BM_SliderDrag1000Moves)->Unit(benchmark::kMicrosecond);

}  // namespace

// Rich-text documents: 5 kB of markup laid out fresh and as the layout passes
// find it (kept), and the painting of a dialog that holds it.
#include <benchmark/benchmark.h>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/layout/layout.hpp"

namespace {

using namespace hm::ui;
using hm::formats::CrsReference;

// Builds a one-document dialog in memory and times layout_document and paint_tree on it.
// document_package stores the markup in a string table and describes a document that refers to it;
// each benchmark then loads the dialog into its own context. The layout benchmark reaches into the
// control through document_of to work on the Document directly, while the paint benchmark lays out
// the whole tree once and then only paints. The keys built here tie table, elements and dialog
// together, so they must match between package and benchmarks.
std::string doc_key(std::string_view name) { return "Dialog\\DocBench.rsc:" + std::string(name); }

// Headings, paragraphs in two colours with links, and bulleted items, as a
// help page or a mod's details have them.
std::string markup_5k() {
    std::string text;
    // The size is tested before a section is added, so the text ends with a complete section and
    // runs slightly past 5,000 bytes.
    for (int section = 0; text.size() < 5000; ++section) {
        text += "^f1^c1Section " + std::to_string(section) + "^p^f0^c0";
        text += "Citizens gather ^abberries^ae and ^abwood^ae for the town, and the storehouse keeps what they "
                "bring until the winter comes. ^n";
        text += "^lb^li^c1First^c0 build a house. ^n^li^c1Then^c0 a woodcutter's hut. ^n^le^p";
    }
    return text;
}

hm::testkit::UiPackageBuilder document_package() {
    hm::testkit::UiPackageBuilder b;
    hm::testkit::add_standard_ui_assets(b);
    b.string_table(doc_key("strings"), {{"page", markup_5k()}});
    hm::formats::DocumentTextDescription d;
    d.string_table = doc_key("strings");
    d.text_key = "page";
    // Two entries because the markup switches between ^f0 and ^f1; both name the same test font.
    d.fonts = {std::string(hm::testkit::kTestFontKey), std::string(hm::testkit::kTestFontKey)};
    d.sprite_sheet = std::string(hm::testkit::kInterfaceSheetKey);
    d.bullet_sprites = {"Tick", "Tick"};
    d.underline_sprite = "White";
    d.colours = {0xFFFFFFFF, 0xFFFFD080};
    d.link_colour = 0xFF80C0FF;
    d.indent = 16;
    d.width = 400;
    b.element(doc_key("document"), d);
    b.element(doc_key("root"), hm::formats::GroupDescription{{doc_key("document")}});
    hm::formats::Dialog dialog;
    dialog.root = doc_key("root");
    b.dialog(doc_key("resource"), dialog);
    return b;
}

Document& document_of(UiContext& ctx, NodeId root) {
    // The name is the part of the element key after the colon. Both lookups are dereferenced
    // unchecked, so the dialog must hold a document control of that name. The reference points
    // into ctx and must not outlive the node.
    return control_as<DocumentControl>(ctx.nodes[*find_node_by_name(ctx, root, "document")])->document;
}

// Arg 0: every pass lays it out afresh; 1: the inputs are unchanged, as
// between frames.
void BM_LayoutDocument5kB(benchmark::State& state) {
    UiContext ctx = new_ui_context(document_package().index());
    const auto dialog = load_dialog(ctx, doc_key("resource"));
    Document& doc = document_of(ctx, dialog->root);
    const bool kept = state.range(0) != 0;
    // Lays out once before timing, so that with Arg 1 even the first timed pass finds a finished
    // layout.
    layout_document(ctx, doc);
    for (auto _ : state) {
        // Forgets which inputs the layout was made for, which forces the next call to do the full
        // work.
        if (!kept) doc.laid_for.reset();
        layout_document(ctx, doc);
        benchmark::DoNotOptimize(doc.items.data());
    }
    state.counters["items"] = static_cast<double>(doc.items.size());
    state.counters["bytes"] = static_cast<double>(doc.text.size());
}
BENCHMARK(BM_LayoutDocument5kB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaintTreeDocument5kB(benchmark::State& state) {
    UiContext ctx = new_ui_context(document_package().index());
    const auto dialog = load_dialog(ctx, doc_key("resource"));
    // Painting relies on the rectangles set here; as it is done once outside the loop, the layout
    // is not part of the time.
    relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    std::size_t items = 0;
    for (auto _ : state) {
        const auto drawn = paint_tree(ctx, dialog->root);
        items = drawn.size();
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_PaintTreeDocument5kB)->Unit(benchmark::kMicrosecond);

}  // namespace

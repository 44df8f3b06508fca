// Fuzz target: node queries and placeholder fills, whose texts come from the
// automation harness's probes, packages and mods. Parsing never crashes and
// gives steps or one of its messages; running the steps over a small tree
// finds each node at most once; the fills stay within their bounds.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/query/query.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace {

using namespace hm::ui;

struct Tree {
    UiContext ctx = new_ui_context(hm::testkit::UiPackageBuilder{}.index());
    std::vector<NodeId> roots;
    Tree() {
        UiNode label = make_node(LabelNode{});
        label.name = "label";
        node_as<LabelNode>(label)->text.text = "Start";
        const NodeId l = push_node(ctx, std::move(label));
        ButtonNode b;
        b.label = l;
        UiNode button = make_node(b);
        button.name = "buttonOk";
        button.source = "Dialog\\Fuzz.rsc:buttonOk";
        const NodeId bid = push_node(ctx, std::move(button));
        UiNode hidden = make_node(GroupNode{});
        hidden.flags = kHidden;
        hidden.children = {bid};
        const NodeId h = push_node(ctx, std::move(hidden));
        UiNode root = make_node(GroupNode{});
        root.name = "root";
        root.children = {bid, h, l};
        roots = {push_node(ctx, std::move(root)), bid};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static Tree tree;

    if (const auto steps = parse_query(text)) {
        if (steps->empty()) std::abort();
        const auto found = run_query(tree.ctx, tree.roots, *steps);
        if (std::set<NodeId>(found.begin(), found.end()).size() != found.size()) std::abort();
        for (const NodeId id : found) {
            if (summary_line(node_summary(tree.ctx, id)).find('\n') != std::string::npos) std::abort();
        }
    } else if (steps.error().empty()) {
        std::abort();
    }

    // The first half as a template, the rest as arguments split at '|'.
    const std::string_view tmpl = text.substr(0, text.size() / 2);
    std::vector<PlaceholderArg> args;
    std::string_view rest = text.substr(text.size() / 2);
    for (std::uint64_t i = 0; !rest.empty() && i < 16; ++i) {
        const std::size_t bar = rest.find('|');
        args.emplace_back(i, std::string(rest.substr(0, bar)));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    std::size_t bound = tmpl.size();
    for (const auto& [i, a] : args) bound += a.size();
    if (fill_placeholders_once(tmpl, args).size() > tmpl.size() * (bound + 1)) std::abort();

    UiNode node = make_node(TextNode{});
    node_as<TextNode>(node)->text.text = std::string(tmpl);
    const NodeId id = push_node(tree.ctx, std::move(node));
    fill_text_placeholders(tree.ctx, id, args);
    if (node_as<TextNode>(tree.ctx.nodes[id])->text.text.size() > std::max(kMaxFilledText, tmpl.size())) std::abort();
    tree.ctx.nodes.release(id);
    return 0;
}

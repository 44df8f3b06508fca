// Input nodes and the active parts of controls.
#include "hm/ui/input/input_nodes.hpp"

#include <algorithm>

#include "hm/core/overloaded.hpp"

namespace hm::ui {

// Decides by kind and content only. Hidden, disabled and input-off nodes are not ruled out here,
// so callers filter them, for example through collect_input_nodes.
bool is_interactive(const UiNode& node) {
    if ((node.flags & kInteractive) != 0) return true;
    if (node_as<ButtonNode>(node) || node_as<ListNode>(node)) return true;
    const auto* control = node_as<ControlNode>(node);
    if (!control) return false;
    return std::visit(core::Overloaded{
                          [](const SliderControl&) { return true; },
                          [](const ScrollControl&) { return true; },
                          [](const CheckControl&) { return true; },
                          [](const ComboControl&) { return true; },
                          [](const EditControl& e) { return e.max_length != 0; },
                          [](const DocumentControl& d) { return !d.document.links.empty(); },
                          [](const auto&) { return false; },
                      },
                      control->control);
}

// The order of the result matters twice: collect_input_nodes keeps it as the input order, and
// hit_test goes through it backwards, so a later part takes the pointer from an earlier one it
// overlaps.
std::vector<NodeId> active_parts(const UiNode& node) {
    const auto* control = node_as<ControlNode>(node);
    if (!control) return {};
    return std::visit(core::Overloaded{
                          [](const TabsControl& t) {
                              std::vector<NodeId> out;
                              // Pages of the other tabs are left out, which keeps them from
                              // pointer, Tab and hot keys. A selection past the end gives no page
                              // but still the buttons, which come last and so win over page and
                              // backdrops.
                              if (t.selected < t.tabs.size()) out.push_back(t.tabs[t.selected].second);
                              for (const auto& b : t.backdrops) {
                                  if (b) out.push_back(*b);
                              }
                              for (const auto& [button, page] : t.tabs) out.push_back(button);
                              return out;
                          },
                          [](const CheckControl& c) {
                              std::vector<NodeId> out{c.button};
                              if (c.ticked && c.mark) out.push_back(*c.mark);
                              return out;
                          },
                          [](const ComboControl& c) {
                              std::vector<NodeId> out{c.button};
                              // A closed combo's list is no active part, so its nodes are not
                              // input nodes until the combo opens.
                              if (c.open) out.push_back(c.list);
                              return out;
                          },
                          [](const PageControl& p) {
                              return p.current < p.pages.size() ? std::vector<NodeId>{p.pages[p.current]}
                                                                : std::vector<NodeId>{};
                          },
                          [](const TableControl& t) {
                              std::vector<NodeId> out;
                              for (const TableCell& cell : t.cells) {
                                  if (table_cell_in_range(t, cell)) out.push_back(cell.node);
                              }
                              return out;
                          },
                          [&](const auto&) { return control_parts(control->control); },
                      },
                      control->control);
}

// Appends to out in tree order, each parent before its parts, and does not clear what out already
// holds.
void collect_input_nodes(const UiContext& ctx, NodeId root, std::vector<NodeId>& out) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const UiNode& node = ctx.nodes[id];
        // A hidden or disabled node takes its whole subtree out of input, while kInputOff below
        // drops the node alone and still visits what is under it.
        if ((node.flags & kHidden) != 0 || !node.enabled) continue;
        if ((node.flags & kInputOff) == 0) out.push_back(id);
        // A button acts as one piece: whatever it contains never becomes an input node of its own.
        if (node_as<ButtonNode>(node)) continue;
        const std::vector<NodeId> next = node_as<ControlNode>(node) ? active_parts(node) : node.children;
        // Pushed in reverse so that the first part is popped first.
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

}  // namespace hm::ui

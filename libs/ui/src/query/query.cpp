// Node queries and node summaries.
#include "hm/ui/query/query.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "hm/core/overloaded.hpp"
#include "hm/core/names.hpp"
#include "hm/core/text.hpp"
#include "hm/ui/text/shaping.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string ascii_lowered(std::string_view s) { return core::ascii_lower(s); }

// Turns one word of a query, its quotes already removed, into a step. The first colon splits it,
// so "text:a:b" looks for the text "a:b".
std::expected<QueryStep, std::string> step_from_raw(const std::string& raw) {
    if (const std::size_t colon = raw.find(':'); colon != std::string::npos) {
        const std::string_view prefix = std::string_view(raw).substr(0, colon);
        std::string value = raw.substr(colon + 1);
        if (prefix == "text") return TextStep{std::move(value)};
        // Lowered here because step_matches compares kinds exactly.
        if (prefix == "kind") return KindStep{ascii_lowered(value)};
        if (prefix == "ref") return RefStep{std::move(value)};
        // An unknown prefix is refused, so that a slip such as "txt:Save" is reported instead of
        // finding nothing. A prefix that is empty or holds a slash is taken as part of a name, and
        // the whole word, colon included, becomes a NameStep.
        if (!prefix.empty() && prefix.find('/') == std::string_view::npos) {
            return std::unexpected(fmt::format("unknown step {} (use text:, kind: or ref:)", raw));
        }
        return NameStep{raw};
    }
    if (raw == "*") return AnyStep{};
    return NameStep{raw};
}

// The text that node_text gives, as a view into the tree.
std::string_view shown_text(const UiContext& ctx, NodeId id) {
    // Buttons and combos forward to nodes made before them (ids fall), so the
    // walk ends.
    for (;;) {
        const UiNode& node = ctx.nodes[id];
        if (const auto* t = node_as<TextNode>(node)) return t->text.text;
        if (const auto* l = node_as<LabelNode>(node)) return l->text.text;
        if (const auto* b = node_as<ButtonNode>(node)) {
            // A button without a label has no text, even if its faces hold some.
            if (!b->label) return {};
            id = *b->label;
            continue;
        }
        if (const auto* e = control_as<EditControl>(node)) return e->text.text;
        // The combo shows its chosen item on its button.
        if (const auto* c = control_as<ComboControl>(node)) {
            id = c->button;
            continue;
        }
        return {};
    }
}

// Names must match exactly, texts as a whole but without regard to ASCII case, and a ref anywhere
// within the node's source, again without regard to ASCII case.
bool step_matches(const UiContext& ctx, NodeId id, const QueryStep& step) {
    const UiNode& node = ctx.nodes[id];
    return std::visit(core::Overloaded{
                          [&](const NameStep& s) { return node.name == s.name; },
                          [&](const TextStep& s) {
                              // An empty text matches nothing. Otherwise "text:" would find the
                              // nodes that have no text at all.
                              return !s.text.empty() && core::ascii_iequals(shown_text(ctx, id), s.text);
                          },
                          [&](const KindStep& s) { return query_kind_name(node) == s.kind; },
                          [&](const RefStep& s) { return core::ascii_icontains(node.source, s.ref); },
                          [](const AnyStep&) { return true; },
                      },
                      step);
}

// A set of node ids as one bit per id handed out: queries run over every
// node of the open dialogs, and the arena's ids are dense.
class IdSet {
public:
    // The end is one past the highest id, rounded up to whole words: 130 ids take 3 words.
    // Inserting an id at or past the end is not checked for.
    explicit IdSet(NodeId end) : bits_((end + 63) / 64, 0) {}
    // False when the id was there already.
    bool insert(NodeId id) {
        // Id 70, for example, is bit 6 of word 1.
        std::uint64_t& word = bits_[id / 64];
        const std::uint64_t bit = std::uint64_t{1} << (id % 64);
        if ((word & bit) != 0) return false;
        word |= bit;
        return true;
    }

private:
    std::vector<std::uint64_t> bits_;
};

// node_children in reverse onto a stack, so that they pop in order.
void push_children_reversed(const UiContext& ctx, NodeId id, std::vector<NodeId>& stack) {
    const UiNode& node = ctx.nodes[id];
    // Entries already on the stack belong to nodes still to be visited, so the reversal below must
    // start here and leave them alone.
    const std::size_t base = stack.size();
    stack.insert(stack.end(), node.children.begin(), node.children.end());
    if (node.background) stack.push_back(*node.background);
    if (const auto* control = node_as<ControlNode>(node)) {
        const auto parts = control_parts(control->control);
        stack.insert(stack.end(), parts.begin(), parts.end());
    } else if (const auto* button = node_as<ButtonNode>(node)) {
        for (const auto& face : button->faces) {
            if (face) stack.push_back(*face);
        }
        if (button->label) stack.push_back(*button->label);
    }
    // Children 4 and 7 with background 9 end up as 9, 7, 4, so 4 is popped first.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
}

// Quotes and escapes a string so that it stays on one line and a reader can find its end, whatever
// spaces, quotes or line breaks it holds.
void append_escaped(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where char is signed: bytes from 0x80 up would be negative
                // there and be escaped as control characters. This way UTF-8 text passes through
                // unchanged.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string float_token(float v) {
    // Not-a-number and the infinities get fixed spellings first, so they do not depend on how the
    // library writes them.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    // Without a precision, to_chars writes the shortest digits that read back as the same float,
    // whatever the locale: 0.1f becomes 0.1.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

// Splits the query at white space outside quotes and makes a step of each word. Quotes may open
// anywhere in a word and are dropped, so text:"Save game" * gives the words "text:Save game" and
// "*". The first bad word ends the parse with its error.
std::expected<std::vector<QueryStep>, std::string> parse_query(std::string_view text) {
    std::vector<std::string> raw{std::string()};
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (c == U'"') {
            quoted = !quoted;
        } else if (is_white_space(c) && !quoted) {
            // A new word is begun only after one with content, so a run of white space does not
            // pile up empty words.
            if (!raw.back().empty()) raw.emplace_back();
        } else {
            // The bytes are copied as they stand in the query instead of encoding the code point
            // again.
            raw.back().append(text.substr(start, pos - start));
        }
    }
    if (quoted) return std::unexpected(fmt::format("unclosed quote in {}", text));
    std::vector<QueryStep> steps;
    for (const std::string& r : raw) {
        // White space at the end, or a pair of quotes with nothing between, leaves an empty last
        // word.
        if (r.empty()) continue;
        auto step = step_from_raw(r);
        if (!step) return std::unexpected(std::move(step.error()));
        steps.push_back(std::move(*step));
    }
    if (steps.empty()) return std::unexpected(std::string("empty query"));
    return steps;
}

// Each step searches below the matches of the one before, at any depth, and its matches become the
// next starting points. The first step also tests the roots themselves. Results come in the order
// found, parents before their children, without repeats. With no steps the visible roots come
// back.
std::vector<NodeId> run_query(const UiContext& ctx, std::span<const NodeId> roots, std::span<const QueryStep> steps) {
    std::vector<NodeId> current;
    for (const NodeId r : roots) {
        if ((ctx.nodes[r].flags & kHidden) == 0) current.push_back(r);
    }
    std::vector<NodeId> stack;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const QueryStep& step = steps[k];
        std::vector<NodeId> next;
        IdSet found(ctx.nodes.next_id());
        // Nodes whose subtrees this step has searched already: a node below
        // several nodes of current is searched once, so that "* *" stays
        // linear in the tree's size. Searching again could only repeat
        // matches, which are dropped.
        IdSet searched(ctx.nodes.next_id());
        for (const NodeId c : current) {
            stack.clear();
            if (k == 0) {
                stack.push_back(c);
            } else {
                // From the second step on the starting node is not tested on its own account, only
                // what lies below it. If an earlier start has covered its subtree, there is
                // nothing left to do.
                if (!searched.insert(c)) continue;
                push_children_reversed(ctx, c, stack);
            }
            while (!stack.empty()) {
                const NodeId id = stack.back();
                stack.pop_back();
                // A hidden node is dropped along with everything below it.
                if ((ctx.nodes[id].flags & kHidden) != 0) continue;
                // Matches and searched subtrees are kept apart, because a starting node may be
                // searched first and reached later from another start above it. It can then still
                // become a match, though its children are not walked again.
                if (step_matches(ctx, id, step) && found.insert(id)) next.push_back(id);
                if (searched.insert(id)) push_children_reversed(ctx, id, stack);
            }
        }
        current = std::move(next);
    }
    return current;
}

// Returns a copy, which stays valid when the tree changes, unlike the view from shown_text.
std::string node_text(const UiContext& ctx, NodeId id) { return std::string(shown_text(ctx, id)); }

std::string_view query_kind_name(const UiNode& node) {
    // A control goes by its own kind, so that kind: steps and summaries can tell a slider from a
    // check box.
    if (const auto* c = node_as<ControlNode>(node)) return control_kind_name(c->control);
    return node_kind_name(node.kind);
}

NodeSummary node_summary(const UiContext& ctx, NodeId id) {
    const UiNode& node = ctx.nodes[id];
    NodeSummary s;
    s.name = node.name;
    s.source = node.source;
    s.text = node_text(ctx, id);
    s.kind = query_kind_name(node);
    s.node = id;
    s.rect = node.rect;
    // A node with input switched off is reported as not enabled, even if its enabled field is set.
    s.enabled = node.enabled && (node.flags & kInputOff) == 0;
    // The tick and the value stay unset for nodes of other kinds, and summary_line prints them as
    // "-".
    if (const auto* check = control_as<CheckControl>(node)) s.checked = check->ticked;
    if (const auto* slider = control_as<SliderControl>(node)) s.value = slider->value;
    if (const auto* scroll = control_as<ScrollControl>(node)) s.value = scroll->position;
    if (const auto* progress = control_as<ProgressControl>(node)) s.value = progress->value;
    if (const auto* edit = control_as<EditControl>(node)) s.value = read_float_text(edit->text.text);
    return s;
}

// Writes the three quoted strings first and then nine plain fields, separated by single spaces.
// The order is fixed, so a new field shifts those after it for whoever reads the line.
std::string summary_line(const NodeSummary& s) {
    std::string out;
    append_escaped(out, s.name);
    out.push_back(' ');
    append_escaped(out, s.source);
    out.push_back(' ');
    append_escaped(out, s.text);
    out += fmt::format(" {} {} {} {} {} {} {} {} {}", s.kind, s.node, s.rect.left, s.rect.top, s.rect.right,
                       s.rect.bottom, s.enabled, s.checked ? (*s.checked ? "true" : "false") : "-",
                       s.value ? float_token(*s.value) : std::string("-"));
    return out;
}

}  // namespace hm::ui

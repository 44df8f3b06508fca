// Node queries: the small language with which the automation harness finds
// dialog nodes by name, text, kind and resource key, and the summary it reads
// back from each node found. Nothing here changes the tree.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// A node whose name equals the string byte for byte.
struct NameStep {
    std::string name;
    bool operator==(const NameStep&) const = default;
};
// A node whose node_text equals the string, ignoring ASCII letter case.
struct TextStep {
    std::string text;
    bool operator==(const TextStep&) const = default;
};
// A node whose kind name ("button", "slider", ...) equals the string.
struct KindStep {
    std::string kind;
    bool operator==(const KindStep&) const = default;
};
// A node whose source contains the string, ignoring ASCII letter case.
struct RefStep {
    std::string ref;
    bool operator==(const RefStep&) const = default;
};
// Every node.
struct AnyStep {
    bool operator==(const AnyStep&) const = default;
};
using QueryStep = std::variant<NameStep, TextStep, KindStep, RefStep, AnyStep>;

// Steps separated by white space; double quotes group white space into a
// step; "text:", "kind:" and "ref:" prefix the value steps, "*" is any node,
// anything else a name. Errors: "empty query", "unclosed quote in {}",
// "unknown step {} (use text:, kind: or ref:)".
std::expected<std::vector<QueryStep>, std::string> parse_query(std::string_view text);

// The matches of the last step, each once, in order of first finding. The
// first step searches the roots and everything below them, each later step
// strictly below the nodes of the step before. A hidden node hides its
// subtree from every step.
std::vector<NodeId> run_query(const UiContext& ctx, std::span<const NodeId> roots, std::span<const QueryStep> steps);

// The text a query compares: what a text or label shows, a button's label's
// text, an edit's text, the item a combo shows; "" for anything else.
std::string node_text(const UiContext& ctx, NodeId id);

// The kind name of a node: its control kind's name for a control.
std::string_view query_kind_name(const UiNode& node);

struct NodeSummary {
    std::string name;
    std::string source;
    std::string text;
    std::string_view kind;
    NodeId node = 0;
    Rect rect;
    bool enabled = false;          // enabled and without INPUT_OFF
    std::optional<bool> checked;   // check controls
    std::optional<float> value;    // slider, scroll, progress; an edit whose text reads as a number
    bool operator==(const NodeSummary&) const = default;
};

NodeSummary node_summary(const UiContext& ctx, NodeId id);

// One line: name, source, text, kind, node, the rectangle's four edges,
// enabled, checked, value, separated by single spaces. Strings are quoted
// (with \" \\ \n \r \t and \u00XX escapes), booleans are true and false,
// value is the shortest decimal that reads back ("nan", "inf", "-inf"), an
// absent value is "-". Every member is one token, so columns never shift.
std::string summary_line(const NodeSummary& summary);

}  // namespace hm::ui

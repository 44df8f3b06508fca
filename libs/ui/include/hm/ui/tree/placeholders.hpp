// Placeholders in interface texts: "@N" stands for the argument with index N.
// Prompts, tooltips and windows fill them from key texts, names and numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// (index, text): the text that "@index" stands for.
using PlaceholderArg = std::pair<std::uint64_t, std::string>;

// The texts that fill_text_placeholders leaves are held to this many bytes:
// an argument that holds its own placeholder twice doubles the text with
// every further argument, and these texts come from packages and mods.
inline constexpr std::size_t kMaxFilledText = 64 * 1024;

// Every "@index" of text replaced by with, left to right, without scanning the
// inserted text again. "@1" also matches the start of "@10". The result is cut
// (at a character boundary) once it would pass max_bytes; cut tells so.
std::string replace_placeholder(std::string_view text, std::uint64_t index, std::string_view with,
                                std::size_t max_bytes = static_cast<std::size_t>(-1), bool* cut = nullptr);

// The node named name below root (text or label) takes its text with every
// "@0" replaced by replacement. Any other node found is given the empty text,
// which set_node_text reports for nodes that bear no text; no node found
// changes nothing.
void replace_named_text_placeholder(UiContext& ctx, NodeId root, std::string_view name,
                                    std::string_view replacement);

// A text or label node's shown text, each argument applied in turn to the
// growing result, so that a placeholder brought in by an earlier argument is
// replaced by a later one. Other nodes are left alone. A result that grows
// past kMaxFilledText (or past the text as written, when that is longer) is
// cut there, with one warning naming the node.
void fill_text_placeholders(UiContext& ctx, NodeId id, std::span<const PlaceholderArg> args);

// One pass over the template: each "@N" (N taking all its digits) whose N is
// the index of an argument is replaced by that argument's text, the first
// argument of that index winning. Inserted texts are never scanned, so names
// that hold "@0" (a town, a save, a player) stay as they are. Placeholders
// without an argument stay as written.
std::string fill_placeholders_once(std::string_view text, std::span<const PlaceholderArg> args);

}  // namespace hm::ui

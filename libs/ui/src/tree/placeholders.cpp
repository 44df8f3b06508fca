// Placeholders in interface texts.
#include "hm/ui/tree/placeholders.hpp"

#include <algorithm>
#include <optional>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::ui {
namespace {

// Appends piece to out without letting out pass max_bytes; false when the
// piece did not fit whole. A cut never splits a UTF-8 sequence.
bool append_within(std::string& out, std::string_view piece, std::size_t max_bytes) {
    // The size test comes first because max_bytes - out.size() would wrap around if out were
    // already past the limit.
    if (out.size() <= max_bytes && piece.size() <= max_bytes - out.size()) {
        out.append(piece);
        return true;
    }
    // With a limit of 5, 3 bytes in out and the piece "aé" (61 C3 A9), keep starts at 2. Byte 2 is
    // a continuation byte, so keep drops to 1 and only "a" is added.
    std::size_t keep = out.size() < max_bytes ? max_bytes - out.size() : 0;
    // Back off past continuation bytes to the start of the character cut.
    if (keep < piece.size()) {
        while (keep > 0 && (static_cast<unsigned char>(piece[keep]) & 0xC0) == 0x80) --keep;
    }
    out.append(piece.substr(0, keep));
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Scans only the original text and steps past each marker, so a marker inside the inserted text is
// not replaced again. The result ends at the first piece that does not fit, and cut, if given,
// reports that.
std::string replace_placeholder(std::string_view text, std::uint64_t index, std::string_view with,
                                std::size_t max_bytes, bool* cut) {
    const std::string marker = "@" + std::to_string(index);
    std::string out;
    std::size_t pos = 0;
    bool whole = true;
    while (whole) {
        const std::size_t at = text.find(marker, pos);
        if (at == std::string_view::npos) {
            whole = append_within(out, text.substr(pos), max_bytes);
            break;
        }
        // The && keeps the replacement out once the text before it was cut, so nothing is appended
        // after a gap.
        whole = append_within(out, text.substr(pos, at - pos), max_bytes) && append_within(out, with, max_bytes);
        pos = at + marker.size();
    }
    if (cut) *cut = !whole;
    return out;
}

// Fills "@0" in the first node of that name in find_node_by_name's order, and does nothing when
// there is none.
void replace_named_text_placeholder(UiContext& ctx, NodeId root, std::string_view name,
                                    std::string_view replacement) {
    const auto id = find_node_by_name(ctx, root, name);
    if (!id) return;
    const UiNode& node = ctx.nodes[*id];
    std::string text;
    if (const auto* t = node_as<TextNode>(node)) text = t->text.text;
    if (const auto* l = node_as<LabelNode>(node)) text = l->text.text;
    set_node_text(ctx, *id, replace_placeholder(text, 0, replacement));
}

void fill_text_placeholders(UiContext& ctx, NodeId id, std::span<const PlaceholderArg> args) {
    const UiNode& node = ctx.nodes[id];
    const TextBlock* block = nullptr;
    if (const auto* t = node_as<TextNode>(node)) block = &t->text;
    if (const auto* l = node_as<LabelNode>(node)) block = &l->text;
    if (!block) return;
    std::string s = block->text;
    // Only growth is held back: a longer text as written stays whole.
    const std::size_t cap = std::max(kMaxFilledText, s.size());
    // Each argument works on the result of the one before, so inserted text can itself be filled:
    // "@1 @2" with 1 = "@2" and 2 = "x" becomes "@2 @2" and then "x x".
    for (const auto& [index, text] : args) {
        bool cut = false;
        s = replace_placeholder(s, index, text, cap, &cut);
        if (cut) {
            const auto& log = HM_LOGGER(kTreeLogTarget);
            HM_LOG(log, warn, "filled text of {} cut at {} bytes", node.name, cap);
            break;
        }
    }
    // A cut text is still set, with the arguments after the cut left out.
    set_node_text(ctx, id, std::move(s));
}

// One pass over the text, so inserted text is not scanned: "@1 @2" with 1 = "@2" and 2 = "x" gives
// "@2 x". The whole run of digits is the index, so "@12" means 12 and not 1. A lone '@' or an
// index without an argument is copied as written.
std::string fill_placeholders_once(std::string_view text, std::span<const PlaceholderArg> args) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = text.find('@', pos);
        if (at == std::string_view::npos) break;
        std::size_t end = at + 1;
        while (end < text.size() && is_digit(text[end])) ++end;
        // Indices past u64 match no argument.
        std::optional<std::uint64_t> index;
        if (end > at + 1) {
            std::uint64_t v = 0;
            index = 0;
            for (std::size_t i = at + 1; i < end && index; ++i) {
                const auto d = static_cast<std::uint64_t>(text[i] - '0');
                // Tests v * 10 + d against the u64 maximum without overflowing:
                // 18446744073709551615 is still accepted, and one more is refused.
                if (v > (~std::uint64_t{0} - d) / 10) {
                    index.reset();
                } else {
                    v = v * 10 + d;
                    index = v;
                }
            }
        }
        const std::string* with = nullptr;
        if (index) {
            // With duplicate indices the first argument wins.
            for (const auto& [i, a] : args) {
                if (i == *index) {
                    with = &a;
                    break;
                }
            }
        }
        out.append(text.substr(pos, at - pos));
        if (with) {
            out.append(*with);
        } else {
            out.append(text.substr(at, end - at));
        }
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace hm::ui

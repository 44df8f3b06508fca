// The keyboard of dialogs.
#include "hm/ui/input/keyboard.hpp"

#include <algorithm>
#include <string>

#include "hm/ui/input/events.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::ui {
namespace {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::int32_t parse_leading_int(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_unicode_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    constexpr std::int64_t kCap = 2147483648;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kCap);
    }
    return sat::clamp32(negative ? -magnitude : magnitude);
}

void commit_edit(UiContext& ctx, NodeId id) {
    auto* edit = control_as<EditControl>(ctx.nodes[id]);
    if (!edit) return;
    if (edit->numeric) {
        // Ranges come from elements and callers as floats: beyond the i32
        // range they saturate, NaN counts as 0.
        const std::int32_t a = sat::trunc32(edit->range_start);
        const std::int32_t b = sat::trunc32(edit->range_end);
        const std::int32_t v = std::clamp(parse_leading_int(edit->text.text), std::min(a, b), std::max(a, b));
        edit->text.text = std::to_string(v);
        edit->caret = std::min<std::uint64_t>(edit->caret, utf8_char_count(edit->text.text));
    }
    ctx.events.push_back(committed_event(id));
    if (ctx.focused == id) ctx.focused.reset();
}

}  // namespace hm::ui

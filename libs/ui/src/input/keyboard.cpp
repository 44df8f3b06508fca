// The keyboard of dialogs.
#include "hm/ui/input/keyboard.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "hm/ui/controls/values.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::ui {
namespace {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Keys below kNamedKeyBase are the characters themselves, and the named keys start there.
bool is_character(UiKey key) { return key < kNamedKeyBase; }

// The code a hot key is compared with: letters upper-cased.
std::uint32_t hot_key_code(UiKey key) {
    if (key == kKeyEnter) return kHotKeyEnter;
    if (key == kKeyEscape) return kHotKeyEscape;
    if (key == kKeySpace) return kHotKeySpace;
    // 'a' (97) becomes 'A' (65), so a hot key stored in upper case answers to both cases, while
    // one stored in lower case is not reached by its letter.
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    return key;
}

// Page Up and Page Down are not in the set, so they do not open a combo.
bool is_arrow_or_end(UiKey key) { return key == kKeyUp || key == kKeyDown || key == kKeyHome || key == kKeyEnd; }

// The row a key moves a list's selection to, for lists of n > 0 rows.
std::optional<std::size_t> list_row(UiKey key, std::optional<std::size_t> selected, std::size_t n) {
    // No selection counts as row 0, except for Down, which then picks row 0 and not row 1.
    const std::size_t cur = selected.value_or(0);
    switch (key) {
        case kKeyUp: return cur == 0 ? 0 : cur - 1;
        case kKeyDown: return selected ? std::min(*selected + 1, n - 1) : 0;
        case kKeyHome: return 0;
        case kKeyEnd: return n - 1;
        // The page keys move by ten rows and stop at the ends: from row 7 Page Up gives 0, and
        // from row 25 it gives 15. The comparison comes before the subtraction because the rows
        // are unsigned.
        case kKeyPageUp: return cur < 10 ? 0 : cur - 10;
        case kKeyPageDown: return std::min(cur + 10, n - 1);
        default: return std::nullopt;
    }
}

void push_translated(UiContext& ctx, NodeId root, const UiEvent& e) {
    ctx.events.push_back(translate_event(ctx, root, e));
}

// The first input node with the hot key: activated when it gives an event;
// a node that gives none ends the search unconsumed.
bool press_hot_key(UiContext& ctx, NodeId root, const std::vector<NodeId>& inputs, std::uint32_t code) {
    // Without this test a code of 0 would match every node whose hot_key is 0.
    if (code == 0) return false;
    for (const NodeId id : inputs) {
        if (ctx.nodes[id].hot_key != code) continue;
        const auto e = activate_node(ctx, id);
        if (!e) return false;
        push_translated(ctx, root, *e);
        return true;
    }
    return false;
}

// Every open combo closes; true when one was open.
bool close_pop_ups(UiContext& ctx, const std::vector<NodeId>& inputs) {
    // The loop does not stop at the first open combo, so one Escape closes all of them.
    bool closed = false;
    for (const NodeId id : inputs) {
        if (auto* combo = control_as<ComboControl>(ctx.nodes[id]); combo && combo->open) {
            combo->open = false;
            closed = true;
        }
    }
    return closed;
}

// Keys that no focused node took: hot keys, and Escape closing pop-ups first.
bool unfocused_key(UiContext& ctx, NodeId root, const std::vector<NodeId>& inputs, UiKey key) {
    if (key == kKeyEscape) {
        // An Escape that closed something is used up. Only the next one can reach a node with
        // Escape as its hot key.
        if (close_pop_ups(ctx, inputs)) return true;
        return press_hot_key(ctx, root, inputs, kHotKeyEscape);
    }
    if (key == kKeyEnter || key == kKeySpace || is_character(key)) {
        return press_hot_key(ctx, root, inputs, hot_key_code(key));
    }
    return false;
}

// The general keys on the focused node f.
bool general_key(UiContext& ctx, NodeId root, const std::vector<NodeId>& inputs, NodeId f, UiKey key) {
    if (key == kKeyEnter || key == kKeySpace) {
        // A focused node that gives no event lets Enter or Space go on as a hot key, so a node
        // with Enter as its hot key still answers while something passive has the focus.
        if (const auto e = activate_node(ctx, f)) {
            push_translated(ctx, root, *e);
            return true;
        }
    }
    return unfocused_key(ctx, root, inputs, key);
}

// Keys of a focused edit; none: the key goes on to the general keys.
std::optional<bool> edit_key(UiContext& ctx, NodeId f, UiKey key) {
    // The caller must have checked that f is an edit, since the pointer is used unchecked.
    auto& edit = *control_as<EditControl>(ctx.nodes[f]);
    std::string& text = edit.text.text;
    const std::uint64_t len = utf8_char_count(text);
    // The caret counts characters, not bytes, and may lie past the end if the text was replaced by
    // a shorter one. The key rules below rely on it being at most len.
    edit.caret = std::min(edit.caret, len);
    // Turns a character count into a byte offset: in a text that starts with a two-byte letter,
    // one character is byte 2.
    const auto byte = [&](std::uint64_t chars) { return utf8_prefix_bytes(text, static_cast<std::size_t>(chars)); };
    switch (key) {
        case kKeyEnter:
        // Escape commits just as Enter does and does not bring back the earlier text.
        case kKeyEscape: commit_edit(ctx, f); return true;
        case kKeyLeft: edit.caret = edit.caret == 0 ? 0 : edit.caret - 1; return true;
        case kKeyRight: edit.caret = std::min(edit.caret + 1, len); return true;
        case kKeyHome: edit.caret = 0; return true;
        case kKeyEnd: edit.caret = len; return true;
        case kKeyBackspace:
            if (edit.caret > 0) {
                const std::size_t from = byte(edit.caret - 1);
                // Both offsets are taken before the caret moves and the text shrinks. In "aé" with
                // the caret at 2, from is 1 and 3 - 1 = 2 bytes go, so a character is never cut in
                // half.
                text.erase(from, byte(edit.caret) - from);
                --edit.caret;
                ctx.events.push_back(changed_event(f));
            }
            return true;
        case kKeyDelete:
            if (edit.caret < len) {
                const std::size_t from = byte(edit.caret);
                // The caret stays where it is, because the characters after it move up to it.
                text.erase(from, byte(edit.caret + 1) - from);
                ctx.events.push_back(changed_event(f));
            }
            return true;
        case kKeyUp:
        case kKeyDown:
        case kKeyPageUp:
        // Reported as taken although nothing changes.
        case kKeyPageDown: return true;
        // The answer is false and not none, so letters typed into the edit do not also set off hot
        // keys in general_key.
        default: return false;  // Space and characters arrive through type_text
    }
}

// Whether c may be typed: printable ASCII, or a printable character beyond
// it that the edit's font maps, for edits that do not restrict characters
// (town names the game itself may generate hold such letters).
bool typable(const UiContext& ctx, const EditControl& edit, char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return true;
    // The first test also drops control characters, 0x7F and the range 0x80 to 0x9F. The others
    // drop the replacement character that stands for undecodable text, surrogates, and values past
    // the end of Unicode.
    if (c < 0xA0 || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    if (!edit.allowed_chars.empty() || !edit.text.font) return false;
    return font_maps(ctx.resources, *edit.text.font, c);
}

}  // namespace

// Keeps the order of inputs, which thereby becomes the Tab order.
std::vector<NodeId> focusable_nodes(const UiContext& ctx, std::span<const NodeId> inputs) {
    std::vector<NodeId> out;
    for (const NodeId id : inputs) {
        if (is_interactive(ctx.nodes[id])) out.push_back(id);
    }
    return out;
}

// Returns whether the key was taken. The order of the steps is the order of priority: Tab, then
// hot keys if nothing has the focus, then combos, then the focused node's own keys, then the
// general ones.
bool key_event(UiContext& ctx, NodeId root, UiKey key) {
    std::vector<NodeId> inputs;
    collect_input_nodes(ctx, root, inputs);
    // The focused node may have been hidden, disabled or closed since the last key. The focus has
    // to be dropped before the code below looks the node up.
    if (ctx.focused && std::find(inputs.begin(), inputs.end(), *ctx.focused) == inputs.end()) ctx.focused.reset();

    if (key == kKeyTab || key == kKeyBackTab) {
        const std::vector<NodeId> order = focusable_nodes(ctx, inputs);
        if (order.empty()) return false;
        const std::size_t k = order.size();
        const auto at = ctx.focused ? std::find(order.begin(), order.end(), *ctx.focused) : order.end();
        // Without a focus, or with the focus on a node that Tab does not visit, Tab starts at the
        // first node and back-Tab at the last.
        if (at == order.end()) {
            ctx.focused = key == kKeyTab ? order.front() : order.back();
        } else {
            // p is the position plus one. With three nodes, Tab from the last has p = 3 and 3 % 3
            // = 0. Back-Tab from the first has p = 1 and (1 + 3 - 2) % 3 = 2. Adding k first keeps
            // the unsigned sum from going below zero.
            const std::size_t p = static_cast<std::size_t>(at - order.begin()) + 1;
            ctx.focused = key == kKeyTab ? order[p % k] : order[(p + k - 2) % k];
        }
        return true;
    }
    if (!ctx.focused) return unfocused_key(ctx, root, inputs, key);
    const NodeId f = *ctx.focused;

    // Combo keys first: on the combo or on its open list.
    for (const NodeId id : inputs) {
        const auto* combo = control_as<ComboControl>(ctx.nodes[id]);
        // The focus may sit on the combo or on its list, and both lead to the same rules.
        if (!combo || (id != f && combo->list != f)) continue;
        const NodeId m = id;
        const NodeId l = combo->list;
        if (is_arrow_or_end(key)) {
            // Arrows open the combo and move the row without sending an event. The choice is
            // reported only when Enter or Space confirms it on the list.
            control_as<ComboControl>(ctx.nodes[m])->open = true;
            if (auto* list = node_as<ListNode>(ctx.nodes[l]); list && !list->items.empty()) {
                list->selected = list_row(key, list->selected, list->items.size());
                list->scroll_to_selection = true;
            }
            ctx.focused = l;
            return true;
        }
        // Escape goes back to the combo without an event, so the text it shows stays the same.
        if (key == kKeyEscape) {
            control_as<ComboControl>(ctx.nodes[m])->open = false;
            ctx.focused = m;
            return true;
        }
        // With the focus on the combo itself, Enter and Space are left to general_key, which
        // toggles it. On the list they send the selection, and the combo's rule in translate_by
        // then closes the list and shows the item.
        if ((key == kKeyEnter || key == kKeySpace) && f == l) {
            if (const auto* list = node_as<ListNode>(ctx.nodes[l]); list && list->selected) {
                push_translated(ctx, root, selected_event(l, *list->selected));
            }
            ctx.focused = m;
            return true;
        }
        // Other keys go on to the rules below, and no further combo is asked.
        break;
    }

    UiNode& node = ctx.nodes[f];
    if (auto* list = node_as<ListNode>(node); list && !list->items.empty()) {
        // In a list each move of the row is a selection and is reported at once. list_row needs at
        // least one row, since it computes n - 1; the test for empty items above ensures that.
        if (const auto row = list_row(key, list->selected, list->items.size())) {
            list->selected = *row;
            list->scroll_to_selection = true;
            push_translated(ctx, root, selected_event(f, *row));
            return true;
        }
        if (key == kKeyLeft || key == kKeyRight || key == kKeyBackspace || key == kKeyDelete) return false;
    } else if (const auto* slider = control_as<SliderControl>(node)) {
        // A range of 0 to 50 moves by 10 with five steps and by 0.5 without steps. slider_step in
        // pointer.cpp has the same rule for clicks beside the thumb.
        const float step = slider->steps >= 1 ? (slider->maximum - slider->minimum) / static_cast<float>(slider->steps)
                                              : std::fabs(slider->maximum - slider->minimum) / 100;
        std::optional<float> to;
        if (key == kKeyLeft || key == kKeyDown) to = slider->value - step;
        if (key == kKeyRight || key == kKeyUp) to = slider->value + step;
        if (key == kKeyHome) to = slider->minimum;
        if (key == kKeyEnd) to = slider->maximum;
        // Keys that set no target, such as Enter, fall through to general_key.
        if (to) {
            set_control_value(ctx, f, *to);
            // Pushed without comparing old and new value, unlike in drag_update.
            ctx.events.push_back(changed_event(f));
            return true;
        }
    } else if (control_as<EditControl>(node)) {
        if (const auto taken = edit_key(ctx, f, key)) return *taken;
    }
    return general_key(ctx, root, inputs, f, key);
}

// The result says whether an edit took the text, not whether anything was inserted: it is true
// even when every character was refused. The text must not be a view of the edit's own string,
// which changes during the loop.
bool type_text(UiContext& ctx, std::string_view text) {
    if (!ctx.focused) return false;
    const NodeId id = *ctx.focused;
    auto* edit = control_as<EditControl>(ctx.nodes[id]);
    if (!edit || edit->max_length == 0) return false;
    std::string& s = edit->text.text;
    std::uint64_t count = utf8_char_count(s);
    edit->caret = std::min(edit->caret, count);
    // The whole text gives one change event at most, however many characters go in.
    bool inserted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (!typable(ctx, *edit, c)) continue;
        // The test compares the bytes of the whole character, so it works for longer encodings
        // too.
        const bool listed = edit->allowed_chars.find(text.substr(start, pos - start)) != std::string::npos;
        // A colon or semicolon needs to be listed by name; an empty list, which otherwise allows
        // everything typable, does not allow them.
        if ((c == ':' || c == ';') && !listed) continue;
        // The limit counts characters, not bytes. Characters past it are dropped while those
        // before it stay.
        if (count >= edit->max_length) continue;
        if (!edit->allowed_chars.empty() && !listed) continue;
        // The caret is turned into a byte offset anew for each character. Typing "xy" at caret 1
        // of "ab" gives "axyb" with the caret at 3.
        s.insert(utf8_prefix_bytes(s, static_cast<std::size_t>(edit->caret)), text.substr(start, pos - start));
        ++edit->caret;
        ++count;
        inserted = true;
    }
    if (inserted) ctx.events.push_back(changed_event(id));
    return true;
}

// Reads white space, one optional sign and digits, and ignores the rest: "  -12abc" gives -12.
// Text without leading digits, or none at all, gives 0.
std::int32_t parse_leading_int(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Decoding moves next and not pos, so pos still stands on the first character that is not
        // white space.
        std::size_t next = pos;
        if (!is_unicode_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    // The cap is one above the largest i32, so that -2147483648 can still be read. Capping after
    // each digit keeps the product small enough for 64 bits however long the number is.
    constexpr std::int64_t kCap = 2147483648;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kCap);
    }
    // A magnitude at the cap becomes 2147483647 when positive and exactly -2147483648 when
    // negative.
    return sat::clamp32(negative ? -magnitude : magnitude);
}

// Called for Enter and Escape in an edit and when the pointer is pressed elsewhere. The text of a
// numeric edit is rewritten before the event goes out, so whoever handles the event finds a number
// within the range.
void commit_edit(UiContext& ctx, NodeId id) {
    auto* edit = control_as<EditControl>(ctx.nodes[id]);
    if (!edit) return;
    if (edit->numeric) {
        // Ranges come from elements and callers as floats: beyond the i32
        // range they saturate, NaN counts as 0.
        const std::int32_t a = sat::trunc32(edit->range_start);
        const std::int32_t b = sat::trunc32(edit->range_end);
        // The ends are ordered first because std::clamp requires it. With a range of 0 to 100,
        // "150" becomes "100"; with 5 to 10, an empty text reads as 0 and becomes "5".
        const std::int32_t v = std::clamp(parse_leading_int(edit->text.text), std::min(a, b), std::max(a, b));
        edit->text.text = std::to_string(v);
        // Rewriting can shorten the text: "007" with the caret at 3 becomes "7" with the caret at
        // 1.
        edit->caret = std::min<std::uint64_t>(edit->caret, utf8_char_count(edit->text.text));
    }
    ctx.events.push_back(committed_event(id));
    // The focus goes only if it is on this edit, so committing another one does not disturb it.
    if (ctx.focused == id) ctx.focused.reset();
}

void tick_ui(UiContext& ctx, float dt) {
    // Takes one wheel step per container and call, whatever dt is, so the scrolling speed follows
    // the rate of ticks.
    step_container_scroll(ctx);
    if (ctx.focused) {
        if (auto* edit = control_as<EditControl>(ctx.nodes[*ctx.focused])) {
            edit->blink_time += dt;
            // The time left over is dropped, so a long tick flips the caret once and not several
            // times.
            if (edit->blink_time > 0.5f) {
                edit->caret_visible = !edit->caret_visible;
                edit->blink_time = 0;
            }
        }
    }
    // The live nodes only: closed dialogs have given their storage back.
    ctx.nodes.for_each([&](NodeId, UiNode& node) {
        auto* a = node_as<AnimationNode>(node);
        // Also guards the arithmetic below: n - 1 would wrap around for no frames, and the loop
        // length divides by the rate.
        if (!a || a->frames.empty() || a->frame_rate <= 0) return;
        const std::size_t n = a->frames.size();
        // Eight frames at rate 4 loop in 2. From time 1.9, a dt of 0.3 gives 2.2, wrapped to 0.2,
        // and 0.2 / 2 × 8 = 0.8 shows frame 0.
        const float loop = static_cast<float>(n) / static_cast<float>(a->frame_rate);
        const double t = a->time + static_cast<double>(dt);
        // One loop is taken off per tick. After a dt longer than the loop the time can still lie
        // past the end, and the min with n - 1 below then holds the last frame.
        a->time = t >= static_cast<double>(loop) ? t - static_cast<double>(loop) : t;
        const double at = a->time / static_cast<double>(loop) * static_cast<double>(n);
        const std::uint64_t frame = std::isnan(at) || at < 0 ? 0 : core::sat_f64_to_u64(at);
        a->frame = static_cast<std::size_t>(std::min<std::uint64_t>(frame, n - 1));
    });
}

}  // namespace hm::ui

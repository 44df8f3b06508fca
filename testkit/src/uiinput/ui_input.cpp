// Scripted input on a dialog.
#include "hm/testkit/ui_input.hpp"

#include <string>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::testkit {

// The context has to exist before the dialog is loaded into it, and the load is checked before its
// result is moved out. The closing layout gives the nodes rectangles before the first query.
ScriptedUi::ScriptedUi(std::shared_ptr<const formats::ResourceIndex> packages, std::string_view name)
    : ctx(ui::new_ui_context(std::move(packages))) {
    auto loaded = ui::load_dialog(ctx, name);
    HM_ASSERT(loaded.has_value(), "scripted dialog does not load");
    dialog = std::move(*loaded);
    layout();
}

ui::NodeId ScriptedUi::node(std::string_view name) const {
    const auto id = ui::find_node_by_name(ctx, dialog.root, name);
    HM_ASSERT(id.has_value(), "no node of that name in the scripted dialog");
    return *id;
}

ui::Rect ScriptedUi::rect(std::string_view name) {
    layout();
    return ctx.nodes[node(name)].rect;
}

// Lays out the whole dialog at the current screen size. The input methods call it first, so that a
// change made by the previous step is reflected in the rectangles the pointer is tested against.
void ScriptedUi::layout() { ui::relayout_subtree(ctx, dialog.root, {0, 0, ctx.screen_width, ctx.screen_height}); }

void ScriptedUi::move(std::int32_t x, std::int32_t y) {
    layout();
    ui::pointer_move(ctx, x, y, dialog.root);
}

// Aims at the middle of the node, rounded down: edges 10 and 21 give x = 10 + 11 / 2 = 15.
void ScriptedUi::move_to(ui::NodeId id) {
    layout();
    const ui::Rect r = ctx.nodes[id].rect;
    ui::pointer_move(ctx, r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2, dialog.root);
}

std::optional<ui::UiEvent> ScriptedUi::press() {
    layout();
    return ui::pointer_update(ctx, true, dialog.root);
}

std::optional<ui::UiEvent> ScriptedUi::release() {
    layout();
    return ui::pointer_update(ctx, false, dialog.root);
}

// The event of the press, if there is one, is dropped from the result; the caller gets that of the
// release.
std::optional<ui::UiEvent> ScriptedUi::click(ui::NodeId id) {
    move_to(id);
    press();
    return release();
}

bool ScriptedUi::wheel(std::int32_t delta) {
    layout();
    return ui::pointer_wheel(ctx, delta);
}

// The dialog gets the key first. If it does not take it, a printable key is typed as text, yet the
// result is still false: true means handled as a key, not that text was entered.
bool ScriptedUi::key(std::uint32_t key) {
    layout();
    if (ui::key_event(ctx, dialog.root, key)) return true;
    // Leaves out named keys, the control characters below 32, and 127 to 159.
    if (key < ui::kNamedKeyBase && key >= 32 && !(key >= 127 && key < 160)) {
        std::string text;
        // The character as UTF-8, as the platform's text input gives it.
        const auto c = static_cast<std::uint32_t>(key);
        // The value decides the byte count: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        ui::type_text(ctx, text);
    }
    return false;
}

bool ScriptedUi::type(std::string_view text) {
    layout();
    return ui::type_text(ctx, text);
}

void ScriptedUi::tick(float dt) {
    layout();
    ui::tick_ui(ctx, dt);
}

// Empties the queue while returning it, so a second call gives just what came in since the first.
std::vector<ui::UiEvent> ScriptedUi::take_events() { return std::exchange(ctx.events, {}); }
std::vector<std::uint64_t> ScriptedUi::take_cues() { return std::exchange(ctx.sound_cues, {}); }

}  // namespace hm::testkit

// Scripted input on a dialog.
#include "hm/testkit/ui_input.hpp"

#include <string>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::testkit {

// The context is built first, since ctx is declared before dialog, and it takes over the shared
// pointer to the packages. The closing layout pass gives the nodes their rectangles before a test
// reads them directly from ctx.nodes.
ScriptedUi::ScriptedUi(std::shared_ptr<const formats::ResourceIndex> packages, std::string_view name)
    : ctx(ui::new_ui_context(std::move(packages))) {
    auto loaded = ui::load_dialog(ctx, name);
    HM_ASSERT(loaded.has_value(), "scripted dialog does not load");
    dialog = std::move(*loaded);
    layout();
}

// The name is looked up in the tree on each call and nothing is cached, so a test may ask again
// after the tree has changed.
ui::NodeId ScriptedUi::node(std::string_view name) const {
    const auto id = ui::find_node_by_name(ctx, dialog.root, name);
    HM_ASSERT(id.has_value(), "no node of that name in the scripted dialog");
    return *id;
}

ui::Rect ScriptedUi::rect(std::string_view name) {
    layout();
    return ctx.nodes[node(name)].rect;
}

// The screen size is read from ctx on each pass, so a test that changes screen_width or
// screen_height sees it from the next call on.
void ScriptedUi::layout() { ui::relayout_subtree(ctx, dialog.root, {0, 0, ctx.screen_width, ctx.screen_height}); }

void ScriptedUi::move(std::int32_t x, std::int32_t y) {
    layout();
    ui::pointer_move(ctx, x, y, dialog.root);
}

void ScriptedUi::move_to(ui::NodeId id) {
    layout();
    const ui::Rect r = ctx.nodes[id].rect;
    // Integer centre: half the extent is added to the near edge, rounding down. Left 10 and right
    // 21 give 10 + 11 / 2 = 15.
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

std::optional<ui::UiEvent> ScriptedUi::click(ui::NodeId id) {
    move_to(id);
    // The press's own event is dropped here; a test that needs it calls move_to, press and release
    // itself.
    press();
    return release();
}

bool ScriptedUi::wheel(std::int32_t delta) {
    layout();
    return ui::pointer_wheel(ctx, delta);
}

bool ScriptedUi::key(std::uint32_t key) {
    layout();
    if (ui::key_event(ctx, dialog.root, key)) return true;
    // Named keys, control characters below 32 and the range 127 to 159 (delete and the C1
    // controls) produce no text.
    if (key < ui::kNamedKeyBase && key >= 32 && !(key >= 127 && key < 160)) {
        std::string text;
        // The character as UTF-8, as the platform's text input gives it.
        const auto c = static_cast<std::uint32_t>(key);
        // The value's size picks one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
        // AC.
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
    // True means that key_event took the key. A typed character also ends here, since the result
    // of type_text is not passed on.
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

// The exchange leaves an empty queue behind, so a second call returns nothing until new input
// queues more.
std::vector<ui::UiEvent> ScriptedUi::take_events() { return std::exchange(ctx.events, {}); }
std::vector<std::uint64_t> ScriptedUi::take_cues() { return std::exchange(ctx.sound_cues, {}); }

UiPackageBuilder& add_every_class_tooltip(UiPackageBuilder& b) {
    constexpr std::string_view kTipStrings = "Dialog\\EveryTip.rsc:strings";
    b.string_table(kTipStrings, {{"fmt", "@0 (@1)"}});
    formats::TextPart text;
    text.font = std::string(kTestFontKey);
    text.string_table = std::string(kTipStrings);
    text.text_key = "fmt";
    b.element("Dialog\\EveryTip.rsc:textToolTip", formats::TextDescription{text});
    formats::BorderDescription frame;
    frame.sheet = std::string(kInterfaceSheetKey);
    // The nine pieces run row by row, from top left to bottom right.
    frame.pieces = {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR", "BorderBL", "BorderB", "BorderBR"};
    formats::ElementCommon framed = ui_common();
    // The frame is attached as the root group's background, not as a child, so the text stays the
    // group's only member.
    framed.background = std::string("Dialog\\EveryTip.rsc:frame");
    b.element("Dialog\\EveryTip.rsc:frame", frame);
    b.element("Dialog\\EveryTip.rsc:root", formats::GroupDescription{{"Dialog\\EveryTip.rsc:textToolTip"}}, framed);
    formats::Dialog tip;
    tip.root = std::string("Dialog\\EveryTip.rsc:root");
    tip.hosts = {{0x5DD83C93, std::nullopt, std::nullopt, ""}};
    b.dialog("Dialog\\EveryTip.rsc:resource", tip);
    return b;
}

std::shared_ptr<formats::ResourceIndex> every_class_tooltip_package() {
    UiPackageBuilder b;
    add_standard_ui_assets(b);
    add_every_class_dialog(b);
    add_every_class_tooltip(b);
    return b.index();
}

void show_focused_edit_and_tooltip(ScriptedUi& ui) {
    // Set before the click below, whose layout pass is the first to use this size.
    ui.ctx.screen_width = 1280;
    ui.ctx.screen_height = 800;
    ui::UiNode& ok = ui.ctx.nodes[ui.node("buttonOk")];
    ok.tooltip_text = "Confirm";
    ok.tooltip_dialog = "Dialog\\EveryTip.rsc";
    ok.hot_key_text = "Enter";
    // The host group that the dialog's first controller puts into the root
    // lies over the whole dialog: as the last input node under the pointer
    // it would leave no tooltip to the button below it.
    ui.ctx.nodes[ui.node("hostElement")].flags |= ui::kInputOff;
    ui.click("edit");
    // The move comes after the click because clicking leaves the pointer on the edit. No second
    // press follows, so the button is only hovered.
    ui.move_to("buttonOk");
    // Events and cues queued by these steps are thrown away, so the caller starts with empty
    // queues.
    ui.take_events();
    ui.take_cues();
}

}  // namespace hm::testkit

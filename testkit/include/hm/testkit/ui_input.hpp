// Scripted input on a dialog of an interface package: the dialog opened in a
// context of its own and laid out on the screen before every call, as the
// application lays out on every update, so that a case of pointer or key
// input reads as the player's steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/input/keyboard.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::testkit {

class ScriptedUi {
public:
    // The dialog must load; a name without an object part reads ":resource".
    ScriptedUi(std::shared_ptr<const formats::ResourceIndex> packages, std::string_view dialog);

    ui::UiContext ctx;
    ui::LoadedDialog dialog;

    ui::NodeId root() const { return dialog.root; }
    // The node of that name below the root; a missing name stops the test.
    ui::NodeId node(std::string_view name) const;
    ui::Rect rect(std::string_view name);

    // One layout pass over the dialog at the screen's size.
    void layout();

    void move(std::int32_t x, std::int32_t y);
    // To the centre of the node's rectangle (after a layout pass).
    void move_to(ui::NodeId id);
    void move_to(std::string_view name) { move_to(node(name)); }
    std::optional<ui::UiEvent> press();
    std::optional<ui::UiEvent> release();
    // Move to the node's centre, press and release: the release's event.
    std::optional<ui::UiEvent> click(ui::NodeId id);
    std::optional<ui::UiEvent> click(std::string_view name) { return click(node(name)); }
    // delta in interface units (40 per wheel line), positive towards the top.
    bool wheel(std::int32_t delta);
    // A key as the application hands it over: key_event first, then, when
    // not taken, a character as typed text.
    bool key(std::uint32_t key);
    bool type(std::string_view text);
    // One fixed update of dt seconds.
    void tick(float dt = 1.0f / 60);

    // The queued events and sound cues, emptied as the application does.
    std::vector<ui::UiEvent> take_events();
    std::vector<std::uint64_t> take_cues();
};

// The tooltip dialog "Dialog\EveryTip.rsc": "@0 (@1)" in its textToolTip
// and the key-binding controller on its root.
UiPackageBuilder& add_every_class_tooltip(UiPackageBuilder& b);
// The every-class dialog's package with that tooltip dialog.
std::shared_ptr<formats::ResourceIndex> every_class_tooltip_package();

// The every-class scene that the interface pictures show, on a screen of
// 1280 × 800: the edit focused by a click (its caret shown) and the pointer
// resting on buttonOk, whose tooltip ("Confirm (Enter)") is open. ui must be
// opened on every_class_tooltip_package().
void show_focused_edit_and_tooltip(ScriptedUi& ui);

}  // namespace hm::testkit

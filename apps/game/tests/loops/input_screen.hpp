// A screen that records the input it is given, over the input form of the
// test kit, for the input routing tests of the loops and of the window layer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/input_dialogs.hpp"
#include "hm/ui/input/events.hpp"

namespace hm::app {

// For test output.
inline void PrintTo(const InputEvent& e, std::ostream* os) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, PointerMoved>) *os << "PointerMoved(" << v.x << ", " << v.y << ")";
            else if constexpr (std::is_same_v<T, PointerDown>) *os << "PointerDown";
            else if constexpr (std::is_same_v<T, PointerDownOverUi>) *os << "PointerDownOverUi";
            else if constexpr (std::is_same_v<T, PointerUp>) *os << "PointerUp";
            else if constexpr (std::is_same_v<T, ActionPressed>) *os << "ActionPressed(" << v.action << ")";
            else if constexpr (std::is_same_v<T, ActionReleased>) *os << "ActionReleased(" << v.action << ")";
            else if constexpr (std::is_same_v<T, PointerDrag>) *os << "PointerDrag(" << v.dx << ", " << v.dy << ")";
            else if constexpr (std::is_same_v<T, Wheel>) *os << "Wheel(" << v.lines << ")";
            else if constexpr (std::is_same_v<T, Cancel>) *os << "Cancel";
            else *os << "RawRelease(" << int{v.device} << ", " << int{v.code} << ")";
        },
        e);
}

// What a recording screen was given, in order.
struct Recorded {
    std::vector<InputEvent> inputs;
    std::vector<ui::UiEvent> ui_events;
};

class RecordingScreen : public ScreenLoop {
public:
    RecordingScreen(std::string name, Recorded& seen) : name_(std::move(name)), seen_(seen) {}
    std::string_view name() const override { return name_; }
    Transition update(LoopContext&, float) override { return Transition::stay(); }
    Transition ui_event(LoopContext&, const UiPointerEvent& e) override {
        seen_.ui_events.push_back(e);
        return Transition::stay();
    }
    Transition input_event(LoopContext& ctx, const InputEvent& e) override {
        seen_.inputs.push_back(e);
        return on_input ? on_input(ctx, e) : Transition::stay();
    }
    DialogStack* dialogs() override { return stack ? &*stack : nullptr; }

    std::optional<DialogStack> stack;
    std::function<Transition(LoopContext&, const InputEvent&)> on_input;

private:
    std::string name_;
    Recorded& seen_;
};

// A context booted on the test kit's boot package and the input dialogs,
// whose current screen records its input over the open input form, laid out
// on a 1280 × 720 screen with the list holding three rows.
struct InputFixture {
    AppContext app;
    Recorded seen;
    RecordingScreen* screen = nullptr;

    InputFixture() : app(boot()) {
        auto s = std::make_unique<RecordingScreen>("Recording", seen);
        screen = s.get();
        app.screens = new_screens(std::move(s));
        screen->stack = new_dialog_state(app.ui);
        const OpenResult form = open_dialog(*screen->stack, app.ui, testkit::kInputFormDialog);
        EXPECT_TRUE(form.opened);
        ui::set_list_items(app.ui, list_id(), {"One", "Two", "Three"}, {std::nullopt, std::nullopt, std::nullopt});
        // A list takes the size its window gives it: here that of its clip.
        app.ui.nodes[list_id()].min_width = 80;
        app.ui.nodes[list_id()].min_height = 40;
        layout();
    }

    static AppContext boot() {
        auto b = testkit::boot_package_builder();
        testkit::add_input_dialogs(b);
        std::vector<PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
        GameOptions options;
        auto ctx = app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
        EXPECT_TRUE(ctx) << ctx.error();
        return std::move(*ctx);
    }

    void layout() { layout_screen_dialogs(*screen->stack, app.ui, 1280, 720); }

    // The node of that name in the open dialogs, the last opened first.
    ui::NodeId node(std::string_view name) const {
        for (auto it = screen->stack->dialogs.rbegin(); it != screen->stack->dialogs.rend(); ++it) {
            if (const auto id = ui::find_node_by_name(app.ui, it->root, name)) return *id;
        }
        ADD_FAILURE() << "no node " << name;
        return 0;
    }
    // The list inside the clip that "listItems" names.
    ui::NodeId list_id() const { return ui::control_as<ui::ClipControl>(app.ui.nodes[node("listItems")])->content.value(); }
    const ui::ListNode& list() const { return *ui::node_as<ui::ListNode>(app.ui.nodes[list_id()]); }
    // The centre of the node's rectangle, in window pixels at a UI scale of 1.
    std::pair<std::int32_t, std::int32_t> centre(std::string_view name) const {
        const ui::Rect& r = app.ui.nodes[node(name)].rect;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::string edit_text(std::string_view name) const {
        return ui::control_as<ui::EditControl>(app.ui.nodes[node(name)])->text.text;
    }
    // What the screen was given since the last take.
    std::vector<InputEvent> take_inputs() { return std::exchange(seen.inputs, {}); }
    std::vector<ui::UiEvent> take_ui_events() { return std::exchange(seen.ui_events, {}); }
};

}  // namespace hm::app

// A screen for the probe's tests and the scripted input's: it records the
// input it is given, holds a dialog stack, and answers script lines and
// screen queries as the test says. The context is booted on the test kit's
// boot package with the input dialogs, the every-class dialog and two small
// dialogs that overlap at the screen's centre, with pictures on its sheets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/input_dialogs.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/ui_textures.hpp"

namespace hm::app::probe_test {

// "Dialog\ProbeSave.rsc": the edit "editSave" at the screen's centre.
inline constexpr std::string_view kSaveDialog = "Dialog\\ProbeSave.rsc:resource";
// "Dialog\ProbeBanner.rsc": the image "banner", shown over the centre and
// taking no input, so a click on it reaches what lies below.
inline constexpr std::string_view kBannerDialog = "Dialog\\ProbeBanner.rsc:resource";
inline constexpr std::string_view kEveryDialog = "Dialog\\Every.rsc:resource";

class ProbeScreen final : public ScreenLoop {
public:
    explicit ProbeScreen(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Transition update(LoopContext&, float) override {
        ++updates;
        return Transition::stay();
    }
    Transition ui_event(LoopContext& ctx, const UiPointerEvent& e) override {
        ui_events.push_back(e);
        return on_ui ? on_ui(ctx, e) : Transition::stay();
    }
    Transition input_event(LoopContext&, const InputEvent& e) override {
        inputs.push_back(e);
        return Transition::stay();
    }
    DialogStack* dialogs() override { return stack ? &*stack : nullptr; }
    bool script(LoopContext&, std::string_view line) override {
        scripts.emplace_back(line);
        return on_script ? on_script(line) : false;
    }
    ProbeAnswer probe(LoopContext&, const ProbeQuery& q) override { return on_probe ? on_probe(q) : ProbeAnswer{}; }

    std::optional<DialogStack> stack;
    std::vector<InputEvent> inputs;
    std::vector<ui::UiEvent> ui_events;
    std::vector<std::string> scripts;
    int updates = 0;
    std::function<Transition(LoopContext&, const ui::UiEvent&)> on_ui;
    std::function<bool(std::string_view)> on_script;
    std::function<ProbeAnswer(const ProbeQuery&)> on_probe;

private:
    std::string name_;
};

inline void add_overlapping_dialogs(datagen::UiPackageBuilder& b) {
    using namespace formats;
    // Both roots centred on the screen.
    const ElementCommon centred = datagen::ui_common(100, 14);
    b.element("Dialog\\ProbeSave.rsc:editSave", EditDescription{std::string(datagen::kTestFontKey), "", 20, false, ""},
              centred);
    ElementCommon root = datagen::ui_common();
    root.alignment = 4;
    b.element("Dialog\\ProbeSave.rsc:root", GroupDescription{{std::string("Dialog\\ProbeSave.rsc:editSave")}}, root);
    Dialog save;
    save.root = std::string("Dialog\\ProbeSave.rsc:root");
    b.dialog(kSaveDialog, save);

    const ElementCommon banner = datagen::ui_common(200, 40);
    b.element("Dialog\\ProbeBanner.rsc:banner",
              ImageDescription{ImagePart{std::string(datagen::kInterfaceSheetKey), "White", 200, 40}}, banner);
    b.element("Dialog\\ProbeBanner.rsc:root", GroupDescription{{std::string("Dialog\\ProbeBanner.rsc:banner")}}, root);
    Dialog d;
    d.root = std::string("Dialog\\ProbeBanner.rsc:root");
    b.dialog(kBannerDialog, d);
}

inline std::vector<std::uint8_t> probe_package() {
    auto b = testkit::boot_package_builder();
    testkit::add_input_dialogs(b);
    testkit::add_every_class_dialog(b);
    add_overlapping_dialogs(b);
    // Sheets with pictures, so that a captured frame shows the dialogs.
    testkit::add_textured_ui_sheets(b);
    return testkit::package_bytes(b);
}

// The booted context with a ProbeScreen as its current screen and an empty
// dialog stack.
struct ProbeFixture {
    AppContext app;
    ProbeScreen* screen = nullptr;

    explicit ProbeFixture(std::string name = "Game/Menu") : app(boot()) {
        auto s = std::make_unique<ProbeScreen>(std::move(name));
        screen = s.get();
        app.screens = new_screens(std::move(s));
        screen->stack = new_dialog_state(app.ui);
    }

    static AppContext boot() {
        std::vector<PackageFile> packages{{"data0.pkg", probe_package()}};
        GameOptions options;
        auto ctx = app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
        EXPECT_TRUE(ctx) << ctx.error();
        return std::move(*ctx);
    }

    // Opens a dialog on top of the others, as during a screen's update;
    // gives its root.
    ui::NodeId open(std::string_view key) {
        screen->stack->insert_at = app.ui.nodes[screen->stack->dialog_layer].children.size();
        const OpenResult r = open_dialog(*screen->stack, app.ui, key);
        EXPECT_TRUE(r.opened) << key;
        return screen->stack->dialogs[r.index].root;
    }

    // The node of that name under a root.
    ui::NodeId node(ui::NodeId root, std::string_view name) const {
        const auto id = ui::find_node_by_name(app.ui, root, name);
        EXPECT_TRUE(id) << name;
        return id.value_or(0);
    }
    std::string edit_text(ui::NodeId root, std::string_view name) const {
        return ui::control_as<ui::EditControl>(app.ui.nodes[node(root, name)])->text.text;
    }
};

}  // namespace hm::app::probe_test

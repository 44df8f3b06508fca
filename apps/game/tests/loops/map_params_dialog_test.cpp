// The map parameters dialog on the demo's resources: its fields from the
// game's start values and option flags, the caret after the name, OK only
// for a name, and a dialog that lacks a field or is missing.
#include <gtest/gtest.h>

#include "hm/app/loops/map_params_dialog.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/testkit/boot_package.hpp"

namespace hm::app {
namespace map_params_tests {

// Builds a UI context on the boot package, with the dialog's resources added whole, without the
// disaster field, or not at all, so the tests can open a complete dialog, one with a gap, or none.
// The tests open the dialog on a fresh stack and read its fields back by node name. Without the
// dialog the first argument has no effect.
ui::UiContext context_with(bool disaster_field, bool dialog = true) {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    if (dialog) {
        for (auto& [key, bytes] : datagen::map_params_dialog_resources()) {
            // Leaves out the field's own resource but keeps the dialog that refers to it, so the
            // dialog has to cope with a reference that leads nowhere.
            if (!disaster_field && key.find("textDisaster") != std::string::npos) continue;
            b.add(key, std::move(bytes));
        }
    }
    return ui::new_ui_context(std::shared_ptr<const formats::ResourceIndex>(b.index()));
}

// Reads a text node or an edit control alike. The two bracketed results keep a missing node and a
// node without text apart from a field that is present but empty.
std::string text_below(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    const auto node = ui::find_node_by_name(ui, root, name);
    if (!node) return "(none)";
    if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*node])) return t->text.text;
    if (const auto* e = ui::control_as<ui::EditControl>(ui.nodes[*node])) return e->text.text;
    return "(no text)";
}

TEST(MapParamsDialog, FieldsFromTheStartValuesAndTheOptionFlags) {
    sim::NewGameParams seven_digits = sim::new_game_params_default();
    // Above 2147483647, the largest signed 32-bit value, so printing the seed as signed would show
    // a negative number.
    seven_digits.seed = 4'000'000'000u;
    // The caret is expected at 6, so it counts characters; counting bytes would put it at 7, past
    // the end of the name.
    seven_digits.town_name = "Bergé1";  // six characters, seven bytes
    seven_digits.size = 2;
    sim::NewGameParams unnamed = sim::new_game_params_default();
    unnamed.town_name = "";
    // Bit 6 (0x40) of the flags turns disasters off. 0xBF sets the other seven low bits and still
    // gives "On", while 240 is 0xF0, which includes the bit, and gives "Off".
    const struct {
        const char* what;
        sim::NewGameParams params;
        std::uint32_t flags;
        std::string seed, disaster, size;
        std::uint64_t caret;
        bool ok;
    } cases[] = {
        {"the defaults", sim::new_game_params_default(), 0, "290", "On", "Small", 14, true},
        {"an unsigned seed, a two-byte character", seven_digits, 0x40, "4000000000", "Off", "Large", 6, true},
        {"other bits than 6", sim::new_game_params_default(), 0xBF, "290", "On", "Small", 14, true},
        {"no name", unnamed, 240, "290", "Off", "Small", 0, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own context and stack, so the modal root checked below can only come
        // from this dialog.
        ui::UiContext ui = context_with(true);
        DialogStack stack = new_dialog_state(ui);
        const auto d = open_map_params_dialog(ui, stack, c.params, c.flags);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(stack.modal_roots.back(), d->root) << c.what;
        // Stops here if a control was not found, since the checks below dereference edit and ok.
        ASSERT_TRUE(d->edit && d->random && d->ok && d->cancel) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "editName"), c.params.town_name) << c.what;
        EXPECT_EQ(ui::control_as<ui::EditControl>(ui.nodes[*d->edit])->caret, c.caret) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "numberSeed"), c.seed) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "textDisaster"), c.disaster) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "textTerrainSize"), c.size) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "textTerrain"), c.params.terrain) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "textClimate"), c.params.climate_name) << c.what;
        EXPECT_EQ(text_below(ui, d->root, "textCondition"), c.params.start_condition_name) << c.what;
        EXPECT_EQ(ui.nodes[*d->ok].enabled, c.ok) << c.what;
    }
}

TEST(MapParamsDialog, AMissingFieldIsSkippedAndAMissingDialogOpensNothing) {
    ui::UiContext ui = context_with(false);
    DialogStack stack = new_dialog_state(ui);
    const auto d = open_map_params_dialog(ui, stack, sim::new_game_params_default(), 0x40);
    // A field that cannot be found does not stop the dialog from opening, and the other fields are
    // still filled, as the seed shows.
    ASSERT_TRUE(d);
    EXPECT_EQ(text_below(ui, d->root, "textDisaster"), "(none)");
    EXPECT_EQ(text_below(ui, d->root, "numberSeed"), "290");

    ui::UiContext bare = context_with(true, false);
    DialogStack empty = new_dialog_state(bare);
    EXPECT_FALSE(open_map_params_dialog(bare, empty, sim::new_game_params_default(), 0));
    // The failed open leaves no half-built entry on the stack.
    EXPECT_TRUE(empty.dialogs.empty());
}

}  // namespace map_params_tests
}  // namespace hm::app

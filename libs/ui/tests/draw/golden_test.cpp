// The dialog of every element class, laid out at 1280 × 720 and painted,
// against its reviewed dump. A differing dump is written beside the test
// binary for review.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::ui {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Golden, TheEveryClassDialogPainted) {
    UiContext ctx = new_ui_context(testkit::every_class_package());
    const auto dialog = load_dialog(ctx, "Dialog\\Every.rsc");
    ASSERT_TRUE(dialog);
    const auto find = [&](std::string_view name) { return *find_node_by_name(ctx, dialog->root, name); };

    // Values a window would set, and a hidden and a disabled subtree.
    set_control_value(ctx, find("slider"), 40);
    set_control_value(ctx, find("progress"), 0.5f);
    set_control_value(ctx, find("scroll"), 0.5f);
    set_graph_series(ctx, find("graph"), 10.0f, 4, {{0xFF00FF00u, {2, 8, 5, 12}}});
    select_combo_item(ctx, find("combo"), 1);
    control_as<ComboControl>(ctx.nodes[find("combo")])->open = true;
    control_as<CheckControl>(ctx.nodes[find("check")])->ticked = true;
    control_as<TabsControl>(ctx.nodes[find("tabs")])->selected = 1;
    ctx.nodes[find("image")].flags |= kHidden;
    ctx.nodes[find("buttonOk")].enabled = false;
    // As the pointer input's button states give a disabled button, so that
    // its disabled face is the one measured.
    node_as<ButtonNode>(ctx.nodes[find("buttonOk")])->state = kStateDisabled;
    const NodeId edit = find("edit");
    ctx.focused = edit;
    control_as<EditControl>(ctx.nodes[edit])->caret_visible = true;
    control_as<EditControl>(ctx.nodes[edit])->caret = 2;
    node_as<LinesNode>(ctx.nodes[find("outline")])->segments = {{0, 0, 39, 19}, {0, 19, 39, 19}};

    // Two passes, as the application runs one per update and one per draw.
    relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    const std::string dump = dump_draw_items(paint_tree(ctx, dialog->root), &ctx.resources);

    const std::string golden = std::string(HM_TEST_DATA_DIR) + "/every_class.txt";
    const std::string expected = read_file(golden);
    if (dump != expected) {
        std::ofstream("every_class.actual.txt", std::ios::binary) << dump;
        FAIL() << "the dump differs from " << golden << "; see every_class.actual.txt beside the test";
    }
}

}  // namespace
}  // namespace hm::ui

// Dialog loading: roots, hot keys, controller hosts, references, names and the
// backdrop; the resource name without an object; storage given back on close.
#include "hm/ui/dialog/dialog.hpp"

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::ui {
namespace {

using formats::CrsReference;
using formats::Dialog;
using testkit::UiPackageBuilder;

// The elements share one resource, so key("leaf") is "Dialog\T.rsc:leaf".
std::string key(std::string_view name) { return "Dialog\\T.rsc:" + std::string(name); }
CrsReference elem(std::string_view name) { return key(name); }

// root: buttonOk, inner (buttonOk, buttonCancel), leaf; and a host element
// holding a buttonCancel of its own.
UiPackageBuilder base() {
    // Holds elements but no dialog; a test that starts from it adds its own dialogs before index()
    // makes the package. The two buttonOk places in root's tree name one description, so one load
    // builds two nodes of that name.
    UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    for (const char* n : {"buttonOk", "buttonCancel", "leaf"}) b.element(key(n), formats::GroupDescription{});
    b.element(key("inner"), formats::GroupDescription{{elem("buttonOk"), elem("buttonCancel")}});
    b.element(key("root"), formats::GroupDescription{{elem("buttonOk"), elem("inner"), elem("leaf")}});
    b.element(key("hostGroup"), formats::GroupDescription{{elem("buttonCancel")}});
    return b;
}

Dialog dialog_of(CrsReference root) {
    Dialog d;
    d.root = std::move(root);
    return d;
}

TEST(LoadDialog, NoRootOrAnUnbuildableRootGivesNone) {
    UiPackageBuilder b = base();
    b.dialog(key("noRoot"), dialog_of(std::nullopt));
    b.dialog(key("missingRoot"), dialog_of(elem("gone")));
    Dialog self_suppressed = dialog_of(elem("root"));
    // A reference pairs a replacement with the name it replaces. No replacement leaves the node
    // out, and here that node is the root itself.
    self_suppressed.references = {{std::nullopt, "root"}};
    b.dialog(key("suppressedRoot"), self_suppressed);
    // Two raw bytes stand where a dialog would be read from, so the entry exists but gives no
    // dialog.
    b.add(key("broken"), {0xAA, 0xAA});
    UiContext ctx = new_ui_context(b.index());
    // One context serves all five loads, so state left behind by a failed one would reach the
    // next. "absent" was never added to the package.
    for (const char* name : {"noRoot", "missingRoot", "suppressedRoot", "broken", "absent"}) {
        EXPECT_FALSE(load_dialog(ctx, key(name))) << name;
        EXPECT_TRUE(ctx.reference_maps.empty());
        EXPECT_TRUE(ctx.instantiation_stack.empty());
    }
    // Nodes built before a load failed must be given back as well.
    EXPECT_EQ(ctx.nodes.live_count(), 0u);
}

TEST(LoadDialog, ANameWithoutAnObjectReadsItsResourceObject) {
    UiPackageBuilder b = base();
    b.dialog("Dialog\\Pause.rsc:resource", dialog_of(elem("leaf")));
    // Were the bare name looked up as it stands, the loaded root would be "root" and not "leaf".
    b.dialog("Dialog\\Pause.rsc", dialog_of(elem("root")));  // a different package entry
    UiContext ctx = new_ui_context(b.index());
    // Slash direction and letter case don't matter, and writing the object name out gives the same
    // entry.
    for (const char* name : {"Dialog/Pause.rsc", "Dialog/Pause.rsc:resource", "dialog\\PAUSE.rsc"}) {
        const auto d = load_dialog(ctx, name);
        ASSERT_TRUE(d) << name;
        EXPECT_EQ(ctx.nodes[d->root].name, "leaf") << name;
    }
}

// The tree in order is buttonOk, inner, inner's buttonOk and buttonCancel, then leaf. Only the
// first node of a name gets the key, at whatever depth: inner's buttonOk gets none, while its
// buttonCancel gets Escape.
TEST(LoadDialog, HotKeysGoToTheFirstOkAndCancelOfTheRootTree) {
    UiPackageBuilder b = base();
    b.dialog(key("resource"), dialog_of(elem("root")));
    Dialog hosted = dialog_of(elem("leaf"));
    // The empty host name stands for the dialog's root, so the element goes below leaf, which has
    // no buttonCancel of its own.
    hosted.hosts = {{1, elem("hostGroup"), std::nullopt, ""}};
    b.dialog(key("hosted"), hosted);
    UiContext ctx = new_ui_context(b.index());
    const auto loaded = load_dialog(ctx, key("resource"));
    ASSERT_TRUE(loaded);
    const NodeId root = loaded->root;
    const NodeId first_ok = ctx.nodes[root].children[0];
    const NodeId inner = ctx.nodes[root].children[1];
    EXPECT_EQ(ctx.nodes[first_ok].hot_key, kHotKeyEnter);
    EXPECT_EQ(ctx.nodes[ctx.nodes[inner].children[0]].hot_key, std::nullopt);
    EXPECT_EQ(ctx.nodes[ctx.nodes[inner].children[1]].hot_key, kHotKeyEscape);

    // A "buttonCancel" only inside a host's element comes after the hot keys.
    const auto with_host = load_dialog(ctx, key("hosted"));
    ASSERT_TRUE(with_host);
    const auto host_cancel = find_node_by_name(ctx, with_host->root, "buttonCancel");
    ASSERT_TRUE(host_cancel);
    EXPECT_EQ(ctx.nodes[*host_cancel].hot_key, std::nullopt);
}

TEST(LoadDialog, ControllerHosts) {
    UiPackageBuilder b = base();
    Dialog d = dialog_of(elem("root"));
    // A host gives its controller number, element, parameter and the name of the node it belongs
    // to. Host 1 has an empty name, so its element hangs below the root; 2 has an element that
    // can't be built; 3 names a node that isn't there and is dropped; 4 has no element and uses
    // leaf itself.
    d.hosts = {{1, elem("hostGroup"), elem("param"), ""},
               {2, elem("gone"), std::nullopt, "inner"},
               {3, std::nullopt, std::nullopt, "nowhere"},
               {4, std::nullopt, std::nullopt, "leaf"}};
    b.dialog(key("resource"), d);
    testkit::LogCapture log(kDialogLogTarget);
    UiContext ctx = new_ui_context(b.index());
    const auto loaded = load_dialog(ctx, key("resource"));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->hosts.size(), 3u);
    const UiNode& root = ctx.nodes[loaded->root];
    // The parameter comes through as a name only: the package has no element "param", yet the host
    // keeps it.
    EXPECT_EQ(loaded->hosts[0], (ControllerHost{"", key("param"), root.children.back(), 1}));
    EXPECT_EQ(ctx.nodes[root.children.back()].name, "hostGroup");
    EXPECT_EQ(loaded->hosts[1].node, root.children[1]);  // the element failed: the host itself
    EXPECT_EQ(loaded->hosts[1].controller, 2u);
    EXPECT_EQ(loaded->hosts[2].node, *find_node_by_name(ctx, loaded->root, "leaf"));
    // The log must match in full, so the missing element of host 2 gives no warning under this
    // target.
    EXPECT_EQ(log.text(), "warning unresolved dialog controller host: nowhere\n");
}

TEST(LoadDialog, ReferencesApplyToTheRootTreeOnly) {
    UiPackageBuilder b = base();
    b.element(key("other"), formats::GroupDescription{});
    Dialog d = dialog_of(elem("root"));
    // The first pair puts other in leaf's place; the two without a replacement remove both
    // buttonOk nodes and inner's buttonCancel.
    d.references = {{elem("other"), "leaf"}, {std::nullopt, "buttonOk"}, {std::nullopt, "buttonCancel"}};
    d.hosts = {{1, elem("hostGroup"), std::nullopt, ""}};
    b.dialog(key("resource"), d);
    UiContext ctx = new_ui_context(b.index());
    const auto loaded = load_dialog(ctx, key("resource"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(find_node_by_name(ctx, loaded->root, "buttonOk"), std::nullopt);  // both left out
    EXPECT_EQ(find_node_by_name(ctx, loaded->root, "leaf"), std::nullopt);
    const auto other = find_node_by_name(ctx, loaded->root, "other");
    ASSERT_TRUE(other);
    // The node carries the name and source of its replacement, not those of leaf.
    EXPECT_EQ(ctx.nodes[*other].source, key("other"));
    // The host element is built after the map is gone: its buttonCancel stays.
    const auto cancel = find_node_by_name(ctx, loaded->root, "buttonCancel");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(is_descendant_of(ctx, loaded->hosts[0].node, *cancel));
}

TEST(LoadDialog, NamesAndBackdrop) {
    UiPackageBuilder b = base();
    Dialog d = dialog_of(elem("leaf"));
    // The empty entry is skipped and the rest keep their order.
    d.names = {elem("a"), std::nullopt, elem("c")};
    d.backdrop_sheet = std::string(testkit::kInterfaceSheetKey);
    d.backdrop_sprite = "Icon";
    b.dialog(key("resource"), d);
    // The entry stored above keeps "Icon"; only the second one gets a sprite name that can't be
    // found.
    d.backdrop_sprite = "Nope";
    b.dialog(key("noBackdrop"), d);
    UiContext ctx = new_ui_context(b.index());
    const auto loaded = load_dialog(ctx, key("resource"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->names, (std::vector<std::string>{key("a"), key("c")}));
    ASSERT_TRUE(loaded->backdrop);
    EXPECT_EQ(loaded->backdrop->width, 16);
    // A backdrop that can't be found does not fail the load: the dialog is there without one.
    EXPECT_FALSE(load_dialog(ctx, key("noBackdrop"))->backdrop);
}

TEST(LoadDialog, TheEveryClassDialog) {
    testkit::LogCapture log(kDialogLogTarget);
    UiContext ctx = new_ui_context(testkit::every_class_package());
    const auto loaded = load_dialog(ctx, "Dialog\\Every.rsc");
    ASSERT_TRUE(loaded);
    for (const std::string& name : testkit::every_class_element_names()) {
        EXPECT_TRUE(find_node_by_name(ctx, loaded->root, name)) << name;
    }
    EXPECT_FALSE(find_node_by_name(ctx, loaded->root, "suppressed"));
    EXPECT_FALSE(find_node_by_name(ctx, loaded->root, "replaced"));
    EXPECT_TRUE(find_node_by_name(ctx, loaded->root, "replacement"));
    EXPECT_EQ(ctx.nodes[*find_node_by_name(ctx, loaded->root, "buttonOk")].hot_key, kHotKeyEnter);
    // The same outcome as for a buttonCancel that comes with a host's element: found by name, but
    // without a key.
    EXPECT_EQ(ctx.nodes[*find_node_by_name(ctx, loaded->root, "buttonCancel")].hot_key, std::nullopt);
    // missingHost is dropped with a warning, so two hosts remain.
    ASSERT_EQ(loaded->hosts.size(), 2u);
    EXPECT_EQ(ctx.nodes[loaded->hosts[0].node].name, "hostElement");
    EXPECT_EQ(ctx.nodes[loaded->hosts[1].node].name, "column");
    EXPECT_EQ(loaded->hosts[1].parameter, std::optional<std::string>("Dialog\\Every.rsc:param"));
    EXPECT_EQ(log.text(), "warning unresolved dialog controller host: missingHost\n");
}

TEST(CloseDialog, ReopenedDialogsGetNewIdsAndMemoryStaysFlat) {
    UiContext ctx = new_ui_context(testkit::every_class_package());
    const auto first = load_dialog(ctx, "Dialog\\Every.rsc");
    ASSERT_TRUE(first);
    // The context was empty before this load, so the live count is the cost of one dialog.
    const std::size_t per_open = ctx.nodes.live_count();
    // Hovering a node of the dialog shows that closing it also clears the id kept in the context.
    ctx.hovered = *find_node_by_name(ctx, first->root, "buttonOk");
    close_dialog(ctx, *first);
    EXPECT_EQ(ctx.nodes.live_count(), 0u);
    EXPECT_EQ(ctx.hovered, std::nullopt);

    const auto second = load_dialog(ctx, "Dialog\\Every.rsc");
    ASSERT_TRUE(second);
    // Ids are not reused: the second dialog's come at or after end_node, the bound past the first
    // one's, so an old id can't come to mean a new node.
    EXPECT_GT(second->root, first->root);
    EXPECT_GE(*find_node_by_name(ctx, second->root, "text"), first->end_node);
    close_dialog(ctx, *second);

    // A screen root that stays open the whole time, and one dialog open
    // while the next opens.
    const NodeId screen = push_node(ctx, make_node(GroupNode{}));
    // The bound checked after the loop allows each dialog per_open / kPageSize + 2 pages, because
    // a run of ids can start in the middle of a page. If a page held 64 ids, 130 nodes could touch
    // four pages, as 1 + 64 + 64 + 1.
    std::size_t most_pages = 0;
    std::optional<LoadedDialog> open;
    for (int i = 0; i < 10000; ++i) {
        auto next = load_dialog(ctx, "Dialog\\Every.rsc");
        ASSERT_TRUE(next);
        append_child(ctx, screen, next->root);
        if (open) {
            // The older dialog was appended first, so it is at the front; its id leaves the
            // screen's list before its nodes go.
            ctx.nodes[screen].children.erase(ctx.nodes[screen].children.begin());
            close_dialog(ctx, *open);
        }
        open = std::move(next);
        most_pages = std::max(most_pages, ctx.nodes.page_count());
    }
    // What is left is the last dialog and the screen root.
    EXPECT_EQ(ctx.nodes.live_count(), per_open + 1);
    // Two dialogs' worth of pages at most, plus the screen root's own page.
    EXPECT_LE(most_pages, 2 * (per_open / NodeArena::kPageSize + 2) + 1);
    // Ids went on growing by a whole dialog each round while the pages stayed within the bound.
    EXPECT_GT(ctx.nodes.next_id(), 10000u * per_open);
}

}  // namespace
}  // namespace hm::ui

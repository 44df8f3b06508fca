// The toolbar on packages written by the test kit: its entries and their
// order, the hot keys of each level, clicks, flyouts and their place, the
// per-update refresh and the keys shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hm/app/ui/toolbar/toolbar.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/game_ui.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/app/native/demo_data.hpp"

namespace hm::app {
namespace toolbar_tests {
namespace {

using datagen::ToolbarEntryResource;
using datagen::ToolbarTargetResource;
using A = ToolbarAction;

constexpr std::int32_t kScreenW = 1280;
constexpr std::int32_t kScreenH = 720;

// Stands in for the input actions' key_binding_name (the same rule) until
// that module reaches this one.
std::string test_key_name(ui::UiContext& ui, const std::optional<KeyBinding>& b) {
    std::string key = "Unbound";
    if (b) key = fmt::format("{}{}", b->device == 0 ? "Gamepad" : b->device == 2 ? "Mouse" : "Keyboard", b->code);
    return ui::string_table_text(ui.resources, std::string(testkit::kKeyNamesKey), key);
}

// Fifty actions, action n on keyboard key n.
std::vector<InputBinding> test_bindings() {
    std::vector<InputBinding> out;
    for (std::uint8_t n = 0; n < 50; ++n) out.push_back({"Action" + std::to_string(n), KeyBinding{1, n}, {}, true});
    return out;
}

std::string entry_key(std::string_view object) { return "Game\\Toolbar\\Toolbar.rsc:" + std::string(object); }

// A visible top-level entry that takes an automatic key.
ToolbarEntryResource entry(std::string_view object, std::uint32_t kind, std::int32_t order) {
    formats::Toolbar t;
    t.string_table = std::string(datagen::kToolbarStringsKey);
    t.text = std::string(object);
    t.action = kind;
    t.shown = true;
    t.auto_key = true;
    t.order = order;
    return {entry_key(object), t};
}
ToolbarEntryResource child(std::string_view object, std::uint32_t kind, std::int32_t order, std::string_view parent) {
    ToolbarEntryResource e = entry(object, kind, order);
    e.record.parent = entry_key(parent);
    return e;
}
ToolbarEntryResource explicit_key(ToolbarEntryResource e, std::int32_t action) {
    e.record.auto_key = false;
    e.record.key_action = static_cast<std::uint32_t>(action);
    return e;
}

struct Rig {
    std::shared_ptr<formats::ResourceIndex> index;
    ui::UiContext ui;
    DialogStack dialogs;
    ToolbarState state;

    explicit Rig(std::vector<ToolbarEntryResource> entries,
                 std::vector<ToolbarTargetResource> targets = datagen::standard_toolbar_targets(),
                 const std::function<void(datagen::UiPackageBuilder&)>& more = {}) {
        datagen::UiPackageBuilder b = testkit::game_ui_builder();
        testkit::add_toolbar_entries(b, entries, targets);
        if (more) more(b);
        index = b.index();
        ui = ui::new_ui_context(index);
        dialogs = new_dialog_state(ui);
        const std::vector<std::string> roots{std::string(datagen::kGameResourcesKey)};
        const formats::ResourceRegistry registry = formats::registry_build(*index, roots);
        state = build_toolbar_contents(*index, registry, test_bindings(), test_key_name);
        set_toolbar_bindings(state, ui, dialogs, test_bindings());
        layout();
    }
    void layout() { layout_screen_dialogs(dialogs, ui, kScreenW, kScreenH); }

    std::vector<std::string> names(const std::optional<ToolbarPanel>& panel) const {
        std::vector<std::string> out;
        if (panel)
            for (const auto& [node, entry] : panel->entry_nodes) out.push_back(ui.nodes[node].name);
        return out;
    }
    // The node of the entry of that name, in the root panel or the flyout.
    ui::NodeId node(std::string_view name) const {
        for (const std::optional<ToolbarPanel>* panel : {&state.root_panel, &state.flyout}) {
            if (!*panel) continue;
            for (const auto& [node, entry] : (*panel)->entry_nodes)
                if (ui.nodes[node].name == name) return node;
        }
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    bool checked(std::string_view name) const {
        const auto* c = ui::control_as<ui::CheckControl>(ui.nodes[node(name)]);
        return c != nullptr && c->ticked;
    }
    // What a click does: the framework's activation (a check toggles), then
    // the toolbar's event.
    std::optional<ToolbarAction> click(std::string_view name) {
        const ui::NodeId n = node(name);
        (void)ui::activate_node(ui, n);
        return toolbar_event(state, ui, dialogs, n);
    }
};

std::vector<ToolbarEntryResource> standard() { return datagen::standard_toolbar_entries(); }

// ---- entries and their order ----

struct ChildrenCase {
    std::string name;
    std::vector<ToolbarEntryResource> entries;
    std::vector<std::string> top;  // the root panel's entries, in order
};

TEST(ToolbarChildren, TopLevelOrderAndVisibility) {
    ToolbarEntryResource hidden_menu = entry("hiddenMenu", kToolbarMenu, 0);
    hidden_menu.record.shown = false;
    ToolbarEntryResource hidden_child = child("underHidden", kToolbarOptions, 0, "hiddenMenu");
    ToolbarEntryResource slash_parent = child("slashChild", kToolbarOptions, 0, "menu");
    slash_parent.record.parent = "game/TOOLBAR/toolbar.rsc:MENU";  // '/' and letter case do not matter
    const std::vector<ChildrenCase> cases = {
        {"ascending signed order", {entry("a", 3, 5), entry("b", 3, -2), entry("c", 3, 0)}, {"b", "c", "a"}},
        // The program's quicksort leaves two equal keys in reverse of the
        // registry's order.
        {"equal order", {entry("first", 3, 7), entry("second", 3, 7)}, {"second", "first"}},
        {"invisible entry and its children", {entry("shown", 3, 1), hidden_menu, hidden_child}, {"shown"}},
        {"children stay off the top level", {entry("menu", kToolbarMenu, 0), slash_parent}, {"menu"}},
    };
    for (const ChildrenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.entries);
        EXPECT_EQ(rig.names(rig.state.root_panel), c.top);
    }
    // A hidden menu's children are reached only through its flyout.
    Rig rig({entry("shown", 3, 1), hidden_menu, hidden_child});
    const auto at = [&](std::string_view object) {
        const auto& e = rig.state.entries;
        return static_cast<std::size_t>(std::find_if(e.begin(), e.end(), [&](const ToolbarEntry& x) {
                                            return x.name == entry_key(object);
                                        }) - e.begin());
    };
    EXPECT_EQ(toolbar_children(rig.state.entries, at("hiddenMenu")), std::vector<std::size_t>{at("underHidden")});
    Rig slashes({entry("menu", kToolbarMenu, 0), slash_parent});
    ASSERT_FALSE(slashes.click("menu"));
    EXPECT_EQ(slashes.names(slashes.state.flyout), std::vector<std::string>{"slashChild"});
}

TEST(ToolbarContents, StandardEntriesTheirTextsAndKeys) {
    Rig rig(standard());
    EXPECT_EQ(rig.state.entries.size(), standard().size());
    struct Want {
        std::string name;
        ToolbarHotKey key;
        std::optional<std::string> key_text;
        std::string tooltip;
    };
    const std::vector<Want> top = {
        {"buildMenu", {true, 24}, "Key 24", "Build"},
        {"utilityEvents", {true, 25}, "Key 25", "Event log"},  // from the target's description
        {"options", {true, 26}, "Key 26", "Options"},
        {"townInfo", {true, 27}, "Key 27", "Town information"},
        {"cameraNorth", {true, 45}, "Key 45", "View from the north"},
        {"cameraSouth", {true, 46}, "Key 46", "View from the south"},
        {"slower", {true, 28}, "Key 28", "Slower"},
        {"pause", {true, 29}, "Key 29", "Pause"},
        {"speed", {false, 0}, std::nullopt, ""},
        {"play", {true, 30}, "Key 30", "Play"},
        {"faster", {true, 31}, "Key 31", "Faster"},
    };
    const ToolbarPanel& root = *rig.state.root_panel;
    ASSERT_EQ(root.entry_nodes.size(), top.size());
    for (std::size_t k = 0; k < top.size(); ++k) {
        SCOPED_TRACE(top[k].name);
        const ui::UiNode& n = rig.ui.nodes[root.entry_nodes[k].first];
        EXPECT_EQ(n.name, top[k].name);
        EXPECT_EQ(root.hot_keys[k], top[k].key);
        EXPECT_EQ(n.hot_key_text, top[k].key_text);
        EXPECT_EQ(n.tooltip_text, top[k].tooltip);
    }
    EXPECT_EQ(root.speed_text, rig.node("speed"));

    // Entries with an icon show it on every image of their element.
    const auto icon = ui::find_sprite(rig.ui.resources, std::string(datagen::kInterfaceSheetKey), "IconOptions");
    ASSERT_TRUE(icon);
    std::size_t images = 0;
    std::vector<ui::NodeId> walk{rig.node("options")};
    while (!walk.empty()) {
        const ui::NodeId id = walk.back();
        walk.pop_back();
        if (const auto* image = ui::node_as<ui::ImageNode>(rig.ui.nodes[id])) {
            EXPECT_EQ(image->sprite, icon);
            ++images;
        }
        for (const ui::NodeId c : ui::node_children(rig.ui, id)) walk.push_back(c);
    }
    EXPECT_EQ(images, 4u);  // the button's four faces
}

struct KeyCase {
    std::string name;
    std::vector<ToolbarEntryResource> entries;
    std::vector<std::pair<std::string, ToolbarHotKey>> want;  // the root panel in order
};

TEST(ToolbarHotKeys, RootPanelPool) {
    std::vector<ToolbarEntryResource> ten;
    std::vector<std::pair<std::string, ToolbarHotKey>> ten_want;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "auto" + std::to_string(i);
        ten.push_back(entry(name, kToolbarOptions, i * 2));
        ten_want.push_back({name, i < 9 ? ToolbarHotKey{true, 24 + i} : ToolbarHotKey{}});
        // A speed text among them takes no key and leaves the pool as it was.
        if (i == 4) {
            ten.push_back(entry("speed", kToolbarSpeedText, i * 2 + 1));
            ten_want.push_back({"speed", {}});
        }
    }
    const std::vector<KeyCase> cases = {
        {"nine automatic keys, then none", ten, ten_want},
        // An explicit Toolbar0 after an automatic entry shares its key; the
        // automatic one, first in the panel, is what the hot key triggers.
        {"shared Toolbar0",
         {entry("auto", kToolbarOptions, 0), explicit_key(entry("fixed", kToolbarOptions, 1), 24),
          entry("next", kToolbarOptions, 2)},
         {{"auto", {true, 24}}, {"fixed", {true, 24}}, {"next", {true, 25}}}},
        // An explicit key placed first takes its action out of the pool.
        {"explicit key first",
         {explicit_key(entry("fixed", kToolbarOptions, 0), 25), entry("a", kToolbarOptions, 1),
          entry("b", kToolbarOptions, 2)},
         {{"fixed", {true, 25}}, {"a", {true, 24}}, {"b", {true, 26}}}},
        {"no key", {explicit_key(entry("none", kToolbarOptions, 0), -1)}, {{"none", {true, -1}}}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.entries);
        const ToolbarPanel& root = *rig.state.root_panel;
        ASSERT_EQ(root.entry_nodes.size(), c.want.size());
        for (std::size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(rig.ui.nodes[root.entry_nodes[k].first].name, c.want[k].first);
            EXPECT_EQ(root.hot_keys[k], c.want[k].second) << c.want[k].first;
        }
    }
    // The shared key's first holder in the panel is the automatic entry.
    Rig rig(cases[1].entries);
    const ToolbarPanel& root = *rig.state.root_panel;
    const auto first = std::find_if(root.hot_keys.begin(), root.hot_keys.end(),
                                    [](const ToolbarHotKey& k) { return k.has && k.action == 24; });
    EXPECT_EQ(rig.ui.nodes[root.entry_nodes[static_cast<std::size_t>(first - root.hot_keys.begin())].first].name,
              "auto");
    // A negative action shows no key.
    Rig none(cases[3].entries);
    EXPECT_FALSE(none.ui.nodes[none.node("none")].hot_key_text);
}

TEST(ToolbarHotKeys, FlyoutPoolsByDepth) {
    Rig rig({entry("menu", kToolbarMenu, 0), child("a", kToolbarOptions, 0, "menu"),
             child("sub", kToolbarMenu, 1, "menu"), child("b", kToolbarOptions, 0, "sub"),
             child("c", kToolbarOptions, 1, "sub")});
    ASSERT_FALSE(rig.click("menu"));
    const ToolbarPanel& tools = *rig.state.flyout;
    EXPECT_EQ(tools.hot_keys, (std::vector<ToolbarHotKey>{{true, 35}, {true, 36}}));  // Tool0, Tool1
    EXPECT_EQ(tools.parent_entry, std::optional<std::size_t>(3));  // registry order: a, b, c, menu, sub

    // A menu inside the flyout replaces the flyout with its own children.
    ASSERT_FALSE(rig.click("sub"));
    ASSERT_TRUE(rig.state.flyout);
    EXPECT_EQ(rig.names(rig.state.flyout), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(rig.state.flyout->hot_keys, (std::vector<ToolbarHotKey>{{true, 45}, {true, 46}}));  // Camera0, Camera1
    EXPECT_EQ(rig.dialogs.dialogs.size(), 2u);
    EXPECT_FALSE(rig.checked("menu"));  // the root panel's checks go with the flyout they opened
}

// ---- clicks ----

TEST(ToolbarClicks, MenuClickedTwiceOpensThenCloses) {
    Rig rig(standard());
    EXPECT_FALSE(rig.click("buildMenu"));
    ASSERT_TRUE(rig.state.flyout);
    EXPECT_EQ(rig.names(rig.state.flyout), (std::vector<std::string>{"buildHouse", "buildStorehouse", "buildWorkshop"}));
    EXPECT_EQ(rig.state.flyout->hot_keys, (std::vector<ToolbarHotKey>{{true, 35}, {true, 36}, {true, 37}}));
    EXPECT_TRUE(rig.checked("buildMenu"));
    EXPECT_EQ(rig.dialogs.dialogs.size(), 2u);
    // The flyout's build entries show their targets' descriptions.
    EXPECT_EQ(rig.ui.nodes[rig.node("buildWorkshop")].tooltip_text, "Build a sawmill");

    EXPECT_FALSE(rig.click("buildMenu"));
    EXPECT_FALSE(rig.state.flyout);
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
    for (const auto& [node, entry] : rig.state.root_panel->entry_nodes) {
        const auto* c = ui::control_as<ui::CheckControl>(rig.ui.nodes[node]);
        EXPECT_TRUE(c == nullptr || !c->ticked);
    }
}

TEST(ToolbarClicks, BuildEntriesCheckOneAtATime) {
    Rig rig(standard());
    ASSERT_FALSE(rig.click("buildMenu"));
    const std::string house = std::string(datagen::kNewGameHouse) + ":resource";
    const std::string storehouse = std::string(datagen::kNewGameStorehouse) + ":resource";

    EXPECT_EQ(rig.click("buildHouse"), A{A::Build{house}});
    EXPECT_TRUE(rig.checked("buildHouse"));
    // Clicking the checked entry again unchecks it: the placement ends.
    EXPECT_EQ(rig.click("buildHouse"), A{A::Build{}});
    EXPECT_FALSE(rig.checked("buildHouse"));

    EXPECT_EQ(rig.click("buildHouse"), A{A::Build{house}});
    EXPECT_EQ(rig.click("buildStorehouse"), A{A::Build{storehouse}});
    EXPECT_FALSE(rig.checked("buildHouse"));
    EXPECT_TRUE(rig.checked("buildStorehouse"));
    // Build clicks leave the flyout open; placement's end clears its checks.
    EXPECT_TRUE(rig.state.flyout);
    clear_toolbar_checks(rig.state, rig.ui.nodes);
    EXPECT_FALSE(rig.checked("buildStorehouse"));
    EXPECT_TRUE(rig.checked("buildMenu"));
}

TEST(ToolbarClicks, ActionsOfTheEntryKinds) {
    std::vector<ToolbarEntryResource> entries = standard();
    entries.push_back(entry("bareUtility", kToolbarUtility, 20));
    entries.push_back(entry("oddKind", 17, 21));
    Rig rig(entries);
    const std::vector<std::pair<std::string, std::optional<ToolbarAction>>> cases = {
        {"utilityEvents", A{A::Utility{"Game\\UI\\EventLog.rsc:resource"}}},
        {"bareUtility", std::nullopt},  // a utility entry without a target does nothing
        {"options", A{A::Options{}}},
        {"townInfo", A{A::TownInfo{}}},
        {"cameraNorth", A{A::Camera{0}}},
        {"cameraSouth", A{A::Camera{1}}},
        {"slower", A{A::Slower{}}},
        {"pause", A{A::Pause{}}},
        {"play", A{A::Play{}}},
        {"faster", A{A::Faster{}}},
        {"speed", std::nullopt},
        {"oddKind", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(rig.click(name), want) << name;

    // A click on a part of the entry's element counts as a click on it.
    const ui::NodeId face = ui::node_children(rig.ui, rig.node("options")).front();
    EXPECT_EQ(toolbar_event(rig.state, rig.ui, rig.dialogs, face), A{A::Options{}});
    EXPECT_FALSE(toolbar_event(rig.state, rig.ui, rig.dialogs, rig.state.root_panel->dialog_root));
}

TEST(ToolbarClicks, EntryToolIsForExactlyABuildNode) {
    Rig rig(standard());
    ASSERT_FALSE(rig.click("buildMenu"));
    const auto tool = toolbar_entry_tool(rig.state, rig.node("buildWorkshop"));
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->first, std::string(datagen::kNewGameWorkshop) + ":resource");
    EXPECT_EQ(tool->second.limit, 1);
    EXPECT_FALSE(toolbar_entry_tool(rig.state, ui::node_children(rig.ui, rig.node("buildWorkshop")).front()));
    EXPECT_FALSE(toolbar_entry_tool(rig.state, rig.node("utilityEvents")));
    EXPECT_FALSE(toolbar_entry_tool(rig.state, rig.node("buildMenu")));
}

// ---- the flyout's place ----

TEST(ToolbarFlyout, MarginsAboveTheButtonWithinTheScreen) {
    struct Case {
        std::string name;
        ui::Rect button;
        std::int32_t flyout_width;
        std::int32_t right;
    };
    const std::vector<Case> cases = {
        {"centred on the button", {300, 650, 340, 690}, 100, kScreenW - (320 + 50)},
        {"both halves truncate", {301, 650, 340, 690}, 101, kScreenW - (320 + 50)},
        {"held at the right edge", {1240, 650, 1280, 690}, 100, 0},
        {"past the right edge", {1300, 650, 1400, 690}, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(standard());
        ASSERT_FALSE(rig.click("buildMenu"));
        const ui::NodeId button = rig.node("options");
        rig.ui.nodes[button].rect = c.button;
        rig.ui.nodes[rig.state.flyout->dialog_root].width = c.flyout_width;
        const std::int32_t top = rig.ui.nodes[rig.state.root_panel->dialog_root].rect.top;
        place_toolbar_flyout(rig.state, rig.ui, button);
        const ui::UiNode& f = rig.ui.nodes[rig.state.flyout->dialog_root];
        EXPECT_EQ(f.margin_left, 0);
        EXPECT_EQ(f.margin_top, 0);
        EXPECT_EQ(f.margin_right, c.right);
        EXPECT_EQ(f.margin_bottom, kScreenH - top);
    }
}

TEST(ToolbarFlyout, LaidOutOnTheToolbarsTopEdge) {
    // The menu first (left on the bar) and last (at the screen's right edge).
    for (const std::int32_t order : {-1, 99}) {
        SCOPED_TRACE(order);
        std::vector<ToolbarEntryResource> entries = standard();
        entries[0].record.order = order;
        Rig rig(entries);
        ASSERT_FALSE(rig.click("buildMenu"));
        // As the game frame does each update: lay out, then place again.
        rig.layout();
        place_toolbar_flyout(rig.state, rig.ui, rig.node("buildMenu"));
        rig.layout();
        const ui::Rect bar = rig.ui.nodes[rig.state.root_panel->dialog_root].rect;
        const ui::Rect fly = rig.ui.nodes[rig.state.flyout->dialog_root].rect;
        const ui::Rect button = rig.ui.nodes[rig.node("buildMenu")].rect;
        EXPECT_EQ(fly.bottom, bar.top);
        EXPECT_LE(fly.right, kScreenW);
        EXPECT_GT(fly.right - fly.left, 0);
        if (order < 0) {
            EXPECT_LE(std::abs((fly.left + fly.right) - (button.left + button.right)), 2);
        } else {
            EXPECT_EQ(fly.right, kScreenW);
        }
    }
}

// ---- the per-update refresh ----

TEST(ToolbarRefresh, EnabledStatesAndSpeedText) {
    std::vector<ToolbarEntryResource> entries = standard();
    entries.push_back(entry("bareTownInfo", kToolbarTownInfo, 30));
    Rig rig(entries);
    ASSERT_FALSE(rig.click("buildMenu"));
    const std::string storehouse = std::string(datagen::kNewGameStorehouse) + ":resource";
    const std::string workshop = std::string(datagen::kNewGameWorkshop) + ":resource";

    struct Case {
        std::string name;
        bool paused;
        std::map<std::string, std::int32_t> counts;
        std::map<std::string, bool> enabled;
    };
    const std::vector<Case> cases = {
        {"running, empty town",
         false,
         {},
         {{"pause", true}, {"play", false}, {"townInfo", false}, {"bareTownInfo", false}, {"buildWorkshop", true},
          {"buildHouse", true}, {"buildMenu", true}, {"faster", true}}},
        {"paused, one of each",
         true,
         {{storehouse, 1}, {workshop, 1}},
         {{"pause", false}, {"play", true}, {"townInfo", true}, {"bareTownInfo", false}, {"buildWorkshop", false},
          {"buildHouse", true}}},
        {"limit not reached", false, {{workshop, 0}, {storehouse, 3}}, {{"buildWorkshop", true}, {"townInfo", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        const TemplateCountQuery query = [&](std::string_view target) {
            asked.emplace_back(target);
            const auto it = c.counts.find(std::string(target));
            return it == c.counts.end() ? 0 : it->second;
        };
        refresh_toolbar_texts(rig.state, rig.ui, 1, c.paused, query);
        for (const auto& [name, enabled] : c.enabled) EXPECT_EQ(rig.ui.nodes[rig.node(name)].enabled, enabled) << name;
        // Asked once per update for the limited build entry and the town
        // info with a target, and for nothing else.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{workshop, storehouse}));  // sawmill before storehouse
    }

    const ui::NodeId speed = rig.node("speed");
    for (const std::int32_t steps : {1, 2, 5, 10}) {
        refresh_toolbar_texts(rig.state, rig.ui, steps, false, {});
        EXPECT_EQ(ui::node_as<ui::TextNode>(rig.ui.nodes[speed])->text.text, fmt::format("{}x", steps));
    }
}

// ---- keys ----

TEST(ToolbarKeys, KeyBindingText) {
    ui::UiContext ui = ui::new_ui_context(testkit::game_ui_builder().index());
    std::vector<InputBinding> bindings(3);
    bindings[1].primary = KeyBinding{2, 4};
    bindings[1].alternate = KeyBinding{1, 9};
    bindings[2].primary = KeyBinding{1, 27};
    bindings[2].alternate = KeyBinding{2, 1};
    const std::vector<std::pair<std::int32_t, std::optional<std::string>>> cases = {
        {-1, std::nullopt},       // no key at all
        {0, "(none)"},            // "Unbound": no primary binding
        {1, "Mouse button 4"},    // Mouse4
        {2, "Key 27"},            // the alternate is never shown
        {50, "(none)"},           // an action beyond the list has no binding
    };
    for (const auto& [action, want] : cases)
        EXPECT_EQ(key_binding_text(ui, bindings, action, test_key_name), want) << action;
}

TEST(ToolbarKeys, SyncShowsChangedBindings) {
    Rig rig(standard());
    ASSERT_FALSE(rig.click("buildMenu"));
    // The same bindings change nothing.
    rig.ui.nodes[rig.node("options")].hot_key_text = "stale";
    sync_toolbar_bindings(rig.state, rig.ui, test_bindings());
    EXPECT_EQ(rig.ui.nodes[rig.node("options")].hot_key_text, "stale");

    std::vector<InputBinding> changed = test_bindings();
    changed[24].primary = KeyBinding{2, 4};  // Toolbar0 on a mouse button
    changed[35].primary.reset();             // Tool0 unbound
    sync_toolbar_bindings(rig.state, rig.ui, changed);
    EXPECT_EQ(rig.state.bindings, changed);
    EXPECT_EQ(rig.ui.nodes[rig.node("buildMenu")].hot_key_text, "Mouse button 4");
    EXPECT_EQ(rig.ui.nodes[rig.node("buildHouse")].hot_key_text, "(none)");
    EXPECT_EQ(rig.ui.nodes[rig.node("options")].hot_key_text, "Key 26");
    EXPECT_FALSE(rig.ui.nodes[rig.node("speed")].hot_key_text);
}

// ---- what the data may lack ----

TEST(ToolbarFailures, MissingDialogTableAndElements) {
    // No toolbar dialog: no panel, nothing left open.
    {
        Rig rig(standard(), datagen::standard_toolbar_targets(), [](datagen::UiPackageBuilder& b) {
            b.add(datagen::kToolbarDialogKey, std::vector<std::uint8_t>{1, 2, 3});
        });
        EXPECT_FALSE(rig.state.root_panel);
        EXPECT_TRUE(rig.dialogs.dialogs.empty());
    }
    // A dialog without "toolbarContent": no panel, the dialog stays open.
    {
        Rig rig(standard(), datagen::standard_toolbar_targets(), [](datagen::UiPackageBuilder& b) {
            b.element("Dialog\\Toolbar.rsc:root", formats::GroupDescription{}, datagen::ui_common());
        });
        EXPECT_FALSE(rig.state.root_panel);
        EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
        EXPECT_FALSE(toolbar_event(rig.state, rig.ui, rig.dialogs, rig.dialogs.dialogs[0].root));
        refresh_toolbar_texts(rig.state, rig.ui, 2, false, {});
    }
    // A build element that does not build: its entries leave their cells
    // empty but keep the keys they took.
    {
        Rig rig({entry("menu", kToolbarMenu, 0), child("house", kToolbarBuild, 0, "menu"),
                 child("events", kToolbarUtility, 1, "menu")},
                {}, [](datagen::UiPackageBuilder& b) { b.add(datagen::kToolbarBuildElement, {9, 9, 9}); });
        ASSERT_FALSE(rig.click("menu"));
        EXPECT_EQ(rig.names(rig.state.flyout), std::vector<std::string>{"events"});
        EXPECT_EQ(rig.state.flyout->hot_keys, (std::vector<ToolbarHotKey>{{true, 36}}));
        const ui::NodeId table = *ui::find_node_by_name(rig.ui, rig.state.flyout->dialog_root, kToolbarContent);
        const auto& cells = ui::control_as<ui::TableControl>(rig.ui.nodes[table])->cells;
        const auto in_cell = [&](std::size_t column) {
            return std::any_of(cells.begin(), cells.end(), [&](const ui::TableCell& c) {
                return c.column == column && c.row == 0 && c.node == rig.node("events");
            });
        };
        EXPECT_TRUE(in_cell(1));
        EXPECT_FALSE(in_cell(0));
    }
}

TEST(ToolbarFailures, BrokenEntriesAndDescriptions) {
    // A build entry whose target has no description keeps the record's texts
    // and has no limit; an entry that does not parse is left out.
    ToolbarEntryResource bare = child("bare", kToolbarBuild, 2, "buildMenu");
    bare.record.text = "house";
    bare.record.entity_template = "Template\\Nothing.rsc:resource";
    std::vector<ToolbarEntryResource> entries = standard();
    entries.push_back(bare);
    entries.push_back(entry("broken", kToolbarOptions, 40));
    Rig rig(entries, datagen::standard_toolbar_targets(), [](datagen::UiPackageBuilder& b) {
        b.add(entry_key("broken"), datagen::make_resource("Toolbar", 0, [](datagen::CrsBuilder& c) { c.u32(7); }));
    });
    EXPECT_EQ(rig.state.entries.size(), entries.size() - 1);
    EXPECT_TRUE(std::none_of(rig.state.entries.begin(), rig.state.entries.end(),
                             [](const ToolbarEntry& e) { return e.name == entry_key("broken"); }));
    ASSERT_FALSE(rig.click("buildMenu"));
    EXPECT_EQ(rig.ui.nodes[rig.node("bare")].tooltip_text, "Build a house");
    refresh_toolbar_texts(rig.state, rig.ui, 1, false, [](std::string_view) { return 1000; });
    EXPECT_TRUE(rig.ui.nodes[rig.node("bare")].enabled);
    EXPECT_FALSE(rig.ui.nodes[rig.node("buildWorkshop")].enabled);
    EXPECT_FALSE(toolbar_entry_tool(rig.state, rig.node("bare")));
}

// The demo data set, mounted alone.
std::shared_ptr<formats::ResourceIndex> demo_index() {
    const std::span<const std::uint8_t> demo = demo_package();
    auto package = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    auto index = std::make_shared<formats::ResourceIndex>();
    if (package) pkg_mount(*index, std::move(*package));
    return index;
}

TEST(ToolbarDemoData, TheDemosEntriesFoundFromTheRegistrysRoot) {
    const auto index = demo_index();
    // The registry's walk starts where the application's does.
    const formats::ResourceRegistry registry = formats::registry_build(*index, formats::registry_collect_lists({}));
    ui::UiContext ui = ui::new_ui_context(index);
    DialogStack dialogs = new_dialog_state(ui);
    ToolbarState toolbar = build_toolbar_contents(*index, registry, test_bindings(), test_key_name);
    // The standard entries, four more of the build menu (the woodcutter's
    // and forager's huts, the shed and the road) and the five utility
    // windows' entries (the status bar, the stock limits, the professions,
    // the minimap and the help).
    EXPECT_EQ(toolbar.entries.size(), standard().size() + 9);
    set_toolbar_bindings(toolbar, ui, dialogs, test_bindings());
    ASSERT_TRUE(toolbar.root_panel);
    EXPECT_EQ(toolbar.root_panel->entry_nodes.size(), 16u);
    const ui::NodeId menu = toolbar.root_panel->entry_nodes.front().first;
    EXPECT_EQ(ui.nodes[menu].name, "buildMenu");
    EXPECT_FALSE(toolbar_event(toolbar, ui, dialogs, menu));
    ASSERT_TRUE(toolbar.flyout);
    EXPECT_EQ(toolbar.flyout->entry_nodes.size(), 7u);
    std::size_t limited = 0;
    for (const auto& [node, entry] : toolbar.flyout->entry_nodes) {
        ASSERT_TRUE(toolbar.entries[entry].description) << ui.nodes[node].name;
        limited += toolbar.entries[entry].description->limit == 2 ? 1 : 0;
    }
    EXPECT_EQ(limited, 1u);  // the sawmill: the start town's and one more
}

}  // namespace
}  // namespace toolbar_tests
}  // namespace hm::app

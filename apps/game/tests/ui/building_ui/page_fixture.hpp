// A dialog built node by node for the building pages' tests, over a package
// with three goods ("logs", "stone", "planks") whose descriptions name them
// in a string table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::page_fixture {

// Puts a small package in memory and a node tree over it, so a page can be run on nodes whose
// names and texts are known. The package goes into the UI context first, then a root group is
// pushed, and the adding functions hang named nodes below a parent that must already exist. A test
// hands the goods and the simulation state to the page through data(), then reads back what the
// page wrote to the same tree.
inline constexpr const char* kGoods = "Dialog\\StringTable.rsc:goods";
inline constexpr const char* kRowTips = "Dialog\\StringTable.rsc:rowTips";

// The builder comes by value, so a caller can put its own descriptions in first and move it here
// for the goods to be added.
inline std::shared_ptr<formats::ResourceIndex> goods_package(datagen::UiPackageBuilder b = {}) {
    datagen::add_standard_ui_assets(b);
    b.string_table(kGoods, {{"logs", "Logs"}, {"stone", "Stone"}, {"planks", "Planks"}, {"saw", "Saw planks"}});
    b.string_table(kRowTips, {{"ResourceTip", "Still to bring"}});
    for (const char* name : {"logs", "stone", "planks"}) {
        formats::RawMaterialDescription d;
        d.string_table = kGoods;
        d.name = name;
        b.add(std::string("Template\\") + name + ".rsc:rawmaterial", datagen::make_description(d));
    }
    return b.index();
}

struct PageDialog {
    ui::UiContext ui;
    ui::NodeId root;
    // A good's place here is the number by which production lists name it: 0 logs, 1 stone, 2
    // planks.
    std::vector<game::RawMaterial> goods{{.key = "Template\\logs.rsc:resource"},
                                         {.key = "Template\\stone.rsc:resource"},
                                         {.key = "Template\\planks.rsc:resource"}};
    sim::SimState sim;

    // ui is declared before root and so is ready when the root group is pushed into it.
    explicit PageDialog(std::shared_ptr<formats::ResourceIndex> package = goods_package())
        : ui(ui::new_ui_context(std::move(package))), root(ui::push_node(ui, ui::make_node(ui::GroupNode{}))) {}

    const formats::ResourceIndex& packages() const { return *ui.resources.packages; }
    ui::NodeId add(ui::NodeId parent, std::string name, ui::NodeKind kind) {
        ui::UiNode node = ui::make_node(std::move(kind));
        node.name = std::move(name);
        const ui::NodeId id = ui::push_node(ui, std::move(node));
        // The parent is looked up by id after the push, so no reference into the nodes is held
        // while one is added.
        ui.nodes[parent].children.push_back(id);
        return id;
    }
    ui::NodeId text(ui::NodeId parent, std::string name, std::string shown) {
        ui::TextNode t;
        t.text.text = std::move(shown);
        return add(parent, std::move(name), t);
    }
    ui::NodeId label(ui::NodeId parent, std::string name, std::string shown) {
        ui::LabelNode l;
        l.text.text = std::move(shown);
        return add(parent, std::move(name), l);
    }
    // A progress bar with a label drawn on it.
    std::pair<ui::NodeId, ui::NodeId> add_bar(ui::NodeId parent, std::string name, std::string label) {
        ui::TextNode t;
        t.text.text = std::move(label);
        // Pushed without a parent: the bar reaches its label through fill, not through its
        // children.
        const ui::NodeId l = ui::push_node(ui, ui::make_node(t));
        ui::ProgressControl progress;
        progress.fill = l;
        return {add(parent, std::move(name), ui::ControlNode{progress}), l};
    }
    // A combo box with its button and drop-down list.
    ui::NodeId add_combo(ui::NodeId parent, std::string name) {
        // The button and the list come first because the combo stores their ids.
        const ui::NodeId button = ui::push_node(ui, ui::make_node(ui::ButtonNode{}));
        const ui::NodeId list = ui::push_node(ui, ui::make_node(ui::ListNode{}));
        return add(parent, std::move(name), ui::ControlNode{ui::ComboControl{button, list, false}});
    }
    const ui::ListNode& list_of(ui::NodeId combo) const {
        // The node must be a combo box, since both casts are dereferenced unchecked.
        return *ui::node_as<ui::ListNode>(ui.nodes[ui::control_as<ui::ComboControl>(ui.nodes[combo])->list]);
    }
    EntityPageData data() const {
        EntityPageData d{sim};
        d.raw_materials = goods;
        return d;
    }
    std::string shown(ui::NodeId id) const { return static_text(ui, id); }
    // Looks at the node's own flag; a hidden parent does not count.
    bool hidden(ui::NodeId id) const { return (ui.nodes[id].flags & ui::kHidden) != 0; }
    float value(ui::NodeId id) const { return ui::control_as<ui::ProgressControl>(ui.nodes[id])->value; }
};

}  // namespace hm::app::page_fixture

// The building pages and the create bar: one update's refresh of a store's
// page holding 60 goods and of a site's page, once their goods are read
// (each runs every update for every open window; aim under 0.05 ms), of a
// crop field's page over 64 cells once its crops are read, and opening the
// create bar of a building with four costs (each tool choice).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/ui/building_ui/construction.hpp"
#include "hm/app/ui/entity_ui/storage.hpp"
#include "hm/app/ui/select_resource_ui/select_resource.hpp"
#include "hm/formats/datagen/building_page_builders.hpp"
#include "hm/formats/datagen/create_bar_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace {

using namespace hm;

// The goods' names, the materials and the inventory items all run to this one count, so every item
// index has a material and every material has its name in the package.
constexpr std::size_t kGoods = 60;

// The bare path, without a part name: the material keys add ":resource" to it, while the goods'
// names and the create bar's costs take it as it is.
std::string good_path(std::size_t i) { return "Template\\Good" + std::to_string(i) + ".rsc"; }

std::shared_ptr<formats::ResourceIndex> pages_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::building_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::create_bar_resources()) b.add(key, std::move(bytes));
    std::vector<datagen::GoodName> goods;
    // The shown names count down while the paths count up: good 0 is "Good 60" and good 59 is
    // "Good 1", so the order by name is the reverse of the order by index.
    for (std::size_t i = 0; i < kGoods; ++i)
        goods.push_back({good_path(i), "good" + std::to_string(i), "Good " + std::to_string(kGoods - i), 1});
    for (auto& [key, bytes] : datagen::good_name_resources(goods)) b.add(key, std::move(bytes));
    return b.index();
}

struct Pages {
    ui::UiContext ui = ui::new_ui_context(pages_package());
    std::vector<game::RawMaterial> materials;
    std::vector<game::InventoryItem> items;
    sim::SimState sim;
    // Each item's first value is the index of the material pushed in the same turn, and its second
    // runs from 1 to 60, so no two items are alike.
    Pages() {
        for (std::size_t i = 0; i < kGoods; ++i) {
            materials.push_back({.key = good_path(i) + ":resource"});
            items.push_back({i, static_cast<std::int32_t>(i + 1), 0});
        }
    }
    // Hangs the element under a fresh group and returns the group's id, not the element's; the
    // page builders take that id. The element must be one that the package holds, since the result
    // of instantiating it is used without a check.
    ui::NodeId page(std::string_view element) {
        const ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
        ui.nodes[root].children.push_back(*ui::instantiate_element(ui, element));
        return root;
    }
    // One set of data serves both pages: the inventory is for the store, the construction part for
    // the site. The site is caught halfway, with 7 of 40 work done and 5 of 12 clearing left. The
    // last two numbers of its third delivery are equal and those of the other two differ, so both
    // cases are met.
    app::EntityPageData data() const {
        app::EntityPageData d{sim};
        d.raw_materials = materials;
        d.inventory = app::InventoryView{items, 1000};
        app::ConstructionInfo site;
        site.materials = std::vector<app::MaterialDelivery>{{0, 10, 3}, {1, 6, 2}, {2, 4, 4}};
        site.work_total = 40;
        site.work_done = 7;
        site.clearing_total = 12;
        site.clearing_remaining = 5;
        site.work_place_state = 1;
        d.construction = site;
        return d;
    }
};

void BM_StoragePageRefresh(benchmark::State& state) {
    Pages p;
    const ui::NodeId node = p.page(datagen::kStoragePageElement);
    auto page = *app::build_storage_page(p.ui, node, *p.ui.resources.packages);
    // Made once, outside the loop: the timed refreshes all get the same values, and the cost of
    // putting the data together stays out of the figure.
    const app::EntityPageData data = p.data();
    app::refresh_storage_page(page, p.ui, *p.ui.resources.packages, data);  // reads the goods once
    for (auto _ : state) app::refresh_storage_page(page, p.ui, *p.ui.resources.packages, data);
}
BENCHMARK(BM_StoragePageRefresh);

void BM_ConstructionPageRefresh(benchmark::State& state) {
    Pages p;
    const ui::NodeId node = p.page(datagen::kSitePageElement);
    app::ConstructionPage page = app::construction_page_new(p.ui, node);
    const app::EntityPageData data = p.data();
    app::construction_ui_refresh(page, p.ui, *p.ui.resources.packages, data);  // the fixed texts
    for (auto _ : state) app::construction_ui_refresh(page, p.ui, *p.ui.resources.packages, data);
}
BENCHMARK(BM_ConstructionPageRefresh);

// A field of 64 cells, every other one planted, among 20 known crops.
void BM_SelectResourcePageRefresh(benchmark::State& state) {
    Pages p;
    // The combo is put together by hand from a button and a list. Braces evaluate from left to
    // right, so the button is pushed before the list.
    ui::UiNode combo = ui::make_node(ui::ControlNode{ui::ComboControl{
        ui::push_node(p.ui, ui::make_node(ui::ButtonNode{})), ui::push_node(p.ui, ui::make_node(ui::ListNode{})), false}});
    // The page builder below is handed only the root, so this name and "yield" are what tells the
    // two controls apart; keep both as they are.
    combo.name = "selectResource";
    ui::ProgressControl bar;
    bar.fill = ui::push_node(p.ui, ui::make_node(ui::TextNode{}));
    ui::UiNode yield = ui::make_node(ui::ControlNode{bar});
    yield.name = "yield";
    const ui::NodeId root = ui::push_node(p.ui, ui::make_node(ui::GroupNode{}));
    // An assignment evaluates its right side first, so both pushes are done before nodes[root] is
    // looked up, and a node store that grows cannot leave a stale reference here.
    p.ui.nodes[root].children = {ui::push_node(p.ui, std::move(combo)), ui::push_node(p.ui, std::move(yield))};
    game::Town town;
    for (std::uint64_t t = 0; t < 20; ++t) {
        town.templates.push_back(game::EntityTemplate{.key = "Template\\Crop" + std::to_string(t) + ".rsc:resource"});
        town.known.push_back(t);
    }
    game::Site field;
    field.crop_field = game::CropFieldPart{};
    for (std::int32_t c = 0; c < 64; ++c) {
        game::CropFieldCell cell{.cell = c};
        if (c % 2 == 0) {
            cell.state = game::kCellPlanted;
            // The size before the push is the index that the new plant gets. Cell 0 has plant 0,
            // cell 2 has plant 1 and cell 62 has plant 31.
            cell.plant = town.placed.size();
            town.placed.push_back(game::PlacedEntity{.growth_value = 0.5f});
        }
        field.crop_field->cells.push_back(cell);
    }
    // The 32 plants hold the indices 0 to 31, so the field's id is 32 and meets none of them. It
    // has to be read before the town is moved into the simulation.
    const std::uint64_t entity = town.placed.size();
    town.sites[entity] = field;
    p.sim.town = std::move(town);
    app::SelectResourcePage page = app::build_select_resource_page(p.ui, app::kSelectCrop, root, root);
    app::select_resource_refresh(page, p.ui, *p.ui.resources.packages, p.sim, entity);  // reads the crops once
    for (auto _ : state) app::select_resource_refresh(page, p.ui, *p.ui.resources.packages, p.sim, entity);
}
BENCHMARK(BM_SelectResourcePageRefresh);

void BM_OpenCreateBar(benchmark::State& state) {
    Pages p;
    app::DialogStack dialogs = app::new_dialog_state(p.ui);
    formats::ToolbarDescription toolbar;
    toolbar.sheet = std::string(datagen::kInterfaceSheetKey);
    toolbar.sprite = "Icon";
    toolbar.title = "mill";
    formats::BuildDescription build{{}, 4, true};
    // Goods 0 to 3 with the numbers 2, 3, 4 and 5, so that the four costs differ.
    for (std::size_t i = 0; i < 4; ++i) build.materials.push_back({static_cast<std::uint32_t>(i + 2), good_path(i)});
    for (auto _ : state) {
        // Each bar is closed in the iteration that opened it, so the next one does not open over
        // it; the closing is therefore part of the time.
        auto bar = app::open_create_bar(dialogs, p.ui, *p.ui.resources.packages, toolbar, build);
        app::close_create_bar(bar, p.ui, &dialogs);
    }
}
BENCHMARK(BM_OpenCreateBar);

}  // namespace

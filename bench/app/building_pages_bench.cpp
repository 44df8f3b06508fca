// The building pages and the create bar: one update's refresh of a store's
// page holding 60 goods and of a site's page, once their goods are read
// (each runs every update for every open window; aim under 0.05 ms), and
// opening the create bar of a building with four costs (each tool choice).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/ui/building_ui/construction.hpp"
#include "hm/app/ui/entity_ui/storage.hpp"
#include "hm/formats/datagen/building_page_builders.hpp"
#include "hm/formats/datagen/create_bar_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace {

using namespace hm;

constexpr std::size_t kGoods = 60;

std::string good_path(std::size_t i) { return "Template\\Good" + std::to_string(i) + ".rsc"; }

std::shared_ptr<formats::ResourceIndex> pages_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::building_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::create_bar_resources()) b.add(key, std::move(bytes));
    std::vector<datagen::GoodName> goods;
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
    Pages() {
        for (std::size_t i = 0; i < kGoods; ++i) {
            materials.push_back({.key = good_path(i) + ":resource"});
            items.push_back({i, static_cast<std::int32_t>(i + 1), 0});
        }
    }
    ui::NodeId page(std::string_view element) {
        const ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
        ui.nodes[root].children.push_back(*ui::instantiate_element(ui, element));
        return root;
    }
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
    const ui::NodeId node = p.page("Dialog\\EntityStore.rsc:storagePage");
    auto page = *app::build_storage_page(p.ui, node, *p.ui.resources.packages);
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

void BM_OpenCreateBar(benchmark::State& state) {
    Pages p;
    app::DialogStack dialogs = app::new_dialog_state(p.ui);
    formats::ToolbarDescription toolbar;
    toolbar.sheet = std::string(datagen::kInterfaceSheetKey);
    toolbar.sprite = "Icon";
    toolbar.title = "mill";
    formats::BuildDescription build{{}, 4, true};
    for (std::size_t i = 0; i < 4; ++i) build.materials.push_back({static_cast<std::uint32_t>(i + 2), good_path(i)});
    for (auto _ : state) {
        auto bar = app::open_create_bar(dialogs, p.ui, *p.ui.resources.packages, toolbar, build);
        app::close_create_bar(bar, p.ui, &dialogs);
    }
}
BENCHMARK(BM_OpenCreateBar);

}  // namespace

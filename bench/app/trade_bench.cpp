// The trading post's page, refreshed every update while its window is open:
// 60 known goods, 60 of them kept (for sale) and a trader with 60 goods, so
// 60 rows in each table. Without a rebuild (aim under 0.05 ms an update),
// and with the trader's goods changing every update, which rebuilds the
// buy table and the order part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/ui/trade_ui/trade.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace {

using namespace hm;

// The page check in BM_TradeRefresh expects this many rows in all three tables, and the rebuilding
// benchmark wraps by it so that a changed good is still an index into the town's raw materials.
constexpr std::size_t kTradeGoods = 60;
constexpr std::uint64_t kTradePost = 3;
// The package files the texts under this key and every trade value looks its name up by it, so
// both sides must also spell the names alike: good0, good1 and so on.
constexpr const char* kTradeGoodsTable = "Dialog\\StringTable.rsc:goods";

std::shared_ptr<formats::ResourceIndex> trade_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::trade_resources()) b.add(key, std::move(bytes));
    std::vector<std::pair<std::string, std::string>> goods;
    // 37 and 60 share no factor, so the texts all differ but do not follow the order of the goods:
    // good1 reads Good 37 and good2 reads Good 14.
    for (std::size_t m = 0; m < kTradeGoods; ++m)
        goods.emplace_back("good" + std::to_string(m), "Good " + std::to_string((m * 37) % kTradeGoods));
    b.string_table(kTradeGoodsTable, goods);
    return b.index();
}

sim::SimState trading_town() {
    sim::SimState sim;
    game::Town& t = sim.town.emplace();
    formats::MerchantKind kind;
    kind.name = "trader";
    kind.full_price = 0xFFFF;
    kind.offered = 0xFFFF;
    game::TradeTemplate part;
    part.merchants = {kind};
    t.site_templates.emplace_back().trade = part;
    game::Inventory store;
    store.capacity = 100000;
    game::TradeState trade;
    trade.current_merchant = 0;
    for (std::size_t m = 0; m < kTradeGoods; ++m) {
        game::RawMaterial material;
        // One bit for each good, wrapping after sixteen: good 15 gets bit 15 and good 16 gets bit
        // 0 again.
        material.flags = 1u << (m % 16);
        t.raw_materials.push_back(material);
        game::TradeValue v;
        v.raw_material = m;
        v.value.string_table = kTradeGoodsTable;
        v.value.name = "good" + std::to_string(m);
        v.value.value = 5;
        t.trade_values.push_back(v);
        t.known_materials.push_back(m);
        store.items.push_back({m, 50, 0});
        trade.requests[m] = 10;
        trade.stock.push_back({m, 4, 80});
    }
    // The town takes copies of the store and, below, of the trade and the site, so each must be
    // filled before it is handed over.
    t.inventories.push_back(store);
    game::Site site;
    site.machine.state = 19;
    site.trade = trade;
    t.sites[kTradePost] = site;
    return sim;
}

// Members are initialised in the order they are declared: the context needs the resources and the
// page needs the context, so the order must stay.
struct TradeRig {
    std::shared_ptr<formats::ResourceIndex> resources = trade_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    sim::SimState sim = trading_town();
    app::TradePage page = app::build_trade_page(ui, *ui::instantiate_element(ui, datagen::kTradePageElement));
};

void BM_TradeRefresh(benchmark::State& state) {
    TradeRig p;
    // This refresh outside the timing fills the tables, which leaves the loop with unchanged data.
    app::trade_ui_refresh(p.page, p.ui, *p.resources, p.sim, kTradePost);
    if (p.page.storage_rows.size() != kTradeGoods || p.page.sell_rows.size() != kTradeGoods || p.page.buy_rows.size() != kTradeGoods) {
        state.SkipWithError("the page did not fill its tables");
        return;
    }
    for (auto _ : state) {
        app::trade_ui_refresh(p.page, p.ui, *p.resources, p.sim, kTradePost);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TradeRefresh)->Unit(benchmark::kMicrosecond);

void BM_TradeRefreshRebuildingTheBuyTable(benchmark::State& state) {
    TradeRig p;
    std::vector<game::TradeStockEntry>& stock = p.sim.town->sites.at(kTradePost).trade->stock;
    for (auto _ : state) {
        // The first entry's good runs from 0 to 59 and round again while its other figures stay,
        // so every update differs from the one before and the stock keeps 60 entries.
        stock.front().good = (stock.front().good + 1) % kTradeGoods;
        app::trade_ui_refresh(p.page, p.ui, *p.resources, p.sim, kTradePost);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TradeRefreshRebuildingTheBuyTable)->Unit(benchmark::kMicrosecond);

}  // namespace

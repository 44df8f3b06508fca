// Per-entity records (fruit, trackers, floors, terraforming, tombstones,
// natural flags) and the site pass: every building site's production,
// service, disaster, trade and window state into its entity's components.
#include "hm/sim/save/builders.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

Fields* entity_component(SaveContext& ctx, game::EntityId entity, std::string_view type) {
    const auto object = table_object(ctx.entities, entity);
    if (!object) return nullptr;
    const auto id = find_component_object(ctx, *object, type);
    return id ? object_fields(ctx.save, *id) : nullptr;
}

std::int32_t template_ref(SaveContext& ctx, std::optional<std::uint64_t> template_index) {
    if (!template_index) return -1;
    const auto key = template_key(ctx.town, *template_index);
    if (!key) return -1;
    return static_cast<std::int32_t>(save_resource_ref(ctx.lookup, ctx.save, *key));
}

}  // namespace

void save_small_components(SaveContext& ctx) {
    const game::Town& town = ctx.town;
    // The fruit map keeps a fruit's ripeness (`fruit.value_30`) and whether
    // it was picked this season (`fruit.flag_34`).
    for (const auto& [entity, fruit] : town.tree_fruit) {
        if (Fields* f = entity_component(ctx, entity, "FruitComponent")) {
            formats::fields_write_f32(*f, saved_path::kFruitValue30, fruit.ripeness);
            formats::fields_write_flag(*f, saved_path::kFruitFlag34, fruit.picked);
        }
    }
    for (const auto& [entity, tracker] : town.trackers) {
        std::vector<Fields> this_year = build_material_amount_list(tracker.this_year, town, ctx.save, ctx.lookup);
        std::vector<Fields> last_year = build_material_amount_list(tracker.last_year, town, ctx.save, ctx.lookup);
        if (Fields* f = entity_component(ctx, entity, "TrackerComponent")) {
            formats::fields_replace(*f, saved_path::kTrackerThisYear, SaveList{std::move(this_year)});
            formats::fields_replace(*f, saved_path::kTrackerLastYear, SaveList{std::move(last_year)});
            formats::fields_write_int(*f, saved_path::kTrackerYear, tracker.year);
        }
    }
    // An entity's floor is active while the town has its floor structure.
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        if (Fields* f = entity_component(ctx, i, "FloorComponent")) {
            formats::fields_write_flag(*f, saved_path::kFloorActive, town.town_map.floors.floor_structures.contains(i));
        }
    }
    for (const auto& [entity, record] : town.terraform_records) {
        if (Fields* f = entity_component(ctx, entity, "TerraformComponent")) {
            formats::fields_replace(*f, saved_path::kTerraformPoints, SaveList{build_point_list(record.points)});
        }
    }
    // The tombstones' time left is the cemetery timer of the tombstone.
    for (const auto& [entity, left] : town.cemetery_timers) {
        if (Fields* f = entity_component(ctx, entity, "TombstoneComponent")) {
            formats::fields_write_time(*f, saved_path::kTombstoneLeft, left);
        }
    }
    // The natural flag of a plant on a crop field is the mark it took from
    // its cell.
    for (const auto& [entity, mark] : town.natural_marks) {
        if (Fields* f = entity_component(ctx, entity, "NaturalResourceComponent")) {
            formats::fields_write_flag(*f, saved_path::kNaturalFlag2d, mark != 0);
        }
    }
}

namespace {

// A crop field's or orchard's cell as the save holds it. The town keeps a
// cell index; the save its column and row. The saved flag is the cell's
// mark (a crop field cell's layout mark, an orchard tree's harvest mark).
struct SavedCell {
    std::int32_t cell = 0;
    std::optional<game::EntityId> entity;
    bool flag = false;
};

std::vector<Fields> build_cell_list(SaveContext& ctx, std::span<const SavedCell> cells, bool fruit) {
    const std::int32_t width = std::max<std::int32_t>(ctx.town.town_map.side(), 1);
    std::vector<Fields> out;
    out.reserve(cells.size());
    for (const SavedCell& c : cells) {
        const auto object = table_object(ctx.entities, c.entity);
        const auto component = [&](std::string_view type) {
            return SavePtr{object ? find_component_object(ctx, *object, type) : std::nullopt};
        };
        Fields element{{"x", c.cell % width}, {"y", c.cell / width}, {"entity", SavePtr{object}},
                       {"resource", component("NaturalResourceComponent")}};
        if (fruit) element.push_back({"fruit", component("FruitComponent")});
        element.push_back({"flag", c.flag});
        out.push_back(std::move(element));
    }
    return out;
}

std::vector<Fields> build_field_cell_list(SaveContext& ctx, std::span<const SavedCell> cells) {
    return build_cell_list(ctx, cells, false);
}

// An orchard's trees also point at their fruit.
std::vector<Fields> build_orchard_tree_list(SaveContext& ctx, std::span<const SavedCell> cells) {
    return build_cell_list(ctx, cells, true);
}

// The window pages as the view bytes hold them.
std::vector<Fields> build_page_list(std::span<const std::uint8_t> pages) {
    std::vector<Fields> out;
    out.reserve(pages.size());
    for (const std::uint8_t p : pages) out.push_back(Fields{{"page", static_cast<std::int8_t>(p)}});
    return out;
}

// A trade good, saved by the key of the entity template it names.
SaveExt trade_good_ext(SaveContext& ctx, std::uint64_t good) {
    const game::Town& town = ctx.town;
    std::optional<std::string_view> key;
    if (good < town.trade_values.size()) key = template_key(town, town.trade_values[good].template_index);
    return SaveExt{key ? save_resource_ref(ctx.lookup, ctx.save, *key) : 0xFFFFFFFFu};
}

std::vector<Fields> build_trade_stock_list(SaveContext& ctx, std::span<const game::TradeStockEntry> stock) {
    std::vector<Fields> out;
    for (const game::TradeStockEntry& e : stock) {
        out.push_back(Fields{{"material", trade_good_ext(ctx, e.good)}, {"value_4", e.count}, {"value_8", e.price}});
    }
    return out;
}

// The requests with the `Ext` id of each material beside them, for the order
// the saved list already had.
std::vector<std::pair<std::uint32_t, Fields>> build_request_list(SaveContext& ctx,
                                                                 const std::map<std::uint64_t, std::int32_t>& requests) {
    std::vector<std::pair<std::uint32_t, Fields>> out;
    for (const auto& [material, count] : requests) {
        const auto key = raw_material_key(ctx.town, material);
        const SaveExt ext{key ? save_resource_ref(ctx.lookup, ctx.save, *key) : 0xFFFFFFFFu};
        out.emplace_back(ext.id, Fields{{"material", ext}, {"count", count}});
    }
    return out;
}

std::vector<Fields> build_merchant_list(SaveContext& ctx, std::span<const game::TradeMerchantState> merchants) {
    std::vector<Fields> out;
    for (const game::TradeMerchantState& m : merchants) {
        std::vector<std::uint32_t> goods;
        for (const std::uint64_t g : m.goods) goods.push_back(trade_good_ext(ctx, g).id);
        out.push_back(Fields{{"name", m.name},
                             {"count", static_cast<std::int32_t>(goods.size())},
                             {"materials", std::move(goods)},
                             {"value_18", m.mode}});
    }
    return out;
}

std::vector<Fields> build_trade_order_list(std::span<const game::TradeStandingOrder> orders) {
    std::vector<Fields> out;
    for (const game::TradeStandingOrder& o : orders) {
        out.push_back(Fields{{"value_0", o.class_mask},
                             {"value_8", o.amount},
                             {"value_4", static_cast<std::int32_t>(o.position)}});
    }
    return out;
}

// The trade part of a trading post. The stock and the merchants name trade
// goods (entries of the town's goods table), saved by the key of the entity
// template each good names; the requests name raw materials, saved by the
// material's key. A stock entry's `value_4` is its count and `value_8` its
// price per unit, as the loader reads them. Its standing
// orders are the saved orders (class mask, position, amount as `value_0`,
// `value_4`, `value_8`).
void save_trade(SaveContext& ctx, game::EntityId entity, const game::TradeState& trade) {
    // The lists are built in this order: a resource that the save does not
    // name yet gets the next `Ext` id when it is first met.
    std::vector<Fields> stock = build_trade_stock_list(ctx, trade.stock);
    std::vector<std::pair<std::uint32_t, Fields>> requests = build_request_list(ctx, trade.requests);
    Fields* f = entity_component(ctx, entity, "TradeComponent");
    std::vector<std::uint32_t> previous;
    if (f != nullptr) {
        const SaveValue* stored = formats::fields_find_path(*f, saved_path::kTradeRequests);
        if (const auto* list = stored != nullptr ? std::get_if<SaveList>(stored) : nullptr) {
            previous = collect_ext_field(list->items, "material");
        }
    }
    std::vector<Fields> ordered = sort_by_previous_ids(std::move(requests), previous);
    std::vector<Fields> merchants = build_merchant_list(ctx, trade.merchants);
    std::vector<Fields> orders = build_trade_order_list(trade.orders);
    const SavePtr merchant = table_ref(ctx.entities, trade.merchant);
    if (f == nullptr) return;
    formats::fields_replace(*f, saved_path::kTradeStock, SaveList{std::move(stock)});
    formats::fields_write_int(*f, saved_path::kTradeValue2c, trade.current_merchant);
    formats::fields_replace(*f, saved_path::kTradeRequests, SaveList{std::move(ordered)});
    formats::fields_replace(*f, saved_path::kTradeMerchants, SaveList{std::move(merchants)});
    formats::fields_replace(*f, saved_path::kTradeOrders, SaveList{std::move(orders)});
    formats::fields_write_int(*f, saved_path::kTradeValue28, trade.mode);
    formats::fields_write_time(*f, saved_path::kTradeTime78, trade.visit_time);
    formats::fields_write_flag(*f, saved_path::kTradeFlag71, trade.held);
    formats::fields_replace(*f, saved_path::kTradeMerchant, merchant);
    formats::fields_write_flag(*f, saved_path::kTradeFlag70, trade.flag_70 != 0);
}

void save_site(SaveContext& ctx, game::EntityId entity, const game::Site& site) {
    const auto object = table_object(ctx.entities, entity);
    if (!object) return;
    const auto component = [&](std::string_view type) -> Fields* {
        const auto id = find_component_object(ctx, *object, type);
        return id ? object_fields(ctx.save, *id) : nullptr;
    };
    // Template references first: they enter the save's names even where the
    // component that holds them is missing.
    const std::int32_t crop = site.crop_field ? template_ref(ctx, site.crop_field->crop) : -1;
    const std::int32_t tree = site.orchard ? template_ref(ctx, site.orchard->tree) : -1;
    const std::int32_t rebuild = site.demolition ? template_ref(ctx, site.demolition->rebuild_template) : -1;

    // The production part's `done` byte is the producer's disabled switch.
    if (site.consume_produce) {
        for (const char* type : {"ConsumeProduceComponent", "FishingComponent", "ForesterComponent",
                                 "HerbalistComponent", "HuntComponent", "MarketComponent"}) {
            if (Fields* f = component(type)) formats::fields_write_flag(*f, saved_path::kProduceDisabled, site.consume_produce->done != 0);
        }
        if (Fields* f = component("ConsumeProduceComponent")) {
            const game::ProductionPart& p = *site.consume_produce;
            formats::fields_write_int(*f, saved_path::kConsumeProduceSelector, p.selector);
            formats::fields_write_int(*f, saved_path::kConsumeProduceWeightCount, static_cast<std::int32_t>(p.weights.size()));
            formats::fields_replace(*f, saved_path::kConsumeProduceWeights, p.weights);
            formats::fields_write_int(*f, saved_path::kConsumeProduceProduced, p.produced);
        }
    }
    // A forester part is present unless its plant switch holds 2.
    if (site.forester_plant != 2) {
        if (Fields* f = component("ForesterComponent")) {
            formats::fields_write_flag(*f, saved_path::kForesterPlant, site.forester_plant != 0);
            formats::fields_write_flag(*f, saved_path::kForesterCut, site.forester_cut);
        }
    }
    if (site.hunt_time) {
        if (Fields* f = component("HuntComponent")) formats::fields_write_time(*f, saved_path::kHuntTime50, *site.hunt_time);
    }
    // A fishing part is present unless its marker holds 2.
    if (site.fishing_marker != 2) {
        if (Fields* f = component("FishingComponent")) {
            formats::fields_write_flag(*f, saved_path::kFishingFlag50, site.fishing_marker != 0);
            formats::fields_write_f32(*f, saved_path::kFishingValue54, site.fishing_value);
        }
    }
    std::vector<Fields> field_cells, orchard_trees;
    if (site.crop_field) {
        std::vector<SavedCell> cells;
        for (const game::CropFieldCell& c : site.crop_field->cells) cells.push_back({c.cell, c.plant, c.mark != 0});
        field_cells = build_field_cell_list(ctx, cells);
    }
    if (site.orchard) {
        std::vector<SavedCell> cells;
        for (const game::OrchardTree& t : site.orchard->trees) cells.push_back({t.cell, t.tree, t.harvest_mark != 0});
        orchard_trees = build_orchard_tree_list(ctx, cells);
    }
    if (site.crop_field) {
        if (Fields* f = component("CropFieldComponent")) {
            formats::fields_write_flag(*f, saved_path::kFieldFlag48, site.crop_field->flag_48 != 0);
            formats::fields_write_flag(*f, saved_path::kFieldFlag49, site.crop_field->flag_49 != 0);
            formats::fields_write_int(*f, saved_path::kFieldCrop, crop);
            formats::fields_replace(*f, saved_path::kFieldCells, SaveList{std::move(field_cells)});
        }
    }
    if (site.orchard) {
        if (Fields* f = component("OrchardComponent")) {
            formats::fields_write_flag(*f, saved_path::kOrchardFlag48, site.orchard->flag_48 != 0);
            formats::fields_write_int(*f, saved_path::kOrchardValue4c, static_cast<std::int32_t>(site.orchard->value_4c));
            formats::fields_write_int(*f, saved_path::kOrchardTree, tree);
            formats::fields_replace(*f, saved_path::kOrchardTrees, SaveList{std::move(orchard_trees)});
        }
    }

    if (site.pickup) {
        if (Fields* f = component("AutoPickupComponent")) {
            formats::fields_write_flag(*f, saved_path::kPickupOn, site.pickup->on != 0);
            formats::fields_write_int(*f, saved_path::kPickupCellCount, static_cast<std::int32_t>(site.pickup->cells.size()));
            std::vector<std::uint32_t> cells(site.pickup->cells.begin(), site.pickup->cells.end());
            formats::fields_replace(*f, saved_path::kPickupCells, std::move(cells));
        }
    }
    // A site has a multi-object part while it keeps a stage count.
    if (site.stages) {
        if (Fields* f = component("MultiObjectComponent")) {
            std::vector<std::optional<std::uint32_t>> parts;
            for (const game::EntityId p : site.parts) parts.push_back(table_object(ctx.entities, p));
            SaveValue* stored = formats::fields_get_path(*f, saved_path::kMultiParts);
            if (stored != nullptr) *stored = keep_previous_order(stored, SaveList{build_reference_list(parts, "part")});
            formats::fields_write_int(*f, saved_path::kMultiStages, *site.stages);
        }
    }
    if (Fields* f = component("HappinessComponent")) {
        formats::fields_write_flag(*f, saved_path::kHappinessRegistered, site.happiness_registered);
    }
    if (Fields* f = component("CemeteryComponent")) {
        formats::fields_write_int(*f, saved_path::kCemeteryCount, static_cast<std::int32_t>(site.graves.size()));
        formats::fields_replace(*f, saved_path::kCemeteryGraves, std::vector<std::uint32_t>(site.graves.begin(), site.graves.end()));
    }
    // The town's disease part names no disease template: `disease.disease`
    // stays as saved.
    if (site.disease) {
        if (Fields* f = component("DiseaseComponent")) {
            formats::fields_write_time(*f, saved_path::kDiseaseTime28, site.disease->check_clock);
            formats::fields_write_time(*f, saved_path::kDiseaseTime30, site.disease->infection);
            formats::fields_write_time(*f, saved_path::kDiseaseTime38, site.disease->kill_clock);
            formats::fields_write_time(*f, saved_path::kDiseaseTime40, site.disease->spread_clock);
            formats::fields_write_int(*f, saved_path::kDiseaseValue48, site.disease->livestock);
        }
    }
    if (site.demolition) {
        if (Fields* f = component("DestroyComponent")) {
            formats::fields_write_int(*f, saved_path::kDestroyCount, site.demolition->count);
            formats::fields_write_int(*f, saved_path::kDestroyTarget, site.demolition->target);
            formats::fields_write_flag(*f, saved_path::kDestroyRefund, site.demolition->refund);
            formats::fields_write_int(*f, saved_path::kDestroyRebuild, rebuild);
            formats::fields_write_flag(*f, saved_path::kDestroyDamaged, site.demolition->damaged);
            formats::fields_write_time(*f, saved_path::kDestroyTime, site.demolition->time);
        }
    }
    if (site.fire) {
        if (Fields* f = component("FireComponent")) {
            formats::fields_write_time(*f, saved_path::kFireBurn, site.fire->burn_left);
            formats::fields_write_time(*f, saved_path::kFireSpread, site.fire->spread_timer);
            formats::fields_write_int(*f, saved_path::kFireBuckets, site.fire->doses);
            formats::fields_write_int(*f, saved_path::kFireValue2c, site.fire->doses_at_spread);
        }
    }
    if (site.immigration) {
        if (Fields* f = component("ImmigrationComponent")) {
            formats::fields_write_int(*f, saved_path::kImmigrationValue50, static_cast<std::int32_t>(site.immigration->value_50));
            formats::fields_write_time(*f, saved_path::kImmigrationTime48, site.immigration->time_48);
            // The wave still under way: the hall sends no other while one of it is listed.
            std::vector<std::optional<std::uint32_t>> nomads;
            for (const game::EntityId n : site.immigration->newcomers) nomads.push_back(table_object(ctx.entities, n));
            formats::fields_replace(*f, saved_path::kImmigrationNomads, SaveList{build_reference_list(nomads, "entity")});
        }
    }
    if (site.trade) save_trade(ctx, entity, *site.trade);
    // The window pages are the site's view bytes.
    if (!site.view_bytes.empty()) {
        if (Fields* f = component("UIComponent")) {
            formats::fields_replace(*f, saved_path::kUiPages, SaveList{build_page_list(site.view_bytes)});
        }
    }
}

}  // namespace

void save_sites(SaveContext& ctx) {
    for (const auto& [entity, site] : ctx.town.sites) save_site(ctx, entity, site);
}

}  // namespace hm::sim

// The producers pass of a town load: the per-entity records outside the
// sites (fruit, trackers, floors, terraforming, tombstones), every site's
// producer, field, service, disaster, trade and window state, and the flag of
// the plants on crop fields.
#include <algorithm>
#include <set>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/value_lists.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// Carries saved component state onto entities and sites that are already in the town.
// load_producers walks the saved entities, finds each one's game id in the load's entity map, and
// hands it to load_entity_records and, if a site stands under that id, to load_site. Most site
// state is written only into parts the site already has, so placement and sites must come first.
// One ProducerLoad is shared by the whole pass and tallies what had to be dropped. Plants are
// flagged last, because they are found through the crop field cells restored here.
constexpr std::string_view kProducersTarget = "hollenmark_sim::town::load::producers";

// Holds references to the load and the town, so it must not outlive them. The helpers take it by
// reference so that their counts add up in one tally.
struct ProducerLoad {
    TownLoad& load;
    game::Town& town;
    // Component class (or dropped value) -> count, for the warn line.
    std::map<std::string, std::uint64_t> not_restored;

    // Null means that the entity was saved without this component; callers test for it and leave
    // the matching state alone.
    const Fields* fields(const formats::SavedObject& entity, std::string_view type) const {
        const formats::SavedObject* c = load.component(entity, type);
        return c != nullptr ? &c->fields : nullptr;
    }
    // Accepts null fields, so the result of fields() can be passed straight in. The result is
    // empty when the component or its name is missing; otherwise the name is turned into a key and
    // interned, which gives the template index.
    std::optional<std::uint64_t> template_at(const Fields* f, std::string_view path) const {
        if (f == nullptr) return std::nullopt;
        const std::string* name = read_text_field(load.save, *f, path);
        if (name == nullptr) return std::nullopt;
        return intern_template(load.interning, resource_path_key(*name));
    }
    std::int32_t width() const { return town.town_map.side(); }
    // A cell index from the save that lies on the map.
    bool on_map(std::int64_t cell) const {
        // The product is taken in 64 bits so that a large side cannot overflow. With a side of
        // 100, cells 0 to 9999 pass and 10000 fails.
        return cell >= 0 && cell < static_cast<std::int64_t>(width()) * width();
    }
};

std::vector<std::pair<std::uint64_t, std::int32_t>> tracker_lines(ProducerLoad& p, const Fields& f, std::string_view path) {
    return read_material_amounts(read_list_field(f, path), p.load.save, p.load.interning);
}

// The template floor of a placed entity, stamped the way a finished
// structure registers the floors of its parts.
void apply_template_floor(game::Town& town, game::EntityId e) {
    // The entity must already be placed and its template loaded, since the floor is worked out
    // from both.
    const game::PlacedEntity& p = loaded_at(town.placed, e);
    const game::EntityTemplate& t = loaded_at(town.templates, p.template_index);
    game::register_template_floor(town.town_map.floors, town.town_map.side(), e, p, t);
}

// Restores the records kept per entity rather than per site. Each component is handled on its own,
// and one that is absent writes nothing. A record that already exists under this id is
// overwritten.
void load_entity_records(ProducerLoad& p, game::EntityId e, const formats::SavedObject& entity) {
    game::Town& town = p.town;
    if (const Fields* f = p.fields(entity, "FruitComponent")) {
        game::FruitState& fruit = town.tree_fruit[e];
        // A missing ripeness reads as 0 and a missing picked flag as false, so a sparse record
        // still gives a defined state.
        fruit.ripeness = formats::fields_read_f32(*f, saved_path::kFruitValue30, 0.0f);
        fruit.picked = read_bool_field(*f, saved_path::kFruitFlag34).value_or(false);
    }
    if (const Fields* f = p.fields(entity, "TrackerComponent")) {
        game::TrackerEntry tracker;
        tracker.this_year = tracker_lines(p, *f, saved_path::kTrackerThisYear);
        tracker.last_year = tracker_lines(p, *f, saved_path::kTrackerLastYear);
        tracker.year = read_int_field(*f, saved_path::kTrackerYear);
        town.trackers.insert_or_assign(e, std::move(tracker));
    }
    if (const Fields* f = p.fields(entity, "FloorComponent")) {
        // The floor itself comes from the template; the save only says whether it is active. A
        // missing flag counts as inactive and stamps nothing.
        if (read_bool_field(*f, saved_path::kFloorActive).value_or(false)) apply_template_floor(town, e);
    }
    if (const Fields* f = p.fields(entity, "TerraformComponent")) {
        // Only the points come from the save; the record's second member starts empty.
        town.terraform_records.insert_or_assign(
            e, game::TerraformRecord{terraform_point_list(read_list_field(*f, saved_path::kTerraformPoints)), {}});
    }
    if (const Fields* f = p.fields(entity, "TombstoneComponent"))
        town.cemetery_timers.insert_or_assign(e, formats::fields_read_time(*f, saved_path::kTombstoneLeft));
}

// Builds the whole trade state as a value without touching a site; load_site stores it at its end.
// Material names go through the load's interning and the merchant reference through its entity
// map, so the result holds the running town's ids.
game::TradeState read_trade(ProducerLoad& p, const Fields& f) {
    const LoadedSave& save = p.load.save;
    const LoadInterning& interning = p.load.interning;
    game::TradeState trade;
    trade.merchant = resolve_entity_ref(save, p.load.entities, read_ref(f, saved_path::kTradeMerchant));
    for (MerchantEntry& m : read_merchants(read_list_field(f, saved_path::kTradeMerchants), save, interning))
        trade.merchants.push_back({std::move(m.name), std::move(m.materials), m.value_18});
    for (const auto& [mask, position, amount] : read_trade_orders(read_list_field(f, saved_path::kTradeOrders)))
        trade.orders.push_back({static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(position), amount});
    for (const TradeStockItem& s : read_trade_stock(read_list_field(f, saved_path::kTradeStock), save, interning))
        trade.stock.push_back({s.kind, s.value_8, s.value_4});
    // A material named twice keeps its later amount.
    for (const auto& [material, amount] : read_trade_requests(read_list_field(f, saved_path::kTradeRequests), save, interning))
        trade.requests.insert_or_assign(material, amount);
    trade.visit_time = formats::fields_read_time(f, saved_path::kTradeTime78);
    trade.mode = read_int_field(f, saved_path::kTradeValue28);
    trade.current_merchant = read_int_field(f, saved_path::kTradeValue2c);
    trade.flag_70 = read_bool_field(f, saved_path::kTradeFlag70).value_or(false) ? 1 : 0;
    trade.held = read_bool_field(f, saved_path::kTradeFlag71).value_or(false);
    return trade;
}

// The cells of a crop field or an orchard that lie on the map; the others
// are dropped and counted under `path`.
template <class Cell, class Make>
std::vector<Cell> field_cells(ProducerLoad& p, const Fields& f, std::string_view path, Make make) {
    // The caller's make turns each kept cell into the crop or orchard type, so both share one
    // bounds check and one count.
    std::vector<Cell> out;
    const std::int32_t w = p.width();
    for (const SavedFieldCell& c : read_field_cells(read_list_field(f, path), p.load.save, p.load.entities)) {
        // Both coordinates are tested before they are joined into an index. On a map of side 100,
        // x = -1 and y = 1 would give 99, which looks valid but is a cell in another row.
        if (c.x < 0 || c.y < 0 || c.x >= w || c.y >= w) {
            ++p.not_restored[std::string(path) + " (off the map)"];
            continue;
        }
        // Cells are numbered row by row: x = 3, y = 2 on a side of 100 becomes 203.
        out.push_back(make(c.x + c.y * w, c));
    }
    return out;
}

// A number list of cells (U32s); cells off the map are dropped and counted.
std::vector<std::int32_t> cell_numbers(ProducerLoad& p, const Fields& f, std::string_view path) {
    std::vector<std::int32_t> out;
    for (const std::uint32_t cell : u32s_at(f, path)) {
        // The unsigned number is widened to 64 bits for the test, so a huge value is seen as too
        // large. Narrowing first could turn it negative; after the test it fits a signed 32-bit
        // index.
        if (!p.on_map(cell)) {
            ++p.not_restored[std::string(path) + " (off the map)"];
            continue;
        }
        out.push_back(static_cast<std::int32_t>(cell));
    }
    return out;
}

// Reads shared values and template names first, then fills the site part by part. Where a part is
// optional, both the saved component and the part must be there; this function does not create the
// part from the component, except for the trade state.
void load_site(ProducerLoad& p, game::Site& s, const formats::SavedObject& entity) {
    const auto c = [&](std::string_view type) { return p.fields(entity, type); };
    std::optional<bool> disabled;
    // The first of these components found decides, in the order listed, and the rest are not
    // looked at. If it lacks the flag, the value is false; if none is present, the value stays
    // empty, which is different.
    for (const char* type : {"ResourceProduceComponent", "ConsumeProduceComponent", "FishingComponent",
                             "ForesterComponent", "HerbalistComponent", "HuntComponent", "MarketComponent"}) {
        if (const Fields* f = c(type)) {
            disabled = read_bool_field(*f, saved_path::kProduceDisabled).value_or(false);
            break;
        }
    }
    // The names are interned before anyone checks whether the site has the matching part. Moving
    // these reads into the checks below would leave some templates without an entry.
    const std::optional<std::uint64_t> crop = p.template_at(c("CropFieldComponent"), saved_path::kFieldCrop);
    const std::optional<std::uint64_t> tree = p.template_at(c("OrchardComponent"), saved_path::kOrchardTree);
    const std::optional<std::uint64_t> rebuild = p.template_at(c("DestroyComponent"), saved_path::kDestroyRebuild);
    // The town's disease part names no disease: the template is interned
    // and its index dropped.
    (void)p.template_at(c("DiseaseComponent"), saved_path::kDiseaseDisease);
    std::optional<game::TradeState> trade;
    if (const Fields* f = c("TradeComponent")) trade = read_trade(p, *f);
    if (const Fields* f = c("UIComponent")) {
        // The saved pages replace the present ones, so the list is emptied first; a site without
        // the component keeps its bytes.
        s.view_bytes.clear();
        for (const std::int8_t page : page_list(read_list_field(*f, saved_path::kUiPages)))
            s.view_bytes.push_back(static_cast<std::uint8_t>(page));
    }
    if (s.consume_produce) {
        game::ProductionPart& production = *s.consume_produce;
        // An empty value leaves done as it was, while a saved false resets it to 0.
        if (disabled) production.done = *disabled ? 1 : 0;
        if (const Fields* f = c("ConsumeProduceComponent")) {
            // Only the low 8 bits are kept, so 257 would become 1.
            production.selector = static_cast<std::uint8_t>(read_int_field(*f, saved_path::kConsumeProduceSelector));
            const SaveValue* weights = formats::fields_find_path(*f, saved_path::kConsumeProduceWeights);
            // The weights change only if the saved value really is a list of floats. List and
            // count are set together so that the count matches the list's length.
            if (const auto* w = weights != nullptr ? std::get_if<std::vector<float>>(weights) : nullptr) {
                production.weights = *w;
                production.weight_count = static_cast<std::int32_t>(w->size());
            }
            production.produced = read_int_field(*f, saved_path::kConsumeProduceProduced);
        }
    }
    // A forester or fishing part is there unless its switch holds 2.
    if (const Fields* f = c("ForesterComponent"); f != nullptr && s.forester_plant != 2) {
        // Only 0 or 1 is written here, so loading cannot turn a present part into an absent one.
        s.forester_plant = read_bool_field(*f, saved_path::kForesterPlant).value_or(false) ? 1 : 0;
        s.forester_cut = read_bool_field(*f, saved_path::kForesterCut).value_or(false);
    }
    if (const Fields* f = c("HuntComponent")) s.hunt_time = formats::fields_read_time(*f, saved_path::kHuntTime50);
    if (const Fields* f = c("FishingComponent"); f != nullptr && s.fishing_marker != 2) {
        s.fishing_marker = read_bool_field(*f, saved_path::kFishingFlag50).value_or(false) ? 1 : 0;
        s.fishing_value = formats::fields_read_f32(*f, saved_path::kFishingValue54, 0.0f);
    }
    if (const Fields* f = c("CropFieldComponent"); f != nullptr && s.crop_field) {
        s.crop_field->flag_48 = read_bool_field(*f, saved_path::kFieldFlag48).value_or(false) ? 1 : 0;
        s.crop_field->flag_49 = read_bool_field(*f, saved_path::kFieldFlag49).value_or(false) ? 1 : 0;
        s.crop_field->crop = crop;
        // The saved entity reference travels with its cell; these cells are what the plant pass in
        // load_producers later collects.
        s.crop_field->cells = field_cells<game::CropFieldCell>(p, *f, saved_path::kFieldCells, [](std::int32_t cell, const SavedFieldCell& saved) {
            return game::CropFieldCell{cell, 0, saved.entity, static_cast<std::uint8_t>(saved.flag ? 1 : 0)};
        });
    }
    if (const Fields* f = c("OrchardComponent"); f != nullptr && s.orchard) {
        s.orchard->flag_48 = read_bool_field(*f, saved_path::kOrchardFlag48).value_or(false) ? 1 : 0;
        s.orchard->value_4c = static_cast<std::uint32_t>(read_int_field(*f, saved_path::kOrchardValue4c));
        s.orchard->tree = tree;
        s.orchard->trees = field_cells<game::OrchardTree>(p, *f, saved_path::kOrchardTrees, [](std::int32_t cell, const SavedFieldCell& saved) {
            return game::OrchardTree{cell, 0, saved.entity, static_cast<std::uint8_t>(saved.flag ? 1 : 0)};
        });
    }
    // The part must exist already; its cells are replaced as a whole by those that lie on the map.
    if (const Fields* f = c("AutoPickupComponent"); f != nullptr && s.pickup) {
        s.pickup->on = read_bool_field(*f, saved_path::kPickupOn).value_or(false) ? 1 : 0;
        s.pickup->cells = cell_numbers(p, *f, saved_path::kPickupCells);
    }
    // Parts and stages belong to the site itself, so no optional part is checked.
    if (const Fields* f = c("MultiObjectComponent")) {
        s.parts = read_part_refs(read_list_field(*f, saved_path::kMultiParts), p.load.save, p.load.entities);
        s.stages = read_int_field(*f, saved_path::kMultiStages);
    }
    if (const Fields* f = c("HappinessComponent"))
        s.happiness_registered = read_bool_field(*f, saved_path::kHappinessRegistered).value_or(false);
    if (const Fields* f = c("CemeteryComponent")) s.graves = cell_numbers(p, *f, saved_path::kCemeteryGraves);
    if (const Fields* f = c("DiseaseComponent"); f != nullptr && s.disease) {
        s.disease->check_clock = formats::fields_read_time(*f, saved_path::kDiseaseTime28);
        s.disease->infection = formats::fields_read_time(*f, saved_path::kDiseaseTime30);
        s.disease->kill_clock = formats::fields_read_time(*f, saved_path::kDiseaseTime38);
        s.disease->spread_clock = formats::fields_read_time(*f, saved_path::kDiseaseTime40);
        // Any nonzero number becomes 1; 5 and -1 both do.
        s.disease->livestock = read_int_field(*f, saved_path::kDiseaseValue48) != 0 ? 1 : 0;
    }
    if (const Fields* f = c("DestroyComponent"); f != nullptr && s.demolition) {
        s.demolition->count = read_int_field(*f, saved_path::kDestroyCount);
        s.demolition->target = read_int_field(*f, saved_path::kDestroyTarget);
        s.demolition->refund = read_bool_field(*f, saved_path::kDestroyRefund).value_or(false);
        s.demolition->rebuild_template = rebuild;
        s.demolition->damaged = read_bool_field(*f, saved_path::kDestroyDamaged).value_or(false);
        s.demolition->time = formats::fields_read_time(*f, saved_path::kDestroyTime);
        // Taken from the flag just read, so this line must stay after it.
        s.demolition->damaged_copy = s.demolition->damaged;
    }
    if (const Fields* f = c("FireComponent"); f != nullptr && s.fire) {
        s.fire->burn_left = formats::fields_read_time(*f, saved_path::kFireBurn);
        s.fire->spread_timer = formats::fields_read_time(*f, saved_path::kFireSpread);
        s.fire->doses = read_int_field(*f, saved_path::kFireBuckets);
        s.fire->doses_at_spread = read_int_field(*f, saved_path::kFireValue2c);
    }
    if (const Fields* f = c("ImmigrationComponent"); f != nullptr && s.immigration) {
        s.immigration->value_50 = static_cast<std::uint32_t>(read_int_field(*f, saved_path::kImmigrationValue50));
        s.immigration->time_48 = formats::fields_read_time(*f, saved_path::kImmigrationTime48);
        // The saved references are resolved through the entity map, so the newcomers must have
        // been placed before this pass.
        s.immigration->newcomers =
            read_entity_refs(read_list_field(*f, saved_path::kImmigrationNomads), p.load.save, p.load.entities);
    }
    // Without a trade component the site keeps the trade state it had.
    if (trade) s.trade = std::move(*trade);
}

}  // namespace

// Runs in three steps: trade goods, records and sites, then plant flags. Placement must have
// filled the entity map and the town's sites beforehand.
void load_producers(TownLoad& load, game::Town& town, const TownModelCalls& model) {
    ProducerLoad p{load, town, {}};
    // One trade component anywhere is enough to load the goods, and the break keeps that to a
    // single call. It happens before any site's trade state is restored.
    for (const SavedEntity& saved : load.saved_entities()) {
        if (load.component(*saved.object, "TradeComponent") == nullptr) continue;
        // The call may be unset, in which case the goods are skipped.
        if (model.load_trade_goods) model.load_trade_goods(town);
        break;
    }
    for (const SavedEntity& saved : load.saved_entities()) {
        const auto placed = load.entities.find(saved.id);
        // A saved entity that was not placed has no game id to write to, so it is passed over.
        if (placed == load.entities.end()) continue;
        const game::EntityId e = placed->second;
        load_entity_records(p, e, *saved.object);
        if (const auto site = town.sites.find(e); site != town.sites.end()) load_site(p, site->second, *saved.object);
    }

    // This needs the cells of every site, so it waits until the loop above has finished. A field
    // and its plants may come in any order in the save.
    const std::vector<game::EntityId> listed = collect_crop_plants(town.sites);
    // The set makes the lookup for each saved entity cheap and folds duplicates.
    const std::set<game::EntityId> plants(listed.begin(), listed.end());
    for (const SavedEntity& saved : load.saved_entities()) {
        const auto placed = load.entities.find(saved.id);
        if (placed == load.entities.end()) continue;
        if (!plants.contains(placed->second)) continue;
        const Fields* f = p.fields(*saved.object, "NaturalResourceComponent");
        if (f == nullptr) continue;
        // A plant with the component but no flag is recorded as 0; one without the component gets
        // no entry from here.
        const bool marked = read_bool_field(*f, saved_path::kNaturalFlag2d).value_or(false);
        town.natural_marks.insert_or_assign(placed->second, marked ? 1 : 0);
    }

    // Drops are reported once for the whole town: three cells lost from the same list make one
    // entry with a count of 3.
    if (!p.not_restored.empty()) {
        const auto& log = HM_LOGGER(kProducersTarget);
        HM_LOG(log, warn, "components not restored yet: {}", not_restored_text(p.not_restored));
    }
}

}  // namespace hm::sim

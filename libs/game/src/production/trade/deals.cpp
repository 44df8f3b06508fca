// The trading post's two deals: the automatic one by its standing orders and
// the player's exchange. Both pay in goods at the current merchant's prices.
#include <algorithm>
#include <limits>
#include <map>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/production/trade/trade.hpp"

namespace hm::game {

namespace {

// Carries out trade between a post's storage and its current merchant, with goods as the only
// payment. The automatic deal works through the standing orders one by one, buying from the
// merchant's stock and then handing over stored goods until the price is met. The player's
// exchange receives finished lists, checks them completely and only then changes storage and
// stock. Both use the same price lookup, add what is given away to the town's statistics and raise
// the town's trade peak through the post's visitor data.
std::span<const formats::MerchantKind> merchants_of(const Town& town, const Site& site) {
    const SiteTemplate& st = site_template_of(town, site);
    if (!st.trade) return {};
    return st.trade->merchants;
}

const RawMaterial& material_at(const Town& town, std::uint64_t material) {
    HM_ASSERT(material < town.raw_materials.size(), "raw material index outside the list");
    return town.raw_materials[material];
}

// Counts goods the town gives away. Materials whose flags name no category are left out, and the
// counter stops at its limit instead of wrapping.
void count_category(Town& town, std::uint64_t material, std::int32_t n) {
    const auto category = formats::material_category_of_flags(material_at(town, material).flags);
    if (!category) return;
    auto& counter = town.statistics.by_category[static_cast<std::size_t>(*category)];
    counter = core::saturating_add(counter, n);
}

void add_trade_value(Town& town, std::int64_t value) {
    // Added in 64 bits and then clamped, so a very large exchange leaves the statistic at the
    // 32-bit limit and does not wrap.
    const std::int64_t sum = static_cast<std::int64_t>(town.statistics.trade_value) + value;
    town.statistics.trade_value = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void note_changed(std::vector<std::uint64_t>& set, std::uint64_t value) {
    // Keeps the list free of duplicates by a linear search, in order of first appearance.
    if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
}

// Adds to the first item of the material or appends a new one, and marks the material as known to
// the town. Appending can move the items, so references into the storage must not be held across
// this call.
void store_goods(Town& town, Inventory& storage, std::uint64_t material, std::int32_t n) {
    const auto it = std::find_if(storage.items.begin(), storage.items.end(),
                                 [&](const InventoryItem& item) { return item.material == material; });
    if (it != storage.items.end())
        it->count = core::saturating_add(it->count, n);
    else
        storage.items.push_back({material, n, 0});
    note_changed(town.known_materials, material);
}

Inventory& storage_of(Town& town, const Site& site) {
    HM_ASSERT(site.inventory < town.inventories.size(), "inventory index outside the list");
    return town.inventories[site.inventory];
}

void trade_refuse(EntityId post, std::string_view reason) {
    const auto& log = HM_LOGGER(kTradeLogTarget);
    HM_LOG(log, warn, "exchange at trading post {} refused: {}", post, reason);
}

}  // namespace

// What the current merchant pays for one unit, from the first trade value listed for the material.
// A material without a trade value or without a merchant price yields 0, which the automatic deal
// takes as not accepted for payment.
std::int32_t unit_price(const Town& town, const TradeState& trade, std::span<const formats::MerchantKind> merchants,
                        std::uint64_t material) {
    std::optional<std::int32_t> base;
    for (const TradeValue& v : town.trade_values) {
        if (v.raw_material && *v.raw_material == material) {
            base = v.value.value;
            break;
        }
    }
    if (!base) return 0;
    return formats::merchant_price(merchants, trade.current_merchant, *base, material_at(town, material).flags)
        .value_or(0);
}

// Both peaks can only rise here, and each on its own, so the risk and the time may come from
// different posts.
void note_trading_post(TownContext& ctx, EntityId post) {
    const Site* site = find_site(ctx, post);
    if (site == nullptr) return;
    const auto& visitors = site_template_of(ctx, *site).trade_visitors;
    if (!visitors) return;
    TradePeak& peak = ctx.town.trade_peak;
    peak.risk = std::max(peak.risk, visitors->risk);
    peak.time = std::max(peak.time, formats::months_to_micros(static_cast<float>(visitors->months)));
}

void trade_deal(TownContext& ctx, EntityId post) {
    Town& town = ctx.town;
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    note_trading_post(ctx, post);
    TradeState& trade = *site->trade;
    Inventory& storage = storage_of(town, *site);
    const auto merchants = merchants_of(town, *site);

    // Space taken in the storage, as count times unit size. It is kept up to date through buying
    // and paying, so one order's payment makes room for the next.
    std::int64_t used = 0;
    for (const InventoryItem& item : storage.items)
        used += static_cast<std::int64_t>(item.count) * material_at(town, item.material).unit_size;
    const std::int64_t capacity = storage.capacity;
    // Purchases are collected here and stored after the last order. Goods bought for one order
    // therefore cannot be handed over as payment for another.
    std::map<std::uint64_t, std::int32_t> bought_goods;

    for (std::size_t o = 0; o < trade.orders.size(); ++o) {
        const std::int32_t amount = trade.orders[o].amount;
        const std::uint32_t mask = trade.orders[o].class_mask;
        if (amount == 0) continue;
        // Worked out again for each order, because earlier ones have already spent part of the
        // goods. Reserved units are not counted.
        std::int64_t budget = 0;
        for (const InventoryItem& item : storage.items)
            budget += static_cast<std::int64_t>(unit_price(town, trade, merchants, item.material)) *
                      (static_cast<std::int64_t>(item.count) - item.reserved);

        std::vector<std::size_t> candidates;
        std::int64_t available = 0;
        for (std::size_t i = 0; i < trade.stock.size(); ++i) {
            const auto good = trade_good(town, trade.stock[i].good);
            // Only raw materials can fill a standing order. Other kinds of goods, such as animals,
            // are left to the player's exchange.
            if (!good || good->kind != 1) continue;
            if (!formats::flags_match(material_at(town, good->raw_material).flags, mask)) continue;
            candidates.push_back(i);
            available += trade.stock[i].count;
        }

        std::int64_t price_total = 0;
        if (!candidates.empty()) {
            std::int64_t spent = 0;
            std::int64_t bought = 0;
            std::size_t at = 0;
            // `available` only shrinks by what is bought, so the walk ends.
            while (bought < amount && spent < budget && bought < available) {
                // Takes one unit per turn from each candidate in rotation, so an order is spread
                // over the matching goods. With three of A and one of B and an amount of 4, the
                // order is A, B, A, A, passing over the empty B.
                TradeStockEntry& entry = trade.stock[candidates[at]];
                if (entry.count > 0) {
                    const std::uint64_t material = trade_good(town, entry.good)->raw_material;
                    used += material_at(town, material).unit_size;
                    if (used > capacity) break;
                    bought_goods[material] += 1;
                    // An emptied entry stays in the stock, since the candidates are positions in
                    // that list and erasing would shift them.
                    entry.count -= 1;
                    spent += entry.price;
                    bought += 1;
                }
                at = at + 1 == candidates.size() ? 0 : at + 1;
            }
            price_total = spent;
        }

        // Paying. A unit the merchant pays nothing for stays: giving it away
        // would lose the town goods for no part of the price.
        std::int64_t paid = 0;
        // The index advances only when an item stays. After an erase the next item has moved into
        // the same place and would otherwise be skipped.
        for (std::size_t i = 0; i < storage.items.size();) {
            InventoryItem& item = storage.items[i];
            if (item.count == 0) {
                storage.items.erase(storage.items.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            const std::int32_t price = unit_price(town, trade, merchants, item.material);
            const std::int32_t size = material_at(town, item.material).unit_size;
            // Whole units are handed over, so the last one may overpay: a price of 10 paid with
            // units worth 4 takes three units, and the 2 left over are not returned. Reserved
            // units are not touched.
            while (price > 0 && paid < price_total && item.count > item.reserved) {
                add_trade_value(town, price);
                count_category(town, item.material, 1);
                item.count -= 1;
                paid += price;
                used -= size;
            }
            if (item.count == 0) {
                storage.items.erase(storage.items.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }

    for (const auto& [material, n] : bought_goods) store_goods(town, storage, material, n);
}

void exchange_goods(TownContext& ctx, EntityId post, std::span<const command::ExchangePair> sold,
                    std::span<const command::ExchangePair> bought) {
    Town& town = ctx.town;
    Site* site = find_site(ctx, post);
    // Without a post, a trade state or a current merchant the request is dropped silently. The
    // refusals below are logged.
    if (site == nullptr || !site->trade || site->trade->current_merchant < 0) return;
    TradeState& trade = *site->trade;
    Inventory& storage = storage_of(town, *site);

    // Everything is checked before anything changes: an exchange is carried
    // out whole or not at all.
    std::map<std::uint64_t, std::int64_t> selling;
    for (const auto& [material, count] : sold) {
        if (material >= town.raw_materials.size()) return trade_refuse(post, "a sold material outside the materials");
        if (count < 0) return trade_refuse(post, "a negative sold count");
        // Pairs for the same material are added up before checking. Two sales of 3 from a holding
        // of 5 would each pass alone but are refused as 6. The 64-bit sum keeps large counts from
        // wrapping.
        selling[material] += count;
    }
    for (const auto& [material, total] : selling) {
        std::int64_t held = 0;
        for (const InventoryItem& item : storage.items) {
            if (item.material != material) continue;
            // Only unreserved units may be sold. The first item of the material decides, and that
            // is also the one the sale reduces later.
            held = std::max<std::int64_t>(0, static_cast<std::int64_t>(item.count) - item.reserved);
            break;
        }
        if (total > held) return trade_refuse(post, "more sold than the post's storage holds");
    }
    std::map<std::uint64_t, std::int64_t> buying;
    for (const auto& [good, count] : bought) {
        if (!trade_good(town, good)) return trade_refuse(post, "a bought good outside the goods");
        if (count < 0) return trade_refuse(post, "a negative bought count");
        buying[good] += count;
    }
    for (const auto& [good, total] : buying) {
        std::int64_t offered = 0;
        // The first entry for the good sets the limit, matching the entry the purchase is taken
        // from below.
        for (const TradeStockEntry& e : trade.stock)
            if (e.good == good) {
                offered = std::max<std::int64_t>(0, e.count);
                break;
            }
        if (total > offered) return trade_refuse(post, "more bought than the merchant has");
    }

    // Reached only when every check has passed, so a refused exchange leaves the trade peak as it
    // was.
    note_trading_post(ctx, post);
    const auto merchants = merchants_of(town, *site);
    std::int64_t total = 0;
    for (const auto& [material, count] : sold) {
        // A pair with count 0 passes the checks even if the storage has no such item, so it must
        // be skipped before the lookup and its assertion.
        if (count == 0) continue;
        total += static_cast<std::int64_t>(unit_price(town, trade, merchants, material)) * count;
        const auto it = std::find_if(storage.items.begin(), storage.items.end(),
                                     [&](const InventoryItem& item) { return item.material == material; });
        HM_ASSERT(it != storage.items.end(), "a checked sale without its storage item");
        it->count -= count;
        // Erased only at zero. A later pair for the same material with a positive count still
        // finds its item, because the sum was checked against the holding.
        if (it->count == 0) storage.items.erase(it);
        count_category(town, material, count);
    }
    // Only the value of the sold goods enters the statistic. The purchases below do not change it.
    add_trade_value(town, total);

    for (const auto& [index, count] : bought) {
        if (count == 0) continue;
        const auto entry = std::find_if(trade.stock.begin(), trade.stock.end(),
                                        [&](const TradeStockEntry& e) { return e.good == index; });
        HM_ASSERT(entry != trade.stock.end(), "a checked purchase without its stock entry");
        entry->count -= count;
        if (entry->count == 0) trade.stock.erase(entry);
        const TradeGood good = *trade_good(town, index);
        // Raw materials go straight into the storage. For other goods the name becomes known to
        // the town, and only names with animal parameters go on to be spawned.
        if (good.kind == 1) {
            store_goods(town, storage, good.raw_material, count);
            continue;
        }
        const std::uint64_t kind = good.name_index;
        note_changed(town.known, kind);
        if (!town.characters.animal_parameters.contains(kind)) continue;
        const PlacedEntity& p = town.placed.at(post);
        HM_ASSERT(p.template_index < town.templates.size(), "entity template index outside the list");
        const EntityTemplate& t = town.templates[p.template_index];
        // A create point the template lacks is replaced by the template's origin, so with no
        // points at all both corners fall together and the area is one cell.
        const auto point = [&](std::size_t k) {
            return place_template_point(p, t, k < t.create_points.size() ? t.create_points[k] : Vec3{});
        };
        const Vec3 a = point(0);
        const Vec3 b = point(1);
        const auto width = static_cast<std::int32_t>(ctx.width);
        HM_ASSERT(width >= 1, "animals placed on a map without cells");
        // Turns a world coordinate into a column or row, held inside the map so that a post at the
        // edge still gives a valid area.
        const auto cell = [&](float v) {
            return std::clamp(core::sat_f32_to_i32(v + static_cast<float>(width / 2)), 0, width - 1);
        };
        // The two points may lie in any order once the building is turned, so the corners are
        // sorted before the size is taken.
        const std::int32_t x0 = std::min(cell(a.x), cell(b.x));
        const std::int32_t x1 = std::max(cell(a.x), cell(b.x));
        const std::int32_t y0 = std::min(cell(a.y), cell(b.y));
        const std::int32_t y1 = std::max(cell(a.y), cell(b.y));
        // Both corner cells belong to the area, hence the added 1: columns 12 to 15 give a width
        // of 4.
        const AnimalArea area{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                              static_cast<std::int16_t>(x1 - x0 + 1), static_cast<std::int16_t>(y1 - y0 + 1)};
        // The rule is needed only once animals are actually bought, so other exchanges work
        // without it.
        HM_ASSERT(ctx.hooks.spawn_traded_livestock != nullptr, "no traded livestock rule");
        ctx.hooks.spawn_traded_livestock(ctx, kind, count, a, b, area);
    }
}

}  // namespace hm::game

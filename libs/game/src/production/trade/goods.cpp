// The goods table as the trade rules read it, and the goods a merchant
// offers.
#include "hm/core/text.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/game/production/trade/trade.hpp"

namespace hm::game {

// Reads the town's trade values as goods and works out which of them a merchant may bring. A good
// is known by its row index in the trade values, and that index is what the lists here hand on.
// Names take one more step, from the row to a template's key, so a name search can fail on a bad
// template index as well as on no match. The offer list joins the merchant's named goods with the
// raw materials whose flags match.
std::optional<TradeGood> trade_good(const Town& town, std::uint64_t index) {
    if (index >= town.trade_values.size()) return std::nullopt;
    const TradeValue& v = town.trade_values[index];
    TradeGood g;
    g.kind = v.raw_material ? 1 : 0;
    g.raw_material = v.raw_material.value_or(0);
    g.price = v.value.value;
    g.base_amount = static_cast<std::int32_t>(v.value.word_2);
    g.minimum_amount = static_cast<std::int32_t>(v.value.word_3);
    g.name_index = v.template_index;
    return g;
}

const std::string* trade_good_name(const Town& town, const TradeGood& good) {
    if (good.name_index >= town.templates.size()) return nullptr;
    return &town.templates[good.name_index].key;
}

// The result has three forms: {true, row} for a match, {false, n} when no row matches, and nullopt
// when a row before any match has a name index past the templates. ASCII case is ignored, and the
// first matching row wins.
std::optional<std::pair<bool, std::size_t>> find_good_by_name(const Town& town, std::string_view name) {
    const std::string wanted = core::ascii_lower(name);
    const std::size_t n = town.trade_values.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string* own = trade_good_name(town, *trade_good(town, i));
        if (own == nullptr) return std::nullopt;
        if (own->size() == wanted.size() && core::ascii_lower(*own) == wanted) return std::pair{true, i};
    }
    return std::pair{false, n};
}

std::optional<std::vector<std::uint64_t>> trade_offer_list(const Town& town, const formats::MerchantKind& merchant) {
    std::vector<std::uint64_t> out;
    for (const auto& name : merchant.goods) {
        if (!name) continue;
        const auto found = find_good_by_name(town, *name);
        if (!found) return std::nullopt;
        if (found->first) out.push_back(found->second);
    }
    // A raw material that was also named above is added a second time. The visit draws from this
    // list by position, so such a good is twice as likely per draw.
    for (std::size_t i = 0; i < town.trade_values.size(); ++i) {
        const TradeGood g = *trade_good(town, i);
        if (g.kind != 1 || g.raw_material >= town.raw_materials.size()) continue;
        if (formats::flags_match(town.raw_materials[g.raw_material].flags, merchant.offered)) out.push_back(i);
    }
    return out;
}

std::vector<MarketOrderEntry> market_orders_list(const MarketOrder& order) {
    if (order.kind == kNoMarketOrder) return {};
    return {MarketOrderEntry{order, 0}};
}

}  // namespace hm::game

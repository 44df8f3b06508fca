/*
 * Reads trade and market descriptions and answers questions about them: prices, offered goods,
 * visit delays and whether a market can take more. The trade parser gathers merchants, intervals
 * and notes through one reader function each. The query functions keep no state and work on
 * records passed in; visit_interval_index picks an interval, and visit_delay_micros turns an
 * interval into a time.
 */
#include "hm/formats/economy/trade.hpp"

#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

namespace {

FormatResult<MerchantKind> read_merchant(CrsReader& r) {
    MerchantKind m;
    HM_TRY(m.string_table, crs_read_reference(r));
    HM_TRY(m.name, crs_read_string(r));
    HM_TRY(m.goods, crs_read_reference_list(r));
    HM_TRY(const std::uint32_t words, crs_read_count(r));
    HM_TRY(m.goods_words, crs_collect_u32s(r, words));
    HM_TRY(m.word_1, crs_read_u32(r));
    HM_TRY(m.offered, crs_read_u32(r));
    HM_TRY(m.full_price, crs_read_u32(r));
    HM_TRY(m.reduced_price, crs_read_u32(r));
    return m;
}

FormatResult<VisitInterval> read_interval(CrsReader& r) {
    VisitInterval v;
    HM_TRY(v.threshold, crs_read_i32(r));
    HM_TRY(v.delay, crs_read_f32(r));
    HM_TRY(v.delay_tolerance, crs_read_f32(r));
    HM_TRY(v.word_4, crs_read_u32(r));
    HM_TRY(v.word_5, crs_read_u32(r));
    return v;
}

FormatResult<TradeNote> read_note(CrsReader& r) {
    TradeNote n;
    HM_TRY(n.word, crs_read_u32(r));
    HM_TRY(n.first, crs_read_string(r));
    HM_TRY(n.second, crs_read_string(r));
    return n;
}

}  // namespace

FormatResult<TradeDescription> parse_trade_description(Bytes bytes) {
    return crs_parse_resource(bytes, "TradeDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<TradeDescription> {
        TradeDescription d;
        HM_TRY(d.trader, crs_read_reference(r));
        HM_TRY(const std::uint32_t merchants, crs_read_count(r));
        HM_TRY(d.merchants, crs_collect(r, merchants, read_merchant));
        HM_TRY(const std::uint32_t intervals, crs_read_count(r));
        HM_TRY(d.visit_intervals, crs_collect(r, intervals, read_interval));
        HM_TRY(d.reference_2, crs_read_reference(r));
        HM_TRY(d.reference_3, crs_read_reference(r));
        HM_TRY(const std::uint32_t notes, crs_read_count(r));
        HM_TRY(d.notes, crs_collect(r, notes, read_note));
        HM_TRY(d.visitor_risk, crs_read_f32(r));
        HM_TRY(d.visitor_time, crs_read_i32(r));
        return d;
    });
}

FormatResult<MarketDescription> parse_market_description(Bytes bytes) {
    return crs_parse_resource(bytes, "MarketDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<MarketDescription> {
        MarketDescription d;
        HM_TRY(d.fill_limit, crs_read_f32(r));
        // A count of 0 or less is an empty list, not an error.
        HM_TRY(const std::int32_t count, crs_read_i32(r));
        // Returning here also keeps the cast below from turning a negative count into a huge
        // unsigned one.
        if (count <= 0) return d;
        HM_TRY(d.pairs, crs_collect(r, static_cast<std::uint32_t>(count), [](CrsReader& c) -> FormatResult<MarketPair> {
                   MarketPair p;
                   HM_TRY(p.key, crs_read_u32(c));
                   HM_TRY(p.word, crs_read_u32(c));
                   return p;
               }));
        return d;
    });
}

std::optional<std::int32_t> merchant_price(std::span<const MerchantKind> merchants, std::int32_t chosen,
                                           std::int32_t value, std::uint32_t flags) {
    // A negative choice selects no merchant and leaves the value unchanged, while an index past
    // the end yields no price.
    if (chosen < 0) return value;
    if (static_cast<std::size_t>(chosen) >= merchants.size()) return std::nullopt;
    const MerchantKind& m = merchants[static_cast<std::size_t>(chosen)];
    // Full price is tested first, so goods matching both masks are not reduced. With only a
    // reduced match, a value of 8 gives 6; with neither, there is no price.
    if (flags_match(flags, m.full_price)) return value;
    if (flags_match(flags, m.reduced_price)) return core::sat_f32_to_i32(static_cast<float>(value) * 0.75f);
    return std::nullopt;
}

std::optional<std::size_t> visit_interval_index(std::span<const VisitInterval> intervals, std::int32_t town_count) {
    if (intervals.empty()) return std::nullopt;
    if (town_count >= 0) {
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            // The first threshold strictly above the count wins, so with thresholds 10, 20 and 50
            // a count of 20 picks index 2. A count of 50 or more, or a negative one, ends at the
            // last interval.
            if (intervals[i].threshold > town_count) return i;
        }
    }
    return intervals.size() - 1;
}

std::int64_t visit_delay_micros(const VisitInterval& interval, float r) {
    // r scales the tolerance: a delay of 6 and a tolerance of 2 give 7 months for r = 0.5 and 5
    // for r = -0.5.
    const float deviation = r * interval.delay_tolerance;
    return months_to_micros(interval.delay + deviation);
}

// Named goods come first, in the merchant's own order, then those matched by flags, in the order
// of goods. A good found both ways appears twice, so callers must not take the indices as unique.
std::vector<std::size_t> merchant_offered_goods(const MerchantKind& merchant, std::span<const TradeGoodView> goods) {
    std::vector<std::size_t> out;
    for (const auto& named : merchant.goods) {
        if (!named) continue;
        const std::string wanted = core::ascii_lower(*named);
        for (std::size_t i = 0; i < goods.size(); ++i) {
            if (core::ascii_lower(goods[i].template_name) == wanted) {
                out.push_back(i);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < goods.size(); ++i) {
        if (flags_match(goods[i].flags, merchant.offered)) out.push_back(i);
    }
    return out;
}

bool market_has_room(const MarketDescription& d, std::int32_t space_used, std::int32_t capacity) {
    if (capacity <= 0) return false;
    // The capacity check above keeps this from dividing by zero. The limit itself is excluded: 25
    // of 50 with a limit of 0.5 has no room.
    const float fill = static_cast<float>(space_used) / static_cast<float>(capacity);
    return fill < d.fill_limit;
}

}  // namespace hm::formats

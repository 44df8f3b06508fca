// Buildings that move goods between the town's stock and outsiders: trading
// posts ("{}:trade") with their merchants and visit timing, and markets
// ("{}:market").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct MerchantKind {
    std::optional<std::string> string_table;
    std::string name;
    std::vector<std::optional<std::string>> goods;  // entity templates offered
    std::vector<std::uint32_t> goods_words;
    std::uint32_t word_1 = 0;
    std::uint32_t offered = 0;        // flag mask of further goods offered
    std::uint32_t full_price = 0;     // flag mask bought at full value
    std::uint32_t reduced_price = 0;  // flag mask bought at three quarters
    bool operator==(const MerchantKind&) const = default;
};

struct VisitInterval {
    std::int32_t threshold = 0;
    float delay = 0;            // months
    float delay_tolerance = 0;  // months
    std::uint32_t word_4 = 0;
    std::uint32_t word_5 = 0;
    bool operator==(const VisitInterval&) const = default;
};

struct TradeNote {
    std::uint32_t word = 0;
    std::string first;
    std::string second;
    bool operator==(const TradeNote&) const = default;
};

struct TradeDescription {
    std::optional<std::string> trader;
    std::vector<MerchantKind> merchants;
    std::vector<VisitInterval> visit_intervals;
    std::optional<std::string> reference_2;
    std::optional<std::string> reference_3;
    std::vector<TradeNote> notes;
    float visitor_risk = 0;
    std::int32_t visitor_time = 0;  // months
    bool operator==(const TradeDescription&) const = default;
};

struct MarketPair {
    std::uint32_t key = 0;
    std::uint32_t word = 0;
    bool operator==(const MarketPair&) const = default;
};

struct MarketDescription {
    float fill_limit = 0;
    std::vector<MarketPair> pairs;
    bool operator==(const MarketDescription&) const = default;
};

FormatResult<TradeDescription> parse_trade_description(Bytes bytes);
FormatResult<MarketDescription> parse_market_description(Bytes bytes);

// The price that merchant kind `chosen` pays for one unit of a good of the
// given value and flags: the full value for a full-price good, three quarters
// (truncated, saturating) for a reduced-price one, otherwise not taken. With
// no kind chosen (negative) every good is taken at full value; with an index
// past the list none is.
std::optional<std::int32_t> merchant_price(std::span<const MerchantKind> merchants, std::int32_t chosen,
                                           std::int32_t value, std::uint32_t flags);

// The visit interval for a town count: the first whose threshold is above it,
// else (and for a negative count) the last; none when the table is empty.
std::optional<std::size_t> visit_interval_index(std::span<const VisitInterval> intervals, std::int32_t town_count);

// Delay to the next visit: (delay + r x delay_tolerance) months, r in [-1, 1].
std::int64_t visit_delay_micros(const VisitInterval& interval, float r);

// One good of the simulation's goods list, as a merchant sees it.
struct TradeGoodView {
    std::string_view template_name;
    std::uint32_t flags = 0;
};

// Positions in `goods` of what a merchant kind offers, in order: the goods it
// names (template names compared with letters folded; unmatched names are left
// out), then every good whose flags share a bit with `offered`.
std::vector<std::size_t> merchant_offered_goods(const MerchantKind& merchant, std::span<const TradeGoodView> goods);

// Whether a market's workers fetch goods: its used space over its capacity is
// below fill_limit. A market without capacity (0 or less, as one without
// storage data has) has no room.
bool market_has_room(const MarketDescription& d, std::int32_t space_used, std::int32_t capacity);

}  // namespace hm::formats

// Trade: the goods merchants bring and what they pay, the trading post's
// automatic deal by its standing orders and the player's exchange, the visit
// cycle of a trading post's merchants, and the boats they come in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/economy/trade.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/context.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct TownChangeCalls;
struct AgentCommandCalls;
struct PassCalls;

inline constexpr const char* kTradeLogTarget = "hollenmark::game::trade";

// --- Goods. ---
// One entry of the goods table, as the trade rules see the town's trade
// values: kind 1 is a raw material, 0 an animal (whose kind is its
// template); its name is the template's key.
struct TradeGood {
    std::uint8_t kind = 0;
    std::uint64_t raw_material = 0;
    std::int32_t price = 0;
    std::int32_t base_amount = 0;
    std::int32_t minimum_amount = 0;
    std::uint64_t name_index = 0;  // into the template list
    friend bool operator==(const TradeGood&, const TradeGood&) = default;
};

// The good at `index`; none past the table.
std::optional<TradeGood> trade_good(const Town& town, std::uint64_t index);
// The good's name; none when its name index lies past the name table.
const std::string* trade_good_name(const Town& town, const TradeGood& good);

// Goods a merchant offers when the player asked it for none: its named
// goods (a name matches with ASCII capitals folded), then every raw material
// of its offered classes; a good that is both is listed twice. None when a
// good's name index lies past the name table (such data cannot be read).
std::optional<std::vector<std::uint64_t>> trade_offer_list(const Town& town, const formats::MerchantKind& merchant);
// (found, position): the first good of that name, else (false, good count).
// None when a good's name index lies past the name table.
std::optional<std::pair<bool, std::size_t>> find_good_by_name(const Town& town, std::string_view name);
// The list form of a market's order: empty when it has none, else the
// order alone.
std::vector<MarketOrderEntry> market_orders_list(const MarketOrder& order);

// --- Deals. ---
// What the post's current merchant pays for one item of the material: the
// material's first good's price, in full for a wanted class, 75 % for an
// accepted one, else 0; in full without a current merchant.
std::int32_t unit_price(const Town& town, const TradeState& trade, std::span<const formats::MerchantKind> merchants,
                        std::uint64_t material);
// Raises the town's visitor risk and time to those of the post's template.
void note_trading_post(TownContext& ctx, EntityId post);
// The automatic deal by the post's standing orders.
void trade_deal(TownContext& ctx, EntityId post);
// The player's exchange: sold (material, count) and bought (good, count)
// pairs. The pairs come from players, peers and recordings: an index past
// its table, a count below 0, a sold count above what the storage holds or
// a bought count above what the merchant has left is refused with a logged
// reason and the whole exchange changes nothing.
void exchange_goods(TownContext& ctx, EntityId post, std::span<const command::ExchangePair> sold,
                    std::span<const command::ExchangePair> bought);

// --- Visits. ---
// The visit row for the town's visit level: the first whose threshold is
// above it, else (and for a negative level) the last; none without rows.
std::optional<std::size_t> visit_row(std::span<const formats::VisitInterval> rows, std::int64_t level);
// A new trading post's trade state; merchants are named from the town's two
// citizen name tables (first the male, second the female one).
TradeState new_trade_state(const TradeTemplate& description, core::Mt19937& rng, const Town& town);
// A new site: a trading post gets its trade state and joins the town's
// trading posts; every site then takes its machine step.
void trade_visits_pending_change(TownContext& ctx, JobRegistry& registry, EntityId site);
// Action 85: the post's trading job (the laborers' `TradeWork`) unless it
// has one, and the wait for the next merchant.
void schedule_merchant(TownContext& ctx, JobRegistry& registry, EntityId post);
// Action 88: a merchant arrives with a drawn stock.
void update_trade_visit(TownContext& ctx, EntityId post);
// Action 89: the merchant leaves.
void merchant_leaves(TownContext& ctx, EntityId post);
// Action 91: the post is removed; its boat sails out.
void remove_trading_post(TownContext& ctx, EntityId post);
// The trading post's control message: turns the post's trading on or off.
void toggle_trading_post(TownContext& ctx, EntityId post, std::int32_t message);

// --- Boats. ---
// The clips a boat plays: moored, sailing, docking, leaving the dock.
inline constexpr std::uint64_t kBoatClipMoored = 0;
inline constexpr std::uint64_t kBoatClipSailing = 1;
inline constexpr std::uint64_t kBoatClipDocking = 2;
inline constexpr std::uint64_t kBoatClipLeaving = 3;

struct BoatRoute {
    std::vector<Vec3> route{};
    float docking_yaw = 0;
    friend bool operator==(const BoatRoute&, const BoatRoute&) = default;
};
// The way from the route points outside the map, over water (cell kinds 7
// to 9) to the dock and back out, and the yaw the boat moors at.
BoatRoute plan_boat_route(std::int32_t width, const terrain::HeightField& heights, const TownFloors& floors,
                          path::PathSearch& search, std::span<const std::pair<std::int32_t, std::int32_t>> points,
                          Vec3 dock, float dock_yaw);
// Action 86: counts down to the next boat and sends it out.
void depart_merchant(TownContext& ctx, EntityId post, Micros elapsed);
// Every boat in id order, by its state.
void update_boats(TownContext& ctx);
// Heads the boat for its target, taking the next way point when the target
// is reached; false when the route has none left.
bool steer_boat(TradeBoat& boat);
// Plays the clip on the boat and sets its speed to its speed factor.
void boat_play_animation(Town& town, const RuleHooks& hooks, TradeBoat& boat, std::uint64_t clip);
void remove_boat(TownContext& ctx, EntityId boat);

// --- Wiring. ---
// Codes 85, 86, 88, 89 and 91.
void add_trade_site_actions(SiteActionTable& table);
// The new sites and the player's exchange.
void add_trade_change_rules(TownChangeCalls& calls);
void add_trade_command_calls(AgentCommandCalls& calls);
void add_trade_pass_calls(PassCalls& calls);

}  // namespace hm::game

// The records of trade: a trading post's trade state (`trade.*`), with its
// merchants, standing orders and the stock the current merchant brought, and
// the boat a merchant arrives in (`boat.*`).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// A good the current merchant brought: its index in the goods table, what
// one unit costs and how many are left.
struct TradeStockEntry {
    std::uint64_t good = 0;
    std::int32_t price = 0;
    std::int32_t count = 0;
    friend bool operator==(const TradeStockEntry&, const TradeStockEntry&) = default;
};

// A standing order of a trading post: units of its classes bought per deal
// (0 inactive); `position` is the order's index when the post was made.
struct TradeStandingOrder {
    std::uint32_t class_mask = 0;
    std::uint32_t position = 0;
    std::int32_t amount = 0;
    friend bool operator==(const TradeStandingOrder&, const TradeStandingOrder&) = default;
};

// One merchant of the post: its name, the goods the player asked it for and
// its mode (0 none; 2 keeps the asked goods after a visit).
struct TradeMerchantState {
    std::string name{};
    std::vector<std::uint64_t> goods{};
    std::int32_t mode = 0;
    friend bool operator==(const TradeMerchantState&, const TradeMerchantState&) = default;
};

// A trading post's trade state (`TradeComponent`).
struct TradeState {
    // `trade.merchant`: the placed entity of the boat under way or docked.
    std::optional<EntityId> merchant{};
    // `trade.merchants`: one per merchant description, in description order.
    std::vector<TradeMerchantState> merchants{};
    // `trade.orders`: the standing orders.
    std::vector<TradeStandingOrder> orders{};
    // `trade.stock`: what the current merchant brought.
    std::vector<TradeStockEntry> stock{};
    // `trade.requests`: amounts by raw material, set by the `Keep` setting.
    std::map<std::uint64_t, std::int32_t> requests{};
    // `trade.time_78`: time to the next boat's departure, or what is left of
    // the merchant's stay (µs).
    Micros visit_time = 0;
    // `trade.value_28`: when the automatic deal runs: 1 at a merchant's
    // arrival, 2 at its departure, otherwise never.
    std::int32_t mode = 0;
    // `trade.value_2c`: the current merchant description, -1 for none.
    std::int32_t current_merchant = -1;
    // `trade.flag_70`: set while the laborers run the post (it has no
    // workplace profession of its own).
    std::uint8_t flag_70 = 0;
    // `trade.flag_71`: the player holds the merchant past its stay.
    bool held = false;
    friend bool operator==(const TradeState&, const TradeState&) = default;
};

// The states of a trade boat.
enum class BoatState : std::uint8_t { SailingIn = 0, Docking = 1, Docked = 2, Leaving = 3, SailingOut = 4 };

// A merchant's boat (`BoatComponent`), keyed by its placed entity. Its
// character carries position, heading (`direction`), current speed and yaw
// (`target_heading`); the animals pass moves it.
struct TradeBoat {
    std::optional<EntityId> post{};   // `boat.post`
    CharacterRecord character{};
    float yaw_offset = 0;             // the boat description's
    float speed_factor = 1.0f;
    bool docking = false;             // slowing down to moor
    std::vector<Vec3> route{};        // `boat.route`
    std::uint64_t template_index = 0;
    Vec3 dock{};                      // `boat.dock`
    float dock_yaw = 0;               // `boat.dock_yaw`, degrees
    Vec3 target{};                    // `boat.target`
    std::int32_t index = 0;           // `boat.index`: the target's route point
    BoatState state = BoatState::SailingIn;
};

// A market's pending order: a kind (255: none), the order's 32 bytes and
// its 64-bit word.
inline constexpr std::uint8_t kNoMarketOrder = 255;
struct MarketOrder {
    std::uint8_t kind = kNoMarketOrder;
    std::array<std::uint8_t, 32> data{};
    std::uint64_t value = 0;
    friend bool operator==(const MarketOrder&, const MarketOrder&) = default;
};

// An order as the saved town's `market.orders` list holds it: the order
// and a trailing 0.
struct MarketOrderEntry {
    MarketOrder order{};
    std::uint8_t trailing = 0;
    friend bool operator==(const MarketOrderEntry&, const MarketOrderEntry&) = default;
};

}  // namespace hm::game

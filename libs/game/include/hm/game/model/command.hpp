// Town commands: what a player asks of the town's rules. They are queued on the
// town and carried out at the next registry sync. Variant and field order is
// the order of both the wire form and the recording form.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hm::game {

// A covered rectangle of cells, both corners inclusive.
struct Rect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The footprint rules a placement was tested with.
struct PlacementRules {
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> masks;
    std::string mask_chars;
    std::string footprint;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t cell_type = 0;
    friend bool operator==(const PlacementRules&, const PlacementRules&) = default;
};

namespace trade_setting {
struct Keep {
    std::uint64_t material = 0;
    std::int32_t amount = 0;
    friend bool operator==(const Keep&, const Keep&) = default;
};
struct Swap {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const Swap&, const Swap&) = default;
};
struct Automatic {
    std::uint64_t index = 0;
    std::int32_t amount = 0;
    friend bool operator==(const Automatic&, const Automatic&) = default;
};
struct Mode {
    std::int32_t value = 0;
    friend bool operator==(const Mode&, const Mode&) = default;
};
struct OrderState {
    std::int32_t value = 0;
    friend bool operator==(const OrderState&, const OrderState&) = default;
};
struct Order {
    std::uint64_t good = 0;
    bool on = false;
    friend bool operator==(const Order&, const Order&) = default;
};
struct Held {
    bool value = false;
    friend bool operator==(const Held&, const Held&) = default;
};
}  // namespace trade_setting

// A trade post's setting, 7 variants in this order.
using TradeSetting = std::variant<trade_setting::Keep, trade_setting::Swap, trade_setting::Automatic,
                                  trade_setting::Mode, trade_setting::OrderState, trade_setting::Order,
                                  trade_setting::Held>;

namespace command {
// `entity` is always the placed entity index the command acts on; `profession`,
// `template`, `material` and an exchange pair's first member index the town's
// profession, entity template and raw material lists.
struct SetCount {
    std::uint64_t profession = 0;
    std::int32_t count = 0;
    friend bool operator==(const SetCount&, const SetCount&) = default;
};
struct AddWorker {
    std::uint64_t entity = 0;
    friend bool operator==(const AddWorker&, const AddWorker&) = default;
};
struct RemoveWorker {
    std::uint64_t entity = 0;
    friend bool operator==(const RemoveWorker&, const RemoveWorker&) = default;
};
struct ChangeMaxWorkers {
    std::uint64_t entity = 0;
    std::int32_t delta = 0;
    friend bool operator==(const ChangeMaxWorkers&, const ChangeMaxWorkers&) = default;
};
struct SetEnabled {
    std::uint64_t entity = 0;
    bool enabled = false;
    friend bool operator==(const SetEnabled&, const SetEnabled&) = default;
};
struct SetCrop {
    std::uint64_t entity = 0;
    std::optional<std::uint64_t> crop;
    friend bool operator==(const SetCrop&, const SetCrop&) = default;
};
struct FieldAction {
    std::uint64_t entity = 0;
    std::int32_t action = 0;
    friend bool operator==(const FieldAction&, const FieldAction&) = default;
};
struct SetLimit {
    std::uint64_t entity = 0;
    std::int32_t limit = 0;
    friend bool operator==(const SetLimit&, const SetLimit&) = default;
};
struct Demolish {
    std::uint64_t entity = 0;
    friend bool operator==(const Demolish&, const Demolish&) = default;
};
struct CancelDemolition {
    std::uint64_t entity = 0;
    friend bool operator==(const CancelDemolition&, const CancelDemolition&) = default;
};
struct PlanRoad {
    std::int32_t cell = 0;
    std::uint8_t kind = 0;
    std::uint8_t ty = 0;
    std::optional<std::uint64_t> material;
    friend bool operator==(const PlanRoad&, const PlanRoad&) = default;
};
struct ClearRoad {
    std::int32_t cell = 0;
    std::uint64_t marker = 0;
    friend bool operator==(const ClearRoad&, const ClearRoad&) = default;
};
struct StateMessage {
    std::uint64_t entity = 0;
    std::int32_t message = 0;
    friend bool operator==(const StateMessage&, const StateMessage&) = default;
};
struct Control {
    std::uint64_t entity = 0;
    std::uint32_t kind = 0;
    std::int32_t index = 0;
    friend bool operator==(const Control&, const Control&) = default;
};
struct SetRecipe {
    std::uint64_t entity = 0;
    std::int32_t recipe = 0;
    friend bool operator==(const SetRecipe&, const SetRecipe&) = default;
};
struct Upgrade {
    std::uint64_t entity = 0;
    std::uint64_t template_index = 0;  // `template` in the wire and recording forms
    friend bool operator==(const Upgrade&, const Upgrade&) = default;
};
// (raw material index, amount)
using ExchangePair = std::pair<std::uint64_t, std::int32_t>;
struct Exchange {
    std::uint64_t entity = 0;
    std::vector<ExchangePair> sell;
    std::vector<ExchangePair> buy;
    friend bool operator==(const Exchange&, const Exchange&) = default;
};
struct Trade {
    std::uint64_t entity = 0;
    TradeSetting setting;
    friend bool operator==(const Trade&, const Trade&) = default;
};
}  // namespace command

// A town command, 18 variants in this order.
using Command = std::variant<command::SetCount, command::AddWorker, command::RemoveWorker,
                             command::ChangeMaxWorkers, command::SetEnabled, command::SetCrop,
                             command::FieldAction, command::SetLimit, command::Demolish,
                             command::CancelDemolition, command::PlanRoad, command::ClearRoad,
                             command::StateMessage, command::Control, command::SetRecipe,
                             command::Upgrade, command::Exchange, command::Trade>;

}  // namespace hm::game

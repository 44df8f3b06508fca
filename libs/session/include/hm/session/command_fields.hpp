// The JSON names of player commands, town commands and their records: keys in
// declared order, variant names in variant order.
#pragma once

#include <tuple>

#include "hm/game/model/command.hpp"
#include "hm/session/json_codec.hpp"
#include "hm/sim/digest.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::session::json {

// ---- records ----

template <>
struct Record<game::Rect> {
    // Reader messages use this name, and the JSON itself does not carry it. An array that stops
    // after two values, for example, fails with "invalid length 2, expected struct Rect with 4
    // elements".
    static constexpr std::string_view name = "Rect";
    // The order is part of the format: the writer emits the keys in this order, and the reader
    // also takes a plain array whose values are matched by position, here x0, y0, x1, y1. Having
    // `fields` is also what makes `is_record` true, so `read_value` and `write_value` choose the
    // record form.
    static constexpr auto fields = std::tuple{Field{"x0", &game::Rect::x0}, Field{"y0", &game::Rect::y0},
                                              Field{"x1", &game::Rect::x1}, Field{"y1", &game::Rect::y1}};
};

template <>
struct Record<game::PlacementRules> {
    using T = game::PlacementRules;
    static constexpr std::string_view name = "PlacementRules";
    // Whether a key may be left out follows from the member's type: a std::optional member may be
    // absent, while any other gives an error such as "missing field `width`". The writer still
    // emits an empty optional, as null.
    static constexpr auto fields =
        std::tuple{Field{"mask", &T::mask},          Field{"masks", &T::masks},   Field{"mask_chars", &T::mask_chars},
                   Field{"footprint", &T::footprint}, Field{"width", &T::width}, Field{"height", &T::height},
                   Field{"cell_type", &T::cell_type}};
};

template <>
struct Record<sim::Placement> {
    using T = sim::Placement;
    static constexpr std::string_view name = "Placement";
    // Keys are independent of member names. `template` is a C++ keyword and could not name a
    // member, so that key is bound to `template_index`; renaming a member leaves the JSON
    // unchanged, but renaming a key does not.
    static constexpr auto fields =
        std::tuple{Field{"template", &T::template_index}, Field{"rect", &T::rect},       Field{"position", &T::position},
                   Field{"degrees", &T::degrees},         Field{"variant", &T::variant}, Field{"rules", &T::rules}};
};

template <>
struct Record<sim::Drag> {
    using T = sim::Drag;
    static constexpr std::string_view name = "Drag";
    // The key "template" fills `template_name` here, unlike in Placement, so the same key can hold
    // a different kind of value in each record.
    static constexpr auto fields =
        std::tuple{Field{"template", &T::template_name}, Field{"start", &T::start},
                   Field{"end", &T::end},                Field{"rotation", &T::rotation},
                   Field{"restrict", &T::restrict_rect}, Field{"manhattan", &T::manhattan}};
};

template <>
struct Record<sim::Digest> {
    using T = sim::Digest;
    static constexpr std::string_view name = "Digest";
    // In the object form keys may come in any order and unknown ones are skipped, but a repeated
    // one fails, as in "duplicate field `crc`". In the array form, a field inserted in the middle
    // would shift the meaning of every later value.
    static constexpr auto fields = std::tuple{Field{"update", &T::update}, Field{"year", &T::year},
                                              Field{"elapsed", &T::elapsed}, Field{"citizens", &T::citizens},
                                              Field{"crc", &T::crc}};
};

// ---- tagged unions ----

template <>
struct Union<game::TradeSetting> {
    // This prefixes the variant's name in messages about a struct or tuple body, as in "struct
    // variant TradeSetting::Keep". The alternatives themselves come from the std::variant's type
    // list through `UnionTable`, so each of them needs a Variant description below.
    static constexpr std::string_view name = "TradeSetting";
};
template <>
struct Union<game::Command> {
    static constexpr std::string_view name = "Command";
};
template <>
struct Union<sim::PathTarget> {
    static constexpr std::string_view name = "PathTarget";
};
template <>
struct Union<sim::PlayerCommand> {
    // A bare string is never a whole command: "SetPaused" without an object is recognised, then
    // refused with "invalid type: unit variant, expected newtype variant".
    static constexpr std::string_view name = "PlayerCommand";
};

// Defines the Variant description of one alternative. The alias T lets the arguments write
// `&T::member` for whichever TYPE is given, and NAME serves as both the JSON key and the name in
// messages. KIND picks the shape of the body, so changing it changes the format.
#define HM_JSON_VARIANT(TYPE, NAME, KIND, ...)                                   \
    template <>                                                                  \
    struct Variant<TYPE> {                                                       \
        using T = TYPE;                                                          \
        static constexpr std::string_view key = NAME;                            \
        static constexpr std::string_view name = NAME;                           \
        static constexpr VariantKind kind = VariantKind::KIND;                   \
        static constexpr auto fields = std::tuple{__VA_ARGS__};                  \
    };

namespace ts = game::trade_setting;
// The three kinds differ in their body: Keep gives {"Keep":{"material":..,"amount":..}}, Swap
// gives {"Swap":[..,..]} and Mode gives {"Mode":..} with the value itself. The keys "0" and "1"
// therefore never reach the JSON; for Swap only the order counts. A struct body may also be read
// from an array, but a tuple body must be one.
HM_JSON_VARIANT(ts::Keep, "Keep", Struct, Field{"material", &T::material}, Field{"amount", &T::amount})
HM_JSON_VARIANT(ts::Swap, "Swap", Tuple, Field{"0", &T::first}, Field{"1", &T::second})
HM_JSON_VARIANT(ts::Automatic, "Automatic", Struct, Field{"index", &T::index}, Field{"amount", &T::amount})
HM_JSON_VARIANT(ts::Mode, "Mode", Newtype, Field{"0", &T::value})
HM_JSON_VARIANT(ts::OrderState, "OrderState", Newtype, Field{"0", &T::value})
HM_JSON_VARIANT(ts::Order, "Order", Struct, Field{"good", &T::good}, Field{"on", &T::on})
HM_JSON_VARIANT(ts::Held, "Held", Newtype, Field{"0", &T::value})

namespace cmd = game::command;
// Every town command is a Struct, so even a single field keeps its own object, as in
// {"Demolish":{"entity":..}}. A key that matches no alternative fails with "unknown variant" and
// the list of accepted keys.
HM_JSON_VARIANT(cmd::SetCount, "SetCount", Struct, Field{"profession", &T::profession}, Field{"count", &T::count})
HM_JSON_VARIANT(cmd::AddWorker, "AddWorker", Struct, Field{"entity", &T::entity})
HM_JSON_VARIANT(cmd::RemoveWorker, "RemoveWorker", Struct, Field{"entity", &T::entity})
HM_JSON_VARIANT(cmd::ChangeMaxWorkers, "ChangeMaxWorkers", Struct, Field{"entity", &T::entity},
                Field{"delta", &T::delta})
HM_JSON_VARIANT(cmd::SetEnabled, "SetEnabled", Struct, Field{"entity", &T::entity}, Field{"enabled", &T::enabled})
HM_JSON_VARIANT(cmd::SetCrop, "SetCrop", Struct, Field{"entity", &T::entity}, Field{"crop", &T::crop})
HM_JSON_VARIANT(cmd::FieldAction, "FieldAction", Struct, Field{"entity", &T::entity}, Field{"action", &T::action})
HM_JSON_VARIANT(cmd::SetLimit, "SetLimit", Struct, Field{"entity", &T::entity}, Field{"limit", &T::limit})
HM_JSON_VARIANT(cmd::Demolish, "Demolish", Struct, Field{"entity", &T::entity})
HM_JSON_VARIANT(cmd::CancelDemolition, "CancelDemolition", Struct, Field{"entity", &T::entity})
HM_JSON_VARIANT(cmd::PlanRoad, "PlanRoad", Struct, Field{"cell", &T::cell}, Field{"kind", &T::kind},
                Field{"ty", &T::ty}, Field{"material", &T::material})
HM_JSON_VARIANT(cmd::ClearRoad, "ClearRoad", Struct, Field{"cell", &T::cell}, Field{"marker", &T::marker})
HM_JSON_VARIANT(cmd::StateMessage, "StateMessage", Struct, Field{"entity", &T::entity},
                Field{"message", &T::message})
HM_JSON_VARIANT(cmd::Control, "Control", Struct, Field{"entity", &T::entity}, Field{"kind", &T::kind},
                Field{"index", &T::index})
HM_JSON_VARIANT(cmd::SetRecipe, "SetRecipe", Struct, Field{"entity", &T::entity}, Field{"recipe", &T::recipe})
HM_JSON_VARIANT(cmd::Upgrade, "Upgrade", Struct, Field{"entity", &T::entity},
                Field{"template", &T::template_index})
HM_JSON_VARIANT(cmd::Exchange, "Exchange", Struct, Field{"entity", &T::entity}, Field{"sell", &T::sell},
                Field{"buy", &T::buy})
HM_JSON_VARIANT(cmd::Trade, "Trade", Struct, Field{"entity", &T::entity}, Field{"setting", &T::setting})

namespace pt = sim::path_target;
// Both alternatives hold a member called `index`, so the key alone tells {"Placed":..} from
// {"Citizen":..}.
HM_JSON_VARIANT(pt::Placed, "Placed", Newtype, Field{"0", &T::index})
HM_JSON_VARIANT(pt::Citizen, "Citizen", Newtype, Field{"0", &T::index})

namespace pc = sim::player_command;
// Town wraps a town command directly, as in {"Town":{"Demolish":{"entity":..}}}, where each of the
// three braces takes one nesting level. Keys are looked up per union, so "Upgrade" can exist at
// both levels: inside Town its "template" fills `template_index`, here it fills `template_path`.
// The type DragCommand goes by the key "Drag".
HM_JSON_VARIANT(pc::Town, "Town", Newtype, Field{"0", &T::command})
HM_JSON_VARIANT(pc::ApplyQueued, "ApplyQueued", Struct, Field{"with_calendar", &T::with_calendar})
HM_JSON_VARIANT(pc::Upgrade, "Upgrade", Struct, Field{"entity", &T::entity}, Field{"template", &T::template_path})
HM_JSON_VARIANT(pc::StartTool, "StartTool", Struct, Field{"template", &T::template_path})
HM_JSON_VARIANT(pc::Place, "Place", Newtype, Field{"0", &T::placement})
HM_JSON_VARIANT(pc::DragCommand, "Drag", Newtype, Field{"0", &T::drag})
HM_JSON_VARIANT(pc::PathQuery, "PathQuery", Struct, Field{"entity", &T::entity})
HM_JSON_VARIANT(pc::RandomTownName, "RandomTownName", Struct, Field{"max_length", &T::max_length})
HM_JSON_VARIANT(pc::RenameTown, "RenameTown", Struct, Field{"name", &T::name})
HM_JSON_VARIANT(pc::SetSpeed, "SetSpeed", Newtype, Field{"0", &T::speed})
HM_JSON_VARIANT(pc::SetPaused, "SetPaused", Newtype, Field{"0", &T::paused})
HM_JSON_VARIANT(pc::SetCategoryLimit, "SetCategoryLimit", Struct, Field{"category", &T::category},
                Field{"value", &T::value})
HM_JSON_VARIANT(pc::SetNotifyFilter, "SetNotifyFilter", Struct, Field{"filter", &T::filter}, Field{"on", &T::on})
HM_JSON_VARIANT(pc::RenameEntity, "RenameEntity", Struct, Field{"entity", &T::entity}, Field{"name", &T::name})

#undef HM_JSON_VARIANT

}  // namespace hm::session::json

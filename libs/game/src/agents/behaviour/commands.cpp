// The agent commands: new citizens, crop choices, control messages and trade
// settings, and the refusal of commands whose indices name nothing.
#include "hm/game/agents/behaviour/commands.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/text.hpp"
#include "hm/game/people/life/citizens.hpp"

namespace hm::game {

namespace {

// Writes the reason as a warning and returns nothing, so that `call` and `apply_control_message`,
// which have no result to hand back, can drop a message and still leave a trace.
void log_refusal(const CommandRefusal& r) {
    const auto& log = HM_LOGGER(kAgentsLogTarget);
    HM_LOG(log, warn, "command refused: {}", r.reason);
}

// Each failed check comes through here, so a refusal reaches the log even where the caller throws
// the result away, as `set_crop_of` and `apply_trade_setting` do. A caller that logged the result
// again would report it twice.
std::expected<void, CommandRefusal> refuse(std::string reason) {
    CommandRefusal r{std::move(reason)};
    // Logged before the move on the next line, which takes the text out of `r`.
    log_refusal(r);
    return std::unexpected(std::move(r));
}

// Valid indices run from 0 to size - 1, so index 5 against 5 entries is refused and an empty list
// refuses every index. `what` only names the kind of thing in the message.
std::expected<void, CommandRefusal> check_index(std::uint64_t index, std::size_t size, const char* what) {
    if (index < size) return {};
    return refuse(fmt::format("{} {} outside the town's {} entries", what, index, size));
}

// The bound is the length of `cell_types`, so a cell that passes may index that list. `road_types`
// can be shorter and is tested separately where it is read.
std::expected<void, CommandRefusal> check_cell(const Town& town, std::int32_t cell) {
    if (cell >= 0 && static_cast<std::size_t>(cell) < town.town_map.cell_types.size()) return {};
    return refuse(fmt::format("cell {} outside the map of {} cells", cell, town.town_map.cell_types.size()));
}

// `Keep` names a material of the whole town, so it can be checked without a site. The order
// positions in `Swap` and `Automatic` belong to one trading post; `apply_trade_setting` compares
// them with that post's list and ignores a misfit without logging it.
std::expected<void, CommandRefusal> check_trade_setting(const Town& town, const TradeSetting& setting) {
    if (const auto* keep = std::get_if<trade_setting::Keep>(&setting)) {
        return check_index(keep->material, town.raw_materials.size(), "raw material");
    }
    return {};
}

// The state messages that the player's windows and tools send: rebuild (0),
// destroy (1), allow (7) and deny (8) waiting nomads, dismiss a trader (10).
// The others are the rules' own (6 counts a nomad's arrival at its town
// hall): one forged from outside would drive a building's machine.
std::expected<void, CommandRefusal> check_state_message(std::int32_t message) {
    switch (message) {
        case 0:
        case 1:
        case 7:
        case 8:
        case 10: return {};
        default: return refuse(fmt::format("state message {} is not one a player sends", message));
    }
}

// No crop is a valid choice and passes: it clears the field or orchard.
std::expected<void, CommandRefusal> check_crop(const Town& town, std::optional<std::uint64_t> crop) {
    if (!crop) return {};
    return check_index(*crop, town.templates.size(), "crop template");
}

// The crop choice of a field or an orchard: choosing a crop for a part that
// had none flips its flag and hands the flag to the hiring rule.
template <class Part>
void set_crop_of(TownContext& ctx, const AgentCommandCalls& calls, EntityId site, std::optional<Part> Site::*part,
                 std::optional<std::uint64_t> Part::*choice, std::optional<std::uint64_t> crop) {
    // A bad crop ends here, already logged and before anything has changed. A site that is gone or
    // lacks the part is ignored silently.
    if (!check_crop(ctx.town, crop)) return;
    auto it = ctx.town.sites.find(site);
    if (it == ctx.town.sites.end() || !(it->second.*part)) return;
    Part& p = *(it->second.*part);
    // Only the step from no crop to some crop touches the flag and the hiring. Going from crop 3
    // to crop 5, or clearing the crop, just stores the new choice.
    if (crop && !(p.*choice)) {
        // The flag alternates rather than being set: from 0 the first choice makes it 1 and hiring
        // is told true; after the crop is cleared, the next choice makes it 0 and hiring is told
        // false.
        p.flag_48 = p.flag_48 == 0 ? 1 : 0;
        const bool flag = p.flag_48 != 0;
        HM_ASSERT(calls.update_workplace_hiring != nullptr, "no workplace hiring");
        calls.update_workplace_hiring(ctx, site, flag);
        // The hiring rule receives the whole town context and could change the sites, so neither
        // `it` nor `p` is used after it. If the site or its part has gone, the choice is dropped.
        // The rule runs while the part still has no crop, as the choice is stored last.
        it = ctx.town.sites.find(site);
        if (it == ctx.town.sites.end() || !(it->second.*part)) return;
    }
    (*(it->second.*part)).*choice = crop;
}

// A control message comes from a player, a peer or a recording: one that
// needs a rule this build does not have is refused (and logged) instead of
// stopping every player's game.
template <class Fn, class... Args>
void call(Fn fn, const char* what, Args&&... args) {
    if (fn == nullptr) {
        log_refusal(CommandRefusal{what});
        return;
    }
    fn(std::forward<Args>(args)...);
}

}  // namespace

// Appends one entry to each of four parallel lists (citizens, citizen records, character records,
// AI records) and returns their common index. The index is taken before anything is pushed, so the
// factory called in between must not add citizens itself, or the index would name someone else.
CitizenIndex add_citizen(TownContext& ctx, const AgentCommandCalls& calls, const CitizenDefaults& defaults,
                         float age_from, float age_to, Vec3 position, std::uint8_t sex, bool is_child,
                         std::optional<CitizenIndex> guardian) {
    Town& town = ctx.town;
    Agents& agents = town.agents;
    const CitizenIndex index = town.citizens.size();
    // The new index is right for all the lists only if they are equally long on entry; one push to
    // each then keeps them so.
    HM_ASSERT(agents.citizen_records.size() == index && agents.character_records.size() == index &&
                  agents.ai_records.size() == index,
              "per-citizen lists of different lengths");

    // A child's age is drawn between 0 and `age_from`, and `age_to` is not used; an adult's lies
    // between the two. With 10 and 20 and a draw of 0.5, a child is 5 and an adult 15. Either
    // branch takes a single float draw.
    const float age = is_child ? core::rand_float(ctx.rng) * age_from
                               : age_from + core::rand_float(ctx.rng) * (age_to - age_from);
    (void)core::rand_below(ctx.rng, 1);

    CitizenBase tmpl;
    // The template is a copy of the first citizen, so it carries that citizen's own details into
    // the factory, which has to replace what a newcomer must not share. An empty town has nobody
    // to copy and starts from a default record with only life and sex filled in.
    if (!town.citizens.empty()) {
        tmpl = town.citizens.front();
    } else {
        tmpl.alive = true;
        tmpl.sex = sex;
    }
    HM_ASSERT(calls.make_citizen != nullptr, "no citizen factory");
    CitizenBase base = calls.make_citizen(ctx, tmpl, sex);
    // Age, position and life are set after the factory has run, so whatever it put there, or
    // copied from the template, does not last.
    base.age = age;
    base.position = position;
    base.alive = true;
    town.citizens.push_back(std::move(base));

    CitizenRecord record;
    record.carried = defaults.carried;
    record.capacity = defaults.carry_limit;
    record.profession = defaults.profession;
    // Starting health and happiness are read from the town's rules, not from `defaults`, so they
    // follow the rule values in force when the citizen is added.
    record.health = rule_value(town.rules, RuleKey::NewbornHealth);
    record.happiness = rule_value(town.rules, RuleKey::MaxHappiness);
    record.tool_status = -1;
    record.clothing_status = 4;
    record.job = kNoJob;
    agents.citizen_records.push_back(std::move(record));
    // `order` holds indices instead of records, and its length is not part of the assertion above.
    agents.order.push_back(index);

    CharacterRecord character;
    character.animations.layers.push_back(AnimationLayer{.clip = 0, .speed = 1.0f});
    character.values = defaults.description;
    // The radius repeats the first of the description values, so a later change to the description
    // does not reach it by itself.
    character.radius = defaults.description.values[0];
    // The same position as in the citizen's base record: the two start out equal and are separate
    // copies from then on.
    character.position = position;
    character.direction = Vec3{};
    character.speed = 0;
    character.target_heading = 0;
    // A child's normal speed is 0.66 of an adult's.
    character.normal_speed = is_child ? 0.66f : 1.0f;
    character.tree_slot = -1;
    character.flag_28 = 0;
    agents.character_records.push_back(std::move(character));
    agents.ai_records.push_back(CitizenAIComponent{});

    // A guardian given for an adult is ignored, and a child without one is simply left unlinked.
    // The link is kept on both sides, in the guardian's list of children and in the child's
    // record, and a change to one side needs the same change to the other.
    if (is_child && guardian) {
        HM_ASSERT(*guardian < agents.citizen_records.size() && *guardian < town.citizens.size(),
                  "guardian outside the citizen lists");
        agents.citizen_records[*guardian].children.push_back(index);
        town.citizens[index].guardian = *guardian;
    }
    return index;
}

CitizenBase make_town_citizen(TownContext& ctx, const CitizenBase& tmpl, std::uint8_t sex) {
    const Town& town = ctx.town;
    // Only a town lacking both tables takes this way. With one table present the citizen is made
    // by `new_citizen`, which is handed the other one empty.
    if (!town.male_names && !town.female_names) {
        // A town without name tables has no citizen template: the factory
        // hands back a copy of the template record (the town's first
        // citizen). It is a new citizen all the same: it takes the sex it is
        // made for and none of the first citizen's family, school or
        // learning, or an admitted family would get a wife as its man and
        // children married to the first citizen's spouse.
        return unattached_citizen(tmpl, sex);
    }
    const CitizenTemplate t{rule_value(town.rules, RuleKey::LifespanBase),
                            rule_value(town.rules, RuleKey::LifespanSpread), town.male_names,
                            town.female_names};
    return new_citizen(ctx.rng, t, tmpl, sex);
}

// Fills in only the profession and the character values. The carried goods and carry limit that
// `add_citizen` also reads keep the initial values of `CitizenDefaults`.
CitizenDefaults town_citizen_defaults(const Town& town) {
    CitizenDefaults d;
    d.profession = town.profession_settings.laborer;
    d.description = town.agents.character_values;
    return d;
}

void set_field_crop(TownContext& ctx, const AgentCommandCalls& calls, EntityId site,
                    std::optional<std::uint64_t> crop) {
    // The two member pointers pick the part and the field that holds its choice, so fields and
    // orchards share one rule for the flag and the hiring. A site without a crop field is left
    // alone.
    set_crop_of(ctx, calls, site, &Site::crop_field, &CropFieldPart::crop, crop);
}

void set_orchard_crop(TownContext& ctx, const AgentCommandCalls& calls, EntityId site,
                      std::optional<std::uint64_t> crop) {
    set_crop_of(ctx, calls, site, &Site::orchard, &OrchardPart::tree, crop);
}

// The id is the CRC-32 of the name as UTF-16 with the low byte first: "AB" is hashed as the bytes
// 41 00 42 00. Splitting the units by hand gives the same id on machines of either byte order.
// Changing a letter, or its case, changes the id, so the names below must stay exactly as they
// are.
std::uint32_t component_type_id(std::string_view name) {
    const std::vector<std::uint16_t> units = core::utf8_to_utf16(name);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const std::uint16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return core::crc32(std::span<const std::uint8_t>(bytes));
}

// Finds the rule by comparing the id with the hash of each known component name. An id that
// matches none does nothing and logs nothing, unlike a known component whose rule is absent.
void apply_control_message(TownContext& ctx, const AgentCommandCalls& calls, EntityId site, std::uint32_t component,
                           std::int32_t message) {
    Town& town = ctx.town;
    if (component == component_type_id("AttendanceComponent")) {
        // Both rules or neither: a message is never half carried out.
        if (calls.update_workplace_hiring == nullptr || calls.service_clear_visitors == nullptr) {
            log_refusal(CommandRefusal{"no workplace hiring or visitor clearing"});
            return;
        }
        const auto w = town.professions.workplaces.find(site);
        // A site without a workplace record is treated as switched off: hiring is turned on, and
        // there are no visitors to clear.
        if (w == town.professions.workplaces.end()) {
            call(calls.update_workplace_hiring, "no workplace hiring", ctx, site, true);
            return;
        }
        // Copied before the hiring rule runs, because that rule may change the record and the
        // visitor step depends on the old state. An enabled workplace is told false and then loses
        // its visitors; a disabled one is only told true.
        const bool enabled = w->second.enabled;
        call(calls.update_workplace_hiring, "no workplace hiring", ctx, site, !enabled);
        if (enabled) call(calls.service_clear_visitors, "no visitor clearing", ctx, site);
    } else if (component == component_type_id("PastureComponent")) {
        // Both rules are tested first, since the check decides nothing without the handler that
        // acts on it.
        if (calls.pasture_animal_check == nullptr || calls.pasture_handle_animal == nullptr) {
            log_refusal(CommandRefusal{"no pasture rule"});
            return;
        }
        if (calls.pasture_animal_check(ctx, site, message)) {
            call(calls.pasture_handle_animal, "no pasture handling", ctx, site, message);
        }
    } else if (component == component_type_id("TradeComponent")) {
        call(calls.trade_control, "no trading post control", ctx, site, message);
    } else if (component == component_type_id("CropFieldComponent")) {
        call(calls.workplace_state_callback, "no workplace state callback", ctx, site, message);
    } else if (component == component_type_id("OrchardComponent")) {
        call(calls.site_event_callback, "no site event callback", ctx, site, message);
    } else if (component == component_type_id("ForesterComponent")) {
        const auto it = town.sites.find(site);
        // A `forester_plant` of 2 shuts out both messages, the one for cutting included; without
        // this test message 1 would turn the 2 into 0.
        if (it == town.sites.end() || it->second.forester_plant == 2) return;
        Site& s = it->second;
        // Production depends on whether at least one of the two settings is on. With planting on
        // and cutting off, message 2 turns cutting on but leaves this true, so nothing is toggled;
        // message 1 turns planting off, this goes from true to false, and production is toggled.
        // Messages other than 1 and 2 change neither setting.
        const bool before = s.forester_plant != 0 ? true : s.forester_cut;
        if (message == 1) s.forester_plant = s.forester_plant != 0 ? 0 : 1;
        if (message == 2) s.forester_cut = !s.forester_cut;
        const bool after = s.forester_plant != 0 ? true : s.forester_cut;
        // The rule is a toggle, so calling it without a change here would put production out of
        // step with the settings.
        if (before != after) call(calls.toggle_production, "no production toggle", ctx, site);
    } else if (component == component_type_id("ConsumeProduceComponent") ||
               component == component_type_id("MarketComponent") ||
               component == component_type_id("FishingComponent") || component == component_type_id("HuntComponent") ||
               component == component_type_id("HerbalistComponent")) {
        // For these five components the message value is ignored: each message flips production.
        call(calls.toggle_production, "no production toggle", ctx, site);
    }
}

// Checks the setting itself, so it may be called without `check_town_command` first. A site that
// is gone or has no trade part is ignored silently.
void apply_trade_setting(TownContext& ctx, EntityId site, const TradeSetting& setting) {
    if (!check_trade_setting(ctx.town, setting)) return;
    const auto it = ctx.town.sites.find(site);
    if (it == ctx.town.sites.end() || !it->second.trade) return;
    TradeState& trade = *it->second.trade;
    // Gives null when no merchant is present, that is, when the index is negative or past the
    // list. The pointer leads into `merchants` and lasts only while that list is not resized; no
    // branch below resizes it.
    auto current = [&]() -> TradeMerchantState* {
        const std::int32_t m = trade.current_merchant;
        if (m < 0 || static_cast<std::size_t>(m) >= trade.merchants.size()) return nullptr;
        return &trade.merchants[static_cast<std::size_t>(m)];
    };
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, trade_setting::Keep>) {
                // A second setting for the same material replaces the first, and an amount of zero
                // is stored like any other.
                trade.requests.insert_or_assign(s.material, s.amount);
            } else if constexpr (std::is_same_v<T, trade_setting::Swap>) {
                // Both positions must exist, or the orders stay as they were.
                if (s.first < trade.orders.size() && s.second < trade.orders.size()) {
                    std::swap(trade.orders[s.first], trade.orders[s.second]);
                }
            } else if constexpr (std::is_same_v<T, trade_setting::Automatic>) {
                if (s.index < trade.orders.size()) trade.orders[s.index].amount = s.amount;
            } else if constexpr (std::is_same_v<T, trade_setting::Mode>) {
                trade.mode = s.value;
            } else if constexpr (std::is_same_v<T, trade_setting::OrderState>) {
                if (TradeMerchantState* m = current()) m->mode = s.value;
            } else if constexpr (std::is_same_v<T, trade_setting::Order>) {
                TradeMerchantState* m = current();
                if (m == nullptr) return;
                auto& goods = m->goods;
                // Switching a good on twice lists it once, and switching off one that is not
                // listed changes nothing, so a repeated message does no harm.
                if (s.on) {
                    if (std::find(goods.begin(), goods.end(), s.good) == goods.end()) goods.push_back(s.good);
                } else {
                    goods.erase(std::remove(goods.begin(), goods.end(), s.good), goods.end());
                }
            } else if constexpr (std::is_same_v<T, trade_setting::Held>) {
                trade.held = s.value;
            }
        },
        setting);
}

// Only reads the town: a refusal, already logged by the helper that made it, leaves everything as
// it was. The first failing test decides the reason.
std::expected<void, CommandRefusal> check_town_command(const Town& town, const Command& command) {
    return std::visit(
        [&](const auto& c) -> std::expected<void, CommandRefusal> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, command::SetCount>) {
                return check_index(c.profession, town.profession_settings.professions.size(), "profession");
            } else if constexpr (std::is_same_v<T, command::SetCrop>) {
                return check_crop(town, c.crop);
            } else if constexpr (std::is_same_v<T, command::PlanRoad>) {
                // Must come before the tests below, which use the cell as an index.
                if (auto r = check_cell(town, c.cell); !r) return r;
                if (c.material) {
                    if (auto r = check_index(*c.material, town.raw_materials.size(), "raw material"); !r) return r;
                }
                // As the road tool lays a road's ends: never on water or high
                // ground, never under a building. A cell that carries a road
                // already takes its removal or another road whatever its
                // floor became.
                const auto i = static_cast<std::size_t>(c.cell);
                const TownMap& map = town.town_map;
                // `road_types` may be shorter than the map; a cell past its end counts as having
                // no road.
                const bool has_road = i < map.road_types.size() && map.road_types[i] != kNoRoad;
                if (!has_road && kind_in(kRoadlessKindMask, map.cell_types[i]))
                    return refuse(fmt::format("cell {} of ground kind {} takes no road", c.cell,
                                              cell_kind_of(map.cell_types[i])));
                // Asked even for a cell with a road, which is excused only from the ground test.
                if (map.occupancy[i].set != 0) return refuse(fmt::format("cell {} is built on", c.cell));
                return {};
            } else if constexpr (std::is_same_v<T, command::ClearRoad>) {
                // The marker is the template put on the cleared cell.
                if (auto r = check_cell(town, c.cell); !r) return r;
                if (auto r = check_index(c.marker, town.templates.size(), "marker template"); !r) return r;
                // Only a road (built on road ground, planned or under way) is
                // cleared; clearing any other cell would make it flat land.
                const auto i = static_cast<std::size_t>(c.cell);
                const TownMap& map = town.town_map;
                // One of three signs is enough: the cell's own type, a recorded road type, or a
                // reservation. The last lets a road be cleared before the other two show it.
                const bool road = map.cell_types[i] <= 1 || (i < map.road_types.size() && map.road_types[i] != kNoRoad) ||
                                  town.reserved_cells.contains(c.cell);
                if (!road) return refuse(fmt::format("no road at cell {} to clear", c.cell));
                return {};
            } else if constexpr (std::is_same_v<T, command::StateMessage>) {
                return check_state_message(c.message);
            } else if constexpr (std::is_same_v<T, command::Upgrade>) {
                return check_index(c.template_index, town.templates.size(), "template");
            } else if constexpr (std::is_same_v<T, command::Exchange>) {
                // Sold goods are raw materials; bought ones index the goods
                // table (the town's trade values).
                for (const command::ExchangePair& p : c.sell) {
                    // One bad index, sold or bought, refuses the whole exchange, so it is not
                    // carried out in part.
                    if (auto r = check_index(p.first, town.raw_materials.size(), "raw material"); !r) return r;
                }
                for (const command::ExchangePair& p : c.buy) {
                    if (auto r = check_index(p.first, town.trade_values.size(), "trade good"); !r) return r;
                }
                return {};
            } else if constexpr (std::is_same_v<T, command::Trade>) {
                return check_trade_setting(town, c.setting);
            } else {
                // Command types not named above pass without a check, so a new command that
                // carries an index needs a branch of its own here.
                return {};
            }
        },
        command);
}

}  // namespace hm::game

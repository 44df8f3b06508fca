// The trade rules in the tables that reach them: the trading post's machine
// actions, the pending changes, the post's control message and the boats'
// step of the citizen pass.
#include "hm/game/agents/changes/changes.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/model/goals.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/game/production/trade/trade.hpp"

namespace hm::game {

namespace {


// Adapts the trade rules to the signatures of the tables that call them and enters them there. The
// site actions drop their unused byte, and most also drop the registry, before calling the rule
// for the post. Scheduling and departure report kPassed, while arrival, leaving and removal report
// kHandled. The add functions at the end write the table slots, replacing whatever a slot held
// before.
bool act_schedule(TownContext& ctx, JobRegistry& registry, EntityId post, std::uint8_t) {
    schedule_merchant(ctx, registry, post);
    return kPassed;
}
bool act_depart(TownContext& ctx, JobRegistry&, EntityId post, std::uint8_t) {
    depart_merchant(ctx, post, ctx.elapsed);
    return kPassed;
}
bool act_arrive(TownContext& ctx, JobRegistry&, EntityId post, std::uint8_t) {
    update_trade_visit(ctx, post);
    return kHandled;
}
bool act_leave(TownContext& ctx, JobRegistry&, EntityId post, std::uint8_t) {
    merchant_leaves(ctx, post);
    return kHandled;
}
bool act_remove(TownContext& ctx, JobRegistry&, EntityId post, std::uint8_t) {
    remove_trading_post(ctx, post);
    return kHandled;
}

// Only fits exchange_goods to the change table's slot; the sold and bought lists keep their order.
void change_exchange(TownContext& ctx, EntityId post, const std::vector<command::ExchangePair>& sold,
                     const std::vector<command::ExchangePair>& bought) {
    exchange_goods(ctx, post, sold, bought);
}

void pass_update_boats(TownContext& ctx, JobRegistry&) { update_boats(ctx); }

}  // namespace

void add_trade_site_actions(SiteActionTable& table) {
    table.set(SiteAction::ScheduleMerchant, &act_schedule);
    table.set(SiteAction::DepartMerchant, &act_depart);
    table.set(SiteAction::UpdateTradeVisit, &act_arrive);
    table.set(SiteAction::MerchantLeaves, &act_leave);
    table.set(SiteAction::RemoveTradingPost, &act_remove);
}

// The pending-change rule already has the slot's signature, so it is entered directly, without an
// adapter.
void add_trade_change_rules(TownChangeCalls& calls) {
    calls.trade_visits_pending_change = &trade_visits_pending_change;
    calls.update_trade_deals = &change_exchange;
}

// The post's control message therefore toggles the post.
void add_trade_command_calls(AgentCommandCalls& calls) { calls.trade_control = &toggle_trading_post; }

void add_trade_pass_calls(PassCalls& calls) { calls.update_boat = &pass_update_boats; }

}  // namespace hm::game

// Immigration and trade actions.
#include "hm/game/production/trade/actions.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/model/buildings.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {

namespace {


// Connects site actions to the immigration and trade rules. The table filled at the end binds each
// action to a handler, and a handler reads the site's own record before it acts. Progress is
// reported by posting a site state such as InService, not by changing the site's state directly.
// The visit countdown receives the context's elapsed time through a small adapter, while a waiting
// merchant needs no work and simply counts as handled.
bool act_nothing(TownContext&, JobRegistry&, EntityId, std::uint8_t) { return kHandled; }
bool act_visit(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    trade_visit_countdown(ctx, b, ctx.elapsed);
    return kHandled;
}

}  // namespace

void immigration_check_ready(TownContext& ctx, EntityId building) {
    HM_ASSERT(ctx.hooks.building_rules != nullptr && ctx.hooks.building_rules->immigration_ready != nullptr,
              "no immigration readiness rule");
    if (ctx.hooks.building_rules->immigration_ready(ctx, building)) post_site_state(ctx, building, SiteState::ImmigrationCounting);
}

// Newcomers are dismissed before InService is posted. With a leaving month of 10, month index 9
// returns early and 10 sends them off. A site without newcomer data is left as it is.
void immigration_check_season(TownContext& ctx, EntityId building) {
    const auto it = ctx.town.sites.find(building);
    if (it == ctx.town.sites.end()) return;
    HM_ASSERT(it->second.template_index < ctx.town.site_templates.size(), "site template index outside the list");
    const auto& description = ctx.town.site_templates[it->second.template_index].newcomers;
    if (!description) return;
    // A time past the year's end counts as its first month.
    if (formats::month_index(ctx.time_in_year) < description->leaving_month) return;
    dismiss_newcomers(ctx, building);
    post_site_state(ctx, building, SiteState::InService);
}

void trade_visit_countdown(TownContext& ctx, EntityId building, Micros elapsed) {
    const auto it = ctx.town.sites.find(building);
    if (it == ctx.town.sites.end() || !it->second.trade) return;
    TradeState& trade = *it->second.trade;
    // The time also runs down while the visit is held, so a visit that ran out during the hold
    // ends on the first call after its release.
    trade.visit_time = core::saturating_sub(trade.visit_time, elapsed);
    if (trade.visit_time < 1 && !trade.held) machine_post_event(it->second.machine, SiteState::InService);
}

void add_trade_actions_site_actions(SiteActionTable& table) {
    // Both readiness actions run the same check and differ only in the result handed back, passed
    // or handled.
    table.set(SiteAction::ImmigrationCheckReady, &site_action_of<immigration_check_ready, kPassed>);
    table.set(SiteAction::ImmigrationUpdateReady, &site_action_of<immigration_check_ready, kHandled>);
    table.set(SiteAction::ImmigrationCheckSeason, &site_action_of<immigration_check_season, kHandled>);
    table.set(SiteAction::DismissNewcomers, &site_action_of<dismiss_newcomers, kHandled>);
    table.set(SiteAction::MerchantWaits, &act_nothing);
    table.set(SiteAction::TradeVisitCountdown, &act_visit);
}

}  // namespace hm::game

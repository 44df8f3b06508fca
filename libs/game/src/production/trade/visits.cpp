// The visit cycle of a trading post: its trade state, the wait for the next
// merchant, the merchant's arrival with a drawn stock, its departure and the
// end of the post.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {

namespace {

// A merchant stays this long.
constexpr Micros kStay = 900'000'000;
constexpr std::int32_t kNameMin = 3;
constexpr std::int32_t kNameMax = 10;

void no_merchant(EntityId post, std::string_view why) {
    const auto& log = HM_LOGGER(kTradeLogTarget);
    HM_LOG(log, warn, "trading post {} gets no merchant: {}", post, why);
}

// Null means the site's template has no trade description, and callers then leave the site alone.
const TradeTemplate* trade_template_of(const Town& town, const Site& site) {
    const auto& t = site_template_of(town, site).trade;
    return t ? &*t : nullptr;
}

// The boat of a post's merchant, when it still exists.
TradeBoat* merchant_boat(Town& town, const TradeState& trade) {
    if (!trade.merchant) return nullptr;
    const auto it = town.characters.boats.find(*trade.merchant);
    return it == town.characters.boats.end() ? nullptr : &it->second;
}

}  // namespace

// Picks the first row whose threshold lies strictly above the level, so the thresholds have to
// rise for the rows to act as bands. With thresholds 100 and 200, level 99 gives row 0, level 100
// gives row 1, and 500 falls through to the last row, 1. A negative level also takes the last row,
// and nullopt is returned only when there are no rows.
std::optional<std::size_t> visit_row(std::span<const formats::VisitInterval> rows, std::int64_t level) {
    if (rows.empty()) return std::nullopt;
    if (level >= 0) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].threshold > level) return i;
    }
    return rows.size() - 1;
}

// Makes one merchant state per described merchant, in the same order, since a visit uses one drawn
// index for both lists. The random numbers are drawn in that order too, so changing the loop
// changes later draws from the same generator.
TradeState new_trade_state(const TradeTemplate& description, core::Mt19937& rng, const Town& town) {
    TradeState s;
    const bool tables = town.male_names != nullptr || town.female_names != nullptr;
    for (std::size_t i = 0; i < description.merchants.size(); ++i) {
        TradeMerchantState m;
        if (tables) {
            // The coin is tossed even when only one name table exists. If it picks the missing
            // one, the merchant keeps its default name.
            const auto& table = core::rand_below(rng, 2) == 0 ? town.female_names : town.male_names;
            if (table) m.name = generate_name(*table, rng, kNameMin, kNameMax);
        }
        s.merchants.push_back(std::move(m));
    }
    for (std::size_t i = 0; i < description.order_classes.size(); ++i)
        s.orders.push_back({description.order_classes[i], static_cast<std::uint32_t>(i), 0});
    return s;
}

// Gives the site its trade state and lists it as a post the first time only. A later call finds
// the state in place, so the post is not listed twice and its orders are kept. The construction
// machine is stepped either way, as long as the site exists.
void trade_visits_pending_change(TownContext& ctx, JobRegistry& registry, EntityId site_id) {
    Site* site = find_site(ctx, site_id);
    if (site == nullptr) return;
    if (!site->trade) {
        if (const TradeTemplate* t = trade_template_of(ctx.town, *site)) {
            ctx.town.trading_posts.push_back(site_id);
            TradeState state = new_trade_state(*t, ctx.rng, ctx.town);
            site_at(ctx, site_id).trade = std::move(state);
        }
    }
    construction_machine_step(ctx, registry, site_id, false, false);
}

// Starts the wait for the next merchant by setting visit_time from the row for the town's size and
// one random number. A post without visit rows logs a warning and keeps its old visit_time.
void schedule_merchant(TownContext& ctx, JobRegistry& registry, EntityId post) {
    Site* site = find_site(ctx, post);
    if (site == nullptr) return;
    // Covers both a post that never had a job and one whose job id is no longer in the registry.
    if (site->job == kNoJob || !registry.works.contains(site->job)) trading_post_set_up(ctx, registry, post);
    // The set-up works on the whole context, so the site is looked up again instead of relying on
    // the earlier pointer.
    site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    const TradeTemplate* t = trade_template_of(ctx.town, *site);
    if (t == nullptr) return;
    const auto row = visit_row(t->visits, ctx.town_size);
    if (!row) return no_merchant(post, "its trade description has no visit rows");
    const float r = core::rand_float_tol(ctx.rng);
    site->trade->visit_time = formats::visit_delay_micros(t->visits[*row], r);
}

// Brings a drawn merchant to the post: choose the merchant, settle the list of goods, fill the
// stock from it by random draws, then start the stay. The early returns for missing merchants or
// visit rows come before any change to the trade state.
void update_trade_visit(TownContext& ctx, EntityId post) {
    Town& town = ctx.town;
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    const TradeTemplate* t = trade_template_of(town, *site);
    if (t == nullptr) return;
    if (t->merchants.empty()) return no_merchant(post, "its trade description has no merchants");
    const auto row = visit_row(t->visits, ctx.town_size);
    if (!row) return no_merchant(post, "its trade description has no visit rows");
    const std::uint32_t f = core::rand_below(ctx.rng, static_cast<std::uint32_t>(t->merchants.size()));
    const formats::MerchantKind& description = t->merchants[f];
    const formats::VisitInterval& visit = t->visits[*row];

    TradeState& trade = *site->trade;
    // The saved state may hold fewer merchants than the description. Such a merchant still comes,
    // with its ordinary offer and no order of the player's.
    TradeMerchantState* merchant = f < trade.merchants.size() ? &trade.merchants[f] : nullptr;
    std::vector<std::uint64_t> goods;
    bool premium = false;
    // A merchant with a nonzero mode and a list of goods brings that list instead of its usual
    // offer, and its prices are raised below.
    if (merchant != nullptr && merchant->mode != 0 && !merchant->goods.empty()) {
        // This has to be a copy, because the merchant's own list may be cleared before the draws
        // are made.
        goods = merchant->goods;
        premium = true;
    } else {
        auto offered = trade_offer_list(town, description);
        if (!offered) {
            trade.stock.clear();
            trade.current_merchant = -1;
            return no_merchant(post, "a good's name lies past the goods' names");
        }
        goods = std::move(*offered);
    }
    trade.stock.clear();
    trade.current_merchant = static_cast<std::int32_t>(f);
    // Mode 2 keeps the merchant's list for its later visits. In other modes the list serves one
    // visit and the mode falls back to 0.
    if (merchant != nullptr && merchant->mode != 2) {
        merchant->goods.clear();
        merchant->mode = 0;
    }

    // The visit row thins out the merchant's variety: word_1 of 12 and word_4 of 5 give 12 / 5 = 2
    // draws. The inner max keeps a zero word_4 from dividing by zero, and the outer one leaves at
    // least one draw.
    const auto kinds_bound = static_cast<std::int32_t>(description.word_1);
    const std::int32_t kinds = std::max(1, kinds_bound / std::max(1, static_cast<std::int32_t>(visit.word_4)));
    const std::int32_t divisor = std::max(1, static_cast<std::int32_t>(visit.word_5));
    // Goods are drawn with replacement, so kinds counts draws and not distinct goods. Repeats and
    // unknown goods use up a draw, and the stock can end with fewer entries.
    for (std::int32_t k = 0; k < kinds && !goods.empty(); ++k) {
        const std::uint64_t index = goods[core::rand_below(ctx.rng, static_cast<std::uint32_t>(goods.size()))];
        // A good the player named that the table does not have brings nothing.
        const auto good = trade_good(town, index);
        if (!good) continue;
        // With a base of 100, a divisor of 3 and a minimum of 40, the division gives 33 and the
        // minimum lifts it to 40. The count and price are both raised to at least 1 below.
        const std::int32_t amount = std::max(good->minimum_amount, good->base_amount / divisor);
        std::int32_t price = good->price;
        // A quarter is added for goods from the merchant's own list, so a price of 8 becomes 10.
        if (premium) price = core::sat_f32_to_i32(static_cast<float>(price) * 1.25f);
        const std::int32_t count = std::max(1, amount);
        price = std::max(1, price);
        // A good drawn again adds to its entry's count, which saturates instead of overflowing.
        // Each good thus has one stock entry.
        const auto it = std::find_if(trade.stock.begin(), trade.stock.end(),
                                     [&](const TradeStockEntry& e) { return e.good == index; });
        if (it != trade.stock.end())
            it->count = core::saturating_add(it->count, count);
        else
            trade.stock.push_back({index, price, count});
    }
    // The same timer that held the wait for the merchant now holds the length of the stay.
    trade.visit_time = kStay;
    // Mode 1 deals on arrival, so this must follow the filling of the stock. Mode 2 deals in
    // merchant_leaves.
    if (trade.mode == 1) trade_deal(ctx, post);
}

// Ends a visit. The mode 2 deal has to run first, while the stock and the current merchant are
// still there to trade with.
void merchant_leaves(TownContext& ctx, EntityId post) {
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    if (site->trade->mode == 2) trade_deal(ctx, post);
    // The deal may have changed the town, so the trade state is fetched afresh after it.
    TradeState& trade = *site_at(ctx, post).trade;
    // Only a docked boat is sent off here. A boat in another state keeps it, though the post
    // forgets its merchant either way.
    if (TradeBoat* boat = merchant_boat(ctx.town, trade); boat != nullptr && boat->state == BoatState::Docked) {
        boat->state = BoatState::Leaving;
        boat_play_animation(ctx.town, ctx.hooks, *boat, kBoatClipLeaving);
    }
    trade.merchant.reset();
    trade.stock.clear();
    trade.current_merchant = -1;
}

// Takes the post off the town's list before looking for the site, so the entry goes even when the
// site is already gone. Unlike an ordinary departure, no last deal is made.
void remove_trading_post(TownContext& ctx, EntityId post) {
    std::erase(ctx.town.trading_posts, post);
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    TradeState& trade = *site->trade;
    if (TradeBoat* boat = merchant_boat(ctx.town, trade)) {
        // The boat outlives the post, so its link back to the post is cut.
        boat->post.reset();
        // This comparison relies on the order of the BoatState values: states up to and including
        // Docked turn to sailing out, while later ones run on unchanged.
        if (boat->state <= BoatState::Docked) {
            boat->state = BoatState::SailingOut;
            boat_play_animation(ctx.town, ctx.hooks, *boat, kBoatClipSailing);
        }
    }
    trade.merchant.reset();
    trade.stock.clear();
    trade.current_merchant = -1;
}

// A zero flag_70 means the post is off. Switching on is left wholly to the set-up, and only
// switching off writes the flag here. The last parameter is ignored, so each call flips the state
// whatever message it carries.
void toggle_trading_post(TownContext& ctx, EntityId post, std::int32_t) {
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    const bool on = site->trade->flag_70 == 0;
    if (on) {
        // The set-up adds the laborers' job and hires, or leaves a post with
        // a profession of its own to its workers.
        trading_post_set_up(ctx, ctx.town.jobs, post);
        return;
    }
    site->trade->flag_70 = 0;
    site_remove_job(ctx, ctx.town.jobs, post);
    update_workplace_hiring(ctx, post, false);
}

}  // namespace hm::game

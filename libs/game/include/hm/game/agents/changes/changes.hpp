// Pending town changes: the player's town commands, the trading posts whose
// visits must be looked at again and the sites to set up again wait in the
// town's pending lists and are carried out here, in order, at the start of
// every step (and when the player applies the queued commands). An admission
// of waiting nomads at a town hall is carried out before the commands that
// follow it. A command that names a cell, profession, template or material
// the town does not have is refused (logged) and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// The rules that the pending changes call and that are built apart: plain
// function pointers that the production wiring fills. An empty slot that a
// change reaches is a broken invariant.
struct TownChangeCalls {
    void (*trade_visits_pending_change)(TownContext& ctx, JobRegistry& registry, EntityId post) = nullptr;
    void (*reinit_site)(TownContext& ctx, JobRegistry& registry, EntityId site) = nullptr;
    void (*update_workplace_hiring)(TownContext& ctx, JobRegistry& registry, EntityId site, bool flag) = nullptr;
    // A pasture's new livestock kind, or a crop field's or orchard's crop.
    void (*pasture_pending_change)(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                                   std::optional<std::uint64_t> kind) = nullptr;
    void (*set_orchard_crop)(TownContext& ctx, JobRegistry& registry, EntityId site,
                             std::optional<std::uint64_t> crop) = nullptr;
    void (*set_field_crop)(TownContext& ctx, JobRegistry& registry, EntityId site,
                           std::optional<std::uint64_t> crop) = nullptr;
    void (*pasture_handle_animal)(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                                  std::int32_t action) = nullptr;
    // The building callbacks, each with a message or action number.
    void (*site_event_callback)(TownContext& ctx, JobRegistry& registry, EntityId site, std::int32_t message) = nullptr;
    void (*workplace_state_callback)(TownContext& ctx, JobRegistry& registry, EntityId site,
                                     std::int32_t message) = nullptr;
    void (*demolition_callback)(TownContext& ctx, JobRegistry& registry, EntityId site, std::int32_t message) = nullptr;
    void (*trading_post_callback)(TownContext& ctx, JobRegistry& registry, EntityId site,
                                  std::int32_t message) = nullptr;
    // Starts a site's removal (nothing for a site that cannot be removed),
    // and takes a marked site back from demolition.
    void (*request_demolition)(TownContext& ctx, JobRegistry& registry, EntityId site) = nullptr;
    void (*upgrade_building)(TownContext& ctx, JobRegistry& registry, EntityId site) = nullptr;
    void (*apply_control_message)(TownContext& ctx, JobRegistry& registry, EntityId site, std::uint32_t component,
                                  std::int32_t message) = nullptr;
    void (*update_trade_deals)(TownContext& ctx, EntityId post, const std::vector<command::ExchangePair>& sell,
                               const std::vector<command::ExchangePair>& buy) = nullptr;
    void (*apply_trade_setting)(TownContext& ctx, EntityId post, const TradeSetting& setting) = nullptr;
    // The points where the nomads waiting at a town hall stand (empty: none
    // to admit), and the end of their admission.
    std::vector<Vec3> (*nomads_to_admit)(TownContext& ctx, EntityId town_hall) = nullptr;
    void (*finish_admission)(TownContext& ctx, JobRegistry& registry, EntityId town_hall) = nullptr;
    // A new citizen at a point, with the age range of newcomers; a child
    // gets its guardian.
    CitizenIndex (*add_citizen)(TownContext& ctx, float age_min, float age_max, Vec3 position, std::uint8_t sex,
                                bool child, std::optional<CitizenIndex> guardian) = nullptr;
};

// What a pending-change call works with besides the town.
struct TownChangeEnv {
    core::Mt19937& rng;
    const terrain::HeightField& heights;
    const RuleHooks& hooks;
    const TownChangeCalls& calls;
};

// Empties the three pending lists and the town's new sites (which follow the
// trade visits) and carries their entries out; the cleared roads are appended
// to `town.changes.cleared_roads`. The path map
// is brought up to date first, even when the lists are empty.
void process_pending_town_changes(Town& town, const TownChangeEnv& env);

// Admits a group of waiting nomads at the town hall: a man, a woman (his
// wife), a girl and a boy (her children) per four points, in order.
void process_town_change(Town& town, const TownChangeEnv& env, EntityId town_hall, std::span<const Vec3> points);

// Fills the slots whose rules are built: demolition requests and
// callbacks, upgrades, workplace hiring, trading-post callbacks, trade
// settings, the crop field's and orchard's callbacks, the admission of
// waiting nomads and the newcomers' citizen factory. The crop choices and
// control messages need the agent commands' calls, and the trade visits and
// the exchange are the trade rules': the wiring fills them; the pasture and
// site set-up rules are not built and stay empty.
void add_town_change_rules(TownChangeCalls& calls);

// The points where the nomads waiting at the town hall stand, in the order
// the town hall took them in; none for an id without a site or a town hall
// that is not ready to admit.
std::vector<Vec3> nomads_to_admit(TownContext& ctx, EntityId town_hall);
// The admitted nomads leave the world and the town hall goes back to idle;
// nothing for an id without a site.
void finish_admission(TownContext& ctx, JobRegistry& registry, EntityId town_hall);
// A newcomer made by the town's citizen factory with the town's defaults.
CitizenIndex add_newcomer(TownContext& ctx, float age_min, float age_max, Vec3 position, std::uint8_t sex,
                          bool child, std::optional<CitizenIndex> guardian);

}  // namespace hm::game

// Stand-ins for the site actions of rules built apart, answering as those
// rules must, and a recording wrapper that keeps the trace of every action a
// machine runs.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"

namespace hm::game::test {

// The answer of every code: true handled, false passed on.
inline constexpr std::array<bool, kSiteActionCodes> kAnswers = [] {
    std::array<bool, kSiteActionCodes> a{};
    for (int c : {1, 3, 4, 5, 6, 10, 11, 12, 13, 14, 17, 21, 23, 45, 49, 52, 63, 68, 69, 70, 72, 73, 77, 79, 80, 81,
                  82, 83, 84, 87, 88, 89, 90, 91})
        a[static_cast<std::size_t>(c)] = true;
    for (int c = 33; c <= 40; ++c) a[static_cast<std::size_t>(c)] = true;
    for (int c = 53; c <= 62; ++c) a[static_cast<std::size_t>(c)] = true;
    a[64] = true;
    return a;
}();

// Rules built apart: they answer as fixed and make the transitions that take
// a site from placement to work: the ground is clear (1, 2), the materials
// are in (10).
inline bool fake_action(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t code) {
    StateMachine& m = site_machine(ctx, b);
    switch (static_cast<SiteAction>(code)) {
    case SiteAction::ClearingEnter:
    case SiteAction::ClearingUpdate: machine_post_event(m, SiteState::Preparing); break;
    case SiteAction::ConstructionWaitForMaterials: machine_post_event(m, SiteState::Building); break;
    default: break;
    }
    return kAnswers[code];
}

// The table's actions (by default the built ones), with stand-ins in every
// other slot in use; `held` takes the place of the stand-in of its code.
inline SiteActionTable fake_site_actions(SiteActionTable t = site_action_table(),
                                         std::pair<SiteAction, SiteActionFn> held = {}) {
    for (std::size_t c = 1; c < kSiteActionCodes; ++c) {
        const auto code = static_cast<SiteAction>(c);
        if (t.at(code) != nullptr || (code >= SiteAction::Unused && code != SiteAction::StartDemolitionAgain)) continue;
        t.set(code, code == held.first ? held.second : &fake_action);
    }
    return t;
}

struct TraceRow {
    EntityId building = 0;
    std::int8_t state = 0;  // the machine's state when the action ran
    std::uint8_t code = 0;
    bool handled = false;
    friend bool operator==(const TraceRow&, const TraceRow&) = default;
};

// Test-only recorder: every slot calls the wrapped table and notes the call.
struct ActionTrace {
    static inline std::vector<TraceRow>* rows = nullptr;
    static inline const SiteActionTable* inner = nullptr;
    static bool record(TownContext& ctx, JobRegistry& reg, EntityId b, std::uint8_t code) {
        const std::int8_t state = site_machine(ctx, b).state;
        const bool handled = inner->at(code)(ctx, reg, b, code);
        if (rows != nullptr) rows->push_back({b, state, code, handled});
        return handled;
    }
    static SiteActionTable wrap(const SiteActionTable& t) {
        SiteActionTable w;
        for (std::size_t c = 0; c < kSiteActionCodes; ++c)
            if (t.at(static_cast<SiteAction>(c)) != nullptr) w.set(static_cast<SiteAction>(c), &record);
        return w;
    }
};

inline std::string format_trace_for(const std::vector<TraceRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        if (!out.empty()) out += ' ';
        out += std::to_string(r.state) + ':' + std::to_string(r.code) + (r.handled ? 'h' : 'p');
    }
    return out;
}

}  // namespace hm::game::test

// A tornado forming in the town: its entity at the start of a drawn path,
// its record in the town's tornado map, and the notice that tells the
// player.
#pragma once

#include <string>
#include <string_view>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

inline constexpr const char* kTornadoLogTarget = "hollenmark_sim::town::tornado";
// The notice of a new tornado: kind 30, group 3.
inline constexpr std::int32_t kTornadoNotice = 30;
inline constexpr std::int32_t kTornadoNoticeGroup = 3;

struct FormedTornado {
    bool formed = false;
    game::EntityId entity = 0;
    friend bool operator==(const FormedTornado&, const FormedTornado&) = default;
};

// Forms a tornado of the template (interned on first use) in the state's
// town, drawing from the state's generator. Nothing forms, and nothing is
// logged, for a template that cannot be read or has no tornado part. The
// state must hold a town and a map.
FormedTornado form_tornado(SimState& sim, const formats::ResourceIndex& resources, std::string_view template_path);

// The driver's tornado pass: `form_tornado`, its result not needed.
void spawn_tornado(SimState& sim, const formats::ResourceIndex& resources, const std::string& template_path);

// The driver's environment pass: advances the state's environment.
bool update_sim_environment(SimState& sim, float time_in_year, float dt);

}  // namespace hm::sim

// Death in two stages: `die` records it (grave, grief, notice, dead list),
// `citizen_death` later unties the citizen from the town.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/people/life/context.hpp"

namespace hm::game {

bool on_dead_list(const Town& town, CitizenIndex c);

void die(LifeContext& ctx, CitizenIndex c, DeathCause cause, std::optional<NoticeTexts> texts = std::nullopt);

struct GraveChoice {
    bool found = false;
    std::uint64_t slot = 0;
};
GraveChoice find_free_grave(LifeContext& ctx, EntityId cemetery);

void citizen_death(LifeContext& ctx, CitizenIndex c);

}  // namespace hm::game

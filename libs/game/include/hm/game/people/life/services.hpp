// Enrolment at schools, churches and doctors, and school lessons.
#pragma once

#include "hm/game/people/life/context.hpp"

namespace hm::game {

std::optional<EntityId>& service_field(CitizenRecord& r, ServiceSlot slot);

bool find_service(LifeContext& ctx, CitizenIndex c, ServiceSlot slot);
// For the school with `reenrol` set, the answer is whether a new school was
// found; otherwise false.
bool release_service(LifeContext& ctx, CitizenIndex c, ServiceSlot slot, bool reenrol);
void school_lesson(LifeContext& ctx, CitizenIndex c);

}  // namespace hm::game

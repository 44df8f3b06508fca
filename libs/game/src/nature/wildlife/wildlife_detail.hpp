// What the wildlife rules' files share.
#pragma once

#include <string_view>

#include "hm/game/nature/wildlife/wildlife.hpp"

namespace hm::game::wildlife_detail {

inline constexpr const char* kWildlifeLogTarget = "hollenmark::game::wildlife";
// The flat open ground of the wildlife rules compares the whole kind byte,
// flag bits included.
inline constexpr std::uint8_t kFlatCell = 2;

// min(age ÷ maturity × 0.67 + 0.33, 1); 1 where the quotient is NaN.
float animal_size(float age, float maturity);
void set_size(Animal& a, float size);
// The world centre of a map cell (its height left 0).
Vec3 cell_world_centre(std::int32_t width, std::int32_t cell);
float ground_at(const Wildlife& w, float x, float y);
const AnimalParameters* animal_parameters(const Wildlife& w, std::uint64_t template_index);
// A warning for a wildlife entity whose kind has no parameters.
void note_missing_parameters(std::string_view what, EntityId entity, std::uint64_t template_index);
// Registers the placed entity in its template's bucket.
void schedule_wildlife_entity(Wildlife& w, EntityId e);

}  // namespace hm::game::wildlife_detail

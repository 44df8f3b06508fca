// The one worker-limit rule of site templates.
#include "hm/game/model/templates.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"

namespace hm::game {

// Returns the template's worker count, or with per_area scales it by area and caps it there: 10
// workers, reference area 16 and a 2 by 4 site give 6.
std::int32_t default_worker_limit(const SiteTemplate& t, std::int32_t w, std::int32_t h) {
    const std::int32_t n = t.workers;
    if (!t.per_area) return n;
    const auto area = static_cast<float>(static_cast<std::int64_t>(w) * h);
    const float x = static_cast<float>(n) * (area / static_cast<float>(t.reference_area)) + 1.0f;
    const std::int32_t e = core::sat_f32_to_i32(x);
    return e > n ? n : std::max(e, 1);
}

}  // namespace hm::game

// The growth module's shared helpers and the planting message.
#include <algorithm>
#include <atomic>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/passes/citizens.hpp"
#include "nature_detail.hpp"

namespace hm::game {

namespace nature_detail {

namespace {
// One flag for each warning, shared by the whole process: a second town in the same run does not
// log it again.
std::atomic<bool> fixed_growth_seen{false};
std::atomic<bool> many_attempts_seen{false};
}  // namespace

// The square around a cell has (2r + 1)² cells: radius 10 gives 441, so 1000 attempts are cut to
// 441, while radius 2 gives 25 and the floor of 64 holds. The radius is clamped first, so a
// negative one counts as 0 and a huge one cannot overflow the product.
std::uint64_t bounded_attempts(std::uint64_t n, std::int32_t spread_radius) {
    const std::int64_t r = std::clamp<std::int64_t>(spread_radius, 0, 1 << 12);
    const auto cells = static_cast<std::uint64_t>((2 * r + 1) * (2 * r + 1));
    const std::uint64_t bound = std::max<std::uint64_t>(cells, 64);
    if (n <= bound) return n;
    warn_once(many_attempts_seen, "a natural resource asks for more seeds or children in one visit than the cells "
                                  "within its spread can take; the attempts are cut");
    return bound;
}

std::int64_t cell_index(const TownMap& map, std::int32_t x, std::int32_t y) {
    const std::int32_t w = map_side(map);
    HM_ASSERT(x >= 0 && y >= 0 && x < w && y < w, "a natural entity's cell outside the map");
    return std::int64_t{y} * w + x;
}

// The map's middle lies at the world's origin for an even width: with w 8 the shift is 3.5, so
// columns 0 to 7 stand at -3.5 to 3.5.
Vec3 cell_centre_unchecked(std::int32_t w, std::int64_t cell) {
    HM_ASSERT(w > 0, "town map without cells");
    const float shift = static_cast<float>(w / 2) - 0.5f;
    // Floor division: a cell index of a corner left of or above the map
    // still names the column and row it lies at.
    std::int64_t row = cell / w;
    // C++ division rounds toward zero: with w 8, cell -1 gives row 0 and column -1, corrected here
    // to row -1 and column 7.
    std::int64_t column = cell % w;
    if (column < 0) {
        column += w;
        row -= 1;
    }
    return {static_cast<float>(column) - shift, static_cast<float>(row) - shift, 0.0f};
}

Vec3 cell_centre(const TownMap& map, std::int64_t cell) { return cell_centre_unchecked(map_side(map), cell); }

float draw_maximum(SeedingContext& ctx, const EntityTemplate& t) {
    const GrowthParams g = growth_params_of(t);
    if (g.growth_form == kGrowthFormFixed) return 1.0f;
    // Written as a negated comparison so that a not-a-number base is caught too. A state whose
    // maximum is -1 fails the `0 < m` test in plant_growth_step, so it does not end by outgrowing
    // it.
    if (!(g.maximum_base > 0.0f)) return -1.0f;
    return core::rand_float_tol(ctx.rng) * g.maximum_tolerance + g.maximum_base;
}

Micros seed_timer(SeedingContext& ctx, const GrowthParams& g) {
    // A month counts as 300 seconds, as in plant_growth_step: a draw of 0.5 with 2 seed months
    // gives 300 seconds, half of the first period.
    const float seconds = core::rand_float(ctx.rng) * g.seed_months * 300.0f;
    return seconds_to_micros(static_cast<double>(seconds));
}

std::optional<std::pair<std::int32_t, std::int32_t>> fixed_footprint_size(const EntityTemplate& t) {
    if (!t.nature.fixed_footprint) return std::nullopt;
    return std::pair{(*t.nature.fixed_footprint)[0], (*t.nature.fixed_footprint)[1]};
}

void warn_once(std::atomic<bool>& seen, std::string_view what) {
    // The exchange sets the flag and returns its old value in one step, so of several threads only
    // one logs. Relaxed order is enough, as the flag guards no other data.
    if (seen.exchange(true, std::memory_order_relaxed)) return;
    const auto& log = HM_LOGGER(kNatureLogTarget);
    HM_LOG(log, warn, "{}", what);
}

bool grows(const PlacedEntity& p, const EntityTemplate& t) {
    if (p.growth.state == GrowthKind::None) return false;
    if (!is_fixed(t)) return true;
    warn_once(fixed_growth_seen, "a natural resource that does not grow has a growth state; it is passed over");
    return false;
}

}  // namespace nature_detail

namespace {

// Message 11: the planted natural resource of a citizen's planting work.
void plant_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    SeedingContext ctx = seeding_context(pass.ctx);
    // A negative index becomes 0 before the cast, which would otherwise turn -1 into the largest
    // unsigned value.
    plant_natural_resource(ctx, static_cast<std::uint64_t>(std::max(m.value_38, 0)), m.value_3c);
}

}  // namespace

void add_nature_messages(MessageTable& table) { table.handlers[component::kCreateNaturalResource] = &plant_message; }

}  // namespace hm::game

// Building a town context.
#include "hm/game/town/context.hpp"

#include <algorithm>
#include <bit>

#include "hm/core/numeric.hpp"

namespace hm::game {

// Builds the context that the rules work on, from the town, the caller's values and a few tables
// computed per citizen. The thresholds are stored as raw 32-bit words, and the two readers
// reinterpret the bits as a float or an integer without converting the number. The context refers
// to the town, while the work and character tables are computed once, as the context is built.
float threshold_f32(const Thresholds& t, std::size_t i) { return std::bit_cast<float>(t.at(i)); }
std::int32_t threshold_i32(const Thresholds& t, std::size_t i) { return std::bit_cast<std::int32_t>(t.at(i)); }

// A year is 3600 units long, so 1800 gives 0.5 * 12 = month 6. Exactly 3600 would give 12 and is
// clamped to 11, and a negative time gives month 0.
std::int32_t month_of_year(float time_in_year) {
    const std::int32_t m = core::sat_f32_to_i32(time_in_year / 3600.0f * 12.0f);
    return std::clamp(m, 0, 11);
}

std::vector<std::uint8_t> compute_can_work(const Town& town, const Thresholds& thresholds) {
    // The two lists are read side by side, so the shorter one sets the length. Citizens past it
    // have no entry, and readers must check the size.
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    const float working_age = threshold_f32(thresholds, 0);
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const CitizenBase& base = town.citizens[i];
        // A NaN on either side compares false.
        const bool of_age = base.age >= working_age;
        const bool barred = (town.agents.citizen_records[i].work_flags & kWorkFlagNoHire) != 0;
        out[i] = base.alive && of_age && !barred ? 1 : 0;
    }
    return out;
}

std::vector<std::optional<std::size_t>> compute_character_shared(const Town& town) {
    std::vector<std::optional<std::size_t>> out(town.citizens.size());
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        const CitizenBase& base = town.citizens[i];
        if (!base.alive) continue;
        // Sex 1 takes entry 0 and any other value entry 1. The dead, and those whose shared
        // character is missing, stay nullopt.
        const std::size_t entry = base.sex == 1 ? 0 : 1;
        if (entry < town.shared_characters.size() && town.shared_characters[entry]) out[i] = entry;
    }
    return out;
}

TownContext build_town_context(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                               const RuleHooks& hooks, const TownContextValues& values,
                               std::vector<ViewTarget> view_targets) {
    TownContext ctx{.town = town, .rng = rng, .heights = heights, .hooks = hooks};
    ctx.character_shared = compute_character_shared(town);
    ctx.can_work = compute_can_work(town, town.thresholds);
    ctx.view_targets = std::move(view_targets);
    ctx.width = static_cast<std::int64_t>(town.town_map.width);
    ctx.environment = values.environment;
    // The elapsed time starts at zero, and a pass sets it before running the steps that read it.
    ctx.elapsed = 0;
    ctx.thresholds = town.thresholds;
    ctx.temperature = values.temperature;
    ctx.time_in_year = values.time_in_year;
    ctx.year = values.year;
    ctx.fire_setting = town.fire_setting;
    ctx.town_size = town.town_size;
    ctx.fire_halved = values.fire_halved;
    ctx.rerun_pending = false;
    return ctx;
}

}  // namespace hm::game

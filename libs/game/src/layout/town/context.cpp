// Building a town context.
#include "hm/game/layout/town/context.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/game/layout/piles/storage.hpp"

namespace hm::game {

float threshold_f32(const Thresholds& t, std::size_t i) { return std::bit_cast<float>(t.at(i)); }
std::int32_t threshold_i32(const Thresholds& t, std::size_t i) { return std::bit_cast<std::int32_t>(t.at(i)); }

std::int32_t month_of_year(float time_in_year) {
    const std::int32_t m = core::sat_f32_to_i32(time_in_year / 3600.0f * 12.0f);
    return std::clamp(m, 0, 11);
}

std::vector<std::uint8_t> compute_can_work(const Town& town, const Thresholds& thresholds) {
    std::vector<std::uint8_t> out;
    fill_can_work(town, thresholds, out);
    return out;
}

namespace {

std::uint8_t citizen_can_work(const CitizenBase& base, const CitizenRecord& record, float working_age) {
    // A NaN on either side compares false.
    const bool of_age = base.age >= working_age;
    const bool barred = (record.work_flags & kWorkFlagNoHire) != 0;
    return base.alive && of_age && !barred ? 1 : 0;
}

}  // namespace

void fill_can_work(const Town& town, const Thresholds& thresholds, std::vector<std::uint8_t>& out) {
    // The lists are read through local views: a byte stored through the
    // output may alias anything, which would have every vector's bounds
    // read again for each citizen.
    const std::span<const CitizenBase> citizens = town.citizens;
    const std::span<const CitizenRecord> records = town.agents.citizen_records;
    const std::size_t n = std::min(citizens.size(), records.size());
    const float working_age = threshold_f32(thresholds, 0);
    // Every entry is written below: what the list held before is never read.
    out.resize(n);
    std::uint8_t* const to = out.data();
    for (std::size_t i = 0; i < n; ++i) to[i] = citizen_can_work(citizens[i], records[i], working_age);
}

std::vector<std::optional<std::size_t>> compute_character_shared(const Town& town) {
    std::vector<std::optional<std::size_t>> out(town.citizens.size());
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        const CitizenBase& base = town.citizens[i];
        if (!base.alive) continue;
        const std::size_t entry = base.sex == 1 ? 0 : 1;
        if (entry < town.shared_characters.size() && town.shared_characters[entry]) out[i] = entry;
    }
    return out;
}

namespace {

// `compute_can_work` and `compute_character_shared` in one walk over the base
// records, so that each record is read once per build instead of twice (a
// base record fills a cache line of its own in a large town). The values are
// theirs: the same tests on the same fields.
void fill_citizen_lists(const Town& town, std::vector<std::uint8_t>& can_work,
                        std::vector<std::optional<std::size_t>>& shared) {
    const std::size_t citizens = town.citizens.size();
    const std::size_t workers = std::min(citizens, town.agents.citizen_records.size());
    const float working_age = threshold_f32(town.thresholds, 0);
    // The entry of each sex flag (entry 0 for a set flag, 1 for a clear one)
    // when it exists and is filled.
    std::array<std::optional<std::size_t>, 2> entry_of{};
    for (std::size_t entry = 0; entry < entry_of.size(); ++entry)
        if (entry < town.shared_characters.size() && town.shared_characters[entry]) entry_of[entry] = entry;
    // Every entry is written below, so what a kept list held before is never
    // read: the lists are only sized here, not cleared.
    can_work.resize(workers);
    shared.resize(citizens);
    for (std::size_t i = 0; i < citizens; ++i) {
        const CitizenBase& base = town.citizens[i];
        shared[i] = base.alive ? entry_of[base.sex == 1 ? 0 : 1] : std::nullopt;
        if (i >= workers) continue;
        can_work[i] = citizen_can_work(base, town.agents.citizen_records[i], working_age);
    }
}

// Lists handed back by a finished pass, whose room the next build on this
// thread fills again: a list refilled in place stays in the cache from step
// to step, where a new one each build is cold.
struct KeptLists {
    std::vector<std::uint8_t> can_work{};
    std::vector<std::optional<std::size_t>> character_shared{};
};

thread_local KeptLists t_kept_lists;

}  // namespace

void keep_town_context_lists(TownContext& ctx) {
    // A build nested in another took nothing, so two contexts may hand back
    // lists: the larger room is kept.
    if (ctx.can_work.capacity() > t_kept_lists.can_work.capacity()) std::swap(ctx.can_work, t_kept_lists.can_work);
    if (ctx.character_shared.capacity() > t_kept_lists.character_shared.capacity())
        std::swap(ctx.character_shared, t_kept_lists.character_shared);
    ctx.can_work.clear();
    ctx.character_shared.clear();
    ctx.view_targets = {};
}

TownContext build_town_context_without_lists(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                                             const RuleHooks& hooks, const TownContextValues& values) {
    TownContext ctx{.town = town, .rng = rng, .heights = heights, .hooks = hooks};
    // Working lists that a pass fills only now and then get their room here,
    // ahead of the step that first needs them.
    reserve_storage_order_room(town);
    ctx.width = static_cast<std::int64_t>(town.town_map.width);
    ctx.environment = values.environment;
    ctx.elapsed = 0;
    ctx.thresholds = town.thresholds;
    ctx.temperature = values.temperature;
    ctx.time_in_year = values.time_in_year;
    ctx.year = values.year;
    ctx.fire_setting = town.fire_setting;
    ctx.town_size = town.town_size;
    ctx.fire_halved = town.environment_flag != 0;
    ctx.rerun_pending = false;
    return ctx;
}

void fill_town_context_lists(TownContext& ctx) {
    // The kept lists are taken, not shared: a build nested in this pass's
    // finds none and starts new ones. Their contents are overwritten whole.
    if (ctx.can_work.capacity() == 0) ctx.can_work = std::exchange(t_kept_lists.can_work, {});
    if (ctx.character_shared.capacity() == 0) ctx.character_shared = std::exchange(t_kept_lists.character_shared, {});
    fill_citizen_lists(ctx.town, ctx.can_work, ctx.character_shared);
}

void fill_town_context_can_work(TownContext& ctx) {
    if (ctx.can_work.capacity() == 0) ctx.can_work = std::exchange(t_kept_lists.can_work, {});
    fill_can_work(ctx.town, ctx.town.thresholds, ctx.can_work);
}

TownContext build_town_context(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                               const RuleHooks& hooks, const TownContextValues& values) {
    TownContext ctx = build_town_context_without_lists(town, rng, heights, hooks, values);
    fill_town_context_lists(ctx);
    return ctx;
}

}  // namespace hm::game

// The view of the town that every town rule takes for one pass: the town, the
// generator and the terrain by reference, values copied when the pass began,
// and the working lists the rules of the pass hand to each other. Working
// lists hold ids and indices only: town lists grow in the middle of a pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/environment.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/job.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::game {

// A production hand-over between the rules of one pass; kind 1 makes the
// `ConsumeProduce` job step run a production cycle.
struct PendingProduce {
    std::uint8_t kind = 0;
    EntityId entity = 0;
    JobId job = kNoJob;
    std::array<std::int32_t, 8> values{};
    friend bool operator==(const PendingProduce&, const PendingProduce&) = default;
};

// The values a pass copies into its context when it builds it. The rest
// (thresholds, fire setting, town size, whether the weather halves a fire's
// spread) the context takes from the town itself.
struct TownContextValues {
    // The town frame's copy of the simulation's weather as the step began;
    // none in the registry sync and in a town without weather.
    std::optional<Environment> environment{};
    float temperature = 0;
    float time_in_year = 0;  // seconds
    std::uint32_t year = 0;
};

struct TownContext {
    Town& town;
    core::Mt19937& rng;
    const terrain::HeightField& heights;
    // The calls into rules that are built apart.
    const RuleHooks& hooks;

    // Working state of the pass.
    std::optional<PendingProduce> pending_produce{};
    std::vector<JobChange> job_changes{};
    std::vector<JobId> rerun_jobs{};
    // Citizens that rules of the step queued for removal; the citizen pass
    // takes them out at its end.
    std::vector<CitizenIndex> removals{};

    // Computed at build, one per base record: the shared character entry
    // (an index into `town.shared_characters`) and whether it may be hired.
    std::vector<std::optional<std::size_t>> character_shared{};
    std::vector<std::uint8_t> can_work{};
    ViewTargets view_targets{};

    // Copied at build.
    std::int64_t width = 0;
    std::optional<Environment> environment{};
    Micros elapsed = 0;
    Thresholds thresholds{};
    float temperature = 0;
    float time_in_year = 0;
    std::uint32_t year = 0;
    std::uint32_t fire_setting = 0;
    std::uint32_t town_size = 0;
    bool fire_halved = false;
    bool rerun_pending = false;
    // The pasture step's re-entry mark; the gatherer kinds' pending-job
    // check clears it.
    bool pasture_reentry = false;
};

}  // namespace hm::game

// The work host: finds work for an idle citizen by offering it the jobs of
// its own profession, the open offers and the laborers' list, in a fixed
// order, each job at most once per work pass after it said it is full.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// The open-offer groups: the material category a group supplies and its
// categories, tried in order.
struct OfferGroup {
    std::int32_t material_category = -1;  // -1: not watched
    std::vector<std::int32_t> categories{};
};
inline constexpr std::int32_t kBuildersCategory = 13;
inline constexpr std::int32_t kFireCategory = 14;

// The full search of the work goal; its caller judges success by the
// citizen's action stack.
void find_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx);
// The open offers alone: one group drawn among those the town needs.
bool find_offered_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx);
bool offer_job_set(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                   const std::set<JobId>& jobs, std::uint64_t list_key, bool by_distance, bool emergency,
                   TownContext& ctx);
bool try_job_candidates(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                        const std::vector<JobId>& ids, TownContext& ctx);
JobStepResult run_host_jobs(const JobStepTable& table, JobRegistry& registry, JobId id, Job job,
                            CitizenIndex citizen, TownContext& ctx);

// The jobs of the set that still exist, nearest (by travel cost) or most
// urgent (by priority) first, equal keys by id; jobs of other hosts are left
// out when a host is given.
std::vector<JobId> rank_jobs_for_citizen(const JobRegistry& registry, CitizenIndex citizen,
                                          const std::set<JobId>& jobs, std::optional<EntityId> host,
                                          bool by_distance, TownContext& ctx);

}  // namespace hm::game

// The load jobs: models and images read on the scoped workers.
#include "hm/app/gameplay/assets/jobs.hpp"

#include "hm/app/gfx/model_assets.hpp"
#include "hm/core/par.hpp"

namespace hm::app {

// Turns model requests into jobs and runs them on worker threads, by default as many as
// core::par_thread_count gives.
JobThreads default_job_threads() { return JobThreads{core::par_thread_count()}; }

ModelJob model_job_of(const ModelRequest& request) {
    return ModelJob{request.name, request.material_override, request.material_set, request.load_pose};
}

// The lambda captures resources by reference and reads it from the workers, so it must stay alive
// and unchanged until run_load_jobs returns.
std::vector<std::optional<ModelAsset>> load_model_jobs(std::span<const ModelJob> jobs,
                                                       const formats::ResourceIndex& resources, JobThreads threads) {
    return run_load_jobs(threads, jobs, [&](const ModelJob& job) {
        return load_model_asset(resources, job.name, job.material_override, job.material_set, job.load_pose);
    });
}

}  // namespace hm::app

// The load jobs: models and images read on the scoped workers.
#include "hm/app/gameplay/assets/jobs.hpp"

#include "hm/app/gfx/model_assets.hpp"
#include "hm/core/par.hpp"
#include "hm/formats/world/image.hpp"

namespace hm::app {

JobThreads default_job_threads() { return JobThreads{core::par_thread_count()}; }

ModelJob model_job_of(const ModelRequest& request) {
    return ModelJob{request.name, request.material_override, request.material_set, request.load_pose};
}

std::vector<std::optional<ModelAsset>> load_model_jobs(std::span<const ModelJob> jobs,
                                                       const formats::ResourceIndex& resources, JobThreads threads) {
    return run_load_jobs(threads, jobs, [&](const ModelJob& job) {
        return load_model_asset(resources, job.name, job.material_override, job.material_set, job.load_pose);
    });
}

std::vector<std::optional<formats::ImageBuffer>> load_image_jobs(std::span<const std::string> names,
                                                                 const formats::ResourceIndex& resources,
                                                                 JobThreads threads) {
    return run_load_jobs(threads, names, [&](const std::string& name) -> std::optional<formats::ImageBuffer> {
        auto bytes = formats::pkg_read_by_key(resources, resource_key_of_name(name));
        if (!bytes) return std::nullopt;
        auto image = formats::parse_image_buffer(*bytes);
        if (!image) return std::nullopt;
        return std::move(*image);
    });
}

}  // namespace hm::app

// The load jobs of a game: an ordered list of jobs, each yielding one
// optional result at its own position, run on scoped worker threads that
// take the next job from a shared counter. Results keep the jobs' order
// whatever thread produced them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/pose.hpp"

namespace hm::app {

// How many threads a job list may use: the worker count (the caller counts as
// one) and how many more threads the system is taken to grant. A refused
// thread, or a limit below the worker count, leaves its jobs to the threads
// that run, the calling thread among them.
struct JobThreads {
    std::size_t workers = 1;
    std::size_t startable = std::numeric_limits<std::size_t>::max();
};

// The worker count of the process (HOLLENMARK_THREADS, else the processors).
JobThreads default_job_threads();

// Runs f(job) for every job and gives one optional result per job, in job
// order. With fewer than two threads to use the jobs run in order on the
// calling thread. A job that throws, and a slot that no worker filled, count
// as a failed load (none); nothing here stops the program.
template <class Job, class F>
auto run_load_jobs(JobThreads threads, std::span<const Job> jobs, F&& f)
    -> std::vector<std::optional<typename std::invoke_result_t<F&, const Job&>::value_type>> {
    using R = typename std::invoke_result_t<F&, const Job&>::value_type;
    const std::size_t count = jobs.size();
    std::vector<std::optional<R>> out(count);
    auto run_one = [&](std::size_t i) -> std::optional<R> {
        try {
            return f(jobs[i]);
        } catch (...) {
            return std::nullopt;
        }
    };
    const std::size_t w = std::min(count, threads.workers);
    if (w < 2) {
        for (std::size_t i = 0; i < count; ++i) out[i] = run_one(i);
        return out;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::vector<std::pair<std::size_t, std::optional<R>>>> lists(w);
    auto work = [&](std::size_t worker) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) break;
            try {
                lists[worker].emplace_back(i, run_one(i));
            } catch (...) {
                // Out of memory while keeping a result: the slot stays unfilled.
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(w - 1);
        for (std::size_t t = 1; t < w && t <= threads.startable; ++t) {
            try {
                workers.emplace_back(work, t);
            } catch (const std::system_error&) {
                break;  // the calling thread takes the remaining jobs
            }
        }
        work(0);
    }  // joined here
    for (auto& list : lists) {
        for (auto& [i, result] : list) {
            if (i < count) out[i] = std::move(result);
        }
    }
    return out;
}

// One model to load: the model's resource name with its material choice and
// load pose, as a town view entry or a scene placement asks for it.
struct ModelJob {
    std::string name;
    std::optional<std::string> material_override;
    std::uint64_t material_set = 0;
    std::optional<std::vector<formats::PoseTransform>> load_pose;
    bool operator==(const ModelJob&) const = default;
};

ModelJob model_job_of(const ModelRequest& request);

// One optional model asset per job (a missing or broken model: none).
std::vector<std::optional<ModelAsset>> load_model_jobs(std::span<const ModelJob> jobs,
                                                       const formats::ResourceIndex& resources,
                                                       JobThreads threads = default_job_threads());

}  // namespace hm::app

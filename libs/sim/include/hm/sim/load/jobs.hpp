// The town's job registry rebuilt from the jobs that the loader decoded, and
// the rule by which saved (key, value) lists become ordered maps.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "hm/game/model/job.hpp"

namespace hm::sim {

// A saved job as the loader decoded it, with the numbers of the category
// lists (`jobs.category_1` to `jobs.category_14`) that name it.
struct DecodedJob {
    game::Job job;
    std::vector<std::uint32_t> categories;
};

// Empties the registry and files every job again: the first job of a
// priority keeps the priority entry, a job listed again replaces the earlier
// `Job` under its id, category numbers outside 1..14 are ignored, and every
// listed profession has an entry even without jobs.
void jobs_restore(game::JobRegistry& registry, std::int32_t next_id, std::int32_t next_priority,
                          std::int32_t pass, std::vector<DecodedJob> jobs, std::span<const std::uint64_t> professions);

// Ordered map of saved (key, value) pairs: a key listed again takes its later
// value.
template <class K, class V>
std::map<K, V> collect_ordered_map(std::vector<std::pair<K, V>> pairs) {
    std::map<K, V> out;
    for (auto& [key, value] : pairs) out.insert_or_assign(std::move(key), std::move(value));
    return out;
}

template <class T>
std::set<T> collect_ordered_set(std::span<const T> values) {
    return std::set<T>(values.begin(), values.end());
}

}  // namespace hm::sim

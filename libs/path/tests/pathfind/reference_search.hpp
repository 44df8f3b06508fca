// Plain reference searches for the tests: Dijkstra for true shortest costs, and
// the A* scheme written the slow, obvious way (fresh arrays per search, an
// ordered std::set as the open set) to pin down which of several equal routes
// comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <set>
#include <tuple>
#include <vector>

namespace hm::path::reference {

// Steps(cell, emit) calls emit(neighbour, step cost) for each usable neighbour,
// in the searcher's neighbour order.
using EmitStep = std::function<void(std::int32_t, std::int64_t)>;
using Steps = std::function<void(std::int32_t, const EmitStep&)>;

inline std::optional<std::int64_t> dijkstra_cost(std::size_t count, std::int32_t start, std::int32_t goal,
                                                 const Steps& steps) {
    constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> dist(count, kInf);
    using Item = std::pair<std::int64_t, std::int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[start] = 0;
    queue.push({0, start});
    while (!queue.empty()) {
        const auto [d, cur] = queue.top();
        queue.pop();
        if (d != dist[cur]) continue;
        if (cur == goal) return d;
        steps(cur, [&](std::int32_t n, std::int64_t step) {
            if (d + step < dist[n]) {
                dist[n] = d + step;
                queue.push({dist[n], n});
            }
        });
    }
    return std::nullopt;
}

// Open entries ordered by estimate ascending, order descending, id ascending;
// closed nodes reopen on a strictly better cost. Returns the whole path.
inline std::optional<std::vector<std::int32_t>> ordered_set_astar(std::size_t count, std::int32_t start,
                                                                  std::int32_t goal, const Steps& steps,
                                                                  const std::function<std::int64_t(std::int32_t)>& h) {
    std::vector<std::int64_t> cost(count, 0), estimate(count, 0), order(count, 0);
    std::vector<std::int32_t> parent(count, -1);
    std::vector<char> open(count, 0), closed(count, 0);
    std::set<std::tuple<std::int64_t, std::int64_t, std::int32_t>> set;
    std::int64_t next = 0;
    open[start] = 1;
    estimate[start] = h(start);
    order[start] = next++;
    set.insert({estimate[start], -order[start], start});
    while (!set.empty()) {
        const auto [e, o, cur] = *set.begin();
        if (cur == goal) {
            std::vector<std::int32_t> path;
            for (std::int32_t c = goal; c != -1; c = parent[c]) path.insert(path.begin(), c);
            return path;
        }
        set.erase(set.begin());
        open[cur] = 0;
        closed[cur] = 1;
        const std::int64_t g = cost[cur];
        steps(cur, [&](std::int32_t n, std::int64_t step) {
            const std::int64_t G = g + step;
            if (closed[n]) {
                if (G >= cost[n]) return;
                closed[n] = 0;
            } else if (open[n] && G >= cost[n]) {
                return;
            }
            if (open[n]) set.erase({estimate[n], -order[n], n});
            order[n] = next++;
            parent[n] = cur;
            open[n] = 1;
            cost[n] = G;
            estimate[n] = G + h(n);
            set.insert({estimate[n], -order[n], n});
        });
    }
    return std::nullopt;
}

}  // namespace hm::path::reference

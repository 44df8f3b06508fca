// The production tracker: each building's output of this year and the last,
// the town's goods made per category, and the history samples that the town
// hall graphs show.
#include <cmath>
#include <limits>

#include "common.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

namespace {

// Truncated toward zero; NaN and values outside the i32 range read as the
// smallest i32, which the graphs show as no value.
std::int32_t series_value(float v) {
    if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

void track_production(TownContext& ctx, std::optional<EntityId> workplace, bool tracking, std::uint64_t material,
                      std::int32_t amount) {
    Town& town = ctx.town;
    if (workplace && tracking) {
        if (const auto it = town.trackers.find(*workplace); it != town.trackers.end()) {
            TrackerEntry& e = it->second;
            // A building that made nothing for a while keeps the lists of the
            // last year it made something until it makes something again.
            if (e.year != town.calendar_year) {
                e.last_year = std::move(e.this_year);
                e.this_year.clear();
                e.year = town.calendar_year;
            }
            bool found = false;
            for (auto& [m, count] : e.this_year)
                if (m == material) {
                    count = core::wrapping_add(count, amount);
                    found = true;
                    break;
                }
            if (!found) e.this_year.emplace_back(material, amount);
        }
    }
    if (material >= town.raw_materials.size()) return;
    if (const auto category = stock_category_of_flags(town.raw_materials[material].flags)) {
        std::int32_t& counter = town.production_counters.category_production[*category];
        counter = core::wrapping_add(counter, amount);
    }
}

void update_tracker(TownHistory& history, std::span<const TrackerSample> samples, float health_scale,
                    float happiness_scale, const std::array<std::int32_t, kMaterialCategories>& stock_totals,
                    ProductionCounters& counters) {
    std::int32_t n = 0, workers = 0, students = 0, children = 0, educated = 0, clothed = 0;
    float health = 0.0f, happiness = 0.0f;
    for (const TrackerSample& s : samples) {
        ++n;
        if (s.adult && !s.enrolled) {
            ++workers;
            if (s.educated) ++educated;
        }
        if (s.enrolled) ++students;
        if (!s.adult && !s.enrolled) ++children;
        if (s.clothed) ++clothed;
        health += s.health;
        happiness += s.happiness;
    }
    auto& series = history.series;
    series.resize(std::max(series.size(), kHistorySeries));
    series[0].push_back(n);
    series[1].push_back(workers);
    series[2].push_back(students);
    series[3].push_back(children);
    if (n == 0) {
        for (std::size_t i = 4; i < 8; ++i) series[i].push_back(0);
    } else {
        const auto fn = static_cast<float>(n);
        series[4].push_back(series_value(health / fn / health_scale * 100.0f));
        series[5].push_back(series_value(static_cast<float>(educated) / static_cast<float>(workers) * 100.0f));
        series[6].push_back(series_value(happiness / fn / happiness_scale * 100.0f));
        series[7].push_back(series_value(static_cast<float>(clothed) / fn * 100.0f));
    }
    for (std::size_t i = 0; i < kMaterialCategories; ++i) {
        series[8 + 3 * i].push_back(stock_totals[i]);
        series[9 + 3 * i].push_back(counters.category_usage[i]);
        series[10 + 3 * i].push_back(counters.category_production[i]);
    }
    counters.category_usage.fill(0);
    counters.category_production.fill(0);
}

bool tracker_due(TownHistory& history, Micros step) {
    history.timer = core::saturating_sub(history.timer, step);
    if (history.timer >= 1) return false;
    history.timer = kTrackerPeriod;
    return true;
}

}  // namespace hm::game

// The weather view's drops: scattered once, moved and wrapped every update,
// and laid out as the renderer's vertices.
#include "hm/app/view/weather.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/random.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace weather_view_impl {
namespace {

const std::shared_ptr<spdlog::logger>& weather_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kWeatherViewLog)};
    return log.value;
}

template <class... Args>
void weather_warn(fmt::format_string<Args...> format, Args&&... args) {
    const auto& log = weather_log();
    HM_LOG(log, warn, format, std::forward<Args>(args)...);
}

// The direction of fall: the wind normalised, or nothing when its length has
// no usable reciprocal (zero, or not finite).
gfx::Vec3 fall_direction(const formats::Weather& d) {
    const gfx::Vec3 wind{d.direction_x, d.direction_y, d.direction_z};
    const float length = gfx::length(wind);
    if (!std::isnormal(1.0f / length)) return {};
    return {wind.x / length, wind.y / length, wind.z / length};
}

// How many drops the view keeps, warning once when the description asks for
// more than it may have or for a box nothing can stay in.
std::size_t kept_drop_count(const formats::Weather& d, std::string_view name) {
    if (d.drop_count < 1) return 0;
    const float box = weather_box_size(d);
    if (!(box >= kSmallestWeatherBox) || !std::isfinite(box)) {
        weather_warn("{}: a box of {} keeps no drops", name, box);
        return 0;
    }
    if (d.drop_count > kMostWeatherDrops) {
        weather_warn("{}: {} drops cut to {}", name, d.drop_count, kMostWeatherDrops);
        return kMostWeatherDrops;
    }
    return static_cast<std::size_t>(d.drop_count);
}

void fill_weather_drops(std::vector<WeatherDrop>& drops, std::size_t n, const formats::Weather& d,
                        std::uint32_t seed) {
    core::Mt19937 rng = core::rand_seed(seed);
    const gfx::Vec3 w = fall_direction(d);
    const float box = weather_box_size(d);
    drops.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float z = core::rand_float_tol(rng);
        const float y = core::rand_float_tol(rng);
        const float x = core::rand_float_tol(rng);
        const float s = core::rand_float_tol(rng);
        WeatherDrop drop;
        drop.position = {x * box / 2.0f, y * box / 2.0f, z * box / 2.0f};
        drop.velocity = w * (d.speed_min + d.speed_range * s);
        drop.previous = drop.position - drop.velocity * 0.016f;
        drops.push_back(drop);
    }
}

void push_vertex(std::vector<float>& out, gfx::Vec3 p, gfx::Vec3 q, float u, float v) {
    out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, u, v});
}

}  // namespace
}  // namespace weather_view_impl

using namespace weather_view_impl;

float weather_drop_size(const formats::Weather& description) { return description.volume[0]; }
float weather_box_size(const formats::Weather& description) { return description.volume[1]; }

WeatherView weather_view_new(const formats::Weather& description, std::uint32_t seed, std::string_view name) {
    WeatherView view;
    view.description = description;
    fill_weather_drops(view.drops, kept_drop_count(description, name), description, seed);
    return view;
}

bool wrap_weather_coordinate(float& position, float& previous, float box) {
    if (!(box > 0.0f) || !std::isfinite(box)) return false;
    const float half = box * 0.5f;
    if (position >= -half && position <= half) return true;
    if (!std::isfinite(position)) {
        position = 0.0f;
        previous = 0.0f;
        return true;
    }
    // One step however far the drop went: its offset within the box,
    // shifted into [−box/2, box/2).
    float wrapped = std::fmod(position + half, box);
    if (wrapped < 0.0f) wrapped += box;
    wrapped -= half;
    previous += wrapped - position;
    position = wrapped;
    return true;
}

void update_weather_drops(WeatherView& view, float dt) {
    const float box = weather_box_size(view.description);
    const bool wraps = box > 0.0f && std::isfinite(box);
    const float half = box * 0.5f;
    for (WeatherDrop& d : view.drops) {
        d.previous = d.position;
        d.position = d.position + d.velocity * dt;
        if (!wraps) continue;
        // Most drops stay inside in a step; only those that left (or are not
        // finite) go through the wrap and its division.
        if (!(std::abs(d.position.x) <= half)) wrap_weather_coordinate(d.position.x, d.previous.x, box);
        if (!(std::abs(d.position.y) <= half)) wrap_weather_coordinate(d.position.y, d.previous.y, box);
        if (!(std::abs(d.position.z) <= half)) wrap_weather_coordinate(d.position.z, d.previous.z, box);
    }
}

std::optional<WeatherDraw> weather_draw_record(const WeatherView& view, float intensity) {
    const formats::Weather& d = view.description;
    if (!d.reference || d.reference->empty() || !(intensity > 0.0f) || view.drops.empty()) return std::nullopt;
    WeatherDraw draw;
    draw.material = *d.reference;
    draw.vertices.reserve(view.drops.size() * 32);
    for (const WeatherDrop& drop : view.drops) {
        const gfx::Vec3 p = drop.position;
        const gfx::Vec3 q = d.flag ? drop.previous : drop.position;
        push_vertex(draw.vertices, p, q, 0.0f, 0.0f);
        push_vertex(draw.vertices, p, q, 1.0f, 0.0f);
        push_vertex(draw.vertices, p, q, 1.0f, 1.0f);
        push_vertex(draw.vertices, p, q, 0.0f, 1.0f);
    }
    draw.fade = {d.volume[5], d.volume[4], d.volume[3], d.volume[2]};
    draw.box_size = weather_box_size(d);
    draw.half_size = weather_drop_size(d) * 0.5f;
    draw.intensity = intensity;
    draw.streaks = d.flag;
    return draw;
}

}  // namespace hm::app

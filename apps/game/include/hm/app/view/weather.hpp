// The weather view: one box of rain drops or snow flakes per weather kind,
// scattered once from a seeded generator, moved by the wind and wrapped
// inside the box every game update, and turned into the renderer's draw
// record of the layer. Display only: its generator is its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/gfx/math.hpp"

namespace hm::app {

inline constexpr std::string_view kWeatherViewLog = "hollenmark::view::weather";

// A description may ask for 2^31 − 1 drops; a view keeps at most this many
// (2 MB of drops, a 65,536-drop box is far denser than any weather needs).
inline constexpr std::int32_t kMostWeatherDrops = 65536;
// A box smaller than this (or not finite) keeps no drops: with the wind of a
// storm the drops would cross it many times a step.
inline constexpr float kSmallestWeatherBox = 0.5f;

// Nine floats: where the drop is inside the box (each coordinate within
// [−b/2, b/2] after every update), where it was one update earlier (moved
// along by every wrap, so a streak never spans the box), and its velocity in
// world units per second.
struct WeatherDrop {
    gfx::Vec3 position;
    gfx::Vec3 previous;
    gfx::Vec3 velocity;
    bool operator==(const WeatherDrop&) const = default;
};
static_assert(sizeof(WeatherDrop) == 36, "a drop is nine floats");

struct WeatherView {
    std::vector<WeatherDrop> drops;
    formats::Weather description;
};

// The description's fields as the view reads them: the flake or streak width,
// the box's side, and the four fade distances, stored last-needed first.
float weather_drop_size(const formats::Weather& description);
float weather_box_size(const formats::Weather& description);

// The drops scattered from a generator seeded with `seed`: per drop four
// draws in (−1, 1] (z, y, x, then speed). A drop count below 1 gives none;
// one above kMostWeatherDrops is cut to it, and a box below
// kSmallestWeatherBox or not finite gives none, each with one warning that
// names the weather (`name`, its resource).
WeatherView weather_view_new(const formats::Weather& description, std::uint32_t seed, std::string_view name = {});

// One weather coordinate wrapped into [−box/2, box/2] in a single step
// however far it went; the previous coordinate moves by the same amount so a
// streak does not jump. False, with nothing moved, when the box is not a
// positive finite number. A position that is not finite starts again at the
// centre.
bool wrap_weather_coordinate(float& position, float& previous, float box);

// Moves every drop by its velocity × dt seconds, then wraps it axis by axis
// (x, y, z); the previous position is where the drop stood before.
void update_weather_drops(WeatherView& view, float dt);

// The layer's draw record at this intensity: four vertices a drop (position,
// the previous position for streaks or the position again for squares, and
// the corner (0, 0), (1, 0), (1, 1), (0, 1)). None without a texture name,
// at an intensity of 0 or less (or NaN), or without drops.
std::optional<WeatherDraw> weather_draw_record(const WeatherView& view, float intensity);

}  // namespace hm::app

// The HUD: what the status bar, the info panel, the minimap and the other
// utility windows show about the running town, gathered afresh each update,
// and the count of a template's structures that the toolbar texts show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/game/model/events.hpp"

namespace hm::ui {
struct UiContext;
}  // namespace hm::ui

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

struct GameScreen;
struct LoopContext;

struct HudCitizen {
    std::uint64_t entity = 0;
    std::uint64_t profession = 0;
    bool adult = false;  // of the adult age and not marked
    std::uint32_t status_mask = 0;
    bool operator==(const HudCitizen&) const = default;
};

struct HudPoint {
    float x = 0, y = 0;
    bool operator==(const HudPoint&) const = default;
};

struct HudValues {
    std::string town_name;
    std::vector<std::int32_t> workers_by_profession;
    std::vector<HudCitizen> citizens;
    std::vector<std::int32_t> available_by_profession;
    game::EventLog town_events;
    std::uint64_t month = 0;
    // Present citizens by status: Home, Food, Cold, Job, Tool, Disease.
    std::array<std::int32_t, 6> status_counts{};
    std::optional<std::array<HudPoint, 4>> frustum;
    std::uint32_t map_size = 0;
    std::uint32_t year = 0;
    float temperature = 0.0f;  // degrees Fahrenheit
    std::int32_t weather = 3;  // 0 rain, 1 cloudy, 2 partly sunny, 3 sunny, 4 snow
    // Present adults, marked citizens and children; a marked one counts only as marked.
    std::array<std::uint32_t, 3> population{};
    float hearts = 0.0f, stars = 0.0f;
    float hearts_max = 1.0f, stars_max = 1.0f;
    std::array<std::int32_t, 21> stock{};
    std::array<std::int32_t, 21> limits{};
    std::uint32_t town_flags = 0;
    std::uint8_t show_celsius = 0;
};

// The month of a clock in microseconds into the year: ⌊s ÷ 3600 × 12⌋ in
// 0..11 (a month is 300 s).
// A full year (3600 s) is held at 11 here; the town hall's month
// (town_hall_month) shows it as month 0 instead.
std::uint64_t hud_month(std::int64_t time_in_year);

// The four points where the corners of the orbit camera's view meet the
// ground, for the window's aspect: bottom left, bottom right, top left, top
// right of the screen (the minimap's outline closes them as 0, 1, 3, 2). A corner ray that never meets the ground (a pitch at or
// above the horizon) is cut where it meets the far plane (512), and that
// point is taken straight down onto the ground.
std::array<HudPoint, 4> frustum_ground_points(const OrbitCamera& camera, float aspect);

// The record of the game screen's town now.
HudValues hud_update(const GameScreen& screen);

// The toolbar's texts, the record, then the utility windows with it; the
// record is returned.
HudValues refresh_hud(GameScreen& screen, LoopContext& ctx);

// The toolbar's speed text ("1x" to "10x") and which entries are enabled,
// with the town's counts by template taken once; nothing without a toolbar.
void refresh_game_toolbar_texts(GameScreen& screen, ui::UiContext& ui);

// The structures of a template: the name as a resource key, lower-cased;
// the placed entities whose template matches, that exist and whose state
// bit 0 (removed) is clear. 0 without a town.
std::int32_t count_template_entities(const GameScreen& screen, std::string_view template_name);
// The first of those structures in the town's list, by its index there.
std::optional<std::uint64_t> first_template_entity(const GameScreen& screen, std::string_view template_name);

// The town's mood for the music: the mean of hearts and stars over their
// scales when the population sums above zero, else 0.
float hud_mood(const HudValues& hud);

}  // namespace hm::app

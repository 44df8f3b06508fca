// The month-by-month light of the demo climate. It is presentation only: the
// town keeps the months but computes nothing from them, so its digest does not
// move with them.
#include <array>
#include <cstdint>

#include "demo_parts.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/world/weather.hpp"

namespace hm::demo {
namespace {

// One month's light: packed colours (red in bits 16-23), the fog's start and
// end in metres and its largest amount, the sun's azimuth and elevation in
// degrees.
struct MonthLight {
    std::uint32_t ambient, sun, fog;
    float fog_start, fog_end, fog_max, azimuth, elevation;
};

// January to December: a low, pale winter sun with a cool shade and near
// fog; a high, warm summer sun with a bright sky and the fog far away.
constexpr std::array<MonthLight, 12> kMonths = {{
    {0x363E4C, 0x9CA4B4, 0x8C96A4, 20, 120, 0.70f, 150, 16},
    {0x3A4250, 0xB0B4C0, 0x949CA8, 24, 130, 0.65f, 148, 21},
    {0x424A50, 0xCCC8BC, 0xA0A8B0, 30, 150, 0.60f, 144, 28},
    {0x4A5458, 0xE4DCC4, 0xA8B8C4, 35, 170, 0.55f, 140, 35},
    {0x505C5C, 0xF6EACE, 0xB0C4D4, 40, 190, 0.50f, 136, 42},
    {0x566260, 0xFFF4DC, 0xB8CCDC, 45, 210, 0.45f, 132, 48},
    {0x586460, 0xFFF0D4, 0xB8CCDC, 45, 210, 0.45f, 130, 50},
    {0x566058, 0xFFE8C4, 0xB4C4D0, 42, 200, 0.50f, 132, 46},
    {0x50564C, 0xF2D6AE, 0xACB4BC, 38, 180, 0.55f, 136, 38},
    {0x4A4C44, 0xE0BC96, 0xA0A4A8, 32, 160, 0.60f, 140, 30},
    {0x40444A, 0xBCB0A4, 0x9098A0, 26, 140, 0.65f, 145, 23},
    {0x383E4A, 0xA0A4B0, 0x8890A0, 20, 120, 0.70f, 150, 17},
}};

}  // namespace

void put_demo_light(datagen::ResourceSet& set) {
    formats::EnvironmentDescription environment;
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        const MonthLight& l = kMonths[m];
        environment.months[m] = {l.ambient, l.sun, l.fog, l.fog_start, l.fog_end, l.fog_max, l.azimuth, l.elevation};
    }
    set.put("Environment/Environment.rsc", datagen::make_environment_description(environment));
}

}  // namespace hm::demo

// How the demo world looks under its sky: the month-by-month light of the
// demo climate, and the ground decals under its buildings and on its roads.
// Both are presentation only: the town keeps the months but computes nothing
// from them, and the decals are objects that no template lists among its
// components, so the town's digest does not move with them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo_parts.hpp"
#include "demo_world_images.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/model_builders.hpp"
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

// A decal's image of side × side texels.
datagen::Resource image(std::uint32_t side, const std::function<Texel(std::uint32_t, std::uint32_t)>& texel) {
    return painted_image(side, texel, "decal");
}

// A decal part of a template: full opacity, its image (a decal material),
// the whole texture once.
datagen::Resource decal_part(const std::string& material) {
    return datagen::make_resource("DecalDescription", 0, [&](datagen::CrsBuilder& b) {
        b.f32(1.0f).refs({material}).f32(1.0f).i32(0).boolean(false).boolean(false);
    });
}

constexpr const char* kRoadMaterial = "Materials\\Decals\\DemoRoad.rsc";
constexpr const char* kSiteMaterial = "Materials\\Decals\\DemoSite.rsc";

// The road and site decal materials and their images: packed dirt with a
// little gravel, a border atlas whose every tile covers its inside fully,
// trodden earth within a soft-edged footprint, and the snow that settles on
// both in winter.
void put_decal_materials(datagen::ResourceSet& set) {
    const std::string dirt = "Textures\\Decals\\DemoDirt.rsc", tiles = "Textures\\Decals\\DemoBorder.rsc",
                      earth = "Textures\\Decals\\DemoEarth.rsc", gravel = "Textures\\Decals\\DemoGravel.rsc",
                      snow = "Textures\\Decals\\DemoSnow.rsc";
    set.put(dirt, image(16, [](std::uint32_t x, std::uint32_t y) {
                const bool stone = (x * 7 + y * 13) % 11 == 0;
                return stone ? Texel{150, 140, 125, 200} : Texel{128, 100, 70, 40};
            }));
    // The atlas is 4,096 units wide, eight tiles of 512 a row; a cell reads
    // the inner half of its tile. Every tile covers fully inside and fades at
    // its edge, so roads are whole cells with soft borders.
    set.put(tiles, image(64, [](std::uint32_t x, std::uint32_t y) {
                const std::uint32_t ex = std::min(x % 8, 7 - x % 8), ey = std::min(y % 8, 7 - y % 8);
                const std::uint8_t g = std::min(ex, ey) >= 2 ? 255 : std::min(ex, ey) == 1 ? 128 : 0;
                return Texel{0, g, 0, 255};
            }));
    set.put(earth, image(32, [](std::uint32_t x, std::uint32_t y) {
                const auto shade = static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) * 10);
                return Texel{static_cast<std::uint8_t>(150 + shade), static_cast<std::uint8_t>(118 + shade),
                             static_cast<std::uint8_t>(80 + shade), 235};
            }));
    // The blend texture's alpha is the footprint's coverage: full inside, a
    // fade over the outer eighth.
    set.put(gravel, image(32, [](std::uint32_t x, std::uint32_t y) {
                const std::uint32_t edge = std::min({x, y, 31 - x, 31 - y});
                const auto a = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, edge * 64));
                const auto shade = static_cast<std::uint8_t>((x * 5 + y * 3) % 7 * 4);
                return Texel{static_cast<std::uint8_t>(120 + shade), static_cast<std::uint8_t>(110 + shade),
                             static_cast<std::uint8_t>(96 + shade), a};
            }));
    set.put(snow, image(4, [](std::uint32_t, std::uint32_t) { return Texel{236, 240, 246, 255}; }));
    set.put(kRoadMaterial, datagen::material_resource("Materials/Base/TiledDecal.rsc",
                                                      {{"diffuse", dirt}, {"tiles", tiles}, {"snow", snow}}));
    set.put(kSiteMaterial, datagen::material_resource("Materials/Base/DecalBlend.rsc",
                                                      {{"diffuse", earth}, {"blend", gravel}, {"snow", snow}}));
}

}  // namespace

void put_demo_light(datagen::ResourceSet& set) {
    formats::EnvironmentDescription environment;
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        const MonthLight& l = kMonths[m];
        environment.months[m] = {l.ambient, l.sun, l.fog, l.fog_start, l.fog_end, l.fog_max, l.azimuth, l.elevation};
    }
    // The weather kinds of the climates, rain first, and the tornado that
    // their storms may send.
    environment.reference = kDemoTornado;
    environment.reference_pairs = {{kDemoRain, std::nullopt}, {kDemoSnow, std::nullopt}};
    set.put("Environment/Environment.rsc", datagen::make_environment_description(environment));

    put_decal_materials(set);
    // The two kinds of road, stone and dirt, both drawn as packed dirt.
    for (const char* road : {"Template\\StoneRoad.rsc:decal", "Template\\DirtRoad.rsc:decal"})
        set.put(road, decal_part(kRoadMaterial));
    // Trodden earth under the demo's buildings.
    for (const char* building : {"Template\\WoodcuttersHut.rsc", "Template\\ForagersHut.rsc", "Template\\House.rsc",
                                 "Template\\Storehouse.rsc", "Template\\Sawmill.rsc"})
        set.put(std::string(building) + ":decal", decal_part(kSiteMaterial));
}

}  // namespace hm::demo

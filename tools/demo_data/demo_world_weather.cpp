// The demo's weather: rain in the warm months and snow in the cold ones, as
// the environment starts and fades them, each drawn as a cloud of streaks or
// flakes with the light it casts over the town and the sound it makes; and
// the tornado that a warm storm may send across the map.
#include <cstdint>
#include <string>

#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/weather_builders.hpp"
#include "hm/formats/world/weather.hpp"

#include "demo_parts.hpp"
#include "demo_world_images.hpp"

namespace hm::demo {
namespace {

constexpr const char* kRainMaterial = "Materials\\Weather\\Rain.rsc";
constexpr const char* kSnowMaterial = "Materials\\Weather\\Snow.rsc";
constexpr const char* kRainTexture = "Textures\\Weather\\Rain.rsc";
constexpr const char* kSnowTexture = "Textures\\Weather\\Snow.rsc";

std::string emitter_key(std::string_view weather) {
    // The ambience finds a kind's sound under the file of its key.
    return std::string(weather.substr(0, weather.find(':'))) + ":ambientemitter";
}

// Rain: fast streaks slanting with the wind, under a grey light with the
// fog drawn in; it fades in over twenty seconds.
formats::Weather rain() {
    formats::Weather w;
    w.reference = kRainMaterial;
    w.drop_count = 360;
    w.direction_x = 0.15f;
    w.direction_y = 0.1f;
    w.direction_z = -1.0f;
    w.speed_min = 22.0f;
    w.speed_range = 4.0f;
    w.flag = true;
    // Width and box, then the fade distances last-needed first: whole from
    // 3 to 60 units, gone at 80 and nearer than 1.
    w.volume = {0.05f, 10.0f, 60.0f, 80.0f, 3.0f, 1.0f};
    w.state_value = 20.0f;
    w.word_1 = 0x9EA4AC;  // sunlight, ambient light, fog colour
    w.word_2 = 0x4C5258;
    w.word_3 = 0x8C949C;
    w.values = {110.0f, 0.65f, 25.0f, 0.0f, 0.0f};  // fog end, largest fog, fog start
    return w;
}

// Snow: slow flakes drifting with the wind under a pale light.
formats::Weather snow() {
    formats::Weather w;
    w.reference = kSnowMaterial;
    w.drop_count = 220;
    w.direction_x = 0.4f;
    w.direction_y = 0.2f;
    w.direction_z = -1.0f;
    w.speed_min = 1.8f;
    w.speed_range = 0.5f;
    w.flag = false;
    w.volume = {0.12f, 10.0f, 50.0f, 70.0f, 3.0f, 1.0f};
    w.state_value = 30.0f;
    w.word_1 = 0xC8CCD4;
    w.word_2 = 0x5A6068;
    w.word_3 = 0xB4BCC6;
    w.values = {120.0f, 0.6f, 30.0f, 0.0f, 0.0f};
    return w;
}

// The tornado: it crosses at least a third of the map at a walk, wrecks
// what stands within a cell of its path and throws debris three cells out;
// its funnel takes five seconds to grow and to fade.
constexpr std::int64_t kTornadoFadeUs = 5'000'000;

void put_tornado(datagen::ResourceSet& set) {
    formats::TornadoDescription d;
    d.value_1 = 2.0f;      // speed, units a second
    d.word_1 = 20;         // shortest path, cells
    d.word_2 = 1;          // destroy radius, cells
    d.long_1 = 500'000;    // damage period, µs
    d.word_3 = 3;          // scatter radius, cells
    formats::ParticleEmitterEntry funnel;
    funnel.reference = kDemoFunnelSystem;
    funnel.long_1 = static_cast<std::uint64_t>(kTornadoFadeUs);
    funnel.long_2 = 1'000'000;  // a second of funnel already turning when it forms
    datagen::put_template(set, kDemoTornado, 0,
                          {{"tornado", datagen::make_tornado_description(d)},
                           {"particle", datagen::make_particle_description({{funnel}, std::nullopt})}});
}

}  // namespace

void put_demo_weather(datagen::ResourceSet& set) {
    set.put(kDemoRain, datagen::make_weather(rain()));
    set.put(kDemoSnow, datagen::make_weather(snow()));
    set.put(kRainMaterial, datagen::material_resource("Materials/Base/Particle.rsc", {{"diffuse", kRainTexture}}));
    set.put(kSnowMaterial, datagen::material_resource("Materials/Base/Particle.rsc", {{"diffuse", kSnowTexture}}));
    set.put(kRainTexture, soft_spot(8, {186, 200, 226}, 0.75f));
    set.put(kSnowTexture, soft_spot(8, {250, 250, 255}, 1.0f));
    // Rain patters; snow falls with only the wind heard.
    const auto sound = [](const char* effect) { return std::string(effect) + ":resource"; };
    set.put(emitter_key(kDemoRain), datagen::make_ambient_emitter({{sound(kDemoRainSound)}, true}));
    set.put(emitter_key(kDemoSnow), datagen::make_ambient_emitter({{sound(kDemoWindSound)}, true}));
    put_tornado(set);
}

}  // namespace hm::demo

// The demo's particles and the fire they show: smoke from the chimney of a
// home while a family lives in it, flames over a building while it burns,
// the fire that a building can catch, and the dust of a tornado's funnel.
// The town's rules never read a particle description; they do read the fire
// description.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"

#include "demo_parts.hpp"
#include "demo_world_images.hpp"

namespace hm::demo {
namespace {

constexpr const char* kSmokeSystem = "Particles\\Chimney.rsc";
constexpr const char* kFlameSystem = "Particles\\Flames.rsc";
constexpr const char* kSmokeMaterial = "Materials\\Fx\\Smoke.rsc";
constexpr const char* kFlameMaterial = "Materials\\Fx\\Flame.rsc";
constexpr const char* kDustMaterial = "Materials\\Fx\\Dust.rsc";

// The buildings that can burn: only those that can also be taken down, as
// a fire ends in the building's collapse (the shed; the start town's
// buildings cannot be).
constexpr const char* kBurningBuildings[] = {"Template\\Shed.rsc"};

// Thin grey smoke rising and drifting with a light wind, widening as it
// thins out.
datagen::SprayRecipe chimney_smoke() {
    datagen::SprayRecipe s;
    s.material = kSmokeMaterial;
    s.limit = 60;
    s.rate = 9;
    s.lifetime = 3.5f;
    s.lifetime_variation = 0.6f;
    s.speed = 0.9f;
    s.speed_variation = 0.2f;
    s.azimuth_spread = 180;
    s.elevation_spread = 10;
    s.box = {0.1f, 0.1f, 0};
    s.acceleration = {0.35f, 0.15f, 0};
    s.acceleration_factor = 60;
    s.size = 0.22f;
    s.size_variation = 0.06f;
    s.growth_acceleration = 12;
    s.growth_damping = 0.9f;
    s.turn_rate = 25;
    s.birth_colour = 0xC0606060u;
    s.death_colour = 0x00A0A0A0u;
    s.fade_in_us = 400'000;
    s.fade_out_us = 1'800'000;
    return s;
}

// Flames licking up over the whole footprint, yellow at the base and dark
// red as they die.
datagen::SprayRecipe flames() {
    datagen::SprayRecipe s;
    s.material = kFlameMaterial;
    s.limit = 160;
    s.rate = 70;
    s.lifetime = 0.9f;
    s.lifetime_variation = 0.3f;
    s.speed = 1.8f;
    s.speed_variation = 0.5f;
    s.azimuth_spread = 180;
    s.elevation_spread = 20;
    s.box = {1.6f, 1.6f, 0.4f};
    s.size = 0.4f;
    s.size_variation = 0.12f;
    s.growth_acceleration = -8;
    s.growth_damping = 0.95f;
    s.turn_rate = 60;
    s.turn_rate_variation = 30;
    s.birth_colour = 0xF0FFC040u;
    s.death_colour = 0x00B02810u;
    s.fade_in_us = 80'000;
    s.fade_out_us = 400'000;
    return s;
}

// Brown dust whirled up a twisting funnel.
datagen::FunnelRecipe funnel() {
    datagen::FunnelRecipe f;
    f.material = kDustMaterial;
    f.limit = 400;
    f.funnel_radius = 1.2f;
    f.funnel_height = 7;
    f.sway_radius = 0.6f;
    f.twist = 20;
    f.spawn_rate = 90;
    f.lifetime = 3;
    f.lifetime_variation = 0.5f;
    f.min_size = 0.3f;
    f.max_size = 1.2f;
    f.size_scale = 1.4f;
    f.birth_colour = 0xC0806850u;
    f.death_colour = 0x30604030u;
    f.fade_in_us = 300'000;
    f.fade_out_us = 800'000;
    f.turn_speed = 120;
    return f;
}

// A burning building burns for half a month, tries to spread to its
// neighbours at once and every minute after, and is put out by eight doses
// of water. Each catches fire on its own about once a century of the
// town's years.
formats::FireDescription building_fire() {
    formats::FireDescription d;
    d.value_1 = 0.0f;    // burn seconds
    d.value_2 = 0.5f;    // burn periods of 300 s
    d.value_3 = 0.2f;    // spread period
    d.value_4 = 0.2f;    // spread chance
    d.word_1 = 1;        // burning margin, cells
    d.word_2 = 8;        // extinguishing steps
    d.value_5 = 100.0f;  // ignition years
    d.value_6 = 1.0f;    // ignition factor
    return d;
}

// An emitter that runs while the building's state says so (a family at home,
// or a fire), faded in and out over `fade_us`.
formats::ParticleEmitterEntry state_emitter(const char* system, const char* point, bool at_ground,
                                            std::uint64_t fade_us) {
    formats::ParticleEmitterEntry e;
    e.reference = system;
    e.string_1 = point;
    e.flag_3 = true;
    e.flag_4 = at_ground;
    e.long_1 = fade_us;
    return e;
}

// The template as the set holds it now, with one more component object.
void add_component(datagen::ResourceSet& set, const char* template_path, const std::string& object,
                   datagen::Resource bytes) {
    const formats::ResourceIndex now = set.mount();
    const std::string base = template_path;
    const auto current = formats::pkg_read_by_key(now, base + ":resource");
    std::optional<formats::ComponentDescription> description;
    if (current)
        if (auto parsed = formats::parse_component_description(*current)) description = std::move(*parsed);
    if (!description) {
        std::fprintf(stderr, "hm_demo_data: no template %s to give a %s\n", template_path, object.c_str());
        std::exit(1);
    }
    const std::string reference = base + ":" + object;
    set.put(reference, std::move(bytes));
    for (const auto& c : description->components)
        if (c && *c == reference) return;
    description->components.emplace_back(reference);
    set.put(base + ":resource", datagen::make_component_description(*description));
}

}  // namespace

void put_demo_particles(datagen::ResourceSet& set) {
    set.put(kSmokeSystem, datagen::make_particle_system(datagen::spray_record(chimney_smoke())));
    set.put(kFlameSystem, datagen::make_particle_system(datagen::spray_record(flames())));
    set.put(kDemoFunnelSystem, datagen::make_tornado(datagen::funnel_record(funnel())));
    const auto material = [&](const char* name, const char* texture) {
        set.put(name, datagen::material_resource("Materials/Base/Particle.rsc", {{"diffuse", std::string(texture)}}));
    };
    material(kSmokeMaterial, "Textures\\Fx\\Smoke.rsc");
    material(kFlameMaterial, "Textures\\Fx\\Flame.rsc");
    material(kDustMaterial, "Textures\\Fx\\Dust.rsc");
    set.put("Textures\\Fx\\Smoke.rsc", soft_spot(16, {225, 225, 225}));
    set.put("Textures\\Fx\\Flame.rsc", soft_spot(16, {255, 214, 120}));
    set.put("Textures\\Fx\\Dust.rsc", soft_spot(16, {150, 120, 90}));

    // Smoke from the chimney top of the house's model.
    set.put(std::string(datagen::kNewGameHouse) + ":particle",
            datagen::make_particle_description(
                {{state_emitter(kSmokeSystem, kDemoChimneyPoint, false, 1'500'000)}, kDemoChimneyPoints}));
    for (const char* building : kBurningBuildings) {
        set.put(std::string(building) + ":particle",
                datagen::make_particle_description({{state_emitter(kFlameSystem, "", true, 600'000)}, std::nullopt}));
        add_component(set, building, "fire", datagen::make_fire_description(building_fire()));
    }
}

}  // namespace hm::demo

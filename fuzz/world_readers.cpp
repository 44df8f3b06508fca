// Fuzzes every world and entity reader: each parse function sees the input.
// Those whose type differs stop at the type check; the seeds carry each
// type's id, so mutations reach every body.
#include <cstddef>
#include <cstdint>

#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/nature.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/formats/world/weather.hpp"

using namespace hm::formats;

// Runs each parser over the same input and ignores most results. Three of them go further: a
// parsed image, mesh or animation group is passed to the functions that work on it, because values
// a parser accepts can still upset the arithmetic done on them later. Nothing is kept between
// calls, and there are no checks of its own, so findings come from crashes, sanitizer reports and
// timeouts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    (void)parse_weather(bytes);
    (void)parse_environment_description(bytes);
    (void)parse_terrain_generator(bytes);
    (void)parse_map_generator(bytes);
    (void)parse_climate_generator(bytes);
    (void)parse_climate_generator_full(bytes);
    (void)parse_map_description(bytes);
    (void)parse_herd_description(bytes);
    (void)parse_fruit_description(bytes);
    (void)parse_spawn_description(bytes);
    (void)parse_animal_description(bytes);
    (void)parse_growth_description(bytes);
    (void)parse_natural_resource_description(bytes);
    (void)parse_point_list(bytes);
    (void)parse_decal_description(bytes);
    (void)parse_model_description(bytes);
    (void)parse_interact_description(bytes);
    (void)parse_character_description(bytes);
    (void)parse_component_description(bytes);
    (void)parse_fire_description(bytes);
    (void)parse_tornado_description(bytes);
    (void)parse_particle_system(bytes);
    (void)parse_tornado(bytes);
    (void)parse_particle_description(bytes);
    (void)parse_material_instance(bytes);
    (void)parse_template_resource(bytes);
    (void)parse_picking_resource(bytes);
    (void)parse_highlight_resource(bytes);
    (void)parse_highlight_reference(bytes);
    // The level loop needs a parsed image; a failed parse skips it.
    if (auto image = parse_image_buffer(bytes)) {
        // Goes 40 indices past the stored levels on purpose: an image with 3 levels is asked for 0
        // to 42, and one with none still for 0 to 39. The extent function therefore has to cope
        // with an index that has no level, including those above 31, where shifting a 32-bit size
        // by the index would be undefined.
        for (std::size_t i = 0; i < image->levels.size() + 40; ++i) (void)image_level_extent(*image, i);
    }
    // A parsed mesh's skeleton goes through the pose operations, as the
    // renderer would take it.
    if (auto mesh = parse_graphics_mesh(bytes)) {
        (void)pose_bind_from_bones(mesh->bones);
    }
    // Frames are posed straight from the parsed group, with no mesh needed.
    if (auto group = parse_animation_group(bytes)) {
        for (const auto& animation : group->animations) {
            // The first argument is empty for every frame, so the frame's own data is all that
            // varies here.
            for (const auto& frame : animation.frames) (void)pose_bind_transforms({}, frame);
        }
    }
    // Zero also after failed parses, which lets libFuzzer keep a rejected input in its corpus when
    // it reaches new code.
    return 0;
}

// The terrain's ground for the demo data.
#include "hm/formats/datagen/ground_builders.hpp"

#include <array>
#include <string>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

namespace {

// An ImageBuffer of side × side texels of one colour (BGRA) with its chain of levels.
Resource ground_image(std::array<std::uint8_t, 3> rgb, std::uint32_t side) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        for (std::uint32_t i = 0; i < s * s; ++i) level.insert(level.end(), {rgb[2], rgb[1], rgb[0], 255});
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& b) {
        // width, height, cube, kind, format (5: BGRA), flag and four words, name
        b.u32(side).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("ground");
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

}  // namespace

void put_terrain_ground(ResourceSet& set) {
    const std::array<std::pair<const char*, std::array<std::uint8_t, 3>>, 4> ground = {{
        {"grass", {86, 128, 58}},
        {"dirt", {122, 96, 64}},
        {"snow", {236, 240, 244}},
        {"rock", {118, 116, 112}},
    }};
    set.put_entry("Terrain/Terrain_resource.crs", make_resource("MaterialInstance", 0, [&](CrsBuilder& b) {
        b.ref("Materials/Terrain.rsc").i32(static_cast<std::int32_t>(ground.size()));
        for (const auto& [name, rgb] : ground) b.str(name).ref(std::string("Terrain\\Ground\\") + name + ".rsc");
        b.i32(0);
    }));
    for (const auto& [name, rgb] : ground)
        set.put_entry(std::string("Terrain/Ground/") + name + "_resource.crs", ground_image(rgb, 8));
}

}  // namespace hm::datagen

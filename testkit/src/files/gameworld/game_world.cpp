// The ground of a test game's world.
#include "hm/testkit/game_world.hpp"

#include <array>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"

namespace hm::testkit {

namespace {

// An ImageBuffer of side × side texels of one colour (BGRA) with its chain of levels.
std::vector<std::uint8_t> ground_image(std::array<std::uint8_t, 3> rgb, std::uint32_t side) {
    std::vector<std::vector<std::uint8_t>> levels;
    // A side of 8 gives levels of 8, 4, 2 and 1 texels a side, which is 256, 64, 16 and 4 bytes of
    // BGRA; a side of 0 gives no level.
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        for (std::uint32_t i = 0; i < s * s; ++i) level.insert(level.end(), {rgb[2], rgb[1], rgb[0], 255});
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return datagen::make_resource("ImageBuffer", 0, [&](datagen::CrsBuilder& b) {
        // width, height, cube, kind, format (5: BGRA), flag and four words, name
        b.u32(side).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("ground");
        b.i32(static_cast<std::int32_t>(levels.size()));
        // The byte count goes ahead of the texels, so a reader can take a level whole without
        // working out its size from the width and height.
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

}  // namespace

std::pair<std::string, std::vector<std::uint8_t>> game_ground_package() {
    datagen::PkgFile pkg;
    pkg.name = "ground";
    // This one table feeds both the slots of the material and the image entries below, so a ground
    // added here gets its reference and its image together.
    const std::array<std::pair<const char*, std::array<std::uint8_t, 3>>, 4> ground = {{
        {"grass", {86, 128, 58}},
        {"dirt", {122, 96, 64}},
        {"snow", {236, 240, 244}},
        {"rock", {118, 116, 112}},
    }};
    const auto material = datagen::make_resource("MaterialInstance", 0, [&](datagen::CrsBuilder& b) {
        b.ref("Materials/Terrain.rsc").i32(static_cast<std::int32_t>(ground.size()));
        // The reference is spelt with backslashes and ".rsc", the package entry with slashes and
        // "_resource.crs"; the two spellings have to keep the same stem, as in
        // Terrain\Ground\grass.rsc and Terrain/Ground/grass_resource.crs.
        for (const auto& [name, rgb] : ground) b.str(name).ref(std::string("Terrain\\Ground\\") + name + ".rsc");
        b.i32(0);
    });
    datagen::add_entry(pkg, "Terrain/Terrain_resource.crs", material);
    for (const auto& [name, rgb] : ground)
        datagen::add_entry(pkg, std::string("Terrain/Ground/") + name + "_resource.crs", ground_image(rgb, 8));
    return {"patch0.pkg", datagen::write_package(pkg)};
}

}  // namespace hm::testkit

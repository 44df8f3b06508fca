// The demo world's painted images. Only the basic operations and sqrt
// decide a texel, so the images are the same bytes from every build.
#include "demo_world_images.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hm/formats/datagen/scene_builders.hpp"

namespace hm::demo {
namespace {

// Both painters call this first and then write a count of byte blocks, followed by each block's
// size and bytes. The one side serves as width and height, so these images are square.
void put_header(datagen::CrsBuilder& b, std::uint32_t side, bool cube, std::string_view name) {
    // width, height, cube, kind, format (5: BGRA), flag and four words, name
    b.u32(side).u32(side).u32(cube ? 1 : 0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str(std::string(name));
}

}  // namespace

// The side must be a power of two, because each level is read as exactly twice as wide as the
// next: 16 gives 8, 4, 2 and 1, five levels in all.
datagen::Resource painted_image(std::uint32_t side, const std::function<Texel(std::uint32_t, std::uint32_t)>& texel,
                                std::string_view name) {
    std::vector<std::vector<std::uint8_t>> levels(1);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const Texel t = texel(x, y);
            // Texels arrive as RGBA and are stored as BGRA, the order the header's format
            // declares.
            levels[0].insert(levels[0].end(), {t[2], t[1], t[0], t[3]});
        }
    }
    for (std::uint32_t s = side / 2; s >= 1; s /= 2) {
        // This reference lasts only until the push_back below, which may move the levels, so the
        // new level is finished first.
        const std::vector<std::uint8_t>& up = levels.back();
        std::vector<std::uint8_t> level(std::size_t{s} * s * 4);
        for (std::uint32_t y = 0; y < s; ++y)
            for (std::uint32_t x = 0; x < s; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    const auto at = [&](std::uint32_t dx, std::uint32_t dy) {
                        // The row width above is s * 2: with s 4, x 1, y 2, dx 1 and dy 0 this
                        // reads byte 140 + c.
                        return up[((std::size_t{y} * 2 + dy) * s * 2 + x * 2 + dx) * 4 + c];
                    };
                    // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43 and give 11, not 10.
                    level[(std::size_t{y} * s + x) * 4 + c] =
                        static_cast<std::uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
                }
        levels.push_back(std::move(level));
    }
    return datagen::make_resource("ImageBuffer", 0, [&](datagen::CrsBuilder& b) {
        put_header(b, side, false, name);
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

// Each face has a single level, so the count written is of faces.
datagen::Resource painted_cube(std::uint32_t side, const std::function<Texel(float, float, float)>& colour,
                               std::string_view name) {
    std::vector<std::vector<std::uint8_t>> faces;
    for (int face = 0; face < 6; ++face) {
        std::vector<std::uint8_t> level;
        level.reserve(std::size_t{side} * side * 4);
        for (std::uint32_t t = 0; t < side; ++t) {
            for (std::uint32_t s = 0; s < side; ++s) {
                const auto d = datagen::cube_texel_direction(face, s, t, side);
                const Texel c = colour(d[0], d[1], d[2]);
                level.insert(level.end(), {c[2], c[1], c[0], c[3]});
            }
        }
        faces.push_back(std::move(level));
    }
    return datagen::make_resource("ImageBuffer", 0, [&](datagen::CrsBuilder& b) {
        put_header(b, side, true, name);
        b.i32(static_cast<std::int32_t>(faces.size()));
        for (const auto& f : faces) b.i32(static_cast<std::int32_t>(f.size())).bytes(f);
    });
}

datagen::Resource soft_spot(std::uint32_t side, std::array<std::uint8_t, 3> rgb, float core) {
    return painted_image(side, [&](std::uint32_t x, std::uint32_t y) {
        const float half = static_cast<float>(side) * 0.5f;
        const float dx = (static_cast<float>(x) + 0.5f - half) / half;
        const float dy = (static_cast<float>(y) + 0.5f - half) / half;
        // Distances run from texel centres, so with side 8 and core 1 the four middle texels get
        // alpha 210, not 255. The clamp zeroes the corners, and core must stay within 0 to 1 to
        // fit the byte.
        const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f) * core;
        return Texel{rgb[0], rgb[1], rgb[2], static_cast<std::uint8_t>(a * 255.0f + 0.5f)};
    }, "spot");
}

}  // namespace hm::demo

// Sprite sheets (a texture atlas with named sprites and their texture
// rectangles) and mouse cursors (a sheet and a hot spot).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct Sprite {
    std::string name;
    std::string text_2;
    std::uint32_t value_1 = 0;
    std::uint32_t value_2 = 0;
    std::int32_t width = 0;   // drawn size in pixels
    std::int32_t height = 0;
    std::uint32_t value_5 = 0;
    // Normalised texture rectangle, handed to the renderer unchanged.
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Sprite&) const = default;
};

struct SpriteSheet {
    std::string text_1;
    std::string text_2;
    std::uint32_t width = 0;   // texture size in pixels
    std::uint32_t height = 0;
    bool flag = false;
    std::vector<Sprite> sprites;  // the position is the sprite number
    CrsReference material;        // its "diffuse" slot names the texture
    bool operator==(const SpriteSheet&) const = default;
};

struct Cursor {
    CrsReference sheet;
    std::int32_t hot_x = 0;
    std::int32_t hot_y = 0;
    bool operator==(const Cursor&) const = default;
};

// The first sprite with exactly this name, or null.
const Sprite* find_sprite(const SpriteSheet& sheet, std::string_view name);

FormatResult<SpriteSheet> read_sprite_sheet_body(CrsReader& r);
FormatResult<Cursor> read_cursor_body(CrsReader& r);

// Whole files; type_name is what the header's type id must match.
FormatResult<Loaded<SpriteSheet>> read_sprite_sheet_file(Bytes bytes, std::string_view type_name);
FormatResult<Loaded<Cursor>> read_cursor_file(Bytes bytes, std::string_view type_name);
FormatResult<SpriteSheet> parse_sprite_sheet(Bytes bytes);  // "SpriteSheet"
FormatResult<Cursor> parse_cursor(Bytes bytes);             // "Cursor"

}  // namespace hm::formats

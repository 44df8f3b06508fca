// The software cursor's images: one per cursor number, read from
// "Cursor/{name}.rsc:cursor" the first time a frame draws the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hm::app {

// By cursor number (kCursorArrow ...).
inline constexpr std::array<std::string_view, 6> kCursorNames = {"Arrow", "Hand", "Hourglass", "Move", "Query", "Place"};

struct CursorImage {
    bool loaded = false;
    std::array<float, 4> uv{0, 0, 1, 1};  // texture rectangle
    std::size_t image = 0;                // the UI resources' sheet of the image
    std::array<std::int32_t, 2> size{};   // pixels
    std::array<std::int32_t, 2> hotspot{};
};

}  // namespace hm::app

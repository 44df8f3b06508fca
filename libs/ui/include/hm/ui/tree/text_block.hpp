// The shaped text of text and label nodes, edit fields and document words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hm/ui/text/shaping.hpp"

namespace hm::ui {

struct TextBlock {
    std::optional<std::size_t> font;
    std::string text;
    TextLayout layout;  // the text as shown (shortened to max_width when it does not wrap)
    std::int32_t wrap_width = 0;
    std::int32_t text_align = 0;  // 0 left, 1 centred, 2 right
    std::int32_t max_width = 0;   // above 0 and not wrapping: a wider text ends in "..."
    bool wrap = false;
    bool shadow = false;  // drawn a second time in black, one unit right and down, behind

    // The inputs that `layout` was made from. Layout runs on every update and
    // every draw; a block is shaped again only when one of them has changed.
    struct ShapedFor {
        std::optional<std::size_t> font;
        std::string text;
        std::int32_t wrap_width = 0;
        std::int32_t text_align = 0;
        std::int32_t max_width = 0;
        bool wrap = false;
        bool operator==(const ShapedFor&) const = default;
    };
    std::optional<ShapedFor> shaped_for;

    bool operator==(const TextBlock&) const = default;
};

}  // namespace hm::ui

// Painting: a laid-out tree becomes a flat list of draw items, back to front,
// the one thing the dialog framework hands to the renderer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

inline constexpr std::uint32_t kItemSprite = 0;   // a sprite of a UiResources sheet
inline constexpr std::uint32_t kItemTexture = 1;  // a texture the renderer knows by id

// A textured, tinted, optionally clipped and rotated rectangle in interface
// units; fixed-size, so that the renderer can batch runs of items.
struct DrawItem {
    std::uint32_t kind = kItemSprite;
    std::uint32_t texture_id = 0;  // kItemTexture only
    std::size_t sheet = 0;         // kItemSprite only
    float left = 0, top = 0, right = 0, bottom = 0;
    float tex_left = 0, tex_top = 0, tex_right = 1, tex_bottom = 1;
    std::uint32_t has_clip = 0;  // 1: drawn only inside clip
    Rect clip;
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};  // red, green, blue, alpha
    float rotation = 0;                                      // degrees, about the rectangle's centre
    bool operator==(const DrawItem&) const = default;
};

using Clip = std::optional<Rect>;

// Each channel (a × b) / 255, truncated.
std::uint32_t multiply_colour(std::uint32_t a, std::uint32_t b);
// The intersection: the larger left and top, the smaller right and bottom.
Rect intersect(const Rect& a, const Rect& b);
// r ∩ q, or r when there is no q.
Rect clip_within(const Rect& r, const Clip& q);

// The tree of root, then the lists of open combos above everything.
std::vector<DrawItem> paint_tree(const UiContext& ctx, NodeId root);
// A node's subtree with the parent's effective colour and clip.
void draw_node(const UiContext& ctx, NodeId id, std::uint32_t parent_colour, const Clip& clip,
               std::vector<DrawItem>& out);
// One sprite item over rect (the rect given, not the sprite's size); nothing
// for an empty rect.
void push_sprite(std::vector<DrawItem>& out, const UiSprite& sprite, const Rect& rect, std::uint32_t colour,
                 const Clip& clip);
// One item per drawable glyph of the block's layout at the origin, after a
// black copy one unit right and down when the block has a shadow.
void draw_text_block(const UiContext& ctx, const TextBlock& block, std::int32_t x, std::int32_t y, std::uint32_t colour,
                     const Clip& clip, std::vector<DrawItem>& out);

// The application's interface scale f (at least 0.25): positions and sizes
// rounded separately, clips rounded and saturated. f = 1 changes nothing.
void scale_draw_items(std::vector<DrawItem>& items, float f);

// One line per item, for reviewed golden files. With resources, sprite items
// name their sheet.
std::string dump_draw_items(const std::vector<DrawItem>& items, const UiResources* res = nullptr);

}  // namespace hm::ui

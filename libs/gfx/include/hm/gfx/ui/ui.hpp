// The UI sprite renderer: the dialog framework's draw items drawn over the
// finished frame as tinted, rotated and clipped quads, one draw for each run
// of consecutive quads that share a texture and a clip. Its images are
// uploaded the first time a frame sees them and kept until they are forgotten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "hm/gfx/gpu/gpu.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/resources/keyed_hash.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::gfx {

inline constexpr std::string_view kUiLogTarget = "hollenmark_gfx::ui";

// An image of the UI resources' image list, by its position there.
struct Sheet {
    std::uint64_t index = 0;
    bool operator==(const Sheet&) const = default;
};
// A texture that another part of the renderer puts into the cache.
struct Slot {
    std::uint32_t id = 0;
    bool operator==(const Slot&) const = default;
};
using UiTextureKey = std::variant<Sheet, Slot>;

inline constexpr std::uint32_t kUiSlotWhite = 0;           // inserted when the renderer is made
inline constexpr std::uint32_t kUiSlotMinimap = 1;         // the minimap picture
inline constexpr std::uint32_t kUiSlotMinimapOverlay = 2;  // "minimap overlay"

// The texture a draw item samples: its sheet, or the slot its texture id names.
UiTextureKey ui_texture_key(const ui::DrawItem& item);

// SipHash-1-3 of the key's tag and id under the process's keys.
struct UiTextureKeyHash {
    std::array<std::uint64_t, 2> keys = ui::process_hash_keys();
    std::size_t operator()(const UiTextureKey& key) const noexcept;
};

using UiTextureCache = std::unordered_map<UiTextureKey, BindGroup, UiTextureKeyHash>;
using UiLogoSet = std::unordered_set<UiTextureKey, UiTextureKeyHash>;

// One vertex of the shader "ui": 20 bytes, stepped per vertex.
struct UiVertex {
    float x = 0, y = 0;  // target pixels from the top left, y downwards
    float u = 0, v = 0;
    std::array<std::uint8_t, 4> colour{};  // red, green, blue, alpha
    bool operator==(const UiVertex&) const = default;
};
static_assert(sizeof(UiVertex) == 20);

// Consecutive quads that share a texture and a clip: one draw of the vertices
// first .. end - 1.
struct UiBatch {
    UiTextureKey key;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::optional<ui::Rect> clip;
    bool operator==(const UiBatch&) const = default;
};

struct UiScissor {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const UiScissor&) const = default;
};

struct UiRenderer {
    Buffer vertex_buffer;          // "ui vertices": none until a frame has items; only grows
    Buffer screen_buffer;          // "ui screen": the Screen uniform, 16 bytes
    UiLogoSet logo_set;            // the textures drawn with fs_logo
    UiTextureCache texture_cache;  // one "ui texture" bind group per texture
    RenderPipeline main_pipeline;  // vs_main with fs_main
    RenderPipeline logo_pipeline;  // vs_main with fs_logo
    BindGroup screen_group;
    BindGroupLayout texture_layout;  // "ui texture"
    Sampler sampler;
    float logo_time = 0;  // seconds; the splash logo's rays turn by it
    TextureFormat sheet_format = TextureFormat::Rgba8Unorm;
    // The frame being recorded, kept between frames so that a UI of steady
    // size does not allocate.
    std::vector<UiVertex> vertices;
    std::vector<UiBatch> batches;
};

// Rgba8UnormSrgb for an sRGB target, else Rgba8Unorm.
TextureFormat ui_sheet_format(TextureFormat target_format);

// The pipelines, layouts, screen uniform and sampler for a target of the
// given format drawn with the given depth format; the shader "ui" is
// compiled from shader_source (GLSL with the entry points vs_main, fs_main
// and fs_logo). The caches start empty.
UiRenderer ui_renderer_new(Device& device, std::string_view shader_source, TextureFormat target_format,
                           TextureFormat depth_format);

// A "ui texture" bind group of the view with the renderer's sampler, put
// into the cache under the slot in place of the one it had.
void insert_ui_slot(UiRenderer& renderer, Device& device, std::uint32_t slot, const TextureView& view);

// Drops every Sheet entry (and with it the entry's texture); Slot entries
// stay. The images are uploaded again by their indices in the next frame.
void forget_sheet_textures(UiTextureCache& cache);

// What a frame records into: the screen pass, or anything that stands for it.
class UiPass {
public:
    virtual ~UiPass() = default;
    virtual void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) = 0;
    virtual void set_pipeline(const RenderPipeline& pipeline) = 0;
    virtual void set_bind_group(std::uint32_t index, const BindGroup& group) = 0;
    virtual void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) = 0;
    virtual void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) = 0;
    virtual void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) = 0;
};

// One frame's UI into a render pass whose colour target is width × height
// pixels: uploads the images not yet seen, writes the Screen uniform, and
// records the items' quads in item order.
void render_ui(UiRenderer& renderer, Device& device, Queue& queue, RenderPass& pass, const ui::UiContext& context,
               std::span<const ui::DrawItem> items, std::uint32_t width, std::uint32_t height);
// The same into any UiPass.
void record_ui(UiRenderer& renderer, Device& device, Queue& queue, UiPass& pass, const ui::UiContext& context,
               std::span<const ui::DrawItem> items, std::uint32_t width, std::uint32_t height);

// The steps of a frame, in the order record_ui runs them.

// Makes a texture and a bind group for each image of the list that the
// cache lacks. An image without readable pixels, or larger than the device
// takes, is warned about and becomes one white pixel.
void upload_ui_images(UiRenderer& renderer, Device& device, Queue& queue, const ui::UiResources& resources);

// Six vertices per item and the batches over them, replacing both lists. An
// item whose rotation is not a finite number gives no vertices.
void build_ui_vertices(std::span<const ui::DrawItem> items, std::vector<UiVertex>& vertices,
                       std::vector<UiBatch>& batches);

// The scissor of a clip (none: the whole target) clamped to the target;
// none when nothing of it is left.
std::optional<UiScissor> ui_scissor(const std::optional<ui::Rect>& clip, std::uint32_t width, std::uint32_t height);

// Whether a material path names the splash logo's material, with either
// kind of slash; case counts.
bool is_logo_material(std::string_view material_path);

// The size of a vertex buffer that holds the bytes: the next power of two.
std::uint64_t ui_vertex_buffer_size(std::uint64_t bytes);

}  // namespace hm::gfx

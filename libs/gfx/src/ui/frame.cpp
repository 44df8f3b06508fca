// One frame of the UI: the images that the cache lacks uploaded, the Screen
// uniform written, the items turned into quads and batches, and the batches
// drawn with their textures and scissors.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/texture/texture.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/gfx/texture/texture.hpp"
#include "hm/gfx/ui/ui.hpp"

namespace hm::gfx {
namespace {

const std::shared_ptr<spdlog::logger>& ui_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kUiLogTarget)};
    return log.value;
}

struct Pixels {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::uint8_t> bytes{0xFF, 0xFF, 0xFF, 0xFF};
};

// The one white pixel that stands in for an image without usable pixels.
Pixels unreadable(const std::string& name) {
    const auto& log = ui_log();
    HM_LOG(log, warn, "sprite sheet {} has no readable image", name);
    return Pixels{};
}

// A mod's sheet may be larger than the device's textures; making it would
// stop the program with a validation error.
Pixels too_large(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    const auto& log = ui_log();
    HM_LOG(log, warn, "sprite sheet {} is {} x {} pixels, more than the largest texture of {}; drawn white",
           name, width, height, max_side);
    return Pixels{};
}

// The image's RGBA8 pixels from the first source that works: the record's
// own pixels, else its diffuse texture read from the packages.
Pixels image_pixels(const ui::SheetEntry& entry, const ui::UiResources& resources, std::uint32_t max_side) {
    if (entry.pixels) {
        const ui::PixelImage& image = *entry.pixels;
        // A zero-sized texture is refused by the GPU layer; so is one whose
        // bytes do not cover it.
        if (image.width == 0 || image.height == 0) return unreadable(entry.name);
        if (image.width > max_side || image.height > max_side) {
            return too_large(entry.name, image.width, image.height, max_side);
        }
        const std::uint64_t need = std::uint64_t{image.width} * image.height * 4;
        if (image.pixels.size() < need) return unreadable(entry.name);
        return Pixels{
            image.width, image.height,
            std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(need))};
    }
    if (!entry.diffuse_texture) return unreadable(entry.name);
    const auto bytes = ui::read_ui_resource(resources, *entry.diffuse_texture);
    if (!bytes) return unreadable(entry.name);
    const auto image = formats::parse_image_buffer(*bytes);
    if (!image || image->levels.empty() || image->width == 0 || image->height == 0) return unreadable(entry.name);
    // Checked before decoding, which would allocate the whole image first.
    if (image->width > max_side || image->height > max_side) {
        return too_large(entry.name, image->width, image->height, max_side);
    }
    auto rgba = formats::texture_to_rgba(static_cast<std::uint8_t>(image->format), image->width, image->height,
                                         image->levels.front());
    if (!rgba) return unreadable(entry.name);
    return Pixels{image->width, image->height, std::move(*rgba)};
}

// The screen pass itself as what a frame records into.
class RenderPassUi final : public UiPass {
public:
    explicit RenderPassUi(RenderPass& pass) : pass_(pass) {}
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) override {
        pass_.set_viewport(x, y, width, height, min_depth, max_depth);
    }
    void set_pipeline(const RenderPipeline& pipeline) override { pass_.set_pipeline(pipeline); }
    void set_bind_group(std::uint32_t index, const BindGroup& group) override { pass_.set_bind_group(index, group); }
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) override { pass_.set_vertex_buffer(slot, buffer); }
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override {
        pass_.set_scissor_rect(x, y, width, height);
    }
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
              std::uint32_t first_instance) override {
        pass_.draw(vertex_count, instance_count, first_vertex, first_instance);
    }

private:
    RenderPass& pass_;
};

}  // namespace

bool is_logo_material(std::string_view material_path) {
    std::string path = core::backslashed_name(material_path);
    return path.find("Material\\UI\\Logo") != std::string::npos;
}

std::uint64_t ui_vertex_buffer_size(std::uint64_t bytes) { return std::bit_ceil(std::max<std::uint64_t>(bytes, 1)); }

void upload_ui_images(UiRenderer& renderer, Device& device, Queue& queue, const ui::UiResources& resources) {
    const std::uint32_t max_side = device.limits().max_texture_dimension_2d;
    for (std::size_t i = 0; i < resources.sheets.size(); ++i) {
        const UiTextureKey key = Sheet{static_cast<std::uint64_t>(i)};
        if (renderer.texture_cache.contains(key)) continue;
        const ui::SheetEntry& entry = resources.sheets[i];
        const Pixels pixels = image_pixels(entry, resources, max_side);
        const GpuTexture texture = create_texture_2d(device, queue, entry.name, pixels.width, pixels.height,
                                                     std::span(&pixels.bytes, 1), 1, renderer.sheet_format);
        // The bind group keeps the texture alive for as long as the entry lasts.
        renderer.texture_cache.emplace(
            key, device.create_bind_group(
                     {"ui texture", renderer.texture_layout, {{0, texture.view}, {1, renderer.sampler}}}));
        if (entry.material_base && is_logo_material(*entry.material_base)) renderer.logo_set.insert(key);
    }
}

void build_ui_vertices(std::span<const ui::DrawItem> items, std::vector<UiVertex>& vertices,
                       std::vector<UiBatch>& batches) {
    vertices.clear();
    batches.clear();
    for (const ui::DrawItem& item : items) {
        // Not a number, or infinite, would put NaN into every corner.
        if (!std::isfinite(item.rotation)) continue;
        const float cx = (item.left + item.right) / 2.0f, cy = (item.top + item.bottom) / 2.0f;
        const float a = item.rotation * 0.017453292f;
        const float cs = std::cos(a), sn = std::sin(a);
        const auto corner = [&](float x, float y, float u, float v) {
            return UiVertex{cx + cs * (x - cx) - sn * (y - cy), cy + sn * (x - cx) + cs * (y - cy), u, v, item.colour};
        };
        const auto first = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(corner(item.left, item.top, item.tex_left, item.tex_top));
        vertices.push_back(corner(item.right, item.top, item.tex_right, item.tex_top));
        vertices.push_back(corner(item.right, item.bottom, item.tex_right, item.tex_bottom));
        vertices.push_back(corner(item.left, item.top, item.tex_left, item.tex_top));
        vertices.push_back(corner(item.right, item.bottom, item.tex_right, item.tex_bottom));
        vertices.push_back(corner(item.left, item.bottom, item.tex_left, item.tex_bottom));

        const UiTextureKey key = ui_texture_key(item);
        const std::optional<ui::Rect> clip = item.has_clip != 0 ? std::optional<ui::Rect>(item.clip) : std::nullopt;
        // Only the last batch grows, so that quads apart are never merged
        // and the items keep their order.
        if (!batches.empty() && batches.back().key == key && batches.back().clip == clip) {
            batches.back().end += 6;
        } else {
            batches.push_back(UiBatch{key, first, first + 6, clip});
        }
    }
}

std::optional<UiScissor> ui_scissor(const std::optional<ui::Rect>& clip, std::uint32_t width, std::uint32_t height) {
    std::int64_t left = 0, top = 0, right = width, bottom = height;
    if (clip) {
        left = std::clamp<std::int64_t>(clip->left, 0, width);
        right = std::clamp<std::int64_t>(clip->right, 0, width);
        top = std::clamp<std::int64_t>(clip->top, 0, height);
        bottom = std::clamp<std::int64_t>(clip->bottom, 0, height);
    }
    // Also a clip whose right lies left of its left: never a negative size.
    if (left >= right || top >= bottom) return std::nullopt;
    return UiScissor{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                     static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

void record_ui(UiRenderer& renderer, Device& device, Queue& queue, UiPass& pass, const ui::UiContext& context,
               std::span<const ui::DrawItem> items, std::uint32_t width, std::uint32_t height) {
    upload_ui_images(renderer, device, queue, context.resources);

    const std::array<float, 4> screen{static_cast<float>(width), static_cast<float>(height), renderer.logo_time, 0.0f};
    queue.write_buffer(renderer.screen_buffer, 0,
                       std::span(reinterpret_cast<const std::uint8_t*>(screen.data()), sizeof(screen)));

    build_ui_vertices(items, renderer.vertices, renderer.batches);
    if (renderer.vertices.empty()) return;

    const std::uint64_t bytes = renderer.vertices.size() * sizeof(UiVertex);
    if (!renderer.vertex_buffer || renderer.vertex_buffer.size() < bytes) {
        renderer.vertex_buffer = device.create_buffer(
            {"ui vertices", ui_vertex_buffer_size(bytes), BufferUsage::Vertex | BufferUsage::CopyDst, false});
    }
    queue.write_buffer(renderer.vertex_buffer, 0,
                       std::span(reinterpret_cast<const std::uint8_t*>(renderer.vertices.data()), bytes));

    pass.set_viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
    pass.set_bind_group(0, renderer.screen_group);
    pass.set_vertex_buffer(0, renderer.vertex_buffer);
    const RenderPipeline* current = nullptr;
    for (const UiBatch& batch : renderer.batches) {
        const bool logo = !renderer.logo_set.empty() && renderer.logo_set.contains(batch.key);
        const RenderPipeline& pipeline = logo ? renderer.logo_pipeline : renderer.main_pipeline;
        if (current != &pipeline) {
            pass.set_pipeline(pipeline);
            current = &pipeline;
        }
        // A slot nobody filled yet (the minimap before its first picture) or
        // a sheet past the list: not drawn.
        const auto group = renderer.texture_cache.find(batch.key);
        if (group == renderer.texture_cache.end()) continue;
        const auto scissor = ui_scissor(batch.clip, width, height);
        if (!scissor) continue;
        pass.set_scissor_rect(scissor->x, scissor->y, scissor->width, scissor->height);
        pass.set_bind_group(1, group->second);
        pass.draw(batch.end - batch.first, 1, batch.first, 0);
    }
    pass.set_scissor_rect(0, 0, width, height);
}

void render_ui(UiRenderer& renderer, Device& device, Queue& queue, RenderPass& pass, const ui::UiContext& context,
               std::span<const ui::DrawItem> items, std::uint32_t width, std::uint32_t height) {
    RenderPassUi ui_pass(pass);
    record_ui(renderer, device, queue, ui_pass, context, items, width, height);
}

}  // namespace hm::gfx

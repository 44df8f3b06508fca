// Making the UI sprite renderer: its shader's two pipelines, the layouts of
// its two bind groups, the Screen uniform and the sampler; and its texture
// cache's slots and sheets.
#include <string>
#include <variant>

#include "hm/gfx/ui/ui.hpp"

#include "hm/core/siphash.hpp"

namespace hm::gfx {
namespace {

// Builds the GPU objects that UI drawing shares and decides how cached textures are keyed.
// ui_renderer_new makes both pipelines through this helper, so they differ only in their fragment
// entry point. The texture layout and sampler it stores are used again for the cache's bind
// groups, which must fit that layout. ui_texture_key turns a draw item into the key under which
// its bind group is found; slots are filled by insert_ui_slot, while sheets can be dropped
// together.
RenderPipeline ui_pipeline(Device& device, const ShaderModule& module, const PipelineLayout& layout,
                           const char* fragment_entry, TextureFormat target_format, TextureFormat depth_format) {
    RenderPipelineDescriptor d;
    d.label = "ui";
    d.layout = layout;
    VertexBufferLayout vertex;
    vertex.array_stride = sizeof(UiVertex);
    vertex.step_mode = VertexStepMode::Vertex;
    // The offsets must follow UiVertex: position in bytes 0 to 7, texture coordinates in 8 to 15,
    // colour in the four bytes from 16.
    vertex.attributes = {
        {VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}, {VertexFormat::Unorm8x4, 16, 2}};
    d.vertex = {module, "vs_main", {vertex}};
    d.primitive.topology = PrimitiveTopology::TriangleList;
    d.primitive.front_face = FrontFace::Ccw;
    d.primitive.cull_mode = std::nullopt;
    d.primitive.polygon_mode = PolygonMode::Fill;
    DepthStencilState ds;
    ds.format = depth_format;
    // Items cover each other in draw order, so depth is neither tested nor written; the state is
    // still given because a pipeline must match the depth format of its pass.
    ds.depth_write_enabled = false;
    ds.depth_compare = CompareFunction::Always;
    ds.stencil.front = {CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                        StencilOperation::Keep};
    ds.stencil.back = ds.stencil.front;
    ds.stencil.read_mask = 0;
    ds.stencil.write_mask = 0;
    d.depth_stencil = ds;
    d.multisample = {1, ~0ull, false};
    BlendState blend;
    blend.color = {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    // Alpha has its own factors so that an opaque target stays opaque: source alpha 0.5 over 1
    // gives 0.5 + 1 × 0.5 = 1, where SrcAlpha would give 0.75.
    blend.alpha = {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    d.fragment = FragmentState{module, fragment_entry, {{target_format, blend, ColorWrites::All}}};
    return device.create_render_pipeline(d);
}

}  // namespace

UiTextureKey ui_texture_key(const ui::DrawItem& item) {
    if (item.kind == ui::kItemTexture) return Slot{item.texture_id};
    return Sheet{static_cast<std::uint64_t>(item.sheet)};
}

std::size_t UiTextureKeyHash::operator()(const UiTextureKey& key) const noexcept {
    std::array<std::uint8_t, 9> bytes{};
    // The index of the alternative goes in front, so that a slot and a sheet of the same number
    // hash from different bytes. The number follows low byte first: 258 becomes 2, 1, then zeros.
    bytes[0] = static_cast<std::uint8_t>(key.index());
    const std::uint64_t id = std::holds_alternative<Sheet>(key) ? std::get<Sheet>(key).index : std::get<Slot>(key).id;
    for (std::size_t i = 0; i < 8; ++i) bytes[1 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    return static_cast<std::size_t>(core::siphash(bytes, keys[0], keys[1], 1, 3));
}

TextureFormat ui_sheet_format(TextureFormat target_format) {
    // Sampling an sRGB sheet decodes it and an sRGB target encodes it again, so the two must agree
    // or the colours would shift.
    return is_srgb(target_format) ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
}

UiRenderer ui_renderer_new(Device& device, std::string_view shader_source, TextureFormat target_format,
                           TextureFormat depth_format) {
    UiRenderer r;
    const ShaderModule module = device.create_shader_module({"ui", std::string(shader_source)});

    const BindGroupLayout screen_layout = device.create_bind_group_layout(
        {"ui screen", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{false, 0}}}});
    TextureBindingLayout texture;
    texture.sample_type = TextureSampleType::Float;
    texture.view_dimension = TextureViewDimension::D2;
    texture.multisampled = false;
    texture.sampler = 1;
    r.texture_layout = device.create_bind_group_layout(
        {"ui texture",
         {{0, ShaderStage::Fragment, texture},
          {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Filtering}}}});
    const PipelineLayout layout = device.create_pipeline_layout({"ui", {screen_layout, r.texture_layout}});

    r.main_pipeline = ui_pipeline(device, module, layout, "fs_main", target_format, depth_format);
    r.logo_pipeline = ui_pipeline(device, module, layout, "fs_logo", target_format, depth_format);

    r.screen_buffer = device.create_buffer({"ui screen", 16, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    r.screen_group =
        device.create_bind_group({"ui screen", screen_layout, {{0, BufferBinding{r.screen_buffer, 0, {}}}}});

    SamplerDescriptor s;
    // Linear filtering at a sheet's border would otherwise blend in texels from the opposite edge.
    s.address_mode_u = s.address_mode_v = s.address_mode_w = AddressMode::ClampToEdge;
    s.mag_filter = FilterMode::Linear;
    s.min_filter = FilterMode::Linear;
    s.mipmap_filter = FilterMode::Nearest;
    s.lod_min_clamp = 0.0f;
    s.lod_max_clamp = 32.0f;
    s.compare = std::nullopt;
    s.anisotropy_clamp = 1;
    s.border_color = std::nullopt;
    r.sampler = device.create_sampler(s);

    r.sheet_format = ui_sheet_format(target_format);
    r.logo_time = 0.0f;
    return r;
}

void insert_ui_slot(UiRenderer& renderer, Device& device, std::uint32_t slot, const TextureView& view) {
    BindGroup group =
        device.create_bind_group({"ui texture", renderer.texture_layout, {{0, view}, {1, renderer.sampler}}});
    // Replaces the group if the slot already has one; a plain insert would keep the old view.
    renderer.texture_cache.insert_or_assign(Slot{slot}, std::move(group));
}

void forget_sheet_textures(UiTextureCache& cache) {
    // Slots stay. The dropped sheets are made again by the next upload_ui_images, which skips only
    // keys still in the cache.
    std::erase_if(cache, [](const auto& entry) { return std::holds_alternative<Sheet>(entry.first); });
}

}  // namespace hm::gfx

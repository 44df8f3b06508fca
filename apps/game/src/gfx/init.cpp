// Building the renderer: the adapter chosen by the settings, the device, the
// surface's configuration, the antialiasing sample count, and the long-lived
// resources of every drawing pass in their fixed order; the world's pipelines
// built again when the shadow filter changes at run time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/core/assert.hpp"
#include "logs.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace {

// Builds a GpuRenderer in render_init, which create_renderer calls without a surface and
// create_window_renderer with one. The functions ahead of it make its choices from their arguments
// alone: adapter, sample count, shadow map size, sampler and surface format. Later steps use what
// earlier ones stored in the renderer, such as the globals layout, the sample count and the output
// format, so their order is binding. A missing adapter, device or usable surface ends the program
// through stop_program. set_shader_detail later swaps single pipelines inside the finished
// renderer.
constexpr gfx::Backend kBackendOrder[] = {gfx::Backend::Vulkan, gfx::Backend::Metal, gfx::Backend::Dx12,
                                          gfx::Backend::Gl, gfx::Backend::BrowserWebGpu};

// The UI renderer's own white texture under Slot(0), with its bind group.
void register_ui_white(GpuRenderer& r) {
    const gfx::GpuTexture white = create_white_texture(r.device, r.queue, "white");
    gfx::insert_ui_slot(r.ui, r.device, gfx::kUiSlotWhite, white.view);
}

}  // namespace

// The views need not end in a null byte, so their lengths are passed to the format. std::exit does
// not unwind the stack: locals of the callers, such as a half-built renderer, are not destroyed.
void stop_program(std::string_view step, std::string_view detail) {
    if (detail.empty()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(step.size()), step.data());
    } else {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(step.size()), step.data(), static_cast<int>(detail.size()),
                     detail.data());
    }
    std::fflush(stderr);
    std::exit(1);
}

// Matches the whole name exactly. Should HM_ASSERT let execution go on, an unknown name yields
// empty text.
std::string_view shader_text(std::string_view name) {
    for (const auto& f : shader_files()) {
        if (f.name == name) return f.text;
    }
    HM_ASSERT(false, "every shader the renderer names is embedded");
    return {};
}

// Details outside 1 to 3 are clamped, so 0 gives filter 1 and 5 gives filter 3. set_shader_detail
// compares these lines to see whether a rebuild is needed.
std::string shadow_filter_define(std::int32_t shader_detail) {
    return fmt::format("#define HM_SHADOW_FILTER {}\n", std::clamp(shader_detail, 1, 3));
}

// The define has to come first, so that it is in force for both the prelude and the named shader.
std::string world_shader_source(std::string_view name, std::int32_t shader_detail) {
    std::string s = shadow_filter_define(shader_detail);
    s += shader_text("prelude");
    s += shader_text(name);
    return s;
}

RendererConfig renderer_config_from(const VideoOptions& video) {
    RendererConfig c;
    c.interface = video.interface;
    c.adapter = video.adapter;
    c.texture_filter = video.texture_filter;
    c.shadow_scalar = video.shadow_scalar;
    c.shader_detail = video.shader_detail;
    c.reflection_detail = video.reflection_detail;
    c.multisample = video.multisample;
    c.vsync = video.vsync;
    return c;
}

std::string_view backend_display_name(gfx::Backend backend) {
    switch (backend) {
        case gfx::Backend::Vulkan: return "Vulkan";
        case gfx::Backend::Metal: return "Metal";
        case gfx::Backend::Dx12: return "DirectX 12";
        case gfx::Backend::Gl: return "OpenGL";
        case gfx::Backend::BrowserWebGpu: return "WebGPU";
    }
    return "";
}

// The stored numbers index the full `adapters` span, not the group. Backends with no presenting
// adapter get no group, so positions depend on the machine: with only Metal and OpenGL present,
// Metal is group 0 and OpenGL group 1. The settings' interface number is such a position.
std::vector<AdapterGroup> group_adapters_by_backend(std::span<const AdapterCandidate> adapters) {
    std::vector<AdapterGroup> groups;
    for (auto backend : kBackendOrder) {
        AdapterGroup g{std::string(backend_display_name(backend)), {}};
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            if (adapters[i].backend == backend && adapters[i].presents) g.adapters.push_back(i);
        }
        if (!g.adapters.empty()) groups.push_back(std::move(g));
    }
    return groups;
}

// Negative settings count as 0, the first entry. A number past the end is not clamped: with groups
// of two and one adapters, interface 1 and adapter 1 give nothing, and render_init then asks the
// instance for an adapter.
std::optional<std::size_t> choose_adapter_index(std::span<const AdapterGroup> groups, const RendererConfig& config) {
    const auto i = static_cast<std::size_t>(std::max(config.interface, 0));
    const auto j = static_cast<std::size_t>(std::max(config.adapter, 0));
    if (i < groups.size() && j < groups[i].adapters.size()) return groups[i].adapters[j];
    return std::nullopt;
}

// Entry i stands for i + 1 samples, so only entries 0, 1, 3, 7 and 15 can become true. Colour and
// depth must both support a count because the attachments of one pass share it. Four samples need
// no extra feature; 2, 8 and 16 depend on the adapter-specific one.
std::array<bool, 16> sample_count_table(bool adapter_specific_formats, gfx::SampleCounts colour,
                                        gfx::SampleCounts depth) {
    std::array<bool, 16> table{};
    table[0] = true;
    for (std::uint32_t count = 2; count <= 16; count *= 2) {
        // The cast works because each flag's bit value is the sample count itself.
        const auto bit = static_cast<gfx::SampleCounts>(count);
        table[count - 1] = (count == 4 || adapter_specific_formats) && gfx::has(colour, bit) && gfx::has(depth, bit);
    }
    return table;
}

// The setting is a table index, not a count: 3 asks for 4 samples. An index outside the table or
// an unsupported one, such as 2, falls back to a single sample.
std::uint32_t choose_sample_count(const std::array<bool, 16>& table, std::int32_t multisample) {
    if (multisample >= 0 && multisample < 16 && table[static_cast<std::size_t>(multisample)]) {
        return static_cast<std::uint32_t>(multisample) + 1;
    }
    return 1;
}

// Scalar 0 gives 2048, 1 gives 1024, and 2 or more gives 512. The lower clamp also matters for the
// shift, which is undefined for a negative amount.
std::uint32_t shadow_map_size(std::int32_t shadow_scalar) {
    return 2048u >> std::min(std::max(shadow_scalar, 0), 2);
}

gfx::SamplerDescriptor scene_sampler_descriptor(std::int32_t texture_filter, bool repeat) {
    gfx::SamplerDescriptor d;
    d.label = repeat ? "wrap" : "clamp";
    const auto mode = repeat ? gfx::AddressMode::Repeat : gfx::AddressMode::ClampToEdge;
    d.address_mode_u = d.address_mode_v = d.address_mode_w = mode;
    d.mag_filter = gfx::FilterMode::Linear;
    d.min_filter = gfx::FilterMode::Linear;
    d.mipmap_filter = texture_filter >= 0 ? gfx::FilterMode::Linear : gfx::FilterMode::Nearest;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    // WebGPU allows anisotropy above 1 only when all three filters are linear. That holds here: a
    // setting of 2 or more, which gives such a value, also picks linear mipmaps above, while a
    // negative one gives nearest mipmaps and anisotropy 1.
    d.anisotropy_clamp = static_cast<std::uint16_t>(std::clamp(texture_filter, 1, 16));
    return d;
}

// An sRGB format would make the GPU encode colours again as they are written, so the first plain
// one wins. With none in the list, or an empty list, the proposed format stays.
gfx::TextureFormat choose_surface_format(std::span<const gfx::TextureFormat> formats, gfx::TextureFormat proposed) {
    for (auto f : formats) {
        if (!gfx::is_srgb(f)) return f;
    }
    return proposed;
}

// Takes ownership of the surface and the instance. The surface may be null, for drawing without a
// window: then every adapter counts as presenting and the output is Rgba8Unorm. The instance must
// not be null.
std::unique_ptr<GpuRenderer> render_init(std::unique_ptr<gfx::Surface> surface, std::unique_ptr<gfx::Instance> instance,
                                         Size2 size, const RendererConfig& config) {
    auto r = std::make_unique<GpuRenderer>();
    r->config = config;
    const auto& log = init_log();

    // 1-3: the adapter the settings name, else the best one the instance offers.
    const auto adapters = instance->enumerate_adapters();
    // Kept in the same order as `adapters`, since the chosen index is used on that list below.
    std::vector<AdapterCandidate> candidates;
    for (const auto& a : adapters) {
        candidates.push_back({a.info().backend, a.info().name, surface ? surface->supports_adapter(a) : true});
    }
    const auto groups = group_adapters_by_backend(candidates);
    if (auto index = choose_adapter_index(groups, config)) {
        r->adapter = adapters[*index];
    } else {
        // The surface is lent here, so that the adapter offered can present to it; the pointer is
        // null without a window.
        auto requested = instance->request_adapter({gfx::PowerPreference::HighPerformance, false, surface.get()});
        if (!requested) stop_program("no suitable GPU adapter", requested.error());
        r->adapter = *requested;
    }
    r->texture_filter = config.texture_filter;
    const auto& info = r->adapter.info();
    r->adapter_text = fmt::format("{} ({})", gfx::backend_short_name(info.backend), info.name);
    HM_LOG(log, info, "adapter: {}", r->adapter_text);
    r->adapter_specific_formats = gfx::has(r->adapter.features(), gfx::Features::AdapterSpecificFormatFeatures);
    // Same order as `groups`, so a position in these names is also the interface or adapter number
    // that choose_adapter_index understands.
    for (const auto& g : groups) {
        AdapterGroupNames names{g.name, {}};
        for (auto i : g.adapters) names.adapters.push_back({candidates[i].name, {}});
        r->adapter_groups.push_back(std::move(names));
    }

    // 8-9: antialiasing.
    r->sample_count_table =
        sample_count_table(r->adapter_specific_formats,
                           r->adapter.format_capabilities(gfx::TextureFormat::Rgba8Unorm).sample_counts,
                           r->adapter.format_capabilities(gfx::TextureFormat::Depth24PlusStencil8).sample_counts);
    // The pipelines and targets made below take this number. A pipeline can only draw into
    // attachments of its own sample count, so it has to be settled first.
    r->antialias_samples = choose_sample_count(r->sample_count_table, config.multisample);
    HM_LOG(log, info, "antialiasing: {} samples", r->antialias_samples);

    // 10: the device, at the most conservative limits but the adapter's texture sizes.
    gfx::DeviceDescriptor dd;
    dd.label = "game";
    // Goes with the sample table: a count other than 1 or 4 is offered only if the adapter has
    // this feature, and the device must have it enabled to use that count.
    dd.required_features =
        r->adapter_specific_formats ? gfx::Features::AdapterSpecificFormatFeatures : gfx::Features::None;
    dd.required_limits = gfx::webgl2_limits();
    // Without the adapter's own texture sizes, a surface or target for a large window could exceed
    // the low limits.
    dd.required_limits.max_texture_dimension_1d = r->adapter.limits().max_texture_dimension_1d;
    dd.required_limits.max_texture_dimension_2d = r->adapter.limits().max_texture_dimension_2d;
    dd.required_limits.max_texture_dimension_3d = r->adapter.limits().max_texture_dimension_3d;
    auto device = r->adapter.request_device(dd);
    if (!device) stop_program("request device", device.error());
    r->device = *device;
    r->queue = r->device.queue();

    // 11: the surface.
    if (surface) {
        auto proposed = surface->default_config(r->adapter, size.width, size.height);
        if (!proposed) stop_program("surface unsupported by adapter");
        const auto caps = surface->capabilities(r->adapter);
        // Settled before the surface is configured and before the blit and UI pipelines are made,
        // because both are built for output_format.
        proposed->format = choose_surface_format(caps.formats, proposed->format);
        proposed->present_mode = config.vsync ? gfx::PresentMode::AutoVsync : gfx::PresentMode::AutoNoVsync;
        proposed->view_formats.clear();
        surface->configure(r->device, *proposed);
        r->output_format = proposed->format;
        r->surface_config = *proposed;
    } else {
        r->output_format = gfx::TextureFormat::Rgba8Unorm;
    }
    // Moved only now, as the adapter request and the configuration above still use the local
    // pointers.
    r->surface = std::move(surface);
    r->instance = std::move(instance);

    // 12-16: frame globals, terrain and blit pipelines, shadow map.
    r->globals.layout = create_globals_layout(r->device);
    r->terrain = create_terrain_pipelines(r->device, r->globals.layout, r->antialias_samples, r->config.shader_detail);
    r->blit.layout = create_blit_layout(r->device);
    r->blit.pipeline = create_blit_pipeline(r->device, r->blit.layout, r->output_format);
    r->blit.sampler = r->device.create_sampler(blit_sampler_descriptor());
    r->shadow = create_shadow_map(r->device, shadow_map_size(config.shadow_scalar));
    r->globals = create_frame_globals(r->device, r->globals.layout, r->shadow);

    // 17-21: models, the scene's pipelines, white texture and samplers.
    r->models = model_pipelines_init(r->device, r->queue, r->globals.layout, r->antialias_samples, r->texture_filter,
                                     r->config.shader_detail);
    r->scene_geometry.pipelines =
        create_scene_pipelines(r->device, r->globals.layout, r->antialias_samples, r->config.shader_detail);
    r->scene_geometry.white = create_white_texture(r->device, r->queue, "white");
    r->scene_geometry.wrap = r->device.create_sampler(scene_sampler_descriptor(r->texture_filter, true));
    r->scene_geometry.clamp_s = r->device.create_sampler(scene_sampler_descriptor(r->texture_filter, false));

    // 22-23: the other drawing passes, in order.
    r->highlight = create_selection_pipelines(r->device, r->antialias_samples);
    r->status_icons = create_status_icon_pipeline(r->device, r->antialias_samples);
    r->particles = create_particle_material(r->device, r->queue, r->globals.layout, r->antialias_samples, r->texture_filter);
    r->weather = create_weather_pipeline(r->device, r->queue, r->globals.layout, r->antialias_samples, r->texture_filter);
    r->cell_overlay = create_cell_overlay_pipeline(r->device, r->antialias_samples);
    r->ui = gfx::ui_renderer_new(r->device, shader_text("ui"), r->output_format, gfx::TextureFormat::Depth24PlusStencil8);
    register_ui_white(*r);

    // 24-25: targets at the given size.
    const Size2 s{std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    // Output and scene start at the same size, which is what a render scale of 1 means.
    r->targets = create_render_targets(r->device, s.width, s.height, s.width, s.height, r->blit.layout, r->blit.sampler,
                                       r->antialias_samples);
    r->surface_size = s;
    r->scene_size = s;
    r->render_scale = 1.0f;
    return r;
}

void set_shader_detail(GpuRenderer& r, std::int32_t shader_detail) {
    // Compared before the config is overwritten. Going from 3 to 5 stores the 5 but rebuilds
    // nothing, as both clamp to filter 3.
    const bool same_filter = shadow_filter_define(shader_detail) == shadow_filter_define(r.config.shader_detail);
    r.config.shader_detail = shader_detail;
    if (same_filter) return;
    // Only the pipelines take the new filter: the layouts stay, since the
    // world's bind groups (terrain material, water, decals, model materials)
    // were made against them.
    TerrainPipelines terrain =
        create_terrain_pipelines(r.device, r.globals.layout, r.antialias_samples, shader_detail);
    // Only these members are taken over; the rest of the temporary is dropped on return. A new
    // pipeline whose shader uses the filter has to be moved here too, or it keeps the old filter.
    r.terrain.terrain = std::move(terrain.terrain);
    r.terrain.lighter = std::move(terrain.lighter);
    r.terrain.unclipped = std::move(terrain.unclipped);
    r.terrain.depth = std::move(terrain.depth);

    // Builds a complete ModelRenderer for the sake of four pipelines; the renderer's other model
    // state stays in place.
    ModelRenderer models = model_pipelines_init(r.device, r.queue, r.globals.layout, r.antialias_samples,
                                                r.texture_filter, shader_detail);
    r.models.colour = std::move(models.colour);
    r.models.skinned_colour = std::move(models.skinned_colour);
    r.models.shadow = std::move(models.shadow);
    r.models.skinned_shadow = std::move(models.skinned_shadow);

    ScenePipelines scene = create_scene_pipelines(r.device, r.globals.layout, r.antialias_samples, shader_detail);
    ScenePipelines& have = r.scene_geometry.pipelines;
    have.river = std::move(scene.river);
    have.lake = std::move(scene.lake);
    have.decals = std::move(scene.decals);
}

std::unique_ptr<GpuRenderer> create_renderer(Size2 size, const RendererConfig& config) {
    return render_init(nullptr, std::make_unique<gfx::Instance>(gfx::instance_descriptor_from_env()), size, config);
}

void create_window_renderer(RendererWindow& window, const RendererProxy& proxy, const RendererConfig& config) {
    const auto rect = window.client_rect();
    // The difference is taken in 64 bits, since two 32-bit edges can lie further apart than an
    // int32 holds. An empty or reversed rectangle gives 1.
    const auto side = [](std::int32_t a, std::int32_t b) {
        const std::int64_t d = std::int64_t{b} - a;
        return d <= 0 ? 1u : static_cast<std::uint32_t>(d);
    };
    const Size2 size{side(rect.left, rect.right), side(rect.top, rect.bottom)};
    auto instance = std::make_unique<gfx::Instance>(gfx::instance_descriptor_from_env());
    // The surface is made from this instance, so both are handed on together and end up owned by
    // the same renderer.
    auto surface = window.create_surface(*instance);
    if (!surface) stop_program("create surface", surface.error());
    auto renderer = render_init(std::move(*surface), std::move(instance), size, config);
    // A loop that is gone does not take it; the renderer is dropped then.
    proxy(std::move(renderer));
}

}  // namespace hm::app

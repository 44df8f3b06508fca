// The renderer: the one object that owns the GPU (instance, adapter, device,
// the window's surface when there is a window) and every long-lived GPU
// resource that the frame passes draw with.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hm/app/gfx/cell_overlay.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/highlight.hpp"
#include "hm/app/gfx/status_icons.hpp"
#include "hm/app/gfx/models.hpp"
#include "hm/app/gfx/particles.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/weather.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/app/view/world.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/texture/texture.hpp"
#include "hm/gfx/ui/ui.hpp"

namespace hm::app {

struct VideoOptions;

// The eight video settings the renderer is built with.
struct RendererConfig {
    std::int32_t interface = 1;     // index into the adapter groups
    std::int32_t adapter = 0;       // index within the group
    std::int32_t texture_filter = 0;  // anisotropy; negative: nearest mipmap filtering
    std::int32_t shadow_scalar = 1;   // shadow map of 2048 >> min(max(value, 0), 2) texels
    std::int32_t shader_detail = 2;   // shadow filter: 1, 2 or 3 (0: no sun shadows)
    std::int32_t reflection_detail = 1;
    std::int32_t multisample = 1;  // the wanted sample count minus one
    bool vsync = true;
    bool operator==(const RendererConfig&) const = default;
};

RendererConfig renderer_config_from(const VideoOptions& video);

// Display names of the back ends, in the order the options window lists them.
std::string_view backend_display_name(gfx::Backend backend);

// What the grouping reads of one enumerated adapter.
struct AdapterCandidate {
    gfx::Backend backend = gfx::Backend::Gl;
    std::string name;
    bool presents = true;  // to the window's surface; true without a window
};

// One back end with at least one usable adapter: indices into the enumeration.
struct AdapterGroup {
    std::string name;
    std::vector<std::size_t> adapters;
};

// Groups by back end in the display table's order, enumeration order within.
std::vector<AdapterGroup> group_adapters_by_backend(std::span<const AdapterCandidate> adapters);

// The enumeration index that Interface and Adapter name (negative values
// act as 0); none when they name no adapter.
std::optional<std::size_t> choose_adapter_index(std::span<const AdapterGroup> groups, const RendererConfig& config);

// Entry k: whether k + 1 samples are usable with both the colour and the
// depth format.
std::array<bool, 16> sample_count_table(bool adapter_specific_formats, gfx::SampleCounts colour, gfx::SampleCounts depth);

// The antialiasing sample count for the Multisample setting: m + 1 when that
// entry is usable, else 1.
std::uint32_t choose_sample_count(const std::array<bool, 16>& table, std::int32_t multisample);

std::uint32_t shadow_map_size(std::int32_t shadow_scalar);

// The scene's repeating (or clamping) sampler for the TextureFilter setting.
gfx::SamplerDescriptor scene_sampler_descriptor(std::int32_t texture_filter, bool repeat);

// The first format that is not sRGB, else the proposed one.
gfx::TextureFormat choose_surface_format(std::span<const gfx::TextureFormat> formats, gfx::TextureFormat proposed);

// The adapter groups as the options window sees them: names only, with the
// display modes it fills in.
struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> rates;  // numerator, denominator: hertz
    bool operator==(const DisplayMode&) const = default;
};
struct AdapterName {
    std::string name;
    std::vector<DisplayMode> modes;
};
struct AdapterGroupNames {
    std::string name;
    std::vector<AdapterName> adapters;
};

using UiRenderer = gfx::UiRenderer;

// What the scene upload keeps of the world views it was handed: copies of
// the per-frame lists and the per-world GPU state.
struct SelectionState {
    std::vector<float> mask;  // copies of the view's highlight lists
    std::vector<float> edge;
    gfx::Buffer mask_buffer;  // "selection mask"; none for an empty list
    gfx::Buffer edge_buffer;  // "selection edge"
};
struct SceneState {
    SelectionState selection;
    std::vector<StatusIconInstance> status_icons;
    std::map<std::string, StatusIconSheet> status_icon_sheets;
    std::vector<CellOverlayVertex> cell_overlay_vertices;
    std::optional<DecodedImage> cell_overlay_image;
    std::vector<WeatherDraw> weather_draws;
    std::unordered_map<std::string, std::optional<DecodedImage>> weather_images;
    std::optional<GpuTerrain> terrain;
};
// A minimap picture being drawn: its private targets, the texture it goes
// into, the camera record of its first band (later frames change the stored
// lighting) and how many rows of terrain are drawn.
struct MinimapBuild {
    RenderTargets targets;
    gfx::GpuTexture picture;
    CameraGlobals camera;
    std::uint32_t size = 0;
    std::uint32_t rows_done = 0;
};
struct MinimapState {
    std::optional<gfx::GpuTexture> picture;  // "minimap", rendered once per world, set once whole
    std::optional<MinimapBuild> build;
    std::uint64_t overlay_version = 0;
    // The overlay as last uploaded, so that a new version writes only the
    // rows that changed into the same texture.
    std::optional<gfx::GpuTexture> overlay;
    std::vector<std::uint8_t> overlay_pixels;
    // The last picture's targets, kept for the next world's picture of the
    // same size: making them again would cost a large map's first frame.
    std::optional<RenderTargets> targets;
};

struct UploadedMarkers {
    std::uint64_t world_id = 0;
    std::uint64_t terrain_version = 0;
    std::uint64_t model_version = 0;
    std::uint64_t decal_version = 0;
};

struct Size2 {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const Size2&) const = default;
};

struct BlitPipeline {
    gfx::BindGroupLayout layout;
    gfx::RenderPipeline pipeline;
    gfx::Sampler sampler;
};

struct GpuRenderer {
    std::unique_ptr<gfx::Instance> instance;
    gfx::Adapter adapter;
    gfx::Device device;
    gfx::Queue queue;
    std::unique_ptr<gfx::Surface> surface;
    std::optional<gfx::SurfaceConfiguration> surface_config;
    std::string adapter_text;
    std::vector<AdapterGroupNames> adapter_groups;
    // The monitor that holds the window, when there is a window, and the
    // further display value that the options' display list carries.
    std::optional<Size2> monitor_size;
    std::uint32_t display_extra = 0;
    std::array<bool, 16> sample_count_table{};
    bool adapter_specific_formats = false;
    // The antialiasing sample count and the TextureFilter setting, which the
    // pipeline and sampler builders take from here (so that two renderers of
    // one process never disturb each other).
    std::uint32_t antialias_samples = 1;
    std::int32_t texture_filter = 0;
    RendererConfig config;
    gfx::TextureFormat output_format = gfx::TextureFormat::Rgba8Unorm;
    Size2 surface_size;
    Size2 scene_size;
    float render_scale = 1.0f;
    RenderTargets targets;
    ShadowMap shadow;
    FrameGlobals globals;
    TerrainPipelines terrain;
    BlitPipeline blit;
    SceneGeometry scene_geometry;
    ModelRenderer models;
    SelectionRenderer highlight;
    StatusIconRenderer status_icons;
    ParticleRenderer particles;
    WeatherRenderer weather;
    CellOverlay cell_overlay;
    UiRenderer ui;
    SceneState scene;
    MinimapState minimap;
    UploadedMarkers uploaded;
    StatusIconSettings icon_settings;
    std::optional<Lighting> stored_lighting;  // the last 3-D frame's, for the minimap
    // Set by a driver without a window: the save and screenshot read-backs
    // wait for the GPU and finish in the frame that started them.
    bool wait_readbacks = false;
    // Set by a benchmark or a profile: the frame's steps are timed one by one.
    PassTimes* pass_times = nullptr;
    // A profiled frame without a window: the picture it draws into (kept
    // from frame to frame), and the submission that ended the frame before,
    // which the next one waits for instead of its own.
    std::optional<gfx::Texture> profile_target;
    gfx::SubmissionIndex frame_in_flight = 0;
};

// Builds the renderer: adapter, device, surface configuration, sample count,
// frame globals and shadow map, pipelines, samplers, white textures, the
// drawing passes' state and the render targets. Every failure stops the
// program with its step's name ("no suitable GPU adapter", "request device",
// "surface unsupported by adapter").
std::unique_ptr<GpuRenderer> render_init(std::unique_ptr<gfx::Surface> surface, std::unique_ptr<gfx::Instance> instance,
                                         Size2 size, const RendererConfig& config);

// Takes a new ShaderDetail setting at run time: the world's pipelines
// (terrain, models, water and decals) are built again when its shadow
// filter differs from theirs, so that the next frame draws with it.
void set_shader_detail(GpuRenderer& r, std::int32_t shader_detail);

// A renderer without a window (the capture tool, the boot driver).
std::unique_ptr<GpuRenderer> create_renderer(Size2 size, const RendererConfig& config);

// What the renderer needs of a window.
class RendererWindow {
public:
    virtual ~RendererWindow() = default;
    struct ClientRect {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    virtual ClientRect client_rect() const = 0;
    virtual std::expected<std::unique_ptr<gfx::Surface>, std::string> create_surface(gfx::Instance& instance) = 0;
};

// Hands the finished renderer to the event loop; false when the loop is gone.
using RendererProxy = std::function<bool(std::unique_ptr<GpuRenderer>)>;

// Measures the window (a side of 0 counts as 1), makes its surface ("create
// surface: {}" stops the program when that fails), builds the renderer and
// posts it through the proxy; a renderer the loop no longer takes is dropped.
void create_window_renderer(RendererWindow& window, const RendererProxy& proxy, const RendererConfig& config);

}  // namespace hm::app

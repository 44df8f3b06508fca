// The GPU layer's objects behind their handles, and the OpenGL names they own.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "hm/gfx/gpu/gpu.hpp"

namespace hm::gfx::detail {

// Texture units and uniform-buffer binding points are numbered per group: the
// k-th texture of group g goes to unit g × kUnitsPerGroup + k, the k-th uniform
// buffer to point g × kBuffersPerGroup + k. The per-stage limits keep k below
// these.
inline constexpr std::uint32_t kUnitsPerGroup = 16;
inline constexpr std::uint32_t kBuffersPerGroup = 12;

const std::shared_ptr<spdlog::logger>& gpu_log();

struct GlFormat {
    GLenum internal = 0;
    GLenum format = 0;  // of client pixels
    GLenum type = 0;
};
GlFormat gl_format(TextureFormat f);

struct AdapterState {
    EGLDisplay display = EGL_NO_DISPLAY;
    AdapterInfo info;
    Features features = Features::None;
    Limits limits;
    std::map<TextureFormat, FormatCapabilities> capabilities;
    bool robust = false;  // robust buffer access can be asked for
    bool debug = false;
    float max_anisotropy = 1.0f;
    // Past OpenGL 4.5, so looked up: none when the driver lacks it.
    PFNGLPOLYGONOFFSETCLAMPPROC polygon_offset_clamp = nullptr;
};

// Opens the display and reads what the adapter offers; none when it gives no
// 4.5 core context or too few binding points for the layer's numbering.
std::shared_ptr<AdapterState> probe_adapter(EGLDisplay display, bool software, bool debug);

struct ErrorScope {
    ErrorFilter filter = ErrorFilter::Validation;
    std::optional<GpuError> error;
};

struct PendingMap {
    std::weak_ptr<BufferState> buffer;
    std::uint64_t generation = 0;  // the buffer's map request it answers
    GLsync fence = nullptr;
};

struct DeviceCore {
    std::shared_ptr<AdapterState> adapter;
    EGLContext context = EGL_NO_CONTEXT;
    std::string label;
    Features features = Features::None;
    Limits limits;
    std::vector<ErrorScope> scopes;
    std::function<void(const GpuError&)> uncaptured;
    std::vector<PendingMap> maps;
    // The fences of the latest submissions, oldest first. Fences signal in
    // order, so one dropped from the front is stood in for by the next.
    std::deque<std::pair<SubmissionIndex, GLsync>> issued;
    SubmissionIndex submissions = 0;
    CommandCounts counts;

    DeviceCore() = default;
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;
    ~DeviceCore();

    // Makes this device's context current on the calling thread (cheap when it is).
    void make_current() const;
    // Reports an error: to the innermost scope of its kind, else to the handler.
    void report(ErrorFilter kind, std::string message);
    void validation(std::string message) { report(ErrorFilter::Validation, std::move(message)); }
    // Fences everything issued so far as submission `index`.
    void mark_issued(SubmissionIndex index);
    // The fence that marks the end of everything issued so far.
    GLsync last_fence() const { return issued.empty() ? nullptr : issued.back().second; }
    // A new fence after everything issued so far, owned by the caller.
    GLsync new_fence();
};

struct BufferState {
    std::shared_ptr<DeviceCore> dev;
    BufferDescriptor desc;
    GLuint name = 0;
    MapState map_state = MapState::Unmapped;
    MapMode map_mode = MapMode::Read;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    std::vector<std::uint8_t> staging;  // the mapped range while mapped
    // A buffer mapped at creation is written where GL keeps it, so that its
    // bytes are not copied a second time at unmap; null when GL refused.
    std::uint8_t* in_place = nullptr;
    std::function<void(MapResult)> pending;
    std::uint64_t map_generation = 0;
    ~BufferState();
};

struct TextureState {
    std::shared_ptr<DeviceCore> dev;
    TextureDescriptor desc;
    GLenum target = 0;
    GLuint name = 0;
    ~TextureState();
};

struct ViewState {
    std::shared_ptr<TextureState> texture;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureViewDimension dimension = TextureViewDimension::D2;
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip = 0;
    std::uint32_t mip_count = 1;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = 1;
    GLenum target = 0;
    GLuint name = 0;     // the texture's own name when the view is all of it
    bool owns = false;   // whether name is a view of its own
    ~ViewState();
};

struct SamplerState {
    std::shared_ptr<DeviceCore> dev;
    SamplerDescriptor desc;
    GLuint name = 0;
    ~SamplerState();
};

struct BindGroupLayoutState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;  // by binding
    std::vector<std::uint32_t> slot;            // per entry: its texture or buffer index in the group
    std::uint32_t dynamic_count = 0;
    const BindGroupLayoutEntry* find(std::uint32_t binding) const;
};

struct PipelineLayoutState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
};

struct BoundResource {
    const BindGroupLayoutEntry* entry = nullptr;
    std::uint32_t slot = 0;
    std::shared_ptr<BufferState> buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::shared_ptr<ViewState> view;
    std::shared_ptr<SamplerState> sampler;  // for a texture: the one paired with it
};

struct BindGroupState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<BoundResource> resources;  // in layout order
};

struct ShaderModuleState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::string source;
};

struct RenderPipelineState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::shared_ptr<PipelineLayoutState> layout;
    std::vector<VertexBufferLayout> buffers;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::vector<ColorTargetState> targets;
    GLuint program = 0;
    GLuint vao = 0;
    PFNGLPOLYGONOFFSETCLAMPPROC polygon_offset_clamp = nullptr;
    ~RenderPipelineState();
};

// What the commands of one render pass share while they run.
struct PassExec {
    GLuint fbo = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<RenderPipelineState> pipeline;
    std::uint32_t stencil_reference = 0;
    struct VertexBinding {
        GLuint buffer = 0;
        std::uint64_t offset = 0;
    };
    std::array<VertexBinding, 16> vertex{};
    GLuint index_buffer = 0;
    IndexFormat index_format = IndexFormat::Uint16;
    std::uint64_t index_offset = 0;
};

using Command = std::function<void()>;

struct EncoderState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::vector<Command> commands;
    std::vector<std::shared_ptr<BufferState>> buffers;  // for the mapped-at-submit check
    bool pass_open = false;
    bool finished = false;
    bool invalid = false;
    void fail(std::string message) {
        invalid = true;
        dev->validation(std::move(message));
    }
};

struct CommandBufferState {
    std::shared_ptr<DeviceCore> dev;
    std::string label;
    std::vector<Command> commands;
    std::vector<std::shared_ptr<BufferState>> buffers;
    bool invalid = false;
    bool submitted = false;
};

struct InstanceState {
    InstanceDescriptor desc;
    std::vector<std::shared_ptr<AdapterState>> adapters;
};

// Reaches the objects behind the handles.
struct Access {
    template <class H>
    static auto& state(H& h) {
        return h.s_;
    }
    template <class H>
    static const auto& state(const H& h) {
        return h.s_;
    }
    template <class H, class S>
    static H wrap(std::shared_ptr<S> s) {
        H h;
        h.s_ = std::move(s);
        return h;
    }
};

// The size of a level: max(1, size >> level), 1 for a level of 32 or more.
std::uint32_t level_size(std::uint32_t size, std::uint32_t level);
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height);

GLenum gl_compare(CompareFunction f);
// Whether two formats differ at most in their sRGB encoding.
bool formats_view_compatible(TextureFormat a, TextureFormat b);
void set_label(GLenum kind, GLuint name, const std::string& label);
const char* label_text(const std::string& label);  // "unlabelled" for an empty one

}  // namespace hm::gfx::detail

// Instances, adapters and devices: EGL's devices (or its surfaceless
// platform) as adapters, one OpenGL 4.5 core context per device, and the
// device's error scopes, fences and polling.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hm/core/log_guard.hpp"
#include "state.hpp"

namespace hm::gfx {
namespace detail {
namespace {

// The device whose context is current on this thread.
thread_local const DeviceCore* t_current = nullptr;

// Compares whole space-separated tokens, so a name that is only a prefix of a longer extension
// does not match: looking for "EGL_A" in "EGL_AB EGL_A" skips the first token and finds the
// second. A null list, which EGL returns for a failed query, counts as offering nothing.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        // On the last token find gives npos and substr then takes the whole remainder, so that
        // token is compared before the loop breaks.
        if (rest.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// A core profile has no single extension string, so the names are read one by one by index. A
// context must be current on the calling thread.
bool gl_has_extension(std::string_view name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e != nullptr && name == e) return true;
    }
    return false;
}

// A 4.5 core context on the display; robust buffer access and the debug
// context when asked for and offered.
EGLContext create_context(EGLDisplay display, bool robust, bool debug) {
    // The bound API is per-thread state that starts as OpenGL ES, and eglCreateContext makes a
    // context for whichever API is bound. Without this call the desktop OpenGL attributes below
    // would be refused.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return EGL_NO_CONTEXT;
    std::vector<EGLint> attrs = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    // Robust access is part of the request, not a hint: a display that cannot give it fails the
    // whole creation. probe_adapter handles that by trying again without it.
    if (robust) {
        attrs.insert(attrs.end(), {EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE});
    }
    if (debug) attrs.insert(attrs.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
    attrs.push_back(EGL_NONE);
    // Passing no config relies on EGL_KHR_no_config_context, which probe_adapter has checked. No
    // context is given to share with, so objects made on one device cannot be used on another. The
    // result is EGL_NO_CONTEXT on failure, and each caller tests for it.
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs.data());
}

// Binds a context without surfaces, which needs EGL_KHR_surfaceless_context. It leaves t_current
// alone, so each caller must update that itself. Failure ends the process, because the OpenGL
// calls that follow would otherwise reach another context or none.
void make_current_raw(EGLDisplay display, EGLContext context) {
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        gpu_log()->error("cannot make the gpu context current: egl error {:#x}", eglGetError());
        std::abort();
    }
}

// The usages are the same for every format; only the sample counts are asked of the driver. Needs
// a current context.
FormatCapabilities probe_format(TextureFormat f) {
    FormatCapabilities c;
    c.usages = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding |
               TextureUsage::RenderAttachment;
    c.sample_counts = SampleCounts::X1;
    const GLenum internal = gl_format(f).internal;
    GLint count = 0;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    // The clamp keeps a negative count from turning into a huge size and bounds the list at 32
    // entries. An empty list skips the second query and leaves the format with single sampling
    // only.
    std::vector<GLint> samples(static_cast<std::size_t>(std::clamp(count, 0, 32)));
    if (!samples.empty()) {
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_SAMPLES, static_cast<GLsizei>(samples.size()),
                              samples.data());
    }
    // Counts without a flag of their own are passed over. A driver that lists 32, 8, 4 and 2 gives
    // X1, X2, X4 and X8.
    for (GLint s : samples) {
        if (s == 2) c.sample_counts = c.sample_counts | SampleCounts::X2;
        if (s == 4) c.sample_counts = c.sample_counts | SampleCounts::X4;
        if (s == 8) c.sample_counts = c.sample_counts | SampleCounts::X8;
        if (s == 16) c.sample_counts = c.sample_counts | SampleCounts::X16;
    }
    return c;
}

}  // namespace

// Makes a short-lived context on the display, reads everything an adapter must know from it, and
// destroys it again. Returns null when the display cannot carry a device, which callers take as
// "skip this one". The display stays initialised, since request_device later creates its contexts
// on it.
std::shared_ptr<AdapterState> probe_adapter(EGLDisplay display, bool software, bool debug) {
    if (display == EGL_NO_DISPLAY) return nullptr;
    EGLint major = 0, minor = 0;
    // EGL allows initialising a display that is already initialised, so several instances may
    // probe the same one.
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return nullptr;
    const char* display_exts = eglQueryString(display, EGL_EXTENSIONS);
    // Both are needed by the helpers above: create_context passes no config and make_current_raw
    // passes no surfaces.
    if (!has_extension(display_exts, "EGL_KHR_surfaceless_context") ||
        !has_extension(display_exts, "EGL_KHR_no_config_context")) {
        return nullptr;
    }
    // Robust contexts came into the EGL core with 1.5, so 1.5 and 2.0 pass by version alone, while
    // 1.4 needs the extension.
    const bool robust_offered = has_extension(display_exts, "EGL_EXT_create_context_robustness") ||
                                (major > 1 || (major == 1 && minor >= 5));
    bool robust = robust_offered;
    EGLContext ctx = create_context(display, robust, false);
    // An offered robust context can still be refused, so a plain one is tried before giving up.
    // The flag then records what really worked, and request_device reuses it for the device's own
    // context.
    if (ctx == EGL_NO_CONTEXT && robust) {
        robust = false;
        ctx = create_context(display, false, false);
    }
    if (ctx == EGL_NO_CONTEXT) return nullptr;

    // Probing changes the current context: the device that was current is
    // made current again on its next call.
    make_current_raw(display, ctx);
    // With the old value kept, make_current would return early for that device and its calls would
    // land in the probe's context.
    t_current = nullptr;

    auto a = std::make_shared<AdapterState>();
    a->display = display;
    a->robust = robust;
    // Only stored here: the probe's context is made without debugging, and the flag takes effect
    // on the contexts made by request_device.
    a->debug = debug;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    a->info.name = renderer != nullptr ? renderer : "OpenGL";
    a->info.driver = version != nullptr ? version : "";
    a->info.backend = Backend::Gl;
    // OpenGL does not say whether a GPU is discrete or integrated, so hardware is reported as
    // Other.
    a->info.device_type = software ? DeviceType::Cpu : DeviceType::Other;
    // OpenGL lists the sample counts of each format itself.
    a->features = Features::AdapterSpecificFormatFeatures;

    GLint v = 0;
    Limits& l = a->limits;
    // Limits that are not overwritten below, such as max_bind_groups and the counts per shader
    // stage, keep the values from here.
    l = webgl2_limits();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    // OpenGL has one maximum for both 1D and 2D textures. The lower bound of 1 here and below
    // keeps a zero or negative answer from becoming zero or a huge unsigned number.
    l.max_texture_dimension_1d = l.max_texture_dimension_2d = static_cast<std::uint32_t>(std::max(v, 1));
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
    l.max_texture_dimension_3d = static_cast<std::uint32_t>(std::max(v, 1));
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &v);
    l.max_texture_array_layers = static_cast<std::uint32_t>(std::max(v, 1));
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &v);
    l.max_uniform_buffer_binding_size = static_cast<std::uint64_t>(std::max(v, 0));
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &v);
    // Attributes and vertex buffers are capped at 16 whatever the driver offers: 32 becomes 16,
    // and 12 stays 12.
    l.max_vertex_attributes = static_cast<std::uint32_t>(std::min(v, 16));
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_BINDINGS, &v);
    l.max_vertex_buffers = static_cast<std::uint32_t>(std::min(v, 16));
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &v);
    l.max_vertex_buffer_array_stride = static_cast<std::uint32_t>(std::max(v, 255));
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &v);
    l.max_color_attachments = static_cast<std::uint32_t>(std::min(v, 8));
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &v);
    l.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(std::max(v, 1));
    // OpenGL has no query for the largest buffer, so a fixed 1 GiB is offered.
    l.max_buffer_size = 1ull << 30;

    GLint units = 0, points = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &points);
    // Each of four bind groups owns a fixed run of texture units and uniform buffer points, so
    // group 3 ends at 4 * kUnitsPerGroup - 1 and the context must have that many. Clip control is
    // required because request_device sets it on every device. The answer is acted on only after
    // the context is destroyed, so that a refusal does not leak it.
    const bool numbering_fits = units >= static_cast<GLint>(4 * kUnitsPerGroup) &&
                                points >= static_cast<GLint>(4 * kBuffersPerGroup) &&
                                gl_has_extension("GL_ARB_clip_control") == true;
    // The maximum may be queried only where one of the extensions exists; otherwise the field
    // keeps its initial value.
    if (gl_has_extension("GL_ARB_texture_filter_anisotropic") ||
        gl_has_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat m = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m);
        a->max_anisotropy = std::max(1.0f, m);
    }
    // The extension is checked first because eglGetProcAddress may return a pointer even for a
    // function the context does not support. create_render_pipeline takes a null pointer to mean
    // that bias clamping is not offered.
    if (gl_has_extension("GL_ARB_polygon_offset_clamp")) {
        a->polygon_offset_clamp =
            reinterpret_cast<PFNGLPOLYGONOFFSETCLAMPPROC>(eglGetProcAddress("glPolygonOffsetClamp"));
    }
    // Formats left out of this list get no entry, and Adapter::format_capabilities then answers
    // with an empty set. A new format must be added here to be usable through that query.
    for (auto f : {TextureFormat::R8Unorm, TextureFormat::Rg8Unorm, TextureFormat::Rgba8Unorm,
                   TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb,
                   TextureFormat::Rgba16Float, TextureFormat::Depth24PlusStencil8, TextureFormat::Depth32Float}) {
        a->capabilities[f] = probe_format(f);
    }
    // The context is released first, since EGL puts off destroying one that is still current.
    // t_current is already null and so stays right.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, ctx);
    if (!numbering_fits) return nullptr;
    return a;
}

namespace {

// Builds the adapter list in EGL's device order, which request_adapter later uses to settle ties.
// Displays that fail the probe are left out, so the result may be empty.
std::vector<std::shared_ptr<AdapterState>> enumerate_gl(bool debug) {
    std::vector<std::shared_ptr<AdapterState>> out;
    // Asking without a display gives the client extensions. The result is null where EGL does not
    // support that query, and has_extension then finds nothing.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Each EGL device is an adapter; displays are process-wide and are never
    // terminated, since another instance may hold contexts on them.
    if (has_extension(client, "EGL_EXT_device_enumeration") && has_extension(client, "EGL_EXT_platform_device")) {
        // Extension functions are not certain to be exported by the library, so they are looked up
        // at run time and tested before use.
        auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto query_string =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        if (query_devices != nullptr && query_string != nullptr) {
            // At most 16 devices are looked at; n receives how many were written.
            std::array<EGLDeviceEXT, 16> devices{};
            EGLint n = 0;
            if (query_devices(static_cast<EGLint>(devices.size()), devices.data(), &n) == EGL_TRUE) {
                for (EGLint i = 0; i < n; ++i) {
                    const bool software = has_extension(query_string(devices[i], EGL_EXTENSIONS),
                                                        "EGL_MESA_device_software");
                    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                    if (auto a = probe_adapter(d, software, debug)) out.push_back(std::move(a));
                }
            }
        }
    }
    // Tried only when no device gave an adapter, so one GPU is not listed twice.
    if (out.empty() && has_extension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (auto a = probe_adapter(d, false, debug)) {
            // There is no device to ask for its extensions on this path, so software rendering is
            // recognised by the renderer's name.
            if (a->info.name.find("llvmpipe") != std::string::npos) a->info.device_type = DeviceType::Cpu;
            out.push_back(std::move(a));
        }
    }
    return out;
}

// Lower is better. The two preferences differ only in whether discrete or integrated comes first,
// and a CPU renderer is last in both. With None every type ranks 0, so the first adapter that
// passes the filters wins.
int preference_rank(DeviceType t, PowerPreference p) {
    switch (p) {
        case PowerPreference::HighPerformance:
            switch (t) {
                case DeviceType::DiscreteGpu: return 0;
                case DeviceType::IntegratedGpu: return 1;
                case DeviceType::Other: return 2;
                case DeviceType::VirtualGpu: return 3;
                case DeviceType::Cpu: return 4;
            }
            break;
        case PowerPreference::LowPower:
            switch (t) {
                case DeviceType::IntegratedGpu: return 0;
                case DeviceType::DiscreteGpu: return 1;
                case DeviceType::Other: return 2;
                case DeviceType::VirtualGpu: return 3;
                case DeviceType::Cpu: return 4;
            }
            break;
        case PowerPreference::None: break;
    }
    return 0;
}

// The user pointer is the DeviceCore that request_device registered; the callback's signature
// makes it const, hence the cast. Errors go through report and so can land in an open Internal
// scope or end the process. Other messages are only logged, and notifications are dropped.
void APIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                              const void* user) {
    auto* core = static_cast<DeviceCore*>(const_cast<void*>(user));
    if (type == GL_DEBUG_TYPE_ERROR) {
        core->report(ErrorFilter::Internal, fmt::format("opengl: {}", message));
    } else if (severity != GL_DEBUG_SEVERITY_NOTIFICATION) {
        HM_LOG(gpu_log(), debug, "opengl: {}", message);
    }
}

}  // namespace

// The fences belong to this context, so it is made current before they are deleted. The adapter is
// held by the device and its display is therefore still at hand.
DeviceCore::~DeviceCore() {
    // True when request_device could not create a context; there is nothing to free then.
    if (context == EGL_NO_CONTEXT) return;
    make_current();
    for (auto& m : maps) glDeleteSync(m.fence);
    for (const auto& f : issued) glDeleteSync(f.second);
    eglMakeCurrent(adapter->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // A later DeviceCore may be allocated at the same address, and a stale pointer would make its
    // make_current skip the bind.
    t_current = nullptr;
    eglDestroyContext(adapter->display, context);
}

// Must come before any OpenGL call on the device. The pointer test saves an EGL call when the
// device is already current, and holds only while all code that changes the context also updates
// t_current. EGL lets a context be current on one thread at a time, so using a device on a second
// thread while the first still holds it aborts.
void DeviceCore::make_current() const {
    if (t_current == this) return;
    make_current_raw(adapter->display, context);
    t_current = this;
}

// Searches from the innermost scope outwards for one with the same filter. With a Validation scope
// outside and an Internal one inside, a validation error passes the inner scope and lands in the
// outer one.
void DeviceCore::report(ErrorFilter kind, std::string message) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (it->filter != kind) continue;
        // A scope keeps its first error. Later ones are swallowed, not handed on to outer scopes.
        if (!it->error) it->error = GpuError{kind, std::move(message)};
        return;
    }
    GpuError e{kind, std::move(message)};
    // No scope took the error, so it goes to the handler. Without a handler the message is written
    // out and the process ends.
    if (uncaptured) {
        uncaptured(e);
        return;
    }
    gpu_log()->error("{}", e.message);
    std::fprintf(stderr, "gpu error: %s\n", e.message.c_str());
    std::abort();
}

// Records a fence that signals once the commands issued so far on this context are complete,
// paired with the submission's index.
void DeviceCore::mark_issued(SubmissionIndex index) {
    // Enough for a frame in flight and the passes of the next one.
    constexpr std::size_t kKept = 8;
    make_current();
    // At most eight fences are kept: the ninth call deletes the oldest, so the deque does not grow
    // when nobody polls.
    if (issued.size() == kKept) {
        glDeleteSync(issued.front().second);
        issued.pop_front();
    }
    issued.emplace_back(index, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    // A fence still sitting in the client's command queue might never signal, so it is pushed to
    // the GPU at once.
    glFlush();
}

// Like mark_issued, but the fence is not recorded in issued: the caller owns it and must see that
// it is deleted. The destructor frees only those in maps and issued.
GLsync DeviceCore::new_fence() {
    make_current();
    GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    return f;
}

}  // namespace detail

using detail::Access;

// Adapters are probed once, here, and the list does not change afterwards. Without Backend::Gl
// among the backends it stays empty and request_adapter fails. Probing changes the thread's
// current context.
Instance::Instance(const InstanceDescriptor& desc) : s_(std::make_unique<detail::InstanceState>()) {
    s_->desc = desc;
    if (std::find(desc.backends.begin(), desc.backends.end(), Backend::Gl) != desc.backends.end()) {
        s_->adapters = detail::enumerate_gl(desc.debug);
    }
}
// Deleting the state needs its full type, which state.hpp provides here. A moved-from instance has
// no state, so its other methods must not be called.
Instance::~Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;

const InstanceDescriptor& Instance::descriptor() const { return s_->desc; }

std::vector<Adapter> Instance::enumerate_adapters() const {
    std::vector<Adapter> out;
    for (const auto& a : s_->adapters) out.push_back(Access::wrap<Adapter>(a));
    return out;
}

// Drops the adapters that miss a hard requirement, then takes the one with the lowest preference
// rank.
std::expected<Adapter, std::string> Instance::request_adapter(const RequestAdapterOptions& options) const {
    std::shared_ptr<detail::AdapterState> best;
    int best_rank = 0;
    for (const auto& a : s_->adapters) {
        // A fallback adapter means a software one, so only those of type Cpu remain.
        if (options.force_fallback_adapter && a->info.device_type != DeviceType::Cpu) continue;
        if (options.compatible_surface != nullptr &&
            !options.compatible_surface->supports_adapter(Access::wrap<Adapter>(a))) {
            continue;
        }
        const int rank = detail::preference_rank(a->info.device_type, options.power_preference);
        // The strict comparison keeps the earlier adapter on equal ranks.
        if (!best || rank < best_rank) {
            best = a;
            best_rank = rank;
        }
    }
    if (!best) {
        return std::unexpected(s_->adapters.empty() ? std::string("no opengl 4.5 core adapter found")
                                                    : std::string("no adapter matches the request"));
    }
    return Access::wrap<Adapter>(best);
}

const AdapterInfo& Adapter::info() const { return s_->info; }
Features Adapter::features() const { return s_->features; }
const Limits& Adapter::limits() const { return s_->limits; }

FormatCapabilities Adapter::format_capabilities(TextureFormat format) const {
    auto it = s_->capabilities.find(format);
    return it == s_->capabilities.end() ? FormatCapabilities{} : it->second;
}

// Checks features and limits before anything is created, then builds the context and sets the
// state that holds for the device's whole life. The new context is left current on the calling
// thread.
std::expected<Device, std::string> Adapter::request_device(const DeviceDescriptor& desc) const {
    const Limits& have = s_->limits;
    const Limits& want = desc.required_limits;
    // Keeps the bits that are wanted but not offered: wanting 101 where 001 is offered leaves 100,
    // and the request fails.
    if ((static_cast<std::uint32_t>(desc.required_features) & ~static_cast<std::uint32_t>(s_->features)) != 0) {
        return std::unexpected(std::string("a required feature is not offered by the adapter"));
    }
    struct Check {
        const char* name;
        std::uint64_t wanted, offered;
    };
    // Each of these is a maximum, so a request fails only when it is above the adapter's value; an
    // equal one passes. The fields are widened to 64 bits so that one loop can compare them all,
    // and the name goes into the message.
    const Check more[] = {
        {"max_texture_dimension_1d", want.max_texture_dimension_1d, have.max_texture_dimension_1d},
        {"max_texture_dimension_2d", want.max_texture_dimension_2d, have.max_texture_dimension_2d},
        {"max_texture_dimension_3d", want.max_texture_dimension_3d, have.max_texture_dimension_3d},
        {"max_texture_array_layers", want.max_texture_array_layers, have.max_texture_array_layers},
        {"max_bind_groups", want.max_bind_groups, have.max_bind_groups},
        {"max_sampled_textures_per_shader_stage", want.max_sampled_textures_per_shader_stage,
         have.max_sampled_textures_per_shader_stage},
        {"max_samplers_per_shader_stage", want.max_samplers_per_shader_stage, have.max_samplers_per_shader_stage},
        {"max_storage_buffers_per_shader_stage", want.max_storage_buffers_per_shader_stage,
         have.max_storage_buffers_per_shader_stage},
        {"max_storage_textures_per_shader_stage", want.max_storage_textures_per_shader_stage,
         have.max_storage_textures_per_shader_stage},
        {"max_uniform_buffers_per_shader_stage", want.max_uniform_buffers_per_shader_stage,
         have.max_uniform_buffers_per_shader_stage},
        {"max_uniform_buffer_binding_size", want.max_uniform_buffer_binding_size,
         have.max_uniform_buffer_binding_size},
        {"max_vertex_buffers", want.max_vertex_buffers, have.max_vertex_buffers},
        {"max_vertex_attributes", want.max_vertex_attributes, have.max_vertex_attributes},
        {"max_vertex_buffer_array_stride", want.max_vertex_buffer_array_stride,
         have.max_vertex_buffer_array_stride},
        {"max_buffer_size", want.max_buffer_size, have.max_buffer_size},
        {"max_color_attachments", want.max_color_attachments, have.max_color_attachments},
    };
    for (const auto& c : more) {
        if (c.wanted > c.offered) {
            return std::unexpected(fmt::format("limit {} of {} exceeds the adapter's {}", c.name, c.wanted, c.offered));
        }
    }
    // This limit is a minimum, so the comparison is reversed. On an adapter that needs 256, asking
    // for 64 fails, while 256 and 512 pass.
    if (want.min_uniform_buffer_offset_alignment < have.min_uniform_buffer_offset_alignment) {
        return std::unexpected(fmt::format("limit min_uniform_buffer_offset_alignment of {} is below the adapter's {}",
                                           want.min_uniform_buffer_offset_alignment,
                                           have.min_uniform_buffer_offset_alignment));
    }
    // These bounds come from the fixed numbering in stage_header. A slot equal to kUnitsPerGroup
    // in group 0 would get the same texture unit as slot 0 of group 1.
    if (want.max_bind_groups > 4 || want.max_sampled_textures_per_shader_stage > detail::kUnitsPerGroup ||
        want.max_uniform_buffers_per_shader_stage > detail::kBuffersPerGroup) {
        return std::unexpected(std::string("the limits exceed what the layer's binding numbers hold"));
    }

    auto core = std::make_shared<detail::DeviceCore>();
    core->adapter = s_;
    core->label = desc.label;
    core->features = desc.required_features;
    // The device keeps the limits that were asked for, not the adapter's larger ones, and later
    // validation such as in create_render_pipeline holds callers to them.
    core->limits = want;
    core->context = detail::create_context(s_->display, s_->robust, s_->debug);
    if (core->context == EGL_NO_CONTEXT) {
        return std::unexpected(fmt::format("cannot create an opengl 4.5 core context: egl error {:#x}", eglGetError()));
    }
    core->make_current();
    // WebGPU's conventions: depth 0..1 and the first row at the top.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Encoding happens only when the target has an sRGB format; linear targets are written
    // unchanged.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The test stays on, so draws and clears are both cut to the scissor box, which has to be set
    // before them.
    glEnable(GL_SCISSOR_TEST);
    // Rows are taken as tightly packed. With OpenGL's default alignment of 4, a row of 5 one-byte
    // texels would be read as 8 bytes instead of 5.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (s_->debug) {
        glEnable(GL_DEBUG_OUTPUT);
        // Messages then arrive on the calling thread inside the call that caused them, so an error
        // reaches the scopes open at that moment. The callback holds a plain pointer to the core,
        // whose destructor destroys the context.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(detail::debug_message, core.get());
    }
    return Access::wrap<Device>(core);
}

const std::string& Device::label() const { return s_->label; }
Features Device::features() const { return s_->features; }
const Limits& Device::limits() const { return s_->limits; }
Queue Device::queue() const { return Access::wrap<Queue>(s_); }

void Device::push_error_scope(ErrorFilter filter) { s_->scopes.push_back(detail::ErrorScope{filter, std::nullopt}); }

// Scopes close in the reverse order of opening. An empty result means that the scope caught
// nothing, or that none was open.
std::optional<GpuError> Device::pop_error_scope() {
    if (s_->scopes.empty()) {
        s_->validation("pop_error_scope: no error scope is open");
        return std::nullopt;
    }
    // Moved out first, because pop_back destroys the scope that holds it.
    auto e = std::move(s_->scopes.back().error);
    s_->scopes.pop_back();
    return e;
}

// Replaces any earlier handler. An empty function takes it away, and an error outside all scopes
// then aborts again.
void Device::on_uncaptured_error(std::function<void(const GpuError&)> handler) { s_->uncaptured = std::move(handler); }

// Empty when the surface cannot be used with this adapter, so callers must test the result before
// configuring.
std::optional<SurfaceConfiguration> Surface::default_config(const Adapter& adapter, std::uint32_t width,
                                                            std::uint32_t height) const {
    if (!supports_adapter(adapter)) return std::nullopt;
    return default_surface_configuration(capabilities(adapter), width, height);
}

}  // namespace hm::gfx

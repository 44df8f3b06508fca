// Names, sizes and OpenGL equivalents of the layer's formats and enums, and
// the environment settings of an instance.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "hm/core/env.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "state.hpp"

namespace hm::gfx {

// These strings are also the tokens that instance_descriptor_from_env compares against, so
// changing one changes what HM_GPU_BACKENDS accepts.
std::string_view backend_short_name(Backend b) {
    switch (b) {
        case Backend::Vulkan: return "vulkan";
        case Backend::Metal: return "metal";
        case Backend::Dx12: return "dx12";
        case Backend::Gl: return "gl";
        case Backend::BrowserWebGpu: return "webgpu";
    }
    // Reached only when the value matches none of the cases above; the switch has no default.
    return "unknown";
}

std::string_view format_name(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return "R8Unorm";
        case TextureFormat::Rg8Unorm: return "Rg8Unorm";
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
        case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
        case TextureFormat::Rgba16Float: return "Rgba16Float";
        case TextureFormat::Depth24PlusStencil8: return "Depth24PlusStencil8";
        case TextureFormat::Depth32Float: return "Depth32Float";
    }
    return "unknown";
}

bool is_srgb(TextureFormat f) { return f == TextureFormat::Rgba8UnormSrgb || f == TextureFormat::Bgra8UnormSrgb; }
bool is_depth(TextureFormat f) { return f == TextureFormat::Depth24PlusStencil8 || f == TextureFormat::Depth32Float; }
// A format with stencil also counts as depth in is_depth, but not the reverse: Depth32Float has
// depth alone.
bool has_stencil(TextureFormat f) { return f == TextureFormat::Depth24PlusStencil8; }

std::uint32_t texel_bytes(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return 1;
        case TextureFormat::Rg8Unorm: return 2;
        case TextureFormat::Rgba16Float: return 8;
        // Zero means there is no byte size to compute with, so a caller must handle this format
        // before dividing by the result or sizing a buffer from it.
        case TextureFormat::Depth24PlusStencil8: return 0;
        // Covers the four 8-bit RGBA and BGRA formats and Depth32Float. A new format that is not 4
        // bytes wide needs its own case, or it silently gets this size.
        default: return 4;
    }
}

// The size is the component count times the component width: Unorm16x4 is 4 * 2 = 8 bytes,
// Float32x3 is 3 * 4 = 12.
std::uint32_t vertex_format_size(VertexFormat f) {
    switch (f) {
        case VertexFormat::Uint8x2:
        case VertexFormat::Sint8x2:
        case VertexFormat::Unorm8x2:
        case VertexFormat::Snorm8x2: return 2;
        case VertexFormat::Uint8x4:
        case VertexFormat::Sint8x4:
        case VertexFormat::Unorm8x4:
        case VertexFormat::Snorm8x4:
        case VertexFormat::Uint16x2:
        case VertexFormat::Sint16x2:
        case VertexFormat::Unorm16x2:
        case VertexFormat::Snorm16x2:
        case VertexFormat::Float32:
        case VertexFormat::Uint32:
        case VertexFormat::Sint32: return 4;
        case VertexFormat::Uint16x4:
        case VertexFormat::Sint16x4:
        case VertexFormat::Unorm16x4:
        case VertexFormat::Snorm16x4:
        case VertexFormat::Float32x2:
        case VertexFormat::Uint32x2:
        case VertexFormat::Sint32x2: return 8;
        case VertexFormat::Float32x3:
        case VertexFormat::Uint32x3:
        case VertexFormat::Sint32x3: return 12;
        case VertexFormat::Float32x4:
        case VertexFormat::Uint32x4:
        case VertexFormat::Sint32x4: return 16;
    }
    return 0;
}

std::string_view map_result_name(MapResult r) {
    switch (r) {
        case MapResult::Success: return "success";
        case MapResult::AlreadyPending: return "already mapped or pending";
        case MapResult::ValidationError: return "validation error";
        case MapResult::Aborted: return "aborted";
        case MapResult::DeviceLost: return "device lost";
    }
    return "unknown";
}

std::string_view surface_status_name(SurfaceStatus s) {
    switch (s) {
        case SurfaceStatus::Success: return "Success";
        case SurfaceStatus::Suboptimal: return "Suboptimal";
        case SurfaceStatus::Timeout: return "Timeout";
        case SurfaceStatus::Occluded: return "Occluded";
        case SurfaceStatus::Outdated: return "Outdated";
        case SurfaceStatus::Lost: return "Lost";
        case SurfaceStatus::Validation: return "Validation";
    }
    return "unknown";
}

// The limits are whatever the default member values of Limits are, so editing those defaults
// changes this result too.
Limits webgl2_limits() { return Limits{}; }

// Takes the first reported format and alpha mode, so the order of the lists in caps decides the
// outcome. Without any format there is nothing to configure and the result is nullopt. Width and
// height are passed on unchecked, zero included.
std::optional<SurfaceConfiguration> default_surface_configuration(const SurfaceCapabilities& caps,
                                                                  std::uint32_t width, std::uint32_t height) {
    if (caps.formats.empty()) return std::nullopt;
    SurfaceConfiguration c;
    c.usage = TextureUsage::RenderAttachment;
    c.format = caps.formats.front();
    c.width = width;
    c.height = height;
    c.present_mode = PresentMode::Fifo;
    c.alpha_mode = caps.alpha_modes.empty() ? CompositeAlphaMode::Auto : caps.alpha_modes.front();
    c.desired_maximum_frame_latency = 2;
    return c;
}

InstanceDescriptor instance_descriptor_from_env() {
    InstanceDescriptor d;
    if (const auto* text = core::env_text(core::env_var_string("HM_GPU_BACKENDS"))) {
        // The variable replaces the default backends instead of adding to them. If no item matches
        // a known name, the list stays empty.
        d.backends.clear();
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            // With no comma left, comma is npos and substr takes the whole remainder. For
            // "vulkan,gl" the first pass has comma = 6 and item "vulkan", the second has item "gl"
            // and then breaks.
            const auto item = rest.substr(0, comma);
            for (auto b : {Backend::Vulkan, Backend::Metal, Backend::Dx12, Backend::Gl, Backend::BrowserWebGpu}) {
                // The match is exact, with no trimming or case folding: in "vulkan, gl" the second
                // item is " gl" and is skipped. Matches are appended in the order of the text, and
                // a repeated name is added again.
                if (item == backend_short_name(b)) d.backends.push_back(b);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // When text is found, anything other than exactly "1" turns debug off, "true" included;
    // without text the descriptor's default stays.
    if (const auto* text = core::env_text(core::env_var_string("HM_GPU_DEBUG"))) d.debug = *text == "1";
    return d;
}

namespace detail {

const std::shared_ptr<spdlog::logger>& gpu_log() {
    // The static is initialised on the first call, and later calls return a reference to the same
    // logger.
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::gpu")};
    return log.value;
}

// Each entry gives the sized internal format for storage, then the pixel format and component type
// that describe client data in copies.
GlFormat gl_format(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case TextureFormat::Rg8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        // Kept in RGBA storage; the BGRA byte order applies to the copies.
        case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::Depth24PlusStencil8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    }
    return {};
}

GLenum gl_compare(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

std::uint32_t level_size(std::uint32_t size, std::uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
    // before the shift.
    if (level >= 32) return 1;
    // A dimension never drops below one texel: size 300 gives 75 at level 2, while at level 9 the
    // shift gives 0 and the result is 1.
    return std::max<std::uint32_t>(1, size >> level);
}

// Counts the levels from full size down to 1x1, led by the larger side. For 800x600, 800 takes
// nine halvings to reach 1, so the result is 10. A 0x0 size still yields 1.
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t m = std::max(width, height), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

bool formats_view_compatible(TextureFormat a, TextureFormat b) {
    // Maps an sRGB format to its linear twin, so two formats match when they differ at most in
    // sRGB encoding. Rgba8Unorm and Bgra8Unorm remain incompatible, even though gl_format gives
    // both GL_RGBA8 storage.
    auto base = [](TextureFormat f) {
        if (f == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
        if (f == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
        return f;
    };
    return base(a) == base(b);
}

void set_label(GLenum kind, GLuint name, const std::string& label) {
    // The length is passed explicitly, so GL does not look for a terminator. The name must belong
    // to an existing object of the given kind, otherwise GL raises an error.
    if (!label.empty()) glObjectLabel(kind, name, static_cast<GLsizei>(label.size()), label.data());
}

// The returned pointer may point into label, so it must not be used after that string is changed
// or destroyed.
const char* label_text(const std::string& label) { return label.empty() ? "unlabelled" : label.c_str(); }

}  // namespace detail
}  // namespace hm::gfx

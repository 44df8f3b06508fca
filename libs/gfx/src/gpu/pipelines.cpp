// Shader modules and render pipelines: a pipeline builds each stage from its
// module's GLSL with the stage, the entry point and the layout's binding
// numbers defined in front, and links them into one program.
#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "state.hpp"

namespace hm::gfx {
namespace detail {

// Either object may be missing: a pipeline whose link failed has a program but no vertex array.
// Both belong to the device's context, which must be current before they are deleted.
RenderPipelineState::~RenderPipelineState() {
    if (program == 0 && vao == 0) return;
    dev->make_current();
    if (program != 0) glDeleteProgram(program);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
}

namespace {

// How OpenGL reads one attribute. The integer flag chooses between the two format calls in
// create_render_pipeline, and normalized matters only when it is false.
struct AttribFormat {
    GLint size = 0;
    GLenum type = 0;
    bool normalized = false;
    bool integer = false;
};

// Uint and Sint formats reach the shader as integers, Unorm and Snorm ones as scaled floats. A
// byte of 255 is 255 under Uint8x4 and 1.0 under Unorm8x4. A value outside the enum gives a size
// of 0.
AttribFormat attrib_format(VertexFormat f) {
    switch (f) {
        case VertexFormat::Uint8x2: return {2, GL_UNSIGNED_BYTE, false, true};
        case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, false, true};
        case VertexFormat::Sint8x2: return {2, GL_BYTE, false, true};
        case VertexFormat::Sint8x4: return {4, GL_BYTE, false, true};
        case VertexFormat::Unorm8x2: return {2, GL_UNSIGNED_BYTE, true, false};
        case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, true, false};
        case VertexFormat::Snorm8x2: return {2, GL_BYTE, true, false};
        case VertexFormat::Snorm8x4: return {4, GL_BYTE, true, false};
        case VertexFormat::Uint16x2: return {2, GL_UNSIGNED_SHORT, false, true};
        case VertexFormat::Uint16x4: return {4, GL_UNSIGNED_SHORT, false, true};
        case VertexFormat::Sint16x2: return {2, GL_SHORT, false, true};
        case VertexFormat::Sint16x4: return {4, GL_SHORT, false, true};
        case VertexFormat::Unorm16x2: return {2, GL_UNSIGNED_SHORT, true, false};
        case VertexFormat::Unorm16x4: return {4, GL_UNSIGNED_SHORT, true, false};
        case VertexFormat::Snorm16x2: return {2, GL_SHORT, true, false};
        case VertexFormat::Snorm16x4: return {4, GL_SHORT, true, false};
        case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
        case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
        case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
        case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
        case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x3: return {3, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Sint32: return {1, GL_INT, false, true};
        case VertexFormat::Sint32x2: return {2, GL_INT, false, true};
        case VertexFormat::Sint32x3: return {3, GL_INT, false, true};
        case VertexFormat::Sint32x4: return {4, GL_INT, false, true};
    }
    return {};
}

// The name is pasted into a #define by stage_header, where a space or line break would change the
// directive. "vs_main" passes; "2main", "vs main" and an empty name do not. The explicit ranges
// keep the test independent of the locale.
bool valid_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Builds the text put in front of a module's source. An entry point "vs_main" becomes "#define
// vs_main main", so the function of that name turns into the main that GLSL requires. HM_VERTEX or
// HM_FRAGMENT lets one source hold both stages.
std::string stage_header(const PipelineLayoutState& layout, bool vertex, std::string_view entry) {
    // GLSL wants #version before everything else, so it comes first here and the module's source
    // must not bring its own.
    std::string h = "#version 450 core\n";
    h += vertex ? "#define HM_VERTEX 1\n" : "#define HM_FRAGMENT 1\n";
    h += fmt::format("#define {} main\n", entry);
    // HM_BINDING(1, 2) is pasted into HM_BINDING_1_2, which then expands to the number defined
    // below. The arguments must be plain digits, since pasted arguments are not expanded first.
    h += "#define HM_BINDING(g, b) HM_BINDING_##g##_##b\n";
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
        const auto& gl = *layout.groups[g];
        for (std::size_t i = 0; i < gl.entries.size(); ++i) {
            const auto& e = gl.entries[i];
            // slot runs parallel to entries and counts within the group. Textures and buffers have
            // separate number spaces, so each adds its own group offset: a texture in slot 3 of
            // group 2 gets 2 * kUnitsPerGroup + 3. Other kinds of entry keep the bare slot.
            std::uint32_t number = gl.slot[i];
            if (std::holds_alternative<TextureBindingLayout>(e.type)) {
                number += static_cast<std::uint32_t>(g) * kUnitsPerGroup;
            } else if (std::holds_alternative<BufferBindingLayout>(e.type)) {
                number += static_cast<std::uint32_t>(g) * kBuffersPerGroup;
            }
            h += fmt::format("#define HM_BINDING_{}_{} {}\n", g, e.binding, number);
        }
    }
    // Restarts the line count, so that compile errors name lines of the module's own source and
    // not of this header.
    h += "#line 1\n";
    return h;
}

std::string shader_log(GLuint shader) {
    GLint n = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
    // The reported length includes the closing null and is 0 when there is no log. At least one
    // byte is reserved, and the loop below trims the null and trailing newlines.
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetShaderInfoLog(shader, n, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

// Same steps as shader_log, but link errors are kept by the program and need its own queries.
std::string program_log(GLuint program) {
    GLint n = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetProgramInfoLog(program, n, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

// The compiled stage, or 0 with the compiler's log in `error`.
GLuint compile_stage(GLenum kind, const std::string& header, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(kind);
    // OpenGL joins the two strings in this order, so the source need not be copied behind the
    // header. The lengths are passed explicitly and no terminator is looked for.
    const char* parts[2] = {header.c_str(), source.c_str()};
    const GLint lengths[2] = {static_cast<GLint>(header.size()), static_cast<GLint>(source.size())};
    glShaderSource(s, 2, parts, lengths);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log goes away with the shader, so it is read before the delete.
        error = shader_log(s);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace
}  // namespace detail

using detail::Access;
using detail::label_text;

// Only stores the source. It cannot be compiled yet, because the stage, entry point and binding
// numbers are known only with a pipeline, so GLSL errors first show up in create_render_pipeline.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) {
    auto m = std::make_shared<detail::ShaderModuleState>();
    m->dev = s_;
    m->label = desc.label;
    m->source = desc.source;
    return Access::wrap<ShaderModule>(m);
}

const std::string& ShaderModule::label() const { return s_->label; }

// Checks the descriptor first, without touching OpenGL, then compiles, links and records the
// vertex layout. Any failure is reported to the device as a validation error and gives back an
// empty pipeline.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
    auto& dev = *s_;
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_render_pipeline \"{}\": {}", label_text(desc.label), why));
        return RenderPipeline{};
    };
    const auto& layout = Access::state(desc.layout);
    if (!layout) return fail("the pipeline layout is missing");
    const auto& vmod = Access::state(desc.vertex.module);
    if (!vmod) return fail("the vertex module is missing");
    if (!detail::valid_identifier(desc.vertex.entry_point)) return fail("the vertex entry point is no name");
    const auto& lim = dev.limits;
    if (desc.vertex.buffers.size() > lim.max_vertex_buffers) return fail("too many vertex buffers");
    std::uint32_t attributes = 0;
    // One flag per location, shared by all buffers, so two buffers cannot feed the same shader
    // input.
    std::vector<bool> locations(lim.max_vertex_attributes, false);
    for (std::size_t i = 0; i < desc.vertex.buffers.size(); ++i) {
        const auto& b = desc.vertex.buffers[i];
        // Strides must be multiples of 4; a stride of 0 passes.
        if (b.array_stride > lim.max_vertex_buffer_array_stride || b.array_stride % 4 != 0) {
            return fail(fmt::format("vertex buffer {}: a stride of {}", i, b.array_stride));
        }
        for (const auto& a : b.attributes) {
            ++attributes;
            // The range is tested first, which keeps the lookup in locations within bounds.
            if (a.shader_location >= lim.max_vertex_attributes || locations[a.shader_location]) {
                return fail(fmt::format("vertex buffer {}: location {} is out of range or taken", i, a.shader_location));
            }
            locations[a.shader_location] = true;
            // The attribute must end within its vertex: with a stride of 16, a Float32x2 at offset
            // 12 ends at 20 and is refused. A stride of 0 gives no vertex size to compare with, so
            // only the device's maximum applies.
            const std::uint64_t end = a.offset + vertex_format_size(a.format);
            if (a.offset % 4 != 0 || (b.array_stride != 0 && end > b.array_stride) ||
                end > lim.max_vertex_buffer_array_stride) {
                return fail(fmt::format("vertex buffer {}: the attribute at location {} lies outside its vertex", i,
                                        a.shader_location));
            }
        }
    }
    if (attributes > lim.max_vertex_attributes) return fail("too many vertex attributes");
    if (desc.primitive.strip_index_format && desc.primitive.topology != PrimitiveTopology::TriangleStrip &&
        desc.primitive.topology != PrimitiveTopology::LineStrip) {
        return fail("a strip index format on a list topology");
    }
    if (desc.primitive.conservative) return fail("conservative rasterisation is not offered");
    if (desc.depth_stencil) {
        const auto& ds = *desc.depth_stencil;
        if (!is_depth(ds.format)) return fail("the depth format is no depth format");
        // A clamp of 0 means no clamping and needs no extension; any other value needs the
        // function that probe_adapter looked up.
        if (ds.bias.clamp != 0.0f && dev.adapter->polygon_offset_clamp == nullptr) return fail("a depth bias clamp is not offered");
        // Stencil counts as used when it may be written, or when either face's test can reject a
        // fragment.
        const bool stencil_used = ds.stencil.write_mask != 0 || ds.stencil.front.compare != CompareFunction::Always ||
                                  ds.stencil.back.compare != CompareFunction::Always;
        if (stencil_used && !has_stencil(ds.format)) return fail("stencil state on a format without stencil");
    }
    const auto& ms = desc.multisample;
    // Counts of 1 and 4 always pass. With the adapter-specific feature enabled on the device, 2, 8
    // and 16 do too, while 6 is no power of two and 32 is too large.
    if (ms.count != 1 && ms.count != 4 &&
        !(has(dev.features, Features::AdapterSpecificFormatFeatures) && std::has_single_bit(ms.count) && ms.count <= 16)) {
        return fail(fmt::format("a sample count of {}", ms.count));
    }
    if (ms.alpha_to_coverage_enabled && ms.count == 1) return fail("alpha to coverage needs multisampling");
    // Stays empty without a fragment stage, which allows a pipeline that writes depth only.
    std::vector<ColorTargetState> targets;
    std::shared_ptr<detail::ShaderModuleState> fmod;
    if (desc.fragment) {
        fmod = Access::state(desc.fragment->module);
        if (!fmod) return fail("the fragment module is missing");
        if (!detail::valid_identifier(desc.fragment->entry_point)) return fail("the fragment entry point is no name");
        targets = desc.fragment->targets;
        if (targets.size() > lim.max_color_attachments) return fail("too many colour targets");
        for (const auto& t : targets) {
            if (is_depth(t.format)) return fail("a depth format as colour target");
        }
    }
    // Such a pipeline would have nothing to write to.
    if (targets.empty() && !desc.depth_stencil) return fail("neither colour targets nor depth");

    dev.make_current();
    std::string error;
    const std::string vs_header = detail::stage_header(*layout, true, desc.vertex.entry_point);
    GLuint vs = detail::compile_stage(GL_VERTEX_SHADER, vs_header, vmod->source, error);
    if (vs == 0) return fail(fmt::format("vertex stage of module \"{}\": {}", label_text(vmod->label), error));
    GLuint fs = 0;
    if (fmod) {
        const std::string fs_header = detail::stage_header(*layout, false, desc.fragment->entry_point);
        fs = detail::compile_stage(GL_FRAGMENT_SHADER, fs_header, fmod->source, error);
        if (fs == 0) {
            // No pipeline object owns the vertex shader yet, so it has to be freed by hand on this
            // path.
            glDeleteShader(vs);
            return fail(fmt::format("fragment stage of module \"{}\": {}", label_text(fmod->label), error));
        }
    }
    // From here on the object owns the program, so the early return after a failed link frees it
    // through the destructor.
    auto p = std::make_shared<detail::RenderPipelineState>();
    p->dev = s_;
    p->label = desc.label;
    p->layout = layout;
    p->buffers = desc.vertex.buffers;
    p->primitive = desc.primitive;
    p->depth_stencil = desc.depth_stencil;
    p->multisample = desc.multisample;
    p->targets = targets;
    p->polygon_offset_clamp = dev.adapter->polygon_offset_clamp;
    p->program = glCreateProgram();
    glAttachShader(p->program, vs);
    if (fs != 0) glAttachShader(p->program, fs);
    glLinkProgram(p->program);
    // A shader attached to a program is only marked for deletion and goes away together with the
    // program, so this is right whether or not the link succeeded.
    glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return fail(fmt::format("link: {}", detail::program_log(p->program)));
    if (!desc.label.empty()) {
        glObjectLabel(GL_PROGRAM, p->program, static_cast<GLsizei>(desc.label.size()), desc.label.data());
    }
    // Creates a ready object that the calls below edit by name, so the vertex array currently
    // bound is not disturbed.
    glCreateVertexArrays(1, &p->vao);
    for (std::size_t i = 0; i < p->buffers.size(); ++i) {
        const auto& b = p->buffers[i];
        // The buffer's index in the descriptor is its binding slot. Only formats and offsets are
        // recorded here; OpenGL takes the stride together with the buffer when one is bound to the
        // slot, which is one reason the layouts are kept in p->buffers.
        const auto slot = static_cast<GLuint>(i);
        for (const auto& a : b.attributes) {
            const auto af = detail::attrib_format(a.format);
            glEnableVertexArrayAttrib(p->vao, a.shader_location);
            if (af.integer) {
                glVertexArrayAttribIFormat(p->vao, a.shader_location, af.size, af.type, static_cast<GLuint>(a.offset));
            } else {
                glVertexArrayAttribFormat(p->vao, a.shader_location, af.size, af.type,
                                          af.normalized ? GL_TRUE : GL_FALSE, static_cast<GLuint>(a.offset));
            }
            glVertexArrayAttribBinding(p->vao, a.shader_location, slot);
        }
        // A divisor of 0 moves to the next element at each vertex, and 1 moves on once per
        // instance.
        glVertexArrayBindingDivisor(p->vao, slot, b.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
    return Access::wrap<RenderPipeline>(p);
}

const std::string& RenderPipeline::label() const { return s_->label; }

}  // namespace hm::gfx

// Command encoders, render passes and copies, the queue's writes and
// submissions, and device polling. Commands are checked when they are
// recorded and carried out when their command buffer is submitted.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "state.hpp"

namespace hm::gfx {
namespace detail {
namespace {

// The switch has no default case; a value outside the enumerators falls through to the return at
// the end and leaves the stencil value as it is. The clamp operations map to GL_INCR and GL_DECR,
// which stop at the ends of the range, and the wrap operations to the _WRAP forms.
GLenum gl_stencil_op(StencilOperation op) {
    switch (op) {
        case StencilOperation::Keep: return GL_KEEP;
        case StencilOperation::Zero: return GL_ZERO;
        case StencilOperation::Replace: return GL_REPLACE;
        case StencilOperation::Invert: return GL_INVERT;
        case StencilOperation::IncrementClamp: return GL_INCR;
        case StencilOperation::DecrementClamp: return GL_DECR;
        case StencilOperation::IncrementWrap: return GL_INCR_WRAP;
        case StencilOperation::DecrementWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// The same table serves the colour and the alpha factors. Constant and OneMinusConstant read the
// colour that glBlendColor last set, which is transparent black at the start of a pass until
// set_blend_constant changes it. A value outside the enumerators yields GL_ONE.
GLenum gl_blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
        case BlendFactor::Constant: return GL_CONSTANT_COLOR;
        case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// Subtract is source minus destination and ReverseSubtract the other way round. For Min and Max
// OpenGL leaves the blend factors out of the result, so the factors that apply_pipeline sets
// beside them have no effect.
GLenum gl_blend_op(BlendOperation op) {
    switch (op) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum gl_topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList: return GL_POINTS;
        case PrimitiveTopology::LineList: return GL_LINES;
        case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
        case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Bytes per index; a format other than Uint16 counts as 4. Offsets and ranges of index buffers are
// measured with it, both when a draw is checked and when it is replayed.
std::uint32_t index_size(IndexFormat f) { return f == IndexFormat::Uint16 ? 2 : 4; }

// Sets the whole stencil state from the pipeline and the pass's current reference. It runs when a
// pipeline is applied and again when only the reference changes, because OpenGL takes the
// reference together with the compare function and the read mask in one call.
void apply_stencil(const RenderPipelineState& p, std::uint32_t reference) {
    const auto& ds = p.depth_stencil;
    // A depth format without stencil bits must turn the test off explicitly; otherwise the stencil
    // state of the pipeline applied before would stay in force.
    if (!ds || !has_stencil(ds->format)) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    const auto& st = ds->stencil;
    glEnable(GL_STENCIL_TEST);
    // The reference is cut to its low 8 bits: 0x1FF is used as 0xFF. Both faces share it, and they
    // share the read and write masks too; only the compare function and the operations differ by
    // face.
    const auto ref = static_cast<GLint>(reference & 0xFF);
    glStencilFuncSeparate(GL_FRONT, gl_compare(st.front.compare), ref, st.read_mask);
    glStencilFuncSeparate(GL_BACK, gl_compare(st.back.compare), ref, st.read_mask);
    glStencilOpSeparate(GL_FRONT, gl_stencil_op(st.front.fail_op), gl_stencil_op(st.front.depth_fail_op),
                        gl_stencil_op(st.front.pass_op));
    glStencilOpSeparate(GL_BACK, gl_stencil_op(st.back.fail_op), gl_stencil_op(st.back.depth_fail_op),
                        gl_stencil_op(st.back.pass_op));
    glStencilMaskSeparate(GL_FRONT_AND_BACK, st.write_mask);
}

// Turns a pipeline into OpenGL state. That state is global and outlives the pipeline, so each
// option is written in both directions, enabled or disabled; an option that was only ever enabled
// would leak into the next pipeline. The reference comes from the pass, not from the pipeline, so
// it survives a change of pipeline.
void apply_pipeline(const RenderPipelineState& p, std::uint32_t stencil_reference) {
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    const auto& pr = p.primitive;
    if (pr.cull_mode) {
        glEnable(GL_CULL_FACE);
        glCullFace(*pr.cull_mode == Face::Front ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // With the top-left clip origin OpenGL judges the winding as seen with
    // clip-space y up, as WebGPU does.
    glFrontFace(pr.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK,
                  pr.polygon_mode == PolygonMode::Fill ? GL_FILL : pr.polygon_mode == PolygonMode::Line ? GL_LINE : GL_POINT);
    if (pr.unclipped_depth) {
        glEnable(GL_DEPTH_CLAMP);
    } else {
        glDisable(GL_DEPTH_CLAMP);
    }
    // A strip index format switches on primitive restart with the fixed index, the highest value
    // of the index type: 0xFFFF for 16-bit and 0xFFFFFFFF for 32-bit indices. List pipelines have
    // it off, so that value is an ordinary index for them.
    if (pr.strip_index_format) {
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    } else {
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    }
    if (const auto& ds = p.depth_stencil) {
        // The test stays on even for a compare function that lets everything pass, because OpenGL
        // writes no depth at all while the depth test is disabled. Whether depth is written is
        // left to the mask alone.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(gl_compare(ds->depth_compare));
        glDepthMask(ds->depth_write_enabled ? GL_TRUE : GL_FALSE);
        // The three offset switches cover filled, line and point polygon modes, so the bias works
        // whichever mode was chosen above. Both calls take the slope factor first and the constant
        // second.
        if (ds->bias.constant != 0 || ds->bias.slope_scale != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glEnable(GL_POLYGON_OFFSET_POINT);
            // The clamping entry point may be null; the bias is then applied without its clamp
            // rather than dropped.
            if (ds->bias.clamp != 0.0f && p.polygon_offset_clamp != nullptr) {
                p.polygon_offset_clamp(ds->bias.slope_scale, static_cast<float>(ds->bias.constant), ds->bias.clamp);
            } else {
                glPolygonOffset(ds->bias.slope_scale, static_cast<float>(ds->bias.constant));
            }
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
            glDisable(GL_POLYGON_OFFSET_POINT);
        }
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    apply_stencil(p, stencil_reference);
    const auto& ms = p.multisample;
    glEnable(GL_MULTISAMPLE);
    // A mask of all ones leaves the sample mask off. Any other mask is passed as its low 32 bits,
    // which is mask word 0 and covers samples 0 to 31.
    if (ms.mask != ~0ull) {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, static_cast<GLbitfield>(ms.mask & 0xFFFFFFFFull));
    } else {
        glDisable(GL_SAMPLE_MASK);
    }
    if (ms.alpha_to_coverage_enabled) {
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    // Blending and colour masks are set per draw buffer, with target i of the pipeline matching
    // colour attachment i of the pass. The masks stay behind after the pass, which is why the
    // clears of a later pass set them back first.
    for (std::size_t i = 0; i < p.targets.size(); ++i) {
        const auto& t = p.targets[i];
        const auto idx = static_cast<GLuint>(i);
        if (t.blend) {
            glEnablei(GL_BLEND, idx);
            glBlendFuncSeparatei(idx, gl_blend_factor(t.blend->color.src_factor), gl_blend_factor(t.blend->color.dst_factor),
                                 gl_blend_factor(t.blend->alpha.src_factor), gl_blend_factor(t.blend->alpha.dst_factor));
            glBlendEquationSeparatei(idx, gl_blend_op(t.blend->color.operation), gl_blend_op(t.blend->alpha.operation));
        } else {
            glDisablei(GL_BLEND, idx);
        }
        glColorMaski(idx, has(t.write_mask, ColorWrites::Red), has(t.write_mask, ColorWrites::Green),
                     has(t.write_mask, ColorWrites::Blue), has(t.write_mask, ColorWrites::Alpha));
    }
}

// Level 0 is counted within the view's own OpenGL name, not within the texture under it. A pass
// takes only attachments that are one level of one layer, so this names exactly the image that was
// asked for.
void attach(GLuint fbo, GLenum point, const ViewState& v) { glNamedFramebufferTexture(fbo, point, v.name, 0); }

// Sets the pitch for pixel transfers. OpenGL counts a row in texels, so 512 bytes per row of a
// 4-byte format become 128. Zeros restore the default, in which rows and images follow each other
// tightly. The caller must have made sure that the pitch divides by the texel size, as linear_copy
// does.
void copy_rows_state(GLenum row_length, GLenum image_height, std::uint32_t bytes_per_row, std::uint32_t texel,
                     std::uint32_t rows_per_image) {
    glPixelStorei(row_length, static_cast<GLint>(texel == 0 ? 0 : bytes_per_row / texel));
    glPixelStorei(image_height, static_cast<GLint>(rows_per_image));
}

// The bytes a linear copy needs and its row pitch; an error text when the
// layout cannot hold the copy.
struct LinearCopy {
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
    // Bytes counted from the layout's offset up to the end of the last row. It is 0 when a side of
    // the region is 0, and the callers take that as the sign to skip the copy.
    std::uint64_t required = 0;
};
// Works out and checks the linear side of a copy between memory and a texture. The queue passes
// the length of its data and the encoder the size of the buffer, so one set of rules bounds both.
// Sums are made in 64 bits, since a width times a texel size can exceed 32.
std::expected<LinearCopy, std::string> linear_copy(const ImageDataLayout& layout, Extent3d size,
                                                   TextureFormat format, std::uint64_t data_size) {
    const std::uint32_t texel = texel_bytes(format);
    if (texel == 0) return std::unexpected(fmt::format("{} cannot be copied", format_name(format)));
    LinearCopy c;
    const std::uint64_t row = std::uint64_t{size.width} * texel;
    // A single row needs no pitch, and a single layer no image height. Beyond that the caller has
    // to state them, because a guess would shift the second row or layer without any error.
    if ((size.height > 1 || size.depth_or_array_layers > 1) && !layout.bytes_per_row) {
        return std::unexpected(std::string("bytes per row are needed for more than one row"));
    }
    if (size.depth_or_array_layers > 1 && !layout.rows_per_image) {
        return std::unexpected(std::string("rows per image are needed for more than one layer"));
    }
    const std::uint64_t bpr = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
    const std::uint64_t rpi = layout.rows_per_image.value_or(size.height);
    if (bpr < row) return std::unexpected(fmt::format("{} bytes per row hold no row of {} bytes", bpr, row));
    if (bpr % texel != 0) return std::unexpected(fmt::format("{} bytes per row are no whole number of texels", bpr));
    if (rpi < size.height) return std::unexpected(fmt::format("{} rows per image hold no image of {} rows", rpi, size.height));
    if (size.width != 0 && size.height != 0 && size.depth_or_array_layers != 0) {
        // The last row needs only its texels, not a full pitch, and the last layer only its rows.
        // For 100 × 50 texels of 4 bytes with 512 bytes per row, row is 400 and one layer needs
        // 512 × 49 + 400 = 25,488 bytes. A second layer at 64 rows per image adds 512 × 64 =
        // 32,768, which makes 58,256.
        c.required = bpr * rpi * (size.depth_or_array_layers - 1) + bpr * (size.height - 1) + row;
    }
    // The offset is compared first, so the subtraction after it cannot wrap below zero. An empty
    // copy is still refused when its offset lies past the end of the data.
    if (layout.offset > data_size || c.required > data_size - layout.offset) {
        return std::unexpected(fmt::format("the data holds {} bytes, the copy needs {} from offset {}", data_size,
                                           c.required, layout.offset));
    }
    if (layout.offset % texel != 0) return std::unexpected(std::string("the offset is no whole number of texels"));
    c.bytes_per_row = static_cast<std::uint32_t>(bpr);
    c.rows_per_image = static_cast<std::uint32_t>(rpi);
    return c;
}

// Checks that the region lies inside one level of a single-sampled texture.
std::optional<std::string> check_texture_region(const ImageCopyTexture& t, Extent3d size, TextureUsage need) {
    const auto& s = Access::state(t.texture);
    if (!s) return std::string("the texture is missing");
    const auto& d = s->desc;
    if (!has(d.usage, need)) {
        return fmt::format("texture \"{}\" lacks the {} usage", d.label, need == TextureUsage::CopySrc ? "copy-source" : "copy-destination");
    }
    if (d.sample_count != 1) return fmt::format("texture \"{}\" is multisampled", d.label);
    if (t.mip_level >= d.mip_level_count) return fmt::format("texture \"{}\" has no level {}", d.label, t.mip_level);
    const std::uint64_t w = level_size(d.size.width, t.mip_level), h = level_size(d.size.height, t.mip_level);
    // Origin and size are added in 64 bits. In 32 bits an origin of 0xFFFFFFFF with a width of 2
    // would wrap to 1 and appear to fit.
    if (std::uint64_t{t.origin.x} + size.width > w || std::uint64_t{t.origin.y} + size.height > h ||
        std::uint64_t{t.origin.z} + size.depth_or_array_layers > d.size.depth_or_array_layers) {
        return fmt::format("the region lies outside level {} of texture \"{}\" ({} × {} × {})", t.mip_level, d.label, w,
                           h, d.size.depth_or_array_layers);
    }
    if (is_depth(d.format) &&
        (t.origin.x != 0 || t.origin.y != 0 || size.width != w || size.height != h)) {
        return fmt::format("a depth texture is copied whole: \"{}\"", d.label);
    }
    if (t.aspect == TextureAspect::StencilOnly) return std::string("stencil copies are not offered");
    return std::nullopt;
}

// Writes texels to one level, reading them with the unpack pitch set beforehand. The pointer has
// two meanings: with a buffer bound to GL_PIXEL_UNPACK_BUFFER it is a byte offset into that
// buffer, otherwise an address in memory. Targets other than GL_TEXTURE_2D go through the 3-D
// call, where origin.z selects the first layer or slice.
void texture_sub_image(const TextureState& t, const ImageCopyTexture& dst, Extent3d size, const void* pixels) {
    const auto gf = gl_format(t.desc.format);
    if (t.target == GL_TEXTURE_2D) {
        glTextureSubImage2D(t.name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                            static_cast<GLint>(dst.origin.y), static_cast<GLsizei>(size.width),
                            static_cast<GLsizei>(size.height), gf.format, gf.type, pixels);
    } else {
        glTextureSubImage3D(t.name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                            static_cast<GLint>(dst.origin.y), static_cast<GLint>(dst.origin.z),
                            static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                            static_cast<GLsizei>(size.depth_or_array_layers), gf.format, gf.type, pixels);
    }
}

// True once the GPU has passed the fence. The flush bit sends the commands off so that a wait
// cannot hang on a fence that never left the client side. The timeout is in nanoseconds, and 0
// only asks. The failed flag is set but never cleared here, so one flag can gather the result of
// several waits.
bool fence_done(GLsync f, GLuint64 timeout, bool& failed) {
    const GLenum r = glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
    if (r == GL_WAIT_FAILED) failed = true;
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

}  // namespace
}  // namespace detail

using detail::Access;
using detail::label_text;

// ---- render passes ----

struct RenderPass::Tracked {
    std::string label;
    RenderPassDescriptor desc;
    std::vector<std::function<void(detail::PassExec&)>> commands;
    // One entry per colour attachment, with an empty entry for a slot that has no attachment, so
    // that positions still match the pipeline's targets.
    std::vector<std::optional<TextureFormat>> colour_formats;
    std::optional<TextureFormat> depth_format;
    std::uint32_t samples = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Compared by address only, to find a texture that is bound for reading while the same pass
    // draws into it.
    std::vector<const detail::TextureState*> attachments;
    std::shared_ptr<detail::RenderPipelineState> pipeline;
    // set_bind_group checks its index against the device's limit, not against this array, so
    // max_bind_groups must not exceed 4. The vertex array below depends on max_vertex_buffers in
    // the same way, with 16.
    std::array<std::shared_ptr<detail::BindGroupState>, 4> groups;
    struct Range {
        std::shared_ptr<detail::BufferState> buffer;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::array<std::optional<Range>, 16> vertex;
    std::optional<Range> index;
    IndexFormat index_format = IndexFormat::Uint16;
    // Once set, the recording calls return without an error. It is also set from the start on a
    // pass that was refused because another one was open.
    bool ended = false;
    // Set by a failed check. Recording and checking go on, so that later errors are reported too,
    // but end() then throws the whole pass away.
    bool invalid = false;
};

RenderPass::RenderPass(std::shared_ptr<detail::EncoderState> enc)
    : enc_(std::move(enc)), t_(std::make_unique<Tracked>()) {}

RenderPass::RenderPass(RenderPass&& o) noexcept : enc_(std::move(o.enc_)), t_(std::move(o.t_)) {}

// Dropping a pass ends it, which frees the encoder and records the pass's commands. A pass that
// was moved from has no tracked state and does nothing here.
RenderPass::~RenderPass() {
    if (t_ && !t_->ended) end();
}

// Checks the attachments and collects their formats, size and sample count, against which later
// calls on the pass are measured. A pass is returned even after an error, marked invalid, so
// callers need no error path of their own; its commands never reach the encoder.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    auto& e = *s_;
    RenderPass pass(s_);
    auto& t = *pass.t_;
    t.label = desc.label;
    t.desc = desc;
    const auto fail = [&](std::string_view why) {
        t.invalid = true;
        e.fail(fmt::format("begin_render_pass \"{}\": {}", label_text(desc.label), why));
    };
    if (e.finished) {
        fail("the encoder is finished");
        return pass;
    }
    if (e.pass_open) {
        fail("another pass is open");
        // Without this the refused pass would run end() when it is destroyed, and that would clear
        // pass_open while the other pass is still recording.
        t.ended = true;  // the open pass keeps the encoder
        return pass;
    }
    e.pass_open = true;
    ++e.dev->counts.passes;
    bool first = true;
    // The first attachment fixes the pass's width, height and sample count, and each later one,
    // depth included, has to match. The size is that of the viewed level: level 2 of a 1024 × 512
    // texture makes a 256 × 128 pass.
    const auto take = [&](const detail::ViewState& v, const char* what) -> bool {
        const auto& d = v.texture->desc;
        if (!has(d.usage, TextureUsage::RenderAttachment)) {
            fail(fmt::format("{} \"{}\" is no render attachment", what, d.label));
            return false;
        }
        if (v.mip_count != 1 || v.layer_count != 1 || v.dimension != TextureViewDimension::D2) {
            fail(fmt::format("{} \"{}\": an attachment is one level of one layer", what, d.label));
            return false;
        }
        const std::uint32_t w = detail::level_size(d.size.width, v.base_mip), h = detail::level_size(d.size.height, v.base_mip);
        if (first) {
            t.width = w;
            t.height = h;
            t.samples = d.sample_count;
            first = false;
        } else if (w != t.width || h != t.height || d.sample_count != t.samples) {
            fail(fmt::format("{} \"{}\" differs in size or samples from the other attachments", what, d.label));
            return false;
        }
        t.attachments.push_back(v.texture.get());
        return true;
    };
    if (desc.color_attachments.size() > e.dev->limits.max_color_attachments) fail("too many colour attachments");
    for (const auto& ca : desc.color_attachments) {
        if (!ca) {
            t.colour_formats.push_back(std::nullopt);
            continue;
        }
        const auto& v = Access::state(ca->view);
        if (!v) {
            fail("a colour attachment's view is missing");
            return pass;
        }
        if (is_depth(v->format)) fail("a depth view as colour attachment");
        if (!take(*v, "colour attachment")) return pass;
        t.colour_formats.push_back(v->format);
        // The resolve target is tested apart from take(), as it must have one sample where its
        // attachment has several. Size and format have to be the same because the resolve is a
        // blit of equal rectangles without conversion.
        if (ca->resolve_target) {
            const auto& r = Access::state(*ca->resolve_target);
            if (!r) {
                fail("a resolve target's view is missing");
                return pass;
            }
            const auto& rd = r->texture->desc;
            if (v->texture->desc.sample_count == 1) fail("a resolve needs a multisampled attachment");
            if (rd.sample_count != 1 || !has(rd.usage, TextureUsage::RenderAttachment) || r->format != v->format ||
                detail::level_size(rd.size.width, r->base_mip) != t.width ||
                detail::level_size(rd.size.height, r->base_mip) != t.height || r->mip_count != 1 || r->layer_count != 1) {
                fail(fmt::format("resolve target \"{}\" does not fit its attachment", rd.label));
            }
        }
    }
    if (const auto& ds = desc.depth_stencil_attachment) {
        const auto& v = Access::state(ds->view);
        if (!v) {
            fail("the depth attachment's view is missing");
            return pass;
        }
        if (!is_depth(v->format)) fail("a colour view as depth attachment");
        if (!take(*v, "depth attachment")) return pass;
        t.depth_format = v->format;
        if (ds->stencil_ops && !has_stencil(v->format)) fail("stencil operations on a format without stencil");
        if (ds->depth_ops && (ds->depth_ops->clear_value < 0.0f || ds->depth_ops->clear_value > 1.0f)) {
            fail("a depth clear value outside 0..1");
        }
    }
    // Without an attachment nothing has set the pass's size or sample count, so viewports,
    // scissors and pipelines could not be checked.
    if (first) fail("a pass without attachments");
    return pass;
}

// Accepts a pipeline only when its colour formats, depth format and sample count equal those of
// the pass. The closure holds a shared pointer, so the pipeline outlives the caller's handle until
// the commands have run.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    auto& t = *t_;
    if (t.ended) return;
    const auto& p = Access::state(pipeline);
    const auto fail = [&](std::string_view why) {
        t.invalid = true;
        enc_->fail(fmt::format("set_pipeline in pass \"{}\": {}", label_text(t.label), why));
    };
    if (!p) return fail("the pipeline is missing");
    std::vector<std::optional<TextureFormat>> want;
    for (const auto& c : p->targets) want.push_back(c.format);
    // Empty slots at the end do not count, those in front do. A pass with the slots (Rgba8Unorm,
    // none) takes a pipeline with the single target Rgba8Unorm, while (none, Rgba8Unorm) does not,
    // because there the target sits at position 1.
    auto have = t.colour_formats;
    while (!have.empty() && !have.back()) have.pop_back();
    if (want != have) return fail(fmt::format("pipeline \"{}\" draws to other colour formats", p->label));
    const std::optional<TextureFormat> depth =
        p->depth_stencil ? std::optional<TextureFormat>(p->depth_stencil->format) : std::nullopt;
    if (depth != t.depth_format) return fail(fmt::format("pipeline \"{}\" wants another depth format", p->label));
    if (p->multisample.count != t.samples) {
        return fail(fmt::format("pipeline \"{}\" has {} samples, the pass {}", p->label, p->multisample.count, t.samples));
    }
    t.pipeline = p;
    ++enc_->dev->counts.pipelines;
    // The stencil reference is read at replay, so one that was set earlier in the pass carries
    // over to this pipeline.
    t.commands.push_back([p](detail::PassExec& x) {
        x.pipeline = p;
        detail::apply_pipeline(*p, x.stencil_reference);
    });
}

// Checks the whole group before anything is stored, so a refused call leaves the group set before
// at this index in place for later checks. Dynamic offsets are given in the order of the group's
// dynamic buffers, one for each.
void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets) {
    auto& t = *t_;
    if (t.ended) return;
    const auto& g = Access::state(group);
    const auto fail = [&](std::string_view why) {
        t.invalid = true;
        enc_->fail(fmt::format("set_bind_group {} in pass \"{}\": {}", index, label_text(t.label), why));
    };
    if (!g) return fail("the bind group is missing");
    if (index >= enc_->dev->limits.max_bind_groups) return fail("the index exceeds the limit");
    if (dynamic_offsets.size() != g->layout->dynamic_count) {
        return fail(fmt::format("{} dynamic offsets for {} dynamic bindings", dynamic_offsets.size(), g->layout->dynamic_count));
    }
    std::vector<std::uint64_t> offsets(g->resources.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < g->resources.size(); ++i) {
        const auto& r = g->resources[i];
        if (r.view) {
            // Sampling a texture that the pass also renders to is a feedback loop with undefined
            // results. The comparison is by texture, so a view of another level of an attachment
            // is refused as well.
            const auto* tex = r.view->texture.get();
            if (std::find(t.attachments.begin(), t.attachments.end(), tex) != t.attachments.end()) {
                return fail(fmt::format("texture \"{}\" is an attachment of this pass", tex->desc.label));
            }
        }
        const auto* bl = std::get_if<BufferBindingLayout>(&r.entry->type);
        if (bl == nullptr || !bl->has_dynamic_offset) continue;
        // k moves on only for dynamic buffers, while i counts all resources; the offsets therefore
        // land at the resource's own position and the rest stay 0.
        const std::uint64_t off = dynamic_offsets[k++];
        if (off % enc_->dev->limits.min_uniform_buffer_offset_alignment != 0) return fail("a dynamic offset is not aligned");
        // The dynamic offset is added to the binding's own offset. A 256-byte binding at 0 in a
        // 512-byte buffer may move by 256, since 0 + 256 + 256 = 512 still fits, but not by 512.
        if (r.offset + off + r.size > r.buffer->desc.size) {
            return fail(fmt::format("dynamic offset {} moves binding {} past buffer \"{}\"", off, r.entry->binding,
                                    r.buffer->desc.label));
        }
        offsets[i] = off;
    }
    // Listed with the encoder so that submit can refuse the work if one of these buffers is mapped
    // at that time.
    for (const auto& r : g->resources) {
        if (r.buffer) enc_->buffers.push_back(r.buffer);
    }
    t.groups[index] = g;
    ++enc_->dev->counts.bind_groups;
    t.commands.push_back([g, index, offsets](detail::PassExec&) {
        for (std::size_t i = 0; i < g->resources.size(); ++i) {
            const auto& r = g->resources[i];
            if (r.buffer) {
                // Each group owns a block of binding points, so groups at different indices do not
                // overwrite each other's buffers or texture units. The group is captured as a
                // shared pointer and keeps its resources for the replay.
                glBindBufferRange(GL_UNIFORM_BUFFER, index * detail::kBuffersPerGroup + r.slot, r.buffer->name,
                                  static_cast<GLintptr>(r.offset + offsets[i]), static_cast<GLsizeiptr>(r.size));
            } else if (r.view) {
                const GLuint unit = index * detail::kUnitsPerGroup + r.slot;
                glBindTextureUnit(unit, r.view->name);
                // Sampler 0 removes a sampler left on the unit by an earlier group; the texture's
                // own parameters then apply.
                glBindSampler(unit, r.sampler ? r.sampler->name : 0);
            }
        }
    });
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
    auto& t = *t_;
    if (t.ended) return;
    const auto& b = Access::state(buffer);
    const auto fail = [&](std::string_view why) {
        t.invalid = true;
        enc_->fail(fmt::format("set_vertex_buffer {} in pass \"{}\": {}", slot, label_text(t.label), why));
    };
    if (!b) return fail("the buffer is missing");
    if (slot >= enc_->dev->limits.max_vertex_buffers) return fail("the slot exceeds the limit");
    if (!has(b->desc.usage, BufferUsage::Vertex)) return fail(fmt::format("buffer \"{}\" is no vertex buffer", b->desc.label));
    // An offset equal to the buffer's size is allowed and gives an empty range. The test also
    // guards the subtractions below against wrapping.
    if (offset % 4 != 0 || offset > b->desc.size) return fail("a bad offset");
    const std::uint64_t n = size.value_or(b->desc.size - offset);
    if (n > b->desc.size - offset) return fail("the range lies outside the buffer");
    t.vertex[slot] = Tracked::Range{b, offset, n};
    ++enc_->dev->counts.buffers;
    // The closure keeps only the bare OpenGL name. This shared pointer is what holds the buffer's
    // state until the submission has run the commands.
    enc_->buffers.push_back(b);
    const GLuint name = b->name;
    // Only noted here and bound by the draw, because the vertex array object belongs to the
    // pipeline. Vertex buffers may thus be set before the pipeline, and they stay valid when the
    // pipeline changes.
    t.commands.push_back([slot, name, offset](detail::PassExec& x) { x.vertex[slot] = {name, offset}; });
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
    auto& t = *t_;
    if (t.ended) return;
    const auto& b = Access::state(buffer);
    const auto fail = [&](std::string_view why) {
        t.invalid = true;
        enc_->fail(fmt::format("set_index_buffer in pass \"{}\": {}", label_text(t.label), why));
    };
    if (!b) return fail("the buffer is missing");
    if (!has(b->desc.usage, BufferUsage::Index)) return fail(fmt::format("buffer \"{}\" is no index buffer", b->desc.label));
    // The offset must be a multiple of the index size: 2 for Uint16, 4 for Uint32. The range that
    // is stored starts at this offset, so the draw's check counts from there and not from the
    // start of the buffer.
    if (offset % detail::index_size(format) != 0 || offset > b->desc.size) return fail("a bad offset");
    const std::uint64_t n = size.value_or(b->desc.size - offset);
    if (n > b->desc.size - offset) return fail("the range lies outside the buffer");
    t.index = Tracked::Range{b, offset, n};
    t.index_format = format;
    ++enc_->dev->counts.buffers;
    enc_->buffers.push_back(b);
    const GLuint name = b->name;
    t.commands.push_back([name, format, offset](detail::PassExec& x) {
        x.index_buffer = name;
        x.index_format = format;
        x.index_offset = offset;
    });
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    auto& t = *t_;
    if (t.ended) return;
    // Written as a negated conjunction so that a NaN is refused: each comparison with a NaN is
    // false, which makes the whole condition fail. The viewport must lie inside the attachments,
    // and its borders may be fractional.
    if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= static_cast<float>(t.width) &&
          y + height <= static_cast<float>(t.height) && min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth)) {
        t.invalid = true;
        enc_->fail(fmt::format("set_viewport in pass \"{}\": ({}, {}, {}, {}, {}..{}) lies outside the {} × {} attachments",
                               label_text(t.label), x, y, width, height, min_depth, max_depth, t.width, t.height));
        return;
    }
    t.commands.push_back([=](detail::PassExec&) {
        glViewportIndexedf(0, x, y, width, height);
        glDepthRangeIndexed(0, min_depth, max_depth);
    });
}

// The rectangle must lie within the attachments; it is not clamped, so callers clip it first. A
// size of zero is accepted and lets no pixel through. The scissor test itself is on for the whole
// replay of a pass, with the full attachment as the first rectangle.
void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    auto& t = *t_;
    if (t.ended) return;
    if (std::uint64_t{x} + width > t.width || std::uint64_t{y} + height > t.height) {
        t.invalid = true;
        enc_->fail(fmt::format("set_scissor_rect in pass \"{}\": ({}, {}, {}, {}) lies outside the {} × {} attachments",
                               label_text(t.label), x, y, width, height, t.width, t.height));
        return;
    }
    t.commands.push_back([=](detail::PassExec&) {
        glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    });
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
    auto& t = *t_;
    if (t.ended) return;
    t.commands.push_back([reference](detail::PassExec& x) {
        x.stencil_reference = reference;
        // With no pipeline applied yet the value is only stored, and the next set_pipeline picks
        // it up.
        if (x.pipeline) detail::apply_stencil(*x.pipeline, reference);
    });
}

void RenderPass::set_blend_constant(const Color& c) {
    auto& t = *t_;
    if (t.ended) return;
    t.commands.push_back([c](detail::PassExec&) {
        glBlendColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a));
    });
}

namespace {

// The draw's checks common to both kinds: pipeline, groups and the vertex
// and instance ranges of the buffers; an error text, or nothing.
std::optional<std::string> check_draw(const RenderPass::Tracked& t, std::uint64_t vertices_end,
                                      std::uint64_t instances_end, bool indexed) {
    if (!t.pipeline) return std::string("no pipeline is set");
    const auto& p = *t.pipeline;
    for (std::size_t g = 0; g < p.layout->groups.size(); ++g) {
        const auto& want = p.layout->groups[g];
        const auto& have = t.groups[g];
        if (!have) return fmt::format("bind group {} is not set", g);
        // The same layout object fits at once. Another object is accepted when its entries agree
        // one by one in binding, visibility and kind of resource, so two layouts made from equal
        // descriptions are interchangeable.
        if (have->layout != want && have->layout->entries.size() != want->entries.size()) {
            return fmt::format("bind group {} does not fit the pipeline's layout", g);
        }
        if (have->layout != want) {
            for (std::size_t i = 0; i < want->entries.size(); ++i) {
                const auto& a = want->entries[i];
                const auto& b = have->layout->entries[i];
                if (a.binding != b.binding || a.visibility != b.visibility || a.type.index() != b.type.index()) {
                    return fmt::format("bind group {} does not fit the pipeline's layout", g);
                }
            }
        }
    }
    for (std::size_t i = 0; i < p.buffers.size(); ++i) {
        const auto& layout = p.buffers[i];
        const auto& bound = t.vertex[i];
        if (!bound) return fmt::format("vertex buffer {} is not set", i);
        std::uint64_t attr_end = 0;
        for (const auto& a : layout.attributes) attr_end = std::max(attr_end, a.offset + vertex_format_size(a.format));
        const bool per_instance = layout.step_mode == VertexStepMode::Instance;
        if (indexed && !per_instance) continue;  // the indices decide, and robust access bounds them
        const std::uint64_t count = per_instance ? instances_end : vertices_end;
        // Zero elements read nothing, and leaving here keeps count - 1 below from wrapping to a
        // huge number.
        if (count == 0 || attr_end == 0) continue;
        // The last element needs only the bytes up to the end of its furthest attribute, not a
        // whole stride. With a stride of 20, attributes that end at 20, and 6 vertices from vertex
        // 12, the count is 18 and the need is 20 × 17 + 20 = 360 bytes.
        const std::uint64_t need = layout.array_stride * (count - 1) + attr_end;
        if (need > bound->size) {
            return fmt::format("vertex buffer {} (\"{}\") holds {} bytes, the draw reads {}", i, bound->buffer->desc.label,
                               bound->size, need);
        }
    }
    return std::nullopt;
}

}  // namespace

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    auto& t = *t_;
    if (t.ended) return;
    // The checks come before the test for an empty draw, so a draw of zero vertices without a
    // pipeline is still an error. An empty draw that passes them is neither counted nor recorded.
    if (auto why = check_draw(t, std::uint64_t{first_vertex} + vertex_count, std::uint64_t{first_instance} + instance_count,
                              false)) {
        t.invalid = true;
        enc_->fail(fmt::format("draw in pass \"{}\": {}", label_text(t.label), *why));
        return;
    }
    if (vertex_count == 0 || instance_count == 0) return;
    ++enc_->dev->counts.draws;
    t.commands.push_back([=](detail::PassExec& x) {
        const auto& p = *x.pipeline;
        for (std::size_t i = 0; i < p.buffers.size(); ++i) {
            // The pass's buffers are attached to the vertex array object of the current pipeline
            // just before the draw, with the stride taken from that pipeline's layout.
            glVertexArrayVertexBuffer(p.vao, static_cast<GLuint>(i), x.vertex[i].buffer,
                                      static_cast<GLintptr>(x.vertex[i].offset), static_cast<GLsizei>(p.buffers[i].array_stride));
        }
        glDrawArraysInstancedBaseInstance(detail::gl_topology(p.primitive.topology), static_cast<GLint>(first_vertex),
                                          static_cast<GLsizei>(vertex_count), static_cast<GLsizei>(instance_count),
                                          first_instance);
    });
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    auto& t = *t_;
    if (t.ended) return;
    // Only per-instance buffers are measured here. The order of the tests after it matters: the
    // index range needs an index buffer, and the strip test dereferences the pipeline, which is
    // known to be set only when check_draw found no error.
    std::optional<std::string> why = check_draw(t, 0, std::uint64_t{first_instance} + instance_count, true);
    if (!why && !t.index) why = "no index buffer is set";
    if (!why) {
        // First index and count together, in bytes: 12 indices from index 6 in Uint16 need (6 +
        // 12) × 2 = 36 bytes of the bound range.
        const std::uint64_t need = (std::uint64_t{first_index} + index_count) * detail::index_size(t.index_format);
        if (need > t.index->size) {
            why = fmt::format("index buffer \"{}\" holds {} bytes, the draw reads {}", t.index->buffer->desc.label,
                              t.index->size, need);
        }
    }
    if (!why && t.pipeline->primitive.strip_index_format && *t.pipeline->primitive.strip_index_format != t.index_format) {
        why = "the index format differs from the pipeline's strip format";
    }
    if (why) {
        t.invalid = true;
        enc_->fail(fmt::format("draw_indexed in pass \"{}\": {}", label_text(t.label), *why));
        return;
    }
    if (index_count == 0 || instance_count == 0) return;
    ++enc_->dev->counts.draws;
    t.commands.push_back([=](detail::PassExec& x) {
        const auto& p = *x.pipeline;
        for (std::size_t i = 0; i < p.buffers.size(); ++i) {
            glVertexArrayVertexBuffer(p.vao, static_cast<GLuint>(i), x.vertex[i].buffer,
                                      static_cast<GLintptr>(x.vertex[i].offset), static_cast<GLsizei>(p.buffers[i].array_stride));
        }
        glVertexArrayElementBuffer(p.vao, x.index_buffer);
        const std::uint32_t size = detail::index_size(x.index_format);
        // OpenGL takes the place of the first index as a byte offset dressed as a pointer. The
        // buffer's own offset is added here because the element buffer is attached whole.
        const auto offset = static_cast<std::uintptr_t>(x.index_offset + std::uint64_t{first_index} * size);
        glDrawElementsInstancedBaseVertexBaseInstance(
            detail::gl_topology(p.primitive.topology), static_cast<GLsizei>(index_count),
            x.index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(offset), static_cast<GLsizei>(instance_count), base_vertex, first_instance);
    });
}

// Closes the pass and hands it to the encoder as a single command, so its place among the copies
// is the order of recording. A second call does nothing. At replay the order is: attach, clear,
// run the commands, resolve, discard.
void RenderPass::end() {
    auto& t = *t_;
    if (t.ended) return;
    t.ended = true;
    // Cleared for an invalid pass too, so that the encoder can be finished and its errors reach
    // the submission. Only the commands are dropped.
    enc_->pass_open = false;
    if (t.invalid || enc_->invalid) return;
    auto desc = std::move(t.desc);
    auto commands = std::move(t.commands);
    const std::uint32_t width = t.width, height = t.height;
    // The descriptor moves into the closure because its views are needed again at submission, for
    // attaching, clearing and resolving.
    enc_->commands.push_back([desc = std::move(desc), commands = std::move(commands), width, height]() {
        detail::PassExec x;
        x.width = width;
        x.height = height;
        glCreateFramebuffers(1, &x.fbo);
        std::vector<GLenum> draw_buffers;
        for (std::size_t i = 0; i < desc.color_attachments.size(); ++i) {
            const auto& ca = desc.color_attachments[i];
            if (!ca) {
                // An empty slot keeps its position as GL_NONE, so shader output i still goes to
                // attachment i when a slot before it is missing.
                draw_buffers.push_back(GL_NONE);
                continue;
            }
            const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            detail::attach(x.fbo, point, *Access::state(ca->view));
            draw_buffers.push_back(point);
        }
        glNamedFramebufferDrawBuffers(x.fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
        const auto& ds = desc.depth_stencil_attachment;
        if (ds) {
            const auto& v = *Access::state(ds->view);
            // A format with stencil has to be attached at the combined point; at the depth point
            // alone the stencil test and the stencil clear would find no stencil buffer.
            detail::attach(x.fbo, has_stencil(v.format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, v);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, x.fbo);
        // Clears ignore the pipelines' masks and the scissor.
        glDisable(GL_SCISSOR_TEST);
        for (std::size_t i = 0; i < desc.color_attachments.size(); ++i) {
            const auto& ca = desc.color_attachments[i];
            // Attachments that are not cleared keep what they held, which lets a later pass draw
            // over an earlier one.
            if (!ca || ca->ops.load != LoadOp::Clear) continue;
            glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const auto& c = ca->ops.clear_value;
            const GLfloat v[4] = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                  static_cast<float>(c.a)};
            glClearNamedFramebufferfv(x.fbo, GL_COLOR, static_cast<GLint>(i), v);
        }
        if (ds) {
            if (ds->depth_ops && ds->depth_ops->load == LoadOp::Clear) {
                glDepthMask(GL_TRUE);
                const GLfloat d = ds->depth_ops->clear_value;
                glClearNamedFramebufferfv(x.fbo, GL_DEPTH, 0, &d);
            }
            if (ds->stencil_ops && ds->stencil_ops->load == LoadOp::Clear) {
                glStencilMask(0xFF);
                const GLint s = static_cast<GLint>(ds->stencil_ops->clear_value & 0xFF);
                glClearNamedFramebufferiv(x.fbo, GL_STENCIL, 0, &s);
            }
        }
        // From here the commands can rely on an enabled scissor test. Viewport, depth range,
        // scissor and blend constant are set back to defaults, since they would otherwise still
        // hold the values of the pass replayed before. The stencil reference starts anew with the
        // PassExec.
        glEnable(GL_SCISSOR_TEST);
        glViewportIndexedf(0, 0, 0, static_cast<float>(width), static_cast<float>(height));
        glDepthRangeIndexed(0, 0.0, 1.0);
        glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glBlendColor(0, 0, 0, 0);
        for (const auto& c : commands) c(x);

        // A blit obeys the scissor, so the last rectangle of the pass would cut the resolved
        // picture.
        glDisable(GL_SCISSOR_TEST);
        for (const auto& ca : desc.color_attachments) {
            if (!ca || !ca->resolve_target) continue;
            // Two temporary framebuffers hold one attachment and its target at a time. Blitting
            // from several samples to one averages or otherwise combines them, and OpenGL demands
            // equal rectangles for it, which begin_render_pass has ensured.
            GLuint src = 0, dst = 0;
            glCreateFramebuffers(1, &src);
            glCreateFramebuffers(1, &dst);
            detail::attach(src, GL_COLOR_ATTACHMENT0, *Access::state(ca->view));
            detail::attach(dst, GL_COLOR_ATTACHMENT0, *Access::state(*ca->resolve_target));
            glNamedFramebufferReadBuffer(src, GL_COLOR_ATTACHMENT0);
            glNamedFramebufferDrawBuffer(dst, GL_COLOR_ATTACHMENT0);
            glBlitNamedFramebuffer(src, dst, 0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0,
                                   static_cast<GLint>(width), static_cast<GLint>(height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glDeleteFramebuffers(1, &src);
            glDeleteFramebuffers(1, &dst);
        }
        // The discard has to follow the resolve: invalidating a multisampled attachment first
        // would leave its samples undefined before they were read. An attachment may therefore be
        // resolved and discarded in the same pass, which saves storing the samples.
        std::vector<GLenum> discard;
        for (std::size_t i = 0; i < desc.color_attachments.size(); ++i) {
            const auto& ca = desc.color_attachments[i];
            if (ca && ca->ops.store == StoreOp::Discard) discard.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        }
        if (ds) {
            if (ds->depth_ops && ds->depth_ops->store == StoreOp::Discard) discard.push_back(GL_DEPTH_ATTACHMENT);
            if (ds->stencil_ops && ds->stencil_ops->store == StoreOp::Discard) discard.push_back(GL_STENCIL_ATTACHMENT);
        }
        if (!discard.empty()) glInvalidateNamedFramebufferData(x.fbo, static_cast<GLsizei>(discard.size()), discard.data());
        glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &x.fbo);
    });
}

// ---- encoders and copies ----

CommandEncoder Device::create_command_encoder(std::string label) {
    auto e = std::make_shared<detail::EncoderState>();
    e->dev = s_;
    e->label = std::move(label);
    return Access::wrap<CommandEncoder>(e);
}

namespace {

// Copies may be recorded only between passes. A pass joins the encoder's list as one command when
// it ends, so a copy made during it would run before the whole pass instead of between its draws.
bool encoder_ready(detail::EncoderState& e, std::string_view what) {
    if (e.finished || e.pass_open) {
        e.fail(fmt::format("{}: the encoder is {}", what, e.finished ? "finished" : "inside a pass"));
        return false;
    }
    return true;
}

}  // namespace

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                                           std::uint64_t dst_offset, std::uint64_t size) {
    auto& e = *s_;
    if (!encoder_ready(e, "copy_buffer_to_buffer")) return;
    const auto& a = Access::state(src);
    const auto& b = Access::state(dst);
    std::string why;
    if (!a || !b) {
        why = "a buffer is missing";
    } else if (!has(a->desc.usage, BufferUsage::CopySrc) || !has(b->desc.usage, BufferUsage::CopyDst)) {
        why = "the buffers lack the copy usages";
    } else if (src_offset % 4 != 0 || dst_offset % 4 != 0 || size % 4 != 0) {
        why = "the copy is not aligned";
    } else if (src_offset > a->desc.size || size > a->desc.size - src_offset || dst_offset > b->desc.size ||
               size > b->desc.size - dst_offset) {
        why = "the range lies outside a buffer";
    } else if (a == b) {
        // Refused even when the two ranges do not overlap.
        why = "a buffer is copied into itself";
    }
    if (!why.empty()) return e.fail(fmt::format("copy_buffer_to_buffer: {}", why));
    // Both buffers are listed for submit's test that nothing it uses is mapped.
    e.buffers.push_back(a);
    e.buffers.push_back(b);
    e.commands.push_back([a, b, src_offset, dst_offset, size]() {
        if (size == 0) return;
        glCopyNamedBufferSubData(a->name, b->name, static_cast<GLintptr>(src_offset), static_cast<GLintptr>(dst_offset),
                                 static_cast<GLsizeiptr>(size));
    });
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent3d size) {
    auto& e = *s_;
    if (!encoder_ready(e, "copy_buffer_to_texture")) return;
    const auto& b = Access::state(src.buffer);
    if (!b) return e.fail("copy_buffer_to_texture: the buffer is missing");
    if (!has(b->desc.usage, BufferUsage::CopySrc)) return e.fail(fmt::format("copy_buffer_to_texture: buffer \"{}\" is no copy source", b->desc.label));
    if (auto why = detail::check_texture_region(dst, size, TextureUsage::CopyDst)) {
        return e.fail(fmt::format("copy_buffer_to_texture: {}", *why));
    }
    const auto& t = Access::state(dst.texture);
    if (t->desc.format == TextureFormat::Depth32Float) return e.fail("copy_buffer_to_texture: depth cannot be written");
    // A pitch that is given must be a multiple of 256: rows of 100 texels of 4 bytes take 400
    // bytes and are laid out 512 apart. Queue::write_texture has no such rule.
    if (src.layout.bytes_per_row && *src.layout.bytes_per_row % 256 != 0) {
        return e.fail("copy_buffer_to_texture: bytes per row are no multiple of 256");
    }
    auto lc = detail::linear_copy(src.layout, size, t->desc.format, b->desc.size);
    if (!lc) return e.fail(fmt::format("copy_buffer_to_texture into \"{}\": {}", t->desc.label, lc.error()));
    e.buffers.push_back(b);
    const auto texel = texel_bytes(t->desc.format);
    const std::uint64_t offset = src.layout.offset;
    e.commands.push_back([b, t, dst, size, copy = *lc, texel, offset]() {
        if (copy.required == 0) return;
        // While the buffer is bound, the pixel argument is read as an offset into it. It must be
        // unbound afterwards, or the next write_texture would have its memory address taken for an
        // offset. The pitch is reset for the same reason: it is global state.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b->name);
        detail::copy_rows_state(GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, copy.bytes_per_row, texel, copy.rows_per_image);
        detail::texture_sub_image(*t, dst, size, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
        detail::copy_rows_state(GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, 0, 0, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    });
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent3d size) {
    auto& e = *s_;
    if (!encoder_ready(e, "copy_texture_to_buffer")) return;
    const auto& b = Access::state(dst.buffer);
    if (!b) return e.fail("copy_texture_to_buffer: the buffer is missing");
    if (!has(b->desc.usage, BufferUsage::CopyDst)) return e.fail(fmt::format("copy_texture_to_buffer: buffer \"{}\" is no copy destination", b->desc.label));
    if (auto why = detail::check_texture_region(src, size, TextureUsage::CopySrc)) {
        return e.fail(fmt::format("copy_texture_to_buffer: {}", *why));
    }
    const auto& t = Access::state(src.texture);
    if (dst.layout.bytes_per_row && *dst.layout.bytes_per_row % 256 != 0) {
        return e.fail(fmt::format("copy_texture_to_buffer from \"{}\": {} bytes per row are no multiple of 256",
                                  t->desc.label, *dst.layout.bytes_per_row));
    }
    auto lc = detail::linear_copy(dst.layout, size, t->desc.format, b->desc.size);
    if (!lc) return e.fail(fmt::format("copy_texture_to_buffer from \"{}\" into \"{}\": {}", t->desc.label, b->desc.label, lc.error()));
    e.buffers.push_back(b);
    const auto texel = texel_bytes(t->desc.format);
    const std::uint64_t offset = dst.layout.offset;
    e.commands.push_back([b, t, src, size, copy = *lc, texel, offset]() {
        if (copy.required == 0) return;
        const auto gf = detail::gl_format(t->desc.format);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b->name);
        detail::copy_rows_state(GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, copy.bytes_per_row, texel, copy.rows_per_image);
        // With a pack buffer bound, the last argument is an offset and the texels go straight into
        // the buffer without waiting for the GPU here. The size before it is the room left after
        // the offset, which lets OpenGL refuse a write past the end.
        glGetTextureSubImage(t->name, static_cast<GLint>(src.mip_level), static_cast<GLint>(src.origin.x),
                             static_cast<GLint>(src.origin.y), static_cast<GLint>(src.origin.z),
                             static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                             static_cast<GLsizei>(size.depth_or_array_layers), gf.format, gf.type,
                             static_cast<GLsizei>(b->desc.size - offset),
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset)));
        detail::copy_rows_state(GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, 0, 0, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    });
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent3d size) {
    auto& e = *s_;
    if (!encoder_ready(e, "copy_texture_to_texture")) return;
    if (auto why = detail::check_texture_region(src, size, TextureUsage::CopySrc)) {
        return e.fail(fmt::format("copy_texture_to_texture: source: {}", *why));
    }
    if (auto why = detail::check_texture_region(dst, size, TextureUsage::CopyDst)) {
        return e.fail(fmt::format("copy_texture_to_texture: destination: {}", *why));
    }
    const auto& a = Access::state(src.texture);
    const auto& b = Access::state(dst.texture);
    // The texels are copied bit for bit without conversion, so the two formats have to be view
    // compatible, though not equal.
    if (!detail::formats_view_compatible(a->desc.format, b->desc.format)) {
        return e.fail(fmt::format("copy_texture_to_texture: \"{}\" and \"{}\" differ in format", a->desc.label, b->desc.label));
    }
    // Two levels of the same texture may be copied to each other; within one level the copy is
    // refused, even between different layers.
    if (a == b && src.mip_level == dst.mip_level) {
        return e.fail(fmt::format("copy_texture_to_texture: \"{}\" is copied into itself", a->desc.label));
    }
    e.commands.push_back([a, b, src, dst, size]() {
        if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
        glCopyImageSubData(a->name, a->target, static_cast<GLint>(src.mip_level), static_cast<GLint>(src.origin.x),
                           static_cast<GLint>(src.origin.y), static_cast<GLint>(src.origin.z), b->name, b->target,
                           static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                           static_cast<GLint>(dst.origin.y), static_cast<GLint>(dst.origin.z),
                           static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                           static_cast<GLsizei>(size.depth_or_array_layers));
    });
}

// Moves the recorded commands into a command buffer and closes the encoder. Errors made while
// recording do not stop it: the buffer carries the invalid mark, and submit refuses it. Finishing
// twice gives an empty, invalid buffer.
CommandBuffer CommandEncoder::finish() {
    auto& e = *s_;
    auto cb = std::make_shared<detail::CommandBufferState>();
    cb->dev = e.dev;
    cb->label = e.label;
    if (e.finished) {
        e.fail("finish: the encoder is finished already");
        cb->invalid = true;
        return Access::wrap<CommandBuffer>(cb);
    }
    // Reported before the invalid flag is copied into the command buffer below.
    if (e.pass_open) e.fail("finish: a pass is still open");
    e.finished = true;
    cb->invalid = e.invalid;
    cb->commands = std::move(e.commands);
    cb->buffers = std::move(e.buffers);
    return Access::wrap<CommandBuffer>(cb);
}

const std::string& CommandBuffer::label() const { return s_->label; }

// ---- the queue ----

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) {
    auto& dev = *s_;
    const auto& b = Access::state(buffer);
    std::string why;
    if (!b) {
        why = "the buffer is missing";
    } else if (!has(b->desc.usage, BufferUsage::CopyDst)) {
        why = fmt::format("buffer \"{}\" is no copy destination", b->desc.label);
    } else if (offset % 4 != 0 || data.size() % 4 != 0) {
        why = fmt::format("buffer \"{}\": offset {} and size {} are not whole words", b->desc.label, offset, data.size());
    } else if (offset > b->desc.size || data.size() > b->desc.size - offset) {
        why = fmt::format("buffer \"{}\" of {} bytes cannot take {} bytes at {}", b->desc.label, b->desc.size,
                          data.size(), offset);
    } else if (b->map_state != MapState::Unmapped) {
        why = fmt::format("buffer \"{}\" is mapped", b->desc.label);
    }
    if (!why.empty()) return dev.validation(fmt::format("write_buffer: {}", why));
    // Empty data is still checked against the buffer, then ends here without touching OpenGL.
    if (data.empty()) return;
    dev.make_current();
    glNamedBufferSubData(b->name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
}

// Like write_buffer this takes effect immediately, ahead of commands that are recorded but not
// submitted. The pitch is taken from the layout, with tight rows when a single row gives none.
void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data, const ImageDataLayout& layout,
                          Extent3d size) {
    auto& dev = *s_;
    if (auto why = detail::check_texture_region(dst, size, TextureUsage::CopyDst)) {
        return dev.validation(fmt::format("write_texture: {}", *why));
    }
    const auto& t = Access::state(dst.texture);
    if (is_depth(t->desc.format)) return dev.validation(fmt::format("write_texture: depth texture \"{}\" cannot be written", t->desc.label));
    auto lc = detail::linear_copy(layout, size, t->desc.format, data.size());
    if (!lc) return dev.validation(fmt::format("write_texture \"{}\" level {}: {}", t->desc.label, dst.mip_level, lc.error()));
    if (lc->required == 0) return;
    dev.make_current();
    detail::copy_rows_state(GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, lc->bytes_per_row, texel_bytes(t->desc.format),
                            lc->rows_per_image);
    // linear_copy has bounded the offset by the length of the data, so this address stays inside
    // the span. The pointer counts as a memory address only because no unpack buffer is bound at
    // this point.
    detail::texture_sub_image(*t, dst, size, data.data() + layout.offset);
    detail::copy_rows_state(GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, 0, 0, 0);
}

SubmissionIndex Queue::submit(CommandBuffer buffer) {
    std::vector<CommandBuffer> v;
    v.push_back(std::move(buffer));
    return submit(std::move(v));
}

// All or nothing: each buffer is checked before the first command runs, so one bad buffer stops
// the whole list. The index returned in that case is that of the last submission that was made,
// and waiting on it waits for earlier work.
SubmissionIndex Queue::submit(std::vector<CommandBuffer> buffers) {
    auto& dev = *s_;
    for (const auto& h : buffers) {
        const auto& cb = Access::state(h);
        std::string why;
        if (!cb) {
            why = "a command buffer is missing";
        } else if (cb->invalid) {
            why = fmt::format("command buffer \"{}\" holds an error", cb->label);
        } else if (cb->submitted) {
            why = fmt::format("command buffer \"{}\" was submitted before", cb->label);
        } else {
            for (const auto& b : cb->buffers) {
                // The mapped state is looked at now and not while recording, so a buffer may be
                // mapped in between as long as it is unmapped again by the time of submission.
                if (b->map_state != MapState::Unmapped) why = fmt::format("buffer \"{}\" is mapped", b->desc.label);
            }
        }
        if (!why.empty()) {
            dev.validation(fmt::format("submit: {}", why));
            return dev.submissions;
        }
    }
    dev.make_current();
    for (const auto& h : buffers) {
        const auto& cb = Access::state(h);
        cb->submitted = true;
        for (const auto& c : cb->commands) c();
        // Dropping the closures and the buffer list releases the resources that were held for the
        // replay, even if the caller keeps the command buffer's handle.
        cb->commands.clear();
        cb->buffers.clear();
    }
    // Issued under the index that is returned next. Indices start at 1, so 0 can stand for no
    // submission.
    dev.mark_issued(dev.submissions + 1);
    return ++dev.submissions;
}

// The counters go up while commands are recorded, not when they run, so work that is never
// submitted is included. A device without state gives zeros.
CommandCounts Device::command_counts() const { return s_ ? s_->counts : CommandCounts{}; }

// Completes the buffer maps whose fence has passed and tells whether the GPU has caught up: true
// when the last fence is done and no map is waiting. With Maintain::Wait it blocks until then or
// until a wait fails; otherwise it only looks.
std::expected<bool, std::string> Device::poll(Maintain how) {
    auto& dev = *s_;
    dev.make_current();
    bool failed = false;
    const GLuint64 timeout = how == Maintain::Wait ? 1'000'000'000ull : 0;
    // The list is taken out of the device and refilled with the entries that are not ready, so
    // finished and cancelled ones fall away without erasing during the loop.
    auto maps = std::move(dev.maps);
    dev.maps.clear();
    std::vector<std::pair<std::shared_ptr<detail::BufferState>, std::function<void(MapResult)>>> done;
    for (auto& m : maps) {
        // Waiting is done in slices of one second, repeated until the fence passes. A failed wait
        // ends the repetition, and since the flag stays set, the remaining fences are tried just
        // once each.
        bool ready = detail::fence_done(m.fence, timeout, failed);
        while (!ready && !failed && how == Maintain::Wait) ready = detail::fence_done(m.fence, timeout, failed);
        auto b = m.buffer.lock();
        // A map counts only if its buffer still exists, is still pending and has the same
        // generation. A buffer that was unmapped and mapped again has a new generation, so the
        // entry of the first request is dropped with its fence and without a callback.
        const bool live = b && b->map_state == MapState::Pending && b->map_generation == m.generation;
        if (!live) {
            glDeleteSync(m.fence);
            continue;
        }
        if (!ready) {
            dev.maps.push_back(m);
            continue;
        }
        glDeleteSync(m.fence);
        // The bytes are copied into the staging memory here, after the fence, so that they include
        // the GPU writes made before it.
        b->staging.resize(b->map_size);
        if (b->map_size > 0) {
            glGetNamedBufferSubData(b->name, static_cast<GLintptr>(b->map_offset), static_cast<GLsizeiptr>(b->map_size),
                                    b->staging.data());
        }
        b->map_state = MapState::Mapped;
        // The callbacks are only collected here. They run after the loop, when the device's list
        // is whole again, so a callback may ask for another map; the result below takes such a new
        // request into account. The shared pointer keeps the buffer alive until its callback has
        // run.
        done.emplace_back(b, std::move(b->pending));
        b->pending = nullptr;
    }
    bool empty = true;
    if (GLsync last = dev.last_fence(); last != nullptr) {
        bool ready = detail::fence_done(last, timeout, failed);
        while (!ready && !failed && how == Maintain::Wait) ready = detail::fence_done(last, timeout, failed);
        empty = ready;
    }
    for (auto& [b, cb] : done) {
        if (cb) cb(MapResult::Success);
    }
    if (failed) return std::unexpected(std::string("waiting for the gpu failed"));
    return empty && dev.maps.empty();
}

std::expected<void, std::string> Device::wait_for_submission(SubmissionIndex index) {
    auto& dev = *s_;
    if (index == 0) return {};
    // The first fence with this index or a later one will do, since work completes in order. With
    // fences for submissions 5 and 8, waiting for 6 waits on 8.
    const auto it = std::find_if(dev.issued.begin(), dev.issued.end(), [&](const auto& f) { return f.first >= index; });
    if (it == dev.issued.end()) {
        // No fence is left for an index that was handed out, which counts as finished. An index
        // above the last submission was never given and is an error; waiting for it could not end.
        if (index > dev.submissions) return std::unexpected(fmt::format("submission {} was never made", index));
        return {};
    }
    dev.make_current();
    bool failed = false;
    // The body is empty because the wait is in the condition; it blocks for up to a second at a
    // time and leaves on success or on failure.
    while (!detail::fence_done(it->second, 1'000'000'000ull, failed) && !failed) {
    }
    if (failed) return std::unexpected(std::string("waiting for the gpu failed"));
    return {};
}

}  // namespace hm::gfx

// Buffers, textures, views, samplers, bind group and pipeline layouts, bind
// groups: their validation and their OpenGL objects.
#include <algorithm>
#include <bit>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "state.hpp"

namespace hm::gfx {
namespace detail {

// A name of 0 means the GL buffer was never made, so there is nothing to free. A map request still
// open at this point is answered with Aborted, so its callback is not dropped silently. That
// callback runs while the state is being destroyed, and before the GL name is gone.
BufferState::~BufferState() {
    if (name == 0) return;
    if (pending) {
        auto cb = std::move(pending);
        cb(MapResult::Aborted);
    }
    // GL deletes names in whichever context is current, so the owning device's context has to be
    // made current first.
    dev->make_current();
    glDeleteBuffers(1, &name);
}

TextureState::~TextureState() {
    if (name == 0) return;
    dev->make_current();
    glDeleteTextures(1, &name);
}

// A view either borrows the texture's own GL name or holds one made by glTextureView, and
// create_view sets owns only for the second. Deleting a borrowed name would destroy the texture
// under its other users. Deleting an owned one leaves the storage to the texture that shares it.
ViewState::~ViewState() {
    if (!owns || name == 0) return;
    texture->dev->make_current();
    glDeleteTextures(1, &name);
}

SamplerState::~SamplerState() {
    if (name == 0) return;
    dev->make_current();
    glDeleteSamplers(1, &name);
}

// Scans the entries in turn and returns a pointer into the layout's own vector, or null if no
// entry has that binding. The pointer is good only as long as the layout lives and its entries are
// left alone.
const BindGroupLayoutEntry* BindGroupLayoutState::find(std::uint32_t binding) const {
    for (const auto& e : entries) {
        if (e.binding == binding) return &e;
    }
    return nullptr;
}

namespace {

GLenum gl_address(AddressMode m) {
    switch (m) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
        case AddressMode::ClampToBorder: return GL_CLAMP_TO_BORDER;
    }
    // Reached only by a value that none of the cases above names.
    return GL_CLAMP_TO_EDGE;
}

// The sample count picks between two targets for D2 and D2Array. Cube ignores it, which holds
// because create_view refuses a cube view of a multisampled texture before it calls this.
GLenum view_target(TextureViewDimension d, bool multisampled) {
    switch (d) {
        case TextureViewDimension::D2: return multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        case TextureViewDimension::D2Array:
            return multisampled ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
        case TextureViewDimension::Cube: return GL_TEXTURE_CUBE_MAP;
    }
    return GL_TEXTURE_2D;
}

const char* binding_kind(const BindingType& t) {
    if (std::holds_alternative<BufferBindingLayout>(t)) return "uniform buffer";
    if (std::holds_alternative<TextureBindingLayout>(t)) return "texture";
    return "sampler";
}

// Whether a view of this format can be bound where the layout wants this
// sample type.
bool sample_type_fits(TextureFormat f, TextureAspect aspect, TextureSampleType t) {
    // True when the view reads depth values. A depth format viewed through the stencil aspect
    // gives false, so it fits Uint alone. The same format viewed with any other aspect fits Depth
    // and UnfilterableFloat. A colour format fits Float and UnfilterableFloat.
    const bool depth = is_depth(f) && aspect != TextureAspect::StencilOnly;
    switch (t) {
        case TextureSampleType::Float: return !is_depth(f);
        // The only views this turns away are stencil views; depth may be read as a float as long
        // as it is not filtered.
        case TextureSampleType::UnfilterableFloat: return !is_depth(f) || depth;
        case TextureSampleType::Depth: return depth;
        case TextureSampleType::Sint: return false;
        case TextureSampleType::Uint: return is_depth(f) && aspect == TextureAspect::StencilOnly;
    }
    return false;
}

}  // namespace
}  // namespace detail

using detail::Access;
using detail::label_text;

// ---- buffers ----

Buffer Device::create_buffer(const BufferDescriptor& desc) {
    auto& dev = *s_;
    // Reports a validation error under the buffer's label and returns an empty handle. All checks
    // come before the GL object is made, so a refused descriptor leaves nothing to free.
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_buffer \"{}\": {}", label_text(desc.label), why));
        return Buffer{};
    };
    if (desc.usage == BufferUsage::None) return fail("no usage");
    if (desc.size > dev.limits.max_buffer_size) {
        return fail(fmt::format("size {} exceeds the limit {}", desc.size, dev.limits.max_buffer_size));
    }
    if (desc.mapped_at_creation && desc.size % 4 != 0) return fail("a buffer mapped at creation needs a size of whole words");
    const auto u = static_cast<std::uint32_t>(desc.usage);
    // The mask strips the two allowed bits, and anything left over is refused. MapRead with
    // CopyDst leaves 0 and passes; adding Uniform leaves that bit and fails. MapWrite is such a
    // leftover too, so a buffer cannot ask for both kinds of mapping.
    if (has(desc.usage, BufferUsage::MapRead) &&
        (u & ~static_cast<std::uint32_t>(BufferUsage::MapRead | BufferUsage::CopyDst)) != 0) {
        return fail("a readable mapped buffer may only be a copy destination besides");
    }
    if (has(desc.usage, BufferUsage::MapWrite) &&
        (u & ~static_cast<std::uint32_t>(BufferUsage::MapWrite | BufferUsage::CopySrc)) != 0) {
        return fail("a writable mapped buffer may only be a copy source besides");
    }
    if (has(desc.usage, BufferUsage::Storage)) return fail("storage buffers are not offered");
    dev.make_current();
    auto b = std::make_shared<detail::BufferState>();
    b->dev = s_;
    b->desc = desc;
    glCreateBuffers(1, &b->name);
    // Rounds up to whole words and to at least 4 bytes, as GL refuses an immutable store of size
    // 0. A size of 0 gives 4, 5 gives 8 and 16 stays 16. The descriptor keeps the size asked for,
    // and range checks go by that one.
    const GLsizeiptr storage = static_cast<GLsizeiptr>(std::max<std::uint64_t>(4, (desc.size + 3) / 4 * 4));
    const GLbitfield in_place = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    // The store is immutable, so its flags settle now what may be done later.
    // GL_DYNAMIC_STORAGE_BIT is what lets unmap write staging bytes with glNamedBufferSubData. The
    // map bits must cover the access asked of glMapNamedBufferRange below, and are given only to
    // buffers mapped at creation.
    glNamedBufferStorage(b->name, storage, nullptr, GL_DYNAMIC_STORAGE_BIT | (desc.mapped_at_creation ? in_place : 0));
    // Null data fills the store with zeros, and a one-byte format suits any length. This has to
    // precede the mapping, because GL refuses to clear a buffer that is mapped without the
    // persistent flag.
    glClearNamedBufferData(b->name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    detail::set_label(GL_BUFFER, b->name, desc.label);
    if (desc.mapped_at_creation) {
        // Mapping at creation is open to any usage, not just MapWrite, so a uniform buffer can be
        // filled this way. The mode is Write, which is what mapped_range_mut asks for.
        b->map_state = MapState::Mapped;
        b->map_mode = MapMode::Write;
        b->map_offset = 0;
        b->map_size = desc.size;
        b->in_place = static_cast<std::uint8_t*>(glMapNamedBufferRange(b->name, 0, storage, in_place));
        // If GL gives no pointer, the caller writes to zeroed memory of the same size instead, and
        // unmap uploads it. The other methods take in_place when it is set and staging otherwise.
        if (!b->in_place) b->staging.assign(desc.size, 0);
    }
    return Access::wrap<Buffer>(b);
}

// These accessors read the shared state directly, so they need a handle that holds one. The empty
// handle from a failed create call does not.
const std::string& Buffer::label() const { return s_->desc.label; }
std::uint64_t Buffer::size() const { return s_->desc.size; }
BufferUsage Buffer::usage() const { return s_->desc.usage; }
MapState Buffer::map_state() const { return s_->map_state; }

void Buffer::map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size,
                       std::function<void(MapResult)> done) {
    auto& b = *s_;
    // Without a size the range runs to the end of the buffer. An offset past the end gives 0 here
    // instead of wrapping round to a huge number, and the range check below then refuses it.
    const std::uint64_t n = size.value_or(offset <= b.desc.size ? b.desc.size - offset : 0);
    // This answer also covers a buffer that is already mapped, not only one whose request is
    // waiting. The callback runs before map_async returns, and no validation error is raised.
    if (b.map_state != MapState::Unmapped) {
        if (done) done(MapResult::AlreadyPending);
        return;
    }
    // The checks run one after another and each overwrites the text, so when several fail the last
    // one is reported.
    std::string why;
    if (mode == MapMode::Read && !has(b.desc.usage, BufferUsage::MapRead)) why = "the buffer cannot be mapped for reading";
    if (mode == MapMode::Write && !has(b.desc.usage, BufferUsage::MapWrite)) why = "the buffer cannot be mapped for writing";
    // The offset must be a multiple of 8, but the length only a multiple of 4: offset 8 with
    // length 12 passes, offset 12 does not.
    if (offset % 8 != 0 || n % 4 != 0) why = "the range is not aligned";
    // Comparing n with what remains after the offset avoids the sum offset + n, which could
    // overflow. The first test guards the subtraction in the second.
    if (offset > b.desc.size || n > b.desc.size - offset) why = "the range lies outside the buffer";
    if (!why.empty()) {
        b.dev->validation(fmt::format("map_async \"{}\": {}", label_text(b.desc.label), why));
        if (done) done(MapResult::ValidationError);
        return;
    }
    b.map_state = MapState::Pending;
    b.map_mode = mode;
    b.map_offset = offset;
    b.map_size = n;
    b.pending = std::move(done);
    // Each accepted request gets a new number, and its queue entry carries it. When unmap cancels
    // a request it leaves the entry in the queue, so the number is what tells a stale entry from
    // the current one.
    ++b.map_generation;
    // The queue entry pairs the request with a fence made now. On return the state is still
    // Pending, and mapped_range gives nothing until it becomes Mapped.
    b.dev->maps.push_back(detail::PendingMap{s_, b.map_generation, b.dev->new_fence()});
}

std::optional<std::span<const std::uint8_t>> Buffer::mapped_range(std::uint64_t offset,
                                                                  std::optional<std::uint64_t> size) const {
    const auto& b = *s_;
    if (b.map_state != MapState::Mapped) return std::nullopt;
    if (offset < b.map_offset) return std::nullopt;
    // Offsets count from the start of the buffer, not of the mapped range. With 64 bytes mapped at
    // 256, asking for 272 gives rel 16 and a default length of 48. Asking for 320 gives rel 64,
    // which is allowed and yields an empty span.
    const std::uint64_t rel = offset - b.map_offset;
    if (rel > b.map_size) return std::nullopt;
    const std::uint64_t n = size.value_or(b.map_size - rel);
    if (n > b.map_size - rel) return std::nullopt;
    // The span points straight into the mapped store or the staging vector, so it must not be used
    // after unmap.
    return std::span<const std::uint8_t>((b.in_place ? b.in_place : b.staging.data()) + rel, n);
}

std::optional<std::span<std::uint8_t>> Buffer::mapped_range_mut(std::uint64_t offset,
                                                                std::optional<std::uint64_t> size) {
    auto& b = *s_;
    if (b.map_state != MapState::Mapped || b.map_mode != MapMode::Write) return std::nullopt;
    // Leaves the range checks to the read-only version and takes only the length from its answer,
    // as that span is of const bytes. The pointer is worked out again below, where the subtraction
    // cannot wrap because an offset before the mapped range has already been refused.
    auto r = std::as_const(*this).mapped_range(offset, size);
    if (!r) return std::nullopt;
    return std::span<std::uint8_t>((b.in_place ? b.in_place : b.staging.data()) + (offset - b.map_offset), r->size());
}

void Buffer::unmap() {
    auto& b = *s_;
    if (b.map_state == MapState::Pending) {
        // The state is reset and the callback moved out before it is called, so the callback finds
        // an unmapped buffer and may call map_async again. Clearing pending or the state
        // afterwards would wipe out that new request.
        b.map_state = MapState::Unmapped;
        if (b.pending) {
            auto cb = std::move(b.pending);
            // A moved-from std::function is left in an unspecified state, so it is emptied
            // explicitly. Otherwise the destructor might take it for an open request.
            b.pending = nullptr;
            cb(MapResult::Aborted);
        }
        return;
    }
    if (b.map_state != MapState::Mapped) return;
    if (b.in_place) {
        b.dev->make_current();
        // Ends the mapping that create_buffer set up. GL does not let other commands use the
        // buffer while it is mapped this way, so this must come before its first use.
        glUnmapNamedBuffer(b.name);
        b.in_place = nullptr;
    } else if (b.map_mode == MapMode::Write && !b.staging.empty()) {
        // Staging bytes go back only for a write mapping; after a read mapping they are simply
        // dropped. They land at map_offset, since the staging vector starts at the mapped range
        // and not at the buffer's start.
        b.dev->make_current();
        glNamedBufferSubData(b.name, static_cast<GLintptr>(b.map_offset), static_cast<GLsizeiptr>(b.staging.size()),
                             b.staging.data());
    }
    b.staging.clear();
    // clear alone keeps the memory reserved; this asks for it to be given back.
    b.staging.shrink_to_fit();
    b.map_state = MapState::Unmapped;
}

// ---- textures and views ----

Texture Device::create_texture(const TextureDescriptor& desc) {
    auto& dev = *s_;
    // As in create_buffer, a failure gives a validation error and an empty handle, and the checks
    // are finished before any GL object exists.
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_texture \"{}\": {}", label_text(desc.label), why));
        return Texture{};
    };
    const Extent3d& sz = desc.size;
    if (desc.dimension != TextureDimension::D2) return fail("only two-dimensional textures are offered");
    if (desc.usage == TextureUsage::None) return fail("no usage");
    if (has(desc.usage, TextureUsage::StorageBinding)) return fail("storage textures are not offered");
    if (sz.width == 0 || sz.height == 0 || sz.depth_or_array_layers == 0) return fail("a size of 0");
    if (sz.width > dev.limits.max_texture_dimension_2d || sz.height > dev.limits.max_texture_dimension_2d) {
        return fail(fmt::format("size {} × {} exceeds the limit {}", sz.width, sz.height,
                                dev.limits.max_texture_dimension_2d));
    }
    if (sz.depth_or_array_layers > dev.limits.max_texture_array_layers) return fail("too many layers");
    if (desc.mip_level_count == 0 || desc.mip_level_count > detail::full_mip_chain(sz.width, sz.height)) {
        return fail(fmt::format("{} mip levels for a size of {} × {}", desc.mip_level_count, sz.width, sz.height));
    }
    const auto caps = dev.adapter->capabilities[desc.format];
    if (desc.sample_count != 1) {
        // Four samples need only the format's own support. Any other count, such as 8, also needs
        // the AdapterSpecificFormatFeatures feature on the device.
        const bool standard = desc.sample_count == 4;
        // The count is cast straight to a flag, so it has to be a single bit first: 6 would stand
        // for two flags at once. This test also refuses a sample count of 0.
        const bool offered = std::has_single_bit(desc.sample_count) && desc.sample_count <= 16 &&
                             has(caps.sample_counts, static_cast<SampleCounts>(desc.sample_count));
        if (!offered || (!standard && !has(dev.features, Features::AdapterSpecificFormatFeatures))) {
            return fail(fmt::format("{} samples are not offered for {}", desc.sample_count, format_name(desc.format)));
        }
        // The multisample storage call below takes neither a level count nor a layer count, so the
        // descriptor must not ask for more than one of either.
        if (desc.mip_level_count != 1 || !has(desc.usage, TextureUsage::RenderAttachment) ||
            sz.depth_or_array_layers != 1) {
            return fail("a multisampled texture needs one level, one layer and render-attachment use");
        }
        if (has(desc.usage, TextureUsage::CopySrc) || has(desc.usage, TextureUsage::CopyDst)) {
            return fail("a multisampled texture cannot be copied");
        }
    }
    // Compatibility is settled here once, so create_view only needs to look for a format in this
    // list.
    for (auto f : desc.view_formats) {
        if (!detail::formats_view_compatible(f, desc.format)) {
            return fail(fmt::format("view format {} does not fit {}", format_name(f), format_name(desc.format)));
        }
    }
    dev.make_current();
    auto t = std::make_shared<detail::TextureState>();
    t->dev = s_;
    t->desc = desc;
    const auto gf = detail::gl_format(desc.format);
    // Six layers meant for a cube are also stored as a plain 2-D array; the cube target appears
    // only on a view. With a single layer the target is GL_TEXTURE_2D, so an array view of it
    // needs a GL name of its own.
    const bool array = sz.depth_or_array_layers > 1;
    const auto w = static_cast<GLsizei>(sz.width), h = static_cast<GLsizei>(sz.height);
    if (desc.sample_count > 1) {
        t->target = GL_TEXTURE_2D_MULTISAMPLE;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage2DMultisample(t->name, static_cast<GLsizei>(desc.sample_count), gf.internal, w, h, GL_TRUE);
    } else if (array) {
        t->target = GL_TEXTURE_2D_ARRAY;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage3D(t->name, static_cast<GLsizei>(desc.mip_level_count), gf.internal, w, h,
                           static_cast<GLsizei>(sz.depth_or_array_layers));
    } else {
        t->target = GL_TEXTURE_2D;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage2D(t->name, static_cast<GLsizei>(desc.mip_level_count), gf.internal, w, h);
    }
    // New textures read as zeros.
    for (std::uint32_t level = 0; level < desc.mip_level_count; ++level) {
        // Fresh storage has undefined contents. Null data clears the whole level, with all its
        // layers, to zeros.
        glClearTexImage(t->name, static_cast<GLint>(level), gf.format, gf.type, nullptr);
    }
    if (t->target != GL_TEXTURE_2D_MULTISAMPLE) {
        // Levels count from 0, so 5 levels give a maximum of 4. Multisampled textures are left
        // out, having been held to one level above.
        glTextureParameteri(t->name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.mip_level_count - 1));
    }
    detail::set_label(GL_TEXTURE, t->name, desc.label);
    return Access::wrap<Texture>(t);
}

const TextureDescriptor& Texture::descriptor() const { return s_->desc; }

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
    auto& t = *s_;
    auto& dev = *t.dev;
    // A refused view is still safe to drop: the state below starts without a GL name of its own,
    // and its destructor deletes nothing unless owns is set.
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_view of \"{}\": {}", label_text(t.desc.label), why));
        return TextureView{};
    };
    auto v = std::make_shared<detail::ViewState>();
    v->texture = s_;
    v->format = desc.format.value_or(t.desc.format);
    const std::uint32_t layers = t.desc.size.depth_or_array_layers;
    // Without a dimension, one layer gives a 2-D view and more give an array view. Even a texture
    // of six layers becomes an array, so a cube has to be asked for by name.
    v->dimension = desc.dimension.value_or(layers == 1 ? TextureViewDimension::D2 : TextureViewDimension::D2Array);
    v->aspect = desc.aspect;
    v->base_mip = desc.base_mip_level;
    // This must come before the count is worked out, or the subtraction below could wrap. With 5
    // levels and a base of 2 the default count is 3, and asking for 4 is refused.
    if (v->base_mip >= t.desc.mip_level_count) return fail("the first level lies past the texture's levels");
    v->mip_count = desc.mip_level_count.value_or(t.desc.mip_level_count - v->base_mip);
    if (v->mip_count == 0 || v->mip_count > t.desc.mip_level_count - v->base_mip) return fail("the levels lie outside the texture");
    v->base_layer = desc.base_array_layer;
    if (v->base_layer >= layers) return fail("the first layer lies past the texture's layers");
    // The default depends on the dimension. For six layers and a base of 2, D2 takes 1 and D2Array
    // takes the remaining 4. Cube takes 6, which the range check then refuses because only 4 are
    // left.
    const std::uint32_t default_layers = v->dimension == TextureViewDimension::D2     ? 1
                                         : v->dimension == TextureViewDimension::Cube ? 6
                                                                                       : layers - v->base_layer;
    v->layer_count = desc.array_layer_count.value_or(default_layers);
    if (v->layer_count == 0 || v->layer_count > layers - v->base_layer) return fail("the layers lie outside the texture");
    if (v->dimension == TextureViewDimension::D2 && v->layer_count != 1) return fail("a 2-D view holds one layer");
    if (v->dimension == TextureViewDimension::Cube) {
        if (v->layer_count != 6) return fail("a cube view holds six layers");
        if (t.desc.size.width != t.desc.size.height) return fail("a cube view needs square layers");
        if (t.desc.sample_count != 1) return fail("a cube view cannot be multisampled");
    }
    if (v->format != t.desc.format &&
        std::find(t.desc.view_formats.begin(), t.desc.view_formats.end(), v->format) == t.desc.view_formats.end()) {
        return fail(fmt::format("format {} is not among the texture's view formats", format_name(v->format)));
    }
    if (desc.aspect != TextureAspect::All && !is_depth(t.desc.format)) return fail("a colour texture has one aspect");
    if (desc.aspect == TextureAspect::StencilOnly && !has_stencil(t.desc.format)) return fail("the texture has no stencil");

    dev.make_current();
    v->target = detail::view_target(v->dimension, t.desc.sample_count > 1);
    // A view that covers the whole texture unchanged can share its GL name. The stencil aspect
    // never can: it needs a texture parameter changed, and on a shared name that would change what
    // the other views read.
    const bool whole = v->target == t.target && v->format == t.desc.format && v->base_mip == 0 &&
                       v->mip_count == t.desc.mip_level_count && v->base_layer == 0 && v->layer_count == layers &&
                       desc.aspect != TextureAspect::StencilOnly;
    if (whole) {
        // The name belongs to the texture, so owns stays unset and the view's own label is not
        // applied to it.
        v->name = t.name;
    } else {
        // glTextureView needs a name that has no target yet. glCreateTextures would fix one at
        // once, so glGenTextures is the right call here.
        glGenTextures(1, &v->name);
        // Inside the new name, levels and layers count from 0 again: level 0 is the texture's
        // base_mip. Code that uses the view's GL name must therefore not add the base a second
        // time. A shared name follows the same rule, as its bases are 0.
        glTextureView(v->name, v->target, t.name, detail::gl_format(v->format).internal, v->base_mip, v->mip_count,
                      v->base_layer, v->layer_count);
        v->owns = true;
        if (desc.aspect == TextureAspect::StencilOnly) {
            // A depth-stencil texture is sampled as depth by default; this switches the view's own
            // name to stencil indices.
            glTextureParameteri(v->name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
        }
        detail::set_label(GL_TEXTURE, v->name, desc.label);
    }
    return Access::wrap<TextureView>(v);
}

// Wraps the same shared state in a new handle, so no GL texture is made or copied.
Texture TextureView::texture() const { return Access::wrap<Texture>(s_->texture); }
TextureFormat TextureView::format() const { return s_->format; }
TextureViewDimension TextureView::dimension() const { return s_->dimension; }
// Width and height are those of the view's first level, not of the whole texture.
std::uint32_t TextureView::width() const { return detail::level_size(s_->texture->desc.size.width, s_->base_mip); }
std::uint32_t TextureView::height() const { return detail::level_size(s_->texture->desc.size.height, s_->base_mip); }

// ---- samplers ----

Sampler Device::create_sampler(const SamplerDescriptor& desc) {
    auto& dev = *s_;
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_sampler \"{}\": {}", label_text(desc.label), why));
        return Sampler{};
    };
    // The comparisons are negated so that NaN fails as well: a comparison with NaN is false, and
    // the negation makes it an error. A minimum of 2 with a maximum of 1 is refused too.
    if (!(desc.lod_min_clamp >= 0.0f) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) return fail("bad level-of-detail clamp");
    if (desc.anisotropy_clamp < 1) return fail("an anisotropy clamp below 1");
    if (desc.anisotropy_clamp > 1 && (desc.mag_filter != FilterMode::Linear || desc.min_filter != FilterMode::Linear ||
                                      desc.mipmap_filter != FilterMode::Linear)) {
        return fail("anisotropic filtering needs linear filters");
    }
    dev.make_current();
    auto s = std::make_shared<detail::SamplerState>();
    s->dev = s_;
    s->desc = desc;
    glCreateSamplers(1, &s->name);
    glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, static_cast<GLint>(detail::gl_address(desc.address_mode_u)));
    glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, static_cast<GLint>(detail::gl_address(desc.address_mode_v)));
    glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, static_cast<GLint>(detail::gl_address(desc.address_mode_w)));
    glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    const bool lin = desc.min_filter == FilterMode::Linear, mip_lin = desc.mipmap_filter == FilterMode::Linear;
    // GL folds the filter within a level and the filter between levels into one value. Linear min
    // with nearest mipmap gives GL_LINEAR_MIPMAP_NEAREST: smooth within a level, but a single
    // level chosen.
    const GLint min = lin ? (mip_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (mip_lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
    glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
    // A clamp above what the adapter offers is lowered without an error: 16 on an adapter with a
    // maximum of 8 becomes 8. The stored descriptor keeps 16.
    glSamplerParameterf(s->name, GL_TEXTURE_MAX_ANISOTROPY,
                        std::min(static_cast<float>(desc.anisotropy_clamp), dev.adapter->max_anisotropy));
    // With a compare function set, a read returns the result of comparing against a reference and
    // not the stored depth. Without one, GL's default of no comparison stays. create_bind_group
    // tells the two kinds apart by this same optional.
    if (desc.compare) {
        glSamplerParameteri(s->name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(s->name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(detail::gl_compare(*desc.compare)));
    }
    if (desc.border_color) {
        // Starts as transparent black, which any value other than the two below keeps. The colour
        // shows only where an address mode is ClampToBorder.
        GLfloat c[4] = {0, 0, 0, 0};
        if (*desc.border_color == BorderColor::OpaqueBlack) c[3] = 1;
        if (*desc.border_color == BorderColor::OpaqueWhite) c[0] = c[1] = c[2] = c[3] = 1;
        glSamplerParameterfv(s->name, GL_TEXTURE_BORDER_COLOR, c);
    }
    detail::set_label(GL_SAMPLER, s->name, desc.label);
    return Access::wrap<Sampler>(s);
}

const std::string& Sampler::label() const { return s_->desc.label; }

// ---- layouts and bind groups ----

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
    auto& dev = *s_;
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_bind_group_layout \"{}\": {}", label_text(desc.label), why));
        return BindGroupLayout{};
    };
    if (desc.entries.size() > dev.limits.max_bindings_per_bind_group) return fail("too many entries");
    auto l = std::make_shared<detail::BindGroupLayoutState>();
    l->dev = s_;
    l->label = desc.label;
    l->entries = desc.entries;
    // Sorting puts equal bindings side by side, so the duplicate check only has to look at the
    // entry before. It also makes the slots independent of the order in which the caller listed
    // the entries.
    std::sort(l->entries.begin(), l->entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    // Each kind has its own slot numbering. Bindings 0 buffer, 1 texture, 2 sampler and 3 texture
    // get slots 0, 0, 0 and 1.
    std::uint32_t textures = 0, buffers = 0, samplers = 0;
    for (std::size_t i = 0; i < l->entries.size(); ++i) {
        const auto& e = l->entries[i];
        if (i > 0 && l->entries[i - 1].binding == e.binding) return fail(fmt::format("binding {} appears twice", e.binding));
        if (e.visibility == ShaderStage::None) return fail(fmt::format("binding {} is visible to no stage", e.binding));
        if (const auto* t = std::get_if<TextureBindingLayout>(&e.type)) {
            // Every branch must push exactly one slot per entry, because create_bind_group reads
            // slot[i] alongside entries[i].
            l->slot.push_back(textures++);
            if (t->multisampled && t->sample_type == TextureSampleType::Float) {
                return fail(fmt::format("binding {}: a multisampled texture is not filterable", e.binding));
            }
            if (t->sampler) {
                // The partner is searched for by binding number, so it may come before or after
                // the texture and the unsorted list serves as well.
                const auto it = std::find_if(desc.entries.begin(), desc.entries.end(),
                                             [&](const auto& s) { return s.binding == *t->sampler; });
                if (it == desc.entries.end() || !std::holds_alternative<SamplerBindingLayout>(it->type)) {
                    return fail(fmt::format("binding {} pairs with binding {}, which is no sampler", e.binding, *t->sampler));
                }
                const auto kind = std::get<SamplerBindingLayout>(it->type).type;
                // The two sides must agree, so this catches a depth texture with an ordinary
                // sampler as well as a comparison sampler with a texture that is not depth.
                if ((kind == SamplerBindingType::Comparison) != (t->sample_type == TextureSampleType::Depth)) {
                    return fail(fmt::format("binding {}: a depth texture pairs with a comparison sampler, and only it",
                                            e.binding));
                }
            }
        } else if (const auto* b = std::get_if<BufferBindingLayout>(&e.type)) {
            l->slot.push_back(buffers++);
            if (b->has_dynamic_offset) ++l->dynamic_count;
        } else {
            l->slot.push_back(samplers++);
        }
    }
    const auto& lim = dev.limits;
    // The counts take in every entry whatever its visibility, so a per-stage limit is applied to
    // the layout as a whole. Ten textures for one stage and ten for another count as 20.
    if (textures > lim.max_sampled_textures_per_shader_stage) return fail("too many textures");
    if (samplers > lim.max_samplers_per_shader_stage) return fail("too many samplers");
    if (buffers > lim.max_uniform_buffers_per_shader_stage) return fail("too many uniform buffers");
    if (l->dynamic_count > lim.max_dynamic_uniform_buffers_per_pipeline_layout) return fail("too many dynamic offsets");
    return Access::wrap<BindGroupLayout>(l);
}

const std::string& BindGroupLayout::label() const { return s_->label; }

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
    auto& dev = *s_;
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_pipeline_layout \"{}\": {}", label_text(desc.label), why));
        return PipelineLayout{};
    };
    if (desc.bind_group_layouts.size() > dev.limits.max_bind_groups) return fail("too many bind groups");
    auto p = std::make_shared<detail::PipelineLayoutState>();
    p->dev = s_;
    p->label = desc.label;
    std::uint32_t textures = 0, buffers = 0, samplers = 0, dynamic = 0;
    // The position in this list becomes the position in groups, so a missing layout is an error
    // and is not skipped, which would shift the later ones.
    for (std::size_t i = 0; i < desc.bind_group_layouts.size(); ++i) {
        const auto& g = Access::state(desc.bind_group_layouts[i]);
        if (!g) return fail(fmt::format("bind group layout {} is missing", i));
        for (const auto& e : g->entries) {
            if (std::holds_alternative<TextureBindingLayout>(e.type)) ++textures;
            if (std::holds_alternative<BufferBindingLayout>(e.type)) ++buffers;
            if (std::holds_alternative<SamplerBindingLayout>(e.type)) ++samplers;
        }
        dynamic += g->dynamic_count;
        p->groups.push_back(g);
    }
    const auto& lim = dev.limits;
    // Each layout passed these limits alone, but the sum may not: with a limit of 16, two groups
    // of 10 textures are each fine and fail together.
    if (textures > lim.max_sampled_textures_per_shader_stage || samplers > lim.max_samplers_per_shader_stage ||
        buffers > lim.max_uniform_buffers_per_shader_stage ||
        dynamic > lim.max_dynamic_uniform_buffers_per_pipeline_layout) {
        return fail("the groups together exceed the per-stage limits");
    }
    return Access::wrap<PipelineLayout>(p);
}

const std::string& PipelineLayout::label() const { return s_->label; }

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) {
    auto& dev = *s_;
    const auto fail = [&](std::string_view why) {
        dev.validation(fmt::format("create_bind_group \"{}\": {}", label_text(desc.label), why));
        return BindGroup{};
    };
    const auto& layout = Access::state(desc.layout);
    if (!layout) return fail("the layout is missing");
    // Equal counts, no duplicates and a match for each layout binding together mean that the two
    // sets are the same. For a layout of 0 and 1, entries 0 and 5 pass the count but fail when
    // binding 1 is looked up.
    if (desc.entries.size() != layout->entries.size()) {
        return fail(fmt::format("{} entries for a layout of {}", desc.entries.size(), layout->entries.size()));
    }
    auto g = std::make_shared<detail::BindGroupState>();
    g->dev = s_;
    g->label = desc.label;
    g->layout = layout;
    // Holds pointers into the caller's descriptor, so it must not outlive this call.
    std::map<std::uint32_t, const BindGroupEntry*> by_binding;
    for (const auto& e : desc.entries) {
        if (!by_binding.emplace(e.binding, &e).second) return fail(fmt::format("binding {} appears twice", e.binding));
    }
    // Walks the layout and not the descriptor, so the resources end up in ascending binding order
    // however the caller listed them.
    for (std::size_t i = 0; i < layout->entries.size(); ++i) {
        const auto& le = layout->entries[i];
        auto it = by_binding.find(le.binding);
        if (it == by_binding.end()) return fail(fmt::format("binding {} is not given", le.binding));
        const auto& res = it->second->resource;
        detail::BoundResource r;
        // Points into the layout's entries, which stay in place because the group holds the layout
        // too.
        r.entry = &le;
        r.slot = layout->slot[i];
        if (const auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
            const auto* bb = std::get_if<BufferBinding>(&res);
            if (bb == nullptr) return fail(fmt::format("binding {} wants a {}", le.binding, detail::binding_kind(le.type)));
            const auto& buf = Access::state(bb->buffer);
            if (!buf) return fail(fmt::format("binding {}: the buffer is missing", le.binding));
            if (!has(buf->desc.usage, BufferUsage::Uniform)) {
                return fail(fmt::format("binding {}: buffer \"{}\" is no uniform buffer", le.binding, buf->desc.label));
            }
            const std::uint64_t size = buf->desc.size;
            // An offset equal to the size gets through here, and the subtractions below then give
            // 0 without wrapping. The resulting empty range is refused by the size check further
            // down.
            if (bb->offset > size) return fail(fmt::format("binding {}: the offset lies past the buffer", le.binding));
            // The default is the rest of the buffer: offset 256 in a buffer of 1024 bytes binds
            // 768. That default is held to the maximum binding size too, so a large buffer may
            // need an explicit size.
            const std::uint64_t n = bb->size.value_or(size - bb->offset);
            if (n > size - bb->offset) return fail(fmt::format("binding {}: the range lies outside the buffer", le.binding));
            if (bb->offset % dev.limits.min_uniform_buffer_offset_alignment != 0) {
                return fail(fmt::format("binding {}: the offset is not aligned", le.binding));
            }
            if (n == 0 || n > dev.limits.max_uniform_buffer_binding_size) {
                return fail(fmt::format("binding {}: a binding size of {}", le.binding, n));
            }
            if (bl->min_binding_size > n) return fail(fmt::format("binding {}: smaller than the layout's minimum", le.binding));
            r.buffer = buf;
            r.offset = bb->offset;
            r.size = n;
        } else if (const auto* tl = std::get_if<TextureBindingLayout>(&le.type)) {
            const auto* tv = std::get_if<TextureView>(&res);
            if (tv == nullptr) return fail(fmt::format("binding {} wants a {}", le.binding, detail::binding_kind(le.type)));
            const auto& view = Access::state(*tv);
            if (!view) return fail(fmt::format("binding {}: the view is missing", le.binding));
            const auto& tex = view->texture->desc;
            if (!has(tex.usage, TextureUsage::TextureBinding)) {
                return fail(fmt::format("binding {}: texture \"{}\" cannot be bound", le.binding, tex.label));
            }
            if (view->dimension != tl->view_dimension) {
                return fail(fmt::format("binding {}: the view's dimension differs from the layout's", le.binding));
            }
            if ((tex.sample_count > 1) != tl->multisampled) {
                return fail(fmt::format("binding {}: the sample count differs from the layout's", le.binding));
            }
            // Goes by the view's format and aspect, not the texture's, so a stencil view of a
            // depth-stencil texture is judged as stencil.
            if (!detail::sample_type_fits(view->format, view->aspect, tl->sample_type)) {
                return fail(fmt::format("binding {}: format {} does not fit the layout's sample type", le.binding,
                                        format_name(view->format)));
            }
            r.view = view;
        } else {
            const auto& sl = std::get<SamplerBindingLayout>(le.type);
            const auto* sp = std::get_if<Sampler>(&res);
            if (sp == nullptr) return fail(fmt::format("binding {} wants a {}", le.binding, detail::binding_kind(le.type)));
            const auto& s = Access::state(*sp);
            if (!s) return fail(fmt::format("binding {}: the sampler is missing", le.binding));
            const bool comparison = s->desc.compare.has_value();
            // A single linear filter, even just the one between mip levels, makes the sampler a
            // filtering one. A filtering layout takes nearest samplers as well, while a
            // non-filtering layout refuses linear ones.
            const bool filtering = s->desc.mag_filter == FilterMode::Linear || s->desc.min_filter == FilterMode::Linear ||
                                   s->desc.mipmap_filter == FilterMode::Linear;
            // A comparison sampler fits only a comparison layout and the other way round; its
            // filters do not matter there.
            if ((sl.type == SamplerBindingType::Comparison) != comparison ||
                (sl.type == SamplerBindingType::NonFiltering && filtering)) {
                return fail(fmt::format("binding {}: sampler \"{}\" is of another kind", le.binding, s->desc.label));
            }
            r.sampler = s;
        }
        g->resources.push_back(std::move(r));
    }
    // Each texture takes its paired sampler along.
    for (auto& r : g->resources) {
        const auto* tl = std::get_if<TextureBindingLayout>(&r.entry->type);
        if (tl == nullptr || !tl->sampler) continue;
        // This needs a pass of its own because the sampler may have a higher binding than the
        // texture and would not have been in the list yet. The layout has already checked that the
        // partner exists and is a sampler. The sampler's own entry keeps it as well.
        for (const auto& s : g->resources) {
            if (s.entry->binding == *tl->sampler) r.sampler = s.sampler;
        }
    }
    return Access::wrap<BindGroup>(g);
}

const std::string& BindGroup::label() const { return s_->label; }

}  // namespace hm::gfx

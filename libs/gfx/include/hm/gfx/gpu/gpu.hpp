// The project's own GPU layer: WebGPU's objects and rules (adapters, a device
// with its queue, buffers with mapping, textures and views, samplers, bind
// groups, GLSL shader modules, render pipelines, command encoders with render
// passes and copies) over OpenGL 4.5 core through EGL. Without a display it
// runs on EGL's devices or its surfaceless platform, which on a machine
// without a GPU is Mesa's llvmpipe.
//
// WebGPU's rules hold where OpenGL's differ: depth runs 0..1 and the origin is
// the top left; new buffers and textures read as zeros; a texture is sampled
// through the sampler that its layout pairs it with; a write, copy or draw
// that does not fit its data is a validation error that names the object and
// what was wrong, and is never carried out. A validation error stops the
// program unless an error scope captures it.
//
// Handles are cheap to copy and share their object; an object lives while a
// handle, a bind group or a recorded command holds it. A device and all that
// it made are used from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hm/gfx/gpu/types.hpp"

namespace hm::gfx {

namespace detail {
struct InstanceState;
struct AdapterState;
struct DeviceCore;
struct BufferState;
struct TextureState;
struct ViewState;
struct SamplerState;
struct BindGroupLayoutState;
struct PipelineLayoutState;
struct BindGroupState;
struct ShaderModuleState;
struct RenderPipelineState;
struct EncoderState;
struct CommandBufferState;
struct Access;
}  // namespace detail

class Device;
class Surface;

class Buffer {
public:
    Buffer() = default;
    explicit operator bool() const { return s_ != nullptr; }
    bool operator==(const Buffer& o) const { return s_ == o.s_; }

    const std::string& label() const;
    std::uint64_t size() const;
    BufferUsage usage() const;
    MapState map_state() const;

    // Asks for the range to be mapped. The callback runs inside a later device
    // poll once the GPU is done with the buffer, or at once when the request
    // is refused (AlreadyPending: a map is pending or in place). size: the
    // rest of the buffer.
    void map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size,
                   std::function<void(MapResult)> done);
    // The mapped bytes of a range inside the mapped one; none when the buffer
    // is not mapped or the range lies outside it.
    std::optional<std::span<const std::uint8_t>> mapped_range(std::uint64_t offset = 0,
                                                              std::optional<std::uint64_t> size = {}) const;
    // Writable only when mapped for writing (or at creation).
    std::optional<std::span<std::uint8_t>> mapped_range_mut(std::uint64_t offset = 0,
                                                            std::optional<std::uint64_t> size = {});
    // Ends a mapping (a pending one completes with Aborted); writes made to a
    // write mapping reach the buffer.
    void unmap();

private:
    friend struct detail::Access;
    std::shared_ptr<detail::BufferState> s_;
};

class TextureView;

class Texture {
public:
    Texture() = default;
    explicit operator bool() const { return s_ != nullptr; }
    bool operator==(const Texture& o) const { return s_ == o.s_; }

    const TextureDescriptor& descriptor() const;
    const std::string& label() const { return descriptor().label; }
    std::uint32_t width() const { return descriptor().size.width; }
    std::uint32_t height() const { return descriptor().size.height; }
    Extent3d size() const { return descriptor().size; }
    std::uint32_t mip_level_count() const { return descriptor().mip_level_count; }
    std::uint32_t sample_count() const { return descriptor().sample_count; }
    TextureFormat format() const { return descriptor().format; }
    TextureUsage usage() const { return descriptor().usage; }

    TextureView create_view(const TextureViewDescriptor& desc = {}) const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::TextureState> s_;
};

class TextureView {
public:
    TextureView() = default;
    explicit operator bool() const { return s_ != nullptr; }
    bool operator==(const TextureView& o) const { return s_ == o.s_; }

    Texture texture() const;
    TextureFormat format() const;
    TextureViewDimension dimension() const;
    // The size of the view's first level.
    std::uint32_t width() const;
    std::uint32_t height() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::ViewState> s_;
};

#define HM_GPU_OPAQUE_HANDLE(Name, State)                            \
    class Name {                                                     \
    public:                                                          \
        Name() = default;                                            \
        explicit operator bool() const { return s_ != nullptr; }     \
        bool operator==(const Name& o) const { return s_ == o.s_; }  \
        const std::string& label() const;                            \
                                                                     \
    private:                                                         \
        friend struct detail::Access;                                \
        std::shared_ptr<detail::State> s_;                           \
    }

HM_GPU_OPAQUE_HANDLE(Sampler, SamplerState);
HM_GPU_OPAQUE_HANDLE(BindGroupLayout, BindGroupLayoutState);
HM_GPU_OPAQUE_HANDLE(PipelineLayout, PipelineLayoutState);
HM_GPU_OPAQUE_HANDLE(BindGroup, BindGroupState);
HM_GPU_OPAQUE_HANDLE(ShaderModule, ShaderModuleState);
HM_GPU_OPAQUE_HANDLE(RenderPipeline, RenderPipelineState);
HM_GPU_OPAQUE_HANDLE(CommandBuffer, CommandBufferState);

#undef HM_GPU_OPAQUE_HANDLE

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};
struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // the rest of the buffer
};
using BindingResource = std::variant<BufferBinding, TextureView, Sampler>;
struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource;
};
struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

// GLSL 4.50 without its #version line. A module holds the stages of one or
// more entry points: the source sees HM_VERTEX or HM_FRAGMENT defined for the
// stage being built, and the entry point's name defined as main. Resources
// are declared with layout(binding = HM_BINDING(group, binding)), which the
// pipeline layout numbers.
struct ShaderModuleDescriptor {
    std::string label;
    std::string source;
};

struct VertexState {
    ShaderModule module;
    std::string entry_point;
    std::vector<VertexBufferLayout> buffers;
};
struct FragmentState {
    ShaderModule module;
    std::string entry_point;
    std::vector<ColorTargetState> targets;
};
struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
};

struct RenderPassColorAttachment {
    TextureView view;
    std::optional<TextureView> resolve_target;
    ColorOps ops;
};
struct RenderPassDepthStencilAttachment {
    TextureView view;
    std::optional<DepthOps> depth_ops;      // none: the depth is left as it is
    std::optional<StencilOps> stencil_ops;  // none: the stencil is left as it is
};
struct RenderPassDescriptor {
    std::string label;
    std::vector<std::optional<RenderPassColorAttachment>> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

struct ImageCopyTexture {
    Texture texture;
    std::uint32_t mip_level = 0;
    Origin3d origin;
    TextureAspect aspect = TextureAspect::All;
};
struct ImageCopyBuffer {
    Buffer buffer;
    ImageDataLayout layout;
};

// One render pass of an encoder; its commands join the encoder when it ends
// (end() or the destructor). The encoder takes no other command meanwhile.
class RenderPass {
public:
    RenderPass(RenderPass&& o) noexcept;
    RenderPass& operator=(RenderPass&&) = delete;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = {});
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                          std::optional<std::uint64_t> size = {});
    // x, y from the top left of the attachments.
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_stencil_reference(std::uint32_t reference);
    void set_blend_constant(const Color& color);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    void end();

    struct Tracked;  // what the pass has set so far, for the checks

private:
    friend class CommandEncoder;
    explicit RenderPass(std::shared_ptr<detail::EncoderState> enc);
    std::shared_ptr<detail::EncoderState> enc_;
    std::unique_ptr<Tracked> t_;
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit operator bool() const { return s_ != nullptr; }

    RenderPass begin_render_pass(const RenderPassDescriptor& desc);
    void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                               std::uint64_t dst_offset, std::uint64_t size);
    void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent3d size);
    void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent3d size);
    void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent3d size);
    // Ends recording; a command buffer with an error in it is refused at submit.
    CommandBuffer finish();

private:
    friend struct detail::Access;
    std::shared_ptr<detail::EncoderState> s_;
};

using SubmissionIndex = std::uint64_t;

class Queue {
public:
    Queue() = default;
    explicit operator bool() const { return s_ != nullptr; }

    // Takes effect before the commands of every later submission.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data);
    void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data, const ImageDataLayout& layout,
                       Extent3d size);
    SubmissionIndex submit(std::vector<CommandBuffer> buffers);
    SubmissionIndex submit(CommandBuffer buffer);

private:
    friend struct detail::Access;
    std::shared_ptr<detail::DeviceCore> s_;
};

// What the passes recorded on a device have asked for since it was made; a
// frame's share is the difference of two readings.
struct CommandCounts {
    std::uint64_t passes = 0;
    std::uint64_t draws = 0;
    std::uint64_t pipelines = 0;    // set_pipeline
    std::uint64_t bind_groups = 0;  // set_bind_group
    std::uint64_t buffers = 0;      // set_vertex_buffer and set_index_buffer
    std::uint64_t state_changes() const { return pipelines + bind_groups + buffers; }
};

struct DeviceDescriptor {
    std::string label;
    Features required_features = Features::None;
    Limits required_limits = webgl2_limits();
};

class Device {
public:
    Device() = default;
    explicit operator bool() const { return s_ != nullptr; }

    const std::string& label() const;
    Features features() const;
    const Limits& limits() const;
    Queue queue() const;

    Buffer create_buffer(const BufferDescriptor& desc);
    Texture create_texture(const TextureDescriptor& desc);
    Sampler create_sampler(const SamplerDescriptor& desc);
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc);
    BindGroup create_bind_group(const BindGroupDescriptor& desc);
    ShaderModule create_shader_module(const ShaderModuleDescriptor& desc);
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc);
    CommandEncoder create_command_encoder(std::string label = {});

    // Runs the completions of finished work (buffer mappings). Wait blocks
    // until everything submitted so far is done. The value says whether the
    // queue is empty; an error when the wait failed.
    std::expected<bool, std::string> poll(Maintain how);
    // Blocks until the work of submission `index` and of all before it is
    // done, leaving later submissions running: a frame can wait for the one
    // before it and keep its own in flight. An error for an index not yet
    // submitted, or when the wait failed.
    std::expected<void, std::string> wait_for_submission(SubmissionIndex index);

    CommandCounts command_counts() const;

    // Errors of the filter's kind raised until the matching pop are captured
    // by the innermost scope (the first one of each scope is kept) instead of
    // stopping the program.
    void push_error_scope(ErrorFilter filter);
    std::optional<GpuError> pop_error_scope();
    // What happens to an error that no scope captures; by default it is
    // logged and the program stops.
    void on_uncaptured_error(std::function<void(const GpuError&)> handler);

private:
    friend struct detail::Access;
    std::shared_ptr<detail::DeviceCore> s_;
};

class Adapter {
public:
    Adapter() = default;
    explicit operator bool() const { return s_ != nullptr; }

    const AdapterInfo& info() const;
    Features features() const;
    // The largest values the adapter supports.
    const Limits& limits() const;
    FormatCapabilities format_capabilities(TextureFormat format) const;
    std::expected<Device, std::string> request_device(const DeviceDescriptor& desc) const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::AdapterState> s_;
};

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    bool force_fallback_adapter = false;
    Surface* compatible_surface = nullptr;
};

class Instance {
public:
    explicit Instance(const InstanceDescriptor& desc = {});
    ~Instance();
    Instance(Instance&&) noexcept;
    Instance& operator=(Instance&&) noexcept;

    // Every usable adapter of the wanted back ends, in a fixed order.
    std::vector<Adapter> enumerate_adapters() const;
    std::expected<Adapter, std::string> request_adapter(const RequestAdapterOptions& options) const;
    const InstanceDescriptor& descriptor() const;

private:
    friend struct detail::Access;
    std::unique_ptr<detail::InstanceState> s_;
};

// Where frames are shown: a window's swap chain, or a stand-in. The window
// layer implements it; the renderer sees only this.
struct SurfaceTexture {
    Texture texture;  // present when the status is Success or Suboptimal
    SurfaceStatus status = SurfaceStatus::Success;
};

class Surface {
public:
    virtual ~Surface() = default;
    virtual bool supports_adapter(const Adapter& adapter) const = 0;
    virtual SurfaceCapabilities capabilities(const Adapter& adapter) const = 0;
    // The layer's proposal for this adapter and size; none when the surface
    // cannot be used with the adapter.
    virtual std::optional<SurfaceConfiguration> default_config(const Adapter& adapter, std::uint32_t width,
                                                               std::uint32_t height) const;
    virtual void configure(const Device& device, const SurfaceConfiguration& config) = 0;
    virtual SurfaceTexture current_texture() = 0;
    virtual void present() = 0;
};

// A window of the platform's window system, as EGL takes it.
struct NativeWindow {
    enum class Kind : std::uint8_t { X11 };
    Kind kind = Kind::X11;
    void* display = nullptr;     // the X11 Display
    std::uintptr_t window = 0;   // the X11 Window
};

// A surface that shows frames in the window through EGL. A device draws only
// into windows of its own display, so the instance gains an adapter on the
// window's display, and only that adapter supports the surface. A frame is
// drawn into a texture of the configured size and copied to the window at
// present, which waits for the display's refresh unless the configuration's
// present mode is one without vertical sync.
std::expected<std::unique_ptr<Surface>, std::string> create_window_surface(Instance& instance,
                                                                          const NativeWindow& window);

}  // namespace hm::gfx

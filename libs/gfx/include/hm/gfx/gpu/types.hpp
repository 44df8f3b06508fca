// The GPU layer's plain records: formats, usages, limits and the descriptors
// from which objects are made, in WebGPU's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace hm::gfx {

// Bit sets over an enum class marked by IsBitFlags: a | b, a & b, has(a, b).
template <class E>
struct IsBitFlags : std::false_type {};
// Only an enum whose IsBitFlags specialisation is true gets the operators below, so combining two
// LoadOp values, say, does not compile. Each specialisation must come before the first use of the
// operators with that enum, or the false primary template is taken.
template <class E>
concept BitFlags = IsBitFlags<E>::value;

template <BitFlags E>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    // A scoped enum has no built-in |, so the work goes through its underlying integer. The result
    // may match no enumerator: CopySrc | CopyDst of TextureUsage is 3.
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <BitFlags E>
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    // The result is again an E, which does not convert to bool; a condition needs has() or a
    // comparison with None.
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
// Whether every bit of b is in a (and b is not empty).
template <BitFlags E>
constexpr bool has(E a, E b) {
    using U = std::underlying_type_t<E>;
    // With a = 7 and b = 6, a & b is 6, which equals b: true. With b = 18 only bit 2 is shared, so
    // the answer is false: one common bit is not enough.
    return static_cast<U>(b) != 0 && (static_cast<U>(a) & static_cast<U>(b)) == static_cast<U>(b);
}

// Back ends by the ids under which the options window lists them.
enum class Backend : std::uint8_t { Vulkan = 1, Metal = 2, Dx12 = 3, Gl = 4, BrowserWebGpu = 5 };
// A short stable name: "vulkan", "metal", "dx12", "gl", "webgpu".
std::string_view backend_short_name(Backend b);

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

enum class TextureFormat : std::uint8_t {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba16Float,
    Depth24PlusStencil8,
    Depth32Float,
};
std::string_view format_name(TextureFormat f);
bool is_srgb(TextureFormat f);
bool is_depth(TextureFormat f);
bool has_stencil(TextureFormat f);
// Bytes of one texel of the colour formats and of Depth32Float; 0 for
// Depth24PlusStencil8, whose bytes cannot be copied.
std::uint32_t texel_bytes(TextureFormat f);

enum class TextureUsage : std::uint32_t {
    None = 0,
    CopySrc = 1,
    CopyDst = 2,
    TextureBinding = 4,
    StorageBinding = 8,
    RenderAttachment = 16,
};
template <>
struct IsBitFlags<TextureUsage> : std::true_type {};
// The bits are numbered apart from TextureUsage: CopySrc is 4 here and 1 there, so raw values must
// not be carried from one enum to the other.
enum class BufferUsage : std::uint32_t {
    None = 0,
    MapRead = 1,
    MapWrite = 2,
    CopySrc = 4,
    CopyDst = 8,
    Index = 16,
    Vertex = 32,
    Uniform = 64,
    Storage = 128,
    Indirect = 256,
};
template <>
struct IsBitFlags<BufferUsage> : std::true_type {};
enum class ShaderStage : std::uint32_t { None = 0, Vertex = 1, Fragment = 2 };
template <>
struct IsBitFlags<ShaderStage> : std::true_type {};
// All is the sum 1 + 2 + 4 + 8, written out by hand.
enum class ColorWrites : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <>
struct IsBitFlags<ColorWrites> : std::true_type {};

enum class Features : std::uint32_t {
    None = 0,
    // The adapter's own per-format capabilities (more sample counts than the
    // standard guarantees) may be used.
    AdapterSpecificFormatFeatures = 1,
};
template <>
struct IsBitFlags<Features> : std::true_type {};

// Sample counts a format can be multisampled at: bit k for 2^k samples.
enum class SampleCounts : std::uint32_t { None = 0, X1 = 1, X2 = 2, X4 = 4, X8 = 8, X16 = 16 };
template <>
struct IsBitFlags<SampleCounts> : std::true_type {};

struct FormatCapabilities {
    TextureUsage usages = TextureUsage::None;
    // Each bit's value equals its sample count, so 4 samples is X4 = 4. A count that is no power
    // of two has no bit of its own: 3 would read as X1 | X2.
    SampleCounts sample_counts = SampleCounts::None;
};

// Most fields are ceilings, where a larger number offers more. min_uniform_buffer_offset_alignment
// runs the other way: a smaller number is the looser one, so code that compares or merges limits
// must treat it in reverse.
struct Limits {
    std::uint32_t max_texture_dimension_1d = 2048;
    std::uint32_t max_texture_dimension_2d = 2048;
    std::uint32_t max_texture_dimension_3d = 256;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bindings_per_bind_group = 1000;
    std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_samplers_per_shader_stage = 16;
    // Zero means a shader stage can bind no storage buffers under these defaults; the same holds
    // for the storage textures below.
    std::uint32_t max_storage_buffers_per_shader_stage = 0;
    std::uint32_t max_storage_textures_per_shader_stage = 0;
    std::uint32_t max_uniform_buffers_per_shader_stage = 11;
    std::uint64_t max_uniform_buffer_binding_size = 16 << 10;
    std::uint32_t max_vertex_buffers = 8;
    std::uint32_t max_vertex_attributes = 16;
    std::uint32_t max_vertex_buffer_array_stride = 255;
    // Offsets into a uniform buffer must be multiples of this. Blocks of 64 bytes that are bound
    // one by one therefore sit 256 bytes apart, at 0, 256, 512.
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    // 256 MiB, or 268,435,456 bytes. The ull suffix makes the shift happen in 64 bits, so a larger
    // figure would not overflow an int first.
    std::uint64_t max_buffer_size = 256ull << 20;
    std::uint32_t max_color_attachments = 8;
    bool operator==(const Limits&) const = default;
};

// The most conservative standard set: what a WebGL 2-class device offers.
Limits webgl2_limits();

struct AdapterInfo {
    std::string name;
    // Backend starts at 1, so a zeroed value would name no back end; the explicit default keeps
    // the field valid.
    Backend backend = Backend::Gl;
    DeviceType device_type = DeviceType::Other;
    std::string driver;
};

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Depth for a D3 texture, layer count for a D2 one. The default of 1 lets {256, 128} stand for
    // a single flat image.
    std::uint32_t depth_or_array_layers = 1;
    bool operator==(const Extent3d&) const = default;
};
struct Origin3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
    // In WebGPU such a buffer can be filled at once even without MapWrite, but it must be unmapped
    // before the GPU uses it.
    bool mapped_at_creation = false;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class TextureViewDimension : std::uint8_t { D2, D2Array, Cube };
enum class TextureAspect : std::uint8_t { All, StencilOnly, DepthOnly };

struct TextureDescriptor {
    std::string label;
    Extent3d size;
    // 1 means the base level alone. A full chain for 256 × 128 has 9 levels, since the larger side
    // halves from 256 down to 1.
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage = TextureUsage::None;
    // Formats other than its own in which the texture may be viewed, such as the sRGB twin of a
    // Unorm format. They have to be named at creation, before any view is made.
    std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
    std::string label;
    std::optional<TextureFormat> format;             // the texture's
    // Cube is not among the inferred values, so a cube view has to ask for it explicitly.
    std::optional<TextureViewDimension> dimension;  // D2 for one layer, else D2Array
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    // For a texture of 9 levels and a base_mip_level of 2, an empty count covers levels 2 to 8,
    // seven in all.
    std::optional<std::uint32_t> mip_level_count;  // the rest
    std::uint32_t base_array_layer = 0;
    std::optional<std::uint32_t> array_layer_count;  // the rest
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class BorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    // Far above the last level of any real texture (2048 texels a side gives levels 0 to 11), so
    // by default the upper clamp cuts nothing off.
    float lod_max_clamp = 32.0f;
    // When set, the sampler compares a reference with the stored depth and returns the outcome of
    // the test; it then belongs in a binding of type Comparison.
    std::optional<CompareFunction> compare;
    std::uint16_t anisotropy_clamp = 1;
    // Matters only where an address mode is ClampToBorder.
    std::optional<BorderColor> border_color;
};

// Bind group layouts.
struct BufferBindingLayout {  // a uniform buffer
    // The offset is then given when the group is bound, so one group can serve many draws from one
    // large buffer. It must obey min_uniform_buffer_offset_alignment.
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;  // 0: any
};
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    bool multisampled = false;
    // GLSL samples a texture through one sampler bound with it: the binding of
    // that sampler in the same group. None: the shader only fetches texels.
    std::optional<std::uint32_t> sampler;
};
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
struct SamplerBindingLayout {
    SamplerBindingType type = SamplerBindingType::Filtering;
};
using BindingType = std::variant<BufferBindingLayout, TextureBindingLayout, SamplerBindingLayout>;

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::None;
    // A default-made entry holds a BufferBindingLayout, the variant's first alternative;
    // reordering the alternatives would change that without an error.
    BindingType type;
};

// Vertex input.
enum class VertexFormat : std::uint8_t {
    // The 8-bit and 16-bit formats have two or four components, never three, so a three-byte
    // colour needs an x4 format and a padding byte.
    Uint8x2, Uint8x4, Sint8x2, Sint8x4, Unorm8x2, Unorm8x4, Snorm8x2, Snorm8x4,
    Uint16x2, Uint16x4, Sint16x2, Sint16x4, Unorm16x2, Unorm16x4, Snorm16x2, Snorm16x4,
    Float32, Float32x2, Float32x3, Float32x4,
    Uint32, Uint32x2, Uint32x3, Uint32x4, Sint32, Sint32x2, Sint32x3, Sint32x4,
};
std::uint32_t vertex_format_size(VertexFormat f);

enum class VertexStepMode : std::uint8_t { Vertex, Instance };
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};
// For a Float32x3 position at offset 0 and a Unorm8x4 colour at offset 12, the stride is 12 + 4 =
// 16. Attribute offsets count from the start of each element, not of the buffer.
struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t {
    Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
    SrcAlphaSaturated, Constant, OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
// The result is source × src_factor + destination × dst_factor under Add, so the defaults simply
// replace the destination. With SrcAlpha and OneMinusSrcAlpha, a source of 1.0 at alpha 0.25 over
// 0.2 gives 0.25 + 0.15 = 0.4.
struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};
struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    // Empty turns blending off: the shader's output is written as it is, subject to write_mask.
    std::optional<BlendState> blend;
    ColorWrites write_mask = ColorWrites::All;
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class Face : std::uint8_t { Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line, Point };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    // Of use only to the strip topologies, where the highest index of the format (0xFFFF for
    // Uint16) ends one strip and starts the next.
    std::optional<IndexFormat> strip_index_format;
    FrontFace front_face = FrontFace::Ccw;
    std::optional<Face> cull_mode;
    bool unclipped_depth = false;
    PolygonMode polygon_mode = PolygonMode::Fill;
    bool conservative = false;
};

enum class StencilOperation : std::uint8_t {
    Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp, IncrementWrap, DecrementWrap,
};
// One operation runs per sample: fail_op if the stencil test fails, depth_fail_op if it passes but
// the depth test fails, pass_op if both pass.
struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
};
struct StencilState {
    StencilFaceState front;
    StencilFaceState back;
    // Both masks start at 0, which leaves the stencil inert: a compare of Equal sees 0 == 0 and
    // passes, and Replace changes no stored bit. Using the stencil means setting the masks as well
    // as the faces.
    std::uint32_t read_mask = 0;
    std::uint32_t write_mask = 0;
};
struct DepthBiasState {
    std::int32_t constant = 0;
    float slope_scale = 0.0f;
    float clamp = 0.0f;
};
struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth24PlusStencil8;
    bool depth_write_enabled = false;
    // Together with depth writes off, Always makes the depth buffer neither reject nor record
    // anything until the caller changes both.
    CompareFunction depth_compare = CompareFunction::Always;
    StencilState stencil;
    DepthBiasState bias;
};
struct MultisampleState {
    std::uint32_t count = 1;
    // Bit k lets sample k be written; all ones keeps every sample whatever the count.
    std::uint64_t mask = ~0ull;
    bool alpha_to_coverage_enabled = false;
};

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };
struct Color {
    // Doubles hold every 32-bit integer exactly, so the same record can also clear integer
    // formats.
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};
struct ColorOps {
    LoadOp load = LoadOp::Clear;
    Color clear_value;
    StoreOp store = StoreOp::Store;
};
struct DepthOps {
    LoadOp load = LoadOp::Clear;
    // 1.0 is the far end of the depth range, fitting Less and LessEqual; a reversed depth range
    // needs 0.0 here.
    float clear_value = 1.0f;
    StoreOp store = StoreOp::Store;
};
struct StencilOps {
    LoadOp load = LoadOp::Clear;
    std::uint32_t clear_value = 0;
    StoreOp store = StoreOp::Store;
};

struct ImageDataLayout {
    std::uint64_t offset = 0;
    // Row y of layer z starts at offset + (z × rows_per_image + y) × bytes_per_row. With 512 bytes
    // a row, 64 rows an image and offset 0, row 3 of layer 2 starts at 131 × 512 = 67,072.
    std::optional<std::uint32_t> bytes_per_row;   // needed for more than one row
    std::optional<std::uint32_t> rows_per_image;  // needed for more than one layer
};

enum class MapMode : std::uint8_t { Read, Write };
enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };
enum class MapResult : std::uint8_t { Success, AlreadyPending, ValidationError, Aborted, DeviceLost };
std::string_view map_result_name(MapResult r);

enum class Maintain : std::uint8_t { Poll, Wait };

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };
// The filter enum doubles as the error's kind, so a caught error can be matched directly against
// the filter that was asked for.
struct GpuError {
    ErrorFilter kind = ErrorFilter::Validation;
    std::string message;
};

// Surfaces.
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
std::string_view surface_status_name(SurfaceStatus s);
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceConfiguration {
    TextureUsage usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    // Width and height start at 1 because a surface cannot be configured with an empty area; a
    // minimised window of size 0 needs handling before this point.
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::AutoVsync;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::uint32_t desired_maximum_frame_latency = 2;
    std::vector<TextureFormat> view_formats;
};
// Order counts in formats and alpha_modes, as the default configuration takes the first of each.
struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    TextureUsage usages = TextureUsage::None;
};

// What the surface proposes for an adapter: its first format, vertical sync,
// its first alpha mode, render-attachment use; none without any format.
std::optional<SurfaceConfiguration> default_surface_configuration(const SurfaceCapabilities& caps,
                                                                  std::uint32_t width, std::uint32_t height);

// Instance settings, from the layer's own environment variables:
// HM_GPU_BACKENDS (a comma list of short back-end names; default: all) and
// HM_GPU_DEBUG (1: the driver's debug messages are logged and checked).
struct InstanceDescriptor {
    std::vector<Backend> backends{Backend::Gl};
    bool debug = false;
};
InstanceDescriptor instance_descriptor_from_env();

}  // namespace hm::gfx

#pragma once
// The GPU device layer: the shape of WebGPU (namespace wgpu) plus a graphics
// context that owns GPU objects and names them by handle. This build is
// headless: it reaches no GPU, hands out one placeholder object, finds nothing
// behind any handle and never reports a resized swap chain.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/allocator.hpp"
#include "base/error.hpp"

namespace gpu_stub {

namespace wgpu {

// ---- Enumerations -------------------------------------------------------------
// The numbering is the layer's own; every one starts at 0 in declared order.

enum class FrontFace : std::uint32_t { ccw = 0, cw = 1 };

enum class CullMode : std::uint32_t { none = 0, front = 1, back = 2 };

enum class PrimitiveTopology : std::uint32_t {
    point_list = 0,
    line_list = 1,
    line_strip = 2,
    triangle_list = 3,
    triangle_strip = 4,
};

enum class IndexFormat : std::uint32_t { undef = 0, uint16 = 1, uint32 = 2 };

enum class CompareFunction : std::uint32_t {
    undef = 0,
    never = 1,
    less = 2,
    less_equal = 3,
    greater = 4,
    greater_equal = 5,
    equal = 6,
    not_equal = 7,
    always = 8,
};

enum class StencilOp : std::uint32_t {
    keep = 0,
    zero = 1,
    replace = 2,
    invert = 3,
    increment_clamp = 4,
    decrement_clamp = 5,
    increment_wrap = 6,
    decrement_wrap = 7,
};

enum class VertexStepMode : std::uint32_t { vertex = 0, instance = 1 };

enum class LoadOp : std::uint32_t { undef = 0, clear = 1, load = 2 };

enum class StoreOp : std::uint32_t { undef = 0, store = 1, discard = 2 };

enum class BlendOperation : std::uint32_t {
    add = 0,
    subtract = 1,
    reverse_subtract = 2,
    min = 3,
    max = 4,
};

enum class BlendFactor : std::uint32_t {
    zero = 0,
    one = 1,
    src = 2,
    one_minus_src = 3,
    src_alpha = 4,
    one_minus_src_alpha = 5,
    dst = 6,
    one_minus_dst = 7,
    dst_alpha = 8,
    one_minus_dst_alpha = 9,
    src_alpha_saturated = 10,
    constant = 11,
    one_minus_constant = 12,
};

enum class TextureDimension : std::uint32_t { undef = 0, tdim_1d = 1, tdim_2d = 2, tdim_3d = 3 };

enum class TextureViewDimension : std::uint32_t {
    undef = 0,
    tvdim_1d = 1,
    tvdim_2d = 2,
    tvdim_2d_array = 3,
    tvdim_cube = 4,
    tvdim_cube_array = 5,
    tvdim_3d = 6,
};

enum class TextureAspect : std::uint32_t { all = 0, stencil_only = 1, depth_only = 2 };

// `float_`: the member WebGPU calls "float", a keyword here.
enum class TextureSampleType : std::uint32_t {
    undef = 0,
    float_ = 1,
    unfilterable_float = 2,
    depth = 3,
    sint = 4,
    uint = 5,
};

enum class SamplerBindingType : std::uint32_t {
    undef = 0,
    filtering = 1,
    non_filtering = 2,
    comparison = 3,
};

enum class BufferBindingType : std::uint32_t {
    undef = 0,
    uniform = 1,
    storage = 2,
    read_only_storage = 3,
};

enum class StorageTextureAccess : std::uint32_t {
    undef = 0,
    write_only = 1,
    read_only = 2,
    read_write = 3,
};

enum class PresentMode : std::uint32_t {
    undef = 0,
    immediate = 1,
    mailbox = 2,
    fifo = 3,
    fifo_relaxed = 4,
};

enum class VertexFormat : std::uint32_t {
    undef = 0,
    uint8x2 = 1,
    uint8x4 = 2,
    sint8x2 = 3,
    sint8x4 = 4,
    unorm8x2 = 5,
    unorm8x4 = 6,
    snorm8x2 = 7,
    snorm8x4 = 8,
    uint16x2 = 9,
    uint16x4 = 10,
    sint16x2 = 11,
    sint16x4 = 12,
    unorm16x2 = 13,
    unorm16x4 = 14,
    snorm16x2 = 15,
    snorm16x4 = 16,
    float16x2 = 17,
    float16x4 = 18,
    float32 = 19,
    float32x2 = 20,
    float32x3 = 21,
    float32x4 = 22,
    uint32 = 23,
    uint32x2 = 24,
    uint32x3 = 25,
    uint32x4 = 26,
    sint32 = 27,
    sint32x2 = 28,
    sint32x3 = 29,
    sint32x4 = 30,
};

enum class TextureFormat : std::uint32_t {
    undef = 0,
    r8_unorm = 1,
    r8_snorm = 2,
    r8_uint = 3,
    r8_sint = 4,
    r16_uint = 5,
    r16_sint = 6,
    r16_float = 7,
    rg8_unorm = 8,
    rg8_snorm = 9,
    rg8_uint = 10,
    rg8_sint = 11,
    r32_float = 12,
    r32_uint = 13,
    r32_sint = 14,
    rg16_uint = 15,
    rg16_sint = 16,
    rg16_float = 17,
    rgba8_unorm = 18,
    rgba8_snorm = 19,
    rgba8_uint = 20,
    rgba8_sint = 21,
    bgra8_unorm = 22,
    bgra8_snorm = 23,
    rgba16_float = 24,
    rgba32_float = 25,
    depth16_unorm = 26,
    depth24_plus = 27,
    depth32_float = 28,
    depth24_plus_stencil8 = 29,
    depth32_float_stencil8 = 30,
    stencil8 = 31,
    bc1_rgba_unorm = 32,
    bc2_rgba_unorm = 33,
    bc3_rgba_unorm = 34,
    bc4_r_unorm = 35,
    bc5_rg_unorm = 36,
    bc7_rgba_unorm = 37,
    etc2_rgb8_unorm = 38,
    etc2_rgb8a1_unorm = 39,
    eac_r11_unorm = 40,
    eac_rg11_unorm = 41,
    rgba8_srgb = 42,
    bgra8_srgb = 43,
};

// ---- Flag sets ------------------------------------------------------------------
// Bit values are WebGPU's; a set is any bitwise or of them.

enum class ShaderStage : std::uint32_t {
    none = 0,
    vertex = 0x1,
    fragment = 0x2,
    compute = 0x4,
};

enum class BufferUsage : std::uint32_t {
    none = 0,
    map_read = 0x1,
    map_write = 0x2,
    copy_src = 0x4,
    copy_dst = 0x8,
    index = 0x10,
    vertex = 0x20,
    uniform = 0x40,
    storage = 0x80,
    indirect = 0x100,
    query_resolve = 0x200,
};

enum class TextureUsage : std::uint32_t {
    none = 0,
    copy_src = 0x1,
    copy_dst = 0x2,
    texture_binding = 0x4,
    storage_binding = 0x8,
    render_attachment = 0x10,
};

enum class ColorWriteMask : std::uint32_t {
    none = 0,
    red = 0x1,
    green = 0x2,
    blue = 0x4,
    alpha = 0x8,
    all = 0xF,
};

constexpr ShaderStage operator|(ShaderStage a, ShaderStage b) noexcept {
    return ShaderStage{std::to_underlying(a) | std::to_underlying(b)};
}
constexpr BufferUsage operator|(BufferUsage a, BufferUsage b) noexcept {
    return BufferUsage{std::to_underlying(a) | std::to_underlying(b)};
}
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) noexcept {
    return TextureUsage{std::to_underlying(a) | std::to_underlying(b)};
}
constexpr ColorWriteMask operator|(ColorWriteMask a, ColorWriteMask b) noexcept {
    return ColorWriteMask{std::to_underlying(a) | std::to_underlying(b)};
}

// ---- Opaque object kinds ----------------------------------------------------------
// One pointer each, null meaning absent. Nothing ever reads through `ptr`;
// every operation accepts an absent object.

struct CommandEncoderDescriptor;
struct CommandBufferDescriptor;
struct ComputePassDescriptor;
struct RenderPassDescriptor;

struct QuerySet {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct PipelineLayout {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct Buffer {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct ComputePipeline {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct RenderPipeline {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct BindGroup {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

struct TextureView {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    void release() const noexcept;
};

struct ShaderModule {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    void release() const noexcept;
};

struct CommandBuffer {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    void release() const noexcept;
};

struct ComputePassEncoder {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    void setPipeline(ComputePipeline pipeline) const noexcept;
    // One dynamic offset per dynamic binding of the group's layout.
    void setBindGroup(std::uint32_t group_index, BindGroup group,
                      std::span<const std::uint32_t> dynamic_offsets) const noexcept;
    void dispatchWorkgroups(std::uint32_t workgroup_count_x, std::uint32_t workgroup_count_y,
                            std::uint32_t workgroup_count_z) const noexcept;
    void end() const noexcept;
    void release() const noexcept;
};

struct RenderPassEncoder {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    void setPipeline(RenderPipeline pipeline) const noexcept;
    void setBindGroup(std::uint32_t group_index, BindGroup group,
                      std::span<const std::uint32_t> dynamic_offsets) const noexcept;
    // Binds `size` bytes of `buffer` from `offset` on to the vertex-buffer slot.
    void setVertexBuffer(std::uint32_t slot, Buffer buffer, std::uint64_t offset,
                         std::uint64_t size) const noexcept;
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
              std::uint32_t first_instance) const noexcept;
    void end() const noexcept;
    void release() const noexcept;
};

struct CommandEncoder {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    // Null descriptors are absent.
    ComputePassEncoder beginComputePass(const ComputePassDescriptor* desc) const noexcept;
    RenderPassEncoder beginRenderPass(const RenderPassDescriptor& desc) const noexcept;
    CommandBuffer finish(const CommandBufferDescriptor* desc) const noexcept;
    void release() const noexcept;
};

struct Device {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    CommandEncoder createCommandEncoder(const CommandEncoderDescriptor* desc) const noexcept;
};

struct Queue {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    // Copies the records' bytes, in list order, into `buffer` from byte
    // `offset` on. The bytes are taken during the call: the caller may free
    // or reuse `data` as soon as it returns.
    template <class T, std::size_t Extent = std::dynamic_extent>
    void writeBuffer(Buffer buffer, std::uint64_t offset, std::span<const T, Extent> data) const noexcept {
        static_assert(std::is_trivially_copyable_v<T>, "only plain records travel to the GPU");
        writeBufferBytes(buffer, offset, std::as_bytes(data));
    }

private:
    // The one definition behind every record type.
    void writeBufferBytes(Buffer buffer, std::uint64_t offset, std::span<const std::byte> bytes) const noexcept;
};

struct SwapChain {
    void* ptr = nullptr;
    explicit operator bool() const noexcept { return ptr != nullptr; }

    // The view of the image to render into this frame; the caller releases it.
    TextureView getCurrentTextureView() const noexcept;
};

static_assert(sizeof(QuerySet) == sizeof(void*) && sizeof(PipelineLayout) == sizeof(void*));
static_assert(sizeof(Buffer) == sizeof(void*) && sizeof(ComputePipeline) == sizeof(void*));
static_assert(sizeof(RenderPipeline) == sizeof(void*) && sizeof(BindGroup) == sizeof(void*));
static_assert(sizeof(TextureView) == sizeof(void*) && sizeof(ShaderModule) == sizeof(void*));
static_assert(sizeof(CommandBuffer) == sizeof(void*) && sizeof(ComputePassEncoder) == sizeof(void*));
static_assert(sizeof(RenderPassEncoder) == sizeof(void*) && sizeof(CommandEncoder) == sizeof(void*));
static_assert(sizeof(Device) == sizeof(void*) && sizeof(Queue) == sizeof(void*));
static_assert(sizeof(SwapChain) == sizeof(void*));

// ---- Records --------------------------------------------------------------------
// Texts are zero-terminated UTF-8 by reference, a null label meaning absent.
// A list is a count beside a pointer to its first element. Everything a
// record refers to stays the caller's and is read, if at all, during the call.

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

struct Extent3D {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth_or_array_layers = 0;
};

struct CommandEncoderDescriptor {
    const char* label = nullptr;
};

struct CommandBufferDescriptor {
    const char* label = nullptr;
};

struct ComputePassTimestampWrite {
    QuerySet query_set = {};
    std::uint32_t beginning_of_pass_write_index = 0;
    std::uint32_t end_of_pass_write_index = 0;
};

struct ComputePassDescriptor {
    const char* label = nullptr;
    std::uint64_t timestamp_write_count = 0;
    const ComputePassTimestampWrite* timestamp_writes = nullptr;
};

struct BufferDescriptor {
    const char* label = nullptr;
    BufferUsage usage = BufferUsage::none;
    std::uint64_t size = 0;
    bool mapped_at_creation = false;
};

struct TextureDescriptor {
    const char* label = nullptr;
    TextureUsage usage = TextureUsage::none;
    TextureDimension dimension = TextureDimension::undef;
    Extent3D size = {};
    TextureFormat format = TextureFormat::undef;
    std::uint32_t mip_level_count = 0;
    std::uint32_t sample_count = 0;
    std::uint64_t view_format_count = 0;
    const TextureFormat* view_formats = nullptr;
};

struct TextureViewDescriptor {
    const char* label = nullptr;
    TextureFormat format = TextureFormat::undef;
    TextureViewDimension dimension = TextureViewDimension::undef;
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 0;  // 0xFFFFFFFF: every level from the base on
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 0;  // 0xFFFFFFFF: every layer from the base on
    TextureAspect aspect = TextureAspect::all;
};

// A pipeline-overridable constant.
struct ConstantEntry {
    const char* key = nullptr;
    double value = 0.0;
};

struct ProgrammableStageDescriptor {
    ShaderModule module = {};
    const char* entry_point = nullptr;
    std::uint64_t constant_count = 0;
    const ConstantEntry* constants = nullptr;
};

struct ComputePipelineDescriptor {
    const char* label = nullptr;
    // The context takes the layout as a handle beside the descriptor.
    PipelineLayout layout = {};
    ProgrammableStageDescriptor compute = {};
};

struct VertexAttribute {
    VertexFormat format = VertexFormat::undef;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::vertex;
    std::uint64_t attribute_count = 0;
    const VertexAttribute* attributes = nullptr;
};

struct VertexState {
    ShaderModule module = {};
    const char* entry_point = nullptr;
    std::uint64_t constant_count = 0;
    const ConstantEntry* constants = nullptr;
    std::uint64_t buffer_count = 0;
    const VertexBufferLayout* buffers = nullptr;
};

struct BlendComponent {
    BlendOperation operation = BlendOperation::add;
    BlendFactor src_factor = BlendFactor::zero;
    BlendFactor dst_factor = BlendFactor::zero;
};

struct BlendState {
    BlendComponent color = {};
    BlendComponent alpha = {};
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::undef;
    std::optional<BlendState> blend = std::nullopt;  // absent: no blending
    ColorWriteMask write_mask = ColorWriteMask::none;
};

struct FragmentState {
    ShaderModule module = {};
    const char* entry_point = nullptr;
    std::uint64_t constant_count = 0;
    const ConstantEntry* constants = nullptr;
    std::uint64_t target_count = 0;
    const ColorTargetState* targets = nullptr;
};

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::point_list;
    IndexFormat strip_index_format = IndexFormat::undef;
    FrontFace front_face = FrontFace::ccw;
    CullMode cull_mode = CullMode::none;
};

struct StencilFaceState {
    CompareFunction compare = CompareFunction::undef;
    StencilOp fail_op = StencilOp::keep;
    StencilOp depth_fail_op = StencilOp::keep;
    StencilOp pass_op = StencilOp::keep;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::undef;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::undef;
    StencilFaceState stencil_front = {};
    StencilFaceState stencil_back = {};
    std::uint32_t stencil_read_mask = 0;
    std::uint32_t stencil_write_mask = 0;
    std::int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
};

struct MultisampleState {
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
    const char* label = nullptr;
    PipelineLayout layout = {};
    VertexState vertex = {};
    PrimitiveState primitive = {};
    const DepthStencilState* depth_stencil = nullptr;
    MultisampleState multisample = {};
    const FragmentState* fragment = nullptr;
};

struct RenderPassColorAttachment {
    TextureView view = {};
    TextureView resolve_target = {};
    Color clear_value = {};
    std::uint32_t depth_slice = 0;  // 0xFFFFFFFF: the target is not three-dimensional
    LoadOp load_op = LoadOp::undef;
    StoreOp store_op = StoreOp::undef;
};

struct RenderPassDepthStencilAttachment {
    TextureView view = {};
    LoadOp depth_load_op = LoadOp::undef;
    StoreOp depth_store_op = StoreOp::undef;
    float depth_clear_value = 0.0f;
    LoadOp stencil_load_op = LoadOp::undef;
    StoreOp stencil_store_op = StoreOp::undef;
    std::uint32_t stencil_clear_value = 0;
    bool depth_read_only = false;
    bool stencil_read_only = false;
};

struct RenderPassTimestampWrite {
    QuerySet query_set = {};
    std::uint32_t beginning_of_pass_write_index = 0;
    std::uint32_t end_of_pass_write_index = 0;
};

struct RenderPassDescriptor {
    const char* label = nullptr;
    std::uint64_t color_attachment_count = 0;
    const RenderPassColorAttachment* color_attachments = nullptr;
    const RenderPassDepthStencilAttachment* depth_stencil_attachment = nullptr;
    QuerySet occlusion_query_set = {};
    std::uint64_t timestamp_write_count = 0;
    const RenderPassTimestampWrite* timestamp_writes = nullptr;
};

struct BufferBindingLayout {
    std::uint64_t min_binding_size = 0;  // bytes; 0 for no minimum
    BufferBindingType binding_type = BufferBindingType::undef;
    bool has_dynamic_offset = false;
};

struct SamplerBindingLayout {
    SamplerBindingType binding_type = SamplerBindingType::undef;
};

struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::undef;
    TextureViewDimension view_dimension = TextureViewDimension::undef;
    bool multisampled = false;
};

struct StorageTextureBindingLayout {
    StorageTextureAccess access = StorageTextureAccess::undef;
    TextureFormat format = TextureFormat::undef;
    TextureViewDimension view_dimension = TextureViewDimension::undef;
};

// Only the sub-layout of the binding's kind means anything.
struct BindGroupLayoutEntry {
    BufferBindingLayout buffer = {};
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::none;
    SamplerBindingLayout sampler = {};
    TextureBindingLayout texture = {};
    StorageTextureBindingLayout storage_texture = {};
};

struct SwapChainDescriptor {
    const char* label = nullptr;
    TextureUsage usage = TextureUsage::none;
    TextureFormat format = TextureFormat::undef;
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    PresentMode present_mode = PresentMode::undef;
};

}  // namespace wgpu

// ---- Resource handles ---------------------------------------------------------------
// The position of an object in the context's resources; looked up again at
// every use. An optional handle is a std::optional, so index 0 stays present.

struct BindGroupLayoutHandle {
    std::uint32_t index = 0;
};
struct PipelineLayoutHandle {
    std::uint32_t index = 0;
};
struct ComputePipelineHandle {
    std::uint32_t index = 0;
};
struct RenderPipelineHandle {
    std::uint32_t index = 0;
};
struct BufferHandle {
    std::uint32_t index = 0;
};
struct BindGroupHandle {
    std::uint32_t index = 0;
};
struct TextureHandle {
    std::uint32_t index = 0;
};
struct TextureViewHandle {
    std::uint32_t index = 0;
};
struct SamplerHandle {
    std::uint32_t index = 0;
};

// What one binding of a bind group refers to.
struct BindGroupEntryInfo {
    std::uint64_t offset = 0;  // bytes into the buffer
    std::uint64_t size = 0;    // bytes bound
    std::uint32_t binding = 0;
    std::optional<BufferHandle> buffer_handle = std::nullopt;
    std::optional<SamplerHandle> sampler_handle = std::nullopt;
    std::optional<TextureViewHandle> texture_view_handle = std::nullopt;
};

// What the context knows of a buffer. A record the context returns always
// carries its buffer object.
struct BufferResourceInfo {
    wgpu::Buffer gpuobj = {};
    std::uint64_t size = 0;  // bytes
    wgpu::BufferUsage usage = wgpu::BufferUsage::none;
};

// ---- Graphics context -------------------------------------------------------------
// Owns the device, queue and swap chain and every object behind a handle.
// Its default member values are the headless initial value.
struct GraphicsContext {
    struct Dimensions {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    enum class PresentResult : std::uint8_t {
        normal_execution = 0,
        swap_chain_resized = 1,  // the new size stands in swapchain_descriptor
    };

    static constexpr wgpu::TextureFormat swapchain_format = wgpu::TextureFormat::bgra8_unorm;

    wgpu::Device device = {};
    wgpu::Queue queue = {};
    wgpu::SwapChain swapchain = {};
    // Its width and height are the back buffer's size.
    wgpu::SwapChainDescriptor swapchain_descriptor = {
        .label = nullptr,
        .usage = wgpu::TextureUsage::render_attachment,
        .format = wgpu::TextureFormat::bgra8_unorm,
        .width = 1280,
        .height = 720,
        .present_mode = wgpu::PresentMode::fifo,
    };
    Dimensions swapchain_dimensions = {.width = 1280, .height = 720};

    // One record from `allocator`, owned by the caller. The window provider
    // may be a record of any type; nothing of it is read or kept, so it may
    // live only for the call.
    template <class Provider>
    static base::Result<GraphicsContext*> create(base::Allocator allocator,
                                                 const Provider& window_provider) noexcept {
        static_cast<void>(window_provider);
        base::Result<GraphicsContext*> created = createContext(allocator);
        if (!created) return base::propagate(created);
        return created;
    }
    // deinit, then frees the record with the allocator that created it. The
    // context and every handle it returned are invalid afterwards.
    static void destroy(GraphicsContext* context, base::Allocator allocator) noexcept;
    // Releases what the context holds; only destroy calls it.
    void deinit() noexcept;

    PresentResult present() noexcept;

    // Create operations cannot fail. Lists and descriptors are read, if at
    // all, during the call.
    BindGroupLayoutHandle createBindGroupLayout(std::span<const wgpu::BindGroupLayoutEntry> entries) noexcept;
    // One layout per bind group, in group order.
    PipelineLayoutHandle createPipelineLayout(std::span<const BindGroupLayoutHandle> bgl_handles) noexcept;
    ComputePipelineHandle createComputePipeline(PipelineLayoutHandle layout,
                                                const wgpu::ComputePipelineDescriptor& desc) noexcept;
    RenderPipelineHandle createRenderPipeline(PipelineLayoutHandle layout,
                                              const wgpu::RenderPipelineDescriptor& desc) noexcept;
    BufferHandle createBuffer(const wgpu::BufferDescriptor& desc) noexcept;
    BindGroupHandle createBindGroup(BindGroupLayoutHandle layout, std::span<const BindGroupEntryInfo> entries) noexcept;
    TextureHandle createTexture(const wgpu::TextureDescriptor& desc) noexcept;
    TextureViewHandle createTextureView(TextureHandle texture, const wgpu::TextureViewDescriptor& desc) noexcept;

    // The object behind a handle, or null when it finds nothing. Borrowed:
    // never released by the caller.
    wgpu::Buffer lookupResource(BufferHandle handle) const noexcept;
    wgpu::ComputePipeline lookupResource(ComputePipelineHandle handle) const noexcept;
    wgpu::BindGroup lookupResource(BindGroupHandle handle) const noexcept;
    wgpu::RenderPipeline lookupResource(RenderPipelineHandle handle) const noexcept;
    wgpu::TextureView lookupResource(TextureViewHandle handle) const noexcept;
    std::optional<BufferResourceInfo> lookupResourceInfo(BufferHandle handle) const noexcept;

    // Releases the object early; all others go with the context.
    void releaseResource(BindGroupLayoutHandle handle) noexcept;
    void releaseResource(PipelineLayoutHandle handle) noexcept;
    void releaseResource(ComputePipelineHandle handle) noexcept;
    void releaseResource(RenderPipelineHandle handle) noexcept;
    void releaseResource(BufferHandle handle) noexcept;
    void releaseResource(BindGroupHandle handle) noexcept;
    void releaseResource(TextureHandle handle) noexcept;
    void releaseResource(TextureViewHandle handle) noexcept;
    void releaseResource(SamplerHandle handle) noexcept;

    // In list order; the caller still releases each command buffer.
    void submit(std::span<const wgpu::CommandBuffer> commands) noexcept;

private:
    // The one definition behind every provider type.
    static base::Result<GraphicsContext*> createContext(base::Allocator allocator) noexcept;
};

// A module from WGSL source, named by `label`. The caller owns it and
// releases it with wgpu::ShaderModule::release.
wgpu::ShaderModule createWgslShaderModule(wgpu::Device device, std::string_view code,
                                          std::string_view label) noexcept;

// The layout entry of one buffer binding; the other sub-layouts hold their
// neutral values.
constexpr wgpu::BindGroupLayoutEntry bufferEntry(std::uint32_t binding, wgpu::ShaderStage visibility,
                                                 wgpu::BufferBindingType binding_type, bool has_dynamic_offset,
                                                 std::uint64_t min_binding_size) noexcept {
    return {
        .buffer = {.min_binding_size = min_binding_size,
                   .binding_type = binding_type,
                   .has_dynamic_offset = has_dynamic_offset},
        .binding = binding,
        .visibility = visibility,
        .sampler = {.binding_type = wgpu::SamplerBindingType::undef},
        .texture = {.sample_type = wgpu::TextureSampleType::undef,
                    .view_dimension = wgpu::TextureViewDimension::tvdim_2d,
                    .multisampled = false},
        .storage_texture = {.access = wgpu::StorageTextureAccess::undef,
                            .format = wgpu::TextureFormat::undef,
                            .view_dimension = wgpu::TextureViewDimension::tvdim_2d},
    };
}

}  // namespace gpu_stub

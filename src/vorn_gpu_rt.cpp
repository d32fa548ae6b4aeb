/*
 * Builds the WGSL shader texts at compile time, samples points on the unit 3-sphere along a
 * golden-ratio spiral, and holds the GPU objects that run the compute kernels and draw those
 * points. VornGpuContext::init creates the shader modules, four compute pipelines with their bind
 * groups, one render pipeline, the buffers and a depth texture, all registered with the caller's
 * GraphicsContext, and stores every handle in one allocator-owned record. Callers upload
 * positions, a reference point and an MVP matrix through the queue, then dispatch the distance
 * kernel or render a frame. Each dispatch and each frame records and submits its own command
 * buffer. recreateDepthTexture rebuilds the depth target at the swapchain descriptor's current
 * size, and deinit releases the modules, destroys the graphics context and frees the record.
 */
#include "vorn_gpu_rt.hpp"

#include <math.h>  // sincos, a glibc extension that <cmath> does not name

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "base/checks.hpp"

namespace vorn_gpu_rt {

// ---- WGSL module texts -------------------------------------------------------
namespace {

// The pieces joined with one line feed between each two, and a zero byte at
// the end: built by the compiler, so the texts cost nothing at run time.
template <std::size_t... Ns>
constexpr auto joinWgsl(const char (&... pieces)[Ns]) {
    // The size is the sum of the piece lengths without their terminators, plus one slot per piece,
    // which covers the line feeds between pieces and the final zero byte. For example, pieces "ab"
    // and "c" (Ns 3 and 2) give 2 + 1 + 2 = 5 slots, holding "ab\nc\0".
    std::array<char, ((Ns - 1) + ...) + sizeof...(Ns)> text{};
    std::size_t at = 0;
    // Suppresses the separator before the first piece, so the text never starts with a line feed.
    bool first = true;
    auto append = [&](const char* piece, std::size_t len) {
        if (!first) {
            text[at++] = '\n';
        }
        first = false;
        for (std::size_t k = 0; k < len; ++k) {
            text[at++] = piece[k];
        }
    };
    (append(pieces, Ns - 1), ...);
    // By this point at equals the array size minus one, so the terminator fills the last slot
    // exactly.
    text[at] = '\0';
    return text;
}

template <std::size_t N>
constexpr std::string_view viewOf(const std::array<char, N>& text) {
    // N - 1 leaves the zero byte out of the view, while the array still carries it for anyone who
    // needs a C string.
    return {text.data(), N - 1};
}

// Each module puts the shared homogeneous-vector helper text ahead of its kernel text, so the
// helper declarations come first in the module.
constexpr auto fs_distance_text = joinWgsl(vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_fs_distance_batch);
constexpr auto pgl_action_text =
    joinWgsl(vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_pgl4, vorn_gpu::wgsl_pgl_action_batch);
// The geodesic module is prefixed with the state text rather than the vector helpers.
constexpr auto geodesic_rk4_text = joinWgsl(vorn_gpu::wgsl_geodesic_state, vorn_gpu::wgsl_geodesic_rk4_step);
constexpr auto dehomogenize_text = joinWgsl(vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_dehomogenize_vertex);

}  // namespace

// The views point into namespace-scope constexpr arrays, so they stay valid for the whole run of
// the program.
std::string_view wgslFsDistanceModule() noexcept { return viewOf(fs_distance_text); }
std::string_view wgslPglActionModule() noexcept { return viewOf(pgl_action_text); }
std::string_view wgslGeodesicRK4Module() noexcept { return viewOf(geodesic_rk4_text); }
// This is a single piece, so it is viewed directly. Its length comes from sizeof, so
// wgsl_idempotent_newton must remain a char array; with a pointer, sizeof would give the pointer's
// size.
std::string_view wgslIdempotentNewtonModule() noexcept {
    return {vorn_gpu::wgsl_idempotent_newton, sizeof(vorn_gpu::wgsl_idempotent_newton) - 1};
}
std::string_view wgslDehomogenizeModule() noexcept { return viewOf(dehomogenize_text); }

// ---- Point sampling ----------------------------------------------------------
namespace {

constexpr double GOLDEN_RATIO = 1.618033988749895;
constexpr double TWO_PI = 6.283185307179586;
// Stored rather than formed as TWO_PI * GOLDEN_RATIO at each point, so the
// azimuth costs one multiplication and one rounding.
constexpr double TWO_PI_PHI = 10.166407384630519;
// These asserts pin each constant to one exact double, so editing a literal cannot silently change
// the spiral.
static_assert(std::bit_cast<std::uint64_t>(GOLDEN_RATIO) == 0x3FF9E3779B97F4A8);
static_assert(std::bit_cast<std::uint64_t>(TWO_PI) == 0x401921FB54442D18);
static_assert(std::bit_cast<std::uint64_t>(TWO_PI_PHI) == 0x4024553359459A19);
// The stored product equals the product the compiler rounds, so the azimuth is the same as if
// TWO_PI * GOLDEN_RATIO were written out.
static_assert(TWO_PI * GOLDEN_RATIO == TWO_PI_PHI);

// Everything about point i that comes before the math library.
struct SpiralArgs {
    // The fraction i/n, which lies in [0, 1) for every i the sampler passes.
    double t = 0.0;
    // Equals 1 - 2t. It starts at 1 for i = 0 and falls toward -1 without reaching it.
    double cos_inclination = 1.0;
    double azimuth = 0.0;
    // A third angle that grows linearly with t, from 0 up to just under TWO_PI_PHI over the whole
    // set.
    double psi = 0.0;
};

// Only called with i < n, so n is never zero here and t never reaches 1.
constexpr SpiralArgs spiralArgs(std::uint64_t i, std::uint32_t n) noexcept {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    return {
        .t = t,
        .cos_inclination = 1.0 - (t + t),
        .azimuth = static_cast<double>(i) * TWO_PI_PHI,
        // 2*pi first, then phi: t * TWO_PI_PHI rounds differently.
        .psi = (t * TWO_PI) * GOLDEN_RATIO,
    };
}
// Worked values for i = 1 and n = 1000: t = 0.001 and cos_inclination = 1 - 0.002 = 0.998. The
// azimuth is TWO_PI_PHI itself because i = 1. psi matches 0.001 times the azimuth in its leading
// digits but not in its last bit, which the last assert pins down.
static_assert(spiralArgs(1, 1000).t == 0.001);
static_assert(spiralArgs(1, 1000).cos_inclination == 0.998);
static_assert(spiralArgs(1, 1000).azimuth == 10.166407384630519);
static_assert(spiralArgs(1, 1000).psi == 0.01016640738463052);
static_assert(spiralArgs(1, 1000).psi != 0.001 * TWO_PI_PHI);

}  // namespace

// Writes n vertices into fresh memory from the allocator and hands that span to the caller. If
// allocation fails, the error propagates and nothing is written. With n = 0 the loop does not run.
base::Result<std::span<VornVertex>> generateS3Points(base::Allocator allocator, std::uint32_t n) {
    auto block = allocator.alloc<VornVertex>(n);
    if (!block) return base::propagate(block);
    const std::span<VornVertex> points = *block;

    // i is 64-bit, so the increment past n cannot wrap even when n is UINT32_MAX.
    for (std::uint64_t i = 0; i < n; ++i) {
        const SpiralArgs args = spiralArgs(i, n);
        // acos of 1 - 2t gives an inclination in [0, pi]. For i = 0 it is 0, so the first point is
        // (0, 0, 0, 1).
        const double inclination = std::acos(args.cos_inclination);
        // Each sincos call fills both of its outputs; the zero initializers only give the
        // variables a defined value before the call.
        double sin_i = 0.0;
        double cos_i = 0.0;
        double sin_a = 0.0;
        double cos_a = 0.0;
        double sin_p = 0.0;
        double cos_p = 0.0;
        ::sincos(inclination, &sin_i, &cos_i);
        ::sincos(args.azimuth, &sin_a, &cos_a);
        ::sincos(args.psi, &sin_p, &cos_p);

        // The squares sum to sin_i^2 sin_p^2 (cos_a^2 + sin_a^2) + sin_i^2 cos_p^2 + cos_i^2 = 1.
        // Each point therefore lies on the unit 3-sphere up to the single rounding to float of
        // each coordinate.
        const float x = static_cast<float>((sin_i * sin_p) * cos_a);
        const float y = static_cast<float>((sin_i * sin_p) * sin_a);
        const float z = static_cast<float>(sin_i * cos_p);
        const float w = static_cast<float>(cos_i);
        // The normal repeats the position, since a point on the unit sphere about the origin is
        // its own outward normal. u carries t, and v alternates 0 and 1 with the parity of i.
        points[i] = VornVertex{
            .px = x,
            .py = y,
            .pz = z,
            .pw = w,
            .nx = x,
            .ny = y,
            .nz = z,
            .nw = w,
            .u = static_cast<float>(args.t),
            .v = (i % 2 == 0) ? 0.0f : 1.0f,
        };
    }
    // Converts to the success side of the Result; the caller frees the span through the same
    // allocator.
    return points;
}

// ---- VornGpuContext ----------------------------------------------------------
namespace {

namespace wgpu = gpu_stub::wgpu;
using gpu_stub::BindGroupEntryInfo;
using gpu_stub::BindGroupHandle;
using gpu_stub::BindGroupLayoutHandle;
using gpu_stub::BufferHandle;
using gpu_stub::ComputePipelineHandle;
using gpu_stub::GraphicsContext;
using gpu_stub::PipelineLayoutHandle;

// A count times a record size, in 32 bits with a check, then widened: the
// limits on max_points and max_transforms are those of the 32-bit product.
std::uint64_t bytesFor(std::uint32_t count, std::uint32_t record_size) noexcept {
    // Worked example: with 16-byte records, max_points = 2^28 would need 2^32 bytes, which is one
    // more than 32 bits can hold, so the largest position capacity is 2^28 - 1.
    return static_cast<std::uint64_t>(base::checkedMul<std::uint32_t>(count, record_size));
}

// Sized from the caller's width and height, with one mip and one sample, usable only as a render
// attachment. The format must match the depth32_float in the render pipeline's depth state.
wgpu::TextureDescriptor depthTextureDescriptor(std::uint32_t width, std::uint32_t height) noexcept {
    return {
        .label = nullptr,
        .usage = wgpu::TextureUsage::render_attachment,
        .dimension = wgpu::TextureDimension::tdim_2d,
        .size = {.width = width, .height = height, .depth_or_array_layers = 1},
        .format = wgpu::TextureFormat::depth32_float,
        .mip_level_count = 1,
        .sample_count = 1,
        .view_format_count = 0,
        .view_formats = nullptr,
    };
}

// In the WebGPU C API, 0xFFFFFFFF leaves the mip and layer counts undefined, so the view covers
// every level and layer from base 0.
constexpr wgpu::TextureViewDescriptor DEPTH_VIEW_DESCRIPTOR = {
    .label = nullptr,
    .format = wgpu::TextureFormat::depth32_float,
    .dimension = wgpu::TextureViewDimension::tvdim_2d,
    .base_mip_level = 0,
    .mip_level_count = 0xFFFFFFFF,
    .base_array_layer = 0,
    .array_layer_count = 0xFFFFFFFF,
    .aspect = wgpu::TextureAspect::all,
};

// Buffers start unmapped, so any contents arrive later through queue writes. This is why each
// buffer that receives uploads carries copy_dst.
BufferHandle createBuffer(GraphicsContext& gctx, wgpu::BufferUsage usage, std::uint64_t size) noexcept {
    const wgpu::BufferDescriptor desc = {
        .label = nullptr,
        .usage = usage,
        .size = size,
        .mapped_at_creation = false,
    };
    return gctx.createBuffer(desc);
}

// A whole binding of one buffer, from byte 0.
BindGroupEntryInfo bufferBinding(std::uint32_t binding, BufferHandle buffer, std::uint64_t size) noexcept {
    // The binding starts at byte 0, so size must not exceed the buffer's size. init passes the
    // same bytesFor expression it used to create each buffer.
    return {
        .offset = 0,
        .size = size,
        .binding = binding,
        .buffer_handle = buffer,
        .sampler_handle = std::nullopt,
        .texture_view_handle = std::nullopt,
    };
}

// Handles for one compute kernel's layout, pipeline layout and pipeline, all registered with the
// graphics context.
struct ComputeGroup {
    BindGroupLayoutHandle bgl = {};
    PipelineLayoutHandle pl = {};
    ComputePipelineHandle pipeline = {};
};

// The layout, its one-group pipeline layout and the pipeline on it, in that
// order. The layout goes to the context as a handle, so the descriptor's own
// layout stays absent.
ComputeGroup createComputeGroup(GraphicsContext& gctx, std::span<const wgpu::BindGroupLayoutEntry> entries,
                                wgpu::ShaderModule module, const char* entry_point) noexcept {
    const BindGroupLayoutHandle bgl = gctx.createBindGroupLayout(entries);
    const std::array<BindGroupLayoutHandle, 1> bgls = {bgl};
    const PipelineLayoutHandle pl = gctx.createPipelineLayout(bgls);
    const wgpu::ComputePipelineDescriptor desc = {
        .label = nullptr,
        .layout = {},
        .compute = {.module = module, .entry_point = entry_point, .constant_count = 0, .constants = nullptr},
    };
    // The pipeline layout is passed beside the descriptor, which is why the descriptor's layout
    // field is left empty.
    const ComputePipelineHandle pipeline = gctx.createComputePipeline(pl, desc);
    return {.bgl = bgl, .pl = pl, .pipeline = pipeline};
}

// A buffer layout entry visible to the compute stage only; the batch layouts and the Newton layout
// are built from it.
constexpr wgpu::BindGroupLayoutEntry computeEntry(std::uint32_t binding, wgpu::BufferBindingType type) noexcept {
    return gpu_stub::bufferEntry(binding, wgpu::ShaderStage::compute, type, false, 0);
}

// Like the Newton module, this takes its length from sizeof minus the terminator, so
// wgsl_vorn_fragment must stay an array.
constexpr std::string_view fragment_text = {wgsl_vorn_fragment, sizeof(wgsl_vorn_fragment) - 1};

}  // namespace

// Creates everything in this order: modules, compute groups, render pipeline, buffers, bind
// groups, depth texture, and only then the record. Only the record's allocation is checked here;
// every GPU handle is stored exactly as the context returns it.
base::Result<VornGpuContext*> VornGpuContext::init(base::Allocator allocator, GraphicsContext* gctx,
                                                   std::uint32_t max_points, std::uint32_t max_transforms) noexcept {
    using wgpu::BufferBindingType;
    using wgpu::BufferUsage;

    // The modules are made directly on the device rather than registered with gctx, which is why
    // they are the only objects released by hand, both here and in deinit.
    const wgpu::Device device = gctx->device;

    const std::string_view fs_distance_code = wgslFsDistanceModule();
    const wgpu::ShaderModule fs_distance_sm =
        gpu_stub::createWgslShaderModule(device, fs_distance_code, "vorn_fs_distance");
    const std::string_view pgl_action_code = wgslPglActionModule();
    const wgpu::ShaderModule pgl_action_sm = gpu_stub::createWgslShaderModule(device, pgl_action_code, "vorn_pgl_action");
    const std::string_view geodesic_rk4_code = wgslGeodesicRK4Module();
    const wgpu::ShaderModule geodesic_rk4_sm =
        gpu_stub::createWgslShaderModule(device, geodesic_rk4_code, "vorn_geodesic_rk4");
    const std::string_view idempotent_newton_code = wgslIdempotentNewtonModule();
    const wgpu::ShaderModule idempotent_newton_sm =
        gpu_stub::createWgslShaderModule(device, idempotent_newton_code, "vorn_idempotent_newton");
    const std::string_view dehom_vertex_code = wgslDehomogenizeModule();
    const wgpu::ShaderModule dehom_vertex_sm =
        gpu_stub::createWgslShaderModule(device, dehom_vertex_code, "vorn_dehomogenize");
    const wgpu::ShaderModule vorn_fragment_sm = gpu_stub::createWgslShaderModule(device, fragment_text, "vorn_fragment");

    // The three batch kernels share one binding shape: input, output, parameters.
    constexpr std::array batch_entries = {
        computeEntry(0, BufferBindingType::read_only_storage),
        computeEntry(1, BufferBindingType::storage),
        computeEntry(2, BufferBindingType::uniform),
    };
    // The three groups share one entry array but each call makes its own layout, so every kernel's
    // bind group must use its own bgl.
    const ComputeGroup fs_distance = createComputeGroup(*gctx, batch_entries, fs_distance_sm, "fs_distance_batch");
    const ComputeGroup pgl_action = createComputeGroup(*gctx, batch_entries, pgl_action_sm, "pgl_action_batch");
    const ComputeGroup geodesic_rk4 = createComputeGroup(*gctx, batch_entries, geodesic_rk4_sm, "geodesic_rk4_step");

    // The Newton step has a single read-write storage binding and works in place on the
    // transforms.
    const std::array idempotent_newton_entries = {computeEntry(0, BufferBindingType::storage)};
    const ComputeGroup idempotent_newton =
        createComputeGroup(*gctx, idempotent_newton_entries, idempotent_newton_sm, "idempotent_newton_step");

    // No dynamic offset: each frame binds its own group over mvp_buffer with
    // none, and WebGPU requires the layout and the bind call to agree.
    const std::array render_entries = {
        gpu_stub::bufferEntry(0, wgpu::ShaderStage::vertex | wgpu::ShaderStage::fragment, BufferBindingType::uniform,
                              false, 0),
    };
    const BindGroupLayoutHandle render_bgl = gctx->createBindGroupLayout(render_entries);
    const std::array<BindGroupLayoutHandle, 1> render_bgls = {render_bgl};
    const PipelineLayoutHandle render_pl = gctx->createPipelineLayout(render_bgls);

    // The offsets follow VornVertex: a 16-byte position at 0, a 16-byte normal at 16, and u, v as
    // float32x2 at 32. That is 4 + 4 + 2 floats, or 40 bytes, the per-point size used for
    // vertex_buffer.
    const std::array<wgpu::VertexAttribute, 3> vertex_attributes = {{
        {.format = wgpu::VertexFormat::float32x4, .offset = 0, .shader_location = 0},
        {.format = wgpu::VertexFormat::float32x4, .offset = 16, .shader_location = 1},
        {.format = wgpu::VertexFormat::float32x2, .offset = 32, .shader_location = 2},
    }};
    const wgpu::VertexBufferLayout vertex_buffer_layout = {
        .array_stride = sizeof(VornVertex),
        .step_mode = wgpu::VertexStepMode::vertex,
        .attribute_count = vertex_attributes.size(),
        .attributes = vertex_attributes.data(),
    };
    // Every stencil test passes and every stencil op keeps the value, so the stencil state has no
    // effect with a depth-only format.
    constexpr wgpu::StencilFaceState stencil_face = {
        .compare = wgpu::CompareFunction::always,
        .fail_op = wgpu::StencilOp::keep,
        .depth_fail_op = wgpu::StencilOp::keep,
        .pass_op = wgpu::StencilOp::keep,
    };
    // Together with renderFrame's clear value of 1.0, a fragment passes only if its depth is
    // strictly below what is stored, so of two equal depths the first one drawn stays.
    const wgpu::DepthStencilState depth_stencil = {
        .format = wgpu::TextureFormat::depth32_float,
        .depth_write_enabled = true,
        .depth_compare = wgpu::CompareFunction::less,
        .stencil_front = stencil_face,
        .stencil_back = stencil_face,
        .stencil_read_mask = 0xFFFFFFFF,
        .stencil_write_mask = 0xFFFFFFFF,
        .depth_bias = 0,
        .depth_bias_slope_scale = 0.0f,
        .depth_bias_clamp = 0.0f,
    };
    // The swap chain's format is the context type's constant; the render
    // target follows it rather than the descriptor.
    const wgpu::ColorTargetState color_target = {
        .format = GraphicsContext::swapchain_format,
        .blend = std::nullopt,
        .write_mask = wgpu::ColorWriteMask::all,
    };
    // With one target and no blend state, each fragment's color replaces the one already in the
    // back buffer.
    const wgpu::FragmentState fragment = {
        .module = vorn_fragment_sm,
        .entry_point = "vorn_fragment",
        .constant_count = 0,
        .constants = nullptr,
        .target_count = 1,
        .targets = &color_target,
    };
    // The primitives are triangle lists with no culling, so both windings are drawn; front_face
    // matters only if cull_mode changes.
    const wgpu::RenderPipelineDescriptor render_desc = {
        .label = nullptr,
        .layout = {},
        .vertex = {.module = dehom_vertex_sm,
                   .entry_point = "dehomogenize_vertex",
                   .constant_count = 0,
                   .constants = nullptr,
                   .buffer_count = 1,
                   .buffers = &vertex_buffer_layout},
        .primitive = {.topology = wgpu::PrimitiveTopology::triangle_list,
                      .strip_index_format = wgpu::IndexFormat::undef,
                      .front_face = wgpu::FrontFace::ccw,
                      .cull_mode = wgpu::CullMode::none},
        .depth_stencil = &depth_stencil,
        .multisample = {.count = 1, .mask = 0xFFFFFFFF, .alpha_to_coverage_enabled = false},
        .fragment = &fragment,
    };
    const gpu_stub::RenderPipelineHandle render_pipeline = gctx->createRenderPipeline(render_pl, render_desc);

    // Each size is checked just before its buffer, so an oversized capacity
    // stops the process before the buffer that cannot be described.
    const BufferHandle positions_buffer =
        createBuffer(*gctx, BufferUsage::storage | BufferUsage::copy_dst, bytesFor(max_points, 16));
    const BufferHandle distances_buffer =
        createBuffer(*gctx, BufferUsage::storage | BufferUsage::copy_src, bytesFor(max_points, 4));
    const BufferHandle reference_buffer = createBuffer(*gctx, BufferUsage::uniform | BufferUsage::copy_dst, 16);
    // Storage usage serves the Newton binding and uniform usage serves the pgl action binding, and
    // both bind this same buffer.
    const BufferHandle transforms_buffer = createBuffer(
        *gctx, BufferUsage::storage | BufferUsage::uniform | BufferUsage::copy_dst, bytesFor(max_transforms, 64));
    const BufferHandle transform_result_buffer =
        createBuffer(*gctx, BufferUsage::storage | BufferUsage::copy_src, bytesFor(max_points, 16));
    const BufferHandle geodesic_in_buffer =
        createBuffer(*gctx, BufferUsage::storage | BufferUsage::copy_dst, bytesFor(max_points, 32));
    const BufferHandle geodesic_out_buffer =
        createBuffer(*gctx, BufferUsage::storage | BufferUsage::copy_src, bytesFor(max_points, 32));
    const BufferHandle geodesic_params_buffer = createBuffer(*gctx, BufferUsage::uniform | BufferUsage::copy_dst, 16);
    const BufferHandle mvp_buffer = createBuffer(*gctx, BufferUsage::uniform | BufferUsage::copy_dst, 64);
    const BufferHandle vertex_buffer =
        createBuffer(*gctx, BufferUsage::vertex | BufferUsage::copy_dst, bytesFor(max_points, 40));

    // Each binding size repeats its buffer's creation size, so the binding spans the whole buffer.
    const std::array fs_distance_bindings = {
        bufferBinding(0, positions_buffer, bytesFor(max_points, 16)),
        bufferBinding(1, distances_buffer, bytesFor(max_points, 4)),
        bufferBinding(2, reference_buffer, 16),
    };
    const BindGroupHandle fs_distance_bg = gctx->createBindGroup(fs_distance.bgl, fs_distance_bindings);
    // The uniform binding sees the first matrix only.
    const std::array pgl_action_bindings = {
        bufferBinding(0, positions_buffer, bytesFor(max_points, 16)),
        bufferBinding(1, transform_result_buffer, bytesFor(max_points, 16)),
        bufferBinding(2, transforms_buffer, 64),
    };
    const BindGroupHandle pgl_action_bg = gctx->createBindGroup(pgl_action.bgl, pgl_action_bindings);
    const std::array geodesic_rk4_bindings = {
        bufferBinding(0, geodesic_in_buffer, bytesFor(max_points, 32)),
        bufferBinding(1, geodesic_out_buffer, bytesFor(max_points, 32)),
        bufferBinding(2, geodesic_params_buffer, 16),
    };
    const BindGroupHandle geodesic_rk4_bg = gctx->createBindGroup(geodesic_rk4.bgl, geodesic_rk4_bindings);
    const std::array idempotent_newton_bindings = {
        bufferBinding(0, transforms_buffer, bytesFor(max_transforms, 64)),
    };
    const BindGroupHandle idempotent_newton_bg =
        gctx->createBindGroup(idempotent_newton.bgl, idempotent_newton_bindings);

    // The depth texture takes the swapchain descriptor's size at this moment, just as
    // recreateDepthTexture does later.
    const std::uint32_t width = gctx->swapchain_descriptor.width;
    const std::uint32_t height = gctx->swapchain_descriptor.height;
    const gpu_stub::TextureHandle depth_texture = gctx->createTexture(depthTextureDescriptor(width, height));
    const gpu_stub::TextureViewHandle depth_texture_view =
        gctx->createTextureView(depth_texture, DEPTH_VIEW_DESCRIPTOR);

    // The record is allocated last, so on failure only the six modules, which gctx does not hold,
    // need releasing.
    auto record = allocator.create<VornGpuContext>();
    if (!record) {
        // Everything else already belongs to gctx, which stays the caller's.
        fs_distance_sm.release();
        pgl_action_sm.release();
        geodesic_rk4_sm.release();
        idempotent_newton_sm.release();
        dehom_vertex_sm.release();
        vorn_fragment_sm.release();
        return base::propagate(record);
    }

    // The whole record is assigned at once, so any field not named here takes its default value.
    VornGpuContext* const self = *record;
    *self = VornGpuContext{
        .gctx = gctx,
        .allocator = allocator,
        .fs_distance_sm = fs_distance_sm,
        .pgl_action_sm = pgl_action_sm,
        .geodesic_rk4_sm = geodesic_rk4_sm,
        .idempotent_newton_sm = idempotent_newton_sm,
        .dehom_vertex_sm = dehom_vertex_sm,
        .vorn_fragment_sm = vorn_fragment_sm,
        .fs_distance_pl = fs_distance.pl,
        .fs_distance_bgl = fs_distance.bgl,
        .fs_distance_pipeline = fs_distance.pipeline,
        .pgl_action_pl = pgl_action.pl,
        .pgl_action_bgl = pgl_action.bgl,
        .pgl_action_pipeline = pgl_action.pipeline,
        .geodesic_rk4_pl = geodesic_rk4.pl,
        .geodesic_rk4_bgl = geodesic_rk4.bgl,
        .geodesic_rk4_pipeline = geodesic_rk4.pipeline,
        .idempotent_newton_pl = idempotent_newton.pl,
        .idempotent_newton_bgl = idempotent_newton.bgl,
        .idempotent_newton_pipeline = idempotent_newton.pipeline,
        .render_pl = render_pl,
        .render_bgl = render_bgl,
        .render_pipeline = render_pipeline,
        .depth_texture = depth_texture,
        .depth_texture_view = depth_texture_view,
        .positions_buffer = positions_buffer,
        .distances_buffer = distances_buffer,
        .reference_buffer = reference_buffer,
        .transforms_buffer = transforms_buffer,
        .transform_result_buffer = transform_result_buffer,
        .geodesic_in_buffer = geodesic_in_buffer,
        .geodesic_out_buffer = geodesic_out_buffer,
        .geodesic_params_buffer = geodesic_params_buffer,
        .mvp_buffer = mvp_buffer,
        .vertex_buffer = vertex_buffer,
        .fs_distance_bg = fs_distance_bg,
        .pgl_action_bg = pgl_action_bg,
        .geodesic_rk4_bg = geodesic_rk4_bg,
        .idempotent_newton_bg = idempotent_newton_bg,
        .max_points = max_points,
        .max_transforms = max_transforms,
    };
    return self;
}

// After a successful init the record owns gctx, and deinit destroys it with the given allocator.
// The record itself is freed last, so no member may be used after that call.
void VornGpuContext::deinit(base::Allocator allocator) noexcept {
    fs_distance_sm.release();
    pgl_action_sm.release();
    geodesic_rk4_sm.release();
    idempotent_newton_sm.release();
    dehom_vertex_sm.release();
    vorn_fragment_sm.release();
    // Takes every layout, pipeline, buffer, bind group and texture with it.
    GraphicsContext::destroy(gctx, allocator);
    allocator.destroy(this);
}

// Points beyond max_points are dropped, and a shorter upload leaves the rest of the buffer
// unchanged. For example, 1500 points with max_points = 1000 queue a write of 1000 * 16 = 16000
// bytes. If the buffer lookup fails, nothing is queued.
void VornGpuContext::uploadPositions(std::span<const vorn_gpu::GpuHomVec4> points) noexcept {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(points.size(), max_points));
    const wgpu::Buffer buf = gctx->lookupResource(positions_buffer);
    if (!buf) return;
    gctx->queue.writeBuffer(buf, 0, points.first(n));
}

// Queues one 16-byte vector at offset 0, the whole of reference_buffer.
void VornGpuContext::uploadReference(const vorn_gpu::GpuHomVec4& ref_point) noexcept {
    const wgpu::Buffer buf = gctx->lookupResource(reference_buffer);
    if (!buf) return;
    gctx->queue.writeBuffer(buf, 0, std::span<const vorn_gpu::GpuHomVec4, 1>(&ref_point, 1));
}

// Queues one matrix at offset 0 of mvp_buffer. Every frame's bind group reads it from there.
void VornGpuContext::uploadMVP(const vorn_gpu::GpuPGL4& mvp) noexcept {
    const wgpu::Buffer buf = gctx->lookupResource(mvp_buffer);
    if (!buf) return;
    gctx->queue.writeBuffer(buf, 0, std::span<const vorn_gpu::GpuPGL4, 1>(&mvp, 1));
}

// The kernel reads positions_buffer and reference_buffer and writes distances_buffer, so both
// uploads must be queued before this call. The results stay on the GPU, and distances_buffer is
// created with copy_src so they can be copied out.
void VornGpuContext::dispatchFSDistance(std::uint32_t n_points) noexcept {
    const wgpu::CommandEncoder encoder = gctx->device.createCommandEncoder(nullptr);
    const wgpu::ComputePassEncoder pass = encoder.beginComputePass(nullptr);

    // The pass has already begun, so it is ended before the pass and encoder are released. No
    // command buffer is created on this path.
    const auto abandon = [&] {
        pass.end();
        pass.release();
        encoder.release();
    };
    const wgpu::ComputePipeline pipeline = gctx->lookupResource(fs_distance_pipeline);
    if (!pipeline) return abandon();
    const wgpu::BindGroup bind_group = gctx->lookupResource(fs_distance_bg);
    if (!bind_group) return abandon();
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, bind_group, {});

    // Rounds up; the sum is checked as written, so n_points may be at most
    // 2^32 - 65.
    const std::uint32_t wg_count =
        (base::checkedAdd<std::uint32_t>(n_points, vorn_gpu::WORKGROUP_SIZE) - 1) / vorn_gpu::WORKGROUP_SIZE;
    pass.dispatchWorkgroups(wg_count, 1, 1);
    pass.end();

    // The command buffer, pass and encoder are released only after submission.
    const wgpu::CommandBuffer cmd = encoder.finish(nullptr);
    gctx->submit(std::span<const wgpu::CommandBuffer, 1>(&cmd, 1));
    cmd.release();
    pass.release();
    encoder.release();
}

// Clears the color and depth targets, then draws n_vertices vertices from vertex_buffer
// n_instances times. Uploads to mvp_buffer and vertex_buffer must be queued beforehand.
void VornGpuContext::renderFrame(std::uint32_t n_vertices, std::uint32_t n_instances) noexcept {
    // The back-buffer view is acquired first and released on every path, whether the frame
    // completes or is abandoned.
    const wgpu::TextureView back_buffer_view = gctx->swapchain.getCurrentTextureView();
    const wgpu::CommandEncoder encoder = gctx->device.createCommandEncoder(nullptr);

    // Before the pass begins only the encoder and the view are held.
    const auto abandon = [&] {
        encoder.release();
        back_buffer_view.release();
    };
    const wgpu::RenderPipeline pipeline = gctx->lookupResource(render_pipeline);
    if (!pipeline) return abandon();
    const wgpu::TextureView depth_view = gctx->lookupResource(depth_texture_view);
    if (!depth_view) return abandon();
    const std::optional<gpu_stub::BufferResourceInfo> vb_info = gctx->lookupResourceInfo(vertex_buffer);
    if (!vb_info) return abandon();

    // Clears to near-black with a little more blue. A depth_slice of 0xFFFFFFFF leaves the slice
    // undefined, as a 2D target requires in the WebGPU C API.
    const wgpu::RenderPassColorAttachment color_attachment = {
        .view = back_buffer_view,
        .resolve_target = {},
        .clear_value = {.r = 0.02, .g = 0.02, .b = 0.04, .a = 1.0},
        .depth_slice = 0xFFFFFFFF,
        .load_op = wgpu::LoadOp::clear,
        .store_op = wgpu::StoreOp::store,
    };
    // depth32_float has no stencil aspect, so the stencil load and store ops are left undefined,
    // as WebGPU validation requires for such formats.
    const wgpu::RenderPassDepthStencilAttachment depth_attachment = {
        .view = depth_view,
        .depth_load_op = wgpu::LoadOp::clear,
        .depth_store_op = wgpu::StoreOp::store,
        .depth_clear_value = 1.0f,
        .stencil_load_op = wgpu::LoadOp::undef,
        .stencil_store_op = wgpu::StoreOp::undef,
        .stencil_clear_value = 0,
        .depth_read_only = false,
        .stencil_read_only = false,
    };
    const wgpu::RenderPassDescriptor pass_desc = {
        .label = nullptr,
        .color_attachment_count = 1,
        .color_attachments = &color_attachment,
        .depth_stencil_attachment = &depth_attachment,
        .occlusion_query_set = {},
        .timestamp_write_count = 0,
        .timestamp_writes = nullptr,
    };
    const wgpu::RenderPassEncoder pass = encoder.beginRenderPass(pass_desc);
    pass.setPipeline(pipeline);
    // A found record always carries its buffer; one without it is a broken
    // layer, not a frame to skip.
    pass.setVertexBuffer(0, wgpu::Buffer{base::unwrap(vb_info->gpuobj.ptr)}, 0, vb_info->size);

    // A bind group over mvp_buffer is created for each frame and released within it: on the
    // failure path below, or after submission.
    const std::array frame_bindings = {bufferBinding(0, mvp_buffer, sizeof(vorn_gpu::GpuPGL4))};
    const BindGroupHandle frame_bg = gctx->createBindGroup(render_bgl, frame_bindings);
    const wgpu::BindGroup bind_group = gctx->lookupResource(frame_bg);
    // The pass has already begun here, so it is ended and released before the shared cleanup runs.
    if (!bind_group) {
        gctx->releaseResource(frame_bg);
        pass.end();
        pass.release();
        return abandon();
    }
    pass.setBindGroup(0, bind_group, {});
    pass.draw(n_vertices, n_instances, 0, 0);
    pass.end();

    const wgpu::CommandBuffer cmd = encoder.finish(nullptr);
    gctx->submit(std::span<const wgpu::CommandBuffer, 1>(&cmd, 1));
    cmd.release();
    gctx->releaseResource(frame_bg);
    pass.release();
    encoder.release();
    back_buffer_view.release();
}

// Returns the graphics context's present result unchanged.
GraphicsContext::PresentResult VornGpuContext::present() noexcept { return gctx->present(); }

// Render-pass attachments must share a size, so this must run after the swapchain size changes and
// before the next renderFrame. Otherwise the depth view no longer matches the back buffer.
void VornGpuContext::recreateDepthTexture() noexcept {
    // Where present() puts the new size; swapchain_dimensions may lag.
    const std::uint32_t width = gctx->swapchain_descriptor.width;
    const std::uint32_t height = gctx->swapchain_descriptor.height;
    // The view is released before the texture it was made from, and then both handles are
    // replaced.
    gctx->releaseResource(depth_texture_view);
    gctx->releaseResource(depth_texture);
    depth_texture = gctx->createTexture(depthTextureDescriptor(width, height));
    depth_texture_view = gctx->createTextureView(depth_texture, DEPTH_VIEW_DESCRIPTOR);
}

}  // namespace vorn_gpu_rt

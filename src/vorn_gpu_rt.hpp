// The projective GPU runtime: the vertex record, the assembled WGSL module
// texts, point sampling on S^3, and VornGpuContext, which builds and drives
// every GPU object of the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/allocator.hpp"
#include "base/error.hpp"
#include "stubs/gpu_stub.hpp"
#include "vorn_gpu.hpp"

namespace vorn_gpu_rt {

// One vertex: homogeneous position and normal, and a surface coordinate.
struct VornVertex {
    float px;
    float py;
    float pz;
    float pw;
    float nx;
    float ny;
    float nz;
    float nw;
    float u;
    float v;
};
static_assert(sizeof(VornVertex) == 40 && alignof(VornVertex) == 4);
static_assert(offsetof(VornVertex, px) == 0 && offsetof(VornVertex, py) == 4);
static_assert(offsetof(VornVertex, pz) == 8 && offsetof(VornVertex, pw) == 12);
static_assert(offsetof(VornVertex, nx) == 16 && offsetof(VornVertex, ny) == 20);
static_assert(offsetof(VornVertex, nz) == 24 && offsetof(VornVertex, nw) == 28);
static_assert(offsetof(VornVertex, u) == 32 && offsetof(VornVertex, v) == 36);

// ---- WGSL module texts -------------------------------------------------------
// Each returns the same stored text on every call, joined when the program is
// built; a zero byte follows the last character and is not counted.
std::string_view wgslFsDistanceModule() noexcept;
std::string_view wgslPglActionModule() noexcept;
std::string_view wgslGeodesicRK4Module() noexcept;
std::string_view wgslIdempotentNewtonModule() noexcept;
std::string_view wgslDehomogenizeModule() noexcept;

// The fragment module is this one piece; no operation assembles it.
// world_position and uv arrive but are not read.
inline constexpr char wgsl_vorn_fragment[] = R"(@fragment
fn vorn_fragment(
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) card_index: f32,
) -> @location(0) vec4<f32> {
    let n = normalize(world_normal);
    let base_color = vec3<f32>(0.5 + 0.5 * n.x, 0.5 + 0.5 * n.y, 0.5 + 0.5 * n.z);
    let card_tint = vec3<f32>(1.0 - 0.1 * card_index, 1.0 - 0.05 * card_index, 1.0);
    return vec4<f32>(base_color.x * card_tint.x, base_color.y * card_tint.y, base_color.z * card_tint.z, 1.0);
})";

// ---- Point sampling ----------------------------------------------------------
// n points on S^3 along a golden-ratio spiral, each the position and the
// normal of its record, in one block from `allocator` (the caller frees it).
base::Result<std::span<VornVertex>> generateS3Points(base::Allocator allocator, std::uint32_t n);

// ---- VornGpuContext ----------------------------------------------------------

// Every GPU object of the viewer, built once by init. Handles are resolved
// through gctx at each use, so the record keeps no GPU object but the six
// shader modules, which it owns together with gctx.
struct VornGpuContext {
    gpu_stub::GraphicsContext* gctx = nullptr;
    // Kept for reference only: teardown takes its allocator as an argument.
    base::Allocator allocator{nullptr, nullptr};

    gpu_stub::wgpu::ShaderModule fs_distance_sm = {};
    gpu_stub::wgpu::ShaderModule pgl_action_sm = {};
    gpu_stub::wgpu::ShaderModule geodesic_rk4_sm = {};
    gpu_stub::wgpu::ShaderModule idempotent_newton_sm = {};
    gpu_stub::wgpu::ShaderModule dehom_vertex_sm = {};
    gpu_stub::wgpu::ShaderModule vorn_fragment_sm = {};

    gpu_stub::PipelineLayoutHandle fs_distance_pl = {};
    gpu_stub::BindGroupLayoutHandle fs_distance_bgl = {};
    gpu_stub::ComputePipelineHandle fs_distance_pipeline = {};
    gpu_stub::PipelineLayoutHandle pgl_action_pl = {};
    gpu_stub::BindGroupLayoutHandle pgl_action_bgl = {};
    gpu_stub::ComputePipelineHandle pgl_action_pipeline = {};
    gpu_stub::PipelineLayoutHandle geodesic_rk4_pl = {};
    gpu_stub::BindGroupLayoutHandle geodesic_rk4_bgl = {};
    gpu_stub::ComputePipelineHandle geodesic_rk4_pipeline = {};
    gpu_stub::PipelineLayoutHandle idempotent_newton_pl = {};
    gpu_stub::BindGroupLayoutHandle idempotent_newton_bgl = {};
    gpu_stub::ComputePipelineHandle idempotent_newton_pipeline = {};
    gpu_stub::PipelineLayoutHandle render_pl = {};
    gpu_stub::BindGroupLayoutHandle render_bgl = {};
    gpu_stub::RenderPipelineHandle render_pipeline = {};

    // Replaced in place by recreateDepthTexture.
    gpu_stub::TextureHandle depth_texture = {};
    gpu_stub::TextureViewHandle depth_texture_view = {};

    gpu_stub::BufferHandle positions_buffer = {};
    gpu_stub::BufferHandle distances_buffer = {};
    gpu_stub::BufferHandle reference_buffer = {};
    gpu_stub::BufferHandle transforms_buffer = {};
    gpu_stub::BufferHandle transform_result_buffer = {};
    gpu_stub::BufferHandle geodesic_in_buffer = {};
    gpu_stub::BufferHandle geodesic_out_buffer = {};
    gpu_stub::BufferHandle geodesic_params_buffer = {};
    gpu_stub::BufferHandle mvp_buffer = {};
    gpu_stub::BufferHandle vertex_buffer = {};

    // No render bind group here: each frame makes its own over mvp_buffer.
    gpu_stub::BindGroupHandle fs_distance_bg = {};
    gpu_stub::BindGroupHandle pgl_action_bg = {};
    gpu_stub::BindGroupHandle geodesic_rk4_bg = {};
    gpu_stub::BindGroupHandle idempotent_newton_bg = {};

    std::uint32_t max_points = 0;
    std::uint32_t max_transforms = 0;

    // Takes gctx over on success; on failure gctx stays the caller's. The
    // buffer sizes are 32-bit products, so max_points above 107374182 or
    // max_transforms above 67108863 stops the process ("integer overflow").
    static base::Result<VornGpuContext*> init(base::Allocator allocator, gpu_stub::GraphicsContext* gctx,
                                              std::uint32_t max_points, std::uint32_t max_transforms) noexcept;
    // Releases the shader modules, destroys gctx and frees the record, all
    // with `allocator`: the one that made gctx and the record.
    void deinit(base::Allocator allocator) noexcept;

    // The uploads copy the caller's data during the call; at most max_points
    // points are written. A handle that finds nothing ends the call early,
    // with what it took released, and is not reported.
    void uploadPositions(std::span<const vorn_gpu::GpuHomVec4> points) noexcept;
    void uploadReference(const vorn_gpu::GpuHomVec4& ref_point) noexcept;
    void uploadMVP(const vorn_gpu::GpuPGL4& mvp) noexcept;
    // n_points + WORKGROUP_SIZE must fit in 32 bits.
    void dispatchFSDistance(std::uint32_t n_points) noexcept;
    void renderFrame(std::uint32_t n_vertices, std::uint32_t n_instances) noexcept;
    gpu_stub::GraphicsContext::PresentResult present() noexcept;
    // After a present that reported swap_chain_resized: a depth texture of
    // the swap chain's new size.
    void recreateDepthTexture() noexcept;
};

}  // namespace vorn_gpu_rt

// GPU-side vocabulary: host records whose bytes go to the GPU unchanged, the
// workgroup size of the batch kernels, and the WGSL pieces the programs are
// assembled from. Data only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn_gpu {

// A point of real projective 3-space in homogeneous coordinates: WGSL HomVec4.
struct alignas(16) GpuHomVec4 {
    float x;
    float y;
    float z;
    float w;
};
static_assert(sizeof(GpuHomVec4) == 16 && alignof(GpuHomVec4) == 16);
static_assert(offsetof(GpuHomVec4, x) == 0 && offsetof(GpuHomVec4, y) == 4);
static_assert(offsetof(GpuHomVec4, z) == 8 && offsetof(GpuHomVec4, w) == 12);

// A 4x4 matrix in column-major order: row i, column j is data[j * 4 + i].
struct alignas(16) GpuPGL4 {
    std::array<float, 16> data;
};
static_assert(sizeof(GpuPGL4) == 64 && alignof(GpuPGL4) == 16);
static_assert(offsetof(GpuPGL4, data) == 0);

inline constexpr std::uint32_t WORKGROUP_SIZE = 64;

// ---- WGSL pieces -----------------------------------------------------------
// (filled in with the shader programs)

}  // namespace vorn_gpu

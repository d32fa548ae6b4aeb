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

// ---- Point sampling ----------------------------------------------------------
// n points on S^3 along a golden-ratio spiral, each the position and the
// normal of its record, in one block from `allocator` (the caller frees it).
base::Result<std::span<VornVertex>> generateS3Points(base::Allocator allocator, std::uint32_t n);

// ---- VornGpuContext ----------------------------------------------------------

}  // namespace vorn_gpu_rt

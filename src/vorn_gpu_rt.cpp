#include "vorn_gpu_rt.hpp"

namespace vorn_gpu_rt {

// ---- WGSL module texts -------------------------------------------------------
// Placeholders until the programs are written.
std::string_view wgslFsDistanceModule() noexcept { return {}; }
std::string_view wgslPglActionModule() noexcept { return {}; }
std::string_view wgslGeodesicRK4Module() noexcept { return {}; }
std::string_view wgslIdempotentNewtonModule() noexcept { return {}; }
std::string_view wgslDehomogenizeModule() noexcept { return {}; }

// ---- Point sampling ----------------------------------------------------------
// Placeholder until sampling is written.
base::Result<std::span<VornVertex>> generateS3Points(base::Allocator, std::uint32_t) { return std::span<VornVertex>{}; }

// ---- VornGpuContext ----------------------------------------------------------

}  // namespace vorn_gpu_rt

#include "vorn_gpu_rt.hpp"

namespace vorn_gpu_rt {

// ---- WGSL module texts -------------------------------------------------------

// ---- Point sampling ----------------------------------------------------------

// ---- VornGpuContext ----------------------------------------------------------

}  // namespace vorn_gpu_rt

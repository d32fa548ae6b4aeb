// Point sampling against its floor: the same per-point math-library calls
// (one acos, three sincos) with nothing else, so the gap is the cost of the
// remaining arithmetic, the f32 stores and the allocation.
#include <benchmark/benchmark.h>

#include <math.h>  // sincos

#include <cmath>
#include <cstdint>
#include <span>

#include "base/allocator.hpp"
#include "vorn_gpu_rt.hpp"

namespace {

void BM_generateS3Points(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const base::Allocator a = base::mallocAllocator();
    for (auto _ : state) {
        auto points = vorn_gpu_rt::generateS3Points(a, n);
        if (!points) {
            state.SkipWithError("OutOfMemory");
            return;
        }
        benchmark::DoNotOptimize(points->data());
        benchmark::ClobberMemory();
        a.free(*points);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_trigFloor(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const base::Allocator a = base::mallocAllocator();
    auto block = a.alloc<vorn_gpu_rt::VornVertex>(n);
    if (!block) {
        state.SkipWithError("OutOfMemory");
        return;
    }
    const std::span<vorn_gpu_rt::VornVertex> out = *block;
    const double count = static_cast<double>(n);
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < n; ++i) {
            // Arguments over the same ranges as the sampler's, since the
            // cost of sincos grows with the size of its argument.
            const double fi = static_cast<double>(i);
            const double t = fi / count;
            double s[3];
            double c[3];
            ::sincos(std::acos(1.0 - (t + t)), &s[0], &c[0]);
            ::sincos(fi * 10.166407384630519, &s[1], &c[1]);
            ::sincos(t * 10.166407384630519, &s[2], &c[2]);
            out[i] = vorn_gpu_rt::VornVertex{
                .px = static_cast<float>(s[0]),
                .py = static_cast<float>(c[0]),
                .pz = static_cast<float>(s[1]),
                .pw = static_cast<float>(c[1]),
                .nx = static_cast<float>(s[2]),
                .ny = static_cast<float>(c[2]),
                .nz = 0.0f,
                .nw = 0.0f,
                .u = 0.0f,
                .v = 0.0f,
            };
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    a.free(out);
}

}  // namespace

BENCHMARK(BM_generateS3Points)->Arg(1000)->Arg(100000);
BENCHMARK(BM_trigFloor)->Arg(1000)->Arg(100000);

// Writes the six WGSL module texts, byte for byte as the runtime holds them,
// into one directory, one file per module named by its shader-module label.
// The WebGPU checks in tests/gpu compile and run these files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "vorn_gpu_rt.hpp"
#include "write_file.hpp"

namespace {

struct ModuleText {
    std::string_view label;
    std::string_view text;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: vorn_dump_wgsl <output-directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "vorn_dump_wgsl: cannot create directory %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    const ModuleText modules[] = {
        {"vorn_fs_distance", vorn_gpu_rt::wgslFsDistanceModule()},
        {"vorn_pgl_action", vorn_gpu_rt::wgslPglActionModule()},
        {"vorn_geodesic_rk4", vorn_gpu_rt::wgslGeodesicRK4Module()},
        {"vorn_idempotent_newton", vorn_gpu_rt::wgslIdempotentNewtonModule()},
        {"vorn_dehomogenize", vorn_gpu_rt::wgslDehomogenizeModule()},
        {"vorn_fragment", {vorn_gpu_rt::wgsl_vorn_fragment, sizeof(vorn_gpu_rt::wgsl_vorn_fragment) - 1}},
    };
    for (const ModuleText& module : modules) {
        const std::filesystem::path path = dir / (std::string(module.label) + ".wgsl");
        if (!tools::writeFile("vorn_dump_wgsl", path.c_str(), module.text)) {
            return 1;
        }
    }
    return 0;
}

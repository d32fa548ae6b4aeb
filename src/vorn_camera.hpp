// The viewer's camera: a point on S³ with a frame of three unit directions,
// walked along great circles and turned by the mouse, and its projective
// view and perspective projection for the GPU.
#pragma once

#include <array>

#include "vorn_gpu.hpp"
#include "vorn_input.hpp"

namespace vorn_app {

// The member initialisers are the initial camera: pos, forward, up and right
// are the unit vectors of the w, -z, y and x axes.
struct VornCamera {
    std::array<double, 4> pos = {0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> forward = {0.0, 0.0, -1.0, 0.0};
    std::array<double, 4> up = {0.0, 1.0, 0.0, 0.0};
    // w is 0 after every update; orthogonal to forward and up, in general
    // not to pos.
    std::array<double, 4> right = {1.0, 0.0, 0.0, 0.0};
    double speed = 2.0;          // radians of arc per second, never below 0.1
    double orbit_sens = 0.003;   // radians per unit of cursor motion
    double fs_near = 0.01;
    double fs_far = 3.14;

    // `dt` in seconds, used as given (zero and negative included).
    void update(const vorn_input::InputState& input, double dt);
    // Restores pos and the frame; the speed stays.
    void reset();
    void reorthonormalize();
    // Columns right, up, -forward, pos (column-major).
    std::array<double, 16> viewPGL4() const;
    // Perspective projection times view, in 32-bit arithmetic.
    vorn_gpu::GpuPGL4 mvpGpu(double aspect) const;
};

}  // namespace vorn_app

// The floor of a frame's camera work: the input's direction and orbit, the
// camera's walk, turns, re-orthonormalisation and speed, and the matrix, in
// the product's order but in one body, with no window calls and no calls
// between modules. Shared by the benchmarks that compare against it.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "vorn_gpu.hpp"

namespace bench_floor {

// What the camera reads of a frame's input.
struct Intents {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool orbit = false;
    double dx = 0.0;
    double dy = 0.0;
    double scroll_y = 0.0;
};

// A camera on the unit 3-sphere. Each frame, floorFrame renormalises pos and makes forward and up
// unit and orthogonal to pos and to each other. It then rebuilds right from the first three
// components of forward and up.
struct FloorCamera {
    std::array<double, 4> pos = {0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> forward = {0.0, 0.0, -1.0, 0.0};
    std::array<double, 4> up = {0.0, 1.0, 0.0, 0.0};
    std::array<double, 4> right = {1.0, 0.0, 0.0, 0.0};
    double speed = 2.0;
    double orbit_sens = 0.003;
    // Read only by the projection terms p[10] and p[14].
    double fs_near = 0.01;
    double fs_far = 3.14;
};

// The camera's and the input's arithmetic for one frame in one body, in the
// same order, with no window calls and no calls between modules.
inline vorn_gpu::GpuPGL4 floorFrame(FloorCamera& c, const Intents& in, double dt, double aspect) {
    // Each held key adds ±1 to one axis, so opposite keys cancel. For example, forward, right and
    // up give (1, 1, 1) scaled to about 0.577 each, while all six keys give a zero vector that
    // skips the division.
    double d0 = 0.0, d1 = 0.0, d2 = 0.0;
    if (in.forward) d2 += 1.0;
    if (in.back) d2 -= 1.0;
    if (in.left) d0 -= 1.0;
    if (in.right) d0 += 1.0;
    if (in.up) d1 += 1.0;
    if (in.down) d1 -= 1.0;
    const double dir_len = std::sqrt(((d0 * d0) + (d1 * d1)) + (d2 * d2));
    if (dir_len > 1e-10) {
        d0 = d0 / dir_len;
        d1 = d1 / dir_len;
        d2 = d2 / dir_len;
    }
    // Mouse motion turns the camera only while orbit is held.
    const double ox = in.orbit ? in.dx : 0.0;
    const double oy = in.orbit ? in.dy : 0.0;

    // Arc length moved this frame, e.g. 1/60 s at speed 2 is about 0.0333.
    const double step = dt * c.speed;
    std::array<double, 4> t{};
    double tt = 0.0;
    // The tangent direction is built in 4D from the camera's own frame vectors, weighted by the
    // key direction.
    for (int k = 0; k < 4; ++k) {
        t[k] = ((d0 * c.right[k]) + (d1 * c.up[k])) + (d2 * c.forward[k]);
        tt = tt + (t[k] * t[k]);
    }
    const double v_len = std::sqrt(tt);
    // Moves pos along the great circle towards t by angle v_len times step. With no keys held, t
    // is zero and pos stays where it is.
    if (v_len > 1e-10) {
        const double angle = v_len * step;
        const double ca = std::cos(angle);
        const double sa = std::sin(angle);
        const double inv = 1.0 / v_len;
        for (int k = 0; k < 4; ++k) c.pos[k] = (ca * c.pos[k]) + ((sa * t[k]) * inv);
    }
    // Yaw turns forward towards right and pitch turns forward towards up. With the sample input dx
    // 3.0 and dy -2.0, yaw is -0.009 and pitch is -0.006 radians.
    const double yaw = (-ox) * c.orbit_sens;
    const double pitch = oy * c.orbit_sens;
    if (std::abs(yaw) > 1e-10) {
        const double cy = std::cos(yaw);
        const double sy = std::sin(yaw);
        for (int i = 0; i < 4; ++i) {
            const double f = c.forward[i];
            const double r = c.right[i];
            c.forward[i] = (cy * f) + (sy * r);
            c.right[i] = ((-sy) * f) + (cy * r);
        }
    }
    if (std::abs(pitch) > 1e-10) {
        const double cp = std::cos(pitch);
        const double sp = std::sin(pitch);
        for (int i = 0; i < 4; ++i) {
            const double f = c.forward[i];
            const double u = c.up[i];
            c.forward[i] = (cp * f) + (sp * u);
            c.up[i] = ((-sp) * f) + (cp * u);
        }
    }

    // Pulls pos back to unit length against rounding drift from the walk.
    double len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.pos[i] * c.pos[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.pos[i] = c.pos[i] / len;
    }
    // Removes forward's component along pos, then normalises, so forward stays tangent to the
    // sphere at pos.
    double dpf = 0.0;
    for (int i = 0; i < 4; ++i) dpf = dpf + (c.pos[i] * c.forward[i]);
    for (int i = 0; i < 4; ++i) c.forward[i] = c.forward[i] - (dpf * c.pos[i]);
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.forward[i] * c.forward[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.forward[i] = c.forward[i] / len;
    }
    // Needs the finished forward from above, because up loses its components along pos and along
    // forward before it is normalised.
    double dpu = 0.0;
    for (int i = 0; i < 4; ++i) dpu = dpu + (c.pos[i] * c.up[i]);
    for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] - (dpu * c.pos[i]);
    double dfu = 0.0;
    for (int i = 0; i < 4; ++i) dfu = dfu + (c.forward[i] * c.up[i]);
    for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] - (dfu * c.forward[i]);
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.up[i] * c.up[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] / len;
    }
    // A 3D cross product of the x, y, z parts of forward and up, with w set to 0; the w components
    // are ignored.
    const auto& f = c.forward;
    const auto& u = c.up;
    c.right = {(f[1] * u[2]) - (f[2] * u[1]), (f[2] * u[0]) - (f[0] * u[2]), (f[0] * u[1]) - (f[1] * u[0]),
               0.0};
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.right[i] * c.right[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.right[i] = c.right[i] / len;
    }
    // Scroll changes speed by half its value, e.g. 2.0 plus 0.5 times 1.0 gives 2.5, and the
    // result never drops below 0.1.
    const double s = c.speed + (0.5 * in.scroll_y);
    c.speed = s > 0.1 ? s : 0.1;

    // p is stored column by column: p[k*4+i] is row i, column k, so p[11] = -1 makes clip w equal
    // to -z.
    std::array<float, 16> p{};
    p[0] = static_cast<float>(1.732050807568877 / aspect);
    p[5] = std::bit_cast<float>(std::uint32_t{0x3FDDB3D7});
    p[10] = static_cast<float>((c.fs_far + c.fs_near) / (c.fs_near - c.fs_far));
    p[11] = -1.0f;
    p[14] = static_cast<float>(((2.0 * c.fs_far) * c.fs_near) / (c.fs_near - c.fs_far));
    // Each column of the result is p times the camera vector, converted to float first, with
    // forward negated so the camera looks down -z.
    const std::array<const std::array<double, 4>*, 4> columns = {&c.right, &c.up, &c.forward, &c.pos};
    vorn_gpu::GpuPGL4 out{};
    for (int j = 0; j < 4; ++j) {
        const double sign = j == 2 ? -1.0 : 1.0;
        std::array<float, 4> b{};
        for (int k = 0; k < 4; ++k) b[k] = static_cast<float>(sign * (*columns[j])[k]);
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum = sum + (p[(k * 4) + i] * b[k]);
            out.data[(j * 4) + i] = sum;
        }
    }
    return out;
}

}  // namespace bench_floor

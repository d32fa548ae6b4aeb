#include "vorn_camera.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace vorn_app {

namespace {

using Vec4 = std::array<double, 4>;

// Lengths and angles at or below this are treated as zero.
constexpr double EPSILON = 1e-10;

// 1/tan(fov/2) for a vertical field of view of 60°, held as a constant (one
// unit in the last place below the double nearest √3) rather than computed.
constexpr double FOCAL = 1.732050807568877;
static_assert(std::bit_cast<std::uint64_t>(FOCAL) == 0x3FFBB67AE8584CA9);
constexpr float FOCAL_F32 = std::bit_cast<float>(std::uint32_t{0x3FDDB3D7});
static_assert(static_cast<float>(FOCAL) == FOCAL_F32);

double dot(const Vec4& a, const Vec4& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i) sum = sum + (a[i] * b[i]);
    return sum;
}

// A vector too short to trust is left as it is.
void normalize(Vec4& v) {
    const double len = std::sqrt(dot(v, v));
    if (len > EPSILON) {
        for (double& c : v) c = c / len;
    }
}

}  // namespace

void VornCamera::update(const vorn_input::InputState& input, double dt) {
    const std::array<double, 3> move_dir = input.cameraMoveDir();
    const std::array<double, 2> orbit = input.cameraOrbitDelta();

    const double step = dt * speed;

    Vec4 tangent{};
    for (std::size_t k = 0; k < 4; ++k) {
        tangent[k] = ((move_dir[0] * right[k]) + (move_dir[1] * up[k])) + (move_dir[2] * forward[k]);
    }
    const double v_len = std::sqrt(dot(tangent, tangent));

    // Only pos moves; the frame is repaired by reorthonormalize below.
    if (v_len > EPSILON) {
        const double angle = v_len * step;
        const double cos_a = std::cos(angle);
        const double sin_a = std::sin(angle);
        const double inv_len = 1.0 / v_len;
        for (std::size_t k = 0; k < 4; ++k) {
            pos[k] = (cos_a * pos[k]) + ((sin_a * tangent[k]) * inv_len);
        }
    }

    // Turning does not scale with dt.
    const double yaw = (-orbit[0]) * orbit_sens;
    const double pitch = orbit[1] * orbit_sens;

    if (std::abs(yaw) > EPSILON) {
        const double cos_y = std::cos(yaw);
        const double sin_y = std::sin(yaw);
        Vec4 new_forward{};
        Vec4 new_right{};
        for (std::size_t i = 0; i < 4; ++i) {
            new_forward[i] = (cos_y * forward[i]) + (sin_y * right[i]);
            new_right[i] = ((-sin_y) * forward[i]) + (cos_y * right[i]);
        }
        forward = new_forward;
        right = new_right;
    }

    if (std::abs(pitch) > EPSILON) {
        const double cos_p = std::cos(pitch);
        const double sin_p = std::sin(pitch);
        Vec4 new_forward{};
        Vec4 new_up{};
        for (std::size_t i = 0; i < 4; ++i) {
            new_forward[i] = (cos_p * forward[i]) + (sin_p * up[i]);
            new_up[i] = ((-sin_p) * forward[i]) + (cos_p * up[i]);
        }
        forward = new_forward;
        up = new_up;
    }

    reorthonormalize();

    // A NaN sum fails the comparison and also lands on the floor.
    const double new_speed = speed + (0.5 * input.mouse.scroll_y);
    speed = new_speed > 0.1 ? new_speed : 0.1;
}

void VornCamera::reorthonormalize() {
    normalize(pos);

    const double dot_pf = dot(pos, forward);
    for (std::size_t i = 0; i < 4; ++i) forward[i] = forward[i] - (dot_pf * pos[i]);
    normalize(forward);

    const double dot_pu = dot(pos, up);
    for (std::size_t i = 0; i < 4; ++i) up[i] = up[i] - (dot_pu * pos[i]);
    const double dot_fu = dot(forward, up);
    for (std::size_t i = 0; i < 4; ++i) up[i] = up[i] - (dot_fu * forward[i]);
    normalize(up);

    // Cross product of the xyz parts only, so right is not kept orthogonal to pos.
    const Vec4& f = forward;
    const Vec4& u = up;
    right = {
        (f[1] * u[2]) - (f[2] * u[1]),
        (f[2] * u[0]) - (f[0] * u[2]),
        (f[0] * u[1]) - (f[1] * u[0]),
        0.0,
    };
    normalize(right);
}

void VornCamera::reset() {
    pos = {0.0, 0.0, 0.0, 1.0};
    forward = {0.0, 0.0, -1.0, 0.0};
    up = {0.0, 1.0, 0.0, 0.0};
    right = {1.0, 0.0, 0.0, 0.0};
}

std::array<double, 16> VornCamera::viewPGL4() const {
    std::array<double, 16> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = right[i];
        v[4 + i] = up[i];
        v[8 + i] = -forward[i];
        v[12 + i] = pos[i];
    }
    return v;
}

vorn_gpu::GpuPGL4 VornCamera::mvpGpu(double aspect) const {
    const std::array<double, 16> view = viewPGL4();
    const double near = fs_near;
    const double far = fs_far;

    // Unguarded: an aspect of 0 gives an infinite P[0].
    std::array<float, 16> p{};
    p[0] = static_cast<float>(FOCAL / aspect);
    p[5] = FOCAL_F32;
    p[10] = static_cast<float>((far + near) / (near - far));
    p[11] = -1.0f;
    p[14] = static_cast<float>(((2.0 * far) * near) / (near - far));

    vorn_gpu::GpuPGL4 result{};
    for (std::size_t j = 0; j < 4; ++j) {
        const float b0 = static_cast<float>(view[(j * 4) + 0]);
        const float b1 = static_cast<float>(view[(j * 4) + 1]);
        const float b2 = static_cast<float>(view[(j * 4) + 2]);
        const float b3 = static_cast<float>(view[(j * 4) + 3]);
        for (std::size_t i = 0; i < 4; ++i) {
            float sum = 0.0f;
            sum = sum + (p[0 + i] * b0);
            sum = sum + (p[4 + i] * b1);
            sum = sum + (p[8 + i] * b2);
            sum = sum + (p[12 + i] * b3);
            result.data[(j * 4) + i] = sum;
        }
    }
    return result;
}

}  // namespace vorn_app

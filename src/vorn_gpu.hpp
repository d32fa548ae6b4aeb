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
// These asserts pin the layout the WGSL HomVec4 expects: four floats at 0, 4, 8 and 12, with a
// 16-byte stride in arrays. For example, 1000 points take 16000 bytes.
static_assert(sizeof(GpuHomVec4) == 16 && alignof(GpuHomVec4) == 16);
static_assert(offsetof(GpuHomVec4, x) == 0 && offsetof(GpuHomVec4, y) == 4);
static_assert(offsetof(GpuHomVec4, z) == 8 && offsetof(GpuHomVec4, w) == 12);

// A 4x4 matrix in column-major order: row i, column j is data[j * 4 + i].
struct alignas(16) GpuPGL4 {
    // Row 2, column 3 is data[14]. The shaders read the same float as m[3][2].
    std::array<float, 16> data;
};
// The matrix is 64 bytes, with four columns of 16 bytes at offsets 0, 16, 32 and 48, matching
// array<vec4<f32>, 4> in a uniform.
static_assert(sizeof(GpuPGL4) == 64 && alignof(GpuPGL4) == 16);
static_assert(offsetof(GpuPGL4, data) == 0);

// This matches the literal 64 in the distance, action and RK4 kernels; the idempotent kernel uses
// 16. Covering N items needs ceil(N / 64) groups: 1000 points need 16 groups (1024 invocations),
// and the last 24 return at the bounds check.
inline constexpr std::uint32_t WORKGROUP_SIZE = 64;

// ---- WGSL pieces -----------------------------------------------------------
// A struct that several pieces use is declared by exactly one of them, so no
// assembled module declares a name twice. The runtime joins pieces with one
// line feed in between, so none begins or ends with one.
//
// The uniform matrices are array<vec4<f32>, 4>: float j * 4 + i is
// data[j][i], column j at byte 16 * j, a layout the uniform address space
// accepts. Every product is spelled out term by term rather than left to a
// matrix-vector product, whose order of operations WGSL does not fix.

inline constexpr char wgsl_hom_vec4[] = R"(struct HomVec4 {
    x: f32,
    y: f32,
    z: f32,
    w: f32,
})";

// Declared only here, so any module using pgl_action_batch must be assembled with this piece.
inline constexpr char wgsl_pgl4[] = R"(struct PGL4 {
    data: array<vec4<f32>, 4>,
})";

// Eight floats, 32 bytes: position q followed by velocity v. The RK4 piece uses this struct but
// does not declare it.
inline constexpr char wgsl_geodesic_state[] = R"(struct GeodesicState {
    qx: f32,
    qy: f32,
    qz: f32,
    qw: f32,
    vx: f32,
    vy: f32,
    vz: f32,
    vw: f32,
})";

// Declares no struct, so it needs wgsl_hom_vec4 in the same module. Results lie in [0, π/2]. For
// example, p=(1,0,0,0) with q=(0,0,0,1) gives acos 0 = π/2, and p = -q gives 0.
inline constexpr char wgsl_fs_distance_batch[] = R"(@group(0) @binding(0) var<storage, read> positions: array<HomVec4>;
@group(0) @binding(1) var<storage, read_write> distances: array<f32>;
@group(0) @binding(2) var<uniform> reference: HomVec4;

fn hom_dot(a: HomVec4, b: HomVec4) -> f32 {
    return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w;
}

fn hom_norm(v: HomVec4) -> f32 {
    return sqrt(hom_dot(v, v));
}

// Bounded by the bound range, not by the number of points uploaded.
@compute @workgroup_size(64)
fn fs_distance_batch(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&positions)) {
        return;
    }
    let p = positions[i];
    let q = reference;
    let norm_p = hom_norm(p);
    let norm_q = hom_norm(q);
    if (norm_p < 1e-15 || norm_q < 1e-15) {
        distances[i] = 0.0;
        return;
    }
    // abs: p and -p are the same projective point.
    let cos_theta = clamp(abs(hom_dot(p, q)) / (norm_p * norm_q), 0.0, 1.0);
    distances[i] = acos(cos_theta);
})";

// The output point i is M·p_i with M column-major. Only the input length bounds the work, so the
// output array must be at least as long. It needs both wgsl_hom_vec4 and wgsl_pgl4.
inline constexpr char wgsl_pgl_action_batch[] = R"(@group(0) @binding(0) var<storage, read> input_points: array<HomVec4>;
@group(0) @binding(1) var<storage, read_write> output_points: array<HomVec4>;
@group(0) @binding(2) var<uniform> transform: PGL4;

@compute @workgroup_size(64)
fn pgl_action_batch(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&input_points)) {
        return;
    }
    let p = input_points[i];
    let m = transform.data;
    output_points[i] = HomVec4(
        ((m[0][0] * p.x + m[1][0] * p.y) + m[2][0] * p.z) + m[3][0] * p.w,
        ((m[0][1] * p.x + m[1][1] * p.y) + m[2][1] * p.z) + m[3][1] * p.w,
        ((m[0][2] * p.x + m[1][2] * p.y) + m[2][2] * p.z) + m[3][2] * p.w,
        ((m[0][3] * p.x + m[1][3] * p.y) + m[2][3] * p.z) + m[3][3] * p.w,
    );
})";

// RK4Params is declared here and padded to 16 bytes for the uniform. The step uses weights 1, 2,
// 2, 1 over h/6. For example, q=(1,0,0,0) with v=(0,1,0,0) follows (cos t, sin t, 0, 0) exactly,
// which the step approximates.
inline constexpr char wgsl_geodesic_rk4_step[] = R"(@group(0) @binding(0) var<storage, read> states_in: array<GeodesicState>;
@group(0) @binding(1) var<storage, read_write> states_out: array<GeodesicState>;
@group(0) @binding(2) var<uniform> params: RK4Params;

struct RK4Params {
    dt: f32,
    _pad0: f32,
    _pad1: f32,
    _pad2: f32,
}

// Geodesics of S^3: q' = v, v' = -|v|^2 q.
fn geodesic_rhs(s: GeodesicState) -> GeodesicState {
    let speed_sq = ((s.vx * s.vx + s.vy * s.vy) + s.vz * s.vz) + s.vw * s.vw;
    return GeodesicState(
        s.vx, s.vy, s.vz, s.vw,
        -speed_sq * s.qx, -speed_sq * s.qy, -speed_sq * s.qz, -speed_sq * s.qw,
    );
}

fn add_state(a: GeodesicState, b: GeodesicState) -> GeodesicState {
    return GeodesicState(
        a.qx + b.qx, a.qy + b.qy, a.qz + b.qz, a.qw + b.qw,
        a.vx + b.vx, a.vy + b.vy, a.vz + b.vz, a.vw + b.vw,
    );
}

fn scale_state(s: GeodesicState, k: f32) -> GeodesicState {
    return GeodesicState(
        s.qx * k, s.qy * k, s.qz * k, s.qw * k,
        s.vx * k, s.vy * k, s.vz * k, s.vw * k,
    );
}

// Neither q nor v is renormalised after the step.
@compute @workgroup_size(64)
fn geodesic_rk4_step(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&states_in)) {
        return;
    }
    let y = states_in[i];
    let h = params.dt;
    let k1 = geodesic_rhs(y);
    let k2 = geodesic_rhs(add_state(y, scale_state(k1, 0.5 * h)));
    let k3 = geodesic_rhs(add_state(y, scale_state(k2, 0.5 * h)));
    let k4 = geodesic_rhs(add_state(y, scale_state(k3, h)));
    let combined = add_state(add_state(k1, scale_state(k2, 2.0)), add_state(scale_state(k3, 2.0), k4));
    states_out[i] = add_state(y, scale_state(combined, h / 6.0));
})";

// Works on a flat float array of 16 floats per matrix, one matrix per invocation, so it needs
// ceil(count / 16) groups of 16. With length 40, matrices at bases 0 and 16 are stepped; the one
// at base 32 is skipped because 47 ≥ 40. An idempotent P, where P² = P, stays fixed, since 3P − 2P
// = P.
inline constexpr char wgsl_idempotent_newton[] = R"(@group(0) @binding(0) var<storage, read_write> matrices: array<f32>;

// Row i, column j of a * b; both column-major.
fn mat_mul_get(a: array<f32, 16>, b: array<f32, 16>, i: u32, j: u32) -> f32 {
    var sum: f32 = 0.0;
    for (var k: u32 = 0u; k < 4u; k++) {
        sum = sum + a[k * 4u + i] * b[j * 4u + k];
    }
    return sum;
}

// P becomes 3 P^2 - 2 P^3 in place. The whole matrix is read before any of
// it is written, and a matrix that does not fit whole in the range is left
// alone.
@compute @workgroup_size(16)
fn idempotent_newton_step(@builtin(global_invocation_id) gid: vec3<u32>) {
    let mat_idx = gid.x;
    let base = mat_idx * 16u;
    if (base + 15u >= arrayLength(&matrices)) {
        return;
    }
    var p: array<f32, 16>;
    for (var k: u32 = 0u; k < 16u; k++) {
        p[k] = matrices[base + k];
    }
    var p2: array<f32, 16>;
    for (var i: u32 = 0u; i < 4u; i++) {
        for (var j: u32 = 0u; j < 4u; j++) {
            p2[j * 4u + i] = mat_mul_get(p, p, i, j);
        }
    }
    var c: array<f32, 16>;
    for (var i: u32 = 0u; i < 4u; i++) {
        for (var j: u32 = 0u; j < 4u; j++) {
            c[j * 4u + i] = mat_mul_get(p2, p, i, j);
        }
    }
    for (var k: u32 = 0u; k < 16u; k++) {
        matrices[base + k] = 3.0 * p2[k] - 2.0 * c[k];
    }
})";

// Needs wgsl_hom_vec4. The mvp binding has the byte layout of GpuPGL4. For example, (2,0,0,4)
// takes the w chart and gives (0.5,0,0), while (4,1,0,2) takes the x chart and gives (0.25,0,0.5).
// That result is extended with w=1 before the matrix product. card_index is always 0.
inline constexpr char wgsl_dehomogenize_vertex[] = R"(struct VertexInput {
    @location(0) position: vec4<f32>,
    @location(1) normal: vec4<f32>,
    @location(2) uv: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) card_index: f32,
}

@group(0) @binding(0) var<uniform> mvp: array<vec4<f32>, 4>;

fn abs_f(x: f32) -> f32 {
    return select(-x, x, x >= 0.0);
}

// Divides out the coordinate of largest magnitude; the other three keep
// their order. Ties go to w, then x, then y. A zero divisor is not guarded.
fn dehomogenize(p: HomVec4) -> vec3<f32> {
    let ax = abs_f(p.x);
    let ay = abs_f(p.y);
    let az = abs_f(p.z);
    let aw = abs_f(p.w);
    if (aw >= ax && aw >= ay && aw >= az) {
        return vec3<f32>(p.x / p.w, p.y / p.w, p.z / p.w);
    }
    if (ax >= ay && ax >= az) {
        return vec3<f32>(p.y / p.x, p.z / p.x, p.w / p.x);
    }
    if (ay >= az) {
        return vec3<f32>(p.x / p.y, p.z / p.y, p.w / p.y);
    }
    return vec3<f32>(p.x / p.z, p.y / p.z, p.w / p.z);
}

@vertex
fn dehomogenize_vertex(vertex_in: VertexInput) -> VertexOutput {
    let position = HomVec4(vertex_in.position.x, vertex_in.position.y, vertex_in.position.z, vertex_in.position.w);
    let normal = HomVec4(vertex_in.normal.x, vertex_in.normal.y, vertex_in.normal.z, vertex_in.normal.w);
    var result: VertexOutput;
    let pos3 = dehomogenize(position);
    result.world_position = pos3;
    // The normal takes its own chart, whichever the position took.
    result.world_normal = dehomogenize(normal);
    result.uv = vertex_in.uv;
    let p4 = vec4<f32>(pos3.x, pos3.y, pos3.z, 1.0);
    result.clip_position = vec4<f32>(
        ((mvp[0][0] * p4.x + mvp[1][0] * p4.y) + mvp[2][0] * p4.z) + mvp[3][0] * p4.w,
        ((mvp[0][1] * p4.x + mvp[1][1] * p4.y) + mvp[2][1] * p4.z) + mvp[3][1] * p4.w,
        ((mvp[0][2] * p4.x + mvp[1][2] * p4.y) + mvp[2][2] * p4.z) + mvp[3][2] * p4.w,
        ((mvp[0][3] * p4.x + mvp[1][3] * p4.y) + mvp[2][3] * p4.z) + mvp[3][3] * p4.w,
    );
    result.card_index = 0.0;
    return result;
})";

}  // namespace vorn_gpu

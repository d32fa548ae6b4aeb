// The four compute kernels, as the product holds them, run on Mesa's llvmpipe
// (OpenGL backend, compatibility mode) on the layouts the runtime builds.
// llvmpipe rounds +, -, *, / and sqrt to f32 one operation at a time and
// fuses no multiply-add, so results built from them must match, bit for bit,
// a host evaluation that rounds to f32 after every operation in the kernel's
// order; where Mesa's optimiser rewrites the arithmetic, the cases say how
// they keep clear of it. Inputs are drawn until they tell that order from the
// slips it could suffer (a regrouped sum, a swapped product).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import * as h from './harness.mjs';
import * as setup from './setup.mjs';

const { f32 } = h;
// llvmpipe's acos is off by up to about 2e-4; nothing else here is inexact.
const ACOS_TOLERANCE = 2e-4;
const SENTINEL = -7.25;

let device;
before(async () => {
  device = await h.openDevice('opengl');
});
after(() => device?.destroy());

const flat = (rows) => new Float32Array(rows.flat());
const filled = (n, value) => new Float32Array(n).fill(value);
const drawn = (n) => (random) => Array.from({ length: n }, () => f32(2 * random() - 1));

// ---- fs_distance_batch ------------------------------------------------------

const dot = (a, b, { sum = h.sum4 } = {}) => sum(...[0, 1, 2, 3].map((k) => f32(a[k] * b[k])));

function hostDistance(p64, q64) {
  const [p, q] = [p64.map(f32), q64.map(f32)];
  const np = f32(Math.sqrt(dot(p, p)));
  const nq = f32(Math.sqrt(dot(q, q)));
  if (np < f32(1e-15) || nq < f32(1e-15)) return 0;
  return Math.acos(Math.min(Math.max(f32(Math.abs(dot(p, q)) / f32(np * nq)), 0), 1));
}

async function distances(points, reference, { positionsBound, distanceSlots, workgroups } = {}) {
  const positions = flat(points);
  const [, out] = await h.runKernel(
    device,
    'fs_distance_pipeline',
    [
      { data: positions, size: positionsBound },
      { data: filled(distanceSlots ?? points.length, SENTINEL) },
      { data: new Float32Array(reference) },
    ],
    workgroups ?? Math.ceil(points.length / 64),
  );
  return out;
}

const NORM_MIN = f32(1e-15);
function belowF32(x) {
  const v = new Float32Array([x]);
  new Uint32Array(v.buffer)[0] -= 1; // x > 0
  return v[0];
}

test('fs_distance_batch: Fubini-Study distance, zero points and sign invariance', async () => {
  const p0 = [0.3, -0.2, 0.5, 0.1];
  const q0 = [0.1, 0.7, -0.2, 0.4];
  const scaled = (v, k) => v.map((x) => f32(x * k));
  const cases = [
    { p: [1, 0, 0, 0], q: [0, 0, 0, 1], want: f32(Math.PI / 2) },
    { p: [1, 1, 0, 0], q: [1, 0, 0, 0], want: Math.PI / 4 },
    { p: [0, 0, 0, 1], q: [0, 0, 0, -3], want: 0 },
    { p: p0, q: q0, want: hostDistance(p0, q0) },
    { p: scaled(p0, -2.5), q: q0, want: hostDistance(p0, q0) },
    { p: p0, q: scaled(q0, -3), want: hostDistance(p0, q0) },
    // Below the norm threshold no acos is taken: exactly 0. The norm of
    // (a, 0, 0, 0) is a: one step below the threshold (1e-15 in f32) is
    // below it, the threshold itself is not.
    { p: [0, 0, 0, 0], q: [1, 0, 0, 0], want: 0, exact: true },
    { p: [1, 0, 0, 0], q: [0, 0, 0, 0], want: 0, exact: true },
    { p: [belowF32(NORM_MIN), 0, 0, 0], q: [0, 0, 0, 1], want: 0, exact: true },
    { p: [NORM_MIN, 0, 0, 0], q: [0, 0, 0, 1], want: f32(Math.PI / 2) },
    { p: [0, 0, 0, 1], q: [0, belowF32(NORM_MIN), 0, 0], want: 0, exact: true },
    { p: [0, 0, 0, 1], q: [0, NORM_MIN, 0, 0], want: f32(Math.PI / 2) },
  ];
  for (const c of cases) {
    const [got] = await distances([c.p], c.q);
    h.assertFloats([got], [c.want], { within: c.exact ? 0 : ACOS_TOLERANCE, what: `d(${c.p}, ${c.q})` });
  }
});

test('fs_distance_batch is bounded by the bound range, not by the points uploaded', async () => {
  // 3 points uploaded into a 256-point buffer of which 100 are bound; 128
  // invocations run. 3..99 see zeroed positions and write 0, nothing from
  // 100 on is written.
  const uploaded = [[1, 0, 0, 0], [1, 1, 0, 0], [0, 0, 0, 1]];
  const points = [...uploaded, ...Array.from({ length: 253 }, () => [0, 0, 0, 0])];
  const out = await distances(points, [0, 0, 0, 1], { positionsBound: 100 * 16, distanceSlots: 256, workgroups: 2 });
  const want = uploaded.map((p) => hostDistance(p, [0, 0, 0, 1]));
  h.assertFloats(out.subarray(0, 3), want, { within: ACOS_TOLERANCE, what: 'uploaded points' });
  h.assertFloats(out.subarray(3, 100), filled(97, 0), { what: 'zeroed positions' });
  h.assertFloats(out.subarray(100), filled(156, SENTINEL), { what: 'beyond the range' });
});

// The distance shows hom_dot only through acos; a probe shows it exactly.
const HOM_PROBE = `
@group(1) @binding(0) var<storage, read> probe_in: array<HomVec4>;
@group(1) @binding(1) var<storage, read_write> probe_out: array<vec2<f32>>;

@compute @workgroup_size(1)
fn probe_hom(@builtin(global_invocation_id) gid: vec3<u32>) {
    let a = probe_in[2u * gid.x];
    probe_out[gid.x] = vec2<f32>(hom_dot(a, probe_in[2u * gid.x + 1u]), hom_norm(a));
}`;

test('hom_dot adds its four products left to right, and hom_norm is its square root', async () => {
  const hostHom = ([a, b], order) => [dot(a, b, order), f32(Math.sqrt(dot(a, a, order)))];
  const pairs = h.inputsTellingApart((random) => [drawn(4)(random), drawn(4)(random)], hostHom, h.otherSums('sum'));
  const out = await h.runProbe(device, {
    what: 'hom_dot probe',
    code: `${h.moduleText('vorn_fs_distance')}\n${HOM_PROBE}`,
    entryPoint: 'probe_hom',
    input: flat(pairs.flat()),
    outputFloats: 2 * pairs.length,
    invocations: pairs.length,
  });
  h.assertFloats(out, pairs.flatMap((pair) => hostHom(pair, {})), { what: 'hom_dot, hom_norm' });
});

// ---- pgl_action_batch -------------------------------------------------------

function hostAction(m64, p64, { sum = h.sum4 } = {}) {
  const [m, p] = [m64.map(f32), p64.map(f32)];
  return [0, 1, 2, 3].map((r) => sum(f32(m[r] * p[0]), f32(m[4 + r] * p[1]), f32(m[8 + r] * p[2]), f32(m[12 + r] * p[3])));
}

test('pgl_action_batch applies the column-major matrix to every point, each row added left to right', async () => {
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const translation = [...identity];
  translation[12] = 2; // row 0, column 3
  const general = [0.7, -1.3, 2.1, 0.05, 0.3, 0.9, -0.4, 1.7, -2.2, 0.15, 1.1, -0.6, 0.45, -0.8, 0.35, 1.9];
  const points = [
    [0, 0, 0, 1], [1, 2, 3, 4], [-0.3, 0.7, 0.1, -0.9], [1e3, -2e-3, 5, 0.25],
    ...h.inputsTellingApart(drawn(4), (p, order) => hostAction(general, p, order), h.otherSums('sum')),
  ];
  const cases = [
    { name: 'identity', m: identity, want: points },
    { name: 'translation', m: translation, want: [[2, 0, 0, 1], ...points.slice(1).map((p) => hostAction(translation, p))] },
    { name: 'general', m: general, want: points.map((p) => hostAction(general, p)) },
  ];
  for (const c of cases) {
    const [, out] = await h.runKernel(
      device,
      'pgl_action_pipeline',
      [{ data: flat(points) }, { data: filled(points.length * 4, SENTINEL) }, { data: new Float32Array(c.m) }],
      Math.ceil(points.length / 64),
    );
    h.assertFloats(out, flat(c.want), { what: c.name });
  }
});

// ---- geodesic_rk4_step ------------------------------------------------------

const add = (a, b) => a.map((x, k) => f32(x + b[k]));
const scale = (s, k) => s.map((x) => f32(x * k));

// The kernel's order; a test overrides one part with a slip.
const RK4_ORDER = {
  speedSq: h.sum4,
  combine: (k1, k2, k3, k4) => add(add(k1, scale(k2, 2)), add(scale(k3, 2), k4)),
  step: (y, combined, h32) => add(y, scale(combined, f32(h32 / 6))),
};
const RK4_SLIPS = {
  ...h.otherSums('speedSq'),
  '((k1 + 2 k2) + 2 k3) + k4': { combine: (k1, k2, k3, k4) => add(add(add(k1, scale(k2, 2)), scale(k3, 2)), k4) },
  '(h * combined) / 6': { step: (y, c, h32) => add(y, c.map((x) => f32(f32(h32 * x) / 6))) },
  'combined * (h * (1 / 6))': { step: (y, c, h32) => add(y, scale(c, f32(h32 * f32(1 / 6)))) },
  '(combined / 6) * h': { step: (y, c, h32) => add(y, c.map((x) => f32(f32(x / 6) * h32))) },
};

function hostRk4(y64, dt, slip = {}) {
  const order = { ...RK4_ORDER, ...slip };
  const rhs = ([qx, qy, qz, qw, vx, vy, vz, vw]) => {
    const speedSq = order.speedSq(f32(vx * vx), f32(vy * vy), f32(vz * vz), f32(vw * vw));
    return [vx, vy, vz, vw, f32(-speedSq * qx), f32(-speedSq * qy), f32(-speedSq * qz), f32(-speedSq * qw)];
  };
  const y = y64.map(f32);
  const h32 = f32(dt);
  const half = f32(0.5 * h32);
  const k1 = rhs(y);
  const k2 = rhs(add(y, scale(k1, half)));
  const k3 = rhs(add(y, scale(k2, half)));
  const k4 = rhs(add(y, scale(k3, h32)));
  return order.step(y, order.combine(k1, k2, k3, k4), h32);
}

// llvmpipe regroups the velocity half of `combined` (as (k1 + (2 k3 + k4))
// + 2 k2, each 2 k as k + k: Mesa reassociates float additions that are
// not marked precise), so after a step the velocity is only this close to
// the kernel's order, for states with coordinates in [-1, 1]. The point
// half it adds as written: that half is held to the bit.
const VELOCITY_TOLERANCE = 5e-7;

test('geodesic_rk4_step: one classical RK4 step, in the order it is written, and none when dt or v is 0', async () => {
  // In f32, 0.3 / 6 and 0.3 * (1 / 6) differ.
  const dt = 0.3;
  const point = (s) => s.slice(0, 4);
  const moving = [
    [1, 0, 0, 0, 0, 0.5, 0, 0],
    [0.5, 0.5, 0.5, 0.5, 0.3, -0.1, 0.2, -0.4],
    ...h.inputsTellingApart(drawn(8), (s, slip) => point(hostRk4(s, dt, slip)), RK4_SLIPS),
  ];
  const resting = [0.6, 0, -0.8, 0, 0, 0, 0, 0];
  const states = [resting, ...moving];
  const cases = [
    { dt: 0, want: states },
    { dt, want: [resting, ...moving.map((s) => hostRk4(s, dt))] },
  ];
  for (const c of cases) {
    const [, out] = await h.runKernel(
      device,
      'geodesic_rk4_pipeline',
      [{ data: flat(states) }, { data: filled(states.length * 8, SENTINEL) }, { data: new Float32Array([c.dt, 0, 0, 0]) }],
      Math.ceil(states.length / 64),
    );
    h.assertFloats(out.subarray(0, 8), flat([resting]), { what: `resting state, dt ${c.dt}` });
    c.want.forEach((want, n) => {
      const got = out.subarray(8 * n, 8 * n + 8);
      h.assertFloats(got.subarray(0, 4), point(want), { what: `point of state ${n}, dt ${c.dt}` });
      h.assertFloats(got.subarray(4), want.slice(4), {
        within: c.dt === 0 ? 0 : VELOCITY_TOLERANCE,
        what: `velocity of state ${n}, dt ${c.dt}`,
      });
    });
  }
});

// ---- idempotent_newton_step -------------------------------------------------

// Row i, column j of a b, column-major: the products for k = 0..3 summed
// (from 0.0, which changes no nonzero sum).
function mul(a, b, sum) {
  const out = new Array(16);
  for (let i = 0; i < 4; i++) {
    for (let j = 0; j < 4; j++) out[j * 4 + i] = sum(...[0, 1, 2, 3].map((k) => f32(a[k * 4 + i] * b[j * 4 + k])));
  }
  return out;
}
const NEWTON_ORDER = { sum: h.sum4, cube: (p, p2, sum) => mul(p2, p, sum) };
const NEWTON_SLIPS = { ...h.otherSums('sum'), 'P P^2 for the cube': { cube: (p, p2, sum) => mul(p, p2, sum) } };
function hostNewton(p64, slip = {}) {
  const order = { ...NEWTON_ORDER, ...slip };
  const p = p64.map(f32);
  const p2 = mul(p, p, order.sum);
  const c = order.cube(p, p2, order.sum);
  return p2.map((x, k) => f32(f32(3 * x) - f32(2 * c[k])));
}
const diag = (a, b, c, d) => [a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d];

// llvmpipe factors a b + a c into a (b + c) where the two products share a
// factor (Mesa, on float operations not marked precise). In P P that
// happens in row 1, column 0 (P10 P00 + P11 P10) and row 0, column 1, and
// rows 0 and 1 of P^3 inherit it; with those two entries 0 both forms agree,
// so such matrices are held to the bit.
const withoutSharedFactors = (p) => p.map((x, k) => (k === 1 || k === 4 ? 0 : x));

test('idempotent_newton_step replaces each matrix P by 3P^2 - 2(P^2 P), sums left to right', async () => {
  // Not symmetric, so a transposed product shows.
  const general = [0.4, 0, -0.3, 0.2, 0, 0.6, 0.15, -0.1, 0.25, -0.2, 0.5, 0.3, -0.15, 0.35, 0.1, 0.45];
  const cases = [
    { name: 'identity', p: diag(1, 1, 1, 1), want: diag(1, 1, 1, 1) },
    { name: 'zero', p: diag(0, 0, 0, 0), want: diag(0, 0, 0, 0) },
    { name: 'diag(1,0,1,0)', p: diag(1, 0, 1, 0), want: diag(1, 0, 1, 0) },
    { name: '0.5 I', p: diag(0.5, 0.5, 0.5, 0.5), want: diag(0.5, 0.5, 0.5, 0.5) },
    { name: '2 I', p: diag(2, 2, 2, 2), want: diag(-4, -4, -4, -4) },
    { name: '0.9 I', p: diag(0.9, 0.9, 0.9, 0.9), want: hostNewton(diag(0.9, 0.9, 0.9, 0.9)) },
    { name: 'general', p: general, want: hostNewton(general) },
    ...h.inputsTellingApart((random) => withoutSharedFactors(drawn(16)(random)), hostNewton, NEWTON_SLIPS)
      .map((p, k) => ({ name: `drawn ${k}`, p, want: hostNewton(p) })),
  ];
  const [out] = await h.runKernel(
    device,
    'idempotent_newton_pipeline',
    [{ data: flat(cases.map((c) => c.p)) }],
    Math.ceil(cases.length / 16),
  );
  cases.forEach((c, m) => {
    h.assertFloats(out.subarray(16 * m, 16 * m + 16), c.want, { what: c.name });
  });
  assert.ok(Math.abs(out[5 * 16] - 0.972) < 1e-6, `0.9 I became ${out[5 * 16]} I`);
});

test('idempotent_newton_step touches only matrices that lie whole in the bound range', async () => {
  // Four matrices 2 I in the buffer, of which `bound` floats are bound: the
  // first `whole` become -4 I, the rest keep every float.
  const cases = [
    { bound: 40, whole: 2 },
    { bound: 47, whole: 2 },
    { bound: 48, whole: 3 },
  ];
  const data = flat(Array.from({ length: 4 }, () => diag(2, 2, 2, 2)));
  for (const c of cases) {
    const [out] = await h.runKernel(device, 'idempotent_newton_pipeline', [{ data, size: c.bound * 4 }], 1);
    const what = `${c.bound} floats bound`;
    const updated = flat(Array.from({ length: c.whole }, () => diag(-4, -4, -4, -4)));
    h.assertFloats(out.subarray(0, 16 * c.whole), updated, { what });
    h.assertFloats(out.subarray(16 * c.whole), data.subarray(16 * c.whole), { what });
  }
});

// ---- Workgroup sizes --------------------------------------------------------

test('one workgroup of each kernel runs exactly its declared number of invocations', async () => {
  // Inputs for twice the workgroup; only the first workgroup is dispatched.
  const cases = {
    fs_distance_pipeline: (n) => ({
      bindings: [{ data: filled(n * 4, 1) }, { data: filled(n, SENTINEL) }, { data: new Float32Array([1, 0, 0, 0]) }],
      output: 1,
      stride: 1,
    }),
    pgl_action_pipeline: (n) => ({
      bindings: [
        { data: filled(n * 4, 1) },
        { data: filled(n * 4, SENTINEL) },
        { data: new Float32Array(diag(1, 1, 1, 1)) },
      ],
      output: 1,
      stride: 4,
    }),
    geodesic_rk4_pipeline: (n) => ({
      bindings: [{ data: filled(n * 8, 0) }, { data: filled(n * 8, SENTINEL) }, { data: new Float32Array([0.1, 0, 0, 0]) }],
      output: 1,
      stride: 8,
    }),
    // 2 I becomes -4 I, so the sentinel here is the untouched 2.
    idempotent_newton_pipeline: (n) => ({
      bindings: [{ data: flat(Array.from({ length: n }, () => diag(2, 2, 2, 2))) }],
      output: 0,
      stride: 16,
      untouched: 2,
    }),
  };
  for (const [name, make] of Object.entries(cases)) {
    const { module, entry_point: entryPoint } = setup.named('compute_pipelines', name).descriptor.compute;
    const size = h.declaredWorkgroupSize(setup.moduleLabel(module), entryPoint);
    const c = make(2 * size);
    const out = (await h.runKernel(device, name, c.bindings, 1))[c.output];
    const untouched = c.untouched ?? SENTINEL;
    let written = 0;
    for (let i = 0; i < 2 * size; i++) if (out[i * c.stride] !== untouched) written++;
    assert.equal(written, size, `${name}: invocations of one workgroup`);
    assert.notEqual(out[(size - 1) * c.stride], untouched, `${name}: element ${size - 1} written`);
  }
});

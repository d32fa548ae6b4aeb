// The four compute kernels, as the product holds them, run on Mesa's llvmpipe
// (OpenGL backend, compatibility mode) on the layouts the runtime builds. Results from
// +, -, *, / and sqrt are held to a few ulp of a host evaluation that rounds
// to f32 after every operation in the kernel's order; acos-based results to
// 2e-4, llvmpipe's acos error.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import * as h from './harness.mjs';
import * as setup from './setup.mjs';

const { f32 } = h;
const ULPS = 4;
const ACOS_TOLERANCE = 2e-4;
const SENTINEL = -7.25;

let device;
before(async () => {
  device = await h.openDevice('opengl');
});
after(() => device?.destroy());

const flat = (rows) => new Float32Array(rows.flat());
const filled = (n, value) => new Float32Array(n).fill(value);

// ---- fs_distance_batch ------------------------------------------------------

const dot = (a, b) => f32(f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2])) + f32(a[3] * b[3]));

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
    // Below the norm threshold no acos is taken: exactly 0.
    { p: [0, 0, 0, 0], q: [1, 0, 0, 0], want: 0, exact: true },
    { p: [1, 0, 0, 0], q: [0, 0, 0, 0], want: 0, exact: true },
  ];
  for (const c of cases) {
    const [got] = await distances([c.p], c.q);
    const what = `d(${c.p}, ${c.q})`;
    if (c.exact) h.assertFloats([got], [c.want], { what });
    else assert.ok(Math.abs(got - c.want) <= ACOS_TOLERANCE, `${what}: got ${got}, want ${c.want}`);
  }
});

test('fs_distance_batch is bounded by the bound range, not by the points uploaded', async () => {
  // 3 points uploaded into a 256-point buffer of which 100 are bound; 128
  // invocations run. 3..99 see zeroed positions and write 0, nothing from
  // 100 on is written.
  const uploaded = [[1, 0, 0, 0], [1, 1, 0, 0], [0, 0, 0, 1]];
  const points = [...uploaded, ...Array.from({ length: 253 }, () => [0, 0, 0, 0])];
  const out = await distances(points, [0, 0, 0, 1], { positionsBound: 100 * 16, distanceSlots: 256, workgroups: 2 });
  uploaded.forEach((p, i) => {
    const want = hostDistance(p, [0, 0, 0, 1]);
    assert.ok(Math.abs(out[i] - want) <= ACOS_TOLERANCE, `distance ${i}: got ${out[i]}, want ${want}`);
  });
  h.assertFloats(out.subarray(3, 100), filled(97, 0), { what: 'zeroed positions' });
  h.assertFloats(out.subarray(100), filled(156, SENTINEL), { what: 'beyond the range' });
});

// ---- pgl_action_batch -------------------------------------------------------

function hostAction(m64, p64) {
  const [m, p] = [m64.map(f32), p64.map(f32)];
  return [0, 1, 2, 3].map((r) =>
    f32(f32(f32(f32(m[r] * p[0]) + f32(m[4 + r] * p[1])) + f32(m[8 + r] * p[2])) + f32(m[12 + r] * p[3])),
  );
}

test('pgl_action_batch applies the column-major matrix to every point', async () => {
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const translation = [...identity];
  translation[12] = 2; // row 0, column 3
  const general = [0.7, -1.3, 2.1, 0.05, 0.3, 0.9, -0.4, 1.7, -2.2, 0.15, 1.1, -0.6, 0.45, -0.8, 0.35, 1.9];
  const points = [[0, 0, 0, 1], [1, 2, 3, 4], [-0.3, 0.7, 0.1, -0.9], [1e3, -2e-3, 5, 0.25]];
  const cases = [
    { name: 'identity', m: identity, want: points, maxUlps: 0 },
    {
      name: 'translation',
      m: translation,
      want: [[2, 0, 0, 1], ...points.slice(1).map((p) => hostAction(translation, p))],
      maxUlps: 0,
    },
    { name: 'general', m: general, want: points.map((p) => hostAction(general, p)), maxUlps: ULPS },
  ];
  for (const c of cases) {
    const [, out] = await h.runKernel(
      device,
      'pgl_action_pipeline',
      [{ data: flat(points) }, { data: filled(points.length * 4, SENTINEL) }, { data: new Float32Array(c.m) }],
      1,
    );
    h.assertFloats(out, flat(c.want), { maxUlps: c.maxUlps, what: c.name });
  }
});

// ---- geodesic_rk4_step ------------------------------------------------------

const add = (a, b) => a.map((x, k) => f32(x + b[k]));
const scale = (s, k) => s.map((x) => f32(x * k));
function rhs(s) {
  const [qx, qy, qz, qw, vx, vy, vz, vw] = s;
  const speedSq = f32(f32(f32(f32(vx * vx) + f32(vy * vy)) + f32(vz * vz)) + f32(vw * vw));
  return [vx, vy, vz, vw, f32(-speedSq * qx), f32(-speedSq * qy), f32(-speedSq * qz), f32(-speedSq * qw)];
}
function hostRk4(y64, dt) {
  const y = y64.map(f32);
  const h32 = f32(dt);
  const half = f32(0.5 * h32);
  const k1 = rhs(y);
  const k2 = rhs(add(y, scale(k1, half)));
  const k3 = rhs(add(y, scale(k2, half)));
  const k4 = rhs(add(y, scale(k3, h32)));
  const combined = add(add(k1, scale(k2, 2)), add(scale(k3, 2), k4));
  return add(y, scale(combined, f32(h32 / 6)));
}

test('geodesic_rk4_step: one classical RK4 step, and none when dt or v is 0', async () => {
  const moving = [
    [1, 0, 0, 0, 0, 0.5, 0, 0],
    [0.5, 0.5, 0.5, 0.5, 0.3, -0.1, 0.2, -0.4],
  ];
  const resting = [0.6, 0, -0.8, 0, 0, 0, 0, 0];
  const states = [...moving, resting];
  const cases = [
    { dt: 0, want: states, maxUlps: 0 },
    { dt: 0.1, want: [...moving.map((s) => hostRk4(s, 0.1)), resting], maxUlps: ULPS },
  ];
  for (const c of cases) {
    const [, out] = await h.runKernel(
      device,
      'geodesic_rk4_pipeline',
      [{ data: flat(states) }, { data: filled(states.length * 8, SENTINEL) }, { data: new Float32Array([c.dt, 0, 0, 0]) }],
      1,
    );
    h.assertFloats(out.subarray(16), flat([resting]), { what: `resting state, dt ${c.dt}` });
    h.assertFloats(out, flat(c.want), { maxUlps: c.maxUlps, what: `dt ${c.dt}` });
  }
});

// ---- idempotent_newton_step -------------------------------------------------

function mul(a, b) {
  const out = new Array(16);
  for (let i = 0; i < 4; i++) {
    for (let j = 0; j < 4; j++) {
      let sum = 0;
      for (let k = 0; k < 4; k++) sum = f32(sum + f32(a[k * 4 + i] * b[j * 4 + k]));
      out[j * 4 + i] = sum;
    }
  }
  return out;
}
function hostNewton(p64) {
  const p = p64.map(f32);
  const p2 = mul(p, p);
  const c = mul(p2, p);
  return p2.map((x, k) => f32(f32(3 * x) - f32(2 * c[k])));
}
const diag = (a, b, c, d) => [a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d];

test('idempotent_newton_step replaces each matrix P by 3P^2 - 2P^3', async () => {
  // Not symmetric, so a transposed product shows.
  const general = [0.4, 0.1, -0.3, 0.2, 0.05, 0.6, 0.15, -0.1, 0.25, -0.2, 0.5, 0.3, -0.15, 0.35, 0.1, 0.45];
  const cases = [
    { name: 'identity', p: diag(1, 1, 1, 1), want: diag(1, 1, 1, 1), maxUlps: 0 },
    { name: 'zero', p: diag(0, 0, 0, 0), want: diag(0, 0, 0, 0), maxUlps: 0 },
    { name: 'diag(1,0,1,0)', p: diag(1, 0, 1, 0), want: diag(1, 0, 1, 0), maxUlps: 0 },
    { name: '0.5 I', p: diag(0.5, 0.5, 0.5, 0.5), want: diag(0.5, 0.5, 0.5, 0.5), maxUlps: 0 },
    { name: '2 I', p: diag(2, 2, 2, 2), want: diag(-4, -4, -4, -4), maxUlps: 0 },
    { name: '0.9 I', p: diag(0.9, 0.9, 0.9, 0.9), want: hostNewton(diag(0.9, 0.9, 0.9, 0.9)), maxUlps: ULPS },
    { name: 'general', p: general, want: hostNewton(general), maxUlps: ULPS },
  ];
  const [out] = await h.runKernel(device, 'idempotent_newton_pipeline', [{ data: flat(cases.map((c) => c.p)) }], 1);
  cases.forEach((c, m) => {
    h.assertFloats(out.subarray(16 * m, 16 * m + 16), c.want, { maxUlps: c.maxUlps, what: c.name });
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

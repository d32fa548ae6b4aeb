// The vertex and fragment programs, as the product holds them, run on Mesa's
// llvmpipe: the vertex program's outputs read exactly through a test-only
// compute entry point, the fragment program's colours exactly from an
// rgba32float target fed by a test-only vertex program, and whole frames
// drawn with the product's render pipeline and attachments and read back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import * as h from './harness.mjs';
import * as setup from './setup.mjs';
import * as map from './webgpu_map.mjs';

let device;
before(async () => {
  device = await h.openDevice('opengl');
});
after(() => device?.destroy());

const { f32 } = h;

// ---- The vertex program, output by output ---------------------------------

// dehomogenize_vertex compiled as an ordinary function, its @vertex dropped
// and nothing else changed, and called from a test-only compute entry point
// that writes every output as computed: a vertex stage hands on only what
// the rasteriser makes of them.
const VERTEX_PROBE = `
@group(1) @binding(0) var<storage, read> probe_in: array<vec4<f32>>;
@group(1) @binding(1) var<storage, read_write> probe_out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn probe_vertex(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    let o = dehomogenize_vertex(VertexInput(probe_in[3u * i], probe_in[3u * i + 1u], probe_in[3u * i + 2u].xy));
    probe_out[4u * i] = o.clip_position;
    probe_out[4u * i + 1u] = vec4<f32>(o.world_position, 0.0);
    probe_out[4u * i + 2u] = vec4<f32>(o.world_normal, 0.0);
    probe_out[4u * i + 3u] = vec4<f32>(o.uv, o.card_index, 0.0);
}`;

function vertexBodyAsFunction() {
  const text = h.moduleText('vorn_dehomogenize');
  const entry = /@vertex\s+(fn dehomogenize_vertex\()/g;
  assert.equal(text.match(entry)?.length, 1, 'one @vertex fn dehomogenize_vertex in vorn_dehomogenize');
  return text.replace(entry, '$1');
}

// The outputs for VornVertex-like records { position, normal, uv } under mvp.
async function vertexOutputs(vertices, mvp) {
  const out = await h.runProbe(device, {
    what: 'dehomogenize_vertex probe',
    code: `${vertexBodyAsFunction()}\n${VERTEX_PROBE}`,
    entryPoint: 'probe_vertex',
    input: new Float32Array(vertices.flatMap((v) => [...v.position, ...v.normal, ...v.uv, 0, 0])),
    outputFloats: 16 * vertices.length,
    invocations: vertices.length,
    uniforms: [new Float32Array(mvp)],
  });
  return vertices.map((_, k) => {
    const o = out.subarray(16 * k, 16 * k + 16);
    return { clip: o.subarray(0, 4), position: o.subarray(4, 7), normal: o.subarray(8, 11), uvCard: o.subarray(12, 15) };
  });
}

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const W = [0, 0, 0, 1];

// The other three coordinates, in order, each divided by coordinate k.
const quotients = (p, k, { divide = (a, b) => f32(a / b) } = {}) => p.filter((_, c) => c !== k).map((x) => divide(x, p[k]));
const RECIPROCAL = { 'times the reciprocal': { divide: (a, b) => f32(a * f32(1 / b)) } };
// Coordinate k is the largest in magnitude, of either sign.
const drawnInChart = (k) => (random) => {
  const p = [0, 1, 2, 3].map(() => f32(2 * random() - 1));
  p[k] = f32((random() < 0.5 ? -1 : 1) * (1 + random()));
  return p;
};

test('dehomogenize divides out the largest coordinate; ties go to w, then x, then y', async () => {
  const cases = [
    { p: [1, 2, 3, 4], want: [0.25, 0.5, 0.75] },
    { p: [2, 1, 1, -2], want: [-1, -0.5, -0.5] }, // |w| = |x|
    { p: [3, 3, 1, 0], want: [1, 1 / 3, 0] }, // |x| = |y|
    { p: [3, -3, 1, 0], want: [-1, 1 / 3, 0] }, // |x| = |y|, and the y rule would differ
    { p: [-4, 1, 2, 3], want: [-0.25, -0.5, -0.75] },
    { p: [0, 2, -2, 1], want: [0, -1, 0.5] }, // |y| = |z|
    { p: [1, 0, -5, 2], want: [-0.2, -0, -0.4] },
    // Each rule divides, rather than multiplying by a reciprocal.
    ...[3, 0, 1, 2].flatMap((k) =>
      h.inputsTellingApart(drawnInChart(k), (p, slip) => quotients(p, k, slip), RECIPROCAL)
        .map((p) => ({ p, want: quotients(p, k) })),
    ),
  ];
  // Each case once as the position and once as the normal, with the other
  // in the w chart: each takes its own chart.
  const vertices = cases.flatMap((c) => [
    { position: c.p, normal: W, uv: [0, 0] },
    { position: W, normal: c.p, uv: [0, 0] },
  ]);
  const out = await vertexOutputs(vertices, IDENTITY);
  cases.forEach((c, k) => {
    // Quotients are correctly rounded on llvmpipe: bit for bit, -0 included.
    h.assertFloats(out[2 * k].position, c.want, { what: `world position of ${c.p}` });
    h.assertFloats(out[2 * k].normal, [0, 0, 0], { what: `world normal (0, 0, 0, 1) beside position ${c.p}` });
    h.assertFloats(out[2 * k + 1].normal, c.want, { what: `world normal of ${c.p}` });
  });
});

test('the clip position is mvp times (pos3, 1), each row added left to right; uv passes, card_index is 0', async () => {
  // Not symmetric, so a transposed read shows.
  const mvp = [0.7, -1.3, 2.1, 0.05, 0.3, 0.9, -0.4, 1.7, -2.2, 0.15, 1.1, -0.6, 0.45, -0.8, 0.35, 1.9].map(f32);
  const clip = (p, { sum = h.sum4 } = {}) => {
    const [x, y, z] = [0, 1, 2].map((k) => f32(p[k] / p[3]));
    return [0, 1, 2, 3].map((r) => sum(f32(mvp[r] * x), f32(mvp[4 + r] * y), f32(mvp[8 + r] * z), mvp[12 + r]));
  };
  // w is the largest coordinate of every position drawn.
  const drawn = (random) => [...[0, 1, 2].map(() => f32(2 * random() - 1)), f32(1 + random())];
  const positions = [W, ...h.inputsTellingApart(drawn, clip, h.otherSums('sum'))];
  const vertices = positions.map((position, k) => ({ position, normal: W, uv: [f32(0.1 * k), f32(-0.3 * k)] }));
  const out = await vertexOutputs(vertices, mvp);
  h.assertFloats(out[0].clip, mvp.slice(12), { what: 'clip position of (0, 0, 0, 1): column 3' });
  vertices.forEach((v, k) => {
    h.assertFloats(out[k].clip, clip(v.position), { what: `clip position of ${v.position}` });
    h.assertFloats(out[k].uvCard, [...v.uv, 0], { what: `uv and card_index of vertex ${k}` });
  });
});

// ---- The fragment program, colour by colour -------------------------------

// Feeds the product's fragment program what a vertex program could hand it,
// card_index included (the product's own writes 0): point k lands on pixel
// k of a row of 16.
const FRAGMENT_FEED = `
struct Feed {
    @builtin(position) position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) card_index: f32,
}

@vertex
fn feed(@builtin(vertex_index) k: u32, @location(0) world_normal: vec3<f32>, @location(1) card_index: f32) -> Feed {
    let position = vec4<f32>((f32(k) + 0.5) / 8.0 - 1.0, 0.0, 0.5, 1.0);
    return Feed(position, vec3<f32>(0.0), world_normal, vec2<f32>(0.0), card_index);
}`;
const FEED_WIDTH = 16;

// Colours as f32 in an rgba32float target, which holds the output's bits.
async function fragmentColors(feeds) {
  assert.ok(feeds.length <= FEED_WIDTH, `${feeds.length} colours for a row of ${FEED_WIDTH}`);
  const { fragment } = setup.named('render_pipelines', 'render_pipeline').descriptor;
  const fragmentModule = await h.productModule(device, setup.moduleLabel(fragment.module));
  const feedModule = await h.compile(device, 'fragment feed', FRAGMENT_FEED);
  return h.validated(device, 'fragment feed', async () => {
    const pipeline = device.createRenderPipeline({
      layout: 'auto',
      vertex: {
        module: feedModule,
        entryPoint: 'feed',
        buffers: [
          {
            arrayStride: 16,
            attributes: [
              { format: 'float32x3', offset: 0, shaderLocation: 0 },
              { format: 'float32', offset: 12, shaderLocation: 1 },
            ],
          },
        ],
      },
      fragment: { module: fragmentModule, entryPoint: fragment.entry_point, targets: [{ format: 'rgba32float' }] },
      primitive: { topology: 'point-list' },
    });
    const target = device.createTexture({
      size: [FEED_WIDTH, 1, 1],
      format: 'rgba32float',
      usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC,
    });
    const vertexBuffer = h.bufferWith(device, new Float32Array(feeds.flatMap((f) => [...f.normal, f.card])), GPUBufferUsage.VERTEX);
    const bytesPerRow = FEED_WIDTH * 16; // 256, the row alignment copies need
    const readback = device.createBuffer({ size: bytesPerRow, usage: GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginRenderPass({
      colorAttachments: [{ view: target.createView(), loadOp: 'clear', storeOp: 'store', clearValue: [-1, -1, -1, -1] }],
    });
    pass.setPipeline(pipeline);
    pass.setVertexBuffer(0, vertexBuffer);
    pass.draw(feeds.length);
    pass.end();
    encoder.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow }, [FEED_WIDTH, 1, 1]);
    device.queue.submit([encoder.finish()]);
    const texels = new Float32Array(await h.readBuffer(device, readback));
    for (const object of [target, vertexBuffer, readback]) object.destroy();
    return feeds.map((_, k) => texels.subarray(4 * k, 4 * k + 4));
  });
}

// In f32, one rounding after each operation. The normals lie along an axis,
// where normalize gives the unit vector exactly however it is formed.
const TINT = (factor, card) => f32(1 - f32(f32(factor) * card));
function hostColor(normal, card, { tint = TINT } = {}) {
  const length = Math.hypot(...normal);
  const n = normal.map((c) => f32(c / length));
  const base = n.map((c) => f32(0.5 + f32(0.5 * c)));
  return [...base.map((c, k) => f32(c * [tint(0.1, card), tint(0.05, card), 1][k])), 1];
}
// No fused multiply-add among the slips: llvmpipe computes WGSL's fma as a
// product and a sum, each rounded, so a fused tint would not show on it.
const TINT_SLIPS = { 'card_index / 10, / 20': { tint: (factor, card) => f32(1 - f32(card / (1 / factor))) } };

test('the fragment colour maps the unit normal to [0, 1] and tints it by card_index', async () => {
  const cases = [
    { normal: [0, 0, 1], card: 0, want: [0.5, 0.5, 1, 1] },
    { normal: [-2, 0, 0], card: 0, want: [0, 0.5, 0.5, 1] },
    { normal: [0, 0, 1], card: 1, want: [0.45, 0.475, 1, 1] },
    // Red from this normal is the red tint itself.
    { normal: [1, 0, 0], card: 2, want: [0.8, 0.45, 0.5, 1] },
    { normal: [0, 4, 0], card: 3 },
    { normal: [0, 0, -0.5], card: 2.5 },
    // Fractional indices at which dividing by 10 and 20 gives other bits.
    ...h.inputsTellingApart((random) => f32(16 * random()), (card, slip) => hostColor([1, 0, 0], card, slip).slice(0, 2),
      TINT_SLIPS).map((card) => ({ normal: [1, 0, 0], card })),
  ];
  const colors = await fragmentColors(cases);
  cases.forEach((c, k) => {
    const what = `colour of normal ${c.normal}, card_index ${c.card}`;
    h.assertFloats(colors[k], hostColor(c.normal, c.card), { what });
    if (c.want) h.assertFloats(colors[k], c.want, { what });
  });
});

// ---- Frames -----------------------------------------------------------------

const WIDTH = 64;
const HEIGHT = 64;

const vertex = (position, normal) => [...position, ...normal, 0, 0];

// Two triangles over x0..x1, y0..y1 at depth 0.5; w = 1 is at least every
// other coordinate, so dehomogenize keeps x, y and z as they are.
const quad = (x0, x1, y0, y1, normal) =>
  [
    [x0, y0], [x1, y0], [x1, y1],
    [x0, y0], [x1, y1], [x0, y1],
  ].map(([x, y]) => vertex([x, y, 0.5, 1], normal));

// Draws one frame the way the product does, with its pipeline, attachments,
// bind group entries and pass calls as dumped, on test vertices and mvp
// instead of the product's buffers; returns its pixels (bgra8).
async function drawFrame(vertices, mvp) {
  return h.validated(device, 'frame', async () => {
    const { pipeline, layout } = await h.renderPipeline(device);
    const target = h.swapchainTexture(device, { width: WIDTH, height: HEIGHT, extraUsage: GPUTextureUsage.COPY_SRC });
    const depth = h.depthTexture(device, WIDTH, HEIGHT);
    const data = new Float32Array(vertices.flat());
    const [layoutOfVertices] = setup.named('render_pipelines', 'render_pipeline').descriptor.vertex.buffers;
    assert.equal(data.byteLength, vertices.length * layoutOfVertices.array_stride, 'VornVertex records');
    const vertexBuffer = h.bufferWith(device, data, GPUBufferUsage.VERTEX);
    const mvpBuffer = h.bufferWith(device, new Float32Array(mvp), GPUBufferUsage.UNIFORM);
    const testBuffers = new Map([
      [setup.named('buffers', 'mvp_buffer').handle, mvpBuffer],
      [setup.named('buffers', 'vertex_buffer').handle, vertexBuffer],
    ]);
    const { entries } = setup.call('frame', 'createBindGroup').args;
    const bindGroup = device.createBindGroup(map.bindGroupDescriptor(layout, entries, h.resolver(testBuffers)));
    const bound = setup.call('frame', 'setVertexBuffer').args;
    const set = setup.call('frame', 'setBindGroup').args;
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginRenderPass(h.renderPassDescriptor(target.createView(), h.depthView(depth)));
    pass.setPipeline(pipeline);
    pass.setVertexBuffer(bound.slot, h.resolver(testBuffers)(bound.buffer), bound.offset, vertexBuffer.size - bound.offset);
    pass.setBindGroup(set.group_index, bindGroup, set.dynamic_offsets);
    pass.draw(vertices.length, 1, 0, 0);
    pass.end();
    const bytesPerRow = WIDTH * 4; // 256, the row alignment copies need
    const readback = device.createBuffer({
      size: bytesPerRow * HEIGHT,
      usage: GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST,
    });
    encoder.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow }, [WIDTH, HEIGHT, 1]);
    device.queue.submit([encoder.finish()]);
    const pixels = new Uint8Array(await h.readBuffer(device, readback));
    for (const object of [target, depth, vertexBuffer, mvpBuffer, readback]) object.destroy();
    return (x, y) => pixels.subarray((y * WIDTH + x) * 4, (y * WIDTH + x) * 4 + 4);
  });
}

// Within one unit of 8-bit rounding; the target stores blue, green, red, alpha.
function assertColor(pixel, [r, g, b, a], what) {
  const want = [b, g, r, a].map((c) => c * 255);
  const ok = want.every((c, k) => Math.abs(pixel[k] - c) <= 1);
  assert.ok(ok, `${what}: bgra bytes ${[...pixel]}, want about ${want.map((c) => c.toFixed(1))}`);
}

const CLEAR = [0.02, 0.02, 0.04, 1];

test('each fragment is coloured by its normal, dehomogenized in its own chart', async () => {
  const strips = [
    { normal: [0, 0, 1, 1], color: [0.5, 0.5, 1, 1] },
    // Arrives as (-0.5, 0, 0): the fragment program normalises it.
    { normal: [-1, 0, 0, 2], color: [0, 0.5, 0.5, 1] },
    // y is largest: (0, 0, 1/3), whatever chart the position took.
    { normal: [0, 3, 0, 1], color: [0.5, 0.5, 1, 1] },
    { normal: [0.6, -0.8, 0, 1], color: [0.8, 0.1, 0.5, 1] },
  ];
  // Vertical strips turned a quarter turn, (x, y) to (-y, x), by a matrix
  // that shows when it is read transposed: strip k lands on rows 56 - 16 k.
  const quarterTurn = [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const vertices = strips.flatMap((s, k) => quad(-1 + 0.5 * k, -0.5 + 0.5 * k, -1, 1, s.normal));
  const pixel = await drawFrame(vertices, quarterTurn);
  strips.forEach((s, k) => {
    for (const x of [4, 32, 60]) {
      assertColor(pixel(x, 56 - 16 * k), s.color, `strip ${k} (normal ${s.normal}), column ${x}`);
    }
  });
});

test('a vertex at (0, 0, 0, 1) lands where column 3 of mvp puts it', async () => {
  const column3 = [-1, 0.5, 1, 2]; // clip position of the origin: NDC (-0.5, 0.25, 0.5)
  const mvp = [...IDENTITY.slice(0, 12), ...column3];
  // A right-angled triangle with its corner at the origin, one leg along x
  // and one along y.
  const normal = [0, 0, 1, 1];
  const triangle = [vertex([0, 0, 0, 1], normal), vertex([1, 0, 0, 1], normal), vertex([0, 1, 0, 1], normal)];
  const pixel = await drawFrame(triangle, mvp);
  const cornerX = ((column3[0] / column3[3] + 1) / 2) * WIDTH; // 16
  const cornerY = ((1 - column3[1] / column3[3]) / 2) * HEIGHT; // 24
  assertColor(pixel(cornerX, cornerY - 1), [0.5, 0.5, 1, 1], 'pixel inside the corner');
  assertColor(pixel(cornerX - 1, cornerY - 1), CLEAR, 'pixel left of the corner');
  assertColor(pixel(cornerX, cornerY), CLEAR, 'pixel below the corner');
  assertColor(pixel(0, 0), CLEAR, 'far corner of the target');
});

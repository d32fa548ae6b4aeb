// The vertex and fragment programs, as the product holds them, run on Mesa's
// llvmpipe: dehomogenize through a test-only compute entry point appended to
// the vertex module, and whole frames drawn with the product's render
// pipeline and attachments and read back.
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

// In a group of its own, so it cannot collide with the module's mvp.
const DEHOMOGENIZE_PROBE = `
@group(1) @binding(0) var<storage, read> probe_in: array<HomVec4>;
@group(1) @binding(1) var<storage, read_write> probe_out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn probe_dehomogenize(@builtin(global_invocation_id) gid: vec3<u32>) {
    probe_out[gid.x] = vec4<f32>(dehomogenize(probe_in[gid.x]), 0.0);
}`;

test('dehomogenize divides out the largest coordinate; ties go to w, then x, then y', async () => {
  const cases = [
    { p: [1, 2, 3, 4], want: [0.25, 0.5, 0.75] },
    { p: [2, 1, 1, -2], want: [-1, -0.5, -0.5] }, // |w| = |x|
    { p: [3, 3, 1, 0], want: [1, 1 / 3, 0] }, // |x| = |y|
    { p: [3, -3, 1, 0], want: [-1, 1 / 3, 0] }, // |x| = |y|, and the y rule would differ
    { p: [-4, 1, 2, 3], want: [-0.25, -0.5, -0.75] },
    { p: [0, 2, -2, 1], want: [0, -1, 0.5] }, // |y| = |z|
    { p: [1, 0, -5, 2], want: [-0.2, -0, -0.4] },
  ];
  const code = `${h.moduleText('vorn_dehomogenize')}\n${DEHOMOGENIZE_PROBE}`;
  const module = await h.compile(device, 'vorn_dehomogenize + probe', code);
  const out = await h.validated(device, 'dehomogenize probe', async () => {
    const storage = (type) => ({ visibility: GPUShaderStage.COMPUTE, buffer: { type } });
    const probeLayout = device.createBindGroupLayout({
      entries: [
        { binding: 0, ...storage('read-only-storage') },
        { binding: 1, ...storage('storage') },
      ],
    });
    const noLayout = device.createBindGroupLayout({ entries: [] });
    const pipeline = device.createComputePipeline({
      layout: device.createPipelineLayout({ bindGroupLayouts: [noLayout, probeLayout] }),
      compute: { module, entryPoint: 'probe_dehomogenize' },
    });
    const input = h.bufferWith(device, new Float32Array(cases.flatMap((c) => c.p)), GPUBufferUsage.STORAGE);
    const output = h.bufferWith(
      device,
      new Float32Array(cases.length * 4),
      GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC,
    );
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, device.createBindGroup({ layout: noLayout, entries: [] }));
    pass.setBindGroup(1, device.createBindGroup({
      layout: probeLayout,
      entries: [
        { binding: 0, resource: { buffer: input } },
        { binding: 1, resource: { buffer: output } },
      ],
    }));
    pass.dispatchWorkgroups(cases.length, 1, 1);
    pass.end();
    device.queue.submit([encoder.finish()]);
    return new Float32Array(await h.readBuffer(device, output));
  });
  cases.forEach((c, k) => {
    // Zeros, -0 of the last case included, bit for bit; quotients to 1 ulp.
    h.assertFloats(out.subarray(4 * k, 4 * k + 3), c.want, { maxUlps: 1, what: `dehomogenize(${c.p})` });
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

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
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

// Shared machinery of the WebGPU checks: the GPU, the dumped module texts,
// the product's dumped set-up built on a device and its frame replayed,
// kernels and test-only probes run on test data, and f32 evaluation orders
// with inputs that tell them apart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { create, globals } from 'webgpu';

import * as setup from './setup.mjs';
import * as map from './webgpu_map.mjs';

Object.assign(globalThis, globals);

// ---- Devices ---------------------------------------------------------------

// Kept so that no instance goes before its device. Callers open devices in
// before() and destroy them in after(): Dawn objects still alive when the
// process exits crash it.
const instances = [];

// 'null' validates everything and executes nothing; 'opengl' runs on Mesa's
// llvmpipe through EGL without a display.
export async function openDevice(backend) {
  process.env.EGL_PLATFORM ??= 'surfaceless';
  const gpu = create([`backend=${backend}`]);
  instances.push(gpu);
  const adapter = await gpu.requestAdapter(backend === 'opengl' ? { featureLevel: 'compatibility' } : {});
  if (!adapter) {
    throw new Error(
      `no WebGPU adapter for backend=${backend}` +
        (backend === 'opengl'
          ? ': needs Mesa (Debian: libegl1 libegl-dev libegl-mesa0 libgl1-mesa-dri; Dawn loads libEGL.so, which only libegl-dev provides) and EGL_PLATFORM=surfaceless'
          : ''),
    );
  }
  return adapter.requestDevice();
}

// ---- Module texts ----------------------------------------------------------

export function moduleText(label) {
  const dir = process.env.VORN_WGSL_DIR;
  if (!dir) {
    throw new Error('VORN_WGSL_DIR is not set: run these checks through ctest, which first dumps the texts');
  }
  return fs.readFileSync(path.join(dir, `${label}.wgsl`), 'utf8');
}

// Any message, a warning or a note too, fails: the texts are to compile clean.
export async function compile(device, label, code) {
  const module = device.createShaderModule({ label, code });
  const { messages } = await module.getCompilationInfo();
  if (messages.length > 0) {
    const lines = messages.map((m) => `${label}:${m.lineNum}:${m.linePos}: ${m.type}: ${m.message}`);
    assert.fail(`${label} compiled with ${messages.length} message(s):\n${lines.join('\n')}`);
  }
  return module;
}

const moduleCache = new WeakMap();

export async function productModule(device, label) {
  if (!moduleCache.has(device)) moduleCache.set(device, new Map());
  const cache = moduleCache.get(device);
  if (!cache.has(label)) cache.set(label, await compile(device, label, moduleText(label)));
  return cache.get(label);
}

// Runs fn inside a validation error scope and fails with the error's text.
export async function validated(device, what, fn) {
  device.pushErrorScope('validation');
  let result;
  try {
    result = await fn();
  } finally {
    const error = await device.popErrorScope();
    if (error) assert.fail(`${what}: ${error.message}`);
  }
  return result;
}

// ---- The product's set-up on a device --------------------------------------

// Looks references up in `objects` (a Map); an absent one (null) stays
// absent, an unknown one fails.
export function resolver(objects) {
  return (ref) => {
    if (ref === null) return undefined;
    assert.ok(objects.has(ref), `${ref} is not among the objects built from the dumped set-up`);
    return objects.get(ref);
  };
}

// The size of the workgroup the entry point's text declares, along x; the
// other two must be 1.
export function declaredWorkgroupSize(label, entryPoint) {
  const text = moduleText(label);
  const found = text.match(new RegExp(`@compute\\s+@workgroup_size\\(([^)]*)\\)\\s*fn\\s+${entryPoint}\\s*\\(`));
  assert.ok(found, `${label}: no @compute @workgroup_size before fn ${entryPoint}`);
  const size = found[1].split(',').map((d) => d.trim()).filter((d) => d !== '');
  while (size.length < 3) size.push('1');
  assert.deepEqual(size.slice(1), ['1', '1'], `${label}: workgroup size of ${entryPoint}`);
  return Number(size[0]);
}

async function modulesOf(device, refs) {
  const objects = new Map();
  for (const ref of refs) objects.set(ref, await productModule(device, setup.moduleLabel(ref)));
  return objects;
}

// One compute pipeline on its own layout; `layout` is its group 0.
export async function computePipeline(device, name) {
  const { pipeline: p, groups } = setup.computePipeline(name);
  const layouts = groups.map((g) => device.createBindGroupLayout(map.bindGroupLayoutDescriptor(g.entries)));
  const modules = await modulesOf(device, [p.descriptor.compute.module]);
  const pipeline = device.createComputePipeline(
    map.computePipelineDescriptor(p.descriptor, device.createPipelineLayout({ bindGroupLayouts: layouts }),
      resolver(modules)),
  );
  return { pipeline, layout: layouts[0], entries: groups[0].entries };
}

const RENDER_PIPELINE = 'render_pipeline';

// The render pipeline's descriptor on `layout`: 'auto', or a pipeline layout.
export async function renderPipelineDescriptor(device, layout) {
  const r = setup.named('render_pipelines', RENDER_PIPELINE).descriptor;
  const modules = await modulesOf(device, [r.vertex.module, ...(r.fragment ? [r.fragment.module] : [])]);
  return map.renderPipelineDescriptor(r, layout, resolver(modules));
}

// The render pipeline on its own layout; `layout` is its group 0.
export async function renderPipeline(device) {
  const r = setup.named('render_pipelines', RENDER_PIPELINE);
  const groups = setup.byHandle('pipeline_layouts', r.layout).bind_group_layouts.map((h) =>
    device.createBindGroupLayout(map.bindGroupLayoutDescriptor(setup.byHandle('bind_group_layouts', h).entries)),
  );
  const pipeline = device.createRenderPipeline(
    await renderPipelineDescriptor(device, device.createPipelineLayout({ bindGroupLayouts: groups })),
  );
  return { pipeline, layout: groups[0] };
}

// A stand-in for the swap chain's image: its format and usage, plus any
// usage a check needs; the swap chain's size unless given.
export function swapchainTexture(device, { width, height, extraUsage = 0 } = {}) {
  const s = setup.dump.swapchain;
  return device.createTexture({
    size: [width ?? s.width, height ?? s.height, 1],
    format: map.textureFormat(s.format),
    usage: map.textureUsage(s.usage) | extraUsage,
  });
}

export function depthTexture(device, width, height) {
  const d = setup.named('textures', 'depth_texture').descriptor;
  return device.createTexture({ ...map.textureDescriptor(d), size: [width, height, d.size.depth_or_array_layers] });
}

export function depthView(texture) {
  return texture.createView(map.textureViewDescriptor(setup.named('texture_views', 'depth_texture_view').descriptor));
}

// The frame's render pass, drawing into these views in place of the swap
// chain's and the depth texture's.
export function renderPassDescriptor(colorView, depthStencilView) {
  const views = new Map([
    [setup.call('frame', 'getCurrentTextureView').result, colorView],
    [setup.named('texture_views', 'depth_texture_view').handle, depthStencilView],
  ]);
  return map.renderPassDescriptor(setup.call('frame', 'beginRenderPass').args.desc, resolver(views));
}

// Everything init made, keyed by the layer's references, in creation order.
export async function productObjects(device) {
  const d = setup.dump;
  const objects = await modulesOf(device, d.shader_modules.map((m) => m.module));
  const resolve = resolver(objects);
  const owned = [];
  const keep = (handle, object) => {
    objects.set(handle, object);
    return object;
  };
  for (const l of d.bind_group_layouts) keep(l.handle, device.createBindGroupLayout(map.bindGroupLayoutDescriptor(l.entries)));
  for (const l of d.pipeline_layouts) {
    keep(l.handle, device.createPipelineLayout({ bindGroupLayouts: l.bind_group_layouts.map(resolve) }));
  }
  for (const p of d.compute_pipelines) {
    keep(p.handle, device.createComputePipeline(map.computePipelineDescriptor(p.descriptor, resolve(p.layout), resolve)));
  }
  for (const p of d.render_pipelines) {
    keep(p.handle, device.createRenderPipeline(map.renderPipelineDescriptor(p.descriptor, resolve(p.layout), resolve)));
  }
  for (const b of d.buffers) owned.push(keep(b.handle, device.createBuffer(map.bufferDescriptor(b.descriptor))));
  for (const g of d.bind_groups) {
    keep(g.handle, device.createBindGroup(map.bindGroupDescriptor(resolve(g.layout), g.entries, resolve)));
  }
  for (const t of d.textures) owned.push(keep(t.handle, device.createTexture(map.textureDescriptor(t.descriptor))));
  for (const v of d.texture_views) keep(v.handle, resolve(v.texture).createView(map.textureViewDescriptor(v.descriptor)));
  return {
    objects,
    resolve,
    destroy() {
      for (const o of owned) o.destroy();
    },
  };
}

// Makes the recorded calls of a frame or dispatch on the device, on the
// objects of productObjects, in the same order with the same arguments.
// The swap chain's view is swapchainView(). Releases are left to the
// device: nothing recorded is used after its release.
export function replay(device, calls, objects, { swapchainView } = {}) {
  const resolve = resolver(objects);
  const set = (c, object) => objects.set(c.result, object);
  for (const c of calls) {
    const on = () => resolve(c.object);
    const a = c.args;
    switch (c.op) {
      case 'getCurrentTextureView':
        assert.ok(swapchainView, 'the replay needs a swap-chain view');
        set(c, swapchainView());
        break;
      case 'createCommandEncoder':
        set(c, device.createCommandEncoder(map.labelled(a.desc)));
        break;
      case 'lookupResource':
        assert.equal(c.result, a.handle, `lookupResource(${a.handle}) found nothing in the recording`);
        set(c, resolve(a.handle));
        break;
      case 'lookupResourceInfo':
        assert.notEqual(c.result, null, `lookupResourceInfo(${a.handle}) found nothing in the recording`);
        resolve(a.handle);
        break;
      case 'beginRenderPass':
        set(c, on().beginRenderPass(map.renderPassDescriptor(a.desc, resolve)));
        break;
      case 'beginComputePass':
        set(c, on().beginComputePass(map.computePassDescriptor(a.desc)));
        break;
      case 'setPipeline':
        on().setPipeline(resolve(a.pipeline));
        break;
      case 'setVertexBuffer':
        on().setVertexBuffer(a.slot, resolve(a.buffer), a.offset, a.size);
        break;
      case 'createBindGroup':
        set(c, device.createBindGroup(map.bindGroupDescriptor(resolve(a.layout), a.entries, resolve)));
        break;
      case 'setBindGroup':
        on().setBindGroup(a.group_index, resolve(a.group), a.dynamic_offsets);
        break;
      case 'draw':
        on().draw(a.vertex_count, a.instance_count, a.first_vertex, a.first_instance);
        break;
      case 'dispatchWorkgroups':
        on().dispatchWorkgroups(a.workgroup_count_x, a.workgroup_count_y, a.workgroup_count_z);
        break;
      case 'end':
        on().end();
        break;
      case 'finish':
        set(c, on().finish(map.labelled(a.desc)));
        break;
      case 'submit':
        device.queue.submit(a.commands.map(resolve));
        break;
      // The payload is not in the recording; zeros of its size validate the
      // same offset, size and usage.
      case 'writeBuffer':
        device.queue.writeBuffer(resolve(a.buffer), a.offset, new Uint8Array(a.data.byte_count));
        break;
      case 'release':
      case 'releaseResource':
        break;
      default:
        assert.fail(`the replay does not know ${c.op}`);
    }
  }
}

// ---- Running kernels -------------------------------------------------------

export function bufferWith(device, data, usage) {
  const buffer = device.createBuffer({ size: data.byteLength, usage: usage | GPUBufferUsage.COPY_DST });
  device.queue.writeBuffer(buffer, 0, data);
  return buffer;
}

export async function readBuffer(device, buffer) {
  const staging = device.createBuffer({ size: buffer.size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  const encoder = device.createCommandEncoder();
  encoder.copyBufferToBuffer(buffer, 0, staging, 0, buffer.size);
  device.queue.submit([encoder.finish()]);
  await staging.mapAsync(GPUMapMode.READ);
  const bytes = staging.getMappedRange().slice(0);
  staging.destroy();
  return bytes;
}

const pipelineCache = new WeakMap();

// Dispatches one of the product's kernels on its own layout (the dumped
// one) with test data in buffers of its own. bindings[b] is
// { data: Float32Array, size: bytes bound from offset 0 (default: all) };
// returns each buffer's whole contents afterwards, so writes beyond the
// bound range show.
export async function runKernel(device, name, bindings, workgroups) {
  if (!pipelineCache.has(device)) pipelineCache.set(device, new Map());
  const cache = pipelineCache.get(device);
  if (!cache.has(name)) cache.set(name, await computePipeline(device, name));
  const { pipeline, layout, entries } = cache.get(name);

  assert.equal(bindings.length, entries.length, `${name} takes ${entries.length} bindings`);
  const buffers = entries.map((e, b) =>
    bufferWith(
      device,
      bindings[b].data,
      (e.buffer.binding_type === 'uniform' ? GPUBufferUsage.UNIFORM : GPUBufferUsage.STORAGE) | GPUBufferUsage.COPY_SRC,
    ),
  );
  return validated(device, `dispatch of ${name}`, async () => {
    const bindGroup = device.createBindGroup({
      layout,
      entries: entries.map((e, b) => ({
        binding: e.binding,
        resource: { buffer: buffers[b], offset: 0, size: bindings[b].size ?? bindings[b].data.byteLength },
      })),
    });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, bindGroup);
    pass.dispatchWorkgroups(workgroups, 1, 1);
    pass.end();
    device.queue.submit([encoder.finish()]);
    const out = [];
    for (const buffer of buffers) out.push(new Float32Array(await readBuffer(device, buffer)));
    for (const buffer of buffers) buffer.destroy();
    return out;
  });
}

// Compiles `code`, a module's text with a test-only compute entry point
// appended, and runs that entry point once per workgroup of one invocation.
// Group 1 holds the probe's input (binding 0, read-only) and output
// (binding 1); group 0 holds `uniforms[b]` at binding b, for entry points that
// read the module's own uniforms, and is empty otherwise. Returns the output.
export async function runProbe(device, { what, code, entryPoint, input, outputFloats, invocations, uniforms = [] }) {
  const module = await compile(device, what, code);
  return validated(device, what, async () => {
    const entry = (binding, type) => ({ binding, visibility: GPUShaderStage.COMPUTE, buffer: { type } });
    const layouts = [
      device.createBindGroupLayout({ entries: uniforms.map((_, b) => entry(b, 'uniform')) }),
      device.createBindGroupLayout({ entries: [entry(0, 'read-only-storage'), entry(1, 'storage')] }),
    ];
    const pipeline = device.createComputePipeline({
      layout: device.createPipelineLayout({ bindGroupLayouts: layouts }),
      compute: { module, entryPoint },
    });
    const buffers = [
      uniforms.map((u) => bufferWith(device, u, GPUBufferUsage.UNIFORM)),
      [
        bufferWith(device, input, GPUBufferUsage.STORAGE),
        bufferWith(device, new Float32Array(outputFloats), GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC),
      ],
    ];
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    buffers.forEach((group, g) => {
      const entries = group.map((buffer, binding) => ({ binding, resource: { buffer } }));
      pass.setBindGroup(g, device.createBindGroup({ layout: layouts[g], entries }));
    });
    pass.dispatchWorkgroups(invocations, 1, 1);
    pass.end();
    device.queue.submit([encoder.finish()]);
    const out = new Float32Array(await readBuffer(device, buffers[1][1]));
    for (const buffer of buffers.flat()) buffer.destroy();
    return out;
  });
}

// ---- Floats ----------------------------------------------------------------

export const f32 = Math.fround;

const bitsOf = (x) => new Uint32Array(new Float32Array([x]).buffer)[0];
const sameBits = (a, b) => bitsOf(a) === bitsOf(b);

// Four f32 terms summed in f32, in the order the programs use (left to
// right) and in the orders a slip would give; a double sum of two f32
// rounded to f32 is the f32 sum.
const SUMS = {
  leftToRight: (a, b, c, d) => f32(f32(f32(a + b) + c) + d),
  pairwise: (a, b, c, d) => f32(f32(a + b) + f32(c + d)),
  rightToLeft: (a, b, c, d) => f32(a + f32(b + f32(c + d))),
};
export const sum4 = SUMS.leftToRight;

// The sum orders a program is not to use, as overrides of its evaluation
// order under `key`.
export const otherSums = (key) => ({
  [`${key} pairwise`]: { [key]: SUMS.pairwise },
  [`${key} right to left`]: { [key]: SUMS.rightToLeft },
});

// A small seeded generator (mulberry32): the same inputs on every run.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Inputs make(random) drawn until, for every alternative evaluation order
// and every component of the result, one of the kept inputs gives that
// component different bits under evaluate(input, order) than under the
// program's own order (evaluate(input, {})): a batch on which any of these
// slips, in any one component, changes the output.
export function inputsTellingApart(make, evaluate, alternatives) {
  const random = seeded(1);
  const tries = 100000;
  const open = new Map(Object.keys(alternatives).map((name) => [name, null]));
  const inputs = [];
  for (let t = 0; t < tries && [...open.values()].some((left) => left === null || left.size > 0); t++) {
    const input = make(random);
    const want = evaluate(input, {});
    let telling = false;
    for (const [name, order] of Object.entries(alternatives)) {
      const left = open.get(name) ?? new Set(want.keys());
      const got = evaluate(input, order);
      for (const k of left) {
        if (!sameBits(got[k], want[k])) {
          left.delete(k);
          telling = true;
        }
      }
      open.set(name, left);
    }
    if (telling) inputs.push(input);
  }
  const untold = [...open]
    .filter(([, left]) => left === null || left.size > 0)
    .map(([name, left]) => `${name}: ${left ? [...left] : 'all'}`);
  assert.deepEqual(untold, [], "components no drawn input tells from the program's own order");
  return inputs;
}

// Element-wise, against f32(expected): bit for bit (sign of zero included),
// or, where llvmpipe is known not to be exact, within `within`.
export function assertFloats(actual, expected, { within = 0, what = '' } = {}) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let k = 0; k < expected.length; k++) {
    const a = actual[k];
    const e = f32(expected[k]);
    const ok = within === 0 ? sameBits(a, e) : Math.abs(a - e) <= within;
    assert.ok(ok, `${what}[${k}]: got ${a} (0x${bitsOf(a).toString(16)}), want ${e} (0x${bitsOf(e).toString(16)})` +
      (within > 0 ? ` within ${within}` : ' exactly'));
  }
}

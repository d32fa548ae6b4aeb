// Shared machinery of the WebGPU checks: the GPU, the dumped module texts,
// the product's set-up turned into WebGPU descriptors, and float comparison.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { create, globals } from 'webgpu';

import * as setup from './setup.mjs';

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
          ? ': needs Mesa (Debian: libegl1 libegl-mesa0 libgl1-mesa-dri) and EGL_PLATFORM=surfaceless'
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

// ---- The product's set-up as WebGPU descriptors ----------------------------

const flags = (names, table) =>
  names.reduce((acc, name) => {
    assert.ok(name in table, `unknown flag ${name}`);
    return acc | table[name];
  }, 0);

const STAGES = () => ({
  compute: GPUShaderStage.COMPUTE,
  vertex: GPUShaderStage.VERTEX,
  fragment: GPUShaderStage.FRAGMENT,
});
const BUFFER_USAGES = () => ({
  storage: GPUBufferUsage.STORAGE,
  uniform: GPUBufferUsage.UNIFORM,
  vertex: GPUBufferUsage.VERTEX,
  copy_src: GPUBufferUsage.COPY_SRC,
  copy_dst: GPUBufferUsage.COPY_DST,
});
const TEXTURE_USAGES = () => ({
  render_attachment: GPUTextureUsage.RENDER_ATTACHMENT,
  copy_src: GPUTextureUsage.COPY_SRC,
});
const BINDING_TYPES = { read_only_storage: 'read-only-storage', storage: 'storage', uniform: 'uniform' };
const FORMATS = {
  bgra8_unorm: 'bgra8unorm',
  depth32_float: 'depth32float',
  float32x4: 'float32x4',
  float32x2: 'float32x2',
};
const DIMENSIONS = { tdim_2d: '2d', tvdim_2d: '2d' };
const TOPOLOGIES = { triangle_list: 'triangle-list' };
const ALL = 0xffffffff;
const undefIf = (value, absent) => (value === absent ? undefined : value);

export const bufferUsage = (names) => flags(names, BUFFER_USAGES());
export const textureUsage = (names) => flags(names, TEXTURE_USAGES());

export function bindGroupLayout(device, name) {
  return device.createBindGroupLayout({
    entries: setup.bindGroupLayouts[name].map((e) => ({
      binding: e.binding,
      visibility: flags(e.visibility, STAGES()),
      buffer: {
        type: BINDING_TYPES[e.type],
        hasDynamicOffset: e.has_dynamic_offset,
        minBindingSize: e.min_binding_size,
      },
    })),
  });
}

// A pipeline on the product's explicit layout: bind group 0 is its one group.
export async function computePipeline(device, name) {
  const p = setup.computePipelines[name];
  const module = await productModule(device, p.module);
  const layout = bindGroupLayout(device, p.layout);
  const pipeline = device.createComputePipeline({
    layout: device.createPipelineLayout({ bindGroupLayouts: [layout] }),
    compute: { module, entryPoint: p.entry_point },
  });
  return { pipeline, layout };
}

function stencilFace(f) {
  return { compare: f.compare, failOp: f.fail_op, depthFailOp: f.depth_fail_op, passOp: f.pass_op };
}

// Everything but the layout.
export async function renderPipelineStages(device) {
  const r = setup.renderPipeline;
  const ds = r.depth_stencil;
  return {
    vertex: {
      module: await productModule(device, r.vertex.module),
      entryPoint: r.vertex.entry_point,
      buffers: r.vertex.buffers.map((b) => ({
        arrayStride: b.array_stride,
        stepMode: b.step_mode,
        attributes: b.attributes.map((a) => ({
          shaderLocation: a.shader_location,
          offset: a.offset,
          format: FORMATS[a.format],
        })),
      })),
    },
    primitive: {
      topology: TOPOLOGIES[r.primitive.topology],
      stripIndexFormat: undefIf(r.primitive.strip_index_format, 'undef'),
      frontFace: r.primitive.front_face,
      cullMode: r.primitive.cull_mode,
    },
    depthStencil: {
      format: FORMATS[ds.format],
      depthWriteEnabled: ds.depth_write_enabled,
      depthCompare: ds.depth_compare,
      stencilFront: stencilFace(ds.stencil_front),
      stencilBack: stencilFace(ds.stencil_back),
      stencilReadMask: ds.stencil_read_mask,
      stencilWriteMask: ds.stencil_write_mask,
      depthBias: ds.depth_bias,
      depthBiasSlopeScale: ds.depth_bias_slope_scale,
      depthBiasClamp: ds.depth_bias_clamp,
    },
    multisample: {
      count: r.multisample.count,
      mask: r.multisample.mask,
      alphaToCoverageEnabled: r.multisample.alpha_to_coverage_enabled,
    },
    fragment: {
      module: await productModule(device, r.fragment.module),
      entryPoint: r.fragment.entry_point,
      targets: r.fragment.targets.map((t) => ({
        format: FORMATS[t.format],
        blend: t.blend ?? undefined,
        writeMask: t.write_mask,
      })),
    },
  };
}

export async function renderPipeline(device) {
  const layout = bindGroupLayout(device, setup.renderPipeline.layout);
  const pipeline = device.createRenderPipeline({
    layout: device.createPipelineLayout({ bindGroupLayouts: [layout] }),
    ...(await renderPipelineStages(device)),
  });
  return { pipeline, layout };
}

export function colorTarget(device, width, height, extraUsage = []) {
  return device.createTexture({
    size: [width, height, 1],
    format: FORMATS[setup.swapchain.format],
    usage: textureUsage(['render_attachment', ...extraUsage]),
  });
}

export function depthTexture(device, width, height) {
  const d = setup.depthTexture;
  return device.createTexture({
    size: [width, height, 1],
    format: FORMATS[d.format],
    usage: textureUsage(d.usage),
    dimension: DIMENSIONS[d.dimension],
    mipLevelCount: d.mip_level_count,
    sampleCount: d.sample_count,
  });
}

export function depthView(texture) {
  const v = setup.depthView;
  return texture.createView({
    format: FORMATS[v.format],
    dimension: DIMENSIONS[v.dimension],
    baseMipLevel: v.base_mip_level,
    mipLevelCount: undefIf(v.mip_level_count, ALL),
    baseArrayLayer: v.base_array_layer,
    arrayLayerCount: undefIf(v.array_layer_count, ALL),
    aspect: v.aspect,
  });
}

export function renderPassDescriptor(colorView, depthStencilView) {
  const c = setup.renderPass.color;
  const d = setup.renderPass.depth;
  return {
    colorAttachments: [
      {
        view: colorView,
        depthSlice: undefIf(c.depth_slice, ALL),
        clearValue: c.clear_value,
        loadOp: c.load_op,
        storeOp: c.store_op,
      },
    ],
    depthStencilAttachment: {
      view: depthStencilView,
      depthLoadOp: d.depth_load_op,
      depthStoreOp: d.depth_store_op,
      depthClearValue: d.depth_clear_value,
      depthReadOnly: d.depth_read_only,
      stencilLoadOp: undefIf(d.stencil_load_op, 'undef'),
      stencilStoreOp: undefIf(d.stencil_store_op, 'undef'),
      stencilClearValue: d.stencil_clear_value,
      stencilReadOnly: d.stencil_read_only,
    },
  };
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

// Dispatches one of the product's kernels on its own layout. bindings[b] is
// { data: Float32Array, size: bytes bound from offset 0 (default: all) };
// returns each buffer's whole contents afterwards, so writes beyond the
// bound range show.
export async function runKernel(device, name, bindings, workgroups) {
  if (!pipelineCache.has(device)) pipelineCache.set(device, new Map());
  const cache = pipelineCache.get(device);
  if (!cache.has(name)) cache.set(name, await computePipeline(device, name));
  const { pipeline, layout } = cache.get(name);

  const entries = setup.bindGroupLayouts[setup.computePipelines[name].layout];
  assert.equal(bindings.length, entries.length, `${name} takes ${entries.length} bindings`);
  const buffers = entries.map((e, b) =>
    bufferWith(
      device,
      bindings[b].data,
      (e.type === 'uniform' ? GPUBufferUsage.UNIFORM : GPUBufferUsage.STORAGE) | GPUBufferUsage.COPY_SRC,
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

// ---- Floats ----------------------------------------------------------------

export const f32 = Math.fround;

const bitsOf = (x) => new Uint32Array(new Float32Array([x]).buffer)[0];

// Distance in units in the last place between two f32 values; +0 and -0 are
// one value here.
export function ulps(a, b) {
  const ordered = (x) => {
    const bits = bitsOf(x);
    return bits & 0x80000000 ? -(bits & 0x7fffffff) : bits;
  };
  return Math.abs(ordered(a) - ordered(b));
}

// Element-wise, against f32(expected): bit for bit (sign of zero included)
// where maxUlps is 0 or the expected value is a zero, else within maxUlps.
export function assertFloats(actual, expected, { maxUlps = 0, what = '' } = {}) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let k = 0; k < expected.length; k++) {
    const a = actual[k];
    const e = f32(expected[k]);
    const ok = e === 0 || maxUlps === 0 ? bitsOf(a) === bitsOf(e) : ulps(a, e) <= maxUlps;
    assert.ok(ok, `${what}[${k}]: got ${a} (0x${bitsOf(a).toString(16)}), want ${e} (0x${bitsOf(e).toString(16)})` +
      (maxUlps > 0 ? ` within ${maxUlps} ulp` : ' exactly'));
  }
}

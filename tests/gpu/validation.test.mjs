// The six module texts, as the product holds them, checked by a full WebGPU
// validator (Dawn's null backend, which executes nothing) against the
// layouts, pipelines, buffers, bind groups and depth texture the runtime
// builds, and the frame and dispatch it records, all as dumped from the
// runtime itself.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import * as h from './harness.mjs';
import * as map from './webgpu_map.mjs';
import * as setup from './setup.mjs';

const { dump } = setup;

let device;
before(async () => {
  device = await h.openDevice('null');
});
after(() => device?.destroy());

for (const { label, code } of dump.shader_modules) {
  test(`${label} compiles without any message, and is the text the runtime hands over`, async () => {
    assert.ok(h.moduleText(label) === code, `${label}: the dumped file differs from the code passed to the GPU layer`);
    await h.productModule(device, label);
  });
}

// What the kernels' texts must declare; the compute checks on llvmpipe see
// one workgroup run exactly that many invocations along x.
const WORKGROUP_SIZES = {
  fs_distance_batch: 64,
  pgl_action_batch: 64,
  geodesic_rk4_step: 64,
  idempotent_newton_step: 16,
};

test('each compute entry point declares its workgroup size', () => {
  const entryPoints = dump.compute_pipelines.map((p) => p.descriptor.compute.entry_point);
  assert.deepEqual([...entryPoints].sort(), Object.keys(WORKGROUP_SIZES).sort());
  for (const p of dump.compute_pipelines) {
    const { module, entry_point: entryPoint } = p.descriptor.compute;
    assert.equal(h.declaredWorkgroupSize(setup.moduleLabel(module), entryPoint), WORKGROUP_SIZES[entryPoint], entryPoint);
  }
});

// What the WGSL programs, VornVertex and the frame need of the set-up, in
// WebGPU's terms; the remaining values are held to WebGPU's rules by the
// checks below, which build and replay them.
test('the set-up holds what VornVertex, the programs and the frame need', async () => {
  const render = map.renderPipelineDescriptor(setup.named('render_pipelines', 'render_pipeline').descriptor, 'auto', (m) => m);
  const pick = (o, keys) => Object.fromEntries(keys.map((k) => [k, o?.[k]]));
  const renderLayout = setup.named('bind_group_layouts', 'render_bgl').entries.map(map.bindGroupLayoutEntry);
  const frameGroup = setup.call('frame', 'createBindGroup').args;
  const depthTexture = map.textureDescriptor(setup.named('textures', 'depth_texture').descriptor);
  const depthView = map.textureViewDescriptor(setup.named('texture_views', 'depth_texture_view').descriptor);
  const pass = map.renderPassDescriptor(setup.call('frame', 'beginRenderPass').args.desc, (v) => v);
  const cases = [
    {
      what: 'vertex buffers: VornVertex records, stride 40, position and normal at 0 and 16, u and v at 32',
      got: render.vertex.buffers,
      want: [
        {
          arrayStride: 40,
          stepMode: 'vertex',
          attributes: [
            { format: 'float32x4', offset: 0, shaderLocation: 0 },
            { format: 'float32x4', offset: 16, shaderLocation: 1 },
            { format: 'float32x2', offset: 32, shaderLocation: 2 },
          ],
        },
      ],
    },
    { what: 'triangle list', got: render.primitive.topology, want: 'triangle-list' },
    {
      what: 'depth32float with less and depth writes',
      got: pick(render.depthStencil, ['format', 'depthCompare', 'depthWriteEnabled']),
      want: { format: 'depth32float', depthCompare: 'less', depthWriteEnabled: true },
    },
    {
      what: 'depth texture and view',
      got: [depthTexture.format, depthView.format, depthView.aspect],
      want: ['depth32float', 'depth32float', 'all'],
    },
    {
      what: 'depth cleared to 1 and kept',
      got: pick(pass.depthStencilAttachment, ['depthLoadOp', 'depthClearValue', 'depthStoreOp']),
      want: { depthLoadOp: 'clear', depthClearValue: 1, depthStoreOp: 'store' },
    },
    {
      what: 'one bgra8unorm target, no blending, write mask 0xF',
      got: render.fragment.targets,
      want: [{ format: 'bgra8unorm', blend: undefined, writeMask: 0xf }],
    },
    {
      what: 'render layout: mvp as one uniform of both stages, without a dynamic offset',
      got: renderLayout,
      want: [
        {
          binding: 0,
          visibility: GPUShaderStage.VERTEX | GPUShaderStage.FRAGMENT,
          buffer: { type: 'uniform', hasDynamicOffset: false, minBindingSize: 0 },
        },
      ],
    },
    {
      what: "the frame's bind group: the 64-byte mvp uniform from offset 0",
      got: frameGroup.entries.map((e) => ({ ...pick(e, ['binding', 'offset', 'size']), buffer: setup.nameOf('buffers', e.buffer_handle) })),
      want: [{ binding: 0, offset: 0, size: 64, buffer: 'mvp_buffer' }],
    },
    {
      what: 'every bind group set without dynamic offsets',
      got: [...setup.calls('frame', 'setBindGroup'), ...setup.calls('dispatch', 'setBindGroup')].map((c) => c.args.dynamic_offsets),
      want: [[], []],
    },
  ];
  for (const c of cases) assert.deepEqual(c.got, c.want, c.what);
});

// Compute pipelines of the bind group's layout at group 0.
const pipelinesFor = (layout) =>
  dump.compute_pipelines.filter((p) => setup.byHandle('pipeline_layouts', p.layout).bind_group_layouts[0] === layout);

test('compute pipelines build on the product layouts and take exactly the product bind groups', async () => {
  await h.validated(device, 'the product objects', async () => {
    const product = await h.productObjects(device);
    for (const group of dump.bind_groups) {
      const [p] = pipelinesFor(group.layout);
      assert.ok(p, `no compute pipeline on the layout of ${group.name}`);
      await h.validated(device, `${p.name} with ${group.name}`, async () => {
        // A layout derived from the text itself accepts the same entries only
        // when the shader declares exactly these bindings with these types.
        const derived = device.createComputePipeline(map.computePipelineDescriptor(p.descriptor, 'auto', product.resolve));
        device.createBindGroup(map.bindGroupDescriptor(derived.getBindGroupLayout(0), group.entries, product.resolve));

        const encoder = device.createCommandEncoder();
        const pass = encoder.beginComputePass();
        pass.setPipeline(product.resolve(p.handle));
        pass.setBindGroup(0, product.resolve(group.handle));
        pass.dispatchWorkgroups(1, 1, 1);
        pass.end();
        device.queue.submit([encoder.finish()]);
      });
    }
    product.destroy();
  });
});

test('the frame validates as the runtime records it, on the product objects', async () => {
  await h.validated(device, 'frame', async () => {
    const product = await h.productObjects(device);
    const target = h.swapchainTexture(device);
    h.replay(device, dump.frame.calls, product.objects, { swapchainView: () => target.createView() });
    // mvp is the one binding of the render programs.
    const derived = device.createRenderPipeline(await h.renderPipelineDescriptor(device, 'auto'));
    const { entries } = setup.call('frame', 'createBindGroup').args;
    device.createBindGroup(map.bindGroupDescriptor(derived.getBindGroupLayout(0), entries, product.resolve));
    target.destroy();
    product.destroy();
  });
});

test('the distance dispatch validates as recorded and covers every point once', async () => {
  await h.validated(device, 'dispatch', async () => {
    const product = await h.productObjects(device);
    h.replay(device, dump.dispatch.calls, product.objects);
    product.destroy();
  });
  const p = setup.byHandle('compute_pipelines', setup.call('dispatch', 'setPipeline').args.pipeline);
  const size = h.declaredWorkgroupSize(setup.moduleLabel(p.descriptor.compute.module), p.descriptor.compute.entry_point);
  const { workgroup_count_x: x, workgroup_count_y: y, workgroup_count_z: z } = setup.call('dispatch', 'dispatchWorkgroups').args;
  const n = dump.dispatch.n_points;
  assert.deepEqual([y, z], [1, 1]);
  assert.ok(x * size >= n && (x - 1) * size < n, `${x} workgroups of ${size} for ${n} points`);
});

// The six module texts, as the product holds them, checked by a full WebGPU
// validator (Dawn's null backend, which executes nothing) against the
// product's layouts, pipelines, buffers, bind groups and render pass.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import * as h from './harness.mjs';
import * as setup from './setup.mjs';

let device;
before(async () => {
  device = await h.openDevice('null');
});
after(() => device?.destroy());

for (const label of setup.shaderModules) {
  test(`${label} compiles without any message`, async () => {
    await h.productModule(device, label);
  });
}

function productBuffers() {
  const made = {};
  for (const [name, b] of Object.entries(setup.buffers())) {
    made[name] = device.createBuffer({ size: b.size, usage: h.bufferUsage(b.usage) });
  }
  return made;
}

const resourcesOf = (entries, buffers) =>
  entries.map((e) => ({ binding: e.binding, resource: { buffer: buffers[e.buffer], offset: e.offset, size: e.size } }));

// What the workgroup attribute says; the compute checks on llvmpipe see one
// workgroup run exactly that many invocations along x.
test('each compute entry point declares its workgroup size', () => {
  for (const p of Object.values(setup.computePipelines)) {
    const text = h.moduleText(p.module);
    const found = text.match(new RegExp(`@compute\\s+@workgroup_size\\(([^)]*)\\)\\s*fn\\s+${p.entry_point}\\s*\\(`));
    assert.ok(found, `${p.module}: no @compute @workgroup_size before fn ${p.entry_point}`);
    const size = found[1].split(',').map((d) => d.trim()).filter((d) => d !== '');
    while (size.length < 3) size.push('1');
    assert.deepEqual(size, [String(p.workgroup_size), '1', '1'], `${p.module}: workgroup size of ${p.entry_point}`);
  }
});

test('compute pipelines build on the product layouts and take exactly the product bind groups', async () => {
  const buffers = productBuffers();
  for (const [name, group] of Object.entries(setup.bindGroups())) {
    const p = setup.computePipelines[group.pipeline];
    await h.validated(device, `${group.pipeline} with ${name}`, async () => {
      const { pipeline, layout } = await h.computePipeline(device, group.pipeline);
      const bindGroup = device.createBindGroup({ layout, entries: resourcesOf(group.entries, buffers) });
      // A layout derived from the text itself accepts the same entries only
      // when the shader declares exactly these bindings with these types.
      const derived = device.createComputePipeline({
        layout: 'auto',
        compute: { module: await h.productModule(device, p.module), entryPoint: p.entry_point },
      });
      device.createBindGroup({ layout: derived.getBindGroupLayout(0), entries: resourcesOf(group.entries, buffers) });

      const encoder = device.createCommandEncoder();
      const pass = encoder.beginComputePass();
      pass.setPipeline(pipeline);
      pass.setBindGroup(0, bindGroup);
      pass.dispatchWorkgroups(Math.ceil(1000 / p.workgroup_size), 1, 1);
      pass.end();
      device.queue.submit([encoder.finish()]);
    });
  }
  for (const buffer of Object.values(buffers)) buffer.destroy();
});

test('a frame validates: render pipeline, bind group without dynamic offsets, product attachments', async () => {
  const buffers = productBuffers();
  const { width, height } = setup.swapchain;
  await h.validated(device, 'frame', async () => {
    const { pipeline, layout } = await h.renderPipeline(device);
    const derived = device.createRenderPipeline({ layout: 'auto', ...(await h.renderPipelineStages(device)) });
    // mvp is the one binding of the render programs.
    device.createBindGroup({
      layout: derived.getBindGroupLayout(0),
      entries: resourcesOf(setup.frameBindGroup.entries, buffers),
    });

    const target = h.colorTarget(device, width, height);
    const depth = h.depthTexture(device, width, height);
    const bindGroup = device.createBindGroup({ layout, entries: resourcesOf(setup.frameBindGroup.entries, buffers) });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginRenderPass(h.renderPassDescriptor(target.createView(), h.depthView(depth)));
    pass.setPipeline(pipeline);
    pass.setVertexBuffer(0, buffers.vertex_buffer, 0, buffers.vertex_buffer.size);
    pass.setBindGroup(0, bindGroup);
    pass.draw(1000, 1, 0, 0);
    pass.end();
    device.queue.submit([encoder.finish()]);
  });
  for (const buffer of Object.values(buffers)) buffer.destroy();
});

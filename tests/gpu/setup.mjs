// The viewer's GPU set-up exactly as the C++ runtime hands it to the GPU
// layer: VornGpuContext::init, one renderFrame(1000, 1) and one
// dispatchFSDistance(1000) on the recording layer, written out by
// vorn_dump_gpu_setup before these checks run. Plain data in the runtime's
// vocabulary; webgpu_map.mjs turns it into WebGPU's.
//
// Objects are named by the layer's references ("buffer#9"); those that
// VornGpuContext keeps also carry the name of their field ("vertex_buffer").
import assert from 'node:assert/strict';
import fs from 'node:fs';

function load() {
  const file = process.env.VORN_GPU_SETUP;
  if (!file) {
    throw new Error('VORN_GPU_SETUP is not set: run these checks through ctest, which first dumps the GPU set-up');
  }
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

export const dump = load();

function only(found, what) {
  assert.equal(found.length, 1, `${what}: ${found.length} in the dumped set-up`);
  return found[0];
}

// Sections: bind_group_layouts, pipeline_layouts, compute_pipelines,
// render_pipelines, buffers, bind_groups, textures, texture_views.
export const named = (section, name) => only(dump[section].filter((o) => o.name === name), `${section} ${name}`);
export const byHandle = (section, handle) =>
  only(dump[section].filter((o) => o.handle === handle), `${section} ${handle}`);
export const nameOf = (section, handle) => byHandle(section, handle).name;

export const moduleLabel = (ref) => only(dump.shader_modules.filter((m) => m.module === ref), ref).label;

// The calls of the recorded frame or dispatch ('frame', 'dispatch') with
// this operation, in call order.
export const calls = (phase, op) => dump[phase].calls.filter((c) => c.op === op);
export const call = (phase, op) => only(calls(phase, op), `${op} in the ${phase}`);

// The compute pipeline and the layouts of its groups, in group order.
export function computePipeline(name) {
  const pipeline = named('compute_pipelines', name);
  const groups = byHandle('pipeline_layouts', pipeline.layout).bind_group_layouts.map((h) =>
    byHandle('bind_group_layouts', h),
  );
  return { pipeline, groups };
}

// The runtime's GPU vocabulary (gpu_stub's enumeration members, flag bits
// and records, as vorn_dump_gpu_setup writes them) turned into WebGPU's.
// Every table lists what it accepts: a value it does not know, or one with
// no WebGPU equivalent, throws instead of being passed on as a guess.
// Object references ("buffer#9", "shader_module#4") go through a resolve
// function the caller gives, which throws for anything it does not hold.
import { globals } from 'webgpu';

const { GPUBufferUsage, GPUColorWrite, GPUShaderStage, GPUTextureUsage } = globals;

// ---- Enumerations ----------------------------------------------------------

// Most members are WebGPU's with '-' for '_'; `special` gives the rest,
// undefined where WebGPU leaves the member out (undef: not set).
function members(names, special = {}) {
  return new Map(names.map((n) => [n, n in special ? special[n] : n.replaceAll('_', '-')]));
}

function member(table, value, what) {
  if (!table.has(value)) throw new Error(`${what}: ${JSON.stringify(value)} has no WebGPU equivalent here`);
  return table.get(value);
}

const FRONT_FACE = members(['ccw', 'cw']);
const CULL_MODE = members(['none', 'front', 'back']);
const TOPOLOGY = members(['point_list', 'line_list', 'line_strip', 'triangle_list', 'triangle_strip']);
const INDEX_FORMAT = members(['undef', 'uint16', 'uint32'], { undef: undefined });
const COMPARE = members(
  ['undef', 'never', 'less', 'less_equal', 'greater', 'greater_equal', 'equal', 'not_equal', 'always'],
  { undef: undefined },
);
const STENCIL_OP = members([
  'keep', 'zero', 'replace', 'invert', 'increment_clamp', 'decrement_clamp', 'increment_wrap', 'decrement_wrap',
]);
const STEP_MODE = members(['vertex', 'instance']);
const LOAD_OP = members(['undef', 'clear', 'load'], { undef: undefined });
const STORE_OP = members(['undef', 'store', 'discard'], { undef: undefined });
const BLEND_OP = members(['add', 'subtract', 'reverse_subtract', 'min', 'max']);
const BLEND_FACTOR = members([
  'zero', 'one', 'src', 'one_minus_src', 'src_alpha', 'one_minus_src_alpha', 'dst', 'one_minus_dst', 'dst_alpha',
  'one_minus_dst_alpha', 'src_alpha_saturated', 'constant', 'one_minus_constant',
]);
const TEXTURE_DIMENSION = members(['undef', 'tdim_1d', 'tdim_2d', 'tdim_3d'], {
  undef: undefined, tdim_1d: '1d', tdim_2d: '2d', tdim_3d: '3d',
});
const VIEW_DIMENSION = members(
  ['undef', 'tvdim_1d', 'tvdim_2d', 'tvdim_2d_array', 'tvdim_cube', 'tvdim_cube_array', 'tvdim_3d'],
  {
    undef: undefined, tvdim_1d: '1d', tvdim_2d: '2d', tvdim_2d_array: '2d-array', tvdim_cube: 'cube',
    tvdim_cube_array: 'cube-array', tvdim_3d: '3d',
  },
);
const ASPECT = members(['all', 'stencil_only', 'depth_only']);
const SAMPLE_TYPE = members(['float', 'unfilterable_float', 'depth', 'sint', 'uint']);
const SAMPLER_TYPE = members(['filtering', 'non_filtering', 'comparison']);
const BUFFER_TYPE = members(['uniform', 'storage', 'read_only_storage']);
const STORAGE_ACCESS = members(['write_only', 'read_only', 'read_write']);
// The runtime spells vertex formats as WebGPU does.
const VERTEX_FORMAT = new Map(
  [
    'uint8x2', 'uint8x4', 'sint8x2', 'sint8x4', 'unorm8x2', 'unorm8x4', 'snorm8x2', 'snorm8x4', 'uint16x2',
    'uint16x4', 'sint16x2', 'sint16x4', 'unorm16x2', 'unorm16x4', 'snorm16x2', 'snorm16x4', 'float16x2',
    'float16x4', 'float32', 'float32x2', 'float32x3', 'float32x4', 'uint32', 'uint32x2', 'uint32x3', 'uint32x4',
    'sint32', 'sint32x2', 'sint32x3', 'sint32x4',
  ].map((n) => [n, n]),
);
// No rule fits texture formats; bgra8_snorm has no WebGPU counterpart.
const TEXTURE_FORMAT = new Map(Object.entries({
  undef: undefined,
  r8_unorm: 'r8unorm', r8_snorm: 'r8snorm', r8_uint: 'r8uint', r8_sint: 'r8sint',
  r16_uint: 'r16uint', r16_sint: 'r16sint', r16_float: 'r16float',
  rg8_unorm: 'rg8unorm', rg8_snorm: 'rg8snorm', rg8_uint: 'rg8uint', rg8_sint: 'rg8sint',
  r32_float: 'r32float', r32_uint: 'r32uint', r32_sint: 'r32sint',
  rg16_uint: 'rg16uint', rg16_sint: 'rg16sint', rg16_float: 'rg16float',
  rgba8_unorm: 'rgba8unorm', rgba8_snorm: 'rgba8snorm', rgba8_uint: 'rgba8uint', rgba8_sint: 'rgba8sint',
  bgra8_unorm: 'bgra8unorm', rgba16_float: 'rgba16float', rgba32_float: 'rgba32float',
  depth16_unorm: 'depth16unorm', depth24_plus: 'depth24plus', depth32_float: 'depth32float',
  depth24_plus_stencil8: 'depth24plus-stencil8', depth32_float_stencil8: 'depth32float-stencil8',
  stencil8: 'stencil8',
  bc1_rgba_unorm: 'bc1-rgba-unorm', bc2_rgba_unorm: 'bc2-rgba-unorm', bc3_rgba_unorm: 'bc3-rgba-unorm',
  bc4_r_unorm: 'bc4-r-unorm', bc5_rg_unorm: 'bc5-rg-unorm', bc7_rgba_unorm: 'bc7-rgba-unorm',
  etc2_rgb8_unorm: 'etc2-rgb8unorm', etc2_rgb8a1_unorm: 'etc2-rgb8a1unorm',
  eac_r11_unorm: 'eac-r11unorm', eac_rg11_unorm: 'eac-rg11unorm',
  rgba8_srgb: 'rgba8unorm-srgb', bgra8_srgb: 'bgra8unorm-srgb',
}));

export const textureFormat = (name) => member(TEXTURE_FORMAT, name, 'texture format');

// ---- Flag sets -------------------------------------------------------------

// [runtime bit, WebGPU flag] pairs; a bit the table lacks throws.
function flags(bits, table, what) {
  let out = 0;
  let rest = bits;
  for (const [bit, flag] of table) {
    if (rest & bit) {
      out |= flag;
      rest &= ~bit;
    }
  }
  if (rest !== 0) throw new Error(`${what} 0x${bits.toString(16)}: unknown bits 0x${rest.toString(16)}`);
  return out;
}

export const bufferUsage = (bits) =>
  flags(bits, [
    [0x1, GPUBufferUsage.MAP_READ], [0x2, GPUBufferUsage.MAP_WRITE], [0x4, GPUBufferUsage.COPY_SRC],
    [0x8, GPUBufferUsage.COPY_DST], [0x10, GPUBufferUsage.INDEX], [0x20, GPUBufferUsage.VERTEX],
    [0x40, GPUBufferUsage.UNIFORM], [0x80, GPUBufferUsage.STORAGE], [0x100, GPUBufferUsage.INDIRECT],
    [0x200, GPUBufferUsage.QUERY_RESOLVE],
  ], 'buffer usage');

export const textureUsage = (bits) =>
  flags(bits, [
    [0x1, GPUTextureUsage.COPY_SRC], [0x2, GPUTextureUsage.COPY_DST], [0x4, GPUTextureUsage.TEXTURE_BINDING],
    [0x8, GPUTextureUsage.STORAGE_BINDING], [0x10, GPUTextureUsage.RENDER_ATTACHMENT],
  ], 'texture usage');

export const shaderStages = (bits) =>
  flags(bits, [
    [0x1, GPUShaderStage.VERTEX], [0x2, GPUShaderStage.FRAGMENT], [0x4, GPUShaderStage.COMPUTE],
  ], 'shader stages');

export const colorWriteMask = (bits) =>
  flags(bits, [
    [0x1, GPUColorWrite.RED], [0x2, GPUColorWrite.GREEN], [0x4, GPUColorWrite.BLUE], [0x8, GPUColorWrite.ALPHA],
  ], 'colour write mask');

// ---- Records ---------------------------------------------------------------

// Counts and slices of "every one from the base on".
const ALL = 0xffffffff;
const unlessAll = (n) => (n === ALL ? undefined : n);
const label = (l) => l ?? undefined;

function constants(list) {
  if (!list || list.length === 0) return undefined;
  return Object.fromEntries(list.map((c) => [c.key, c.value]));
}

function unsupported(what) {
  throw new Error(`${what}: the checks do not build this`);
}

// The sub-layout of the binding's kind; the others hold neutral values.
export function bindGroupLayoutEntry(e) {
  const entry = { binding: e.binding, visibility: shaderStages(e.visibility) };
  if (e.buffer.binding_type !== 'undef') {
    entry.buffer = {
      type: member(BUFFER_TYPE, e.buffer.binding_type, 'buffer binding type'),
      hasDynamicOffset: e.buffer.has_dynamic_offset,
      minBindingSize: e.buffer.min_binding_size,
    };
  } else if (e.sampler.binding_type !== 'undef') {
    entry.sampler = { type: member(SAMPLER_TYPE, e.sampler.binding_type, 'sampler binding type') };
  } else if (e.texture.sample_type !== 'undef') {
    entry.texture = {
      sampleType: member(SAMPLE_TYPE, e.texture.sample_type, 'texture sample type'),
      viewDimension: member(VIEW_DIMENSION, e.texture.view_dimension, 'view dimension'),
      multisampled: e.texture.multisampled,
    };
  } else if (e.storage_texture.access !== 'undef') {
    entry.storageTexture = {
      access: member(STORAGE_ACCESS, e.storage_texture.access, 'storage access'),
      format: textureFormat(e.storage_texture.format),
      viewDimension: member(VIEW_DIMENSION, e.storage_texture.view_dimension, 'view dimension'),
    };
  } else {
    throw new Error(`binding ${e.binding} is of no kind`);
  }
  return entry;
}

export const bindGroupLayoutDescriptor = (entries) => ({ entries: entries.map(bindGroupLayoutEntry) });

export function bufferDescriptor(d) {
  return { label: label(d.label), usage: bufferUsage(d.usage), size: d.size, mappedAtCreation: d.mapped_at_creation };
}

export function bindGroupDescriptor(layout, entries, resolve) {
  return {
    layout,
    entries: entries.map((e) => {
      let resource;
      if (e.buffer_handle !== null) resource = { buffer: resolve(e.buffer_handle), offset: e.offset, size: e.size };
      else if (e.sampler_handle !== null) resource = resolve(e.sampler_handle);
      else if (e.texture_view_handle !== null) resource = resolve(e.texture_view_handle);
      else throw new Error(`bind group entry ${e.binding} refers to nothing`);
      return { binding: e.binding, resource };
    }),
  };
}

export function textureDescriptor(d) {
  return {
    label: label(d.label),
    usage: textureUsage(d.usage),
    dimension: member(TEXTURE_DIMENSION, d.dimension, 'texture dimension'),
    size: [d.size.width, d.size.height, d.size.depth_or_array_layers],
    format: textureFormat(d.format),
    mipLevelCount: d.mip_level_count,
    sampleCount: d.sample_count,
    viewFormats: (d.view_formats ?? []).map(textureFormat),
  };
}

export function textureViewDescriptor(d) {
  return {
    label: label(d.label),
    format: textureFormat(d.format),
    dimension: member(VIEW_DIMENSION, d.dimension, 'view dimension'),
    baseMipLevel: d.base_mip_level,
    mipLevelCount: unlessAll(d.mip_level_count),
    baseArrayLayer: d.base_array_layer,
    arrayLayerCount: unlessAll(d.array_layer_count),
    aspect: member(ASPECT, d.aspect, 'aspect'),
  };
}

// The layer takes the layout as a handle beside the descriptor, so the
// descriptor's own is absent and `layout` comes from that handle.
export function computePipelineDescriptor(d, layout, resolve) {
  return {
    label: label(d.label),
    layout,
    compute: {
      module: resolve(d.compute.module),
      entryPoint: d.compute.entry_point ?? undefined,
      constants: constants(d.compute.constants),
    },
  };
}

function blendComponent(c) {
  return {
    operation: member(BLEND_OP, c.operation, 'blend operation'),
    srcFactor: member(BLEND_FACTOR, c.src_factor, 'blend factor'),
    dstFactor: member(BLEND_FACTOR, c.dst_factor, 'blend factor'),
  };
}

function stencilFace(f) {
  return {
    compare: member(COMPARE, f.compare, 'stencil compare'),
    failOp: member(STENCIL_OP, f.fail_op, 'stencil op'),
    depthFailOp: member(STENCIL_OP, f.depth_fail_op, 'stencil op'),
    passOp: member(STENCIL_OP, f.pass_op, 'stencil op'),
  };
}

export function renderPipelineDescriptor(d, layout, resolve) {
  const ds = d.depth_stencil;
  const fragment = d.fragment;
  return {
    label: label(d.label),
    layout,
    vertex: {
      module: resolve(d.vertex.module),
      entryPoint: d.vertex.entry_point ?? undefined,
      constants: constants(d.vertex.constants),
      buffers: (d.vertex.buffers ?? []).map((b) => ({
        arrayStride: b.array_stride,
        stepMode: member(STEP_MODE, b.step_mode, 'step mode'),
        attributes: (b.attributes ?? []).map((a) => ({
          format: member(VERTEX_FORMAT, a.format, 'vertex format'),
          offset: a.offset,
          shaderLocation: a.shader_location,
        })),
      })),
    },
    primitive: {
      topology: member(TOPOLOGY, d.primitive.topology, 'topology'),
      stripIndexFormat: member(INDEX_FORMAT, d.primitive.strip_index_format, 'strip index format'),
      frontFace: member(FRONT_FACE, d.primitive.front_face, 'front face'),
      cullMode: member(CULL_MODE, d.primitive.cull_mode, 'cull mode'),
    },
    depthStencil: ds ? {
      format: textureFormat(ds.format),
      depthWriteEnabled: ds.depth_write_enabled,
      depthCompare: member(COMPARE, ds.depth_compare, 'depth compare'),
      stencilFront: stencilFace(ds.stencil_front),
      stencilBack: stencilFace(ds.stencil_back),
      stencilReadMask: ds.stencil_read_mask,
      stencilWriteMask: ds.stencil_write_mask,
      depthBias: ds.depth_bias,
      depthBiasSlopeScale: ds.depth_bias_slope_scale,
      depthBiasClamp: ds.depth_bias_clamp,
    } : undefined,
    multisample: {
      count: d.multisample.count,
      mask: d.multisample.mask,
      alphaToCoverageEnabled: d.multisample.alpha_to_coverage_enabled,
    },
    fragment: fragment ? {
      module: resolve(fragment.module),
      entryPoint: fragment.entry_point ?? undefined,
      constants: constants(fragment.constants),
      targets: (fragment.targets ?? []).map((t) => ({
        format: textureFormat(t.format),
        blend: t.blend ? { color: blendComponent(t.blend.color), alpha: blendComponent(t.blend.alpha) } : undefined,
        writeMask: colorWriteMask(t.write_mask),
      })),
    } : undefined,
  };
}

export function renderPassDescriptor(d, resolve) {
  if (d.occlusion_query_set !== null) unsupported('occlusion queries');
  if (d.timestamp_write_count > 0) unsupported('timestamp writes');
  const a = d.depth_stencil_attachment;
  return {
    label: label(d.label),
    colorAttachments: (d.color_attachments ?? []).map((c) => ({
      view: resolve(c.view),
      resolveTarget: c.resolve_target === null ? undefined : resolve(c.resolve_target),
      clearValue: { ...c.clear_value },
      depthSlice: unlessAll(c.depth_slice),
      loadOp: member(LOAD_OP, c.load_op, 'load op'),
      storeOp: member(STORE_OP, c.store_op, 'store op'),
    })),
    depthStencilAttachment: a ? {
      view: resolve(a.view),
      depthLoadOp: member(LOAD_OP, a.depth_load_op, 'depth load op'),
      depthStoreOp: member(STORE_OP, a.depth_store_op, 'depth store op'),
      depthClearValue: a.depth_clear_value,
      depthReadOnly: a.depth_read_only,
      stencilLoadOp: member(LOAD_OP, a.stencil_load_op, 'stencil load op'),
      stencilStoreOp: member(STORE_OP, a.stencil_store_op, 'stencil store op'),
      stencilClearValue: a.stencil_clear_value,
      stencilReadOnly: a.stencil_read_only,
    } : undefined,
  };
}

export function computePassDescriptor(d) {
  if (d === null) return undefined;
  if (d.timestamp_write_count > 0) unsupported('timestamp writes');
  return { label: label(d.label) };
}

// Command encoder and command buffer descriptors hold a label only.
export const labelled = (d) => (d === null ? undefined : { label: label(d.label) });

// The viewer's GPU set-up, value for value as the runtime hands it to the GPU
// layer, in the runtime's own vocabulary (harness.mjs turns it into WebGPU
// descriptors). Plain data, so it can be replaced by values the C++ runtime
// writes out.

export const MAX_POINTS = 100000;
export const MAX_TRANSFORMS = 10000;

export const swapchain = { width: 1280, height: 720, format: 'bgra8_unorm' };

// Shader modules in creation order; each label is also the dumped file's name.
export const shaderModules = [
  'vorn_fs_distance',
  'vorn_pgl_action',
  'vorn_geodesic_rk4',
  'vorn_idempotent_newton',
  'vorn_dehomogenize',
  'vorn_fragment',
];

const computeEntry = (binding, type) => ({
  binding,
  visibility: ['compute'],
  type,
  has_dynamic_offset: false,
  min_binding_size: 0,
});

export const bindGroupLayouts = {
  fs_distance_bgl: [
    computeEntry(0, 'read_only_storage'),
    computeEntry(1, 'storage'),
    computeEntry(2, 'uniform'),
  ],
  pgl_action_bgl: [
    computeEntry(0, 'read_only_storage'),
    computeEntry(1, 'storage'),
    computeEntry(2, 'uniform'),
  ],
  geodesic_rk4_bgl: [
    computeEntry(0, 'read_only_storage'),
    computeEntry(1, 'storage'),
    computeEntry(2, 'uniform'),
  ],
  idempotent_newton_bgl: [computeEntry(0, 'storage')],
  // Declared without a dynamic offset: every frame binds it with none.
  render_bgl: [
    {
      binding: 0,
      visibility: ['vertex', 'fragment'],
      type: 'uniform',
      has_dynamic_offset: false,
      min_binding_size: 0,
    },
  ],
};

export const computePipelines = {
  fs_distance_pipeline: {
    layout: 'fs_distance_bgl',
    module: 'vorn_fs_distance',
    entry_point: 'fs_distance_batch',
    workgroup_size: 64,
  },
  pgl_action_pipeline: {
    layout: 'pgl_action_bgl',
    module: 'vorn_pgl_action',
    entry_point: 'pgl_action_batch',
    workgroup_size: 64,
  },
  geodesic_rk4_pipeline: {
    layout: 'geodesic_rk4_bgl',
    module: 'vorn_geodesic_rk4',
    entry_point: 'geodesic_rk4_step',
    workgroup_size: 64,
  },
  idempotent_newton_pipeline: {
    layout: 'idempotent_newton_bgl',
    module: 'vorn_idempotent_newton',
    entry_point: 'idempotent_newton_step',
    workgroup_size: 16,
  },
};

export const renderPipeline = {
  layout: 'render_bgl',
  vertex: {
    module: 'vorn_dehomogenize',
    entry_point: 'dehomogenize_vertex',
    buffers: [
      {
        array_stride: 40,
        step_mode: 'vertex',
        attributes: [
          { shader_location: 0, offset: 0, format: 'float32x4' },
          { shader_location: 1, offset: 16, format: 'float32x4' },
          { shader_location: 2, offset: 32, format: 'float32x2' },
        ],
      },
    ],
  },
  primitive: {
    topology: 'triangle_list',
    strip_index_format: 'undef',
    front_face: 'ccw',
    cull_mode: 'none',
  },
  depth_stencil: {
    format: 'depth32_float',
    depth_write_enabled: true,
    depth_compare: 'less',
    stencil_front: { compare: 'always', fail_op: 'keep', depth_fail_op: 'keep', pass_op: 'keep' },
    stencil_back: { compare: 'always', fail_op: 'keep', depth_fail_op: 'keep', pass_op: 'keep' },
    stencil_read_mask: 0xffffffff,
    stencil_write_mask: 0xffffffff,
    depth_bias: 0,
    depth_bias_slope_scale: 0.0,
    depth_bias_clamp: 0.0,
  },
  multisample: { count: 1, mask: 0xffffffff, alpha_to_coverage_enabled: false },
  fragment: {
    module: 'vorn_fragment',
    entry_point: 'vorn_fragment',
    targets: [{ format: 'bgra8_unorm', blend: null, write_mask: 0xf }],
  },
};

// Buffers in creation order.
export function buffers(max_points = MAX_POINTS, max_transforms = MAX_TRANSFORMS) {
  return {
    positions_buffer: { size: max_points * 16, usage: ['storage', 'copy_dst'] },
    distances_buffer: { size: max_points * 4, usage: ['storage', 'copy_src'] },
    reference_buffer: { size: 16, usage: ['uniform', 'copy_dst'] },
    transforms_buffer: { size: max_transforms * 64, usage: ['storage', 'uniform', 'copy_dst'] },
    transform_result_buffer: { size: max_points * 16, usage: ['storage', 'copy_src'] },
    geodesic_in_buffer: { size: max_points * 32, usage: ['storage', 'copy_dst'] },
    geodesic_out_buffer: { size: max_points * 32, usage: ['storage', 'copy_src'] },
    geodesic_params_buffer: { size: 16, usage: ['uniform', 'copy_dst'] },
    mvp_buffer: { size: 64, usage: ['uniform', 'copy_dst'] },
    vertex_buffer: { size: max_points * 40, usage: ['vertex', 'copy_dst'] },
  };
}

// The four compute bind groups (each for the pipeline of the same stem), in
// creation order; every entry starts at offset 0.
export function bindGroups(max_points = MAX_POINTS, max_transforms = MAX_TRANSFORMS) {
  return {
    fs_distance_bg: {
      layout: 'fs_distance_bgl',
      pipeline: 'fs_distance_pipeline',
      entries: [
        { binding: 0, buffer: 'positions_buffer', offset: 0, size: max_points * 16 },
        { binding: 1, buffer: 'distances_buffer', offset: 0, size: max_points * 4 },
        { binding: 2, buffer: 'reference_buffer', offset: 0, size: 16 },
      ],
    },
    pgl_action_bg: {
      layout: 'pgl_action_bgl',
      pipeline: 'pgl_action_pipeline',
      entries: [
        { binding: 0, buffer: 'positions_buffer', offset: 0, size: max_points * 16 },
        { binding: 1, buffer: 'transform_result_buffer', offset: 0, size: max_points * 16 },
        { binding: 2, buffer: 'transforms_buffer', offset: 0, size: 64 },
      ],
    },
    geodesic_rk4_bg: {
      layout: 'geodesic_rk4_bgl',
      pipeline: 'geodesic_rk4_pipeline',
      entries: [
        { binding: 0, buffer: 'geodesic_in_buffer', offset: 0, size: max_points * 32 },
        { binding: 1, buffer: 'geodesic_out_buffer', offset: 0, size: max_points * 32 },
        { binding: 2, buffer: 'geodesic_params_buffer', offset: 0, size: 16 },
      ],
    },
    idempotent_newton_bg: {
      layout: 'idempotent_newton_bgl',
      pipeline: 'idempotent_newton_pipeline',
      entries: [{ binding: 0, buffer: 'transforms_buffer', offset: 0, size: max_transforms * 64 }],
    },
  };
}

// Made anew on every frame.
export const frameBindGroup = {
  layout: 'render_bgl',
  entries: [{ binding: 0, buffer: 'mvp_buffer', offset: 0, size: 64 }],
};

export const depthTexture = {
  usage: ['render_attachment'],
  dimension: 'tdim_2d',
  format: 'depth32_float',
  mip_level_count: 1,
  sample_count: 1,
};

export const depthView = {
  format: 'depth32_float',
  dimension: 'tvdim_2d',
  base_mip_level: 0,
  mip_level_count: 0xffffffff,
  base_array_layer: 0,
  array_layer_count: 0xffffffff,
  aspect: 'all',
};

export const renderPass = {
  color: {
    clear_value: { r: 0.02, g: 0.02, b: 0.04, a: 1.0 },
    depth_slice: 0xffffffff,
    load_op: 'clear',
    store_op: 'store',
  },
  depth: {
    depth_load_op: 'clear',
    depth_store_op: 'store',
    depth_clear_value: 1.0,
    stencil_load_op: 'undef',
    stencil_store_op: 'undef',
    stencil_clear_value: 0,
    depth_read_only: false,
    stencil_read_only: false,
  },
};

// Vertex records as the runtime lays them out (VornVertex).
export const VERTEX_FLOATS = 10;

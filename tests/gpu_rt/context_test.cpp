// VornGpuContext against the recording GPU layer: what it hands to the layer,
// in which order, and what it gives back on every path.
#include "vorn_gpu_rt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator.hpp"
#include "base/error.hpp"
#include "fakes/recording_gpu.hpp"
#include "stubs/gpu_stub.hpp"

namespace {

using gpu_stub::GraphicsContext;
using recording_gpu::Lookup;
using vorn_gpu::GpuHomVec4;
using vorn_gpu::GpuPGL4;
using vorn_gpu_rt::VornGpuContext;
using Log = std::vector<std::string>;

// Passed as the window argument to GraphicsContext::create; it carries no data.
struct NoWindow {};

// Takes 64 bits so products such as points * 40 print without wrapping.
std::string str(std::uint64_t v) { return std::to_string(v); }

// ---- The log init should leave -------------------------------------------------

std::string layoutEntry(std::uint32_t binding, std::string_view visibility, std::string_view type) {
    // Spells one bind group layout entry the way the recorder prints it: only binding index,
    // visibility mask and buffer binding type vary, while sampler, texture and storage texture
    // stay undefined.
    return "{buffer={min_binding_size=0 binding_type=" + std::string(type) + " has_dynamic_offset=false} binding=" +
           str(binding) + " visibility=" + std::string(visibility) +
           " sampler={binding_type=undef} texture={sample_type=undef view_dimension=tvdim_2d multisampled=false}"
           " storage_texture={access=undef format=undef view_dimension=tvdim_2d}}";
}

// Compute pipeline g uses pipeline layout g and shader module g, so the four compute modules must
// be the first four in moduleTexts order.
std::string computePipeline(int index, std::string_view entry_point) {
    const std::string i = str(index);
    return "createComputePipeline(pipeline_layout#" + i + ", {label=null layout=null compute={module=shader_module#" +
           i + " entry_point=\"" + std::string(entry_point) + "\" constant_count=0 constants=null}}) -> compute_pipeline#" + i;
}

// Usage is the buffer usage mask in the recorder's hex spelling; index is the buffer's creation
// position.
std::string bufferCreate(std::string_view usage, std::uint64_t size, int index) {
    return "createBuffer({label=null usage=" + std::string(usage) + " size=" + str(size) +
           " mapped_at_creation=false}) -> buffer#" + str(index);
}

// A whole-buffer binding: offset 0 and a size equal to the full buffer size, with no sampler or
// texture view.
std::string binding(std::uint32_t binding, int buffer, std::uint64_t size) {
    return "{offset=0 size=" + str(size) + " binding=" + str(binding) + " buffer_handle=buffer#" + str(buffer) +
           " sampler_handle=null texture_view_handle=null}";
}

// Width and height come from the caller, which passes the swapchain descriptor's size; the tests
// never pass swapchain_dimensions here.
std::string depthTexture(std::uint32_t width, std::uint32_t height, int index) {
    return "createTexture({label=null usage=0x10 dimension=tdim_2d size={width=" + str(width) + " height=" + str(height) +
           " depth_or_array_layers=1} format=depth32_float mip_level_count=1 sample_count=1 view_format_count=0"
           " view_formats=null}) -> texture#" + str(index);
}

// The view's index equals its texture's index, since each depth texture gets exactly one view.
std::string depthView(int index) {
    const std::string i = str(index);
    return "createTextureView(texture#" + i +
           ", {label=null format=depth32_float dimension=tvdim_2d base_mip_level=0 mip_level_count=4294967295"
           " base_array_layer=0 array_layer_count=4294967295 aspect=all}) -> texture_view#" + i;
}

// The render pipeline uses layout 4, vertex module 4 and fragment module 5; its vertex stride of
// 40 bytes is two float32x4 and one float32x2 (16 + 16 + 8), matching the points * 40 size of
// buffer 9.
const std::string kRenderPipeline =
    "createRenderPipeline(pipeline_layout#4, {label=null layout=null"
    " vertex={module=shader_module#4 entry_point=\"dehomogenize_vertex\" constant_count=0 constants=null"
    " buffer_count=1 buffers=[{array_stride=40 step_mode=vertex attribute_count=3 attributes=["
    "{format=float32x4 offset=0 shader_location=0}, {format=float32x4 offset=16 shader_location=1},"
    " {format=float32x2 offset=32 shader_location=2}]}]}"
    " primitive={topology=triangle_list strip_index_format=undef front_face=ccw cull_mode=none}"
    " depth_stencil={format=depth32_float depth_write_enabled=true depth_compare=less"
    " stencil_front={compare=always fail_op=keep depth_fail_op=keep pass_op=keep}"
    " stencil_back={compare=always fail_op=keep depth_fail_op=keep pass_op=keep}"
    " stencil_read_mask=4294967295 stencil_write_mask=4294967295 depth_bias=0 depth_bias_slope_scale=0"
    " depth_bias_clamp=0}"
    " multisample={count=1 mask=4294967295 alpha_to_coverage_enabled=false}"
    " fragment={module=shader_module#5 entry_point=\"vorn_fragment\" constant_count=0 constants=null"
    " target_count=1 targets=[{format=bgra8_unorm blend=null write_mask=0xf}]}}) -> render_pipeline#0";

// Pairs a module's label with its source text as the runtime hands it to the layer.
struct ModuleText {
    std::string_view label;
    std::string_view code;
};

// Six modules in the order init creates them; the fragment source is a char array, so sizeof minus
// 1 drops its terminating zero byte from the length.
std::array<ModuleText, 6> moduleTexts() {
    return {{
        {"vorn_fs_distance", vorn_gpu_rt::wgslFsDistanceModule()},
        {"vorn_pgl_action", vorn_gpu_rt::wgslPglActionModule()},
        {"vorn_geodesic_rk4", vorn_gpu_rt::wgslGeodesicRK4Module()},
        {"vorn_idempotent_newton", vorn_gpu_rt::wgslIdempotentNewtonModule()},
        {"vorn_dehomogenize", vorn_gpu_rt::wgslDehomogenizeModule()},
        {"vorn_fragment", {vorn_gpu_rt::wgsl_vorn_fragment, sizeof(vorn_gpu_rt::wgsl_vorn_fragment) - 1}},
    }};
}

// Sizes in 64 bits here, so the expectation cannot share an overflow with
// the code under test.
Log expectedInitLog(std::uint64_t points, std::uint64_t transforms, std::uint32_t width, std::uint32_t height) {
    // Built in the order init must call the layer: six shader modules, then layout, pipeline
    // layout and pipeline for each compute group, then the render group, ten buffers, four bind
    // groups, and finally the depth texture and its view.
    Log log;
    const auto modules = moduleTexts();
    // The logged size is the module text's byte count, so any change to a shader's source changes
    // its expected line too.
    for (std::size_t k = 0; k < modules.size(); ++k) {
        log.push_back("createWgslShaderModule(device#0, <" + str(modules[k].code.size()) + " bytes>, \"" +
                      std::string(modules[k].label) + "\") -> shader_module#" + str(k));
    }
    struct Group {
        std::vector<std::string_view> types;
        std::string_view entry_point;
    };
    const Group groups[] = {
        {{"read_only_storage", "storage", "uniform"}, "fs_distance_batch"},
        {{"read_only_storage", "storage", "uniform"}, "pgl_action_batch"},
        {{"read_only_storage", "storage", "uniform"}, "geodesic_rk4_step"},
        {{"storage"}, "idempotent_newton_step"},
    };
    // Compute layouts use visibility 0x4 for every entry; the render layout below uses 0x3 for its
    // single uniform.
    for (int g = 0; g < 4; ++g) {
        std::string entries;
        for (std::uint32_t b = 0; b < groups[g].types.size(); ++b) {
            if (b > 0) entries += ", ";
            entries += layoutEntry(b, "0x4", groups[g].types[b]);
        }
        log.push_back("createBindGroupLayout([" + entries + "]) -> bind_group_layout#" + str(g));
        log.push_back("createPipelineLayout([bind_group_layout#" + str(g) + "]) -> pipeline_layout#" + str(g));
        log.push_back(computePipeline(g, groups[g].entry_point));
    }
    log.push_back("createBindGroupLayout([" + layoutEntry(0, "0x3", "uniform") + "]) -> bind_group_layout#4");
    log.push_back("createPipelineLayout([bind_group_layout#4]) -> pipeline_layout#4");
    log.push_back(kRenderPipeline);

    // Per-point sizes are 16 bytes for positions and buffer 4, 4 for distances, 32 for geodesic in
    // and out, and 40 for vertices; for example 100000 points give buffer#9 a size of 4000000.
    log.push_back(bufferCreate("0x88", points * 16, 0));
    log.push_back(bufferCreate("0x84", points * 4, 1));
    log.push_back(bufferCreate("0x48", 16, 2));
    // The transforms buffer holds 64 bytes per transform, so 10000 transforms give 640000.
    log.push_back(bufferCreate("0xc8", transforms * 64, 3));
    log.push_back(bufferCreate("0x84", points * 16, 4));
    log.push_back(bufferCreate("0x88", points * 32, 5));
    log.push_back(bufferCreate("0x84", points * 32, 6));
    log.push_back(bufferCreate("0x48", 16, 7));
    log.push_back(bufferCreate("0x48", 64, 8));
    log.push_back(bufferCreate("0x28", points * 40, 9));

    // Group 1 binds the whole positions buffer and buffer 4 but only the first 64 bytes of the
    // transforms buffer, while group 3 binds the whole transforms buffer.
    log.push_back("createBindGroup(bind_group_layout#0, [" + binding(0, 0, points * 16) + ", " +
                  binding(1, 1, points * 4) + ", " + binding(2, 2, 16) + "]) -> bind_group#0");
    log.push_back("createBindGroup(bind_group_layout#1, [" + binding(0, 0, points * 16) + ", " +
                  binding(1, 4, points * 16) + ", " + binding(2, 3, 64) + "]) -> bind_group#1");
    log.push_back("createBindGroup(bind_group_layout#2, [" + binding(0, 5, points * 32) + ", " +
                  binding(1, 6, points * 32) + ", " + binding(2, 7, 16) + "]) -> bind_group#2");
    log.push_back("createBindGroup(bind_group_layout#3, [" + binding(0, 3, transforms * 64) + "]) -> bind_group#3");

    // The depth texture comes last and takes its size from the descriptor dimensions passed in.
    log.push_back(depthTexture(width, height, 0));
    log.push_back(depthView(0));
    return log;
}

// A fresh recorder and graphics context; the log starts after the context.
GraphicsContext* freshContext(base::Allocator allocator, recording_gpu::ContextSetup setup = {}) {
    // reset clears the recorder before setup applies the descriptor size; takeLog then drops the
    // context's own calls so the log holds only what the code under test does. Returns null when
    // the context cannot be made, which callers assert.
    recording_gpu::reset();
    recording_gpu::setup(setup);
    auto gctx = GraphicsContext::create(allocator, NoWindow{});
    if (!gctx) return nullptr;
    recording_gpu::takeLog();
    return *gctx;
}

// ---- init ----------------------------------------------------------------------

TEST(VornGpuContextInit, HandsEveryDescriptorToTheLayerInOrder) {
    struct Row {
        std::uint32_t max_points;
        std::uint32_t max_transforms;
        std::uint32_t width;
        std::uint32_t height;
        std::string_view also_in_log;  // a size spelled out, beside the computed expectation
    };
    // Zero capacities give zero-size buffers. 107374182 * 40 = 4294967280 and 67108863 * 64 =
    // 4294967232 are the largest capacities whose biggest buffer still fits in 32 bits; one more
    // of either overflows, as OversizedCapacityStopsBeforeItsBuffer shows.
    const Row rows[] = {
        {100000, 10000, 1280, 720, "size=4000000 mapped_at_creation=false}) -> buffer#9"},
        {0, 10000, 1280, 720, "size=0 mapped_at_creation=false}) -> buffer#0"},
        {100000, 0, 1280, 720, "size=0 mapped_at_creation=false}) -> buffer#3"},
        {0, 0, 1920, 1080, "width=1920 height=1080"},
        {107374182, 10000, 1280, 720, "size=4294967280 mapped_at_creation=false}) -> buffer#9"},
        {100000, 67108863, 1280, 720, "size=4294967232 mapped_at_creation=false}) -> buffer#3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.max_points << " points, " << row.max_transforms << " transforms");
        const base::Allocator allocator = base::mallocAllocator();
        GraphicsContext* gctx = freshContext(allocator, {.width = row.width, .height = row.height});
        ASSERT_NE(gctx, nullptr);
        // The depth texture follows the descriptor, whatever the dimensions say.
        gctx->swapchain_dimensions = {.width = 7, .height = 9};

        auto ctx = VornGpuContext::init(allocator, gctx, row.max_points, row.max_transforms);
        ASSERT_TRUE(ctx.has_value());
        const Log log = recording_gpu::takeLog();
        // The whole sequence must match, not just contain the expected calls, so an extra, missing
        // or reordered call fails.
        EXPECT_EQ(log, expectedInitLog(row.max_points, row.max_transforms, row.width, row.height));
        // A second check against a literal spelled out in the row, so a mistake shared by
        // expectedInitLog and init would still fail.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& l) { return l.find(row.also_in_log) != std::string::npos; }));

        const VornGpuContext& c = **ctx;
        EXPECT_EQ(c.gctx, gctx);
        EXPECT_EQ(c.allocator, allocator);
        EXPECT_EQ(c.max_points, row.max_points);
        EXPECT_EQ(c.max_transforms, row.max_transforms);
        (*ctx)->deinit(allocator);
    }
}

// Compares the text and label handed to each shader module call, byte for byte, with the runtime's
// module sources.
TEST(VornGpuContextInit, CompilesTheProgramsTheRuntimeHolds) {
    const base::Allocator allocator = base::mallocAllocator();
    GraphicsContext* gctx = freshContext(allocator);
    auto ctx = VornGpuContext::init(allocator, gctx, 100000, 10000);
    ASSERT_TRUE(ctx.has_value());
    const auto expected = moduleTexts();
    const auto& made = recording_gpu::shaderModules();
    ASSERT_EQ(made.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(made[k].label, expected[k].label);
        EXPECT_EQ(made[k].code, expected[k].code) << expected[k].label;
    }
    (*ctx)->deinit(allocator);
}

// Each handle field names the object made for it: handles count from 0 per
// kind in creation order.
TEST(VornGpuContextInit, KeepsEachHandleInItsOwnField) {
    const base::Allocator allocator = base::mallocAllocator();
    GraphicsContext* gctx = freshContext(allocator);
    auto ctx = VornGpuContext::init(allocator, gctx, 100000, 10000);
    ASSERT_TRUE(ctx.has_value());
    const VornGpuContext& c = **ctx;
    struct Row {
        const char* field;
        std::uint32_t index;
        std::uint32_t expected;
    };
    // Each kind counts from 0 on its own: the render layout and pipeline layout are index 4, after
    // the four compute ones, while the render pipeline is index 0 as the first of its kind.
    const Row rows[] = {
        {"fs_distance_bgl", c.fs_distance_bgl.index, 0},
        {"pgl_action_bgl", c.pgl_action_bgl.index, 1},
        {"geodesic_rk4_bgl", c.geodesic_rk4_bgl.index, 2},
        {"idempotent_newton_bgl", c.idempotent_newton_bgl.index, 3},
        {"render_bgl", c.render_bgl.index, 4},
        {"fs_distance_pl", c.fs_distance_pl.index, 0},
        {"pgl_action_pl", c.pgl_action_pl.index, 1},
        {"geodesic_rk4_pl", c.geodesic_rk4_pl.index, 2},
        {"idempotent_newton_pl", c.idempotent_newton_pl.index, 3},
        {"render_pl", c.render_pl.index, 4},
        {"fs_distance_pipeline", c.fs_distance_pipeline.index, 0},
        {"pgl_action_pipeline", c.pgl_action_pipeline.index, 1},
        {"geodesic_rk4_pipeline", c.geodesic_rk4_pipeline.index, 2},
        {"idempotent_newton_pipeline", c.idempotent_newton_pipeline.index, 3},
        {"render_pipeline", c.render_pipeline.index, 0},
        {"positions_buffer", c.positions_buffer.index, 0},
        {"distances_buffer", c.distances_buffer.index, 1},
        {"reference_buffer", c.reference_buffer.index, 2},
        {"transforms_buffer", c.transforms_buffer.index, 3},
        {"transform_result_buffer", c.transform_result_buffer.index, 4},
        {"geodesic_in_buffer", c.geodesic_in_buffer.index, 5},
        {"geodesic_out_buffer", c.geodesic_out_buffer.index, 6},
        {"geodesic_params_buffer", c.geodesic_params_buffer.index, 7},
        {"mvp_buffer", c.mvp_buffer.index, 8},
        {"vertex_buffer", c.vertex_buffer.index, 9},
        {"fs_distance_bg", c.fs_distance_bg.index, 0},
        {"pgl_action_bg", c.pgl_action_bg.index, 1},
        {"geodesic_rk4_bg", c.geodesic_rk4_bg.index, 2},
        {"idempotent_newton_bg", c.idempotent_newton_bg.index, 3},
        {"depth_texture", c.depth_texture.index, 0},
        {"depth_texture_view", c.depth_texture_view.index, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(row.index, row.expected) << row.field;
    (*ctx)->deinit(allocator);
}

TEST(VornGpuContextInitDeathTest, OversizedCapacityStopsBeforeItsBuffer) {
    struct Row {
        std::uint32_t max_points;
        std::uint32_t max_transforms;
        std::string_view last_call;  // the call the check stops after
    };
    // Buffers are created in order 0 to 9, so the last call logged is the buffer before the one
    // that overflows. 134217728 * 32 reaches 2^32 at buffer#5, and 268435456 * 16 reaches it at
    // buffer#0, so that row stops after the render pipeline.
    const Row rows[] = {
        {107374183, 10000, "-> buffer#8"},          // nine buffers; max_points * 40
        {100000, 67108864, "-> buffer#2"},          // three; max_transforms * 64
        {134217728, 10000, "-> buffer#4"},          // five; max_points * 32
        {268435456, 10000, "-> render_pipeline#0"}, // none; max_points * 16
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.max_points << " points, " << row.max_transforms << " transforms");
        // echoToStderr prints each recorded call, so the expected output is the last call followed
        // by the panic message.
        EXPECT_EXIT(
            {
                GraphicsContext* gctx = freshContext(base::mallocAllocator());
                recording_gpu::echoToStderr(true);
                static_cast<void>(VornGpuContext::init(base::mallocAllocator(), gctx, row.max_points, row.max_transforms));
            },
            testing::KilledBySignal(SIGABRT), std::string(row.last_call) + "\npanic: integer overflow\n");
    }
}

TEST(VornGpuContextInit, RecordAllocationFailureReleasesModulesAndLeavesTheContext) {
    // Allocation 0 is the graphics context, 1 the record.
    base::FailingAllocator failing(base::mallocAllocator(), 1);
    GraphicsContext* gctx = freshContext(failing.allocator());
    ASSERT_NE(gctx, nullptr);

    auto ctx = VornGpuContext::init(failing.allocator(), gctx, 100000, 10000);
    ASSERT_FALSE(ctx.has_value());
    EXPECT_EQ(ctx.error(), base::Error::OutOfMemory);

    Log log = recording_gpu::takeLog();
    const Log built = expectedInitLog(100000, 10000, 1280, 720);
    // The full build log comes first, so the record is allocated only after every layer call; the
    // six module releases are the only calls that follow it.
    ASSERT_EQ(log.size(), built.size() + 6);
    EXPECT_TRUE(std::equal(built.begin(), built.end(), log.begin()));
    // Released once each; their order is free.
    Log releases(log.begin() + static_cast<std::ptrdiff_t>(built.size()), log.end());
    std::sort(releases.begin(), releases.end());
    EXPECT_EQ(releases, (Log{"shader_module#0.release()", "shader_module#1.release()", "shader_module#2.release()",
                             "shader_module#3.release()", "shader_module#4.release()", "shader_module#5.release()"}));
    EXPECT_TRUE(recording_gpu::liveObjects().empty());
    // Only the graphics context's bytes are left on the failing allocator; it is destroyed below
    // to bring the count back to zero.
    EXPECT_EQ(failing.liveBytes(), sizeof(GraphicsContext));

    GraphicsContext::destroy(gctx, failing.allocator());
    EXPECT_EQ(failing.liveBytes(), 0u);
}

// ---- deinit --------------------------------------------------------------------

TEST(VornGpuContextDeinit, ReleasesModulesInOrderThenDestroysWithTheArgument) {
    base::CountingAllocator owner(base::mallocAllocator());
    // Stands in the record's field; any use of it would show in its counts.
    base::CountingAllocator stored(base::mallocAllocator());
    GraphicsContext* gctx = freshContext(owner.allocator());
    auto ctx = VornGpuContext::init(owner.allocator(), gctx, 100000, 10000);
    ASSERT_TRUE(ctx.has_value());
    (*ctx)->allocator = stored.allocator();
    recording_gpu::takeLog();

    (*ctx)->deinit(owner.allocator());
    // Modules are released in creation order before the layer's destroy and deinit.
    EXPECT_EQ(recording_gpu::takeLog(),
              (Log{"shader_module#0.release()", "shader_module#1.release()", "shader_module#2.release()",
                   "shader_module#3.release()", "shader_module#4.release()", "shader_module#5.release()", "destroy()",
                   "deinit()"}));
    // Two allocations, the graphics context and the record, and deinit frees both.
    EXPECT_EQ(owner.allocations(), 2u);
    EXPECT_EQ(owner.frees(), 2u);
    EXPECT_EQ(owner.liveBytes(), 0u);
    EXPECT_EQ(stored.allocations() + stored.frees(), 0u);
}

// ---- per-frame operations ------------------------------------------------------

// What a call handed out and did not release; the context keeps its modules.
Log objectsLeft() {
    // Shader modules are filtered out because the context holds them for its whole lifetime.
    Log left = recording_gpu::liveObjects();
    std::erase_if(left, [](const std::string& o) { return o.starts_with("shader_module#"); });
    return left;
}

// A context built on the recording layer, its log cleared.
class VornGpuContextFrame : public testing::Test {
protected:
    // Deinits any previous context with the same counting allocator before building a new one, so
    // a test can rebuild with another capacity and TearDown still finds zero live bytes.
    void build(std::uint32_t max_points = 100000) {
        if (ctx_ != nullptr) ctx_->deinit(counting_.allocator());
        GraphicsContext* gctx = freshContext(counting_.allocator());
        ASSERT_NE(gctx, nullptr);
        auto ctx = VornGpuContext::init(counting_.allocator(), gctx, max_points, 10000);
        ASSERT_TRUE(ctx.has_value());
        ctx_ = *ctx;
        recording_gpu::takeLog();
    }
    void SetUp() override { build(); }
    // Every allocation made during the test must be freed by the final deinit.
    void TearDown() override {
        if (ctx_ != nullptr) ctx_->deinit(counting_.allocator());
        EXPECT_EQ(counting_.liveBytes(), 0u);
    }

    base::CountingAllocator counting_{base::mallocAllocator()};
    VornGpuContext* ctx_ = nullptr;
};

// dispatchFSDistance(1000): the encoder and pass are made first, the pipeline and bind group are
// looked up, and ceil(1000 / 64) = 16 workgroups are dispatched. After submit, the command buffer,
// pass and encoder are released in the reverse of their creation.
const Log kDispatch = {
    "device#0.createCommandEncoder(null) -> command_encoder#0",
    "command_encoder#0.beginComputePass(null) -> compute_pass#0",
    "lookupResource(compute_pipeline#0) -> compute_pipeline#0",
    "lookupResource(bind_group#0) -> bind_group#0",
    "compute_pass#0.setPipeline(compute_pipeline#0)",
    "compute_pass#0.setBindGroup(0, bind_group#0, [])",
    "compute_pass#0.dispatchWorkgroups(16, 1, 1)",
    "compute_pass#0.end()",
    "command_encoder#0.finish(null) -> command_buffer#0",
    "submit([command_buffer#0])",
    "command_buffer#0.release()",
    "compute_pass#0.release()",
    "command_encoder#0.release()",
};

// renderFrame(1000, 1): the vertex buffer's size, 4000000, comes from its resource info. A
// per-frame bind group 4 on the MVP buffer is made, looked up and released right after submit, and
// 1000 and 1 become the draw's vertex and instance counts.
const Log kFrame = {
    "swapchain#0.getCurrentTextureView() -> swapchain_view#0",
    "device#0.createCommandEncoder(null) -> command_encoder#0",
    "lookupResource(render_pipeline#0) -> render_pipeline#0",
    "lookupResource(texture_view#0) -> texture_view#0",
    "lookupResourceInfo(buffer#9) -> {gpuobj=buffer#9 size=4000000 usage=0x28}",
    "command_encoder#0.beginRenderPass({label=null color_attachment_count=1 color_attachments=[{view=swapchain_view#0"
    " resolve_target=null clear_value={r=0.02 g=0.02 b=0.04 a=1} depth_slice=4294967295 load_op=clear"
    " store_op=store}] depth_stencil_attachment={view=texture_view#0 depth_load_op=clear depth_store_op=store"
    " depth_clear_value=1 stencil_load_op=undef stencil_store_op=undef stencil_clear_value=0 depth_read_only=false"
    " stencil_read_only=false} occlusion_query_set=null timestamp_write_count=0 timestamp_writes=null})"
    " -> render_pass#0",
    "render_pass#0.setPipeline(render_pipeline#0)",
    "render_pass#0.setVertexBuffer(0, buffer#9, 0, 4000000)",
    "createBindGroup(bind_group_layout#4, [{offset=0 size=64 binding=0 buffer_handle=buffer#8 sampler_handle=null"
    " texture_view_handle=null}]) -> bind_group#4",
    "lookupResource(bind_group#4) -> bind_group#4",
    "render_pass#0.setBindGroup(0, bind_group#4, [])",
    "render_pass#0.draw(1000, 1, 0, 0)",
    "render_pass#0.end()",
    "command_encoder#0.finish(null) -> command_buffer#0",
    "submit([command_buffer#0])",
    "command_buffer#0.release()",
    "releaseResource(bind_group#4)",
    "render_pass#0.release()",
    "command_encoder#0.release()",
    "swapchain_view#0.release()",
};

TEST_F(VornGpuContextFrame, DispatchAndFrameMakeTheirCallsInOrderWithoutAllocating) {
    const std::pair<const Log*, std::function<void(VornGpuContext&)>> rows[] = {
        {&kDispatch, [](VornGpuContext& c) { c.dispatchFSDistance(1000); }},
        {&kFrame, [](VornGpuContext& c) { c.renderFrame(1000, 1); }},
    };
    for (const auto& [expected, call] : rows) {
        build();
        // Read after build, so only allocations made by the call itself would change the count.
        const std::size_t allocations = counting_.allocations();
        call(*ctx_);
        EXPECT_EQ(recording_gpu::takeLog(), *expected);
        EXPECT_TRUE(objectsLeft().empty());
        EXPECT_EQ(counting_.allocations(), allocations);
    }
}

// A look-up that finds nothing ends the call there, releasing what it holds.
// The dispatches ask for more points than the workgroup count can take: a
// stop at a look-up must come before that check.
TEST_F(VornGpuContextFrame, EachFailedLookupEndsTheCallAndReleasesInOrder) {
    // 4294967231 is the largest count the workgroup test accepts; this value is one more and
    // reaches the overflow panic shown in BrokenInvariantsStopTheProcess, so these rows prove that
    // each look-up stop comes first.
    constexpr std::uint32_t kTooMany = 4294967232;
    struct Row {
        const char* name;
        Lookup lookup;
        std::uint32_t index;
        std::function<void(VornGpuContext&)> call;
        Log expected;
    };
    const Log dispatch_start = {kDispatch[0], kDispatch[1]};
    // A failed compute look-up still ends the pass before releasing it, and no command buffer is
    // finished or submitted.
    const Log dispatch_stop = {"compute_pass#0.end()", "compute_pass#0.release()", "command_encoder#0.release()"};
    const Log frame_stop = {"command_encoder#0.release()", "swapchain_view#0.release()"};
    auto concat = [](std::initializer_list<Log> parts) {
        Log out;
        for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A failed upload look-up logs only the look-up, with no write. For the frame bind group row,
    // the first nine kFrame calls run up to createBindGroup, and after its failed look-up the
    // group is released before the render pass is ended and released.
    const Row rows[] = {
        {"positions buffer", Lookup::buffer, 0, [](VornGpuContext& c) { c.uploadPositions({}); },
         {"lookupResource(buffer#0) -> null"}},
        {"reference buffer", Lookup::buffer, 2, [](VornGpuContext& c) { c.uploadReference({}); },
         {"lookupResource(buffer#2) -> null"}},
        {"mvp buffer", Lookup::buffer, 8, [](VornGpuContext& c) { c.uploadMVP({}); },
         {"lookupResource(buffer#8) -> null"}},
        {"distance pipeline", Lookup::compute_pipeline, 0, [](VornGpuContext& c) { c.dispatchFSDistance(kTooMany); },
         concat({dispatch_start, {"lookupResource(compute_pipeline#0) -> null"}, dispatch_stop})},
        {"distance bind group", Lookup::bind_group, 0, [](VornGpuContext& c) { c.dispatchFSDistance(kTooMany); },
         concat({dispatch_start, {kDispatch[2], "lookupResource(bind_group#0) -> null"}, dispatch_stop})},
        {"render pipeline", Lookup::render_pipeline, 0, [](VornGpuContext& c) { c.renderFrame(1000, 1); },
         concat({{kFrame[0], kFrame[1], "lookupResource(render_pipeline#0) -> null"}, frame_stop})},
        {"depth view", Lookup::texture_view, 0, [](VornGpuContext& c) { c.renderFrame(1000, 1); },
         concat({{kFrame[0], kFrame[1], kFrame[2], "lookupResource(texture_view#0) -> null"}, frame_stop})},
        {"vertex buffer record", Lookup::buffer_info, 9, [](VornGpuContext& c) { c.renderFrame(1000, 1); },
         concat({{kFrame[0], kFrame[1], kFrame[2], kFrame[3], "lookupResourceInfo(buffer#9) -> null"}, frame_stop})},
        {"frame bind group", Lookup::bind_group, 4, [](VornGpuContext& c) { c.renderFrame(1000, 1); },
         concat({Log(kFrame.begin(), kFrame.begin() + 9),
                 {"lookupResource(bind_group#4) -> null", "releaseResource(bind_group#4)", "render_pass#0.end()",
                  "render_pass#0.release()"},
                 frame_stop})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        // Makes the recorder answer null for that kind of look-up at that handle index.
        recording_gpu::failLookup(row.lookup, row.index);
        row.call(*ctx_);
        EXPECT_EQ(recording_gpu::takeLog(), row.expected);
        // No path that stops at a look-up may have written any buffer.
        EXPECT_TRUE(recording_gpu::writes().empty());
        EXPECT_TRUE(objectsLeft().empty());
    }
}

// For example, 65 points need ceil(65 / 64) = 2 workgroups, 1024 need 16, and 1025 need 17.
TEST_F(VornGpuContextFrame, WorkgroupCountIsTheCeilingOfPointsOverSixtyFour) {
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0, 0},     {1, 1},     {64, 1},     {65, 2},
        {1000, 16}, {1024, 16}, {1025, 17},  {4294967231, 67108863},
    };
    for (const auto& [n_points, workgroups] : rows) {
        // The fixture is not rebuilt between rows, so the log is cleared to keep one dispatch per
        // check.
        recording_gpu::takeLog();
        ctx_->dispatchFSDistance(n_points);
        const Log dispatched = recording_gpu::logMatching(".dispatchWorkgroups(");
        ASSERT_EQ(dispatched.size(), 1u) << n_points;
        EXPECT_TRUE(dispatched[0].ends_with(".dispatchWorkgroups(" + str(workgroups) + ", 1, 1)"))
            << n_points << ": " << dispatched[0];
        // Recorded and submitted even when there is nothing to compute.
        EXPECT_EQ(recording_gpu::logMatching("submit(").size(), 1u) << n_points;
    }
}

TEST_F(VornGpuContextFrame, BrokenInvariantsStopTheProcess) {
    struct Row {
        const char* name;
        std::function<void(VornGpuContext&)> call;
        std::string message;
    };
    // Messages are regular expressions, hence the escaped parentheses. The overflow panic comes
    // after setBindGroup, so both look-ups pass before the check, and the second row panics right
    // after setPipeline.
    const Row rows[] = {
        {"count past the sum's room", [](VornGpuContext& c) { c.dispatchFSDistance(4294967232); },
         "compute_pass#0\\.setBindGroup\\(0, bind_group#0, \\[\\]\\)\npanic: integer overflow\n"},
        {"vertex buffer record without its buffer",
         [](VornGpuContext& c) {
             // Leaves buffer 9's resource info present but without its object.
             recording_gpu::dropGpuobj(9);
             c.renderFrame(1000, 1);
         },
         "render_pass#0\\.setPipeline\\(render_pipeline#0\\)\npanic: attempt to use null value\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                recording_gpu::echoToStderr(true);
                row.call(*ctx_);
            },
            testing::KilledBySignal(SIGABRT), row.message);
    }
}

// A size of 0 skips memcmp, because an empty vector's data pointer may be null.
bool sameBytes(const std::vector<std::byte>& bytes, const void* data, std::size_t size) {
    return bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

TEST_F(VornGpuContextFrame, UploadPositionsWritesAtMostMaxPoints) {
    struct Row {
        std::uint32_t max_points;
        std::size_t given;
        std::size_t written;
    };
    // {3, 5, 3} trims five points to a capacity of three; {0, 2, 0} still looks up the buffer and
    // issues a write of zero bytes.
    const Row rows[] = {{100000, 1000, 1000}, {3, 5, 3}, {100000, 0, 0}, {0, 2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.given << " points into " << row.max_points);
        build(row.max_points);
        std::vector<GpuHomVec4> points(row.given);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto f = static_cast<float>(i);
            // Every point and component differs, so a write from a wrong offset or with a wrong
            // length fails the byte comparison.
            points[i] = {f, f + 0.25f, -f, 1.0f / (f + 1.0f)};
        }
        ctx_->uploadPositions(points);
        EXPECT_EQ(recording_gpu::takeLog(),
                  (Log{"lookupResource(buffer#0) -> buffer#0",
                       "queue#0.writeBuffer(buffer#0, 0, <" + str(row.written * 16) + " bytes>)"}));
        ASSERT_EQ(recording_gpu::writes().size(), 1u);
        EXPECT_TRUE(sameBytes(recording_gpu::writes()[0].bytes, points.data(), row.written * sizeof(GpuHomVec4)));
    }
}

TEST_F(VornGpuContextFrame, ReferenceAndMatrixGoToTheirOwnBuffers) {
    const GpuHomVec4 ref = {0.5f, -0.5f, 0.25f, 0.625f};
    GpuPGL4 mvp{};
    // Sixteen distinct values from -7.5 to 7.5, so a transposed or shifted matrix would not
    // compare equal.
    for (std::size_t k = 0; k < mvp.data.size(); ++k) mvp.data[k] = static_cast<float>(k) - 7.5f;
    ctx_->uploadReference(ref);
    ctx_->uploadMVP(mvp);
    EXPECT_EQ(recording_gpu::takeLog(),
              (Log{"lookupResource(buffer#2) -> buffer#2", "queue#0.writeBuffer(buffer#2, 0, <16 bytes>)",
                   "lookupResource(buffer#8) -> buffer#8", "queue#0.writeBuffer(buffer#8, 0, <64 bytes>)"}));
    const auto& writes = recording_gpu::writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(sameBytes(writes[0].bytes, &ref, sizeof ref));
    EXPECT_TRUE(sameBytes(writes[1].bytes, &mvp, sizeof mvp));
}

TEST_F(VornGpuContextFrame, PresentPassesTheResultThroughAndNothingElse) {
    // Makes the next present report a resize once; the following present returns to normal.
    recording_gpu::resizeOnPresent(1920, 1080);
    EXPECT_EQ(ctx_->present(), GraphicsContext::PresentResult::swap_chain_resized);
    EXPECT_EQ(ctx_->present(), GraphicsContext::PresentResult::normal_execution);
    EXPECT_EQ(recording_gpu::takeLog(), (Log{"present() -> swap_chain_resized", "present() -> normal_execution"}));
    // Present alone leaves the depth texture as it was; recreating it is the caller's step.
    EXPECT_EQ(ctx_->depth_texture.index, 0u);
}

// The resize lands in swapchain_descriptor only; swapchain_dimensions keeps
// 1280x720, so a texture of that size would show the wrong source.
TEST_F(VornGpuContextFrame, RecreateDepthTextureFollowsTheResizedDescriptor) {
    // Includes zero width and zero height, which are passed through unchanged to the new texture.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1920, 1080}, {1280, 720}, {0, 720}, {1280, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        build();
        recording_gpu::resizeOnPresent(width, height);
        ASSERT_EQ(ctx_->present(), GraphicsContext::PresentResult::swap_chain_resized);
        recording_gpu::takeLog();

        ctx_->recreateDepthTexture();
        // The old view is released before its texture, and then texture#1 and its view#1 are made
        // at the resized size.
        EXPECT_EQ(recording_gpu::takeLog(), (Log{"releaseResource(texture_view#0)", "releaseResource(texture#0)",
                                                 depthTexture(width, height, 1), depthView(1)}));
        EXPECT_EQ(ctx_->depth_texture.index, 1u);
        EXPECT_EQ(ctx_->depth_texture_view.index, 1u);
        ctx_->renderFrame(1000, 1);
        // The next frame must use the new view, not the released one.
        EXPECT_EQ(recording_gpu::logMatching("lookupResource(texture_view#"),
                  (Log{"lookupResource(texture_view#1) -> texture_view#1"}));
    }
}

}  // namespace

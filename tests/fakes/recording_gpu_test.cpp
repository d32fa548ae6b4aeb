/*
 * Checks the recording GPU fake against its own documented contract: context creation under a
 * failing allocator and a custom setup, per-kind handle numbering and look-ups with scripted
 * failures, the order and text of logged calls, and the deep rendering of nested descriptors. The
 * fixture resets the process-wide recorder, creates a context with the malloc allocator and clears
 * the log, so each test's expectations begin with its own calls and the context's objects are
 * device#0, queue#0 and swapchain#0. TearDown destroys the context and resets again so nothing
 * carries into the next test. The free-standing context test manages its own allocators and
 * context.
 */
#include "fakes/recording_gpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace wgpu = gpu_stub::wgpu;
using gpu_stub::BindGroupEntryInfo;
using gpu_stub::BufferHandle;
using gpu_stub::GraphicsContext;
using Strings = std::vector<std::string>;

// Passed as the second argument of GraphicsContext::create; no test here reads anything from it.
struct Provider {
    int unused = 0;
};

class RecordingGpu : public testing::Test {
protected:
    // reset comes before create so numbering starts at 0 and the setup is back at its defaults
    // (device, queue and swapchain present, 1280 by 720).
    void SetUp() override {
        recording_gpu::reset();
        auto created = GraphicsContext::create(allocator_, Provider{});
        ASSERT_TRUE(created.has_value());
        // Assigned only after the assertion: if create fails, ASSERT_TRUE returns from SetUp, ctx_
        // stays null and TearDown skips destroy.
        ctx_ = *created;
        // Discards "create() -> ok" so that log() in each test starts with that test's first call.
        recording_gpu::takeLog();
    }
    void TearDown() override {
        if (ctx_ != nullptr) GraphicsContext::destroy(ctx_, allocator_);
        recording_gpu::reset();
    }

    // The same allocator must go to create and destroy, since destroy frees the record create
    // allocated with it.
    base::Allocator allocator_ = base::mallocAllocator();
    GraphicsContext* ctx_ = nullptr;
};

// A plain TEST rather than the fixture, because it must call setup() and pick its allocators
// before any context exists.
TEST(RecordingGpuContext, AllocatesOneRecordAndFollowsTheSetup) {
    recording_gpu::reset();
    // With a limit of 0 the one allocation create makes fails, so create reports OutOfMemory and
    // leaves no live bytes behind.
    base::FailingAllocator none(base::mallocAllocator(), 0);
    EXPECT_FALSE(GraphicsContext::create(none.allocator(), Provider{}).has_value());
    EXPECT_EQ(none.liveBytes(), 0u);

    // Only the device is turned off; the queue and swapchain must still be distinct non-null fake
    // objects.
    recording_gpu::setup({.device = false, .queue = true, .swapchain = true, .width = 640, .height = 480});
    // A limit of 1 is enough because create allocates exactly one record; allocations() equal to 1
    // after destroy confirms there was no second one.
    base::FailingAllocator one(base::mallocAllocator(), 1);
    auto created = GraphicsContext::create(one.allocator(), Provider{});
    ASSERT_TRUE(created.has_value());
    GraphicsContext& ctx = **created;
    EXPECT_FALSE(ctx.device);
    EXPECT_TRUE(ctx.queue);
    EXPECT_TRUE(ctx.swapchain);
    EXPECT_NE(ctx.queue.ptr, ctx.swapchain.ptr);
    EXPECT_EQ(ctx.swapchain_descriptor.width, 640u);
    EXPECT_EQ(ctx.swapchain_dimensions.height, 480u);
    EXPECT_EQ(ctx.swapchain_descriptor.format, wgpu::TextureFormat::bgra8_unorm);

    // A resize lands in the descriptor only.
    recording_gpu::resizeOnPresent(800, 600);
    // The queued resize is consumed by this present; the second present below finds the queue
    // empty and reports normal_execution.
    EXPECT_EQ(ctx.present(), GraphicsContext::PresentResult::swap_chain_resized);
    EXPECT_EQ(ctx.swapchain_descriptor.width, 800u);
    EXPECT_EQ(ctx.swapchain_descriptor.height, 600u);
    // swapchain_dimensions keeps the 640 from setup, because the resize writes only
    // swapchain_descriptor.
    EXPECT_EQ(ctx.swapchain_dimensions.width, 640u);
    EXPECT_EQ(ctx.present(), GraphicsContext::PresentResult::normal_execution);

    GraphicsContext::destroy(&ctx, one.allocator());
    EXPECT_EQ(one.allocations(), 1u);
    EXPECT_EQ(one.liveBytes(), 0u);
    // The log was never cleared in this test, so it holds the failed create as well as the
    // successful one; destroy logs deinit() right after itself.
    EXPECT_EQ(recording_gpu::log(), (Strings{"create() -> OutOfMemory", "create() -> ok",
                                             "present() -> swap_chain_resized", "present() -> normal_execution",
                                             "destroy()", "deinit()"}));
}

TEST_F(RecordingGpu, LookupsFindWhatWasCreatedUntilReleasedOrScriptedAway) {
    // Handle indices count per kind: the two buffers get 0 and 1, while the texture independently
    // starts again at 0.
    const BufferHandle a = ctx_->createBuffer({.label = nullptr,
                                              .usage = wgpu::BufferUsage::vertex | wgpu::BufferUsage::copy_dst,
                                              .size = 4000,
                                              .mapped_at_creation = false});
    const BufferHandle b = ctx_->createBuffer({.size = 16});
    const gpu_stub::TextureHandle tex = ctx_->createTexture({});
    const gpu_stub::TextureViewHandle view = ctx_->createTextureView(tex, {});
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(b.index, 1u);
    EXPECT_EQ(tex.index, 0u);

    const std::optional<gpu_stub::BufferResourceInfo> info = ctx_->lookupResourceInfo(a);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->gpuobj.ptr, ctx_->lookupResource(a).ptr);
    EXPECT_EQ(info->size, 4000u);
    EXPECT_EQ(info->usage, wgpu::BufferUsage::vertex | wgpu::BufferUsage::copy_dst);
    EXPECT_NE(ctx_->lookupResource(a).ptr, ctx_->lookupResource(b).ptr);
    // Buffer index 2 was never created, so the look-up finds nothing.
    EXPECT_FALSE(ctx_->lookupResource(BufferHandle{.index = 2}));

    // failNextLookup is used up by one buffer look-up, so the second look-up of the same handle
    // finds the buffer again.
    recording_gpu::failNextLookup(recording_gpu::Lookup::buffer);
    EXPECT_FALSE(ctx_->lookupResource(a));
    EXPECT_TRUE(ctx_->lookupResource(a));
    // failLookup matches kind and index, so only buffer 1's info look-up fails; buffer 0's is
    // unaffected.
    recording_gpu::failLookup(recording_gpu::Lookup::buffer_info, 1);
    EXPECT_TRUE(ctx_->lookupResourceInfo(a).has_value());
    EXPECT_FALSE(ctx_->lookupResourceInfo(b).has_value());
    // dropGpuobj still yields a record, with only gpuobj absent, which is why dereferencing the
    // optional below is valid.
    recording_gpu::dropGpuobj(0);
    EXPECT_FALSE(ctx_->lookupResourceInfo(a)->gpuobj);

    EXPECT_TRUE(ctx_->lookupResource(view));
    ctx_->releaseResource(view);
    EXPECT_FALSE(ctx_->lookupResource(view));
    // The parentheses make the needle match only calls whose single argument is texture_view#0;
    // the createTextureView line, which merely returns texture_view#0, is excluded.
    EXPECT_EQ(recording_gpu::logMatching("(texture_view#0)"),
              (Strings{"lookupResource(texture_view#0) -> texture_view#0", "releaseResource(texture_view#0)",
                       "lookupResource(texture_view#0) -> null"}));
}

// One dispatch as the log renders it, the upload's bytes, and what is left
// unreleased.
TEST_F(RecordingGpu, LogsCallsInOrderWithTheirArguments) {
    const std::array<float, 4> point = {0.0f, 0.0f, 0.0f, 1.0f};
    // uniform | copy_dst appears in the log below as the flag set 0x48.
    const BufferHandle buf = ctx_->createBuffer({.usage = wgpu::BufferUsage::uniform | wgpu::BufferUsage::copy_dst, .size = 16});
    // Four floats make the 16-byte payload that the log shows as <16 bytes>.
    ctx_->queue.writeBuffer(ctx_->lookupResource(buf), 0, std::span<const float>(point));

    const wgpu::CommandEncoder encoder = ctx_->device.createCommandEncoder(nullptr);
    const wgpu::ComputePassEncoder pass = encoder.beginComputePass(nullptr);
    // A default-constructed BindGroup is absent and is logged as null; the empty span is logged as
    // [].
    pass.setBindGroup(0, wgpu::BindGroup{}, {});
    pass.dispatchWorkgroups(16, 1, 1);
    pass.end();
    const wgpu::CommandBuffer cmd = encoder.finish(nullptr);
    // Objects handed out directly stay live until released: all three are listed here, and none
    // remain after the release calls below.
    EXPECT_EQ(recording_gpu::liveObjects(), (Strings{"command_encoder#0", "compute_pass#0", "command_buffer#0"}));
    ctx_->submit(std::span(&cmd, 1));
    cmd.release();
    pass.release();
    encoder.release();

    EXPECT_EQ(recording_gpu::log(),
              (Strings{
                  "createBuffer({label=null usage=0x48 size=16 mapped_at_creation=false}) -> buffer#0",
                  "lookupResource(buffer#0) -> buffer#0",
                  "queue#0.writeBuffer(buffer#0, 0, <16 bytes>)",
                  "device#0.createCommandEncoder(null) -> command_encoder#0",
                  "command_encoder#0.beginComputePass(null) -> compute_pass#0",
                  "compute_pass#0.setBindGroup(0, null, [])",
                  "compute_pass#0.dispatchWorkgroups(16, 1, 1)",
                  "compute_pass#0.end()",
                  "command_encoder#0.finish(null) -> command_buffer#0",
                  "submit([command_buffer#0])",
                  "command_buffer#0.release()",
                  "compute_pass#0.release()",
                  "command_encoder#0.release()",
              }));
    ASSERT_EQ(recording_gpu::writes().size(), 1u);
    // as<float> reads the 16 recorded bytes back as four floats, so the test sees exactly what was
    // uploaded.
    EXPECT_EQ(recording_gpu::writes()[0].as<float>(), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(recording_gpu::liveObjects().empty());
}

// Nested records, optional parts, lists and floats in their documented form.
TEST_F(RecordingGpu, RendersDescriptorsDeeply) {
    // The 9-character code appears in the log only as <9 bytes>; its text is checked through
    // shaderModules() at the end.
    const wgpu::ShaderModule sm = gpu_stub::createWgslShaderModule(ctx_->device, "fn f() {}", "vorn_x");
    const wgpu::VertexAttribute attributes[] = {{.format = wgpu::VertexFormat::float32x2, .offset = 32, .shader_location = 2}};
    const wgpu::VertexBufferLayout buffers[] = {
        {.array_stride = 40, .step_mode = wgpu::VertexStepMode::vertex, .attribute_count = 1, .attributes = attributes}};
    const wgpu::ColorTargetState targets[] = {
        {.format = wgpu::TextureFormat::bgra8_unorm, .blend = std::nullopt, .write_mask = wgpu::ColorWriteMask::all}};
    const wgpu::FragmentState fragment{.module = sm, .entry_point = "fs", .target_count = 1, .targets = targets};
    const wgpu::DepthStencilState depth{.format = wgpu::TextureFormat::depth32_float,
                                        .depth_write_enabled = true,
                                        .depth_compare = wgpu::CompareFunction::less,
                                        .stencil_read_mask = 0xFFFFFFFF,
                                        .depth_bias = -1,
                                        .depth_bias_clamp = 0.5f};
    // Pipeline layout 3 was never created, yet the argument is still rendered as
    // pipeline_layout#3. Fields left unset render with their default values, for example
    // stencil_write_mask=0 and depth_bias_slope_scale=0.
    ctx_->createRenderPipeline({.index = 3},
                               {.vertex = {.module = sm, .entry_point = "vs", .buffer_count = 1, .buffers = buffers},
                                .primitive = {.topology = wgpu::PrimitiveTopology::triangle_list},
                                .depth_stencil = &depth,
                                .multisample = {.count = 1, .mask = 0xFFFFFFFF},
                                .fragment = &fragment});

    // getCurrentTextureView runs while this attachment is built, so its log line comes after the
    // pipeline's. depth_slice is an integer and prints as 4294967295, whereas write_mask is a flag
    // set and prints as 0xf.
    const wgpu::RenderPassColorAttachment color{.view = ctx_->swapchain.getCurrentTextureView(),
                                                .clear_value = {.r = 0.02, .g = 0.02, .b = 0.04, .a = 1.0},
                                                .depth_slice = 0xFFFFFFFF,
                                                .load_op = wgpu::LoadOp::clear,
                                                .store_op = wgpu::StoreOp::store};
    // The bind group is the first of its kind and so becomes bind_group#0; the unset sampler and
    // texture view handles render as null.
    const BindGroupEntryInfo entries[] = {{.size = 64, .buffer_handle = BufferHandle{.index = 0}}};
    ctx_->createBindGroup({.index = 0}, entries);
    // Calling through a default encoder is logged with null as the object, yet a fresh
    // render_pass#0 is still handed out.
    wgpu::CommandEncoder{}.beginRenderPass({.color_attachment_count = 1, .color_attachments = &color});

    EXPECT_EQ(recording_gpu::log(),
              (Strings{
                  "createWgslShaderModule(device#0, <9 bytes>, \"vorn_x\") -> shader_module#0",
                  "createRenderPipeline(pipeline_layout#3, {label=null layout=null "
                  "vertex={module=shader_module#0 entry_point=\"vs\" constant_count=0 constants=null buffer_count=1 "
                  "buffers=[{array_stride=40 step_mode=vertex attribute_count=1 "
                  "attributes=[{format=float32x2 offset=32 shader_location=2}]}]} "
                  "primitive={topology=triangle_list strip_index_format=undef front_face=ccw cull_mode=none} "
                  "depth_stencil={format=depth32_float depth_write_enabled=true depth_compare=less "
                  "stencil_front={compare=undef fail_op=keep depth_fail_op=keep pass_op=keep} "
                  "stencil_back={compare=undef fail_op=keep depth_fail_op=keep pass_op=keep} "
                  "stencil_read_mask=4294967295 stencil_write_mask=0 depth_bias=-1 depth_bias_slope_scale=0 "
                  "depth_bias_clamp=0.5} "
                  "multisample={count=1 mask=4294967295 alpha_to_coverage_enabled=false} "
                  "fragment={module=shader_module#0 entry_point=\"fs\" constant_count=0 constants=null target_count=1 "
                  "targets=[{format=bgra8_unorm blend=null write_mask=0xf}]}}) -> render_pipeline#0",
                  "swapchain#0.getCurrentTextureView() -> swapchain_view#0",
                  "createBindGroup(bind_group_layout#0, [{offset=0 size=64 binding=0 buffer_handle=buffer#0 "
                  "sampler_handle=null texture_view_handle=null}]) -> bind_group#0",
                  "null.beginRenderPass({label=null color_attachment_count=1 color_attachments=[{view=swapchain_view#0 "
                  "resolve_target=null clear_value={r=0.02 g=0.02 b=0.04 a=1} depth_slice=4294967295 load_op=clear "
                  "store_op=store}] depth_stencil_attachment=null occlusion_query_set=null timestamp_write_count=0 "
                  "timestamp_writes=null}) -> render_pass#0",
              }));
    ASSERT_EQ(recording_gpu::shaderModules().size(), 1u);
    // shaderModules() keeps the full WGSL text, which the log reduces to its byte count.
    EXPECT_EQ(recording_gpu::shaderModules()[0].code, "fn f() {}");
}

}  // namespace

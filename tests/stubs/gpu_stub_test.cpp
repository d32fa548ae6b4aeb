#include "stubs/gpu_stub.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace wgpu = gpu_stub::wgpu;
using gpu_stub::BindGroupEntryInfo;
using gpu_stub::BindGroupHandle;
using gpu_stub::BindGroupLayoutHandle;
using gpu_stub::BufferHandle;
using gpu_stub::ComputePipelineHandle;
using gpu_stub::GraphicsContext;
using gpu_stub::PipelineLayoutHandle;
using gpu_stub::RenderPipelineHandle;
using gpu_stub::SamplerHandle;
using gpu_stub::TextureHandle;
using gpu_stub::TextureViewHandle;
using PresentResult = GraphicsContext::PresentResult;

// Equal numbers in two enumerations must not let one stand for the other.
static_assert(!std::is_convertible_v<wgpu::TextureFormat, wgpu::VertexFormat>);
static_assert(!std::is_convertible_v<wgpu::VertexFormat, wgpu::TextureFormat>);
static_assert(std::is_same_v<std::underlying_type_t<wgpu::TextureFormat>, std::uint32_t>);
static_assert(std::is_same_v<std::underlying_type_t<wgpu::BufferUsage>, std::uint32_t>);
static_assert(sizeof(PresentResult) == 1);
static_assert(GraphicsContext::swapchain_format == wgpu::TextureFormat::bgra8_unorm);

// Some record type the context must accept as a window provider.
struct Provider {
    void* window = nullptr;
    double (*get_time)() = nullptr;
};

// A context from the headless layer, destroyed with the allocator that made it.
class GpuStubContext : public testing::Test {
protected:
    void SetUp() override {
        auto created = GraphicsContext::create(allocator_, Provider{});
        ASSERT_TRUE(created.has_value());
        ctx_ = *created;
    }
    void TearDown() override {
        if (ctx_ != nullptr) GraphicsContext::destroy(ctx_, allocator_);
    }

    base::Allocator allocator_ = base::mallocAllocator();
    GraphicsContext* ctx_ = nullptr;
};

// No operation of the headless layer changes the context.
void expectHeadlessInitialValue(const GraphicsContext& ctx) {
    EXPECT_FALSE(ctx.device);
    EXPECT_FALSE(ctx.queue);
    EXPECT_FALSE(ctx.swapchain);
    EXPECT_EQ(ctx.swapchain_descriptor.label, nullptr);
    EXPECT_EQ(ctx.swapchain_descriptor.usage, wgpu::TextureUsage::render_attachment);
    EXPECT_EQ(ctx.swapchain_descriptor.format, wgpu::TextureFormat::bgra8_unorm);
    EXPECT_EQ(ctx.swapchain_descriptor.width, 1280u);
    EXPECT_EQ(ctx.swapchain_descriptor.height, 720u);
    EXPECT_EQ(ctx.swapchain_descriptor.present_mode, wgpu::PresentMode::fifo);
    EXPECT_EQ(ctx.swapchain_dimensions.width, 1280u);
    EXPECT_EQ(ctx.swapchain_dimensions.height, 720u);
}

template <class E>
std::uint32_t bits(E e) {
    return static_cast<std::uint32_t>(std::to_underlying(e));
}

TEST(GpuStubEnumerations, CarryTheirNumbers) {
    struct Case {
        std::string_view name;
        std::uint32_t value;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"TextureFormat::bgra8_unorm", bits(wgpu::TextureFormat::bgra8_unorm), 22},
        {"TextureFormat::depth32_float", bits(wgpu::TextureFormat::depth32_float), 28},
        {"TextureFormat::bgra8_srgb (last)", bits(wgpu::TextureFormat::bgra8_srgb), 43},
        {"VertexFormat::float32x2", bits(wgpu::VertexFormat::float32x2), 20},
        {"VertexFormat::float32x4", bits(wgpu::VertexFormat::float32x4), 22},
        {"VertexFormat::sint32x4 (last)", bits(wgpu::VertexFormat::sint32x4), 30},
        {"PresentMode::fifo", bits(wgpu::PresentMode::fifo), 3},
        {"BufferBindingType::uniform", bits(wgpu::BufferBindingType::uniform), 1},
        {"BufferBindingType::storage", bits(wgpu::BufferBindingType::storage), 2},
        {"BufferBindingType::read_only_storage", bits(wgpu::BufferBindingType::read_only_storage), 3},
        {"PrimitiveTopology::triangle_list", bits(wgpu::PrimitiveTopology::triangle_list), 3},
        {"CompareFunction::less", bits(wgpu::CompareFunction::less), 2},
        {"CompareFunction::always", bits(wgpu::CompareFunction::always), 8},
        {"TextureDimension::tdim_2d", bits(wgpu::TextureDimension::tdim_2d), 2},
        {"TextureViewDimension::tvdim_2d", bits(wgpu::TextureViewDimension::tvdim_2d), 2},
        {"LoadOp::clear", bits(wgpu::LoadOp::clear), 1},
        {"StoreOp::store", bits(wgpu::StoreOp::store), 1},
        {"BlendFactor::one_minus_constant (last)", bits(wgpu::BlendFactor::one_minus_constant), 12},
        {"PresentResult::normal_execution", bits(PresentResult::normal_execution), 0},
        {"PresentResult::swap_chain_resized", bits(PresentResult::swap_chain_resized), 1},
        // Flag sets combine by bitwise or.
        {"BufferUsage storage|copy_dst", bits(wgpu::BufferUsage::storage | wgpu::BufferUsage::copy_dst), 0x88},
        {"BufferUsage uniform|copy_dst", bits(wgpu::BufferUsage::uniform | wgpu::BufferUsage::copy_dst), 0x48},
        {"BufferUsage vertex|copy_dst", bits(wgpu::BufferUsage::vertex | wgpu::BufferUsage::copy_dst), 0x28},
        {"BufferUsage storage|copy_src", bits(wgpu::BufferUsage::storage | wgpu::BufferUsage::copy_src), 0x84},
        {"ShaderStage vertex|fragment", bits(wgpu::ShaderStage::vertex | wgpu::ShaderStage::fragment), 0x3},
        {"ShaderStage::compute", bits(wgpu::ShaderStage::compute), 0x4},
        {"ColorWriteMask red|green|blue|alpha",
         bits(wgpu::ColorWriteMask::red | wgpu::ColorWriteMask::green | wgpu::ColorWriteMask::blue |
              wgpu::ColorWriteMask::alpha),
         0xF},
        {"ColorWriteMask::all", bits(wgpu::ColorWriteMask::all), 0xF},
        {"TextureUsage::render_attachment", bits(wgpu::TextureUsage::render_attachment), 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(GpuStubCreate, FillsTheHeadlessInitialValue) {
    base::GeneralPurposeAllocator gpa;
    // Exactly one record: a second allocation would fail.
    base::FailingAllocator one(gpa.allocator(), 1);
    auto created = GraphicsContext::create(one.allocator(), Provider{});
    ASSERT_TRUE(created.has_value());
    const GraphicsContext& ctx = **created;

    expectHeadlessInitialValue(ctx);
    EXPECT_EQ(one.allocations(), 1u);

    GraphicsContext::destroy(*created, one.allocator());
    EXPECT_EQ(one.frees(), 1u);
    EXPECT_EQ(one.liveBytes(), 0u);
    EXPECT_FALSE(gpa.deinit());
}

TEST(GpuStubCreate, ReportsOutOfMemoryAndLeavesNothing) {
    base::FailingAllocator none(base::mallocAllocator(), 0);
    auto created = GraphicsContext::create(none.allocator(), Provider{});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), base::Error::OutOfMemory);
    EXPECT_TRUE(none.inducedFailure());
    EXPECT_EQ(none.allocations(), 0u);
    EXPECT_EQ(none.liveBytes(), 0u);
}

TEST_F(GpuStubContext, EveryCreateGivesIndexZeroAndNothingIsFound) {
    const auto createAll = [&](std::span<const wgpu::BindGroupLayoutEntry> entries,
                               std::span<const BindGroupLayoutHandle> layouts,
                               std::span<const BindGroupEntryInfo> bindings) {
        const BindGroupLayoutHandle bgl = ctx_->createBindGroupLayout(entries);
        const PipelineLayoutHandle pl = ctx_->createPipelineLayout(layouts);
        const ComputePipelineHandle cp = ctx_->createComputePipeline(pl, wgpu::ComputePipelineDescriptor{});
        const RenderPipelineHandle rp = ctx_->createRenderPipeline(pl, wgpu::RenderPipelineDescriptor{});
        const BufferHandle buf = ctx_->createBuffer(wgpu::BufferDescriptor{.size = 64});
        const BindGroupHandle bg = ctx_->createBindGroup(bgl, bindings);
        const TextureHandle tex = ctx_->createTexture(wgpu::TextureDescriptor{});
        const TextureViewHandle view = ctx_->createTextureView(tex, wgpu::TextureViewDescriptor{});

        EXPECT_EQ(bgl.index, 0u);
        EXPECT_EQ(pl.index, 0u);
        EXPECT_EQ(cp.index, 0u);
        EXPECT_EQ(rp.index, 0u);
        EXPECT_EQ(buf.index, 0u);
        EXPECT_EQ(bg.index, 0u);
        EXPECT_EQ(tex.index, 0u);
        EXPECT_EQ(view.index, 0u);

        // Not even what was just created.
        EXPECT_FALSE(ctx_->lookupResource(buf));
        EXPECT_FALSE(ctx_->lookupResource(cp));
        EXPECT_FALSE(ctx_->lookupResource(bg));
        EXPECT_FALSE(ctx_->lookupResource(rp));
        EXPECT_FALSE(ctx_->lookupResource(view));
        EXPECT_EQ(ctx_->lookupResourceInfo(buf), std::nullopt);
    };
    const wgpu::BindGroupLayoutEntry entries[] = {
        gpu_stub::bufferEntry(0, wgpu::ShaderStage::compute, wgpu::BufferBindingType::storage, false, 0)};
    const BindGroupLayoutHandle layouts[] = {BindGroupLayoutHandle{.index = 0}};
    const BindGroupEntryInfo bindings[] = {
        BindGroupEntryInfo{.offset = 0, .size = 16, .binding = 0, .buffer_handle = BufferHandle{.index = 0}}};
    // Repeated, and with empty lists: two objects carry equal handles.
    createAll(entries, layouts, bindings);
    createAll({}, {}, {});

    EXPECT_FALSE(ctx_->lookupResource(BufferHandle{.index = 9}));
    EXPECT_EQ(ctx_->lookupResourceInfo(BufferHandle{.index = 9}), std::nullopt);
    expectHeadlessInitialValue(*ctx_);
}

TEST_F(GpuStubContext, PresentNeverResizes) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx_->present(), PresentResult::normal_execution);
    expectHeadlessInitialValue(*ctx_);
}

TEST_F(GpuStubContext, IndexZeroHandleIsPresentInBindGroupEntries) {
    const BindGroupEntryInfo bound{.offset = 0,
                                   .size = 64,
                                   .binding = 0,
                                   .buffer_handle = ctx_->createBuffer(wgpu::BufferDescriptor{}),
                                   .sampler_handle = std::nullopt,
                                   .texture_view_handle = std::nullopt};
    ASSERT_TRUE(bound.buffer_handle.has_value());
    EXPECT_EQ(bound.buffer_handle->index, 0u);
    EXPECT_FALSE(bound.sampler_handle.has_value());
    EXPECT_FALSE(bound.texture_view_handle.has_value());

    const BindGroupEntryInfo unbound{};
    EXPECT_FALSE(unbound.buffer_handle.has_value());
}

TEST(GpuStubBufferEntry, FillsTheBufferPartAndNeutralOthers) {
    struct Case {
        std::uint32_t binding;
        wgpu::ShaderStage visibility;
        wgpu::BufferBindingType type;
        bool dynamic;
        std::uint64_t min_size;
    };
    const Case cases[] = {
        {0, wgpu::ShaderStage::compute, wgpu::BufferBindingType::storage, false, 0},
        {2, wgpu::ShaderStage::compute, wgpu::BufferBindingType::read_only_storage, false, 0},
        {1, wgpu::ShaderStage::vertex | wgpu::ShaderStage::fragment, wgpu::BufferBindingType::uniform, true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        const wgpu::BindGroupLayoutEntry e = gpu_stub::bufferEntry(c.binding, c.visibility, c.type, c.dynamic, c.min_size);
        EXPECT_EQ(e.binding, c.binding);
        EXPECT_EQ(e.visibility, c.visibility);
        EXPECT_EQ(e.buffer.binding_type, c.type);
        EXPECT_EQ(e.buffer.has_dynamic_offset, c.dynamic);
        EXPECT_EQ(e.buffer.min_binding_size, c.min_size);
        EXPECT_EQ(e.sampler.binding_type, wgpu::SamplerBindingType::undef);
        EXPECT_EQ(e.texture.sample_type, wgpu::TextureSampleType::undef);
        EXPECT_EQ(e.texture.view_dimension, wgpu::TextureViewDimension::tvdim_2d);
        EXPECT_FALSE(e.texture.multisampled);
        EXPECT_EQ(e.storage_texture.access, wgpu::StorageTextureAccess::undef);
        EXPECT_EQ(e.storage_texture.format, wgpu::TextureFormat::undef);
        EXPECT_EQ(e.storage_texture.view_dimension, wgpu::TextureViewDimension::tvdim_2d);
    }
}

TEST_F(GpuStubContext, ShaderModulesArePlaceholdersWhateverTheText) {
    const std::string_view codes[] = {"", "fn (((", "@compute @workgroup_size(1) fn main() {}"};
    const wgpu::ShaderModule first = gpu_stub::createWgslShaderModule(ctx_->device, codes[0], "a");
    EXPECT_TRUE(first);
    for (std::string_view code : codes) {
        const wgpu::ShaderModule sm = gpu_stub::createWgslShaderModule(ctx_->device, code, "");
        EXPECT_EQ(sm.ptr, first.ptr) << code;
        sm.release();
        sm.release();
    }
}

// The frame's sequence on the headless context's absent device and swap chain,
// then every operation again on absent objects: all return normally.
TEST_F(GpuStubContext, RecordingOnPlaceholdersAndAbsentObjectsReturnsNormally) {
    const wgpu::TextureView back = ctx_->swapchain.getCurrentTextureView();
    const wgpu::CommandEncoder encoder = ctx_->device.createCommandEncoder(nullptr);
    const wgpu::ComputePassEncoder compute = encoder.beginComputePass(nullptr);
    const wgpu::RenderPassColorAttachment color{.view = back, .depth_slice = 0xFFFFFFFF};
    const wgpu::RenderPassEncoder render = encoder.beginRenderPass(
        wgpu::RenderPassDescriptor{.color_attachment_count = 1, .color_attachments = &color});
    const wgpu::CommandBuffer cmd = encoder.finish(nullptr);
    ASSERT_TRUE(back && encoder && compute && render && cmd);
    // One fixed value for every kind.
    EXPECT_EQ(encoder.ptr, back.ptr);
    EXPECT_EQ(compute.ptr, back.ptr);
    EXPECT_EQ(render.ptr, back.ptr);
    EXPECT_EQ(cmd.ptr, back.ptr);

    const auto exercise = [&](wgpu::TextureView v, wgpu::CommandEncoder e, wgpu::ComputePassEncoder cp,
                              wgpu::RenderPassEncoder rp, wgpu::CommandBuffer cb) {
        cp.setPipeline(ctx_->lookupResource(ComputePipelineHandle{}));
        cp.setBindGroup(0, ctx_->lookupResource(BindGroupHandle{}), {});
        cp.dispatchWorkgroups(16, 1, 1);
        cp.end();
        rp.setPipeline(ctx_->lookupResource(RenderPipelineHandle{}));
        rp.setVertexBuffer(0, ctx_->lookupResource(BufferHandle{}), 0, 4000000);
        const std::uint32_t offsets[] = {0};
        rp.setBindGroup(0, wgpu::BindGroup{}, offsets);
        rp.draw(1000, 1, 0, 0);
        rp.end();
        ctx_->submit(std::span(&cb, 1));
        for (int twice = 0; twice < 2; ++twice) {
            cb.release();
            cp.release();
            rp.release();
            e.release();
            v.release();
        }
    };
    exercise(back, encoder, compute, render, cmd);
    exercise({}, {}, {}, {}, {});
    EXPECT_TRUE(wgpu::CommandEncoder{}.beginComputePass(nullptr));
    EXPECT_TRUE(wgpu::CommandEncoder{}.finish(nullptr));
    EXPECT_TRUE(wgpu::SwapChain{}.getCurrentTextureView());
    ctx_->submit({});
    expectHeadlessInitialValue(*ctx_);
}

TEST_F(GpuStubContext, WritesAndReleasesHaveNoEffect) {
    {
        std::vector<float> data(16, 1.0f);
        ctx_->queue.writeBuffer(ctx_->lookupResource(BufferHandle{}), 0, std::span<const float>(data));
    }  // freed right after the call
    ctx_->queue.writeBuffer(wgpu::Buffer{}, 64, std::span<const float>{});

    // Twice each, and none of them was ever created.
    for (int twice = 0; twice < 2; ++twice) {
        ctx_->releaseResource(BindGroupLayoutHandle{.index = 3});
        ctx_->releaseResource(PipelineLayoutHandle{.index = 3});
        ctx_->releaseResource(ComputePipelineHandle{.index = 3});
        ctx_->releaseResource(RenderPipelineHandle{.index = 3});
        ctx_->releaseResource(BufferHandle{.index = 3});
        ctx_->releaseResource(BindGroupHandle{.index = 3});
        ctx_->releaseResource(TextureHandle{.index = 3});
        ctx_->releaseResource(TextureViewHandle{.index = 3});
        ctx_->releaseResource(SamplerHandle{.index = 3});
    }
    expectHeadlessInitialValue(*ctx_);
}

}  // namespace

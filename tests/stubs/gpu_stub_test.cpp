/*
 * Tests the headless gpu_stub layer. Its wgpu enumerations must carry fixed numbers, and
 * GraphicsContext::create must make one record through the given allocator and fill it with a
 * fixed initial value. Every create, lookup, recording, write, present and release call must
 * either return a constant or change nothing. The GpuStubContext fixture creates a context for
 * each test and destroys it with the same allocator. expectHeadlessInitialValue is checked again
 * after each run of calls to show the context was left as created. FailingAllocator drives the
 * out-of-memory path, and its counters confirm that every allocation is returned.
 */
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

#include "base/error.hpp"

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
// The reverse direction is asserted separately because convertibility is not symmetric; both hold
// because the enumerations are scoped.
static_assert(!std::is_convertible_v<wgpu::VertexFormat, wgpu::TextureFormat>);
// A fixed 32-bit underlying type lets bits() read exactly the numbers compared in
// CarryTheirNumbers, and flag sets built with | stay within uint32_t.
static_assert(std::is_same_v<std::underlying_type_t<wgpu::TextureFormat>, std::uint32_t>);
static_assert(std::is_same_v<std::underlying_type_t<wgpu::BufferUsage>, std::uint32_t>);
// The result occupies one byte, so its underlying type is a one-byte integer; bits() widens it for
// comparison.
static_assert(sizeof(PresentResult) == 1);
// The compile-time swap chain format agrees with the format expectHeadlessInitialValue requires of
// the context's descriptor.
static_assert(GraphicsContext::swapchain_format == wgpu::TextureFormat::bgra8_unorm);

// Some record type the context must accept as a window provider.
struct Provider {
    // Both members default to null, and SetUp passes Provider{} as it stands, so create must
    // succeed with no window and no clock given.
    void* window = nullptr;
    double (*get_time)() = nullptr;
};

// A context from the headless layer, destroyed with the allocator that made it.
class GpuStubContext : public testing::Test {
protected:
    // An ASSERT failure inside SetUp ends the test before its body runs and leaves ctx_ null.
    void SetUp() override {
        auto created = GraphicsContext::create(allocator_, Provider{});
        ASSERT_TRUE(created.has_value());
        // ctx_ is set only after create has succeeded.
        ctx_ = *created;
    }
    void TearDown() override {
        // The null check covers a SetUp that failed before assigning ctx_.
        if (ctx_ != nullptr) GraphicsContext::destroy(ctx_, allocator_);
    }

    // Kept as a member so that TearDown's destroy receives the same allocator that create used.
    base::Allocator allocator_ = base::mallocAllocator();
    GraphicsContext* ctx_ = nullptr;
};

// No operation of the headless layer changes the context.
void expectHeadlessInitialValue(const GraphicsContext& ctx) {
    // The wrappers are tested through their bool conversion; false means an absent object.
    EXPECT_FALSE(ctx.device);
    EXPECT_FALSE(ctx.queue);
    EXPECT_FALSE(ctx.swapchain);
    EXPECT_EQ(ctx.swapchain_descriptor.label, nullptr);
    EXPECT_EQ(ctx.swapchain_descriptor.usage, wgpu::TextureUsage::render_attachment);
    EXPECT_EQ(ctx.swapchain_descriptor.format, wgpu::TextureFormat::bgra8_unorm);
    // The descriptor's 1280×720 size and fifo mode are the fixed headless values;
    // swapchain_dimensions must repeat the same size.
    EXPECT_EQ(ctx.swapchain_descriptor.width, 1280u);
    EXPECT_EQ(ctx.swapchain_descriptor.height, 720u);
    EXPECT_EQ(ctx.swapchain_descriptor.present_mode, wgpu::PresentMode::fifo);
    EXPECT_EQ(ctx.swapchain_dimensions.width, 1280u);
    EXPECT_EQ(ctx.swapchain_dimensions.height, 720u);
}

// std::to_underlying reads any enumerator without naming its underlying type, and the cast widens
// it to uint32_t; for example, bits(BufferUsage::storage) is 0x80.
template <class E>
std::uint32_t bits(E e) {
    return static_cast<std::uint32_t>(std::to_underlying(e));
}

TEST(GpuStubEnumerations, CarryTheirNumbers) {
    // name keeps the member's text so that a failing row says which member differs.
    struct Case {
        std::string_view name;
        std::uint32_t value;
        std::uint32_t expected;
    };
    // Every member of every enumeration, numbered from 0 in declared order;
    // every flag bit at WebGPU's value.
#define CODE(member, value) {#member, bits(wgpu::member), value}
    // Flag members are single bits, such as BufferUsage::index at 0x10, while ColorWriteMask::all
    // is the union of its four bits, 0xF; the or rows at the end check that | builds the expected
    // sets, such as storage|copy_dst giving 0x80|0x08 = 0x88.
    const Case cases[] = {
        CODE(FrontFace::ccw, 0), CODE(FrontFace::cw, 1),
        CODE(CullMode::none, 0), CODE(CullMode::front, 1), CODE(CullMode::back, 2),
        CODE(PrimitiveTopology::point_list, 0), CODE(PrimitiveTopology::line_list, 1),
        CODE(PrimitiveTopology::line_strip, 2), CODE(PrimitiveTopology::triangle_list, 3),
        CODE(PrimitiveTopology::triangle_strip, 4),
        CODE(IndexFormat::undef, 0), CODE(IndexFormat::uint16, 1), CODE(IndexFormat::uint32, 2),
        CODE(CompareFunction::undef, 0), CODE(CompareFunction::never, 1), CODE(CompareFunction::less, 2),
        CODE(CompareFunction::less_equal, 3), CODE(CompareFunction::greater, 4),
        CODE(CompareFunction::greater_equal, 5), CODE(CompareFunction::equal, 6),
        CODE(CompareFunction::not_equal, 7), CODE(CompareFunction::always, 8),
        CODE(StencilOp::keep, 0), CODE(StencilOp::zero, 1), CODE(StencilOp::replace, 2),
        CODE(StencilOp::invert, 3), CODE(StencilOp::increment_clamp, 4), CODE(StencilOp::decrement_clamp, 5),
        CODE(StencilOp::increment_wrap, 6), CODE(StencilOp::decrement_wrap, 7),
        CODE(VertexStepMode::vertex, 0), CODE(VertexStepMode::instance, 1),
        CODE(LoadOp::undef, 0), CODE(LoadOp::clear, 1), CODE(LoadOp::load, 2),
        CODE(StoreOp::undef, 0), CODE(StoreOp::store, 1), CODE(StoreOp::discard, 2),
        CODE(BlendOperation::add, 0), CODE(BlendOperation::subtract, 1),
        CODE(BlendOperation::reverse_subtract, 2), CODE(BlendOperation::min, 3), CODE(BlendOperation::max, 4),
        CODE(BlendFactor::zero, 0), CODE(BlendFactor::one, 1), CODE(BlendFactor::src, 2),
        CODE(BlendFactor::one_minus_src, 3), CODE(BlendFactor::src_alpha, 4),
        CODE(BlendFactor::one_minus_src_alpha, 5), CODE(BlendFactor::dst, 6),
        CODE(BlendFactor::one_minus_dst, 7), CODE(BlendFactor::dst_alpha, 8),
        CODE(BlendFactor::one_minus_dst_alpha, 9), CODE(BlendFactor::src_alpha_saturated, 10),
        CODE(BlendFactor::constant, 11), CODE(BlendFactor::one_minus_constant, 12),
        CODE(TextureDimension::undef, 0), CODE(TextureDimension::tdim_1d, 1),
        CODE(TextureDimension::tdim_2d, 2), CODE(TextureDimension::tdim_3d, 3),
        CODE(TextureViewDimension::undef, 0), CODE(TextureViewDimension::tvdim_1d, 1),
        CODE(TextureViewDimension::tvdim_2d, 2), CODE(TextureViewDimension::tvdim_2d_array, 3),
        CODE(TextureViewDimension::tvdim_cube, 4), CODE(TextureViewDimension::tvdim_cube_array, 5),
        CODE(TextureViewDimension::tvdim_3d, 6),
        CODE(TextureAspect::all, 0), CODE(TextureAspect::stencil_only, 1), CODE(TextureAspect::depth_only, 2),
        CODE(TextureSampleType::undef, 0), CODE(TextureSampleType::float_, 1),
        CODE(TextureSampleType::unfilterable_float, 2), CODE(TextureSampleType::depth, 3),
        CODE(TextureSampleType::sint, 4), CODE(TextureSampleType::uint, 5),
        CODE(SamplerBindingType::undef, 0), CODE(SamplerBindingType::filtering, 1),
        CODE(SamplerBindingType::non_filtering, 2), CODE(SamplerBindingType::comparison, 3),
        CODE(BufferBindingType::undef, 0), CODE(BufferBindingType::uniform, 1),
        CODE(BufferBindingType::storage, 2), CODE(BufferBindingType::read_only_storage, 3),
        CODE(StorageTextureAccess::undef, 0), CODE(StorageTextureAccess::write_only, 1),
        CODE(StorageTextureAccess::read_only, 2), CODE(StorageTextureAccess::read_write, 3),
        CODE(PresentMode::undef, 0), CODE(PresentMode::immediate, 1), CODE(PresentMode::mailbox, 2),
        CODE(PresentMode::fifo, 3), CODE(PresentMode::fifo_relaxed, 4),
        CODE(VertexFormat::undef, 0), CODE(VertexFormat::uint8x2, 1), CODE(VertexFormat::uint8x4, 2),
        CODE(VertexFormat::sint8x2, 3), CODE(VertexFormat::sint8x4, 4), CODE(VertexFormat::unorm8x2, 5),
        CODE(VertexFormat::unorm8x4, 6), CODE(VertexFormat::snorm8x2, 7), CODE(VertexFormat::snorm8x4, 8),
        CODE(VertexFormat::uint16x2, 9), CODE(VertexFormat::uint16x4, 10), CODE(VertexFormat::sint16x2, 11),
        CODE(VertexFormat::sint16x4, 12), CODE(VertexFormat::unorm16x2, 13), CODE(VertexFormat::unorm16x4, 14),
        CODE(VertexFormat::snorm16x2, 15), CODE(VertexFormat::snorm16x4, 16), CODE(VertexFormat::float16x2, 17),
        CODE(VertexFormat::float16x4, 18), CODE(VertexFormat::float32, 19), CODE(VertexFormat::float32x2, 20),
        CODE(VertexFormat::float32x3, 21), CODE(VertexFormat::float32x4, 22), CODE(VertexFormat::uint32, 23),
        CODE(VertexFormat::uint32x2, 24), CODE(VertexFormat::uint32x3, 25), CODE(VertexFormat::uint32x4, 26),
        CODE(VertexFormat::sint32, 27), CODE(VertexFormat::sint32x2, 28), CODE(VertexFormat::sint32x3, 29),
        CODE(VertexFormat::sint32x4, 30),
        CODE(TextureFormat::undef, 0), CODE(TextureFormat::r8_unorm, 1), CODE(TextureFormat::r8_snorm, 2),
        CODE(TextureFormat::r8_uint, 3), CODE(TextureFormat::r8_sint, 4), CODE(TextureFormat::r16_uint, 5),
        CODE(TextureFormat::r16_sint, 6), CODE(TextureFormat::r16_float, 7), CODE(TextureFormat::rg8_unorm, 8),
        CODE(TextureFormat::rg8_snorm, 9), CODE(TextureFormat::rg8_uint, 10), CODE(TextureFormat::rg8_sint, 11),
        CODE(TextureFormat::r32_float, 12), CODE(TextureFormat::r32_uint, 13),
        CODE(TextureFormat::r32_sint, 14), CODE(TextureFormat::rg16_uint, 15),
        CODE(TextureFormat::rg16_sint, 16), CODE(TextureFormat::rg16_float, 17),
        CODE(TextureFormat::rgba8_unorm, 18), CODE(TextureFormat::rgba8_snorm, 19),
        CODE(TextureFormat::rgba8_uint, 20), CODE(TextureFormat::rgba8_sint, 21),
        CODE(TextureFormat::bgra8_unorm, 22), CODE(TextureFormat::bgra8_snorm, 23),
        CODE(TextureFormat::rgba16_float, 24), CODE(TextureFormat::rgba32_float, 25),
        CODE(TextureFormat::depth16_unorm, 26), CODE(TextureFormat::depth24_plus, 27),
        CODE(TextureFormat::depth32_float, 28), CODE(TextureFormat::depth24_plus_stencil8, 29),
        CODE(TextureFormat::depth32_float_stencil8, 30), CODE(TextureFormat::stencil8, 31),
        CODE(TextureFormat::bc1_rgba_unorm, 32), CODE(TextureFormat::bc2_rgba_unorm, 33),
        CODE(TextureFormat::bc3_rgba_unorm, 34), CODE(TextureFormat::bc4_r_unorm, 35),
        CODE(TextureFormat::bc5_rg_unorm, 36), CODE(TextureFormat::bc7_rgba_unorm, 37),
        CODE(TextureFormat::etc2_rgb8_unorm, 38), CODE(TextureFormat::etc2_rgb8a1_unorm, 39),
        CODE(TextureFormat::eac_r11_unorm, 40), CODE(TextureFormat::eac_rg11_unorm, 41),
        CODE(TextureFormat::rgba8_srgb, 42), CODE(TextureFormat::bgra8_srgb, 43),
        CODE(ShaderStage::vertex, 0x1), CODE(ShaderStage::fragment, 0x2), CODE(ShaderStage::compute, 0x4),
        CODE(BufferUsage::map_read, 0x1), CODE(BufferUsage::map_write, 0x2), CODE(BufferUsage::copy_src, 0x4),
        CODE(BufferUsage::copy_dst, 0x8), CODE(BufferUsage::index, 0x10), CODE(BufferUsage::vertex, 0x20),
        CODE(BufferUsage::uniform, 0x40), CODE(BufferUsage::storage, 0x80), CODE(BufferUsage::indirect, 0x100),
        CODE(BufferUsage::query_resolve, 0x200),
        CODE(TextureUsage::copy_src, 0x1), CODE(TextureUsage::copy_dst, 0x2),
        CODE(TextureUsage::texture_binding, 0x4), CODE(TextureUsage::storage_binding, 0x8),
        CODE(TextureUsage::render_attachment, 0x10),
        CODE(ColorWriteMask::red, 0x1), CODE(ColorWriteMask::green, 0x2), CODE(ColorWriteMask::blue, 0x4),
        CODE(ColorWriteMask::alpha, 0x8), CODE(ColorWriteMask::all, 0xF),
        {"PresentResult::normal_execution", bits(PresentResult::normal_execution), 0},
        {"PresentResult::swap_chain_resized", bits(PresentResult::swap_chain_resized), 1},
        // Flag sets combine by bitwise or.
        {"BufferUsage storage|copy_dst", bits(wgpu::BufferUsage::storage | wgpu::BufferUsage::copy_dst), 0x88},
        {"BufferUsage uniform|copy_dst", bits(wgpu::BufferUsage::uniform | wgpu::BufferUsage::copy_dst), 0x48},
        {"BufferUsage vertex|copy_dst", bits(wgpu::BufferUsage::vertex | wgpu::BufferUsage::copy_dst), 0x28},
        {"BufferUsage storage|copy_src", bits(wgpu::BufferUsage::storage | wgpu::BufferUsage::copy_src), 0x84},
        {"ShaderStage vertex|fragment", bits(wgpu::ShaderStage::vertex | wgpu::ShaderStage::fragment), 0x3},
        {"ColorWriteMask red|green|blue|alpha",
         bits(wgpu::ColorWriteMask::red | wgpu::ColorWriteMask::green | wgpu::ColorWriteMask::blue |
              wgpu::ColorWriteMask::alpha),
         0xF},
    };
#undef CODE
    // Every row is checked, and a mismatch prints the row's name.
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// create must allocate exactly one record, fill the fixed value and give the record back on
// destroy.
TEST(GpuStubCreate, FillsTheHeadlessInitialValue) {
    // gpa sits under the failing allocator so that its deinit at the end can report anything still
    // allocated.
    base::GeneralPurposeAllocator gpa;
    // Exactly one record: a second allocation would fail.
    base::FailingAllocator one(gpa.allocator(), 1);
    // create's one allocation goes through the allocator limited to one request.
    auto created = GraphicsContext::create(one.allocator(), Provider{});
    ASSERT_TRUE(created.has_value());
    const GraphicsContext& ctx = **created;

    expectHeadlessInitialValue(ctx);
    // allocations counts successful requests: exactly one.
    EXPECT_EQ(one.allocations(), 1u);

    // destroy is given the same limited allocator, so its free is counted there.
    GraphicsContext::destroy(*created, one.allocator());
    EXPECT_EQ(one.frees(), 1u);
    EXPECT_EQ(one.liveBytes(), 0u);
    // deinit returning false shows nothing is left allocated in gpa.
    EXPECT_FALSE(gpa.deinit());
}

// A limit of zero makes create's first allocation fail.
TEST(GpuStubCreate, ReportsOutOfMemoryAndLeavesNothing) {
    base::FailingAllocator none(base::mallocAllocator(), 0);
    auto created = GraphicsContext::create(none.allocator(), Provider{});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), base::Error::OutOfMemory);
    // inducedFailure shows that the failure came from the allocator's limit.
    EXPECT_TRUE(none.inducedFailure());
    // Its path: the allocation, this layer's definition, the entry it goes through.
    const auto path = base::errorTrace().entries();
    // Three entries, ordered from where the error arose outward: allocator, stub source, stub
    // header.
    ASSERT_EQ(path.size(), 3u);
    EXPECT_STREQ(path[0].file_name(), "src/base/allocator.hpp");
    EXPECT_STREQ(path[1].file_name(), "src/stubs/gpu_stub.cpp");
    EXPECT_STREQ(path[2].file_name(), "src/stubs/gpu_stub.hpp");
    // No allocation succeeded and no bytes remain, so the failed create left nothing behind.
    EXPECT_EQ(none.allocations(), 0u);
    EXPECT_EQ(none.liveBytes(), 0u);
}

TEST_F(GpuStubContext, EveryCreateGivesIndexZeroAndNothingIsFound) {
    // The same sequence of creates runs once with populated inputs and once with empty ones,
    // checking each result the same way.
    const auto createAll = [&](std::span<const wgpu::BindGroupLayoutEntry> entries,
                               std::span<const BindGroupLayoutHandle> layouts,
                               std::span<const BindGroupEntryInfo> bindings) {
        const BindGroupLayoutHandle bgl = ctx_->createBindGroupLayout(entries);
        const PipelineLayoutHandle pl = ctx_->createPipelineLayout(layouts);
        // Default descriptors suffice because each result is checked only by its index.
        const ComputePipelineHandle cp = ctx_->createComputePipeline(pl, wgpu::ComputePipelineDescriptor{});
        const RenderPipelineHandle rp = ctx_->createRenderPipeline(pl, wgpu::RenderPipelineDescriptor{});
        // A 64-byte buffer is requested, yet its handle still has index zero.
        const BufferHandle buf = ctx_->createBuffer(wgpu::BufferDescriptor{.size = 64});
        const BindGroupHandle bg = ctx_->createBindGroup(bgl, bindings);
        const TextureHandle tex = ctx_->createTexture(wgpu::TextureDescriptor{});
        // The view is made from the index-zero texture handle returned just above.
        const TextureViewHandle view = ctx_->createTextureView(tex, wgpu::TextureViewDescriptor{});

        // Every create returns index zero, so distinct objects carry equal handles.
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
        // The information query returns nullopt for the same handle.
        EXPECT_EQ(ctx_->lookupResourceInfo(buf), std::nullopt);
    };
    // bufferEntry builds a single storage-buffer entry at binding 0, visible to compute.
    const wgpu::BindGroupLayoutEntry entries[] = {
        gpu_stub::bufferEntry(0, wgpu::ShaderStage::compute, wgpu::BufferBindingType::storage, false, 0)};
    // Refers to index zero, the only index any create returns.
    const BindGroupLayoutHandle layouts[] = {BindGroupLayoutHandle{.index = 0}};
    const BindGroupEntryInfo bindings[] = {
        BindGroupEntryInfo{.offset = 0, .size = 16, .binding = 0, .buffer_handle = BufferHandle{.index = 0}}};
    // Repeated, and with empty lists: two objects carry equal handles.
    createAll(entries, layouts, bindings);
    // Empty spans for entries, layouts and bindings are accepted and give the same results.
    createAll({}, {}, {});

    // An index no create returned, 9, is not found either.
    EXPECT_FALSE(ctx_->lookupResource(BufferHandle{.index = 9}));
    EXPECT_EQ(ctx_->lookupResourceInfo(BufferHandle{.index = 9}), std::nullopt);
    // After sixteen creates and their lookups, the context fields still hold their initial values.
    expectHeadlessInitialValue(*ctx_);
}

TEST_F(GpuStubContext, PresentNeverResizes) {
    // Three presents in a row each give normal_execution, never swap_chain_resized.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx_->present(), PresentResult::normal_execution);
    expectHeadlessInitialValue(*ctx_);
}

// A buffer handle of index zero still counts as bound, because the optional records whether a
// handle is present, not the index.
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

    // A default-constructed entry has all three optional handles empty.
    const BindGroupEntryInfo unbound{};
    EXPECT_FALSE(unbound.buffer_handle.has_value());
}

// bufferEntry fills binding, visibility and the buffer part from its arguments and leaves the
// sampler, texture and storage-texture parts at neutral values.
TEST(GpuStubBufferEntry, FillsTheBufferPartAndNeutralOthers) {
    struct Case {
        std::uint32_t binding;
        wgpu::ShaderStage visibility;
        wgpu::BufferBindingType type;
        bool dynamic;
        std::uint64_t min_size;
    };
    // The cases vary binding, type, dynamic offset and minimum size; the third combines
    // vertex|fragment visibility with a dynamic uniform buffer of at least 64 bytes.
    const Case cases[] = {
        {0, wgpu::ShaderStage::compute, wgpu::BufferBindingType::storage, false, 0},
        {2, wgpu::ShaderStage::compute, wgpu::BufferBindingType::read_only_storage, false, 0},
        {1, wgpu::ShaderStage::vertex | wgpu::ShaderStage::fragment, wgpu::BufferBindingType::uniform, true, 64},
    };
    for (const Case& c : cases) {
        // The bindings 0, 2 and 1 are distinct, so the trace identifies the failing case.
        SCOPED_TRACE(c.binding);
        const wgpu::BindGroupLayoutEntry e = gpu_stub::bufferEntry(c.binding, c.visibility, c.type, c.dynamic, c.min_size);
        EXPECT_EQ(e.binding, c.binding);
        EXPECT_EQ(e.visibility, c.visibility);
        EXPECT_EQ(e.buffer.binding_type, c.type);
        EXPECT_EQ(e.buffer.has_dynamic_offset, c.dynamic);
        EXPECT_EQ(e.buffer.min_binding_size, c.min_size);
        // Neutral values are undef binding and sample types, 2d view dimensions, no multisampling
        // and an undef storage format.
        EXPECT_EQ(e.sampler.binding_type, wgpu::SamplerBindingType::undef);
        EXPECT_EQ(e.texture.sample_type, wgpu::TextureSampleType::undef);
        EXPECT_EQ(e.texture.view_dimension, wgpu::TextureViewDimension::tvdim_2d);
        EXPECT_FALSE(e.texture.multisampled);
        EXPECT_EQ(e.storage_texture.access, wgpu::StorageTextureAccess::undef);
        EXPECT_EQ(e.storage_texture.format, wgpu::TextureFormat::undef);
        EXPECT_EQ(e.storage_texture.view_dimension, wgpu::TextureViewDimension::tvdim_2d);
    }
}

// Empty, malformed and valid WGSL all give the same non-empty module.
TEST_F(GpuStubContext, ShaderModulesArePlaceholdersWhateverTheText) {
    const std::string_view codes[] = {"", "fn (((", "@compute @workgroup_size(1) fn main() {}"};
    // Made on ctx_->device, which the fixture's context holds as absent; the module is still
    // non-empty.
    const wgpu::ShaderModule first = gpu_stub::createWgslShaderModule(ctx_->device, codes[0], "a");
    EXPECT_TRUE(first);
    for (std::string_view code : codes) {
        const wgpu::ShaderModule sm = gpu_stub::createWgslShaderModule(ctx_->device, code, "");
        // Every module has the first module's pointer, whatever its code or label.
        EXPECT_EQ(sm.ptr, first.ptr) << code;
        // Each module is released twice, and later iterations still get the same pointer.
        sm.release();
        sm.release();
    }
}

// The frame's sequence on the headless context's absent device and swap chain,
// then every operation again on absent objects: all return normally.
TEST_F(GpuStubContext, RecordingOnPlaceholdersAndAbsentObjectsReturnsNormally) {
    // Taken from the absent swap chain of the headless context.
    const wgpu::TextureView back = ctx_->swapchain.getCurrentTextureView();
    const wgpu::CommandEncoder encoder = ctx_->device.createCommandEncoder(nullptr);
    const wgpu::ComputePassEncoder compute = encoder.beginComputePass(nullptr);
    const wgpu::RenderPassColorAttachment color{.view = back, .depth_slice = 0xFFFFFFFF};
    const wgpu::RenderPassEncoder render = encoder.beginRenderPass(
        wgpu::RenderPassDescriptor{.color_attachment_count = 1, .color_attachments = &color});
    const wgpu::CommandBuffer cmd = encoder.finish(nullptr);
    // Every object is non-empty even though the device and the swap chain are absent.
    ASSERT_TRUE(back && encoder && compute && render && cmd);
    // One fixed value for every kind.
    EXPECT_EQ(encoder.ptr, back.ptr);
    EXPECT_EQ(compute.ptr, back.ptr);
    EXPECT_EQ(render.ptr, back.ptr);
    EXPECT_EQ(cmd.ptr, back.ptr);

    // exercise records a compute and a render pass, submits, then releases each object twice.
    const auto exercise = [&](wgpu::TextureView v, wgpu::CommandEncoder e, wgpu::ComputePassEncoder cp,
                              wgpu::RenderPassEncoder rp, wgpu::CommandBuffer cb) {
        // Lookups of default handles give absent pipelines, groups and buffers, which are passed
        // straight into recording calls.
        cp.setPipeline(ctx_->lookupResource(ComputePipelineHandle{}));
        cp.setBindGroup(0, ctx_->lookupResource(BindGroupHandle{}), {});
        cp.dispatchWorkgroups(16, 1, 1);
        cp.end();
        rp.setPipeline(ctx_->lookupResource(RenderPipelineHandle{}));
        rp.setVertexBuffer(0, ctx_->lookupResource(BufferHandle{}), 0, 4000000);
        const std::uint32_t offsets[] = {0};
        // A default bind group with one dynamic offset of zero.
        rp.setBindGroup(0, wgpu::BindGroup{}, offsets);
        rp.draw(1000, 1, 0, 0);
        rp.end();
        // submit takes a span of exactly one command buffer here.
        ctx_->submit(std::span(&cb, 1));
        // Each object is released twice in a row.
        for (int twice = 0; twice < 2; ++twice) {
            cb.release();
            cp.release();
            rp.release();
            e.release();
            v.release();
        }
    };
    // The first run uses the placeholder objects built above.
    exercise(back, encoder, compute, render, cmd);
    // The second run passes default-constructed, absent objects for every argument.
    exercise({}, {}, {}, {}, {});
    // Even a default encoder and swap chain hand out non-empty objects.
    EXPECT_TRUE(wgpu::CommandEncoder{}.beginComputePass(nullptr));
    EXPECT_TRUE(wgpu::CommandEncoder{}.finish(nullptr));
    EXPECT_TRUE(wgpu::SwapChain{}.getCurrentTextureView());
    // An empty submit is accepted too.
    ctx_->submit({});
    expectHeadlessInitialValue(*ctx_);
}

// Buffer writes and resource releases leave the context unchanged.
TEST_F(GpuStubContext, WritesAndReleasesHaveNoEffect) {
    {
        std::vector<float> data(16, 1.0f);
        // The 16 floats are passed as a span; the vector is destroyed when the block ends.
        ctx_->queue.writeBuffer(ctx_->lookupResource(BufferHandle{}), 0, std::span<const float>(data));
    }  // freed right after the call
    // An empty span written at offset 64 into an absent buffer.
    ctx_->queue.writeBuffer(wgpu::Buffer{}, 64, std::span<const float>{});

    // Twice each, and none of them was ever created.
    for (int twice = 0; twice < 2; ++twice) {
        // Index 3 was never returned, since every create gives 0, and each handle kind is released
        // twice.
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
    // The context still holds its initial values after all writes and releases.
    expectHeadlessInitialValue(*ctx_);
}

}  // namespace

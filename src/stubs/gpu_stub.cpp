/*
 * Implements the headless GPU layer. Every call that returns an object hands out the same non-null
 * placeholder, and every create call returns index 0. Lookups return null objects or nullopt, and
 * release, record, write and submit calls do nothing. The only real work is allocating and freeing
 * the GraphicsContext record through the caller's allocator.
 */
#include "stubs/gpu_stub.hpp"

#include <cstdint>

namespace gpu_stub {

namespace {

// The one object every operation hands out: the highest address, which no
// allocation can return. Nothing reads through it or compares it.
void* placeholder() noexcept { return reinterpret_cast<void*>(~std::uintptr_t{0}); }

}  // namespace

namespace wgpu {

void TextureView::release() const noexcept {}
void ShaderModule::release() const noexcept {}
void CommandBuffer::release() const noexcept {}

void ComputePassEncoder::setPipeline(ComputePipeline) const noexcept {}
void ComputePassEncoder::setBindGroup(std::uint32_t, BindGroup, std::span<const std::uint32_t>) const noexcept {}
void ComputePassEncoder::dispatchWorkgroups(std::uint32_t, std::uint32_t, std::uint32_t) const noexcept {}
void ComputePassEncoder::end() const noexcept {}
void ComputePassEncoder::release() const noexcept {}

void RenderPassEncoder::setPipeline(RenderPipeline) const noexcept {}
void RenderPassEncoder::setBindGroup(std::uint32_t, BindGroup, std::span<const std::uint32_t>) const noexcept {}
void RenderPassEncoder::setVertexBuffer(std::uint32_t, Buffer, std::uint64_t, std::uint64_t) const noexcept {}
void RenderPassEncoder::draw(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) const noexcept {}
void RenderPassEncoder::end() const noexcept {}
void RenderPassEncoder::release() const noexcept {}

ComputePassEncoder CommandEncoder::beginComputePass(const ComputePassDescriptor*) const noexcept {
    // The descriptor is never read, so null and non-null descriptors give the same encoder.
    return {placeholder()};
}
RenderPassEncoder CommandEncoder::beginRenderPass(const RenderPassDescriptor&) const noexcept {
    return {placeholder()};
}
CommandBuffer CommandEncoder::finish(const CommandBufferDescriptor*) const noexcept { return {placeholder()}; }
void CommandEncoder::release() const noexcept {}

CommandEncoder Device::createCommandEncoder(const CommandEncoderDescriptor*) const noexcept {
    return {placeholder()};
}

// The data is not touched: uploads cost nothing here.
void Queue::writeBufferBytes(Buffer, std::uint64_t, std::span<const std::byte>) const noexcept {}

// The caller's later release of this view is a no-op here.
TextureView SwapChain::getCurrentTextureView() const noexcept { return {placeholder()}; }

}  // namespace wgpu

base::Result<GraphicsContext*> GraphicsContext::createContext(base::Allocator allocator) noexcept {
    // Value-initialised: the members' defaults are the headless initial value.
    base::Result<GraphicsContext*> created = allocator.create<GraphicsContext>();
    // On failure, this function is appended to the calling thread's trace after the entry fail
    // started; create's template then appends its own.
    if (!created) return base::propagate(created);
    return created;
}

void GraphicsContext::destroy(GraphicsContext* context, base::Allocator allocator) noexcept {
    // deinit runs while the record still exists, before the allocator frees it.
    context->deinit();
    allocator.destroy(context);
}

void GraphicsContext::deinit() noexcept {}

// Because swap_chain_resized is never returned, callers never see swapchain_descriptor change from
// its default 1280 by 720.
GraphicsContext::PresentResult GraphicsContext::present() noexcept { return PresentResult::normal_execution; }

BindGroupLayoutHandle GraphicsContext::createBindGroupLayout(std::span<const wgpu::BindGroupLayoutEntry>) noexcept {
    // Every create returns index 0, so all handles of a kind are equal; with lookups finding
    // nothing and releases doing nothing, that equality has no effect here.
    return {.index = 0};
}
PipelineLayoutHandle GraphicsContext::createPipelineLayout(std::span<const BindGroupLayoutHandle>) noexcept {
    return {.index = 0};
}
ComputePipelineHandle GraphicsContext::createComputePipeline(PipelineLayoutHandle,
                                                             const wgpu::ComputePipelineDescriptor&) noexcept {
    return {.index = 0};
}
RenderPipelineHandle GraphicsContext::createRenderPipeline(PipelineLayoutHandle,
                                                           const wgpu::RenderPipelineDescriptor&) noexcept {
    return {.index = 0};
}
BufferHandle GraphicsContext::createBuffer(const wgpu::BufferDescriptor&) noexcept { return {.index = 0}; }
BindGroupHandle GraphicsContext::createBindGroup(BindGroupLayoutHandle, std::span<const BindGroupEntryInfo>) noexcept {
    return {.index = 0};
}
TextureHandle GraphicsContext::createTexture(const wgpu::TextureDescriptor&) noexcept { return {.index = 0}; }
TextureViewHandle GraphicsContext::createTextureView(TextureHandle, const wgpu::TextureViewDescriptor&) noexcept {
    return {.index = 0};
}

// Each lookup returns a default object with a null ptr, so it tests false as "nothing found".
wgpu::Buffer GraphicsContext::lookupResource(BufferHandle) const noexcept { return {}; }
wgpu::ComputePipeline GraphicsContext::lookupResource(ComputePipelineHandle) const noexcept { return {}; }
wgpu::BindGroup GraphicsContext::lookupResource(BindGroupHandle) const noexcept { return {}; }
wgpu::RenderPipeline GraphicsContext::lookupResource(RenderPipelineHandle) const noexcept { return {}; }
wgpu::TextureView GraphicsContext::lookupResource(TextureViewHandle) const noexcept { return {}; }
std::optional<BufferResourceInfo> GraphicsContext::lookupResourceInfo(BufferHandle) const noexcept {
    // A buffer's info is never found, so no record with a null gpuobj can escape.
    return std::nullopt;
}

// Releasing does nothing, so releasing a handle twice, or one that was never created, changes
// nothing.
void GraphicsContext::releaseResource(BindGroupLayoutHandle) noexcept {}
void GraphicsContext::releaseResource(PipelineLayoutHandle) noexcept {}
void GraphicsContext::releaseResource(ComputePipelineHandle) noexcept {}
void GraphicsContext::releaseResource(RenderPipelineHandle) noexcept {}
void GraphicsContext::releaseResource(BufferHandle) noexcept {}
void GraphicsContext::releaseResource(BindGroupHandle) noexcept {}
void GraphicsContext::releaseResource(TextureHandle) noexcept {}
void GraphicsContext::releaseResource(TextureViewHandle) noexcept {}
void GraphicsContext::releaseResource(SamplerHandle) noexcept {}

// The command buffers are not read; each still needs its own release call, which is a no-op here.
void GraphicsContext::submit(std::span<const wgpu::CommandBuffer>) noexcept {}

// Neither code nor label is read, so any source gives the placeholder module.
wgpu::ShaderModule createWgslShaderModule(wgpu::Device, std::string_view, std::string_view) noexcept {
    return {placeholder()};
}

}  // namespace gpu_stub

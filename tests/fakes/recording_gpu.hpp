#pragma once
// A recording GPU layer: a second definition of everything stubs/gpu_stub.hpp
// declares, linked into a test (library vorn_fake_gpu) in place of the
// headless layer (vorn_gpu_headless). It keeps real state behind the same
// interface: distinct handles per kind, distinct non-null objects, look-ups
// that find what was created, and a log of every call. One process-wide
// recorder; call recording_gpu::reset() at the start of each test.
//
// What it does
//   GraphicsContext::create allocates exactly one record with the given
//   allocator (OutOfMemory when that fails) and fills the headless initial
//   value, except that device, queue and swapchain are present fake objects
//   and the swap-chain size is the setup's (setup() below).
//   Create operations hand out indices 0, 1, 2 ... per handle kind.
//   lookupResource finds the object of a created, unreleased handle;
//   lookupResourceInfo gives the buffer's object, and size and usage from its
//   descriptor. releaseResource makes the handle find nothing from then on;
//   GraphicsContext::destroy does so for every handle.
//   present() reports normal_execution unless a resize was queued.
//   Objects handed out directly (shader modules, command encoders, passes,
//   command buffers, swap-chain views) are new on every call.
//
// Log format: one std::string per call, in call order.
//   Context operations:   op(args) -> result
//   Object operations:    object.op(args) -> result   (no " -> " for void)
//   Arguments are positional, in declaration order, separated by ", ".
//   Values:
//     object reference   kind#index, "null" when absent, "unknown" when the
//                        fake did not make it. Kinds: device, queue, swapchain,
//                        shader_module, command_encoder, compute_pass,
//                        render_pass, command_buffer, swapchain_view, and the
//                        objects behind handles: buffer, compute_pipeline,
//                        render_pipeline, bind_group, texture_view (the object
//                        behind buffer handle 2 is buffer#2)
//     handle             kind#index: bind_group_layout, pipeline_layout,
//                        compute_pipeline, render_pipeline, buffer, bind_group,
//                        texture, texture_view, sampler
//     optional handle    as a handle, or "null"
//     integer            decimal
//     float, double      shortest text that reads back to the same bits
//                        (0.02, 1, -0)
//     bool               true / false
//     enumeration        member name (bgra8_unorm; TextureSampleType::float_
//                        as "float"), "?N" for a value outside the members
//     flag set           hex, lower case, no padding: 0x88, 0x0
//     text (const char*) "text" in double quotes, or null
//     string_view label  "text"
//     WGSL code, payload <N bytes>   (contents: shaderModules(), writes())
//     record             {field=value field=value ...}: every field in
//                        declaration order, separated by one space; nested
//                        records the same way
//     record by pointer  null, or the record
//     std::optional      null, or the value
//     list (count field  the pointer field renders null when null, else
//       beside pointer)  [e0, e1] with the count field's number of elements;
//                        the count field renders as its own number
//     std::span argument [e0, e1], [] when empty
//   Lines:
//     create() -> ok                       create() -> OutOfMemory
//     destroy()                            deinit()   (destroy calls it)
//     present() -> normal_execution        present() -> swap_chain_resized
//     createBindGroupLayout([{buffer={...} binding=0 ...}]) -> bind_group_layout#0
//     createPipelineLayout([bind_group_layout#0]) -> pipeline_layout#0
//     createComputePipeline(pipeline_layout#0, {label=null layout=null compute={module=shader_module#0 entry_point="main" constant_count=0 constants=null}}) -> compute_pipeline#0
//     createRenderPipeline(pipeline_layout#0, {...}) -> render_pipeline#0
//     createBuffer({label=null usage=0x88 size=1600000 mapped_at_creation=false}) -> buffer#0
//     createBindGroup(bind_group_layout#0, [{offset=0 size=16 binding=0 buffer_handle=buffer#0 sampler_handle=null texture_view_handle=null}]) -> bind_group#0
//     createTexture({...}) -> texture#0    createTextureView(texture#0, {...}) -> texture_view#0
//     lookupResource(buffer#0) -> buffer#0          lookupResource(bind_group#3) -> null
//     lookupResourceInfo(buffer#9) -> {gpuobj=buffer#9 size=4000000 usage=0x28}
//     lookupResourceInfo(buffer#9) -> null
//     releaseResource(bind_group#4)        submit([command_buffer#0])
//     createWgslShaderModule(device#0, <1234 bytes>, "vorn_fs_distance") -> shader_module#0
//     device#0.createCommandEncoder(null) -> command_encoder#0
//     queue#0.writeBuffer(buffer#0, 0, <16 bytes>)
//     swapchain#0.getCurrentTextureView() -> swapchain_view#0
//     command_encoder#0.beginComputePass(null) -> compute_pass#0
//     command_encoder#0.beginRenderPass({label=null color_attachment_count=1 ...}) -> render_pass#0
//     command_encoder#0.finish(null) -> command_buffer#0
//     compute_pass#0.setPipeline(compute_pipeline#0)
//     compute_pass#0.setBindGroup(0, bind_group#0, [])
//     compute_pass#0.dispatchWorkgroups(16, 1, 1)
//     render_pass#0.setVertexBuffer(0, buffer#9, 0, 4000000)
//     render_pass#0.draw(1000, 1, 0, 0)
//     compute_pass#0.end()    render_pass#0.release()    swapchain_view#0.release()
//     null.release()          (an operation on an absent object)
//   The exact rendering of any record: describe() below.
//   gpu_stub::bufferEntry is shared inline code and is not recorded.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stubs/gpu_stub.hpp"

namespace recording_gpu {

namespace wgpu = gpu_stub::wgpu;

// ---- Scripting ----------------------------------------------------------------

// The look-ups that can be told to find nothing.
enum class Lookup : std::uint8_t {
    buffer,            // lookupResource(BufferHandle)
    buffer_info,       // lookupResourceInfo(BufferHandle)
    compute_pipeline,  // lookupResource(ComputePipelineHandle)
    render_pipeline,   // lookupResource(RenderPipelineHandle)
    bind_group,        // lookupResource(BindGroupHandle)
    texture_view,      // lookupResource(TextureViewHandle)
};

// What GraphicsContext::create puts into a new context.
struct ContextSetup {
    bool device = true;  // false: the context's device is absent
    bool queue = true;
    bool swapchain = true;
    std::uint32_t width = 1280;  // swapchain_descriptor and swapchain_dimensions
    std::uint32_t height = 720;
};

// Forgets every call, object, handle and scripted behaviour; the setup
// returns to its defaults and numbering starts again at 0.
void reset();

// Applies to contexts created from now on.
void setup(const ContextSetup& value);

// Every look-up of this kind and index finds nothing.
void failLookup(Lookup which, std::uint32_t index);
// The next look-up of this kind finds nothing, whatever its index; calls add up.
void failNextLookup(Lookup which);
// lookupResourceInfo of this buffer gives a record whose gpuobj is absent.
void dropGpuobj(std::uint32_t buffer_index);
// The next present() writes width and height into swapchain_descriptor (only
// there: swapchain_dimensions keeps the old size) and reports
// swap_chain_resized. Queued: one resize per present.
void resizeOnPresent(std::uint32_t width, std::uint32_t height);

// ---- Observation ------------------------------------------------------------------

const std::vector<std::string>& log();
// The log so far, which is then cleared.
std::vector<std::string> takeLog();
// The entries that contain `needle`, in order.
std::vector<std::string> logMatching(std::string_view needle);

struct ShaderModuleRecord {
    std::string module;  // as in the log: "shader_module#0"
    std::string code;
    std::string label;
};
const std::vector<ShaderModuleRecord>& shaderModules();

struct WriteRecord {
    std::string queue;   // as in the log: "queue#0"
    std::string buffer;  // "buffer#0", "null", ...
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;

    // The payload read back as records of T.
    template <class T>
    std::vector<T> as() const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::vector<T> out(bytes.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
};
const std::vector<WriteRecord>& writes();

// Objects handed out directly and not yet released, in the order they were
// made ("command_encoder#3", ...).
std::vector<std::string> liveObjects();

// From now on each log line is also written to standard error as it is
// recorded: in a death test the child's log dies with it, its standard
// error reaches the parent. reset() turns it off.
void echoToStderr(bool on);

// ---- Renderings ---------------------------------------------------------------------
// Exactly as the log writes them.

std::string describe(const wgpu::BindGroupLayoutEntry& value);
std::string describe(const wgpu::BufferDescriptor& value);
std::string describe(const wgpu::TextureDescriptor& value);
std::string describe(const wgpu::TextureViewDescriptor& value);
std::string describe(const wgpu::ComputePipelineDescriptor& value);
std::string describe(const wgpu::RenderPipelineDescriptor& value);
std::string describe(const wgpu::RenderPassDescriptor& value);
std::string describe(const wgpu::RenderPassColorAttachment& value);
std::string describe(const wgpu::RenderPassDepthStencilAttachment& value);
std::string describe(const wgpu::VertexState& value);
std::string describe(const wgpu::FragmentState& value);
std::string describe(const wgpu::ColorTargetState& value);
std::string describe(const wgpu::DepthStencilState& value);
std::string describe(const wgpu::PrimitiveState& value);
std::string describe(const wgpu::MultisampleState& value);
std::string describe(const gpu_stub::BindGroupEntryInfo& value);
std::string describe(const gpu_stub::BufferResourceInfo& value);
// Not in any log line (the layer takes no swap-chain descriptor); rendered
// the same way, for tools that report a context's state.
std::string describe(const wgpu::SwapChainDescriptor& value);

}  // namespace recording_gpu

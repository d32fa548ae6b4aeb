/*
 * Stands in for the GPU layer in tests: each call on the device, encoders, passes, queue or
 * GraphicsContext appends one readable line to a log instead of doing GPU work, and descriptors
 * are rendered field by field so whole lines can be compared. All bookkeeping sits in one
 * function-local static State that carries over between tests until reset replaces it. Wgpu
 * objects are fake pointers from newObject; context handles are indices into per-kind liveness
 * vectors that lookups consult. Tests script faults first with failLookup, failNextLookup,
 * dropGpuobj and resizeOnPresent, then read back log, writes, shaderModules and liveObjects.
 */
#include "fakes/recording_gpu.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <utility>

namespace recording_gpu {

namespace {

using gpu_stub::BindGroupEntryInfo;
using gpu_stub::BindGroupHandle;
using gpu_stub::BindGroupLayoutHandle;
using gpu_stub::BufferHandle;
using gpu_stub::BufferResourceInfo;
using gpu_stub::ComputePipelineHandle;
using gpu_stub::GraphicsContext;
using gpu_stub::PipelineLayoutHandle;
using gpu_stub::RenderPipelineHandle;
using gpu_stub::SamplerHandle;
using gpu_stub::TextureHandle;
using gpu_stub::TextureViewHandle;

// ---- Object references ---------------------------------------------------------
// A fake object is its kind and number packed into the pointer under a tag, so
// it needs no storage and nothing can read through it.

enum class Obj : std::uint16_t {
    // Order matters: each value indexes kObjNames, sizes next_object and is packed into the
    // pointer, so a new kind goes before count with its name at the same place.
    device,
    queue,
    swapchain,
    shader_module,
    command_encoder,
    compute_pass,
    render_pass,
    command_buffer,
    swapchain_view,
    buffer,
    compute_pipeline,
    render_pipeline,
    bind_group,
    texture_view,
    // Not a kind: it bounds the kind check in ref and sizes per-kind arrays.
    count,
};
constexpr std::array<std::string_view, 14> kObjNames = {
    "device",         "queue",           "swapchain",       "shader_module", "command_encoder",
    "compute_pass",   "render_pass",     "command_buffer",  "swapchain_view", "buffer",
    "compute_pipeline", "render_pipeline", "bind_group",    "texture_view",
};
// Fails the build if a kind is added without its name.
static_assert(kObjNames.size() == static_cast<std::size_t>(Obj::count));
static_assert(sizeof(void*) == 8, "the packing needs 64-bit pointers");

// The tag fills bits 48 to 63, the kind bits 32 to 47 and the index bits 0 to 31.
constexpr std::uintptr_t kTag = std::uintptr_t{0x7e57} << 48;

// For example encode(Obj::buffer, 3), with buffer the tenth kind (value 9), yields kTag | 9 << 32
// | 3, which ref prints as "buffer#3".
void* encode(Obj kind, std::uint32_t index) {
    return reinterpret_cast<void*>(kTag | (static_cast<std::uintptr_t>(kind) << 32) | index);
}

// Renders any pointer a caller may pass: null prints "null"; pointers without the tag or with a
// kind past the table print "unknown", so the names table is never indexed out of range.
std::string ref(const void* p) {
    if (p == nullptr) return "null";
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    const auto kind = (v >> 32) & 0xFFFF;
    // The mask keeps only the top 16 bits for comparison with the tag.
    if ((v & ~std::uintptr_t{0xFFFF'FFFF'FFFF}) != kTag || kind >= static_cast<std::uintptr_t>(Obj::count)) {
        return "unknown";
    }
    return std::string(kObjNames[kind]) + "#" + std::to_string(v & 0xFFFF'FFFF);
}

// ---- Handles ---------------------------------------------------------------------

enum class H : std::uint8_t {
    // Values index kHandleNames and live_handles, so both follow this order.
    bind_group_layout,
    pipeline_layout,
    compute_pipeline,
    render_pipeline,
    buffer,
    bind_group,
    texture,
    texture_view,
    sampler,
    count,
};
constexpr std::array<std::string_view, 9> kHandleNames = {
    "bind_group_layout", "pipeline_layout", "compute_pipeline", "render_pipeline", "buffer",
    "bind_group",        "texture",         "texture_view",     "sampler",
};
static_assert(kHandleNames.size() == static_cast<std::size_t>(H::count));

// No range check: callers pass only named enumerators.
std::string handle(H kind, std::uint32_t index) {
    return std::string(kHandleNames[static_cast<std::size_t>(kind)]) + "#" + std::to_string(index);
}
std::string describeHandle(BindGroupLayoutHandle h) { return handle(H::bind_group_layout, h.index); }
std::string describeHandle(PipelineLayoutHandle h) { return handle(H::pipeline_layout, h.index); }
std::string describeHandle(ComputePipelineHandle h) { return handle(H::compute_pipeline, h.index); }
std::string describeHandle(RenderPipelineHandle h) { return handle(H::render_pipeline, h.index); }
std::string describeHandle(BufferHandle h) { return handle(H::buffer, h.index); }
std::string describeHandle(BindGroupHandle h) { return handle(H::bind_group, h.index); }
std::string describeHandle(TextureHandle h) { return handle(H::texture, h.index); }
std::string describeHandle(TextureViewHandle h) { return handle(H::texture_view, h.index); }
std::string describeHandle(SamplerHandle h) { return handle(H::sampler, h.index); }

// An empty optional prints "null" rather than an index.
template <class Handle>
std::string describeHandle(const std::optional<Handle>& h) {
    return h ? describeHandle(*h) : "null";
}

// ---- Recorder state ----------------------------------------------------------------

struct BufferState {
    std::uint64_t size = 0;
    wgpu::BufferUsage usage = wgpu::BufferUsage::none;
};

struct State {
    // Read by createContext when a context is made; later changes do not reach existing contexts.
    ContextSetup context_setup;
    std::vector<std::string> log;
    std::vector<ShaderModuleRecord> shader_modules;
    std::vector<WriteRecord> writes;
    // Per Obj kind, the number the next object gets, so numbering runs from 0 for each kind
    // independently.
    std::array<std::uint32_t, static_cast<std::size_t>(Obj::count)> next_object{};
    // Tracked objects not yet released, in creation order; context-owned objects are never added.
    std::vector<const void*> live_objects;
    // Per handle kind, per index: created and not released since.
    std::array<std::vector<bool>, static_cast<std::size_t>(H::count)> live_handles;
    // One entry per buffer handle, pushed alongside its slot, so buffers[i] belongs to buffer
    // handle i.
    std::vector<BufferState> buffers;
    // Pairs of look-up kind and handle index that fail every time until reset.
    std::set<std::pair<Lookup, std::uint32_t>> failed_lookups;
    // Per Lookup value, how many of the next look-ups of that kind fail regardless of index.
    std::array<std::uint32_t, 6> next_lookup_failures{};
    // Buffer indices whose info comes back with a null gpuobj while the rest of it stays present.
    std::set<std::uint32_t> dropped_gpuobj;
    // Sizes applied by present, first queued first used.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> resizes;
    bool echo = false;
};

// Built on first use and kept for the whole process; reset assigns a fresh State instead of
// rebuilding it.
State& state() {
    static State s;
    return s;
}

void record(std::string line) {
    // With echo on, the same line goes to stderr as it is logged, for following a run live.
    if (state().echo) std::fprintf(stderr, "%s\n", line.c_str());
    state().log.push_back(std::move(line));
}

void* newObject(Obj kind, bool track = true) {
    State& s = state();
    // Post-increment, so the first object of each kind is #0 and numbers are not reused until
    // reset.
    void* p = encode(kind, s.next_object[static_cast<std::size_t>(kind)]++);
    if (track) s.live_objects.push_back(p);
    return p;
}

// Removes the first matching entry; a pointer that is unknown or already released is ignored, so
// releasing twice logs twice but changes the list once.
void released(const void* p) {
    auto& live = state().live_objects;
    const auto it = std::find(live.begin(), live.end(), p);
    if (it != live.end()) live.erase(it);
}

// The new index is the slot's position, so indices are never reused; released slots stay in place
// as false.
std::uint32_t newHandle(H kind) {
    auto& slots = state().live_handles[static_cast<std::size_t>(kind)];
    slots.push_back(true);
    return static_cast<std::uint32_t>(slots.size() - 1);
}

// An index never handed out is simply not live.
bool isLive(H kind, std::uint32_t index) {
    const auto& slots = state().live_handles[static_cast<std::size_t>(kind)];
    return index < slots.size() && slots[index];
}

// Out-of-range indices are ignored rather than growing the vector.
void releaseHandle(H kind, std::uint32_t index) {
    auto& slots = state().live_handles[static_cast<std::size_t>(kind)];
    if (index < slots.size()) slots[index] = false;
}

// Every call of the kind spends one "next look-up" failure.
bool lookupFails(Lookup which, std::uint32_t index) {
    // The counter is spent even when the index is also in failed_lookups, e.g. after
    // failNextLookup(buffer) twice, the next two buffer look-ups fail whichever handles they name.
    State& s = state();
    auto& next = s.next_lookup_failures[static_cast<std::size_t>(which)];
    const bool next_fails = next > 0;
    if (next_fails) --next;
    return next_fails || s.failed_lookups.contains({which, index});
}

template <class Ref>
Ref lookup(Lookup which, H kind, Obj obj, std::uint32_t index) {
    const bool fails = lookupFails(which, index);
    const Ref found = (!fails && isLive(kind, index)) ? Ref{encode(obj, index)} : Ref{};
    record("lookupResource(" + handle(kind, index) + ") -> " + ref(found.ptr));
    return found;
}

// ---- Value renderings -----------------------------------------------------------------

template <class T>
std::string num(T v) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string boolean(bool v) { return v ? "true" : "false"; }

// Lowercase and unpadded, e.g. flags 0x48 print "0x48" and no flags "0x0"; 16 characters hold any
// 64-bit value.
template <class E>
std::string hex(E flags) {
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::to_underlying(flags), 16);
    return "0x" + std::string(buf.data(), r.ptr);
}

// Quoted, so an empty label prints "" and differs from a null one.
std::string text(const char* s) { return s == nullptr ? "null" : "\"" + std::string(s) + "\""; }

// Any value past the table prints as "?" and its number, e.g. 7 for CullMode gives "?7".
template <class E, std::size_t N>
std::string member(E e, const std::array<std::string_view, N>& names) {
    const auto v = std::to_underlying(e);
    if (v < N) return std::string(names[v]);
    return "?" + num(v);
}

// Each table lists every member, so its size is one past the last value.
constexpr std::array<std::string_view, 2> kFrontFace = {"ccw", "cw"};
constexpr std::array<std::string_view, 3> kCullMode = {"none", "front", "back"};
constexpr std::array<std::string_view, 5> kTopology = {"point_list", "line_list", "line_strip", "triangle_list",
                                                       "triangle_strip"};
constexpr std::array<std::string_view, 3> kIndexFormat = {"undef", "uint16", "uint32"};
constexpr std::array<std::string_view, 9> kCompare = {"undef",   "never",         "less",  "less_equal", "greater",
                                                      "greater_equal", "equal", "not_equal", "always"};
constexpr std::array<std::string_view, 8> kStencilOp = {"keep",          "zero",           "replace",
                                                        "invert",        "increment_clamp", "decrement_clamp",
                                                        "increment_wrap", "decrement_wrap"};
constexpr std::array<std::string_view, 2> kStepMode = {"vertex", "instance"};
constexpr std::array<std::string_view, 3> kLoadOp = {"undef", "clear", "load"};
constexpr std::array<std::string_view, 3> kStoreOp = {"undef", "store", "discard"};
constexpr std::array<std::string_view, 5> kBlendOp = {"add", "subtract", "reverse_subtract", "min", "max"};
constexpr std::array<std::string_view, 13> kBlendFactor = {
    "zero",          "one",       "src",          "one_minus_src",       "src_alpha",
    "one_minus_src_alpha", "dst", "one_minus_dst", "dst_alpha",          "one_minus_dst_alpha",
    "src_alpha_saturated", "constant", "one_minus_constant"};
constexpr std::array<std::string_view, 4> kTextureDimension = {"undef", "tdim_1d", "tdim_2d", "tdim_3d"};
constexpr std::array<std::string_view, 7> kViewDimension = {"undef",      "tvdim_1d",         "tvdim_2d", "tvdim_2d_array",
                                                            "tvdim_cube", "tvdim_cube_array", "tvdim_3d"};
constexpr std::array<std::string_view, 3> kAspect = {"all", "stencil_only", "depth_only"};
constexpr std::array<std::string_view, 6> kSampleType = {"undef", "float", "unfilterable_float", "depth", "sint", "uint"};
constexpr std::array<std::string_view, 4> kSamplerType = {"undef", "filtering", "non_filtering", "comparison"};
constexpr std::array<std::string_view, 4> kBufferType = {"undef", "uniform", "storage", "read_only_storage"};
constexpr std::array<std::string_view, 4> kStorageAccess = {"undef", "write_only", "read_only", "read_write"};
constexpr std::array<std::string_view, 5> kPresentMode = {"undef", "immediate", "mailbox", "fifo", "fifo_relaxed"};
constexpr std::array<std::string_view, 31> kVertexFormat = {
    "undef",     "uint8x2",   "uint8x4",   "sint8x2",   "sint8x4",   "unorm8x2",  "unorm8x4",  "snorm8x2",
    "snorm8x4",  "uint16x2",  "uint16x4",  "sint16x2",  "sint16x4",  "unorm16x2", "unorm16x4", "snorm16x2",
    "snorm16x4", "float16x2", "float16x4", "float32",   "float32x2", "float32x3", "float32x4", "uint32",
    "uint32x2",  "uint32x3",  "uint32x4",  "sint32",    "sint32x2",  "sint32x3",  "sint32x4"};
constexpr std::array<std::string_view, 44> kTextureFormat = {
    "undef",          "r8_unorm",          "r8_snorm",          "r8_uint",
    "r8_sint",        "r16_uint",          "r16_sint",          "r16_float",
    "rg8_unorm",      "rg8_snorm",         "rg8_uint",          "rg8_sint",
    "r32_float",      "r32_uint",          "r32_sint",          "rg16_uint",
    "rg16_sint",      "rg16_float",        "rgba8_unorm",       "rgba8_snorm",
    "rgba8_uint",     "rgba8_sint",        "bgra8_unorm",       "bgra8_snorm",
    "rgba16_float",   "rgba32_float",      "depth16_unorm",     "depth24_plus",
    "depth32_float",  "depth24_plus_stencil8", "depth32_float_stencil8", "stencil8",
    "bc1_rgba_unorm", "bc2_rgba_unorm",    "bc3_rgba_unorm",    "bc4_r_unorm",
    "bc5_rg_unorm",   "bc7_rgba_unorm",    "etc2_rgb8_unorm",   "etc2_rgb8a1_unorm",
    "eac_r11_unorm",  "eac_rg11_unorm",    "rgba8_srgb",        "bgra8_srgb"};
// Sizes checked against their last enumerator; tables without such a check fall back on member's
// "?n".
static_assert(kTopology.size() == std::to_underlying(wgpu::PrimitiveTopology::triangle_strip) + 1);
static_assert(kCompare.size() == std::to_underlying(wgpu::CompareFunction::always) + 1);
static_assert(kStencilOp.size() == std::to_underlying(wgpu::StencilOp::decrement_wrap) + 1);
static_assert(kBlendFactor.size() == std::to_underlying(wgpu::BlendFactor::one_minus_constant) + 1);
static_assert(kViewDimension.size() == std::to_underlying(wgpu::TextureViewDimension::tvdim_3d) + 1);
static_assert(kSampleType.size() == std::to_underlying(wgpu::TextureSampleType::uint) + 1);
static_assert(kVertexFormat.size() == std::to_underlying(wgpu::VertexFormat::sint32x4) + 1);
static_assert(kTextureFormat.size() == std::to_underlying(wgpu::TextureFormat::bgra8_srgb) + 1);
static_assert(kPresentMode.size() == std::to_underlying(wgpu::PresentMode::fifo_relaxed) + 1);

std::string name(wgpu::FrontFace e) { return member(e, kFrontFace); }
std::string name(wgpu::CullMode e) { return member(e, kCullMode); }
std::string name(wgpu::PrimitiveTopology e) { return member(e, kTopology); }
std::string name(wgpu::IndexFormat e) { return member(e, kIndexFormat); }
std::string name(wgpu::CompareFunction e) { return member(e, kCompare); }
std::string name(wgpu::StencilOp e) { return member(e, kStencilOp); }
std::string name(wgpu::VertexStepMode e) { return member(e, kStepMode); }
std::string name(wgpu::LoadOp e) { return member(e, kLoadOp); }
std::string name(wgpu::StoreOp e) { return member(e, kStoreOp); }
std::string name(wgpu::BlendOperation e) { return member(e, kBlendOp); }
std::string name(wgpu::BlendFactor e) { return member(e, kBlendFactor); }
std::string name(wgpu::TextureDimension e) { return member(e, kTextureDimension); }
std::string name(wgpu::TextureViewDimension e) { return member(e, kViewDimension); }
std::string name(wgpu::TextureAspect e) { return member(e, kAspect); }
std::string name(wgpu::TextureSampleType e) { return member(e, kSampleType); }
std::string name(wgpu::SamplerBindingType e) { return member(e, kSamplerType); }
std::string name(wgpu::BufferBindingType e) { return member(e, kBufferType); }
std::string name(wgpu::StorageTextureAccess e) { return member(e, kStorageAccess); }
std::string name(wgpu::VertexFormat e) { return member(e, kVertexFormat); }
std::string name(wgpu::TextureFormat e) { return member(e, kTextureFormat); }
std::string name(wgpu::PresentMode e) { return member(e, kPresentMode); }

// Any result other than normal_execution prints as swap_chain_resized.
std::string name(GraphicsContext::PresentResult r) {
    return r == GraphicsContext::PresentResult::normal_execution ? "normal_execution" : "swap_chain_resized";
}

// {a=1 b=2}
class Fields {
public:
    // A space goes only between fields; the value is inserted as is, so a nested Fields string
    // shows as nested braces.
    Fields& add(std::string_view field, const std::string& value) {
        if (!body_.empty()) body_ += ' ';
        body_ += field;
        body_ += '=';
        body_ += value;
        return *this;
    }
    std::string str() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

// Items joined with ", " inside brackets; an empty span gives "[]".
template <class T, class Render>
std::string list(std::span<const T> items, Render render) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += render(items[i]);
    }
    return out + "]";
}

// A count field beside its pointer field: the pointer decides null.
template <class T, class Render>
std::string list(const T* first, std::uint64_t count, Render render) {
    // A non-null pointer with a count of 0 still gives "[]".
    if (first == nullptr) return "null";
    return list(std::span<const T>(first, static_cast<std::size_t>(count)), render);
}

// Picks whichever describe overload matches T, so depth-stencil, fragment and attachment pointers
// share this.
template <class T>
std::string optionalRecord(const T* p) {
    return p == nullptr ? "null" : describe(*p);
}

std::string describeConstant(const wgpu::ConstantEntry& c) {
    return Fields().add("key", text(c.key)).add("value", num(c.value)).str();
}

// The count is printed beside the list, so a disagreement between the count and what the list
// shows stays visible.
std::string describeStage(const wgpu::ProgrammableStageDescriptor& s) {
    return Fields()
        .add("module", ref(s.module.ptr))
        .add("entry_point", text(s.entry_point))
        .add("constant_count", num(s.constant_count))
        .add("constants", list(s.constants, s.constant_count, describeConstant))
        .str();
}

std::string describeExtent(const wgpu::Extent3D& e) {
    return Fields()
        .add("width", num(e.width))
        .add("height", num(e.height))
        .add("depth_or_array_layers", num(e.depth_or_array_layers))
        .str();
}

std::string describeAttribute(const wgpu::VertexAttribute& a) {
    return Fields()
        .add("format", name(a.format))
        .add("offset", num(a.offset))
        .add("shader_location", num(a.shader_location))
        .str();
}

std::string describeVertexBuffer(const wgpu::VertexBufferLayout& b) {
    return Fields()
        .add("array_stride", num(b.array_stride))
        .add("step_mode", name(b.step_mode))
        .add("attribute_count", num(b.attribute_count))
        .add("attributes", list(b.attributes, b.attribute_count, describeAttribute))
        .str();
}

std::string describeBlendComponent(const wgpu::BlendComponent& c) {
    return Fields()
        .add("operation", name(c.operation))
        .add("src_factor", name(c.src_factor))
        .add("dst_factor", name(c.dst_factor))
        .str();
}

std::string describeStencilFace(const wgpu::StencilFaceState& f) {
    return Fields()
        .add("compare", name(f.compare))
        .add("fail_op", name(f.fail_op))
        .add("depth_fail_op", name(f.depth_fail_op))
        .add("pass_op", name(f.pass_op))
        .str();
}

std::string describeColor(const wgpu::Color& c) {
    return Fields().add("r", num(c.r)).add("g", num(c.g)).add("b", num(c.b)).add("a", num(c.a)).str();
}

std::string describeTimestampWrite(const wgpu::ComputePassTimestampWrite& t) {
    return Fields()
        .add("query_set", ref(t.query_set.ptr))
        .add("beginning_of_pass_write_index", num(t.beginning_of_pass_write_index))
        .add("end_of_pass_write_index", num(t.end_of_pass_write_index))
        .str();
}

std::string describeTimestampWrite(const wgpu::RenderPassTimestampWrite& t) {
    return Fields()
        .add("query_set", ref(t.query_set.ptr))
        .add("beginning_of_pass_write_index", num(t.beginning_of_pass_write_index))
        .add("end_of_pass_write_index", num(t.end_of_pass_write_index))
        .str();
}

// A null descriptor is allowed and prints "null".
std::string describeOptional(const wgpu::CommandEncoderDescriptor* d) {
    return d == nullptr ? "null" : Fields().add("label", text(d->label)).str();
}

std::string describeOptional(const wgpu::CommandBufferDescriptor* d) {
    return d == nullptr ? "null" : Fields().add("label", text(d->label)).str();
}

// Timestamp writes go through the same pointer-and-count rule as other lists.
std::string describeOptional(const wgpu::ComputePassDescriptor* d) {
    if (d == nullptr) return "null";
    return Fields()
        .add("label", text(d->label))
        .add("timestamp_write_count", num(d->timestamp_write_count))
        .add("timestamp_writes",
             list(d->timestamp_writes, d->timestamp_write_count,
                  [](const wgpu::ComputePassTimestampWrite& t) { return describeTimestampWrite(t); }))
        .str();
}

// Only the size appears in the log; byte contents are kept in writes or shader_modules.
std::string bytes(std::size_t n) { return "<" + std::to_string(n) + " bytes>"; }

std::string offsets(std::span<const std::uint32_t> values) {
    return list(values, [](std::uint32_t v) { return num(v); });
}

}  // namespace

// ---- Renderings ------------------------------------------------------------------

std::string describe(const wgpu::BindGroupLayoutEntry& e) {
    // Every sub-layout is printed whatever binding kind is used, in this fixed order, since tests
    // compare whole lines.
    return Fields()
        .add("buffer", Fields()
                           .add("min_binding_size", num(e.buffer.min_binding_size))
                           .add("binding_type", name(e.buffer.binding_type))
                           .add("has_dynamic_offset", boolean(e.buffer.has_dynamic_offset))
                           .str())
        .add("binding", num(e.binding))
        .add("visibility", hex(e.visibility))
        .add("sampler", Fields().add("binding_type", name(e.sampler.binding_type)).str())
        .add("texture", Fields()
                            .add("sample_type", name(e.texture.sample_type))
                            .add("view_dimension", name(e.texture.view_dimension))
                            .add("multisampled", boolean(e.texture.multisampled))
                            .str())
        .add("storage_texture", Fields()
                                    .add("access", name(e.storage_texture.access))
                                    .add("format", name(e.storage_texture.format))
                                    .add("view_dimension", name(e.storage_texture.view_dimension))
                                    .str())
        .str();
}

std::string describe(const wgpu::BufferDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("usage", hex(d.usage))
        .add("size", num(d.size))
        .add("mapped_at_creation", boolean(d.mapped_at_creation))
        .str();
}

// view_formats follows the pointer-and-count rule: a null pointer prints "null" whatever the
// count.
std::string describe(const wgpu::TextureDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("usage", hex(d.usage))
        .add("dimension", name(d.dimension))
        .add("size", describeExtent(d.size))
        .add("format", name(d.format))
        .add("mip_level_count", num(d.mip_level_count))
        .add("sample_count", num(d.sample_count))
        .add("view_format_count", num(d.view_format_count))
        .add("view_formats",
             list(d.view_formats, d.view_format_count, [](wgpu::TextureFormat f) { return name(f); }))
        .str();
}

std::string describe(const wgpu::TextureViewDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("format", name(d.format))
        .add("dimension", name(d.dimension))
        .add("base_mip_level", num(d.base_mip_level))
        .add("mip_level_count", num(d.mip_level_count))
        .add("base_array_layer", num(d.base_array_layer))
        .add("array_layer_count", num(d.array_layer_count))
        .add("aspect", name(d.aspect))
        .str();
}

std::string describe(const wgpu::ComputePipelineDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("layout", ref(d.layout.ptr))
        .add("compute", describeStage(d.compute))
        .str();
}

std::string describe(const wgpu::VertexState& v) {
    return Fields()
        .add("module", ref(v.module.ptr))
        .add("entry_point", text(v.entry_point))
        .add("constant_count", num(v.constant_count))
        .add("constants", list(v.constants, v.constant_count, describeConstant))
        .add("buffer_count", num(v.buffer_count))
        .add("buffers", list(v.buffers, v.buffer_count, describeVertexBuffer))
        .str();
}

// A null blend pointer prints "null"; otherwise both colour and alpha components are shown.
std::string describe(const wgpu::ColorTargetState& t) {
    const std::string blend =
        t.blend ? Fields()
                      .add("color", describeBlendComponent(t.blend->color))
                      .add("alpha", describeBlendComponent(t.blend->alpha))
                      .str()
                : "null";
    return Fields().add("format", name(t.format)).add("blend", blend).add("write_mask", hex(t.write_mask)).str();
}

std::string describe(const wgpu::FragmentState& f) {
    return Fields()
        .add("module", ref(f.module.ptr))
        .add("entry_point", text(f.entry_point))
        .add("constant_count", num(f.constant_count))
        .add("constants", list(f.constants, f.constant_count, describeConstant))
        .add("target_count", num(f.target_count))
        .add("targets", list(f.targets, f.target_count, [](const wgpu::ColorTargetState& t) { return describe(t); }))
        .str();
}

std::string describe(const wgpu::PrimitiveState& p) {
    return Fields()
        .add("topology", name(p.topology))
        .add("strip_index_format", name(p.strip_index_format))
        .add("front_face", name(p.front_face))
        .add("cull_mode", name(p.cull_mode))
        .str();
}

std::string describe(const wgpu::DepthStencilState& d) {
    return Fields()
        .add("format", name(d.format))
        .add("depth_write_enabled", boolean(d.depth_write_enabled))
        .add("depth_compare", name(d.depth_compare))
        .add("stencil_front", describeStencilFace(d.stencil_front))
        .add("stencil_back", describeStencilFace(d.stencil_back))
        .add("stencil_read_mask", num(d.stencil_read_mask))
        .add("stencil_write_mask", num(d.stencil_write_mask))
        .add("depth_bias", num(d.depth_bias))
        .add("depth_bias_slope_scale", num(d.depth_bias_slope_scale))
        .add("depth_bias_clamp", num(d.depth_bias_clamp))
        .str();
}

std::string describe(const wgpu::MultisampleState& m) {
    return Fields()
        .add("count", num(m.count))
        .add("mask", num(m.mask))
        .add("alpha_to_coverage_enabled", boolean(m.alpha_to_coverage_enabled))
        .str();
}

// depth_stencil and fragment are pointers and print "null" when absent; the other parts are always
// present.
std::string describe(const wgpu::RenderPipelineDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("layout", ref(d.layout.ptr))
        .add("vertex", describe(d.vertex))
        .add("primitive", describe(d.primitive))
        .add("depth_stencil", optionalRecord(d.depth_stencil))
        .add("multisample", describe(d.multisample))
        .add("fragment", optionalRecord(d.fragment))
        .str();
}

// An unset view or resolve target prints "null" through ref.
std::string describe(const wgpu::RenderPassColorAttachment& a) {
    return Fields()
        .add("view", ref(a.view.ptr))
        .add("resolve_target", ref(a.resolve_target.ptr))
        .add("clear_value", describeColor(a.clear_value))
        .add("depth_slice", num(a.depth_slice))
        .add("load_op", name(a.load_op))
        .add("store_op", name(a.store_op))
        .str();
}

std::string describe(const wgpu::RenderPassDepthStencilAttachment& a) {
    return Fields()
        .add("view", ref(a.view.ptr))
        .add("depth_load_op", name(a.depth_load_op))
        .add("depth_store_op", name(a.depth_store_op))
        .add("depth_clear_value", num(a.depth_clear_value))
        .add("stencil_load_op", name(a.stencil_load_op))
        .add("stencil_store_op", name(a.stencil_store_op))
        .add("stencil_clear_value", num(a.stencil_clear_value))
        .add("depth_read_only", boolean(a.depth_read_only))
        .add("stencil_read_only", boolean(a.stencil_read_only))
        .str();
}

std::string describe(const wgpu::RenderPassDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("color_attachment_count", num(d.color_attachment_count))
        .add("color_attachments", list(d.color_attachments, d.color_attachment_count,
                                       [](const wgpu::RenderPassColorAttachment& a) { return describe(a); }))
        .add("depth_stencil_attachment", optionalRecord(d.depth_stencil_attachment))
        .add("occlusion_query_set", ref(d.occlusion_query_set.ptr))
        .add("timestamp_write_count", num(d.timestamp_write_count))
        .add("timestamp_writes",
             list(d.timestamp_writes, d.timestamp_write_count,
                  [](const wgpu::RenderPassTimestampWrite& t) { return describeTimestampWrite(t); }))
        .str();
}

// The three handles are optional, so unused ones print "null".
std::string describe(const BindGroupEntryInfo& e) {
    return Fields()
        .add("offset", num(e.offset))
        .add("size", num(e.size))
        .add("binding", num(e.binding))
        .add("buffer_handle", describeHandle(e.buffer_handle))
        .add("sampler_handle", describeHandle(e.sampler_handle))
        .add("texture_view_handle", describeHandle(e.texture_view_handle))
        .str();
}

// gpuobj prints "null" for a buffer scripted with dropGpuobj.
std::string describe(const BufferResourceInfo& info) {
    return Fields().add("gpuobj", ref(info.gpuobj.ptr)).add("size", num(info.size)).add("usage", hex(info.usage)).str();
}

// Fields are printed from the descriptor passed in, with no check against the context's swap
// chain.
std::string describe(const wgpu::SwapChainDescriptor& d) {
    return Fields()
        .add("label", text(d.label))
        .add("usage", hex(d.usage))
        .add("format", name(d.format))
        .add("width", num(d.width))
        .add("height", num(d.height))
        .add("present_mode", name(d.present_mode))
        .str();
}

// ---- Scripting and observation -------------------------------------------------------

void reset() { state() = State{}; }

// Takes effect at the next createContext only.
void setup(const ContextSetup& value) { state().context_setup = value; }

// Persists until reset; repeating a pair changes nothing, since a set keeps one copy.
void failLookup(Lookup which, std::uint32_t index) { state().failed_lookups.insert({which, index}); }

// Cumulative: each call adds one more failure for the next look-up of that kind.
void failNextLookup(Lookup which) { ++state().next_lookup_failures[static_cast<std::size_t>(which)]; }

// Affects only lookupResourceInfo; lookupResource for the same buffer still succeeds.
void dropGpuobj(std::uint32_t buffer_index) { state().dropped_gpuobj.insert(buffer_index); }

// Each call queues one size, and each present consumes at most one.
void resizeOnPresent(std::uint32_t width, std::uint32_t height) { state().resizes.emplace_back(width, height); }

void echoToStderr(bool on) { state().echo = on; }

const std::vector<std::string>& log() { return state().log; }

// Hands over the log and leaves it empty, so the next read starts from later calls.
std::vector<std::string> takeLog() { return std::exchange(state().log, {}); }

// Plain substring match over whole lines, in log order.
std::vector<std::string> logMatching(std::string_view needle) {
    std::vector<std::string> out;
    for (const std::string& line : state().log) {
        if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

const std::vector<ShaderModuleRecord>& shaderModules() { return state().shader_modules; }

const std::vector<WriteRecord>& writes() { return state().writes; }

// Rendered through ref in creation order, e.g. ["command_encoder#0", "compute_pass#0"] until their
// release calls are made.
std::vector<std::string> liveObjects() {
    std::vector<std::string> out;
    for (const void* p : state().live_objects) out.push_back(ref(p));
    return out;
}

}  // namespace recording_gpu

// ---- The GPU layer ---------------------------------------------------------------------

namespace gpu_stub {

using recording_gpu::Lookup;
using recording_gpu::describe;
using recording_gpu::record;
using recording_gpu::ref;
using Obj = recording_gpu::Obj;
using H = recording_gpu::H;

namespace wgpu {

// Logged even when already released; only the tracking removal is skipped then.
void TextureView::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

void ShaderModule::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

void CommandBuffer::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

void ComputePassEncoder::setPipeline(ComputePipeline pipeline) const noexcept {
    record(ref(ptr) + ".setPipeline(" + ref(pipeline.ptr) + ")");
}

// Dynamic offsets print as a list, "[]" when there are none.
void ComputePassEncoder::setBindGroup(std::uint32_t group_index, BindGroup group,
                                      std::span<const std::uint32_t> dynamic_offsets) const noexcept {
    record(ref(ptr) + ".setBindGroup(" + recording_gpu::num(group_index) + ", " + ref(group.ptr) + ", " +
           recording_gpu::offsets(dynamic_offsets) + ")");
}

void ComputePassEncoder::dispatchWorkgroups(std::uint32_t workgroup_count_x, std::uint32_t workgroup_count_y,
                                            std::uint32_t workgroup_count_z) const noexcept {
    record(ref(ptr) + ".dispatchWorkgroups(" + recording_gpu::num(workgroup_count_x) + ", " +
           recording_gpu::num(workgroup_count_y) + ", " + recording_gpu::num(workgroup_count_z) + ")");
}

void ComputePassEncoder::end() const noexcept { record(ref(ptr) + ".end()"); }

void ComputePassEncoder::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

void RenderPassEncoder::setPipeline(RenderPipeline pipeline) const noexcept {
    record(ref(ptr) + ".setPipeline(" + ref(pipeline.ptr) + ")");
}

void RenderPassEncoder::setBindGroup(std::uint32_t group_index, BindGroup group,
                                     std::span<const std::uint32_t> dynamic_offsets) const noexcept {
    record(ref(ptr) + ".setBindGroup(" + recording_gpu::num(group_index) + ", " + ref(group.ptr) + ", " +
           recording_gpu::offsets(dynamic_offsets) + ")");
}

// Offset and size are printed as given, with no check against the buffer's recorded size.
void RenderPassEncoder::setVertexBuffer(std::uint32_t slot, Buffer buffer, std::uint64_t offset,
                                        std::uint64_t size) const noexcept {
    record(ref(ptr) + ".setVertexBuffer(" + recording_gpu::num(slot) + ", " + ref(buffer.ptr) + ", " +
           recording_gpu::num(offset) + ", " + recording_gpu::num(size) + ")");
}

void RenderPassEncoder::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                             std::uint32_t first_instance) const noexcept {
    record(ref(ptr) + ".draw(" + recording_gpu::num(vertex_count) + ", " + recording_gpu::num(instance_count) + ", " +
           recording_gpu::num(first_vertex) + ", " + recording_gpu::num(first_instance) + ")");
}

void RenderPassEncoder::end() const noexcept { record(ref(ptr) + ".end()"); }

void RenderPassEncoder::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

// The pass is made before the line is written so the line can show its number; a null descriptor
// prints "null".
ComputePassEncoder CommandEncoder::beginComputePass(const ComputePassDescriptor* desc) const noexcept {
    const ComputePassEncoder pass{recording_gpu::newObject(Obj::compute_pass)};
    record(ref(ptr) + ".beginComputePass(" + recording_gpu::describeOptional(desc) + ") -> " + ref(pass.ptr));
    return pass;
}

// Takes the descriptor by reference, so it is always described in full.
RenderPassEncoder CommandEncoder::beginRenderPass(const RenderPassDescriptor& desc) const noexcept {
    const RenderPassEncoder pass{recording_gpu::newObject(Obj::render_pass)};
    record(ref(ptr) + ".beginRenderPass(" + describe(desc) + ") -> " + ref(pass.ptr));
    return pass;
}

// The command buffer is tracked and stays in liveObjects until its own release is made; finishing
// does not release the encoder.
CommandBuffer CommandEncoder::finish(const CommandBufferDescriptor* desc) const noexcept {
    const CommandBuffer cmd{recording_gpu::newObject(Obj::command_buffer)};
    record(ref(ptr) + ".finish(" + recording_gpu::describeOptional(desc) + ") -> " + ref(cmd.ptr));
    return cmd;
}

void CommandEncoder::release() const noexcept {
    record(ref(ptr) + ".release()");
    recording_gpu::released(ptr);
}

CommandEncoder Device::createCommandEncoder(const CommandEncoderDescriptor* desc) const noexcept {
    const CommandEncoder encoder{recording_gpu::newObject(Obj::command_encoder)};
    record(ref(ptr) + ".createCommandEncoder(" + recording_gpu::describeOptional(desc) + ") -> " + ref(encoder.ptr));
    return encoder;
}

// Copies the bytes, so tests can inspect them after the caller's buffer is gone; the log line
// shows only the count.
void Queue::writeBufferBytes(Buffer buffer, std::uint64_t offset, std::span<const std::byte> bytes) const noexcept {
    record(ref(ptr) + ".writeBuffer(" + ref(buffer.ptr) + ", " + recording_gpu::num(offset) + ", " +
           recording_gpu::bytes(bytes.size()) + ")");
    recording_gpu::state().writes.push_back({.queue = ref(ptr),
                                             .buffer = ref(buffer.ptr),
                                             .offset = offset,
                                             .bytes = std::vector<std::byte>(bytes.begin(), bytes.end())});
}

// Each call makes a new tracked view, so each one needs its own release to leave liveObjects
// empty.
TextureView SwapChain::getCurrentTextureView() const noexcept {
    const TextureView view{recording_gpu::newObject(Obj::swapchain_view)};
    record(ref(ptr) + ".getCurrentTextureView() -> " + ref(view.ptr));
    return view;
}

}  // namespace wgpu

// Allocation failure is logged and passed on as the error; otherwise the setup flags decide which
// of device, queue and swapchain are set, and the width and height go to both the swap chain
// descriptor and its dimensions.
base::Result<GraphicsContext*> GraphicsContext::createContext(base::Allocator allocator) noexcept {
    auto created = allocator.create<GraphicsContext>();
    if (!created) {
        record("create() -> OutOfMemory");
        return base::propagate(created);
    }
    const recording_gpu::ContextSetup& setup = recording_gpu::state().context_setup;
    GraphicsContext& ctx = **created;
    // Context-owned, so not among the objects a caller must release.
    if (setup.device) ctx.device = {recording_gpu::newObject(Obj::device, false)};
    if (setup.queue) ctx.queue = {recording_gpu::newObject(Obj::queue, false)};
    if (setup.swapchain) ctx.swapchain = {recording_gpu::newObject(Obj::swapchain, false)};
    ctx.swapchain_descriptor.width = setup.width;
    ctx.swapchain_descriptor.height = setup.height;
    ctx.swapchain_dimensions = {.width = setup.width, .height = setup.height};
    record("create() -> ok");
    return created;
}

// deinit runs before the memory goes back, so its log line follows "destroy()"; the same allocator
// must free what createContext allocated.
void GraphicsContext::destroy(GraphicsContext* context, base::Allocator allocator) noexcept {
    record("destroy()");
    context->deinit();
    allocator.destroy(context);
}

void GraphicsContext::deinit() noexcept {
    record("deinit()");
    // Every object behind a handle goes with the context.
    for (auto& slots : recording_gpu::state().live_handles) std::fill(slots.begin(), slots.end(), false);
}

// Takes the oldest queued size, writes it to swapchain_descriptor only, leaving
// swapchain_dimensions as set at creation, and reports a resize; with nothing queued it reports
// normal execution.
GraphicsContext::PresentResult GraphicsContext::present() noexcept {
    auto& resizes = recording_gpu::state().resizes;
    PresentResult result = PresentResult::normal_execution;
    if (!resizes.empty()) {
        swapchain_descriptor.width = resizes.front().first;
        swapchain_descriptor.height = resizes.front().second;
        resizes.pop_front();
        result = PresentResult::swap_chain_resized;
    }
    record("present() -> " + recording_gpu::name(result));
    return result;
}

// The handle is taken before the line is written so the line can end with it.
BindGroupLayoutHandle GraphicsContext::createBindGroupLayout(std::span<const wgpu::BindGroupLayoutEntry> entries) noexcept {
    const BindGroupLayoutHandle h{recording_gpu::newHandle(H::bind_group_layout)};
    record("createBindGroupLayout(" +
           recording_gpu::list(entries, [](const wgpu::BindGroupLayoutEntry& e) { return describe(e); }) + ") -> " +
           recording_gpu::describeHandle(h));
    return h;
}

// Layout handles are only printed, not checked for being live.
PipelineLayoutHandle GraphicsContext::createPipelineLayout(std::span<const BindGroupLayoutHandle> bgl_handles) noexcept {
    const PipelineLayoutHandle h{recording_gpu::newHandle(H::pipeline_layout)};
    record("createPipelineLayout(" +
           recording_gpu::list(bgl_handles, [](BindGroupLayoutHandle b) { return recording_gpu::describeHandle(b); }) +
           ") -> " + recording_gpu::describeHandle(h));
    return h;
}

ComputePipelineHandle GraphicsContext::createComputePipeline(PipelineLayoutHandle layout,
                                                             const wgpu::ComputePipelineDescriptor& desc) noexcept {
    // Each create yields the next index of its kind, from 0 after reset.
    const ComputePipelineHandle h{recording_gpu::newHandle(H::compute_pipeline)};
    record("createComputePipeline(" + recording_gpu::describeHandle(layout) + ", " + describe(desc) + ") -> " +
           recording_gpu::describeHandle(h));
    return h;
}

RenderPipelineHandle GraphicsContext::createRenderPipeline(PipelineLayoutHandle layout,
                                                           const wgpu::RenderPipelineDescriptor& desc) noexcept {
    const RenderPipelineHandle h{recording_gpu::newHandle(H::render_pipeline)};
    record("createRenderPipeline(" + recording_gpu::describeHandle(layout) + ", " + describe(desc) + ") -> " +
           recording_gpu::describeHandle(h));
    return h;
}

BufferHandle GraphicsContext::createBuffer(const wgpu::BufferDescriptor& desc) noexcept {
    const BufferHandle h{recording_gpu::newHandle(H::buffer)};
    // Pushed with the handle so buffers stays aligned with buffer handle indices.
    recording_gpu::state().buffers.push_back({.size = desc.size, .usage = desc.usage});
    record("createBuffer(" + describe(desc) + ") -> " + recording_gpu::describeHandle(h));
    return h;
}

BindGroupHandle GraphicsContext::createBindGroup(BindGroupLayoutHandle layout,
                                                 std::span<const BindGroupEntryInfo> entries) noexcept {
    // Entry handles are logged as given, with no check that they are live.
    const BindGroupHandle h{recording_gpu::newHandle(H::bind_group)};
    record("createBindGroup(" + recording_gpu::describeHandle(layout) + ", " +
           recording_gpu::list(entries, [](const BindGroupEntryInfo& e) { return describe(e); }) + ") -> " +
           recording_gpu::describeHandle(h));
    return h;
}

TextureHandle GraphicsContext::createTexture(const wgpu::TextureDescriptor& desc) noexcept {
    const TextureHandle h{recording_gpu::newHandle(H::texture)};
    record("createTexture(" + describe(desc) + ") -> " + recording_gpu::describeHandle(h));
    return h;
}

TextureViewHandle GraphicsContext::createTextureView(TextureHandle texture,
                                                     const wgpu::TextureViewDescriptor& desc) noexcept {
    // The source texture is logged but not checked, and releasing it does not release this view.
    const TextureViewHandle h{recording_gpu::newHandle(H::texture_view)};
    record("createTextureView(" + recording_gpu::describeHandle(texture) + ", " + describe(desc) + ") -> " +
           recording_gpu::describeHandle(h));
    return h;
}

// On success the pointer carries the handle's index, so buffer handle 3 gives "buffer#3".
wgpu::Buffer GraphicsContext::lookupResource(BufferHandle handle) const noexcept {
    return recording_gpu::lookup<wgpu::Buffer>(Lookup::buffer, H::buffer, Obj::buffer, handle.index);
}

wgpu::ComputePipeline GraphicsContext::lookupResource(ComputePipelineHandle handle) const noexcept {
    return recording_gpu::lookup<wgpu::ComputePipeline>(Lookup::compute_pipeline, H::compute_pipeline,
                                                        Obj::compute_pipeline, handle.index);
}

wgpu::BindGroup GraphicsContext::lookupResource(BindGroupHandle handle) const noexcept {
    return recording_gpu::lookup<wgpu::BindGroup>(Lookup::bind_group, H::bind_group, Obj::bind_group, handle.index);
}

wgpu::RenderPipeline GraphicsContext::lookupResource(RenderPipelineHandle handle) const noexcept {
    return recording_gpu::lookup<wgpu::RenderPipeline>(Lookup::render_pipeline, H::render_pipeline,
                                                       Obj::render_pipeline, handle.index);
}

wgpu::TextureView GraphicsContext::lookupResource(TextureViewHandle handle) const noexcept {
    return recording_gpu::lookup<wgpu::TextureView>(Lookup::texture_view, H::texture_view, Obj::texture_view,
                                                    handle.index);
}

std::optional<BufferResourceInfo> GraphicsContext::lookupResourceInfo(BufferHandle handle) const noexcept {
    const recording_gpu::State& s = recording_gpu::state();
    std::optional<BufferResourceInfo> info;
    // Uses buffer_info failures, counted apart from plain buffer look-ups; liveness is checked
    // before buffers is indexed.
    if (!recording_gpu::lookupFails(Lookup::buffer_info, handle.index) && recording_gpu::isLive(H::buffer, handle.index)) {
        const recording_gpu::BufferState& b = s.buffers[handle.index];
        info = BufferResourceInfo{
            .gpuobj = s.dropped_gpuobj.contains(handle.index) ? wgpu::Buffer{}
                                                              : wgpu::Buffer{recording_gpu::encode(Obj::buffer, handle.index)},
            .size = b.size,
            .usage = b.usage,
        };
    }
    record("lookupResourceInfo(" + recording_gpu::describeHandle(handle) + ") -> " + (info ? describe(*info) : "null"));
    return info;
}

// Logged even for handles never made or already released; the slot is only cleared.
void GraphicsContext::releaseResource(BindGroupLayoutHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::bind_group_layout, handle.index);
}
void GraphicsContext::releaseResource(PipelineLayoutHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::pipeline_layout, handle.index);
}
void GraphicsContext::releaseResource(ComputePipelineHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::compute_pipeline, handle.index);
}
void GraphicsContext::releaseResource(RenderPipelineHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::render_pipeline, handle.index);
}
void GraphicsContext::releaseResource(BufferHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::buffer, handle.index);
}
void GraphicsContext::releaseResource(BindGroupHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::bind_group, handle.index);
}
void GraphicsContext::releaseResource(TextureHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::texture, handle.index);
}
void GraphicsContext::releaseResource(TextureViewHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::texture_view, handle.index);
}
// Sampler slots are never created by newHandle, so releaseHandle finds none and only the log line
// remains.
void GraphicsContext::releaseResource(SamplerHandle handle) noexcept {
    record("releaseResource(" + recording_gpu::describeHandle(handle) + ")");
    recording_gpu::releaseHandle(H::sampler, handle.index);
}

// Submitting releases nothing: submitted command buffers stay in liveObjects until their own
// release.
void GraphicsContext::submit(std::span<const wgpu::CommandBuffer> commands) noexcept {
    record("submit(" + recording_gpu::list(commands, [](wgpu::CommandBuffer c) { return ref(c.ptr); }) + ")");
}

wgpu::ShaderModule createWgslShaderModule(wgpu::Device device, std::string_view code, std::string_view label) noexcept {
    const wgpu::ShaderModule sm{recording_gpu::newObject(Obj::shader_module)};
    // The log keeps only the code's size and the label; the full source goes to shader_modules.
    record("createWgslShaderModule(" + ref(device.ptr) + ", " + recording_gpu::bytes(code.size()) + ", \"" +
           std::string(label) + "\") -> " + ref(sm.ptr));
    recording_gpu::state().shader_modules.push_back(
        {.module = ref(sm.ptr), .code = std::string(code), .label = std::string(label)});
    return sm;
}

}  // namespace gpu_stub

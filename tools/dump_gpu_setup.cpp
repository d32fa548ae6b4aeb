// Builds the viewer's GPU set-up on the recording GPU layer, as the runtime
// does, and writes what the runtime handed to the layer as JSON: every
// layout, pipeline, buffer, bind group, the depth texture and its view, and
// the calls of one frame and one distance dispatch. The WebGPU checks in
// tests/gpu build their descriptors from this file, so they validate the
// runtime's own values rather than copies of them.
//
// Values come from the layer's log lines, parsed back from their canonical
// rendering: records become objects with their fields in order, lists
// arrays, enumeration members and object references strings ("buffer#9"),
// flag sets numbers. Objects kept by VornGpuContext carry the name of the
// field that holds their handle.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/allocator.hpp"
#include "base/error.hpp"
#include "fakes/recording_gpu.hpp"
#include "stubs/gpu_stub.hpp"
#include "vorn_gpu_rt.hpp"
#include "write_file.hpp"

namespace {

// Both limits go to VornGpuContext::init and are echoed into the JSON as max_points and
// max_transforms.
constexpr std::uint32_t MAX_POINTS = 100000;
constexpr std::uint32_t MAX_TRANSFORMS = 10000;
// Vertex and instance counts of the single recorded frame, written into frame.n_vertices and
// frame.n_instances.
constexpr std::uint32_t FRAME_VERTICES = 1000;
constexpr std::uint32_t FRAME_INSTANCES = 1;
// Point count of the single distance dispatch, written as dispatch.n_points.
constexpr std::uint32_t DISPATCH_POINTS = 1000;

// Every parsing step returns either its value or a message naming what it expected, the column and
// the whole line.
template <class T>
using Parsed = std::expected<T, std::string>;

// ---- Values -------------------------------------------------------------------

struct Value {
    // kind decides which of text, fields and items holds the value; the others stay empty.
    enum class Kind : std::uint8_t { null, boolean, number, string, object, array };

    Kind kind = Kind::null;
    std::string text;  // boolean and number as JSON spells them; string contents
    // A vector of pairs rather than a map keeps members in insertion order, which is the log's
    // field order, and keeps duplicate keys.
    std::vector<std::pair<std::string, Value>> fields;
    std::vector<Value> items;

    // number stores the decimal rendering, so a flag set read as 0x88 is written as 136.
    static Value string(std::string s) { return {.kind = Kind::string, .text = std::move(s), .fields = {}, .items = {}}; }
    static Value number(std::uint64_t n) {
        return {.kind = Kind::number, .text = std::to_string(n), .fields = {}, .items = {}};
    }
    static Value object() { return {.kind = Kind::object, .text = {}, .fields = {}, .items = {}}; }
    static Value array() { return {.kind = Kind::array, .text = {}, .fields = {}, .items = {}}; }

    // Returns *this so that adds can be chained; keys are not checked for duplicates.
    Value& add(std::string key, Value value) {
        fields.emplace_back(std::move(key), std::move(value));
        return *this;
    }
};

// JSON's number grammar; the log's floats ("0.02", "-0", "1e-05") fit it,
// "inf" and "nan" do not and stay strings.
bool isJsonNumber(std::string_view s) {
    std::size_t i = 0;
    // digits advances i over a run of decimal digits and reports whether it consumed any.
    auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    // A leading zero stands alone: for "01" the zero is consumed, '1' is left over, and the final
    // check fails.
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    // A fraction needs at least one digit, so "1." is rejected.
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    // Exponent with an optional sign: "1e-05" consumes 1, e, -, then 05 and passes.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Any leftover character rejects the token; "inf" fails at once because it starts with no
    // digit.
    return i == s.size();
}

// The canonical rendering of the recording layer, read back.
class LineParser {
public:
    // Holds only a view, so the line must outlive the parser.
    explicit LineParser(std::string_view line) : line_(line) {}

    // Dispatches on the first character; any other character starts a bare scalar.
    Parsed<Value> value() {
        if (atEnd()) return fail("a value");
        switch (line_[pos_]) {
            case '{': return record();
            case '[': return list();
            case '"': return quoted();
            case '<': return payload();
            default: return scalar();
        }
    }

    // Consumes the token only when it matches, so callers can try alternatives in turn.
    bool take(std::string_view token) {
        if (line_.substr(pos_).starts_with(token)) {
            pos_ += token.size();
            return true;
        }
        return false;
    }

    // The text up to (not including) `stop`, which is consumed.
    Parsed<std::string> until(char stop) {
        // If stop is absent, pos_ stays where it was and the error names the missing character.
        const std::size_t end = line_.find(stop, pos_);
        if (end == std::string_view::npos) return fail(std::string("'") + stop + "'");
        std::string out(line_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return out;
    }

    bool atEnd() const { return pos_ >= line_.size(); }

    // The column is 1-based: a failure at pos_ 0 reports column 1.
    std::unexpected<std::string> fail(std::string_view wanted) const {
        return std::unexpected("expected " + std::string(wanted) + " at column " + std::to_string(pos_ + 1) +
                               " of: " + std::string(line_));
    }

private:
    // A record is "{key=value key=value}": keys are letters, digits and '_', followed by '=', with
    // a single space between members.
    Parsed<Value> record() {
        ++pos_;
        Value out = Value::object();
        if (take("}")) return out;
        while (true) {
            const std::size_t start = pos_;
            while (!atEnd() && (std::isalnum(static_cast<unsigned char>(line_[pos_])) || line_[pos_] == '_')) ++pos_;
            if (pos_ == start || !take("=")) return fail("field=value");
            // pos_ has already moved past '=': for "{a=1}", start is 1 and pos_ is 3, so the key
            // is substr(1, 1), which is "a".
            std::string key(line_.substr(start, pos_ - start - 1));
            auto v = value();
            if (!v) return v;
            out.add(std::move(key), std::move(*v));
            if (take("}")) return out;
            if (!take(" ")) return fail("' ' or '}'");
        }
    }

    // Items are separated by ", " and closed by ']'; an empty list is "[]".
    Parsed<Value> list() {
        ++pos_;
        Value out = Value::array();
        if (take("]")) return out;
        while (true) {
            auto v = value();
            if (!v) return v;
            out.items.push_back(std::move(*v));
            if (take("]")) return out;
            if (!take(", ")) return fail("', ' or ']'");
        }
    }

    // Texts are rendered without escapes: a label holding '"' cannot be
    // told apart, and the runtime's labels hold none.
    Parsed<Value> quoted() {
        ++pos_;
        auto text = until('"');
        if (!text) return std::unexpected(text.error());
        return Value::string(std::move(*text));
    }

    // "<N bytes>": code and payloads appear by size only.
    Parsed<Value> payload() {
        // "<128 bytes>" gives inner "128 bytes"; from_chars reads 128, the rest must be exactly "
        // bytes", and the result is the object {"byte_count": 128}.
        ++pos_;
        auto inner = until('>');
        if (!inner) return std::unexpected(inner.error());
        std::uint64_t n = 0;
        const std::string_view s = *inner;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        if (r.ec != std::errc{} || std::string_view(r.ptr, s.data() + s.size()) != " bytes") {
            return fail("<N bytes>");
        }
        Value out = Value::object();
        out.add("byte_count", Value::number(n));
        return out;
    }

    Parsed<Value> scalar() {
        const std::size_t start = pos_;
        while (!atEnd() && std::string_view(" ,]})").find(line_[pos_]) == std::string_view::npos) ++pos_;
        const std::string_view s = line_.substr(start, pos_ - start);
        if (s.empty()) return fail("a value");
        // A default Value has kind null.
        if (s == "null") return Value{};
        if (s == "true" || s == "false") {
            return Value{.kind = Value::Kind::boolean, .text = std::string(s), .fields = {}, .items = {}};
        }
        // A hex token is read as a flag set and stored in decimal: "0x88" becomes 136.
        if (s.starts_with("0x")) {
            std::uint64_t bits = 0;
            const auto r = std::from_chars(s.data() + 2, s.data() + s.size(), bits, 16);
            if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return fail("a flag set");
            return Value::number(bits);
        }
        // Decimal tokens keep their own text, so floats such as "1e-05" are not reformatted.
        if (isJsonNumber(s)) {
            return Value{.kind = Value::Kind::number, .text = std::string(s), .fields = {}, .items = {}};
        }
        // Everything else, including enumeration members, references such as "buffer#9", and "inf"
        // or "nan", becomes a string.
        return Value::string(std::string(s));
    }

    std::string_view line_;
    std::size_t pos_ = 0;
};

// ---- Calls --------------------------------------------------------------------

struct Call {
    // The callee text before its last '.'; for "a.b.end" this is "a.b".
    std::optional<std::string> object;  // absent for context operations
    std::string op;
    std::vector<std::pair<std::string, Value>> args;
    // A default Value, which is null.
    Value result;  // null when the call returns nothing
};

// Parameter names as the GPU layer's header declares them; both pass
// encoders share their setPipeline and setBindGroup names.
const std::map<std::string_view, std::vector<std::string_view>>& parameterNames() {
    // Built on first use; parseCall takes both the argument count and the argument names from it,
    // and rejects any operation not listed.
    static const std::map<std::string_view, std::vector<std::string_view>> names = {
        {"create", {}},
        {"destroy", {}},
        {"deinit", {}},
        {"present", {}},
        {"createBindGroupLayout", {"entries"}},
        {"createPipelineLayout", {"bgl_handles"}},
        {"createComputePipeline", {"layout", "desc"}},
        {"createRenderPipeline", {"layout", "desc"}},
        {"createBuffer", {"desc"}},
        {"createBindGroup", {"layout", "entries"}},
        {"createTexture", {"desc"}},
        {"createTextureView", {"texture", "desc"}},
        {"lookupResource", {"handle"}},
        {"lookupResourceInfo", {"handle"}},
        {"releaseResource", {"handle"}},
        {"submit", {"commands"}},
        {"createWgslShaderModule", {"device", "code", "label"}},
        {"createCommandEncoder", {"desc"}},
        {"writeBuffer", {"buffer", "offset", "data"}},
        {"getCurrentTextureView", {}},
        {"beginComputePass", {"desc"}},
        {"beginRenderPass", {"desc"}},
        {"finish", {"desc"}},
        {"setPipeline", {"pipeline"}},
        {"setBindGroup", {"group_index", "group", "dynamic_offsets"}},
        {"dispatchWorkgroups", {"workgroup_count_x", "workgroup_count_y", "workgroup_count_z"}},
        {"setVertexBuffer", {"slot", "buffer", "offset", "size"}},
        {"draw", {"vertex_count", "instance_count", "first_vertex", "first_instance"}},
        {"end", {}},
        {"release", {}},
    };
    return names;
}

// op(args) -> result  or  object.op(args) -> result, " -> " only when the
// call returns something.
Parsed<Call> parseCall(std::string_view line) {
    LineParser p(line);
    // The callee is everything up to the first '('.
    auto callee = p.until('(');
    if (!callee) return std::unexpected(callee.error());
    Call call;
    // rfind splits at the last dot, so a dotted object name stays whole.
    if (const std::size_t dot = callee->rfind('.'); dot != std::string::npos) {
        call.object = callee->substr(0, dot);
        call.op = callee->substr(dot + 1);
    } else {
        call.op = *callee;
    }
    const auto names = parameterNames().find(call.op);
    if (names == parameterNames().end()) {
        return std::unexpected("unknown operation " + call.op + " in: " + std::string(line));
    }
    std::vector<Value> values;
    // "op()" has no arguments; otherwise values separated by ", " are read until ')'.
    if (!p.take(")")) {
        while (true) {
            auto v = p.value();
            if (!v) return std::unexpected(v.error());
            values.push_back(std::move(*v));
            if (p.take(")")) break;
            if (!p.take(", ")) return p.fail("', ' or ')'");
        }
    }
    // The count must match the declared names, for example "draw takes 4 arguments, the log has
    // 3".
    if (values.size() != names->second.size()) {
        return std::unexpected(call.op + " takes " + std::to_string(names->second.size()) + " arguments, the log has " +
                               std::to_string(values.size()) + ": " + std::string(line));
    }
    // Each value is paired with its declared name by position.
    for (std::size_t k = 0; k < values.size(); ++k) {
        call.args.emplace_back(std::string(names->second[k]), std::move(values[k]));
    }
    // A result follows only after " -> "; without it the result stays null.
    if (p.take(" -> ")) {
        auto r = p.value();
        if (!r) return std::unexpected(r.error());
        call.result = std::move(*r);
    }
    // Any trailing text rejects the line.
    if (!p.atEnd()) return p.fail("the end of the line");
    return call;
}

// The first line that fails to parse stops the whole list, and its error quotes that line.
Parsed<std::vector<Call>> parseCalls(std::span<const std::string> log) {
    std::vector<Call> calls;
    for (const std::string& line : log) {
        auto call = parseCall(line);
        if (!call) return std::unexpected(call.error());
        calls.push_back(std::move(*call));
    }
    return calls;
}

// A missing name returns a shared null Value, so the JSON gets null instead of an error.
const Value& arg(const Call& call, std::string_view name) {
    for (const auto& [key, value] : call.args) {
        if (key == name) return value;
    }
    static const Value absent;
    return absent;
}

// Written as {"object", "op", "args", "result"}, with object null for context operations and args
// as an object in declared parameter order.
Value callJson(const Call& call) {
    Value args = Value::object();
    for (const auto& [key, value] : call.args) args.add(key, value);
    Value out = Value::object();
    out.add("object", call.object ? Value::string(*call.object) : Value{});
    out.add("op", Value::string(call.op));
    out.add("args", std::move(args));
    out.add("result", call.result);
    return out;
}

// ---- Names of the runtime's objects ---------------------------------------------

using Names = std::map<std::string, std::string>;

// Keys are "kind#index", the form in which the log writes references; if two fields share a kind
// and an index, the later assignment wins.
Names fieldNames(const vorn_gpu_rt::VornGpuContext& c) {
    Names names;
    auto name = [&](std::string_view kind, std::uint32_t index, std::string field) {
        names[std::string(kind) + "#" + std::to_string(index)] = std::move(field);
    };
    name("bind_group_layout", c.fs_distance_bgl.index, "fs_distance_bgl");
    name("bind_group_layout", c.pgl_action_bgl.index, "pgl_action_bgl");
    name("bind_group_layout", c.geodesic_rk4_bgl.index, "geodesic_rk4_bgl");
    name("bind_group_layout", c.idempotent_newton_bgl.index, "idempotent_newton_bgl");
    name("bind_group_layout", c.render_bgl.index, "render_bgl");
    name("pipeline_layout", c.fs_distance_pl.index, "fs_distance_pl");
    name("pipeline_layout", c.pgl_action_pl.index, "pgl_action_pl");
    name("pipeline_layout", c.geodesic_rk4_pl.index, "geodesic_rk4_pl");
    name("pipeline_layout", c.idempotent_newton_pl.index, "idempotent_newton_pl");
    name("pipeline_layout", c.render_pl.index, "render_pl");
    name("compute_pipeline", c.fs_distance_pipeline.index, "fs_distance_pipeline");
    name("compute_pipeline", c.pgl_action_pipeline.index, "pgl_action_pipeline");
    name("compute_pipeline", c.geodesic_rk4_pipeline.index, "geodesic_rk4_pipeline");
    name("compute_pipeline", c.idempotent_newton_pipeline.index, "idempotent_newton_pipeline");
    name("render_pipeline", c.render_pipeline.index, "render_pipeline");
    name("texture", c.depth_texture.index, "depth_texture");
    name("texture_view", c.depth_texture_view.index, "depth_texture_view");
    name("buffer", c.positions_buffer.index, "positions_buffer");
    name("buffer", c.distances_buffer.index, "distances_buffer");
    name("buffer", c.reference_buffer.index, "reference_buffer");
    name("buffer", c.transforms_buffer.index, "transforms_buffer");
    name("buffer", c.transform_result_buffer.index, "transform_result_buffer");
    name("buffer", c.geodesic_in_buffer.index, "geodesic_in_buffer");
    name("buffer", c.geodesic_out_buffer.index, "geodesic_out_buffer");
    name("buffer", c.geodesic_params_buffer.index, "geodesic_params_buffer");
    name("buffer", c.mvp_buffer.index, "mvp_buffer");
    name("buffer", c.vertex_buffer.index, "vertex_buffer");
    name("bind_group", c.fs_distance_bg.index, "fs_distance_bg");
    name("bind_group", c.pgl_action_bg.index, "pgl_action_bg");
    name("bind_group", c.geodesic_rk4_bg.index, "geodesic_rk4_bg");
    name("bind_group", c.idempotent_newton_bg.index, "idempotent_newton_bg");
    return names;
}

// ---- The set-up ---------------------------------------------------------------------

struct Sections {
    // Each section starts as an empty array, so a kind that init never creates still appears as
    // [].
    Value bind_group_layouts = Value::array();
    Value pipeline_layouts = Value::array();
    Value compute_pipelines = Value::array();
    Value render_pipelines = Value::array();
    Value buffers = Value::array();
    Value bind_groups = Value::array();
    Value textures = Value::array();
    Value texture_views = Value::array();
};

// What init created, one entry per create call, in creation order.
Parsed<Sections> createdObjects(const std::vector<Call>& calls, const Names& names) {
    Sections s;
    for (const Call& call : calls) {
        // Skips "create", shader modules (taken from the recording layer's records instead) and
        // any call made on an object, such as a device's createCommandEncoder, leaving only the
        // context's resource creates.
        if (!call.op.starts_with("create") || call.op == "create" || call.op == "createWgslShaderModule" ||
            call.object) {
            continue;
        }
        // A resource create must return a reference string such as "buffer#9"; anything else
        // aborts the dump.
        if (call.result.kind != Value::Kind::string) {
            return std::unexpected(call.op + " returned no handle");
        }
        Value entry = Value::object();
        entry.add("handle", call.result);
        const auto name = names.find(call.result.text);
        // name is null when no field of the context holds that handle.
        entry.add("name", name == names.end() ? Value{} : Value::string(name->second));
        Value* section = nullptr;
        if (call.op == "createBindGroupLayout") {
            entry.add("entries", arg(call, "entries"));
            section = &s.bind_group_layouts;
        } else if (call.op == "createPipelineLayout") {
            // The log's parameter name bgl_handles is written out as bind_group_layouts.
            entry.add("bind_group_layouts", arg(call, "bgl_handles"));
            section = &s.pipeline_layouts;
        } else if (call.op == "createComputePipeline" || call.op == "createRenderPipeline") {
            entry.add("layout", arg(call, "layout"));
            entry.add("descriptor", arg(call, "desc"));
            section = call.op == "createComputePipeline" ? &s.compute_pipelines : &s.render_pipelines;
        } else if (call.op == "createBuffer") {
            entry.add("descriptor", arg(call, "desc"));
            section = &s.buffers;
        } else if (call.op == "createBindGroup") {
            entry.add("layout", arg(call, "layout"));
            entry.add("entries", arg(call, "entries"));
            section = &s.bind_groups;
        } else if (call.op == "createTexture") {
            entry.add("descriptor", arg(call, "desc"));
            section = &s.textures;
        } else if (call.op == "createTextureView") {
            entry.add("texture", arg(call, "texture"));
            entry.add("descriptor", arg(call, "desc"));
            section = &s.texture_views;
        } else {
            // A create with no section here aborts the dump instead of being left out.
            return std::unexpected("no section for " + call.op);
        }
        section->items.push_back(std::move(entry));
    }
    return s;
}

// Taken from the recording layer's own records, because log lines show code only by its size.
Value shaderModules() {
    Value out = Value::array();
    for (const recording_gpu::ShaderModuleRecord& m : recording_gpu::shaderModules()) {
        Value entry = Value::object();
        entry.add("module", Value::string(m.module));
        entry.add("label", Value::string(m.label));
        entry.add("code", Value::string(m.code));
        out.items.push_back(std::move(entry));
    }
    return out;
}

Value callsJson(const std::vector<Call>& calls) {
    Value out = Value::array();
    for (const Call& call : calls) out.items.push_back(callJson(call));
    return out;
}

// leaked holds the result of gpa.deinit; main refuses to write output when it is true.
struct Run {
    Value json;
    bool leaked = false;
};

Parsed<Run> buildSetup() {
    // Every allocation of the run goes through gpa, so its deinit at the end can report leaks.
    base::GeneralPurposeAllocator gpa;
    const base::Allocator allocator = gpa.allocator();
    // Clears recorded state before the run, so the log and the module records hold only this run.
    recording_gpu::reset();

    struct NoWindow {};
    // NoWindow is an empty provider; the headless create needs none.
    auto gctx = gpu_stub::GraphicsContext::create(allocator, NoWindow{});
    if (!gctx) return std::unexpected("GraphicsContext::create failed: " + std::string(base::name(gctx.error())));
    // Discards create's own lines, so init_log holds only what init records.
    recording_gpu::takeLog();

    auto ctx = vorn_gpu_rt::VornGpuContext::init(allocator, *gctx, MAX_POINTS, MAX_TRANSFORMS);
    if (!ctx) {
        // On init failure the context is destroyed before returning, so nothing is left allocated.
        gpu_stub::GraphicsContext::destroy(*gctx, allocator);
        return std::unexpected("VornGpuContext::init failed: " + std::string(base::name(ctx.error())));
    }
    vorn_gpu_rt::VornGpuContext& c = **ctx;
    const std::vector<std::string> init_log = recording_gpu::takeLog();
    // describe renders the swapchain descriptor in the same canonical form as the log, and it is
    // parsed back as a single value; its error is checked later, after teardown.
    auto swapchain = LineParser(recording_gpu::describe(c.gctx->swapchain_descriptor)).value();
    // Each takeLog after a step cuts the log, so each list holds only that step's calls.
    c.renderFrame(FRAME_VERTICES, FRAME_INSTANCES);
    const std::vector<std::string> frame_log = recording_gpu::takeLog();
    c.dispatchFSDistance(DISPATCH_POINTS);
    const std::vector<std::string> dispatch_log = recording_gpu::takeLog();
    // Names and modules are read while c and the recorder still hold them, before deinit and
    // reset.
    const Names names = fieldNames(c);
    Value modules = shaderModules();
    c.deinit(allocator);
    recording_gpu::reset();
    // Called only after deinit and reset; it reports true if anything allocated through gpa
    // remains.
    const bool leaked = gpa.deinit();

    // Parse errors are reported only now, after teardown has already run on every path.
    if (!swapchain) return std::unexpected(swapchain.error());
    auto init_calls = parseCalls(init_log);
    if (!init_calls) return std::unexpected(init_calls.error());
    auto frame_calls = parseCalls(frame_log);
    if (!frame_calls) return std::unexpected(frame_calls.error());
    auto dispatch_calls = parseCalls(dispatch_log);
    if (!dispatch_calls) return std::unexpected(dispatch_calls.error());
    auto sections = createdObjects(*init_calls, names);
    if (!sections) return std::unexpected(sections.error());

    Value frame = Value::object();
    frame.add("n_vertices", Value::number(FRAME_VERTICES));
    frame.add("n_instances", Value::number(FRAME_INSTANCES));
    frame.add("calls", callsJson(*frame_calls));
    Value dispatch = Value::object();
    dispatch.add("n_points", Value::number(DISPATCH_POINTS));
    dispatch.add("calls", callsJson(*dispatch_calls));

    // Objects keep insertion order, so these adds fix the key order of the output file.
    Value out = Value::object();
    out.add("max_points", Value::number(MAX_POINTS));
    out.add("max_transforms", Value::number(MAX_TRANSFORMS));
    out.add("swapchain", std::move(*swapchain));
    out.add("shader_modules", std::move(modules));
    out.add("bind_group_layouts", std::move(sections->bind_group_layouts));
    out.add("pipeline_layouts", std::move(sections->pipeline_layouts));
    out.add("compute_pipelines", std::move(sections->compute_pipelines));
    out.add("render_pipelines", std::move(sections->render_pipelines));
    out.add("buffers", std::move(sections->buffers));
    out.add("bind_groups", std::move(sections->bind_groups));
    out.add("textures", std::move(sections->textures));
    out.add("texture_views", std::move(sections->texture_views));
    out.add("frame", std::move(frame));
    out.add("dispatch", std::move(dispatch));
    return Run{.json = std::move(out), .leaked = leaked};
}

// ---- JSON text -------------------------------------------------------------------

void appendString(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    // The 8-byte buffer holds the six escape characters plus the terminator.
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Single-line rendering, with ", " between members and ": " after each key.
void appendCompact(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::null: out += "null"; break;
        case Value::Kind::boolean:
        // Booleans and numbers print their stored text unchanged.
        case Value::Kind::number: out += v.text; break;
        case Value::Kind::string: appendString(out, v.text); break;
        case Value::Kind::object:
            out += '{';
            for (std::size_t k = 0; k < v.fields.size(); ++k) {
                if (k > 0) out += ", ";
                appendString(out, v.fields[k].first);
                out += ": ";
                appendCompact(out, v.fields[k].second);
            }
            out += '}';
            break;
        case Value::Kind::array:
            out += '[';
            for (std::size_t k = 0; k < v.items.size(); ++k) {
                if (k > 0) out += ", ";
                appendCompact(out, v.items[k]);
            }
            out += ']';
            break;
    }
}

// One line where it fits, else one member per line.
void appendPretty(std::string& out, const Value& v, std::size_t indent) {
    // Each value is rendered compactly first and kept on one line if the indent plus its length is
    // at most 100; at indent 4, a 96-character value fits and a 97-character one is split.
    constexpr std::size_t WIDTH = 100;
    std::string compact;
    appendCompact(compact, v);
    const bool nested = v.kind == Value::Kind::object || v.kind == Value::Kind::array;
    // Scalars and empty containers always stay on one line, even past the width.
    const bool empty = v.fields.empty() && v.items.empty();
    if (!nested || empty || indent + compact.size() <= WIDTH) {
        out += compact;
        return;
    }
    // Members go one per line, two spaces deeper, and each is laid out by the same rule.
    const std::string pad(indent + 2, ' ');
    const bool object = v.kind == Value::Kind::object;
    out += object ? "{\n" : "[\n";
    const std::size_t n = object ? v.fields.size() : v.items.size();
    for (std::size_t k = 0; k < n; ++k) {
        out += pad;
        if (object) {
            appendString(out, v.fields[k].first);
            out += ": ";
        }
        appendPretty(out, object ? v.fields[k].second : v.items[k], indent + 2);
        // A comma follows every member but the last.
        out += k + 1 < n ? ",\n" : "\n";
    }
    out += std::string(indent, ' ');
    out += object ? '}' : ']';
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one non-empty output path is required; otherwise usage is printed and the exit code
    // is 2.
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: vorn_dump_gpu_setup <output.json>\n");
        return 2;
    }
    auto run = buildSetup();
    // Exit code 1 and no file written when the build fails or memory was left allocated.
    if (!run) {
        std::fprintf(stderr, "vorn_dump_gpu_setup: %s\n", run.error().c_str());
        return 1;
    }
    if (run->leaked) {
        std::fprintf(stderr, "vorn_dump_gpu_setup: the runtime left memory allocated\n");
        return 1;
    }
    std::string text;
    appendPretty(text, run->json, 0);
    text += '\n';
    // A trailing newline ends the file, and writeFile's result decides between exit codes 0 and 1.
    return tools::writeFile("vorn_dump_gpu_setup", argv[1], text) ? 0 : 1;
}

// The WGSL texts as bytes: how the pieces are stored and how the module texts
// are joined from them. Whether they compile and compute is checked on a real
// WebGPU implementation in tests/gpu.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_gpu.hpp"
#include "vorn_gpu_rt.hpp"

namespace {

// One named WGSL text together with the byte count of the array that stores it, so view() can drop
// exactly the terminating zero.
struct Piece {
    const char* name;
    const char* text;
    std::size_t stored_size;  // sizeof the array, zero byte included
};

// sizeof is taken of the named array itself, so stored_size counts every stored byte; #name gives
// the label for SCOPED_TRACE.
#define VORN_PIECE(ns, name) Piece{#name, ns::name, sizeof(ns::name)}

// Every piece is listed here; the last one comes from vorn_gpu_rt and the rest from vorn_gpu.
const Piece kPieces[] = {
    VORN_PIECE(vorn_gpu, wgsl_hom_vec4),
    VORN_PIECE(vorn_gpu, wgsl_pgl4),
    VORN_PIECE(vorn_gpu, wgsl_geodesic_state),
    VORN_PIECE(vorn_gpu, wgsl_fs_distance_batch),
    VORN_PIECE(vorn_gpu, wgsl_pgl_action_batch),
    VORN_PIECE(vorn_gpu, wgsl_geodesic_rk4_step),
    VORN_PIECE(vorn_gpu, wgsl_idempotent_newton),
    VORN_PIECE(vorn_gpu, wgsl_dehomogenize_vertex),
    VORN_PIECE(vorn_gpu_rt, wgsl_vorn_fragment),
};

#undef VORN_PIECE

// The length is the stored size minus one, so the view covers every byte before the final zero,
// including any embedded zero, which the test below looks for.
std::string_view view(const Piece& piece) { return {piece.text, piece.stored_size - 1}; }

TEST(WgslPieces, HaveNoOuterLineFeedsAndOneTrailingZero) {
    for (const Piece& piece : kPieces) {
        SCOPED_TRACE(piece.name);
        const std::string_view text = view(piece);
        // Asserted first because front() and back() on an empty view are undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), '\n');
        EXPECT_NE(text.back(), '\n');
        EXPECT_EQ(piece.text[piece.stored_size - 1], '\0');
        // With no earlier zero, a reader that stops at the first zero sees the same text as the
        // view.
        EXPECT_EQ(text.find('\0'), std::string_view::npos);
    }
}

// Position of the declaration of `item` (struct, function or module-scope
// variable), or npos.
std::size_t declarationOf(std::string_view text, const std::string& item) {
    // Matches "struct X", "fn X", "var X" or "var<...> X"; \b stops X from matching a longer name
    // that starts with it. The item is put in unescaped, so it must be a plain identifier.
    const std::regex decl("(struct|fn) " + item + "\\b|var(<[^>]*>)? " + item + "\\b");
    // match_results over string_view iterators, since std::smatch works only on std::string
    // iterators.
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(text.begin(), text.end(), match, decl)) {
        return std::string_view::npos;
    }
    // The offset of the match from text.begin(), which is the start of the keyword, not of the
    // name.
    return static_cast<std::size_t>(match.position(0));
}

TEST(WgslPieces, DeclareTheirItemsOnceAndInOrder) {
    struct Case {
        const char* piece;
        std::string_view text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"wgsl_hom_vec4", vorn_gpu::wgsl_hom_vec4, {"HomVec4"}},
        {"wgsl_pgl4", vorn_gpu::wgsl_pgl4, {"PGL4"}},
        {"wgsl_geodesic_state", vorn_gpu::wgsl_geodesic_state, {"GeodesicState"}},
        {"wgsl_fs_distance_batch",
         vorn_gpu::wgsl_fs_distance_batch,
         {"positions", "distances", "reference", "hom_dot", "hom_norm", "fs_distance_batch"}},
        {"wgsl_pgl_action_batch",
         vorn_gpu::wgsl_pgl_action_batch,
         {"input_points", "output_points", "transform", "pgl_action_batch"}},
        {"wgsl_geodesic_rk4_step",
         vorn_gpu::wgsl_geodesic_rk4_step,
         {"states_in", "states_out", "params", "RK4Params", "geodesic_rhs", "add_state", "scale_state",
          "geodesic_rk4_step"}},
        {"wgsl_idempotent_newton",
         vorn_gpu::wgsl_idempotent_newton,
         {"matrices", "mat_mul_get", "idempotent_newton_step"}},
        {"wgsl_dehomogenize_vertex",
         vorn_gpu::wgsl_dehomogenize_vertex,
         {"VertexInput", "VertexOutput", "mvp", "abs_f", "dehomogenize", "dehomogenize_vertex"}},
        {"wgsl_vorn_fragment", vorn_gpu_rt::wgsl_vorn_fragment, {"vorn_fragment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        // Each item's declaration may not come before the previous item's, so each list must
        // follow the order of the text.
        std::size_t previous = 0;
        for (const std::string& item : c.items) {
            SCOPED_TRACE(item);
            const std::size_t at = declarationOf(c.text, item);
            ASSERT_NE(at, std::string_view::npos);
            EXPECT_GE(at, previous);
            // The search restarts one byte after the keyword's first character, which rules out
            // the first match; any later hit is a second declaration.
            EXPECT_EQ(declarationOf(c.text.substr(at + 1), item), std::string_view::npos) << "declared twice";
            previous = at;
        }
    }
}

// The module's accessor together with the pieces its text is expected to be joined from, in order.
struct Module {
    const char* name;
    std::string_view (*get)() noexcept;
    std::vector<std::string_view> pieces;
};

// The Newton module has a single piece, so its text has nothing to join.
const Module kModules[] = {
    {"wgslFsDistanceModule", vorn_gpu_rt::wgslFsDistanceModule,
     {vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_fs_distance_batch}},
    {"wgslPglActionModule", vorn_gpu_rt::wgslPglActionModule,
     {vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_pgl4, vorn_gpu::wgsl_pgl_action_batch}},
    {"wgslGeodesicRK4Module", vorn_gpu_rt::wgslGeodesicRK4Module,
     {vorn_gpu::wgsl_geodesic_state, vorn_gpu::wgsl_geodesic_rk4_step}},
    {"wgslIdempotentNewtonModule", vorn_gpu_rt::wgslIdempotentNewtonModule, {vorn_gpu::wgsl_idempotent_newton}},
    {"wgslDehomogenizeModule", vorn_gpu_rt::wgslDehomogenizeModule,
     {vorn_gpu::wgsl_hom_vec4, vorn_gpu::wgsl_dehomogenize_vertex}},
};

TEST(WgslModules, AreTheirPiecesJoinedByOneLineFeed) {
    for (const Module& module : kModules) {
        SCOPED_TRACE(module.name);
        std::string expected;
        std::size_t piece_bytes = 0;
        for (std::string_view piece : module.pieces) {
            // Line feeds go only between pieces, never before the first or after the last.
            if (!expected.empty()) {
                expected += '\n';
            }
            expected += piece;
            piece_bytes += piece.size();
        }
        const std::string_view text = module.get();
        EXPECT_EQ(text, expected);
        // n pieces need n - 1 line feeds; for example, the three PGL-action pieces are joined with
        // two.
        EXPECT_EQ(text.size(), piece_bytes + module.pieces.size() - 1);
        // Reads the byte just past the view, so the module text must be stored with a trailing
        // zero for use as a C string.
        EXPECT_EQ(text.data()[text.size()], '\0');
    }
}

TEST(WgslModules, AreOneStoredTextPerModule) {
    for (const Module& module : kModules) {
        SCOPED_TRACE(module.name);
        const std::string_view first = module.get();
        const std::string_view second = module.get();
        // Two calls return the same pointer, so the joined text is built and stored once rather
        // than made again on each call.
        EXPECT_EQ(first.data(), second.data());
        EXPECT_EQ(first.size(), second.size());
    }
    const std::string_view newton = vorn_gpu_rt::wgslIdempotentNewtonModule();
    // A one-piece module returns the piece's own storage rather than a copy.
    EXPECT_EQ(newton.data(), vorn_gpu::wgsl_idempotent_newton);
    EXPECT_EQ(newton.size(), sizeof(vorn_gpu::wgsl_idempotent_newton) - 1);
}

}  // namespace

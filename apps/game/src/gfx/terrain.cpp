// The terrain pipelines, its chunk boxes, the sun's shadow fit, frustum
// culling of the chunks and their drawing.
#include "hm/app/gfx/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/core/assert.hpp"

namespace hm::app {
namespace {


// Builds the ground's render pipelines, sorts its chunks by what they need, and draws them. A
// chunk is a run of consecutive vertices, and its index k ties together its box, its ground kind,
// its visibility byte and its slice of the vertex buffer, so these lists must keep one order.
// Visibility flows from a matrix through frustum_planes and cull_terrain_chunks to bytes that the
// draw functions read. For shadows, fit_sun_shadow yields a lookup matrix, shadow_texels_seen
// turns camera views into a texel rectangle through such a lookup, and shadow_texels_view turns a
// rectangle back into a matrix that planes can be taken from.
gfx::Vec3 normalise_or_keep(gfx::Vec3 v) {
    const float len = gfx::length(v);
    return len > 0.0f ? v * (1.0f / len) : v;
}

// A matrix from its four rows.
gfx::Mat4 from_rows(const gfx::Vec4& r0, const gfx::Vec4& r1, const gfx::Vec4& r2, const gfx::Vec4& r3) {
    gfx::Mat4 m;
    const gfx::Vec4 rows[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r) {
        // Storage runs column by column: element (r, c) sits at c * 4 + r, so the w of row 1 lands
        // at index 13.
        m.m[static_cast<std::size_t>(0 * 4 + r)] = rows[r].x;
        m.m[static_cast<std::size_t>(1 * 4 + r)] = rows[r].y;
        m.m[static_cast<std::size_t>(2 * 4 + r)] = rows[r].z;
        m.m[static_cast<std::size_t>(3 * 4 + r)] = rows[r].w;
    }
    return m;
}

gfx::Vec4 row(const gfx::Mat4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; }

// Draws chunk k of the uploaded terrain t, its pipeline and bind groups set.
void draw_chunk(gfx::RenderPass& pass, const GpuTerrain& t, std::uint32_t k) {
    // Widened to 64 bits before the product, which could otherwise wrap at 32 bits on a large map.
    const std::uint64_t offset = std::uint64_t{k} * kChunkVertexBytes;
    HM_ASSERT(offset + kChunkVertexBytes <= t.vertices.size(), "every terrain chunk lies inside the vertex buffer");
    pass.set_vertex_buffer(0, t.vertices, offset, kChunkVertexBytes);
    // The chunks share one index list. Binding the vertex buffer at the chunk's offset makes the
    // indices count from its first vertex, which is why 16 bits are enough for them.
    pass.draw_indexed(t.index_count, 1, 0, 0, 0);
}

// The variant bit of the scene pass's ground pipelines, next to the GroundKind bits.
constexpr std::uint8_t kUnclipped = 4;

}  // namespace

// One descriptor is changed step by step and reused for the full pipeline, its variants and the
// depth pipeline, so a field set for one carries over to the next unless it is set again.
TerrainPipelines create_terrain_pipelines(gfx::Device& device, const gfx::BindGroupLayout& globals_layout,
                                          std::uint32_t samples, std::int32_t shader_detail) {
    TerrainPipelines t;
    const auto texture = [](std::uint32_t sampler) {
        gfx::TextureBindingLayout l;
        // The number is the binding of the sampler the texture is paired with. build_terrain puts
        // a repeating sampler at 5 for the four ground textures and a clamping one at 6 for the
        // transition map.
        l.sampler = sampler;
        return l;
    };
    const auto fs = gfx::ShaderStage::Fragment;
    t.material_layout = device.create_bind_group_layout({"terrain material",
                                                         {{0, fs, texture(5)},
                                                          {1, fs, texture(5)},
                                                          {2, fs, texture(5)},
                                                          {3, fs, texture(5)},
                                                          {4, fs, texture(6)},
                                                          {5, fs, gfx::SamplerBindingLayout{}},
                                                          {6, fs, gfx::SamplerBindingLayout{}}}});
    auto module = device.create_shader_module({"terrain", world_shader_source("terrain", shader_detail)});
    auto layout = device.create_pipeline_layout({"terrain", {globals_layout, t.material_layout}});
    // The attributes take 8, 4 and 4 bytes at offsets 0, 8 and 12, so the stride must be at least
    // 16 and the code that writes the vertex bytes must keep this layout.
    const gfx::VertexBufferLayout vertex{static_cast<std::uint64_t>(terrain::kTerrainVertexBytes),
                                         gfx::VertexStepMode::Vertex,
                                         {{gfx::VertexFormat::Sint16x4, 0, 0},
                                          {gfx::VertexFormat::Sint16x2, 8, 1},
                                          {gfx::VertexFormat::Unorm8x4, 12, 2}}};

    gfx::RenderPipelineDescriptor d;
    d.label = "terrain";
    d.layout = layout;
    d.vertex = {module, "vs_main", {vertex}};
    d.primitive.front_face = gfx::FrontFace::Ccw;
    gfx::DepthStencilState ds;
    ds.format = gfx::TextureFormat::Depth24PlusStencil8;
    ds.depth_write_enabled = true;
    ds.depth_compare = gfx::CompareFunction::Less;
    d.depth_stencil = ds;
    d.multisample = {samples, ~0ull, false};
    d.fragment = gfx::FragmentState{module, "fs_main", {{gfx::TextureFormat::Rgba8Unorm, std::nullopt, gfx::ColorWrites::All}}};
    t.terrain = device.create_render_pipeline(d);

    // The variants: by GroundKind, and without the reflection's clip for the
    // scene pass, whose ground never clips (a shader that may discard keeps
    // a software rasterizer from testing depth before it shades).
    for (std::uint8_t kind = 1; kind < 8; ++kind) {
        std::string source = world_shader_source("terrain", shader_detail);
        // The defines go in front of the source so that they hold for the whole of it. Kind 7 gets
        // all three; kind 0 is the full pipeline made above, so the loop starts at 1. Kinds 1 to 3
        // fill lighter[0] to lighter[2] and kinds 4 to 7 fill unclipped[0] to unclipped[3], the
        // slots draw_ground picks from.
        if (kind & GroundNoRock) source.insert(0, "#define HM_GROUND_NO_ROCK\n");
        if (kind & GroundNoSnow) source.insert(0, "#define HM_GROUND_NO_SNOW\n");
        if (kind & kUnclipped) source.insert(0, "#define HM_NO_CLIP\n");
        const auto variant = device.create_shader_module({"terrain", source});
        d.vertex.module = variant;
        d.fragment->module = variant;
        (kind & kUnclipped ? t.unclipped[kind & ~kUnclipped] : t.lighter[kind - 1u]) = device.create_render_pipeline(d);
    }
    // Back to the plain module, or the depth pipeline would take its vertex stage from the last
    // variant.
    d.vertex.module = module;

    d.label = "terrain depth";
    d.primitive.cull_mode = gfx::Face::Back;
    ds.format = gfx::TextureFormat::Depth32Float;
    ds.depth_compare = gfx::CompareFunction::LessEqual;
    // The descriptor holds its own copy of the state, so the changes to ds count only once it is
    // assigned again.
    d.depth_stencil = ds;
    d.multisample = {1, ~0ull, false};
    // Depth alone is written: without a fragment stage there is no colour target either.
    d.fragment.reset();
    t.depth = device.create_render_pipeline(d);
    return t;
}

// Each box holds the least x, y and z, then the greatest. The vertices are cut into runs of n, the
// last of which may be shorter; n of 0 gives no boxes, as the loop would never advance.
std::vector<ChunkBounds> terrain_chunk_bounds(std::span<const terrain::TerrainVertex> vertices, std::size_t n) {
    std::vector<ChunkBounds> out;
    if (n == 0) return out;
    constexpr float kMax = std::numeric_limits<float>::max();
    for (std::size_t first = 0; first < vertices.size(); first += n) {
        // Starts inside out, so the first vertex sets both ends. A run holds at least one vertex,
        // so no box stays this way.
        ChunkBounds b{kMax, kMax, kMax, -kMax, -kMax, -kMax};
        const std::size_t last = std::min(vertices.size(), first + n);
        for (std::size_t i = first; i < last; ++i) {
            const auto& v = vertices[i];
            // Heights are stored in 1/256 units: 512 becomes 2.0.
            const float p[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.height) / 256.0f};
            for (int a = 0; a < 3; ++a) {
                b[static_cast<std::size_t>(a)] = std::min(b[static_cast<std::size_t>(a)], p[a]);
                b[static_cast<std::size_t>(a + 3)] = std::max(b[static_cast<std::size_t>(a + 3)], p[a]);
            }
        }
        out.push_back(b);
    }
    return out;
}

// Finds, for each chunk, which of rock and snow the transition map leaves out of the rectangle its
// vertices span, so that a cheaper shader can draw it. It errs toward the full shader: a layer
// counts as absent only when no texel in the widened rectangle holds any of it.
std::vector<std::uint8_t> ground_chunk_kinds(std::span<const terrain::TerrainVertex> vertices, std::size_t n,
                                             std::span<const std::uint8_t> transition, std::uint32_t t) {
    std::vector<std::uint8_t> out;
    if (n == 0) return out;
    // Rounded up to count a short last run: 10 vertices at n = 4 make 3 chunks.
    const std::size_t chunks = (vertices.size() + n - 1) / n;
    // transition_texture replaces a map of the wrong size with a neutral texel that has no rock
    // and no snow, so both layers can be left out everywhere.
    if (t == 0 || transition.size() != std::size_t{t} * t * 4) {
        return std::vector<std::uint8_t>(chunks, GroundNoRock | GroundNoSnow);
    }
    out.reserve(chunks);
    // The texels a filtered sample between two map coordinates may read:
    // the two around each end, with one more each side for the rounding of
    // the interpolated coordinate.
    const auto texels = [t](std::uint16_t lo, std::uint16_t hi) {
        // A coordinate of 16384 spans the whole map. With t = 256, 8192 gives texel 128 and a
        // range of 126 to 130, while 16384 gives 256, which the clamp brings back to 255.
        const auto at = [t](std::uint16_t c) { return static_cast<std::int64_t>(std::uint64_t{c} * t / 16384); };
        const std::int64_t last = static_cast<std::int64_t>(t) - 1;
        return std::pair{std::clamp<std::int64_t>(at(lo) - 2, 0, last), std::clamp<std::int64_t>(at(hi) + 2, 0, last)};
    };
    for (std::size_t first = 0; first < vertices.size(); first += n) {
        const std::size_t last = std::min(vertices.size(), first + n);
        std::uint16_t u0 = 0xFFFF, u1 = 0, v0 = 0xFFFF, v1 = 0;
        for (std::size_t i = first; i < last; ++i) {
            u0 = std::min(u0, vertices[i].u);
            u1 = std::max(u1, vertices[i].u);
            v0 = std::min(v0, vertices[i].v);
            v1 = std::max(v1, vertices[i].v);
        }
        const auto [x0, x1] = texels(u0, u1);
        const auto [y0, y1] = texels(v0, v1);
        // Past the map's edge (more than the 16-bit coordinate the shader
        // reads, too) the rectangle says nothing: such a chunk is drawn in full.
        bool rock = u1 > 16384 || v1 > 16384, snow = rock;
        for (std::int64_t y = y0; y <= y1 && !(rock && snow); ++y) {
            for (std::int64_t x = x0; x <= x1; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * t + static_cast<std::size_t>(x)) * 4;
                // Texels are stored blue, green, red, alpha: byte 1 tells of rock and byte 3 of
                // snow. Any value but zero keeps the layer, as even a faint one would show.
                rock = rock || transition[i + 1] != 0;
                snow = snow || transition[i + 3] != 0;
            }
        }
        // The bits mark what is missing, so a chunk with both layers gets 0 and the full shader.
        out.push_back(static_cast<std::uint8_t>((rock ? 0 : GroundNoRock) | (snow ? 0 : GroundNoSnow)));
    }
    return out;
}

// Fits a square orthographic box around eight points of the camera's view: their mean is its
// centre and the farthest of them sets its size. The result holds two matrices for the same box,
// pass for drawing into the map and lookup for reading it, which must stay in step with each
// other.
ShadowFit fit_sun_shadow(const CameraGlobals& camera, std::uint32_t map_size) {
    using gfx::Vec3;
    const Vec3 E = camera.eye, R = camera.right, F = camera.forward, U = camera.up;
    const float nc = camera.near;
    const float a = std::tan(camera.h_fov * 0.5f * kRadiansPerDegree), b = std::tan(camera.v_fov * 0.5f * kRadiansPerDegree);
    // In the camera's own axes: x to the right, y forward, z up.
    const Vec3 corners[4] = {{-nc * a, nc, nc * b}, {nc * a, nc, nc * b}, {-nc * a, nc, -nc * b}, {nc * a, nc, -nc * b}};
    // Turns a direction only; the eye is added where a point is needed.
    const auto to_world = [&](Vec3 v) { return R * v.x + F * v.y + U * v.z; };

    // The near corners and where their rays meet the ground (z = -2), or
    // their far points 1000 units out kept between heights -2 and 15.
    Vec3 points[8];
    for (int i = 0; i < 4; ++i) {
        const Vec3 v = corners[i];
        const float len = gfx::length(v);
        const Vec3 d = len > 0.0f ? v * (1.0f / len) : v;
        const Vec3 D = to_world(d);
        const Vec3 Vw = to_world(v);
        // The distance along the unit ray to the plane z = -2. From an eye at height 10 with D.z =
        // -0.5 it is -12 / -0.5 = 24; a ray that climbs from there gives a negative t and falls
        // back to the near corner.
        const float t = (-2.0f - E.z) / D.z;
        const Vec3 A = t > 0.0f ? E + D * t : E + Vw;
        const Vec3 v_far = v + d * 1000.0f;
        Vec3 B;
        // The far point lies 1000 units past the near corner. A ground hit closer than that makes
        // B the same point as A, which then counts twice in the mean.
        if (t > 0.0f && gfx::length(v - v_far) > t) {
            B = E + D * t;
        } else {
            B = E + to_world(v_far);
            // Without the clamp, rays over the horizon would lift the far points by hundreds of
            // units and swell the box.
            B.z = std::clamp(B.z, -2.0f, 15.0f);
        }
        points[2 * i] = A;
        points[2 * i + 1] = B;
    }

    const Vec3 L = normalise_or_keep(camera.lighting.sun_dir);
    Vec3 W{0, 0, 1};
    // With the sun almost along z, the cross product with z would all but vanish and leave no
    // usable side axis, so a y axis takes its place beyond 0.999.
    if (L.z > 0.999f) W = {0, -1, 0};
    if (L.z < -0.999f) W = {0, 1, 0};
    const Vec3 X = normalise_or_keep(gfx::cross(L, W));
    const Vec3 Y = normalise_or_keep(gfx::cross(X, L));
    const Vec3 Z = L;

    Vec3 sum{};
    for (const auto& p : points) sum = sum + p;
    const Vec3 K = sum * 0.125f;
    float r2 = 0.0f;
    for (const auto& p : points) r2 = std::max(r2, gfx::dot(p - K, p - K));
    const float r = std::sqrt(std::max(r2, 0.0f));

    // Looking toward the horizon shrinks the box; a shot level with it would
    // leave no box at all, so it keeps a smallest side.
    const float extent = std::max(2.0f * r * std::sqrt(std::abs(F.z)), kMinShadowExtent);

    // The light's eye, snapped to whole texels so that shadows hold still
    // while the camera moves.
    Vec3 P = K - L * 128.0f;
    // The world size of one shadow texel: a box of 64 units on a 2048 map gives 1/32.
    const float s = extent / static_cast<float>(map_size);
    const float qx = gfx::dot(P, X), qy = gfx::dot(P, Y), qz = gfx::dot(P, Z);
    // Drops the part of a texel along each light axis and builds the point again from the three.
    // At s = 0.25 a coordinate of 10.1 becomes 10.0, and -10.1 becomes -10.0, since fmod keeps the
    // sign.
    P = X * (qx - std::fmod(qx, s)) + Y * (qy - std::fmod(qy, s)) + Z * (qz - std::fmod(qz, s));

    const float k = 2.0f / extent;
    // Each row gives a point's coordinate along one light axis, measured from the snapped eye; the
    // matrices below scale these same rows.
    const gfx::Vec4 rx{X.x, X.y, X.z, -gfx::dot(X, P)};
    const gfx::Vec4 ry{Y.x, Y.y, Y.z, -gfx::dot(Y, P)};
    const gfx::Vec4 rz{Z.x, Z.y, Z.z, -gfx::dot(Z, P)};
    const gfx::Vec4 rw{0, 0, 0, 1};
    // Depth covers view depths 1 to 256; the centre lies at 128.
    const gfx::Vec4 depth = (rz + gfx::Vec4{0, 0, 0, -1.0f}) * (1.0f / 255.0f);
    // Needs a map of more than 2 texels a side, as 2 makes the divisor zero. A size of 1026 gives
    // 1/1024.
    const float half_texel = 1.0f / (static_cast<float>(map_size) - 2.0f);

    ShadowFit fit;
    // Maps the box to 0..1 with v running down: a point half an extent up gets -0.5 + 0.5 = 0, the
    // top row.
    fit.lookup = from_rows(rx * (0.5f * k) + gfx::Vec4{0, 0, 0, 0.5f}, ry * (-0.5f * k) + gfx::Vec4{0, 0, 0, 0.5f}, depth, rw);
    // Maps the box to clip space, -1 to 1, moved slightly right and down, which is toward higher
    // texels on both axes.
    fit.pass = from_rows(rx * k + gfx::Vec4{0, 0, 0, half_texel}, ry * k + gfx::Vec4{0, 0, 0, -half_texel}, depth, rw);
    fit.right = X;
    fit.forward = L;
    fit.up = Y;
    fit.eye = P;
    fit.extent = extent;
    return fit;
}

namespace {

// The inverse of m, in double precision; none when m is singular.
std::optional<std::array<double, 16>> inverted_matrix(const gfx::Mat4& m) {
    // Gauss-Jordan elimination with partial pivoting on [m | I], row-major.
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r][c] = m.at(r, c);
        a[r][4 + r] = 1.0;
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        }
        // Written as a negated comparison so that a NaN pivot also counts as singular.
        if (!(std::abs(a[pivot][c]) > 1e-30)) return std::nullopt;
        std::swap(a[c], a[pivot]);
        // Kept apart, since the division overwrites a[c][c] on the way; f below is kept for the
        // same reason.
        const double d = a[c][c];
        for (double& v : a[c]) v /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(r * 4 + c)] = a[r][4 + c];
    }
    // Tiny pivots or huge entries can still overflow, and callers rely on finite numbers.
    if (!std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    return out;
}

struct Point {
    double x, y, z;
};

// The corners of a view's frustum in the world (clip x and y at -1 or 1,
// depth 0 or 1): corner i has x at bit 0, y at bit 1 and depth at bit 2.
std::optional<std::array<Point, 8>> frustum_corners(const gfx::Mat4& view_proj) {
    const auto inv = inverted_matrix(view_proj);
    if (!inv) return std::nullopt;
    std::array<Point, 8> out{};
    for (int i = 0; i < 8; ++i) {
        const double clip[4] = {(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : 0.0, 1.0};
        double w[4] = {};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) w[r] += (*inv)[static_cast<std::size_t>(r * 4 + c)] * clip[c];
        }
        // A corner with w of zero lies at infinity, as with an endless far plane, and a negative
        // or NaN w gives no usable point either. The caller then falls back to the whole map.
        if (!(w[3] > 0.0)) return std::nullopt;
        out[static_cast<std::size_t>(i)] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
    }
    return out;
}

}  // namespace

// Bounds the shadow texels that the views can read for points between heights low and high.
// Whenever it cannot bound them, it answers with the whole map: too large a rectangle costs work,
// too small a one would lose shadows.
TexelRect shadow_texels_seen(std::span<const gfx::Mat4> views, const gfx::Mat4& lookup, std::uint32_t map_size,
                                float low, float high) {
    const TexelRect whole{0, 0, map_size, map_size};
    // The negated test also catches a NaN height.
    if (map_size == 0 || !(low <= high)) return whole;
    // The part of each frustum between the two heights is a convex body:
    // its corners are the frustum's corners between them and the points
    // where the frustum's edges cross them; its shadow coordinates lie
    // between theirs.
    double u0 = std::numeric_limits<double>::infinity(), u1 = -u0, v0 = u0, v1 = -u0;
    const auto add = [&](const Point& p) {
        // There is no divide by w, so the lookup's last row must be 0, 0, 0, 1, as fit_sun_shadow
        // makes it.
        const double u = lookup.at(0, 0) * p.x + lookup.at(0, 1) * p.y + lookup.at(0, 2) * p.z + lookup.at(0, 3);
        const double v = lookup.at(1, 0) * p.x + lookup.at(1, 1) * p.y + lookup.at(1, 2) * p.z + lookup.at(1, 3);
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    };
    for (const gfx::Mat4& view : views) {
        const auto corners = frustum_corners(view);
        if (!corners) return whole;
        for (const Point& c : *corners) {
            if (c.z >= low && c.z <= high) add(c);
        }
        for (int i = 0; i < 8; ++i) {
            for (const int bit : {1, 2, 4}) {
                // Goes only from a clear bit to a set one, so each of the twelve edges comes up
                // once: corner 5 has just bit 2 clear and gives the edge to corner 7.
                if ((i & bit) != 0) continue;
                const Point& a = (*corners)[static_cast<std::size_t>(i)];
                const Point& b = (*corners)[static_cast<std::size_t>(i | bit)];
                for (const double h : {double{low}, double{high}}) {
                    // Both ends on one side means no crossing. A level edge would divide by zero,
                    // and its ends were already added above if they lie between the heights.
                    if ((a.z - h) * (b.z - h) > 0.0 || a.z == b.z) continue;
                    // For an edge from height 20 down to -4 and h = 2, t is -18 / -24 = 0.75.
                    const double t = (h - a.z) / (b.z - a.z);
                    add({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, h});
                }
            }
        }
    }
    // The bounds are still infinite when there are no views or no frustum reaches the height
    // range.
    if (!(u0 <= u1) || !(v0 <= v1)) return whole;
    // A lookup off the map reads its edge; the widest filter reads a texel
    // each side of the lookup's own.
    const double n = map_size;
    const auto texel = [n](double c) { return std::clamp(std::floor(c * n), 0.0, n - 1.0); };
    // Two texels before the lookup's own and, below, two after it with an exclusive end. On a 1024
    // map, 0.25 to 0.5 starts at 254 and ends at 515, a width of 261. The clamp in texel keeps the
    // rectangle at least one texel wide even for lookups off the map.
    const auto first = [&](double c) { return static_cast<std::uint32_t>(std::max(texel(c) - 2.0, 0.0)); };
    const auto end = [&](double c) { return static_cast<std::uint32_t>(std::min(texel(c) + 3.0, n)); };
    const std::uint32_t x = first(u0), y = first(v0);
    return {x, y, end(u1) - x, end(v1) - y};
}

// Rescales the lookup so that the rectangle, grown by two texels a side, fills -1 to 1 on both
// axes. Depth stays 0 to 1, so frustum_planes can take this matrix like a camera's.
gfx::Mat4 shadow_texels_view(const gfx::Mat4& lookup, std::uint32_t map_size, const TexelRect& texels) {
    const float n = static_cast<float>(std::max(map_size, 1u));
    const auto axis = [&](int r, std::uint32_t first, std::uint32_t count) {
        const float lo = (static_cast<float>(first) - 2.0f) / n;
        // Texels 254 to 514 of 1024 give 252/1024 to 517/1024. The margin also keeps half above
        // zero for an empty rectangle.
        const float hi = (static_cast<float>(first + count) + 2.0f) / n;
        const float centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
        const gfx::Vec4 lookup_row = row(lookup, r);
        return (lookup_row + gfx::Vec4{0, 0, 0, -centre}) * (1.0f / half);
    };
    return from_rows(axis(0, texels.x, texels.width), axis(1, texels.y, texels.height), row(lookup, 2), row(lookup, 3));
}

// Narrows a view to a rectangle of its target, grown by one pixel a side, so that culling with the
// result keeps only what can touch those pixels.
gfx::Mat4 texels_view(const gfx::Mat4& view_proj, std::uint32_t width, std::uint32_t height, const TexelRect& texels) {
    // Clip x runs from -1 at the target's left edge to 1 at its right, clip
    // y from 1 at its top row to -1 at its bottom.
    const auto axis = [&](int r, std::uint32_t first, std::uint32_t count, std::uint32_t size, float sign) {
        const float n = static_cast<float>(std::max(size, 1u));
        // Pixel 100 of a target 800 wide gives 2 * 99 / 800 - 1 = -0.7525. For y the sign turns
        // the order round, so a lies above b and half takes the absolute value.
        const float a = sign * (2.0f * (static_cast<float>(first) - 1.0f) / n - 1.0f);
        const float b = sign * (2.0f * (static_cast<float>(first + count) + 1.0f) / n - 1.0f);
        const float centre = (a + b) * 0.5f, half = std::abs(b - a) * 0.5f;
        // The centre is scaled by the w row because the view may be a perspective one: after the
        // divide by w this is (x - centre) / half.
        return (row(view_proj, r) + row(view_proj, 3) * -centre) * (1.0f / half);
    };
    return from_rows(axis(0, texels.x, texels.width, width, 1.0f), axis(1, texels.y, texels.height, height, -1.0f),
                     row(view_proj, 2), row(view_proj, 3));
}

// Takes the six planes from the rows of a matrix whose clip depth runs from 0 to w. Their normals
// point inward, so a point inside gives zero or more for each of them.
std::array<Plane, 6> frustum_planes(const gfx::Mat4& m) {
    const gfx::Vec4 m0 = row(m, 0), m1 = row(m, 1), m2 = row(m, 2), m3 = row(m, 3);
    // These are x >= -w, x <= w, the same two for y, then z >= 0 and z <= w; depth starts at 0, so
    // the near plane is the third row alone.
    const gfx::Vec4 raw[6] = {m3 + m0, m3 + (-m0), m3 + m1, m3 + (-m1), m2, m3 + (-m2)};
    std::array<Plane, 6> out{};
    for (int i = 0; i < 6; ++i) {
        gfx::Vec4 p = raw[i];
        const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Unit normals make the fourth number a distance in world units, which the fixed tolerance
        // in box_in_frustum relies on.
        if (len > 0.0f) p = p * (1.0f / len);
        out[static_cast<std::size_t>(i)] = {p.x, p.y, p.z, p.w};
    }
    return out;
}

// Rejects a box only when it lies wholly behind a single plane. A box outside near a corner of the
// frustum may pass, which costs a draw but never drops visible ground.
bool box_in_frustum(const ChunkBounds& b, const std::array<Plane, 6>& planes) {
    for (const auto& p : planes) {
        // Picks the corner farthest along the plane's normal: if that one is behind the plane, so
        // is the rest of the box.
        const float x = p[0] >= 0 ? b[3] : b[0];
        const float y = p[1] >= 0 ? b[4] : b[1];
        const float z = p[2] >= 0 ? b[5] : b[2];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < -0.01f) return false;
    }
    return true;
}

std::vector<std::uint8_t> cull_terrain_chunks(std::span<const ChunkBounds> bounds, const std::array<Plane, 6>& planes,
                                              std::optional<float> min_height) {
    std::vector<std::uint8_t> out;
    out.reserve(bounds.size());
    for (const auto& b : bounds) {
        // b[5] is the box's top, so a chunk goes only when all of it lies below the limit. Without
        // a limit, height plays no part.
        const bool low = min_height && b[5] < *min_height - 0.001f;
        out.push_back(!low && box_in_frustum(b, planes) ? 1 : 0);
    }
    return out;
}

// Draws with one pipeline for all chunks. A slot of kNoCulling, or one without a list, leaves the
// list empty, which draws everything.
void draw_terrain(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals,
                  const gfx::RenderPipeline& pipeline, std::uint8_t slot) {
    if (!r.scene.terrain) return;
    const GpuTerrain& t = *r.scene.terrain;
    std::span<const std::uint8_t> list;
    if (slot != kNoCulling && slot < t.visible.size()) list = t.visible[slot];
    draw_terrain_chunks(r, pass, globals, pipeline, list);
}

void draw_terrain_chunks(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals,
                         const gfx::RenderPipeline& pipeline, std::span<const std::uint8_t> visible) {
    if (!r.scene.terrain) return;
    const GpuTerrain& t = *r.scene.terrain;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, globals);
    pass.set_bind_group(1, t.material);
    pass.set_index_buffer(t.indices, gfx::IndexFormat::Uint16);
    for (std::uint32_t k = 0; k < t.chunk_count; ++k) {
        // A chunk past the end of the list is drawn. set_scene counts on this when it clears the
        // lists of a terrain that has grown, so that new chunks show before they are next culled.
        if (k >= visible.size() || visible[k] == 1) draw_chunk(pass, t, k);
    }
}

// Draws the visible chunks from near to far, each with the cheapest pipeline that its kind, the
// season and the slot allow.
void draw_ground(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals, std::uint8_t slot,
                 const CameraGlobals& camera) {
    if (!r.scene.terrain) return;
    GpuTerrain& t = *r.scene.terrain;
    std::span<const std::uint8_t> visible;
    if (slot != kNoCulling && slot < t.visible.size()) visible = t.visible[slot];
    // A NaN amount counts as snow: the full shader's own sum decides then.
    const std::uint8_t allowed = camera.lighting.season[0] <= 0.0f ? GroundNoRock | GroundNoSnow : GroundNoRock;
    // With a season amount above zero the no-snow bit is masked off, so a chunk with neither layer
    // in the map still gets the shader with snow. A chunk without a kind is drawn in full.
    const auto kind = [&](std::uint32_t k) { return k < t.kinds.size() ? t.kinds[k] & allowed : GroundFull; };
    const bool clips = slot == SlotReflection;
    // Nearest first, so that the depth test drops the hidden ground before
    // it is shaded.
    t.draw_order.clear();
    for (std::uint32_t k = 0; k < t.chunk_count; ++k) {
        if (k >= visible.size() || visible[k] == 1) t.draw_order.push_back(k);
    }
    // Squared and level distance to the middle of the box: the order is the same without a root. A
    // chunk without a box counts as nearest.
    const auto distance = [&](std::uint32_t k) {
        if (k >= t.bounds.size()) return 0.0f;
        const auto& b = t.bounds[k];
        const float dx = (b[0] + b[3]) * 0.5f - camera.eye.x, dy = (b[1] + b[4]) * 0.5f - camera.eye.y;
        const float d = dx * dx + dy * dy;
        // NaN would leave the sort without an order.
        return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
    };
    // Ties keep the chunks' order; an in-place sort, as a stable one takes a
    // buffer each frame.
    std::sort(t.draw_order.begin(), t.draw_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const float da = distance(a), db = distance(b);
        return da < db || (da == db && a < b);
    });
    // Neighbours in the order often share a pipeline, so it and its bind groups are set only when
    // it changes; the index buffer stays bound across the switches.
    const gfx::RenderPipeline* bound = nullptr;
    pass.set_index_buffer(t.indices, gfx::IndexFormat::Uint16);
    for (const std::uint32_t k : t.draw_order) {
        const std::uint8_t want = kind(k);
        const gfx::RenderPipeline& pipeline = !clips           ? r.terrain.unclipped[want]
                                              : want == GroundFull ? r.terrain.terrain
                                                                   : r.terrain.lighter[want - 1u];
        if (bound != &pipeline) {
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, globals);
            pass.set_bind_group(1, t.material);
            bound = &pipeline;
        }
        draw_chunk(pass, t, k);
    }
}

}  // namespace hm::app

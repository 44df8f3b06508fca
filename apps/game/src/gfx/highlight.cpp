// The selection outline: the highlight resources read once per cache, the
// object's pose evaluated on the CPU, the footprint for entities without a
// highlight mesh, and the stencil pass that draws the band outside the
// silhouette.
#include "hm/app/gfx/highlight.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/names.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/driver/services.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {
namespace highlight_impl {
namespace {

using Locals = std::vector<formats::PoseTransform>;

// Reads and parses one entry on first use; a failure is kept as absent.
template <class T, class Read>
const std::optional<T>& cached(std::map<std::string, std::optional<T>>& map, const std::string& name, Read read) {
    // try_emplace adds an empty entry just when the name is new, and `made` tells the two cases
    // apart, so a failed read is not tried again with this cache. Map nodes do not move, so the
    // returned reference stays valid while other names are added.
    auto [it, made] = map.try_emplace(name);
    if (made) it->second = read();
    return it->second;
}

const std::optional<formats::HighlightResource>& highlight_resource(HighlightCache& cache,
                                                                    const formats::ResourceIndex& resources,
                                                                    const std::string& template_name) {
    return cached(cache.resources, template_name, [&]() -> std::optional<formats::HighlightResource> {
        // The key is the template name with a suffix, so "a/b" is looked up as "a/b:highlight".
        auto bytes = formats::pkg_read_by_key(resources, fmt::format("{}:highlight", template_name));
        if (!bytes) return std::nullopt;
        auto parsed = formats::parse_highlight_resource(*bytes);
        if (!parsed) return std::nullopt;
        return std::move(*parsed);
    });
}

const std::optional<formats::HighlightReference>& highlight_reference(HighlightCache& cache,
                                                                      const formats::ResourceIndex& resources,
                                                                      const std::string& name) {
    return cached(cache.references, name, [&]() -> std::optional<formats::HighlightReference> {
        auto bytes = formats::pkg_read_by_key(resources, resource_key_of_name(name));
        if (!bytes) return std::nullopt;
        auto parsed = formats::parse_highlight_reference(*bytes);
        if (!parsed) return std::nullopt;
        return std::move(*parsed);
    });
}

const std::optional<std::vector<formats::MeshBone>>& mesh_skeleton(HighlightCache& cache,
                                                                   const formats::ResourceIndex& resources,
                                                                   const std::string& name) {
    return cached(cache.meshes, name, [&]() -> std::optional<std::vector<formats::MeshBone>> {
        auto bytes = formats::pkg_read_by_key(resources, resource_key_of_name(name));
        if (!bytes) return std::nullopt;
        auto parsed = formats::parse_graphics_mesh(*bytes);
        if (!parsed) return std::nullopt;
        // The whole mesh is parsed, but just its bones are kept in the cache.
        return std::move(parsed->bones);
    });
}

// Changes the type but keeps the order, so entry i still belongs to bone i when the pose meets the
// skeleton.
Locals to_locals(const std::vector<core::PoseTransform>& pose) {
    Locals out;
    out.reserve(pose.size());
    for (const auto& t : pose) {
        out.push_back({{t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w},
                       {t.translation.x, t.translation.y, t.translation.z}});
    }
    return out;
}

// An entity's own clip at its clock, when its variant's animation group
// holds the clip it plays.
std::optional<Locals> entity_pose(const game::Town& town, const game::PlacedEntity& p) {
    // An empty result here or below is no error: highlight_pose_of then falls back to the pose
    // stored in the skeleton.
    if (p.animation_playing == 0) return std::nullopt;
    // The template index is used unchecked, as build_highlight has already asserted its range.
    const game::EntityTemplate& t = town.templates[p.template_index];
    // The variant may lie past the end of the list or have an empty slot, so both are tested
    // before the group is read.
    if (p.variant >= t.variant_animations.size() || !t.variant_animations[p.variant]) return std::nullopt;
    const auto& group = t.variant_animations[p.variant]->group;
    if (!group || p.clip >= group->animations.size()) return std::nullopt;
    const game::AnimationClipData clip = sim::animation_clip_of(group->animations[p.clip]);
    return to_locals(game::sample_animation_pose(clip, p.time, p.last_step));
}

// A citizen's current keys, when the citizens of its sex have a set.
std::optional<Locals> citizen_pose(const game::Town& town, std::uint64_t citizen) {
    const game::CitizenSet set = game::citizen_animation_set(town, citizen);
    // The set is tested before its pointer is passed on, and the record's range before it is
    // indexed; either failure leads to the stored pose.
    if (set.set == nullptr || citizen >= town.agents.character_records.size()) return std::nullopt;
    auto pose = game::model_current_pose(town.agents.character_records[citizen], town.shared_animations, set.set);
    if (!pose) return std::nullopt;
    return to_locals(*pose);
}

HighlightPose highlight_pose_of(const std::vector<formats::MeshBone>& skeleton, std::optional<Locals> locals,
                                const sim::ModelTransform& transform) {
    // An empty pose counts as none, and each bone then takes its stored local rotation and
    // translation.
    if (!locals || locals->empty()) {
        locals.emplace();
        locals->reserve(skeleton.size());
        for (const auto& b : skeleton) {
            locals->push_back(formats::pose_from_stored(b.local_rotation, b.local_translation));
        }
    }
    // The object's own root motion is carried by its world matrix.
    if (!locals->empty()) (*locals)[0] = formats::PoseTransform{};
    HighlightPose pose;
    // Both sets of matrices come from the same locals, after the root was reset, so they describe
    // the same pose.
    pose.bones = formats::pose_bind_transforms(skeleton, *locals);
    pose.skin = formats::pose_skin_transforms(skeleton, *locals);
    // The axis columns get w = 0 and the translation below gets w = 1, which makes an affine
    // matrix that moves points but not directions.
    for (int c = 0; c < 3; ++c) {
        const auto& col = transform.columns[static_cast<std::size_t>(c)];
        pose.world.set_col(c, {col[0], col[1], col[2], 0.0f});
    }
    pose.world.set_col(3, {transform.translation[0], transform.translation[1], transform.translation[2], 1.0f});
    return pose;
}

}  // namespace
}  // namespace highlight_impl

using namespace highlight_impl;

// Keeps what stands before the first colon: "a:b:c" is cut to "a". Without a colon find returns
// npos and substr keeps the whole name.
std::string highlight_template_name(std::string_view name) {
    return core::slashed_name(name.substr(0, name.find(':')));
}

// Appends the rectangle's border to `edge` and its filled surface to `mask`, both in terrain
// coordinates. It clears neither list.
void add_footprint_outline(const terrain::HeightField& heights, std::int32_t map_size, std::int32_t x0,
                           std::int32_t y0, std::int32_t w, std::int32_t h, std::vector<float>& mask,
                           std::vector<float>& edge) {
    HM_ASSERT(heights.size > 0, "the heights come with the view");
    // A side of `size` height samples has size - 1 cells between them; 65 samples make 64 cells.
    const std::uint32_t n = heights.size - 1;
    // A footprint wider or deeper than the terrain adds nothing. Both sides are widened to 64
    // bits, so a signed extent is not compared with an unsigned count.
    if (w > static_cast<std::int64_t>(std::max<std::uint32_t>(n, 1)) ||
        h > static_cast<std::int64_t>(std::max<std::uint32_t>(n, 1))) {
        return;
    }
    // Centres the town map on the terrain: with n = 320 and map_size = 256 the offset is 160 - 128
    // = 32, so map cell 0 is terrain cell 32. The 64-bit arithmetic lets the offset go negative
    // when the map is the larger one.
    const std::int64_t o = std::int64_t{n / 2} - (map_size / 2);
    const auto at = [&](std::int64_t x, std::int64_t y) {
        const terrain::TerrainVertex v = terrain::terrain_vertex_at(heights, x + o, y + o, n);
        // Heights are stored in steps of 1/256, so a stored 512 becomes 2.0.
        return gfx::Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.height) / 256.0f};
    };
    const std::int64_t x1 = std::int64_t{x0} + w, y1 = std::int64_t{y0} + h;
    // The border is split at each cell corner so that it follows the ground instead of cutting
    // straight through a slope. A 2 by 3 footprint gives 4 edges here and 6 in the next loop.
    for (std::int64_t x = x0; x < x1; ++x) {
        add_highlight_edge(edge, at(x, y0), at(x + 1, y0));
        add_highlight_edge(edge, at(x, y1), at(x + 1, y1));
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        add_highlight_edge(edge, at(x0, y), at(x0, y + 1));
        add_highlight_edge(edge, at(x1, y), at(x1, y + 1));
    }
    const auto put = [&](gfx::Vec3 p) { mask.insert(mask.end(), {p.x, p.y, p.z}); };
    // Two triangles per cell, six vertices of three floats each: a 2 by 3 footprint adds 36
    // vertices, or 108 floats.
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; ++x) {
            const gfx::Vec3 c0 = at(x, y), c1 = at(x + 1, y), c2 = at(x, y + 1), c3 = at(x + 1, y + 1);
            // The diagonal of the terrain's own checkerboard split.
            if (((x + y) & 1) == 0) {
                // Even cells are split along c1-c2 and odd cells along c0-c3. In both orders the
                // triangles run clockwise with x to the right and y up, which matters because the
                // mask pipeline takes clockwise as front and culls the back.
                for (const gfx::Vec3& c : {c0, c2, c1, c1, c2, c3}) put(c);
            } else {
                for (const gfx::Vec3& c : {c0, c3, c1, c0, c2, c3}) put(c);
            }
        }
    }
}

// Finds the highlight cell of the object, then its reference, transform and skeleton, and appends
// the posed geometry to both lists. What the lists held before stays, so the caller decides when a
// new selection starts. If a lookup fails and no footprint applies, they are left as they were and
// draw_selection has nothing to add for this object.
void build_highlight(HighlightCache& cache, const formats::ResourceIndex& resources, const sim::SimState& sim,
                     const terrain::HeightField& heights, HighlightKind kind, std::uint64_t index,
                     std::vector<float>& mask, std::vector<float>& edge) {
    HM_ASSERT(sim.town.has_value(), "a highlight is built for a town");
    const game::Town& town = *sim.town;
    std::string template_name;
    std::uint64_t row = 0, column = 0;
    const game::PlacedEntity* entity = nullptr;
    if (kind == HighlightKind::Entity) {
        HM_ASSERT(index < town.placed.size(), "a highlighted entity is one of the town's");
        entity = &town.placed[index];
        HM_ASSERT(entity->template_index < town.templates.size(), "a placed entity names a template of the town");
        template_name = town.templates[entity->template_index].key;
        // The variant picks the group of the resource and the model picks the cell within it.
        row = entity->variant;
        column = entity->model;
    } else {
        HM_ASSERT(index < town.citizens.size(), "a highlighted citizen is one of the town's");
        template_name = kCitizenTemplateName;
        // The xor swaps 0 and 1, because the rows are in the opposite order to the sex value: sex
        // 0 reads row 1. The column stays 0.
        row = town.citizens[index].sex ^ 1u;
    }

    const auto& resource = highlight_resource(cache, resources, highlight_template_name(template_name));
    const std::optional<std::string>* cell = nullptr;
    // The order of the tests matters: the row must be in range before its length is read, and the
    // column before the cell is. An empty cell counts the same as a missing one.
    if (resource && row < resource->groups.size() && column < resource->groups[row].size() &&
        resource->groups[row][column]) {
        cell = &resource->groups[row][column];
    }
    // Without a cell an entity gets its ground footprint, while a citizen, which has none, gets no
    // outline.
    if (cell == nullptr) {
        if (entity != nullptr) {
            add_footprint_outline(heights, town.town_map.side(), entity->x, entity->y, entity->w, entity->h, mask, edge);
        }
        return;
    }
    const auto& reference = highlight_reference(cache, resources, **cell);
    // Once a cell names a reference, a failure no longer falls back to the footprint; the object
    // simply gets no outline.
    if (!reference) return;
    const auto transform = sim::entity_model_transform(kind == HighlightKind::Citizen ? 1 : 0, index, sim);
    if (!transform) return;
    // The skeleton comes from the model the transform names, so the pose is built for the mesh
    // that belongs to this transform.
    const auto& skeleton = mesh_skeleton(cache, resources, transform->model);
    if (!skeleton) return;
    // May be empty, in which case highlight_pose_of uses the skeleton's stored pose.
    std::optional<Locals> locals =
        entity != nullptr ? entity_pose(town, *entity) : citizen_pose(town, index);
    add_highlight_geometry(*reference, highlight_pose_of(*skeleton, std::move(locals), *transform), mask, edge);
}

// Builds the two pipelines draw_selection runs in turn, plus the camera buffer and group they
// share. `samples` must equal the sample count of the attachments the pass draws into.
SelectionRenderer create_selection_pipelines(gfx::Device& device, std::uint32_t samples) {
    SelectionRenderer s;
    const auto layout = device.create_bind_group_layout(
        {"selection", {{0, gfx::ShaderStage::Vertex, gfx::BufferBindingLayout{false, kSelectionUniformBytes}}}});
    const auto pipeline_layout = device.create_pipeline_layout({"selection", {layout}});
    const auto module = device.create_shader_module({"SelectionEdge/Mask", std::string(shader_text("selection"))});

    // Holds what both pipelines have in common; each caller then sets its own depth comparison and
    // stencil rule on the copy it gets.
    const auto common = [&](const char* label, const char* entry, gfx::VertexBufferLayout vertices) {
        gfx::RenderPipelineDescriptor d;
        d.label = label;
        d.layout = pipeline_layout;
        d.vertex = {module, entry, {std::move(vertices)}};
        d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
        d.primitive.front_face = gfx::FrontFace::Cw;
        gfx::DepthStencilState ds;
        ds.format = gfx::TextureFormat::Depth24PlusStencil8;
        // Neither pipeline writes depth, so the scene's depth stays intact for the edge test and
        // for later passes.
        ds.depth_write_enabled = false;
        ds.stencil.read_mask = 0xFF;
        ds.stencil.write_mask = 0xFF;
        d.depth_stencil = ds;
        d.multisample = {samples, ~0ull, false};
        // Colour is mixed by source alpha, while alpha accumulates: 0.5 drawn over 0.5 gives 0.5 +
        // 0.5 * 0.5 = 0.75.
        const gfx::BlendState alpha{{gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add},
                                    {gfx::BlendFactor::One, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add}};
        d.fragment = gfx::FragmentState{module, "colour", {{gfx::TextureFormat::Rgba8Unorm, alpha, gfx::ColorWrites::All}}};
        return d;
    };

    // The mask writes 1 into the stencil over the whole silhouette, also
    // where terrain hides it, and no colour.
    auto mask = common("selection mask", "mask", {12, gfx::VertexStepMode::Vertex, {{gfx::VertexFormat::Float32x3, 0, 0}}});
    mask.primitive.cull_mode = gfx::Face::Back;
    mask.depth_stencil->depth_compare = gfx::CompareFunction::Always;
    // Replace writes the stencil reference, which draw_selection sets to 1 before the mask is
    // drawn. As the depth comparison passes everywhere, the depth-fail operation does not come
    // into play.
    mask.depth_stencil->stencil.front = {gfx::CompareFunction::Always, gfx::StencilOperation::Keep,
                                         gfx::StencilOperation::Keep, gfx::StencilOperation::Replace};
    mask.depth_stencil->stencil.back = {gfx::CompareFunction::Always, gfx::StencilOperation::Keep,
                                        gfx::StencilOperation::Keep, gfx::StencilOperation::Keep};
    mask.fragment->targets[0].write_mask = gfx::ColorWrites::None;
    s.mask_pipeline = device.create_render_pipeline(mask);

    // An edge fragment lands only where the stencil still holds 0 and where
    // it is nearer than the scene after the bias pulls it toward the eye;
    // inverting the stencil there blends each pixel once.
    auto edges = common("selection edges", "edge",
                        {32,
                         gfx::VertexStepMode::Vertex,
                         {{gfx::VertexFormat::Float32x3, 0, 0},
                          {gfx::VertexFormat::Float32, 12, 1},
                          {gfx::VertexFormat::Float32x3, 16, 2}}});
    edges.depth_stencil->depth_compare = gfx::CompareFunction::Less;
    // Compares with the reference 0 that draw_selection sets before the edges. Inverting turns 0
    // into 255, so a second overlapping fragment fails the test. A fragment that fails the depth
    // test keeps the 0, which leaves the pixel open for a nearer one.
    const gfx::StencilFaceState outside{gfx::CompareFunction::Equal, gfx::StencilOperation::Keep,
                                        gfx::StencilOperation::Keep, gfx::StencilOperation::Invert};
    // Front and back share the rule, so the winding of an edge triangle does not change how it
    // meets the stencil.
    edges.depth_stencil->stencil.front = outside;
    edges.depth_stencil->stencil.back = outside;
    // Constant, slope factor and clamp. Negative values pull the edges toward the eye under the
    // Less comparison; in a 24-bit depth buffer the constant is 1677 / 2^24, about 0.0001. A clamp
    // of 0 sets no limit.
    edges.depth_stencil->bias = {-1677, -0.4096f, 0.0f};
    s.edge_pipeline = device.create_render_pipeline(edges);

    s.uniforms = device.create_buffer(
        {"selection camera", kSelectionUniformBytes, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
    s.camera_group =
        device.create_bind_group({"selection camera", layout, {{0, gfx::BufferBinding{s.uniforms, 0, std::nullopt}}}});
    return s;
}

// Packs 24 floats: the matrix in 0 to 15, the right axis in 16 to 18 with the width of a pixel in
// 19, and the up axis in 20 to 22 with a zero in 23. Each axis and its fourth value fill one
// 16-byte slot.
std::array<std::uint8_t, kSelectionUniformBytes> selection_uniform_bytes(const CameraGlobals& camera,
                                                                         std::uint32_t render_width) {
    std::array<float, kSelectionUniformBytes / 4> f{};
    std::copy(camera.view_proj.m.begin(), camera.view_proj.m.end(), f.begin());
    f[16] = camera.right.x;
    f[17] = camera.right.y;
    f[18] = camera.right.z;
    // A width of 0 is raised to 1 so the division stays finite; a width of 1920 gives about
    // 0.00052.
    f[19] = 1.0f / static_cast<float>(std::max<std::uint32_t>(render_width, 1));
    f[20] = camera.up.x;
    f[21] = camera.up.y;
    f[22] = camera.up.z;
    f[23] = 0.0f;
    std::array<std::uint8_t, kSelectionUniformBytes> out{};
    // Copies the floats in the host's byte order, unlike globals_bytes, which writes each byte
    // itself.
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

// Returns true once the pass is recorded into the encoder, and false, with nothing recorded or
// written, when there is no outline to draw.
bool draw_selection(GpuRenderer& r, gfx::CommandEncoder& encoder, const CameraGlobals& camera,
                    const gfx::TextureView& colour, const gfx::TextureView& depth) {
    const SelectionState& sel = r.scene.selection;
    // Turns float counts into vertex counts. The floats per vertex have to match the strides of
    // the pipelines, 12 bytes for the mask and 32 for an edge.
    const auto masks = static_cast<std::uint32_t>(sel.mask.size() / kMaskVertexFloats);
    const auto edges = static_cast<std::uint32_t>(sel.edge.size() / kEdgeVertexFloats);
    // Either list empty, or a buffer that was not made: nothing selected
    // that could be outlined, and no buffer of an earlier selection is used.
    if (masks == 0 || edges == 0 || !sel.mask_buffer || !sel.edge_buffer) return false;
    r.queue.write_buffer(r.highlight.uniforms, 0, selection_uniform_bytes(camera, r.scene_size.width));

    gfx::RenderPassDescriptor d;
    d.label = "selection";
    d.color_attachments.push_back(
        gfx::RenderPassColorAttachment{colour, std::nullopt, {gfx::LoadOp::Load, {}, gfx::StoreOp::Store}});
    // Depth is loaded because the edges are tested against the scene. The stencil starts at 0, so
    // just this selection's silhouette blocks the band, and it is discarded because its values
    // serve this pass alone.
    d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
        depth, gfx::DepthOps{gfx::LoadOp::Load, 1.0f, gfx::StoreOp::Store},
        gfx::StencilOps{gfx::LoadOp::Clear, 0, gfx::StoreOp::Discard}};
    auto pass = encoder.begin_render_pass(d);
    pass.set_bind_group(0, r.highlight.camera_group);
    // The value the mask's Replace operation writes.
    pass.set_stencil_reference(1);
    pass.set_pipeline(r.highlight.mask_pipeline);
    pass.set_vertex_buffer(0, sel.mask_buffer);
    pass.draw(masks, 1, 0, 0);
    // From here the reference is what the edges compare with, so they pass just where the mask
    // left 0. The mask has to be drawn first, or the band would also cover the inside of the
    // silhouette.
    pass.set_stencil_reference(0);
    pass.set_pipeline(r.highlight.edge_pipeline);
    pass.set_vertex_buffer(0, sel.edge_buffer);
    pass.draw(edges, 1, 0, 0);
    return true;
}

}  // namespace hm::app

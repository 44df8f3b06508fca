// The scene upload: the per-frame lists every call, the world's GPU state
// once per world, and what the view's version counters say moved.
#include "hm/app/gfx/uploads.hpp"

#include <algorithm>
#include <cstring>

#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/platform/perf.hpp"
#include "hm/core/log_guard.hpp"
#include "logs.hpp"

namespace hm::app {
namespace {

// Float for float; a NaN never equals anything, so a list holding one is new
// on every call.
bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

// A buffer holding the bytes from its creation; none for no bytes.
gfx::Buffer buffer_with(gfx::Device& device, const char* label, gfx::BufferUsage usage,
                        std::span<const std::uint8_t> bytes) {
    gfx::Buffer b = device.create_buffer({label, bytes.size(), usage, true});
    if (auto range = b.mapped_range_mut(); range && !bytes.empty()) std::memcpy(range->data(), bytes.data(), bytes.size());
    b.unmap();
    return b;
}

// The terrain's vertices written once, straight into the new buffer's
// mapping: a large map's list runs to tens of megabytes.
gfx::Buffer terrain_vertex_buffer(gfx::Device& device, std::span<const terrain::TerrainVertex> vertices) {
    gfx::Buffer b = device.create_buffer({"terrain vertices", vertices.size() * terrain::kTerrainVertexBytes,
                                          gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, true});
    if (!b) return b;
    if (auto range = b.mapped_range_mut(); range && !vertices.empty()) terrain::write_terrain_vertex_bytes(vertices, *range);
    b.unmap();
    return b;
}

gfx::Buffer float_buffer(gfx::Device& device, const char* label, const std::vector<float>& floats) {
    if (floats.empty()) return {};
    // A list past the largest buffer the device makes gets none, as an
    // empty one does, and its pass is skipped.
    if (floats.size() * sizeof(float) > device.limits().max_buffer_size) return {};
    return buffer_with(device, label, gfx::BufferUsage::Vertex,
                       {reinterpret_cast<const std::uint8_t*>(floats.data()), floats.size() * sizeof(float)});
}

gfx::SamplerDescriptor terrain_sampler(std::int32_t texture_filter, bool repeat) {
    gfx::SamplerDescriptor d = scene_sampler_descriptor(texture_filter, repeat);
    d.label = repeat ? "terrain repeat" : "terrain clamp";
    d.address_mode_w = gfx::AddressMode::ClampToEdge;
    return d;
}

// The transition map; one that does not hold t × t texels (a crafted save's
// surface) is replaced by a neutral map: full ambient light, plain grass.
gfx::GpuTexture transition_texture(GpuRenderer& r, const TerrainScene& scene) {
    const std::uint64_t t = scene.transition_size;
    const bool fits = t > 0 && t <= r.device.limits().max_texture_dimension_2d &&
                      scene.transition_texels.size() == t * t * 4;
    if (fits) {
        return create_texture_with_levels(r, "transitionMap", static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t),
                                          gfx::TextureFormat::Bgra8Unorm, std::span(&scene.transition_texels, 1));
    }
    const auto& log = init_log();
    HM_LOG(log, warn, "transition map of {} bytes does not fit {} × {} texels; using a neutral map",
           scene.transition_texels.size(), t, t);
    // Blue, green, red, alpha: no dirt, no rock, full ambient, no snow.
    const std::vector<std::vector<std::uint8_t>> neutral = {{0, 0, 255, 0}};
    return create_texture_with_levels(r, "transitionMap", 1, 1, gfx::TextureFormat::Bgra8Unorm, neutral);
}

GpuTerrain build_terrain(GpuRenderer& r, const TerrainScene& scene) {
    const auto grass = upload_texture_levels(r, "grass", scene.grass);
    const auto dirt = upload_texture_levels(r, "dirt", scene.dirt);
    const auto snow = upload_texture_levels(r, "snow", scene.snow);
    const auto rock = upload_texture_levels(r, "rock", scene.rock);
    const auto transition = transition_texture(r, scene);
    const auto repeat = r.device.create_sampler(terrain_sampler(r.texture_filter, true));
    const auto clamp = r.device.create_sampler(terrain_sampler(r.texture_filter, false));
    GpuTerrain t;
    t.material = r.device.create_bind_group({"terrain material",
                                             r.terrain.material_layout,
                                             {{0, grass.view},
                                              {1, dirt.view},
                                              {2, snow.view},
                                              {3, rock.view},
                                              {4, transition.view},
                                              {5, repeat},
                                              {6, clamp}}});
    std::vector<std::uint8_t> indices;
    indices.reserve(scene.indices.size() * 2 + 2);
    for (const std::uint16_t i : scene.indices) {
        indices.push_back(static_cast<std::uint8_t>(i));
        indices.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    while (indices.size() % 4 != 0) indices.push_back(0);
    t.vertices = terrain_vertex_buffer(r.device, scene.vertices);
    t.indices = buffer_with(r.device, "terrain indices", gfx::BufferUsage::Index, indices);
    t.bounds = terrain_chunk_bounds(scene.vertices, terrain::kChunkVertices);
    t.kinds = ground_chunk_kinds(scene.vertices, terrain::kChunkVertices, scene.transition_texels, scene.transition_size);
    t.chunk_count = scene.chunk_grid * scene.chunk_grid;
    t.index_count = static_cast<std::uint32_t>(scene.indices.size());
    return t;
}

}  // namespace

void set_scene(GpuRenderer& r, const WorldView& view) {
    const PerfSpan span = perf_span_start("draw.set_scene");
    auto& s = r.scene;

    auto& sel = s.selection;
    if (!same_floats(sel.mask, view.selection_mask) || !same_floats(sel.edge, view.selection_edge)) {
        sel.mask_buffer = float_buffer(r.device, "selection mask", view.selection_mask);
        sel.edge_buffer = float_buffer(r.device, "selection edge", view.selection_edge);
        sel.mask = view.selection_mask;
        sel.edge = view.selection_edge;
    }
    s.status_icons = view.status_icons;
    upload_particle_buffers(r.particles, r.device, r.queue, view.particle_draws, view);
    s.weather_draws = view.weather_draws;
    for (const auto& [name, image] : view.weather_textures) s.weather_images.try_emplace(name, image);
    s.cell_overlay_vertices = view.cell_overlay_cells;
    if (!s.cell_overlay_image && view.cell_overlay_texture) s.cell_overlay_image = view.cell_overlay_texture;
    for (const auto& [name, sheet] : view.status_icon_images) s.status_icon_sheets.try_emplace(name, sheet);

    if (view.world_id == r.uploaded.world_id) {
        if (view.terrain.version != r.uploaded.terrain_version && s.terrain) {
            auto& t = *s.terrain;
            if (view.terrain.vertices.size() * terrain::kTerrainVertexBytes > t.vertices.size()) {
                // The buffer cannot take more vertices than it was made for:
                // a grown terrain gets a new buffer and new chunk data.
                t.vertices = terrain_vertex_buffer(r.device, view.terrain.vertices);
                t.chunk_count = view.terrain.chunk_grid * view.terrain.chunk_grid;
                for (auto& list : t.visible) list.clear();
            } else {
                r.queue.write_buffer(t.vertices, 0, terrain::terrain_vertices_to_bytes(view.terrain.vertices));
            }
            t.bounds = terrain_chunk_bounds(view.terrain.vertices, terrain::kChunkVertices);
            ++r.shadow.casters;
            // New heights keep each chunk's part of the map; new chunks are
            // drawn in full, as the map uploaded with the world says nothing of them.
            if (t.kinds.size() != t.bounds.size()) t.kinds.assign(t.bounds.size(), GroundFull);
        }
        r.uploaded.terrain_version = view.terrain.version;
        if (view.decal_version != r.uploaded.decal_version) {
            if (view.scene_geometry) {
                const PerfSpan decals = perf_span_start("draw.upload_decals");
                upload_decals(r, view.scene_geometry->decals);
                end_perf_span(decals);
            }
            r.uploaded.decal_version = view.decal_version;
        }
    } else {
        s.terrain.reset();
        s.terrain = build_terrain(r, view.terrain);
        ++r.shadow.casters;
        if (view.models) {
            rebuild_model_batches(r, *view.models);
        } else {
            clear_model_batches(r);
        }
        if (view.scene_geometry) {
            create_sky_and_water(r, *view.scene_geometry);
        } else {
            drop_sky_and_water(r);
        }
        rebuild_water_bind_groups(r);
        r.uploaded.world_id = view.world_id;
        r.uploaded.decal_version = view.decal_version;
        r.uploaded.model_version = view.models ? view.model_version : 0;
        r.uploaded.terrain_version = view.terrain.version;
        forget_minimap(r);
    }

    if (view.models && view.model_version != r.uploaded.model_version) {
        const PerfSpan instances = perf_span_start("draw.update_instances");
        update_model_batches(r, *view.models);
        r.uploaded.model_version = view.model_version;
        end_perf_span(instances);
    }
    end_perf_span(span);
}

}  // namespace hm::app

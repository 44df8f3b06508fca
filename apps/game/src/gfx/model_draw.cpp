// Recording the model draws of one pass: class by class the rigid ranges,
// from the batch's own instances or the pass's culled slice, then every
// skinned instance with its own palette.
#include "hm/app/gfx/models.hpp"

#include <algorithm>
#include <limits>

#include "hm/app/gfx/renderer.hpp"

namespace hm::app {
namespace {

// The entry of a level: PerLevel's own, and for any other visibility only
// level 0, the visibility itself; not present: the level draws nothing.
struct Entry {
    // These pointers borrow from the batch's visibility variant, so an Entry is good only while
    // that variant is left unchanged.
    const AllInstances* all = nullptr;
    const InstanceSlice* slice = nullptr;
    const InstanceIndices* indices = nullptr;
    bool present = false;
};

// std::get_if gives null for an alternative the variant does not hold, so at most one of the three
// pointers is set. Callers test present first, then slice or indices; with both of those null the
// level draws the whole batch.
Entry visibility_entry(const PassVisibility& v, std::uint64_t level) {
    Entry e;
    if (const auto* per = std::get_if<PerLevel>(&v)) {
        // A list shorter than the batch's level count is allowed: with two entries, level 2 comes
        // back as not present and is skipped.
        if (level >= per->levels.size()) return e;
        const auto& l = per->levels[level];
        e.slice = std::get_if<InstanceSlice>(&l);
        e.indices = std::get_if<InstanceIndices>(&l);
        e.present = true;
        return e;
    }
    if (level != 0) return e;
    e.all = std::get_if<AllInstances>(&v);
    e.slice = std::get_if<InstanceSlice>(&v);
    e.indices = std::get_if<InstanceIndices>(&v);
    e.present = true;
    return e;
}

// Binds what differs between ranges. The instance data in slot 1 is left to the caller, which must
// have bound it before the draw.
void bind_range(ModelDrawTarget& target, const ModelRange& range) {
    target.set_bind_group(1, range.material, {});
    target.set_vertex_buffer(0, range.vertices, 0, std::nullopt);
    target.set_index_buffer(range.indices);
}

// Draws the unskinned ranges of one material class. The caller has already set that class's
// pipeline, so a range of another class must not slip through the filter below.
void draw_rigid_class(const ModelRenderer& m, ModelDrawTarget& target, gfx::MaterialClass cls, std::uint8_t pass) {
    for (const auto& b : m.batches) {
        if (b.instance_count == 0 || b.instance_bytes == 0) continue;
        // A level count of 0 is taken as one level, so a batch without detail levels still draws
        // its level 0 ranges.
        const std::uint64_t levels = std::max<std::uint64_t>(b.level_count, 1);
        for (std::uint64_t level = 0; level < levels; ++level) {
            const Entry e = visibility_entry(b.visibility[pass], level);
            if (!e.present) continue;
            // Defaults for a level without a slice: the batch's own buffer from its start, no
            // explicit size, and the full instance count.
            std::uint32_t count = b.instance_count;
            const gfx::Buffer* instances = &b.instances;
            std::uint64_t offset = 0;
            std::optional<std::uint64_t> size;
            if (e.slice) {
                const auto& slot = m.visible[pass];
                // A slice refers to the pass's shared buffer of culled instances. If nothing
                // survived culling or that buffer does not exist, the level has nothing to draw.
                if (e.slice->count == 0 || !slot) continue;
                instances = &slot->buffer;
                offset = e.slice->offset;
                size = std::uint64_t{e.slice->count} * kInstanceBytes;
                count = e.slice->count;
            }
            // Slot 1 is bound on the first matching range, so a level with no range of this class
            // records nothing. The flag restarts with each level because each slice has its own
            // offset.
            bool bound = false;
            for (const auto& range : b.ranges) {
                if (range.material_class != cls || range.skinned || range.level != level) continue;
                if (!bound) {
                    target.set_vertex_buffer(1, *instances, offset, size);
                    bound = true;
                }
                bind_range(target, range);
                // The first instance is 0 even for a slice, since the buffer offset already points
                // at the slice's first instance.
                target.draw_indexed(range.index_count, count, 0);
            }
        }
    }
}

// Called once for characters and once for the other classes, as each group has its own pipeline.
// It reads the batch's own instance buffer, not the culled one, because instance i must meet
// palette i.
void draw_skinned(const ModelRenderer& m, ModelDrawTarget& target, bool characters, std::uint8_t pass) {
    for (const auto& b : m.batches) {
        if (!b.palettes || b.instance_count == 0 || b.instance_bytes == 0) continue;
        // Palettes past the buffer (a store that lost its palettes) are not drawn.
        const std::uint64_t palettes = b.palette_bytes / gfx::kBonePaletteBytes;
        // One binding of the whole instance buffer serves all ranges here, since each draw selects
        // its instance by number.
        bool bound = false;
        for (const auto& range : b.ranges) {
            if (!range.skinned || (range.material_class == gfx::MaterialClass::Character) != characters) continue;
            const Entry e = visibility_entry(b.visibility[pass], range.level);
            if (!e.present) continue;
            if (!bound) {
                target.set_vertex_buffer(1, b.instances, 0, std::nullopt);
                bound = true;
            }
            bind_range(target, range);
            const auto draw_one = [&](std::uint32_t i) {
                // Index lists are not assumed to be in range: an index without a palette or
                // without an instance is skipped.
                if (i >= palettes || i >= b.instance_count) return;
                // The dynamic offset counts bytes, so instance 2 starts two whole palettes into
                // the buffer.
                const std::uint32_t offset = i * static_cast<std::uint32_t>(gfx::kBonePaletteBytes);
                target.set_bind_group(2, b.palette_group, std::span<const std::uint32_t>(&offset, 1));
                target.draw_indexed(range.index_count, 1, i);
            };
            // Only an index list narrows a skinned draw; a slice leaves the full loop over the
            // batch's instances.
            if (e.indices) {
                for (const std::uint32_t i : e.indices->indices) draw_one(i);
            } else {
                for (std::uint32_t i = 0; i < b.instance_count; ++i) draw_one(i);
            }
        }
    }
}

}  // namespace

// Tells whether a batch with instances has an unskinned foliage or billboard range. Skinned ranges
// do not count, because they are drawn with the skinned pipelines and not with the foliage or
// billboard vertex entry points.
bool models_sway(const ModelRenderer& m) {
    for (const auto& b : m.batches) {
        if (b.instance_count == 0 || b.instance_bytes == 0) continue;
        for (const auto& range : b.ranges) {
            const bool wind = range.material_class == gfx::MaterialClass::Foliage ||
                              range.material_class == gfx::MaterialClass::Billboard;
            if (wind && !range.skinned) return true;
        }
    }
    return false;
}

// Finds the lowest and highest z that the instance spheres reach, with w as the radius: a sphere
// at z 10 with radius 3 widens the range to 7..13. With no instances the result is still a value,
// but an inverted one, from +infinity to -infinity, so callers must expect that.
std::optional<std::array<float, 2>> model_heights(const ModelRenderer& m) {
    std::array<float, 2> out{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const auto& b : m.batches) {
        if (b.instance_count == 0) continue;
        // One batch whose spheres do not match its instances voids the whole answer, since a range
        // computed without them could be too small.
        if (b.spheres.size() != b.instance_count) return std::nullopt;
        for (const Sphere& s : b.spheres) {
            out[0] = std::min(out[0], s.z - s.w);
            out[1] = std::max(out[1], s.z + s.w);
        }
    }
    return out;
}

void RenderPassDrawTarget::set_pipeline(const gfx::RenderPipeline& pipeline) { pass_.set_pipeline(pipeline); }
void RenderPassDrawTarget::set_bind_group(std::uint32_t index, const gfx::BindGroup& group,
                                          std::span<const std::uint32_t> dynamic_offsets) {
    pass_.set_bind_group(index, group, dynamic_offsets);
}
void RenderPassDrawTarget::set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                                             std::optional<std::uint64_t> size) {
    pass_.set_vertex_buffer(slot, buffer, offset, size);
}
void RenderPassDrawTarget::set_index_buffer(const gfx::Buffer& buffer) {
    // The index format is fixed, so the index buffer of a model range must hold 16-bit indices.
    pass_.set_index_buffer(buffer, gfx::IndexFormat::Uint16);
}
void RenderPassDrawTarget::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                                        std::uint32_t first_instance) {
    // First index and base vertex are both 0: a range is drawn from the start of its own buffers.
    pass_.draw_indexed(index_count, instance_count, 0, 0, first_instance);
}

void draw_models(const ModelRenderer& m, ModelDrawTarget& target, const gfx::BindGroup& globals,
                 std::span<const gfx::RenderPipeline, gfx::kMaterialClassCount> pipelines,
                 std::span<const gfx::RenderPipeline, 2> skinned, std::uint8_t pass) {
    if (m.batches.empty() || pass >= m.visible.size()) return;
    target.set_bind_group(0, globals, {});
    for (std::size_t c = 0; c < gfx::kMaterialClassCount; ++c) {
        target.set_pipeline(pipelines[c]);
        draw_rigid_class(m, target, static_cast<gfx::MaterialClass>(c), pass);
    }
    target.set_pipeline(skinned[0]);
    draw_skinned(m, target, false, pass);
    target.set_pipeline(skinned[1]);
    draw_skinned(m, target, true, pass);
}

void draw_models(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals, bool shadow, std::uint8_t slot) {
    RenderPassDrawTarget target(pass);
    const auto& m = r.models;
    // The two pipeline sets differ in depth format, sample count and colour target, so the flag
    // has to match the kind of pass being recorded.
    if (shadow) {
        draw_models(m, target, globals, m.shadow, m.skinned_shadow, slot);
    } else {
        draw_models(m, target, globals, m.colour, m.skinned_colour, slot);
    }
}

}  // namespace hm::app

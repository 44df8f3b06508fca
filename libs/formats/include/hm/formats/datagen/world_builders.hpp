// Writers of world and entity resources for tests, benchmarks and fuzz seeds:
// the larger records (meshes, animation groups, node meshes) from their
// in-memory form, and one small valid resource of every world type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

// One part's data section: ranges, the four byte runs, the closing word.
void write_mesh_part_data(CrsBuilder& b, const formats::MeshPart& part);
// The GraphicsMesh body in the layout that version chooses (0: each part's
// geometry after its header; otherwise all of it after the mesh).
void write_graphics_mesh_body(CrsBuilder& b, const formats::GraphicsMesh& mesh, std::uint32_t version);
std::vector<std::uint8_t> make_graphics_mesh(const formats::GraphicsMesh& mesh, std::uint32_t version,
                                             const ResourceOptions& options = {});

// Samples are written back in the stored sign convention; the key is not stored.
void write_animation_group_body(CrsBuilder& b, const formats::AnimationGroup& group);
std::vector<std::uint8_t> make_animation_group(const formats::AnimationGroup& group,
                                               const ResourceOptions& options = {});

void write_node_mesh_body(CrsBuilder& b, const formats::NodeMesh& mesh);
// Node meshes are read without a type check; the type id is the caller's.
std::vector<std::uint8_t> make_node_mesh(const formats::NodeMesh& mesh, std::uint32_t type_id = 0);

// A mesh of parts × ranges of drawn triangles, every range valid, with
// bone_count bones in a chain; for benchmarks and round trips.
formats::GraphicsMesh sample_graphics_mesh(std::uint32_t parts, std::uint32_t ranges_per_part,
                                           std::uint32_t vertices_per_range, std::uint32_t bone_count);
// animations × frames × bones samples with distinct values.
formats::AnimationGroup sample_animation_group(std::uint32_t animations, std::uint32_t frames, std::uint32_t bones);

struct WorldSample {
    std::string reader;  // the type name, or "template", "picking", "highlight", "highlight reference"
    std::vector<std::uint8_t> bytes;
};
// One small valid resource for each world and entity reader.
std::vector<WorldSample> world_sample_resources();

}  // namespace hm::datagen

// The parts of an entity template that are more than a copy of a description
// (animation groups and their sound events, interact points, the floor mesh,
// point lists, quarry, terraform and tornado parts), the tools' preview box
// and meshes, and the town-level resources read beside the citizen template:
// diseases, professions and name databases.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/economy/floor.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/game/model/agents.hpp"
#include "hm/game/model/professions.hpp"
#include "hm/game/model/templates.hpp"

namespace hm::sim {

using SharedAnimationGroup = std::shared_ptr<const game::AnimationGroupData>;

// Per model component: a reference read once gives every variant naming it
// the same group, and a failed reference is not read twice.
using AnimationReferenceTable = std::map<std::string, SharedAnimationGroup>;

// The model component's variants as the template keeps them.
game::ModelPart model_part_of(const formats::ModelDescription& d);

// The group one reference names, shared (none when it is missing or fails).
SharedAnimationGroup load_animation_group(const formats::ResourceIndex& resources, std::string_view reference);

// One optional group per variant, in variant order, through the table.
std::vector<SharedAnimationGroup> load_variant_animations(const std::vector<game::ModelVariantPart>& variants,
                                                          const formats::ResourceIndex& resources,
                                                          AnimationReferenceTable& table);

// The same without a table: every variant reads its own group.
std::vector<SharedAnimationGroup> load_animation_groups(const std::vector<game::ModelVariantPart>& variants,
                                                        const formats::ResourceIndex& resources);

// The present groups, in order.
std::vector<SharedAnimationGroup> collect_animation_groups(const std::vector<SharedAnimationGroup>& groups);

// Adds the sound event of every distinct anim-audio name that the groups'
// clips name and `entries` lacks; a name whose event fails adds nothing (a
// later reference of it tries again).
void load_template_anim_audio_events(const formats::ResourceIndex& resources,
                                     const std::vector<SharedAnimationGroup>& groups,
                                     std::vector<game::SoundEntry>& entries);

// Interact points: 0 "use", 1 "build", 2 "create" (names matched exactly).
std::vector<game::Vec3> interact_points_by_action(const std::vector<formats::NamedPoint>& points, int action);
// Every point that is no action point, in list order.
std::vector<game::NamedPoint> collect_named_points(const std::vector<formats::NamedPoint>& points);

// The floor's world-space triangles, node by node. A triangle naming a vertex
// outside its node's list is dropped (the others stay).
game::FloorMesh build_floor_mesh(const formats::NodeMesh& mesh);

// The first node's vertices of the template resource a reference names;
// none without reference, object, node.
game::TemplatePoints load_template_points(const formats::ResourceIndex& resources,
                                          const std::optional<std::string>& reference);

game::TerraformPart build_terraform_part(const formats::ResourceIndex& resources,
                                         const formats::TerraformDescription& d);
std::optional<game::QuarryPart> build_quarry_part(const formats::ResourceIndex& resources,
                                                  const formats::QuarryDescription& d);
// The duration comes from the first ":particle" reference among the
// template's components (0 when it gives none).
game::TornadoPart build_tornado_part(const std::vector<formats::CrsReference>& components,
                                     const formats::ResourceIndex& resources,
                                     const formats::TornadoDescription& d);

// The move tool's preview: the active template's preview turned by quarter
// turns (basis vectors and origin), and the model bounds of its template.
struct ToolPreview {
    std::array<game::Vec3, 3> basis{};
    game::Vec3 origin{};
};
struct PreviewBounds {
    game::Vec3 min{};
    game::Vec3 max{};
};
// The eight corners of the bounds placed by the preview, x fastest, then y,
// then z; none without either.
std::optional<std::array<game::Vec3, 8>> tool_preview_box(const std::optional<ToolPreview>& preview,
                                                          const std::optional<PreviewBounds>& bounds);

// Per variant, the part named "tool" of the first mesh of the variant (none
// where there is no such part).
std::vector<std::optional<formats::MeshPart>> load_tool_meshes(const std::vector<game::ModelVariantPart>& variants,
                                                               const formats::ResourceIndex& resources);

// A disease as the people rules read it; none when the bytes do not parse.
std::optional<game::Disease> parse_disease_bytes(std::span<const std::uint8_t> bytes);
// The diseases of the paths that parse, in order.
std::vector<game::Disease> load_diseases(const formats::ResourceIndex& resources, const std::vector<std::string>& paths);

struct NamedProfession {
    std::string name;
    formats::Profession profession;
    bool operator==(const NamedProfession&) const = default;
};
// "Game/Profession/Profession.rsc:{name}", when it reads and parses.
std::optional<NamedProfession> load_profession(const formats::ResourceIndex& resources, std::string_view name);
std::vector<NamedProfession> load_named_professions(const formats::ResourceIndex& resources,
                                                    const std::vector<std::string>& names);

// One entry per listed profession path, in list order (a profession that does
// not parse still gets one, with empty texts and zero values), and the first
// ":laborer" and ":builder" entries (0 when there is none).
game::ProfessionEntry profession_entry_of(std::string key, const formats::Profession* profession);
game::ProfessionSettings load_profession_entries(const formats::ResourceIndex& resources,
                                                 const std::vector<std::string>& paths);

// The male and female name databases ("Game/Names/{}_resource.crs", read by
// entry name); each none when missing or malformed.
std::array<std::optional<formats::NameDatabase>, 2> load_name_databases(const formats::ResourceIndex& resources);

// One position per name: the first description whose own name has the same
// resource key. Absent names give none.
std::vector<std::optional<std::uint64_t>> template_positions(std::span<const std::optional<std::string>> names,
                                                             std::span<const std::string> descriptions);

// The three profession references of the citizen description as links into
// the entries: their `template_positions` among the entries' keys.
std::array<game::ProfessionLink, 3> resolve_citizen_professions(
    const std::array<std::optional<std::string>, 3>& references, const game::ProfessionSettings& entries);

}  // namespace hm::sim

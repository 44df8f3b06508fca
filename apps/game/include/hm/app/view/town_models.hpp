// The town's model instances: every placed entity, pile of stored goods,
// citizen (with the tool or load in hand), animal, trade boat, arriving
// nomad and the move tool's preview, as model requests for the world view's
// model store. The view reads the town and never writes it; nothing here
// enters the simulation or its digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/gfx/math.hpp"
#include "hm/sim/base/transform.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

// The bone a citizen model variant holds carried things with.
struct Attachment {
    std::optional<std::vector<formats::MeshBone>> skeleton;  // the variant's first mesh's bones
    std::size_t tool_bone = 0;                              // the bone named "tool"
};

struct CarriedModel {
    std::optional<std::string> name;
    float scale = 1.0f;
};

// How citizens' status icons are drawn (read by the status icons).
struct CitizenIconDescription {
    std::string sheet;
    float size = 0;
    std::int32_t size_mode = 0;
};

// The town view's model-side cache, built when a game's world is loaded.
struct TownViewCache {
    std::vector<std::optional<std::string>> tool_models;  // by carried-tool kind 0..10
    std::vector<Attachment> attachments;                   // per citizen model variant
    std::optional<CitizenIconDescription> citizen_icons;
    std::array<float, 2> icon_heights{};
    // Material index to its carried model; filled by load_model_resources,
    // never emptied, so each material is resolved once.
    std::unordered_map<std::uint64_t, CarriedModel> carried_goods;
};

// The attachment of a citizen model variant's mesh: its bones and the one
// named "tool" (none without such a bone).
Attachment attachment_of_mesh(const formats::GraphicsMesh& mesh);

// The tool's preview as the move tool stores it.
struct ToolPreviewModel {
    std::string name;
    gfx::Mat4 placement = gfx::Mat4::identity();
};

// Every ":resource" of the text, left to right, replaced.
std::string replace_resource_suffix(std::string_view text, std::string_view replacement);

// A placement's transform (`sim::model_matrix_yaw`) in the renderer's
// matrix type.
gfx::Mat4 instance_matrix(const sim::Mat4& placement);

// Resolves the carried model of every material a citizen carries that the
// cache does not know yet, from the raw material's ":model" resource.
void load_model_resources(TownViewCache& cache, const sim::SimState& sim, const formats::ResourceIndex& index);

// False when HOLLENMARK_TOWN_MODELS is "0": the town is then drawn without
// its models (no buildings, citizens, trees or ghost), so that the harness
// can tell what the models put on a picture from the same view without them.
bool town_models_shown();

// The request list from the town, from scratch, sorted by name, material set
// and override.
std::vector<ModelRequest> build_town_models(const TownViewCache& cache, const sim::SimState& sim,
                                            const std::optional<ToolPreviewModel>& preview);

}  // namespace hm::app

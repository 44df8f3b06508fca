// Small services: saved material items, highlight transforms and worker
// places per profession.
#include "hm/sim/driver/services.hpp"

#include <bit>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Answers two lookups: which raw material and how many of it a saved block holds, and with which
// model, rotation, scale and position an entity is shown. The first goes from a reference id to a
// path and on to a material index. The second picks a citizen or a placed entity by kind and
// checks each list index before using it. Missing data gives an empty result, not an error.
constexpr float kDegToRad = std::bit_cast<float>(0x3C8EFA35u);  // 0.017453292
constexpr float kChildModelScale = 0.66f;

// Rotation about z by `yaw` degrees from the half-angle quaternion, each
// column scaled.
std::array<std::array<float, 3>, 3> yaw_columns(float yaw, std::array<float, 3> scale) {
    // The double-angle formulas below lead back to the full angle. For yaw 90, s and c are both
    // about 0.7071, so cos_t is about 0 and sin_t about 1, and the first column becomes (0,
    // scale[0], 0).
    const float h = (yaw * 0.5f) * kDegToRad;
    const float s = core::crt_sinf(h);
    const float c = core::crt_cosf(h);
    const float cos_t = c * c - s * s;
    const float sin_t = 2.0f * (s * c);
    return {{{cos_t * scale[0], sin_t * scale[0], 0.0f * scale[0]},
             {-sin_t * scale[1], cos_t * scale[1], 0.0f * scale[1]},
             {0.0f * scale[2], 0.0f * scale[2], 1.0f * scale[2]}}};
}

// Null for an index past the end and for an empty slot alike. The pointer leads into the variant's
// own list, so it must not outlive a change to that list.
const std::string* first_model(const game::ModelVariantPart& variant, std::size_t at) {
    if (at >= variant.models.size() || !variant.models[at]) return nullptr;
    return &*variant.models[at];
}

}  // namespace

std::optional<MaterialItem> read_material_item(const formats::Fields& block,
                                               const std::map<std::uint32_t, std::string>& references,
                                               const formats::ResourceIndex& resources,
                                               std::vector<game::RawMaterial>& materials) {
    const formats::SaveValue* v = formats::fields_find_path(block, "material");
    // get_if gives null for a value of another type, so a missing and a wrongly typed material end
    // the same way.
    const auto* ext = v != nullptr ? std::get_if<formats::SaveExt>(v) : nullptr;
    if (ext == nullptr) return std::nullopt;
    const auto name = references.find(ext->id);
    if (name == references.end()) return std::nullopt;
    const auto material = raw_material_index(resources, materials, resource_path_key(name->second));
    if (!material) return std::nullopt;
    return MaterialItem{*material, formats::fields_read_int(block, "count")};
}

std::optional<ModelTransform> entity_model_transform(std::int32_t kind, std::uint64_t index, const SimState& sim) {
    if (!sim.town) return std::nullopt;
    const game::Town& town = *sim.town;
    if (kind == 1) {
        // Citizens and character records are parallel lists read with the same index, so both
        // lengths are checked.
        if (index >= town.citizens.size() || index >= town.agents.character_records.size() || !town.citizen_model)
            return std::nullopt;
        const game::CitizenBase& citizen = town.citizens[index];
        // Sex 1 takes variant 0 and sex 0 takes variant 1. Any other value gives 2 or more and has
        // to pass the size check.
        const std::size_t entry = static_cast<std::size_t>(citizen.sex ^ 1u);
        if (entry >= town.citizen_model->variants.size()) return std::nullopt;
        const std::string* model = first_model(town.citizen_model->variants[entry], 0);
        if (model == nullptr) return std::nullopt;
        const game::CharacterRecord& character = town.agents.character_records[index];
        const float s = citizen.age < town.household.adult_age ? kChildModelScale : 1.0f;
        return ModelTransform{*model, yaw_columns(character.turn.displayed_yaw, {s, s, s}),
                              {character.position.x, character.position.y, character.position.z}};
    }
    if (index >= town.placed.size()) return std::nullopt;
    const game::PlacedEntity& e = town.placed[index];
    if (e.template_index >= town.templates.size()) return std::nullopt;
    const auto& part = town.templates[e.template_index].model;
    if (!part || e.variant >= part->variants.size()) return std::nullopt;
    const std::string* model = first_model(part->variants[e.variant], e.model);
    if (model == nullptr) return std::nullopt;
    return ModelTransform{*model, yaw_columns(e.yaw, {e.scale[0], e.scale[1], e.scale[2]}),
                          {e.position.x, e.position.y, e.position.z}};
}

}  // namespace hm::sim

// Saved list elements of a few fixed shapes that the writers build from the
// town's lists, and the keep-the-saved-order rule of rebuilt lists: references, clip states, poses, material counts, effects,
// families and the citizens' own lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/pose.hpp"
#include "hm/game/model/character.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

// One element {count: I32, values: U32s} per list, the numbers' bits kept
// (the fire fighters' well squares, the history series).
std::vector<formats::Fields> build_count_values_list(std::span<const std::vector<std::int32_t>> lists);

// One element {name: Ptr} per id, absent ids included.
std::vector<formats::Fields> build_reference_list(std::span<const std::optional<std::uint32_t>> ids,
                                                  std::string_view name);

// A clip that starts now: blend 0, left 0, instance -1, started.
formats::Fields build_clip_state_fields(const formats::SaveValue& animation, std::int32_t clip, float speed,
                                        std::int64_t elapsed);
// A playing clip: every field from the layer; a clip that plays no shared
// instance saves instance -1.
formats::Fields build_clip_state_fields(const formats::SaveValue& animation, const game::AnimationLayer& layer);

// One {rotation: the quaternion's conjugate, translation} per pose.
void build_pose_fields(std::span<const core::PoseTransform> poses, std::vector<formats::Fields>& out);

// {material: Ext of the raw material's key, count: I32} per pair.
std::vector<formats::Fields> build_material_count_list(std::span<const std::pair<std::uint64_t, std::int32_t>> pairs,
                                                       const game::Town& town, LoadedSave& save,
                                                       ResourceLookup& lookup);

// An ambient effect: its optional resource key and volume.
struct EffectEntry {
    std::optional<std::string> effect;
    float volume = 0;
};
// {effect: Ext (-1 without a key), handle: U32 0, volume: F32} per entry.
std::vector<formats::Fields> build_effect_list(std::span<const EffectEntry> entries, LoadedSave& save,
                                               ResourceLookup& lookup);

// The resource id of each key.
std::vector<std::uint32_t> resource_ref_list(std::span<const std::string> keys, LoadedSave& save,
                                             ResourceLookup& lookup);

// {citizen: Ptr to the CitizenComponent} per index.
std::vector<formats::Fields> build_citizen_reference_list(std::span<const game::CitizenIndex> citizens,
                                                          const ObjectTable& citizen_objects);
// {members: citizen reference list} per family.
std::vector<formats::Fields> build_family_list(std::span<const std::vector<game::CitizenIndex>> families,
                                               const ObjectTable& citizen_objects);
// The resource id of each food's raw material, as a U32s value.
std::vector<std::uint32_t> build_food_list(std::span<const std::uint64_t> foods, const game::Town& town,
                                           LoadedSave& save, ResourceLookup& lookup);
// {count: I32, reserved: I32, material: Ext} per carried good.
std::vector<formats::Fields> build_carried_goods_list(std::span<const game::InventoryItem> goods,
                                                      const game::Town& town, LoadedSave& save,
                                                      ResourceLookup& lookup);
// {entity: Ptr to the CitizenComponent} per listed citizen that exists and is
// present, in list order.
std::vector<formats::Fields> build_town_citizen_list(std::span<const game::CitizenIndex> order,
                                                     std::span<const game::CitizenBase> citizens,
                                                     const ObjectTable& citizen_objects);

// A rebuilt list in the order of the list it replaces: when `stored` is a List and `fresh` a List of more than one
// element whose first element starts with a Ptr, the elements found in the
// stored list take its order and the others follow in theirs. Any other value
// comes back as it is.
formats::SaveValue keep_previous_order(const formats::SaveValue* stored, formats::SaveValue fresh);

// {point: F32s [x, y, z]} per point.
std::vector<formats::Fields> build_point_list(std::span<const core::Vec3> points);

// {material: Ext of the raw material's key, amount: I32} per pair.
std::vector<formats::Fields> build_material_amount_list(std::span<const std::pair<std::uint64_t, std::int32_t>> pairs,
                                                        const game::Town& town, LoadedSave& save,
                                                        ResourceLookup& lookup);

// The resource key of a raw material or template of the town, or none for an
// index outside its list.
std::optional<std::string_view> raw_material_key(const game::Town& town, std::uint64_t material);
std::optional<std::string_view> template_key(const game::Town& town, std::uint64_t template_index);

}  // namespace hm::sim

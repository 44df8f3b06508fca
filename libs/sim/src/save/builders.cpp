// Saved list elements built from the town's lists.
#include "hm/sim/save/builders.hpp"

#include <bit>

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SavePtr;
using formats::SaveValue;

// Each inner list becomes one element, empty ones included, so positions match the input. Values
// keep their bits when turned unsigned: -1 is stored as 4294967295.
std::vector<Fields> build_count_values_list(std::span<const std::vector<std::int32_t>> lists) {
    std::vector<Fields> out;
    out.reserve(lists.size());
    for (const auto& list : lists) {
        std::vector<std::uint32_t> values;
        values.reserve(list.size());
        for (const std::int32_t v : list) values.push_back(static_cast<std::uint32_t>(v));
        // The size is read before the vector is moved from, since a braced list is evaluated from
        // left to right. Putting `values` ahead of `count` would break that.
        out.push_back(Fields{{"count", static_cast<std::int32_t>(values.size())}, {"values", std::move(values)}});
    }
    return out;
}

// Each element has a single field, called `name`. An empty id becomes an empty SavePtr instead of
// being dropped, so element i still stands for ids[i].
std::vector<Fields> build_reference_list(std::span<const std::optional<std::uint32_t>> ids, std::string_view name) {
    std::vector<Fields> out;
    out.reserve(ids.size());
    for (const auto& id : ids) out.push_back(Fields{{name, SavePtr{id}}});
    return out;
}

// The state of a clip that plays by itself: no blend under way, no shared instance (-1) and
// already started. The literals spell out their integer types because the type decides which kind
// of SaveValue is stored.
Fields build_clip_state_fields(const SaveValue& animation, std::int32_t clip, float speed, std::int64_t elapsed) {
    return Fields{{"animation", animation},       {"clip", clip},          {"speed", speed},
                  {"elapsed", elapsed},           {"blend", std::int64_t{0}}, {"left", std::int64_t{0}},
                  {"instance", std::int32_t{-1}}, {"started", true}};
}

// The same eight fields in the same order as the overload above, but with the blend and start
// state taken from a live layer. `instance` counts only for a shared layer: instance 3 is saved as
// 3 when shared and as -1 when not.
Fields build_clip_state_fields(const SaveValue& animation, const game::AnimationLayer& layer) {
    const std::int32_t instance = layer.shared ? static_cast<std::int32_t>(layer.instance) : -1;
    return Fields{{"animation", animation},
                  {"clip", static_cast<std::int32_t>(layer.clip)},
                  {"speed", layer.speed},
                  {"elapsed", layer.elapsed},
                  {"blend", layer.blend},
                  {"left", layer.left},
                  {"instance", instance},
                  {"started", layer.started}};
}

// Appends to `out` without clearing it. The rotation is saved as its conjugate: x, y and z change
// sign while w stays, so (0, 0, 0.6, 0.8) is stored as (-0, -0, -0.6, 0.8). The translation goes
// in unchanged.
void build_pose_fields(std::span<const core::PoseTransform> poses, std::vector<Fields>& out) {
    // The sign bits flip, so that a zero turns into a negative zero.
    const auto negate = [](float v) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u); };
    for (const core::PoseTransform& p : poses) {
        out.push_back(Fields{
            {"rotation", std::vector<float>{negate(p.rotation.x), negate(p.rotation.y), negate(p.rotation.z),
                                            p.rotation.w}},
            {"translation", std::vector<float>{p.translation.x, p.translation.y, p.translation.z}},
        });
    }
}

// An index equal to the list's size is already outside and gives nothing. The view does not own
// its text, so it must not be kept beyond the town or a change to its materials.
std::optional<std::string_view> raw_material_key(const game::Town& town, std::uint64_t material) {
    if (material >= town.raw_materials.size()) return std::nullopt;
    return town.raw_materials[material].key;
}

// Follows the same bounds and lifetime rules as raw_material_key, for the town's templates.
std::optional<std::string_view> template_key(const game::Town& town, std::uint64_t template_index) {
    if (template_index >= town.templates.size()) return std::nullopt;
    return town.templates[template_index].key;
}

namespace {

// The Ext of a raw material's key; an index outside the town's list (a broken
// invariant of the town) names nothing.
SaveExt material_ext(std::uint64_t material, const game::Town& town, LoadedSave& save, ResourceLookup& lookup) {
    const auto key = raw_material_key(town, material);
    // A reference is requested only for a key that was found; otherwise a default SaveExt stands
    // in, so callers still get one result per material.
    return key ? SaveExt{save_resource_ref(lookup, save, *key)} : SaveExt{};
}

}  // namespace

// Pairs are taken as they come: order is kept, repeated materials are not merged and zero counts
// are not dropped. References are requested in that same order.
std::vector<Fields> build_material_count_list(std::span<const std::pair<std::uint64_t, std::int32_t>> pairs,
                                              const game::Town& town, LoadedSave& save, ResourceLookup& lookup) {
    std::vector<Fields> out;
    out.reserve(pairs.size());
    for (const auto& [material, count] : pairs) {
        out.push_back(Fields{{"material", material_ext(material, town, save, lookup)}, {"count", count}});
    }
    return out;
}

std::vector<Fields> build_effect_list(std::span<const EffectEntry> entries, LoadedSave& save, ResourceLookup& lookup) {
    std::vector<Fields> out;
    out.reserve(entries.size());
    for (const EffectEntry& e : entries) {
        // An entry without an effect keeps its place and its volume, with 0xFFFFFFFF as the
        // reference.
        const SaveExt effect = e.effect ? SaveExt{save_resource_ref(lookup, save, *e.effect)} : SaveExt{0xFFFFFFFFu};
        // The handle is written as zero whatever the entry holds, so no live handle reaches the
        // save.
        out.push_back(Fields{{"effect", effect}, {"handle", std::uint32_t{0}}, {"volume", e.volume}});
    }
    return out;
}

// Gives bare ids rather than elements, one per key and in key order; a repeated key is looked up
// again and keeps its own place.
std::vector<std::uint32_t> resource_ref_list(std::span<const std::string> keys, LoadedSave& save,
                                             ResourceLookup& lookup) {
    std::vector<std::uint32_t> out;
    out.reserve(keys.size());
    for (const std::string& key : keys) out.push_back(save_resource_ref(lookup, save, key));
    return out;
}

// Takes `fresh` by value and hands it back, reordered after the stored list where that applies. It
// comes back untouched when there is no stored list, when it is not a list itself, or when it has
// fewer than two items and so nothing to reorder.
formats::SaveValue keep_previous_order(const SaveValue* stored, SaveValue fresh) {
    const auto* previous = stored != nullptr ? std::get_if<formats::SaveList>(stored) : nullptr;
    auto* list = std::get_if<formats::SaveList>(&fresh);
    if (previous == nullptr || list == nullptr || list->items.size() < 2) return fresh;
    const Fields& first = list->items.front();
    // Only lists whose elements open with a SavePtr are reordered. The first element is tested on
    // behalf of the rest, so the elements of a list should share one shape.
    if (first.empty() || !std::holds_alternative<SavePtr>(first.front().value)) return fresh;
    keep_previous_list_order(list->items, previous->items);
    return fresh;
}

// Each point becomes an element with one vector of three floats, in the order x, y, z.
std::vector<Fields> build_point_list(std::span<const core::Vec3> points) {
    std::vector<Fields> out;
    out.reserve(points.size());
    for (const core::Vec3& p : points) out.push_back(Fields{{"point", std::vector<float>{p.x, p.y, p.z}}});
    return out;
}

// Works like build_material_count_list except that the number is stored as `amount`. The field
// name is the only difference, so the two are not interchangeable for a reader that looks fields
// up by name.
std::vector<Fields> build_material_amount_list(std::span<const std::pair<std::uint64_t, std::int32_t>> pairs,
                                               const game::Town& town, LoadedSave& save, ResourceLookup& lookup) {
    std::vector<Fields> out;
    out.reserve(pairs.size());
    for (const auto& [material, amount] : pairs) {
        out.push_back(Fields{{"material", material_ext(material, town, save, lookup)}, {"amount", amount}});
    }
    return out;
}

// Writes one element per index without testing whether the citizen is alive;
// build_town_citizen_list is the one that filters.
std::vector<Fields> build_citizen_reference_list(std::span<const game::CitizenIndex> citizens,
                                                 const ObjectTable& citizen_objects) {
    std::vector<Fields> out;
    out.reserve(citizens.size());
    for (const game::CitizenIndex c : citizens) out.push_back(Fields{{"citizen", table_ref(citizen_objects, c)}});
    return out;
}

// A family without members still yields an element, with an empty list, so a family's position is
// kept.
std::vector<Fields> build_family_list(std::span<const std::vector<game::CitizenIndex>> families,
                                      const ObjectTable& citizen_objects) {
    std::vector<Fields> out;
    out.reserve(families.size());
    for (const auto& family : families) {
        out.push_back(Fields{{"members", formats::SaveList{build_citizen_reference_list(family, citizen_objects)}}});
    }
    return out;
}

// Gives bare ids instead of elements. A food outside the town's list still adds the id of a
// default SaveExt, so the result is as long as `foods`.
std::vector<std::uint32_t> build_food_list(std::span<const std::uint64_t> foods, const game::Town& town,
                                           LoadedSave& save, ResourceLookup& lookup) {
    std::vector<std::uint32_t> out;
    out.reserve(foods.size());
    for (const std::uint64_t food : foods) out.push_back(material_ext(food, town, save, lookup).id);
    return out;
}

// One element per inventory item, in inventory order; items of the same material stay separate,
// each with its own reserved count.
std::vector<Fields> build_carried_goods_list(std::span<const game::InventoryItem> goods, const game::Town& town,
                                             LoadedSave& save, ResourceLookup& lookup) {
    std::vector<Fields> out;
    out.reserve(goods.size());
    for (const game::InventoryItem& g : goods) {
        out.push_back(Fields{
            {"count", g.count}, {"reserved", g.reserved}, {"material", material_ext(g.material, town, save, lookup)}});
    }
    return out;
}

// Walks `order`, not `citizens`, so the saved sequence is the town's own. The result may be
// shorter than `order`: with order 2, 0, 1 and citizen 0 dead, elements for 2 and 1 remain.
std::vector<Fields> build_town_citizen_list(std::span<const game::CitizenIndex> order,
                                            std::span<const game::CitizenBase> citizens,
                                            const ObjectTable& citizen_objects) {
    std::vector<Fields> out;
    out.reserve(order.size());
    for (const game::CitizenIndex c : order) {
        // The bounds test has to come first, as it guards the read of `alive`.
        if (c >= citizens.size() || !citizens[c].alive) continue;
        out.push_back(Fields{{"entity", table_ref(citizen_objects, c)}});
    }
    return out;
}

}  // namespace hm::sim

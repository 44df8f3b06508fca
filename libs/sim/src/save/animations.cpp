// The town's shared animations as `animations.entries`: one element per slot
// of the town's own registry, keeping what the save held for the same group
// (its reference, its nodes and the instances whose clocks have not moved).
#include <bit>
#include <unordered_map>

#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveBlock;
using formats::SaveExt;
using formats::SaveList;
using formats::SaveValue;

namespace {

// The scan stops at the first field of that name and gives null when there is none. The pointer
// aims into `fields`, so it must not be kept past a change to that list.
const SaveValue* field_named(const Fields& fields, std::string_view name) {
    for (const formats::SaveField& f : fields) {
        if (f.name == name) return &f.value;
    }
    return nullptr;
}

// The old element at a position can stand for an instance whose clip,
// speed and clock are the same.
bool reusable(const Fields& old, const AnimationInstance& instance) {
    // A failed check on the way down (no states, a wrong type, an empty list) answers false, so a
    // damaged or unfamiliar element is rebuilt rather than copied.
    if (old.empty()) return false;
    const SaveValue* states = field_named(old, "states");
    const auto* list = states != nullptr ? std::get_if<SaveList>(states) : nullptr;
    if (list == nullptr || list->items.empty()) return false;
    const Fields& state = list->items.front();
    const SaveValue* clip = field_named(state, "clip");
    const auto clip_value = clip != nullptr ? formats::read_int_value(*clip) : std::nullopt;
    // The save holds the clip signed and the instance holds it unsigned, so the cast brings both
    // to the same 32 bits before they are compared.
    if (!clip_value || static_cast<std::uint32_t>(*clip_value) != instance.clip) return false;
    const SaveValue* speed = field_named(state, "speed");
    const auto* speed_value = speed != nullptr ? std::get_if<float>(speed) : nullptr;
    // Bits are compared, not values: 0.0 and -0.0 count as different, and a NaN matches its own
    // pattern. A reused element thus holds exactly the speed that would have been written.
    if (speed_value == nullptr ||
        std::bit_cast<std::uint32_t>(*speed_value) != std::bit_cast<std::uint32_t>(instance.speed))
        return false;
    const SaveValue* elapsed = field_named(state, "elapsed");
    // The pose takes no part in the test, so an instance whose clip, speed and clock stand still
    // keeps its old saved pose even if the live one differs.
    return elapsed != nullptr && save_value_eq(*elapsed, SaveValue(instance.elapsed));
}

}  // namespace

// Appends one element per instance to `out`, which is not cleared first. Instance k is paired with
// the old element at start + k, so with start 2 the second instance looks at old[3]. `reuse` only
// governs copying whole elements; the old `pairs` are carried over either way.
void save_animation_instances(std::span<const AnimationInstance> instances, std::size_t start, bool reuse,
                              std::span<const Fields> old, const SaveValue& group, std::vector<Fields>& out) {
    for (std::size_t k = 0; k < instances.size(); ++k) {
        const AnimationInstance& instance = instances[k];
        const std::size_t p = start + k;
        const Fields* previous = p < old.size() ? &old[p] : nullptr;
        if (reuse && previous != nullptr && reusable(*previous, instance)) {
            out.push_back(*previous);
            continue;
        }
        // Instances have no `pairs` of their own, so these come from the old element at the
        // position, or start as an empty list when there is none.
        SaveValue pairs = SaveList{};
        if (previous != nullptr) {
            if (const SaveValue* v = field_named(*previous, "pairs")) pairs = *v;
        }
        std::vector<Fields> pose;
        build_pose_fields(instance.pose, pose);
        // The element's `vector` repeats the translation of the pose's first transform; an empty
        // pose has no front to read and falls back to a default Vec3.
        const core::Vec3 at = instance.pose.empty() ? core::Vec3{} : instance.pose.front().translation;
        out.push_back(Fields{
            {"states", SaveList{{build_clip_state_fields(group, static_cast<std::int32_t>(instance.clip), instance.speed,
                                                         instance.elapsed)}}},
            {"flag", false},
            {"pairs", std::move(pairs)},
            {"vector", std::vector<float>{at.x, at.y, at.z}},
            {"pose", SaveList{std::move(pose)}},
        });
    }
}

void save_shared_animations(SaveContext& ctx) {
    LoadedSave& save = ctx.save;
    // A copy of the old list, which must stay unchanged until the loop ends: `match` and the `old`
    // span point into it.
    std::vector<Fields> previous;
    if (const SaveValue* v = formats::fields_find_path(save.animations, saved_path::kAnimationsEntries)) {
        if (const auto* list = std::get_if<SaveList>(v)) previous = list->items;
    }
    // An element's group key: its group reference's name in key form.
    const auto group_key = [&](const Fields& element) -> std::optional<std::string> {
        const SaveValue* group = field_named(element, "group");
        const auto* ext = group != nullptr ? std::get_if<SaveExt>(group) : nullptr;
        if (ext == nullptr) return std::nullopt;
        // An id that is not among the save's references gives no key, so such an element cannot be
        // matched by group.
        const auto name = save.references.find(ext->id);
        if (name == save.references.end()) return std::nullopt;
        return resource_path_key(name->second);
    };
    // Looked up by key only, never walked.
    std::unordered_map<std::string, std::size_t> by_group;
    // Runs parallel to `previous`: an element without a key still takes a place, so that keys[i]
    // belongs to previous[i].
    std::vector<std::optional<std::string>> keys;
    keys.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) {
        keys.push_back(group_key(previous[i]));
        // try_emplace leaves an existing entry alone, so the first of several elements with the
        // same group wins.
        if (keys.back()) by_group.try_emplace(*keys.back(), i);
    }

    std::vector<Fields> entries;
    const auto& slots = ctx.town.shared_animations.entries;
    entries.reserve(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const game::SharedAnimationEntry& slot = slots[k];
        // A free slot still writes an element, because an element's position is its slot number.
        if (slot.free) {
            entries.push_back(Fields{{"group", SaveExt{0xFFFFFFFFu}},
                                     {"clip", std::int32_t{-1}},
                                     {"users", std::int32_t{0}},
                                     {"instances", SaveList{}},
                                     {"nodes", SaveList{}}});
            continue;
        }
        const std::string key = resource_path_key(slot.name);
        const Fields* match = nullptr;
        bool same_position = false;
        // The same position is tried before the map, so that slots sharing a group find their own
        // elements. With old keys a, b, a, slot 2 named a takes element 2, where the map would
        // give element 0.
        if (k < previous.size() && keys[k] == key) {
            match = &previous[k];
            same_position = true;
        } else if (const auto it = by_group.find(key); it != by_group.end()) {
            // A match from another position lends its group, nodes and pairs, but `same_position`
            // stays false and its instances are built anew.
            match = &previous[it->second];
        }
        const SaveValue* stored_group = match != nullptr ? field_named(*match, "group") : nullptr;
        // The stored group is preferred as it stands, which keeps its reference id; a reference is
        // requested only when there is none to copy.
        const SaveValue group =
            stored_group != nullptr ? *stored_group : SaveValue(SaveExt{save_resource_ref(ctx.lookup, save, key)});
        std::span<const Fields> old;
        if (const SaveValue* v = match != nullptr ? field_named(*match, "instances") : nullptr) {
            if (const auto* list = std::get_if<SaveList>(v)) old = list->items;
        }
        std::vector<AnimationInstance> instances;
        instances.reserve(slot.copies.size());
        for (const game::SharedAnimationCopy& c : slot.copies) {
            // All copies of a slot play the slot's one clip; only time, speed and pose are their
            // own.
            instances.push_back({static_cast<std::uint32_t>(slot.clip_index), c.time, c.speed, c.pose});
        }
        std::vector<Fields> saved_instances;
        save_animation_instances(instances, 0, same_position, old, group, saved_instances);
        const SaveValue* nodes = match != nullptr ? field_named(*match, "nodes") : nullptr;
        entries.push_back(Fields{{"group", group},
                                 {"clip", static_cast<std::int32_t>(slot.clip_index)},
                                 {"users", slot.users},
                                 {"instances", SaveList{std::move(saved_instances)}},
                                 {"nodes", nodes != nullptr ? *nodes : SaveValue(SaveList{})}});
    }
    // Where the path exists only the list is exchanged, and whatever stands beside it in the tree
    // is kept.
    if (SaveValue* v = formats::fields_get_path(save.animations, saved_path::kAnimationsEntries)) {
        *v = SaveList{std::move(entries)};
    } else {
        // Without the path, `save.animations` as a whole becomes a new tree that holds just this
        // list.
        save.animations = Fields{{"animations", SaveBlock{0, Fields{{"entries", SaveList{std::move(entries)}}}}}};
    }
}

}  // namespace hm::sim

// Shared animation entries of a saved town.
#include "hm/sim/load/shared_animations.hpp"

#include "hm/game/agents/character/animation.hpp"
#include "hm/sim/base/keys.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// Stands in for a saved element that cannot be used, so that the entries after it keep their
// positions.
game::SharedAnimationEntry free_entry() {
    game::SharedAnimationEntry e;
    e.free = true;
    return e;
}

// Takes the clock from the first saved state only. Without a state list, or with an empty one, the
// clock keeps its default values.
game::SavedSharedClock instance_clock(const Fields& instance) {
    game::SavedSharedClock clock;
    const SaveValue* states = first_field(instance, "states");
    const auto* list = states != nullptr ? std::get_if<formats::SaveList>(states) : nullptr;
    if (list == nullptr || list->items.empty()) return clock;
    const Fields& state = list->items.front();
    const SaveValue* elapsed = first_field(state, "elapsed");
    const auto* t = elapsed != nullptr ? std::get_if<std::int64_t>(elapsed) : nullptr;
    // Elapsed time counts only when stored as a 64-bit integer; any other type reads as 0.
    clock.time = t != nullptr ? *t : 0;
    // Both times start equal and the last step is 0, so the restored clock shows no time as just
    // passed.
    clock.previous_time = clock.time;
    clock.last_step = 0;
    clock.speed = formats::fields_read_f32(state, "speed", 1.0f);
    return clock;
}

// Every check that fails gives a free slot, never an error. The group is found by path key, the
// same form load_shared_animations uses to build the map, so both sides must keep using
// resource_path_key.
game::SharedAnimationEntry read_entry(const Fields& element, const LoadedSave& save,
                                      const AnimationGroupMap& groups) {
    const SaveValue* clip_value = formats::fields_find_path(element, "clip");
    const auto clip = clip_value != nullptr ? formats::read_int_value(*clip_value) : std::nullopt;
    // Negative clips must go before the cast to unsigned below, where -1 would become
    // 18446744073709551615.
    if (!clip || *clip < 0) return free_entry();
    const std::string* name = read_text_field(save, element, "group");
    if (name == nullptr) return free_entry();
    const auto group = groups.find(resource_path_key(*name));
    if (group == groups.end()) return free_entry();
    const SaveValue* instances = first_field(element, "instances");
    const auto* list = instances != nullptr ? std::get_if<formats::SaveList>(instances) : nullptr;
    // Only a missing list frees the slot here; an empty one passes on with no copies.
    if (list == nullptr) return free_entry();

    game::SavedSharedAnimation saved;
    saved.free = false;
    saved.name = group->second.name;
    saved.clip_index = static_cast<std::uint64_t>(*clip);
    saved.users = read_int_field(element, "users");
    saved.copies.reserve(list->items.size());
    for (const Fields& instance : list->items) saved.copies.push_back(instance_clock(instance));
    // The registry plays the clip from its group: one the group lacks
    // cannot be played and leaves the slot free.
    auto entry = game::shared_animation_entry_from_saved(saved, &group->second);
    return entry ? std::move(*entry) : free_entry();
}

}  // namespace

// Gives exactly one entry per saved element, free or not, so entry i is still element i of the
// save. Once these are in the registry, load_shared_animations detaches the layers whose instance
// is not found there.
std::vector<game::SharedAnimationEntry> read_shared_animation_entries(SavedItems items, const LoadedSave& save,
                                                                      const AnimationGroupMap& groups) {
    std::vector<game::SharedAnimationEntry> out;
    out.reserve(items.size());
    for (const Fields& element : items) out.push_back(read_entry(element, save, groups));
    return out;
}

}  // namespace hm::sim

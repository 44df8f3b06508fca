// Every moving character of a town in one spatial index, with the records of
// animals, nomad groups and trade boats, and the shared animation copies that
// characters play from.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hm/core/pose.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/trade.hpp"
#include "hm/game/model/wildlife.hpp"

namespace hm::game {

enum class CharacterKind : std::int64_t { Free = -1, Citizen = 0, Animal = 1, Boat = 2, Nomad = 3 };

struct CharacterSlot {
    CharacterKind kind = CharacterKind::Free;
    std::uint64_t id = 0;
    std::uint64_t sequence = 0;
    std::int32_t next = -1;
    std::int32_t prev = -1;
    std::int32_t node = -1;
    Vec3 position{};
    Vec3 heading{};
    // The radius that, with `position`, placed the slot in `node`.
    float radius = 0.0f;
    friend bool operator==(const CharacterSlot&, const CharacterSlot&) = default;
};

// A linear loose quadtree over -1024 .. +1024 on x and y, 8 levels.
inline constexpr std::int32_t kCharacterTreeLevels = 8;
inline constexpr std::size_t kCharacterTreeNodes = 21845;

struct CharacterTree {
    std::vector<CharacterSlot> slots{};
    std::vector<std::int32_t> free_list{};
    std::uint64_t sequence = 0;
    std::vector<std::int32_t> heads = std::vector<std::int32_t>(kCharacterTreeNodes, -1);
    std::vector<std::int32_t> counts = std::vector<std::int32_t>(kCharacterTreeNodes, 0);
    // Each node's slots in the order of its linked list from the head: a
    // search reads a crowded node's slots from one run, each load
    // independent of the last, instead of following the links one by one.
    // Code that sets `next`, `prev` or `heads` itself calls
    // `character_tree_relist` afterwards.
    std::vector<std::vector<std::int32_t>> members = std::vector<std::vector<std::int32_t>>(kCharacterTreeNodes);
    // Linked slots per level: a search passes over a level that holds none.
    std::array<std::int32_t, kCharacterTreeLevels> level_counts{};
    friend bool operator==(const CharacterTree&, const CharacterTree&) = default;
};

// The clips of a model by name (the character data shared by every
// character of one kind).
struct AnimationClipData {
    Micros duration = 0;
    bool loops = false;
    std::int32_t loop_start = 0;
    bool shared = false;
    std::int32_t shared_copies = 0;
    std::vector<std::int32_t> event_frames{};
    // The name of each event mark, parallel to `event_frames` (sounds key on
    // it); a mark beyond the list has no name.
    std::vector<std::string> event_names{};
    // Key frames, each a pose whose first key is the root, and the frame
    // numbering that event marks and the loop start are given in.
    std::vector<std::vector<core::PoseTransform>> frames{};
    // The root key's translation of each frame in one array, which is all a
    // walker that draws nothing reads of a frame: `index_clip_roots` fills it
    // from `frames`. It stands only while its length is the frame count, and
    // is left empty when a frame has no key; a clip whose frames were set or
    // grown without indexing them again is read from its frames.
    std::vector<core::Vec3> root_translations{};
    // Set with the root track: every root key's translation is +0 in all
    // three parts (its bits are zero), as a clip that stands in place has
    // it. It stands and falls with the track.
    bool still_roots = false;
    float frames_per_second = 0;
    float seconds_per_frame = 0;
    std::int32_t first_frame = 0;
    std::int32_t last_frame = 0;
    friend bool operator==(const AnimationClipData&, const AnimationClipData&) = default;
};

// Fills `root_translations` from the frames; whoever writes a clip's frames
// calls it once they are all there.
inline void index_clip_roots(AnimationClipData& clip) {
    clip.root_translations.clear();
    clip.still_roots = false;
    for (const std::vector<core::PoseTransform>& frame : clip.frames) {
        if (frame.empty()) {
            clip.root_translations.clear();
            return;
        }
    }
    clip.root_translations.reserve(clip.frames.size());
    bool still = true;
    for (const std::vector<core::PoseTransform>& frame : clip.frames) {
        const core::Vec3 t = frame[0].translation;
        clip.root_translations.push_back(t);
        still = still && std::bit_cast<std::uint32_t>(t.x) == 0 && std::bit_cast<std::uint32_t>(t.y) == 0 &&
                std::bit_cast<std::uint32_t>(t.z) == 0;
    }
    clip.still_roots = still;
}

struct AnimationSet {
    std::string name{};
    std::vector<AnimationClipData> clips{};
    std::vector<float> blend_times{};
    float default_blend = 0;
    friend bool operator==(const AnimationSet&, const AnimationSet&) = default;
};

struct CharacterStore {
    CharacterTree tree{};
    std::map<EntityId, NomadRecord> nomads{};
    std::map<EntityId, TradeBoat> boats{};
    std::map<std::string, AnimationSet> animation_sets{};
    // Raw-material templates an animal kind yields, by kind.
    std::map<std::uint64_t, std::vector<std::uint64_t>> yields{};
    // Wildlife.
    std::map<EntityId, WildlifeEntry> kinds{};
    std::vector<Population> populations{};
    std::vector<Herd> herds{};
    std::vector<EntityId> removed_animals{};
    std::vector<EntityId> stray_livestock{};
    std::vector<EntityId> pasture_list{};
    std::map<EntityId, Animal> animals{};
    std::map<std::uint64_t, PopulationParameters> population_parameters{};
    std::map<std::uint64_t, HerdParameters> herd_parameters{};
    std::map<std::uint64_t, AnimalParameters> animal_parameters{};
    std::map<std::uint64_t, LivestockParameters> livestock_parameters{};
    std::map<EntityId, PastureLivestock> pasture_livestock{};
};

// One copy of a shared clip: its clock and current pose.
struct SharedAnimationCopy {
    Micros time = 0;
    Micros previous_time = 0;
    Micros last_step = 0;
    float speed = 1.0f;
    std::vector<core::PoseTransform> pose{};
    friend bool operator==(const SharedAnimationCopy&, const SharedAnimationCopy&) = default;
};

struct SharedAnimationEntry {
    std::string name{};  // the animation set's name
    AnimationClipData clip{};
    std::vector<SharedAnimationCopy> copies{};
    std::uint64_t clip_index = 0;
    std::int32_t users = 0;
    bool free = false;
    friend bool operator==(const SharedAnimationEntry&, const SharedAnimationEntry&) = default;
};

// The town's registry of shared clips. It belongs to the town, never to a
// thread or the process, so two towns in one thread never share copies.
struct SharedAnimations {
    std::vector<SharedAnimationEntry> entries{};
    friend bool operator==(const SharedAnimations&, const SharedAnimations&) = default;
};

}  // namespace hm::game

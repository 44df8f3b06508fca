// A moving character's queued actions and animation layers, and the character
// record of a citizen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// A message left for the town by an action (also a released claim).
struct ComponentMessage {
    std::uint64_t entity_present = 0;
    EntityId entity = 0;
    std::int32_t message = 0;
    std::int32_t value_38 = 0;
    std::int32_t value_3c = 0;
    std::uint8_t component_type = 0;
    friend bool operator==(const ComponentMessage&, const ComponentMessage&) = default;
};

using MaterialCount = std::pair<std::int64_t, std::int32_t>;

namespace action {
inline constexpr std::size_t kMaxMovePath = 256;
struct MoveTo {
    std::int32_t walk_clip = 0;
    std::int32_t stand_clip = 0;
    std::vector<std::int32_t> path{};  // at most kMaxMovePath cells
    std::int32_t path_index = -1;
    Vec3 target{};
    std::int32_t flags = 0;
    std::int32_t cost_mode = 0;
    float speed_factor = 1.0f;
    bool following = false;
    std::optional<std::optional<std::vector<std::int32_t>>> pending_path{};  // run time only
    bool waiting = false;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct PlayAnimation {
    std::int32_t clip = 0;
    Micros duration = 0;
    Micros elapsed = 0;
    friend bool operator==(const PlayAnimation&, const PlayAnimation&) = default;
};
struct PerformWork {
    float facing = -1000.0f;  // -1000 keeps the current facing
    std::int32_t clip = 0;
    Micros duration = 0;
    Micros elapsed = 0;
    bool use_tool = false;
    friend bool operator==(const PerformWork&, const PerformWork&) = default;
};
struct SendComponentMessage {
    ComponentMessage message{};
    friend bool operator==(const SendComponentMessage&, const SendComponentMessage&) = default;
};
struct CompleteRoad {
    std::int32_t cell = 0;
    std::uint8_t ty = 0;
    std::uint8_t built = 0;
    friend bool operator==(const CompleteRoad&, const CompleteRoad&) = default;
};
struct ConsumeRawMaterial {
    std::int64_t inventory = -1;  // -1: the character's own carried goods
    std::vector<MaterialCount> items{};
    bool reserved = false;
    friend bool operator==(const ConsumeRawMaterial&, const ConsumeRawMaterial&) = default;
};
struct PickupStoredRawMaterial {
    std::int64_t storage = 0;
    std::vector<MaterialCount> items{};
    bool flag_40 = false;
    friend bool operator==(const PickupStoredRawMaterial&, const PickupStoredRawMaterial&) = default;
};
struct ShowTool {
    std::int32_t tool = 0;
    friend bool operator==(const ShowTool&, const ShowTool&) = default;
};
struct CompleteTask {
    JobId job = kNoJob;
    std::int32_t param = 0;
    friend bool operator==(const CompleteTask&, const CompleteTask&) = default;
};
struct AnimateNaturalResource {
    EntityId entity = 0;
    std::int32_t clip = 0;
    bool wait = false;
    friend bool operator==(const AnimateNaturalResource&, const AnimateNaturalResource&) = default;
};
struct RemoveNaturalResource {
    EntityId entity = 0;
    bool flag_30 = false;
    friend bool operator==(const RemoveNaturalResource&, const RemoveNaturalResource&) = default;
};
struct PickupRawMaterial {
    EntityId entity = 0;
    friend bool operator==(const PickupRawMaterial&, const PickupRawMaterial&) = default;
};
struct CreateRawMaterial {
    std::int32_t cell = 0;
    std::int32_t batch = 0;
    float factor = 1.0f;
    std::uint64_t template_index = 0;
    std::optional<EntityId> workplace{};
    friend bool operator==(const CreateRawMaterial&, const CreateRawMaterial&) = default;
};
struct HuntAnimal {
    EntityId lodge = 0;
    bool done = false;
    friend bool operator==(const HuntAnimal&, const HuntAnimal&) = default;
};
struct RemoveAnimal {
    EntityId entity = 0;
    friend bool operator==(const RemoveAnimal&, const RemoveAnimal&) = default;
};
struct CreateNaturalResource {
    std::int32_t cell = 0;
    std::uint64_t template_index = 0;
    std::optional<EntityId> occupant{};
    friend bool operator==(const CreateNaturalResource&, const CreateNaturalResource&) = default;
};
struct DropOffRawMaterial {
    std::int64_t storage = -1;   // -1: drop on the ground
    std::int64_t material = -1;  // -1: everything carried
    std::int32_t count = -1;     // negative: all available
    bool redirect = false;
    friend bool operator==(const DropOffRawMaterial&, const DropOffRawMaterial&) = default;
};
// Kind 255: no action; a queue of actions ends at it.
struct None {
    friend bool operator==(const None&, const None&) = default;
};
}  // namespace action

// Variant index = the kind byte 0 .. 16; `None` stands for kind 255. A MoveTo
// is boxed: its path makes it large.
using CharacterAction =
    std::variant<std::unique_ptr<action::MoveTo>, action::PlayAnimation, action::PerformWork,
                 action::SendComponentMessage, action::CompleteRoad, action::ConsumeRawMaterial,
                 action::PickupStoredRawMaterial, action::ShowTool, action::CompleteTask,
                 action::AnimateNaturalResource, action::RemoveNaturalResource, action::PickupRawMaterial,
                 action::CreateRawMaterial, action::HuntAnimal, action::RemoveAnimal,
                 action::CreateNaturalResource, action::DropOffRawMaterial, action::None>;

inline constexpr std::uint8_t kNoActionKind = 255;
// The kind byte of an action.
inline std::uint8_t action_kind(const CharacterAction& a) {
    return std::holds_alternative<action::None>(a) ? kNoActionKind : static_cast<std::uint8_t>(a.index());
}

struct ActionEntry {
    CharacterAction action = action::None{};
    bool started = false;
};

struct ActionStack {
    std::vector<std::vector<ActionEntry>> levels{};  // the last is the top
    std::vector<ActionEntry> on_empty{};
    std::vector<ComponentMessage> released_claims{};
};

// One playing animation; layers are kept newest first.
struct AnimationLayer {
    bool shared = false;
    std::uint32_t instance = 0;  // shared instance handle
    std::uint64_t clip = 0;
    Micros elapsed = 0;
    Micros previous = 0;
    Micros last_step = 0;
    float speed = 1.0f;
    Micros blend = 0;
    Micros left = 0;
    bool started = false;
    friend bool operator==(const AnimationLayer&, const AnimationLayer&) = default;
};

struct AnimationLayers {
    std::vector<AnimationLayer> layers{};
    friend bool operator==(const AnimationLayers&, const AnimationLayers&) = default;
};

// The per-kind movement values taken from a character description.
struct CharacterValues {
    std::array<float, 9> values{};
    bool flag = false;
    friend bool operator==(const CharacterValues&, const CharacterValues&) = default;
};

// The terrain height last found under a walker, with everything it was
// worked out from: the point's bits, the height grid's size and the four
// heights of its grid cell. Equal inputs give the height again without the
// ray test; a walker standing still reads the same cell step after step.
// The cell's column and row are kept too: the same point on the same grid
// truncates to them again, so a walker that stands need not work them out.
struct GroundSample {
    std::uint32_t x_bits = 0;
    std::uint32_t y_bits = 0;
    std::uint32_t grid_size = 0;
    std::array<std::int16_t, 4> corners{};
    float height = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    bool valid = false;
};

struct CharacterRecord {
    AnimationLayers animations{};
    ActionStack actions{};
    Vec3 position{};
    Vec3 direction{};
    float target_heading = 0;
    // The character's speeds: the pause of an action level copies the
    // second into the first.
    float speed = 0;
    float normal_speed = 0;
    CharacterValues values{};
    float scale = 1.0f;
    float radius = 0;
    std::int32_t tree_slot = -1;
    std::uint8_t flag_28 = 0;
    std::optional<std::uint64_t> animation_set{};  // shared character data by sex
    // The blended pose of the last animation advance; its root key holds the
    // displacement of that step.
    std::vector<core::PoseTransform> pose{};
    // Walking: the speeds on ground kind 0 and on kinds 1 and 9 (other ground
    // walks at 1), the speed a fixed-speed walk takes, a fixed height that
    // replaces the floor when set, and the lowest height over the floor.
    float speed_kind0 = 1.0f;
    float speed_kind1 = 1.0f;
    float fixed_speed = 1.0f;
    float fixed_height = 0;
    bool use_fixed_height = false;
    float min_height = -1000.0f;
    // The displayed heading turning towards the wanted one.
    CharacterTurn turn{};
    GroundSample ground{};
};

}  // namespace hm::game

// A citizen's life records: the base record (who it is), the town record
// (where it lives and works, its body and its goods) and its AI record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/flag_bits.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"

namespace hm::game {

// One per citizen, in citizen order (elsewhere called the person record).
// Aligned to a cache line, so that the fields the walks over every citizen
// read at every step (the age, position, sex and present flag) share one.
struct alignas(64) CitizenBase {
    std::optional<CitizenIndex> spouse{};
    std::optional<CitizenIndex> guardian{};
    std::optional<EntityId> school_copy{};
    std::string name{};
    // Years; the life step derives it from the exact clock below. Whatever
    // sets it otherwise (a new citizen, a loaded one) starts the clock anew
    // from the value it set.
    float age = 0;
    // The age clock: the age when it last started and the whole microseconds
    // lived since, at the town's ageing rate.
    float age_origin = 0;
    Micros age_lived = 0;
    float lifespan = 0;
    std::int32_t appearance = 0;
    std::int32_t education = 0;
    Vec3 position{};
    std::uint8_t sex = 0;  // 0 female, 1 male
    bool educated = false;
    bool alive = true;     // the present flag
    friend bool operator==(const CitizenBase&, const CitizenBase&) = default;
};

// The status icon bits of a citizen (`status_bits`); the icon sheet shows one
// icon per bit.
enum class CitizenStatus : std::uint32_t {
    Homeless = 0x1,
    Hungry = 0x2,
    Cold = 0x4,
    Jobless = 0x8,
    // A tool fetch found nothing; the next tool clears it.
    NoTool = 0x10,
    Sick = 0x20,
};

template <>
inline constexpr bool kFlagEnum<CitizenStatus> = true;

// What happened to a citizen during its health period (`health_events`);
// the health period reads them and starts the next one from none.
enum class HealthEvent : std::uint32_t {
    VeryHungry = 0x1,
    VeryCold = 0x2,
    // A work or need plan started: the citizen did something.
    Active = 0x4,
    Ate = 0x8,
    // The food groups eaten, one bit per food bit of the material's flags
    // (1, 2, 4 and 16), shifted up by four.
    FoodGroup1 = 0x10,
    FoodGroup2 = 0x20,
    FoodGroup4 = 0x40,
    FoodGroup16 = 0x100,
    // Treated by a healer; counts as one more food group.
    Treated = 0x200,
};

template <>
inline constexpr bool kFlagEnum<HealthEvent> = true;

// The material flag bits that name food groups.
inline constexpr std::uint32_t kFoodGroupMaterialBits =
    bits_of(MaterialFlag::FoodGroup1, MaterialFlag::FoodGroup2, MaterialFlag::FoodGroup4, MaterialFlag::FoodGroup16);

// The food-group events of eating a material of these flags.
constexpr std::uint32_t food_group_events(std::uint32_t material_flags) {
    return (material_flags & kFoodGroupMaterialBits) << 4;
}

// Bit 0 of `work_flags` keeps the citizen from being hired.
inline constexpr std::uint8_t kWorkFlagNoHire = 1;

// The fields are grouped by when they are read, not by topic, and the record
// is aligned to a cache line. The walks over every citizen at every step (the
// Jobless sweep, the can-work list, the school copy) read the first line
// only; a citizen's own step takes out and puts back the fields of the second
// line only. The save reads and writes the fields by name, so their order is
// free.
struct alignas(64) CitizenRecord {
    // Read by the walks over every citizen.
    std::optional<EntityId> workplace{};
    std::optional<EntityId> school{};
    std::uint64_t profession = 0;
    std::uint32_t status_bits = 0;
    JobId job = kNoJob;
    std::uint8_t work_flags = 0;
    bool in_care = false;
    bool schooled = false;
    // Taken out and put back by the citizen's own step. The work time since
    // the last injury chance test, and the tool the character shows (-1
    // none): kept between the steps of its actions. Carried goods
    // (`storage.items`) and the carrying capacity.
    alignas(64) Micros work_time = 0;
    std::optional<std::uint64_t> accident{};  // a profession index
    std::vector<InventoryItem> carried{};
    std::int32_t tool_uses = 0;
    std::int32_t shown_tool = -1;
    std::int32_t capacity = 0;
    // The rest, read by the periods of a citizen's life.
    std::optional<EntityId> home{};
    std::int32_t home_slot = -1;
    std::optional<EntityId> doctor{};
    std::optional<EntityId> priest{};
    std::optional<std::uint64_t> disease{};
    std::vector<std::uint64_t> foods{};
    std::vector<CitizenIndex> children{};
    Micros clothing_remaining = 0;
    Micros health_timer = 0;
    Micros happiness_timer = 0;
    Micros school_time = 0;
    Micros disease_left = 0;
    Micros immunity_left = 0;
    Micros spread = 0;
    Micros disease_clock = 0;
    Micros step_clock = 0;
    float health = 0;
    float happiness = 0;
    float hunger = 0;
    float cold = 0;
    std::int32_t tool_status = -1;
    std::int32_t clothing_status = 4;
    std::int32_t clothing = 0;
    std::uint32_t health_events = 0;
    std::uint32_t flags = 0;
    std::int32_t work_counter = 0;
    std::int32_t supply_activity = 0;
    float reproduction = 0;
    friend bool operator==(const CitizenRecord&, const CitizenRecord&) = default;
};

inline constexpr std::size_t kGoalKinds = 16;

// The goal thinking of one citizen, parallel to the citizen records.
struct CitizenAIComponent {
    std::optional<std::uint32_t> queued_goal{};       // `ai.queued_activity`
    std::array<Micros, kGoalKinds> cooldowns{};       // a goal above 0 is not tried
    Micros since_loiter = 0;
    Micros carrying_time = 0;
    std::uint32_t current_goal = 12;                  // `ai.current_activity`; 12 loiter
    bool urgent_eating = false;
    bool urgent_warming = false;
    friend bool operator==(const CitizenAIComponent&, const CitizenAIComponent&) = default;
};

}  // namespace hm::game

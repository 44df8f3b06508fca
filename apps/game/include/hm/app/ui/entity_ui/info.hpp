// What an entity window's pages read of their entity, gathered afresh from
// the town for every window at every refresh and every click, and what a
// click on a page asks the game for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/ui/building_ui/town.hpp"
#include "hm/app/ui/entity_ui/entity_key.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

inline constexpr std::string_view kEntityUiLog = "hollenmark::ui::entity_ui";
inline constexpr std::size_t kResourceLimitCount = 21;
// A resource limit that a window sets lies in 0..kResourceLimitMax.
inline constexpr std::int32_t kResourceLimitMax = 999999;

using ResourceLimits = std::array<std::int32_t, kResourceLimitCount>;

// The records of a building that its pages show, filled by the page data
// gatherers; each is absent for an entity without that part.
struct WorkPlaceInfo {};
struct EntityRecordInfo {};
struct ConstructionInfo {};
struct SiteStateInfo {};

// Goods held: a building's store, or what a citizen carries.
struct InventoryView {
    std::span<const game::InventoryItem> items;
    std::int32_t capacity = 0;
};

// The town's stock counts and history series, which only the town hall reads
// and only the game frame hands over.
struct TownHallHistory {
    const game::StockTable* stock = nullptr;
    const game::TownHistory* history = nullptr;
};

// A home's residents: citizen index and what the windows know of them.
using ResidentInfos = std::vector<std::pair<std::uint64_t, CitizenInfo>>;

// The nomad state of a building without a site that keeps newcomers.
inline constexpr std::uint8_t kNoNomadRecord = 2;

struct EntityPageData {
    const sim::SimState& sim;  // the town, read only
    std::optional<std::uint64_t> entity{};
    std::optional<WorkPlaceInfo> work_place{};
    std::optional<CitizenInfo> citizen{};
    std::optional<std::pair<MaterialAmounts, MaterialAmounts>> production_lists{};
    std::optional<EntityRecordInfo> entity_record{};
    std::optional<ResidentInfos> residents{};
    std::optional<ConstructionInfo> construction{};
    std::uint8_t nomad_state = kNoNomadRecord;
    std::int32_t nomad_count = 0;
    std::optional<SiteStateInfo> removal{};
    std::span<const game::RawMaterial> raw_materials{};
    std::string_view town_name{};
    std::optional<InventoryView> inventory{};
    std::int32_t pages_value = 0;
    std::optional<TownHallHistory> history{};
    std::optional<std::pair<std::int32_t, std::int32_t>> attendance{};
    std::optional<std::pair<std::int32_t, std::int32_t>> graves{};
    std::uint32_t status_bits = 0;
    ResourceLimits resource_limits{};
};

// Everything a refresh shows of the window's entity. A key whose entity is
// not in the town gives the record with its parts absent.
EntityPageData gather_entity_page_data(const sim::SimState& sim, const EntityKey& key, std::int32_t pages_value,
                                       const ResourceLimits& limits, std::string_view town_name,
                                       std::optional<TownHallHistory> history);

// What a click asks for: the parts that the pages' click rules read
// (entity, work place, construction, removal, record, residents) of a placed
// entity; nothing else.
EntityPageData gather_entity_event_data(const sim::SimState& sim, std::uint64_t entity);

// What a click in an entity window asks the game to do.
namespace entity_action {
// A town command, submitted as the player command `Town`.
struct Command {
    game::Command command;
    bool operator==(const Command&) const = default;
};
// Open the citizen's window and select the citizen.
struct OpenCitizen {
    std::uint64_t citizen = 0;
    bool operator==(const OpenCitizen&) const = default;
};
// One of the town's 21 resource limits (index 0..20) takes the value
// (0..999999).
struct SetResourceLimit {
    std::uint32_t index = 0;
    std::int32_t value = 0;
    bool operator==(const SetResourceLimit&) const = default;
};
// Upgrade the placed entity to the template, submitted as the player
// command `Upgrade`.
struct Upgrade {
    std::string template_name;
    std::uint64_t entity = 0;
    bool operator==(const Upgrade&) const = default;
};
// Open the placed entity's window and select it.
struct OpenEntity {
    std::uint64_t entity = 0;
    bool operator==(const OpenEntity&) const = default;
};
}  // namespace entity_action

using EntityWindowAction = std::variant<entity_action::Command, entity_action::OpenCitizen,
                                        entity_action::SetResourceLimit, entity_action::Upgrade,
                                        entity_action::OpenEntity>;

}  // namespace hm::app

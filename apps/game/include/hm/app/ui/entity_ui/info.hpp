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

#include "hm/app/ui/building_ui/town.hpp"
#include "hm/app/ui/entity_ui/entity_key.hpp"
#include "hm/app/ui/town_hall_ui/pages.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

inline constexpr std::string_view kEntityUiLog = "hollenmark::ui::entity_ui";
inline constexpr std::size_t kResourceLimitCount = 21;
// A resource limit that a window sets lies in 0..kResourceLimitMax.
inline constexpr std::int32_t kResourceLimitMax = 999999;

using ResourceLimits = std::array<std::int32_t, kResourceLimitCount>;

// What a citizen's window, a home's residents table and the follow window
// show of a citizen. Texts are copies.
struct CitizenInfo {
    std::string name;
    // The occupation's text: its key in the table (without a table the key
    // is the text itself); no key when no occupation could be told.
    std::optional<std::string> occupation_table;
    std::optional<std::string> occupation_key;
    float age = 0;
    std::int32_t clothing = 0;  // index into the clothing texts
    // 0 no tool, 1 the town's first kind of tool, 2 another kind.
    std::int32_t tool = 0;
    float health = 0;
    float health_scale = 0;  // the health at which every heart is full
    float happiness = 0;
    float happiness_scale = 0;
    std::int32_t activity = 0;  // index into the citizen action texts
    std::uint8_t sex = 0;       // 1 male, 0 female
    bool educated = false;
    bool has_work_or_school = false;
    bool has_home = false;
    bool operator==(const CitizenInfo&) const = default;
};

// A work place: its workers against its limit, the profession's icon, and
// how many adults follow its profession and the laborers'.
struct WorkPlaceInfo {
    std::vector<game::CitizenIndex> workers;
    std::optional<std::string> icon_image;
    std::string icon_name;  // the profession's text key, also its icon's name
    bool builder = false;   // a site staffed by the town's builders
    std::int32_t builder_cap = 0;
    std::uint64_t entity = 0;
    std::int32_t worker_limit = 0;
    std::int32_t profession_count = 0;
    std::int32_t laborer_count = 0;
    std::int32_t job_minimum = 0;
    std::int32_t job_maximum = 0;
    std::uint8_t jobs_adjustable = 0;
    bool operator==(const WorkPlaceInfo&) const = default;
};

// A workshop's template name and its recipe state.
struct EntityRecordInfo {
    std::string name;
    std::uint64_t entity = 0;
    std::int32_t recipe = 0;
    std::int32_t remaining = 0;
    std::int32_t total = -1;  // the template's production total; -1 without one
    bool operator==(const EntityRecordInfo&) const = default;
};

// A building site's construction: each material's (index, required,
// delivered), absent without construction costs; the work; the cells of its
// footprint still to clear; its work place's enabled flag (2 without one).
struct MaterialDelivery {
    std::uint64_t material = 0;
    std::int32_t required = 0;
    std::int32_t delivered = 0;
    bool operator==(const MaterialDelivery&) const = default;
};
struct ConstructionInfo {
    std::optional<std::vector<MaterialDelivery>> materials;
    std::int32_t work_total = 0;
    std::int32_t work_done = 0;
    std::uint64_t entity = 0;
    std::int32_t clearing_total = 0;
    std::int32_t clearing_remaining = 0;
    std::uint8_t work_place_state = 2;
    bool operator==(const ConstructionInfo&) const = default;
};

// A site's removal: mode 2 when it has no demolition state; otherwise 0 for
// a removal (or a repair, `fixing`), 1 for an upgrade.
inline constexpr std::uint8_t kNoRemoval = 2;
struct SiteStateInfo {
    std::uint64_t entity = 0;
    std::pair<std::int32_t, std::int32_t> progress{};  // demolition work done, total
    std::uint8_t state = 0;
    bool ruined = false;
    std::uint8_t site_flag = 0;
    bool fixing = false;
    std::uint8_t mode = kNoRemoval;
    bool operator==(const SiteStateInfo&) const = default;
};

// Goods held: a building's store, or what a citizen carries.
struct InventoryView {
    std::span<const game::InventoryItem> items;
    std::int32_t capacity = 0;
};

// The town's stock counts and history series, as the town hall takes them.
using TownHallHistory = TownHallData;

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

// The gatherers of the page data. Each reads the town only and gives none
// for an entity (or citizen) without the records it reads.

// None for an index past any of the three per-citizen tables.
std::optional<CitizenInfo> citizen_occupation(const game::Town& town, std::uint64_t citizen);
// A profession's string table and text key, copied.
std::pair<std::optional<std::string>, std::string> profession_text_ref(const game::ProfessionEntry& profession);
// The town's occupation record of that name ("child", "student",
// "laborer"): its string table and text key; none without one.
std::optional<std::pair<std::optional<std::string>, std::string>> find_named_occupation(const game::Town& town,
                                                                                       std::string_view name);
// None without a work place, or one whose profession is unset or outside
// the profession table.
std::optional<WorkPlaceInfo> work_place_info(const game::Town& town, std::uint64_t entity);
// None without a site or a site without a recipe state.
std::optional<EntityRecordInfo> find_entity_record(const game::Town& town, std::uint64_t entity);
// None without a site.
std::optional<ConstructionInfo> construction_info(const game::Town& town, std::uint64_t entity);
// Mode 2 (and nothing else) without a site or a demolition state.
SiteStateInfo site_state_info(const game::Town& town, std::uint64_t entity);
// The residents for which the citizen info has a record, in the home's order.
ResidentInfos collect_entity_infos(const game::Town& town, std::span<const game::CitizenIndex> residents);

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

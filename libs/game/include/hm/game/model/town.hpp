// The town: every record the town's rules read and write. One `Town` holds
// all state of one town, including the registries that might look global (the
// shared animations, the map's change counter), so that several towns can
// live side by side in one thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/agents.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/citizen.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/disasters.hpp"
#include "hm/game/model/events.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/job.hpp"
#include "hm/game/model/pile.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/model/professions.hpp"
#include "hm/game/model/requests.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/model/site.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/game/model/wildlife.hpp"

#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/world/entity.hpp"

namespace hm::formats {
struct NameDatabase;
}  // namespace hm::formats

namespace hm::game {

// The shared character data of one sex: the animation set its citizens play.
struct SharedCharacter {
    std::string animation_set{};
    friend bool operator==(const SharedCharacter&, const SharedCharacter&) = default;
};

// A template with a value object: its trade value and, when the template is
// also a good, its raw material.
struct TradeValue {
    std::optional<std::uint64_t> raw_material{};
    std::uint64_t template_index = 0;
    formats::ValueDescription value{};
    friend bool operator==(const TradeValue&, const TradeValue&) = default;
};

// An animation event of a placed entity that sends its payload (a sound's
// name) to the scene.
struct NaturalEvent {
    EntityId entity = 0;
    std::vector<std::uint8_t> payload{};
    friend bool operator==(const NaturalEvent&, const NaturalEvent&) = default;
};

// A fruit-bearing entity's state.
struct FruitState {
    float ripeness = 0;
    Micros timer = 0;
    // An orchard tree picked this harvest season: its fruit does not ripen
    // again until the season is over.
    bool picked = false;
    friend bool operator==(const FruitState&, const FruitState&) = default;
};

struct OrchardRecord {
    std::vector<std::int32_t> cells{};
    std::int32_t state = 0;
    friend bool operator==(const OrchardRecord&, const OrchardRecord&) = default;
};

struct CemeteryRecord {
    std::vector<std::int32_t> graves{};
    std::int32_t capacity = 0;
    friend bool operator==(const CemeteryRecord&, const CemeteryRecord&) = default;
};

// A citizen who died in this step and is not yet taken out of the town, with
// the cause of death (the kind of its notice).
struct DeadCitizen {
    CitizenIndex citizen = 0;
    std::uint32_t cause = 0;
    friend bool operator==(const DeadCitizen&, const DeadCitizen&) = default;
};

// A body waiting for its tombstone: the cemetery, the grave cell and how long
// the tombstone will stand.
struct Burial {
    EntityId cemetery = 0;
    std::int32_t cell = 0;
    Micros time = 0;
    friend bool operator==(const Burial&, const Burial&) = default;
};

// The natural resources marked for clearing.
struct ClearingSet {
    std::set<EntityId> entities{};
    friend bool operator==(const ClearingSet&, const ClearingSet&) = default;
};

// The trader-visit values: `town.visitor_risk` and `town.visitor_time`.
struct TradePeak {
    float risk = 0;
    Micros time = 0;
    friend bool operator==(const TradePeak&, const TradePeak&) = default;
};

struct TradeOffer {
    std::uint64_t good = 0;
    std::int32_t price = 0;
    std::int32_t count = 0;
    friend bool operator==(const TradeOffer&, const TradeOffer&) = default;
};

// The rule parameters: 25 four-byte values read as i32 or f32 by their users.
// Value 0 is the working age; 21 the work-time factor.
using Thresholds = std::array<std::uint32_t, 25>;

// How far a worker may come from for a job, and how the job's waiting
// widens it (the work host's distance test).
struct WorkDistance {
    std::int32_t min_distance = 0;
    std::int32_t max_distance = 0;
    std::int32_t month_length = 0;  // in months of 300 s: the patience limit
    std::int32_t far_threshold = 0;
    float current = 0;   // beyond the far threshold a job is taken only while
    float required = 0;  // current >= required
    friend bool operator==(const WorkDistance&, const WorkDistance&) = default;
};

// Per material category, the current amount and the limit, read by the open
// job offers.
struct ProductionLimit {
    std::int32_t current = 0;
    std::int32_t limit = 0;
    friend bool operator==(const ProductionLimit&, const ProductionLimit&) = default;
};

// Six numbers of the citizen description that the founding families and the
// people rules read: the youngest age of a start parent, twice the oldest,
// two values of the people rules, the adult age and one more.
struct HouseholdParameters {
    float parent_age_min = 2.2f;
    float parent_age_span = 8.0f;
    float value_3 = 15.0f;
    float value_4 = 3.0f;
    float adult_age = 2.0f;
    std::int32_t value_6 = 0;
    friend bool operator==(const HouseholdParameters&, const HouseholdParameters&) = default;
};

// The special members are defined in the model's source: a unit that makes,
// moves or drops a town then calls them instead of instantiating the
// destruction of every record below in its own code. A town is never copied
// (its characters own their queued actions).
struct Town {
    Town();
    Town(Town&&) noexcept;
    Town& operator=(Town&&) noexcept;
    ~Town();

    Agents agents{};
    std::vector<CitizenBase> citizens{};
    std::vector<RawMaterial> raw_materials{};
    std::vector<Inventory> inventories{};
    std::vector<StorageListEntry> storages{};
    std::vector<StorageListEvent> storage_events{};
    std::vector<EntityTemplate> templates{};
    std::vector<PlacedEntity> placed{};
    // Working state, neither saved nor part of the digest.
    ViewTargetCache view_targets{};
    TownMap town_map{};
    // The component scheduler joins here once it exists.
    std::vector<EntityId> removed{};
    // Entities whose presence flag was cleared since the last frame, in
    // order (one may appear twice); the frame takes the dead out of the
    // scheduler from this list rather than by looking at every member.
    std::vector<EntityId> ended{};
    // One optional entry per sex: entry 0 for sex flag set, 1 for clear.
    std::vector<std::optional<SharedCharacter>> shared_characters{};
    CharacterStore characters{};
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const AnimationGroupData>>
        character_animation_groups;
    // The character descriptions of the immigrants' and the trade boats'
    // templates, and the immigrants' nomad descriptions, by template index.
    std::map<std::uint64_t, formats::CharacterDescription> citizen_characters{};
    std::map<std::uint64_t, formats::CharacterDescription> boat_characters{};
    std::map<std::uint64_t, formats::NomadDescription> nomad_descriptions{};
    PendingChanges changes{};
    ProfessionRegistry professions{};
    ProfessionSettings profession_settings{};
    std::vector<SiteTemplate> site_templates{};
    std::vector<EntityId> new_sites{};
    // Filled once, at the first trade component.
    std::vector<TradeValue> trade_values{};
    std::vector<std::pair<std::int32_t, std::int32_t>> river_points{};
    std::vector<TerrainJob> terrain_jobs{};
    std::map<EntityId, TerraformRecord> terraform_records{};
    std::map<EntityId, Site> sites{};
    std::map<EntityId, FruitState> tree_fruit{};
    std::map<EntityId, Micros> cemetery_timers{};
    std::map<EntityId, TrackerEntry> trackers{};
    float calendar_seconds = 0;
    std::int32_t calendar_year = 0;
    std::uint32_t option_word = 0;
    // 1 while the weather is in state 0 (set with the calendar copies at the
    // start of a step): the fire rule then halves a spread's chance.
    std::uint8_t environment_flag = 0;
    // The citizens' name tables, shared by the citizen factory.
    std::shared_ptr<const formats::NameDatabase> male_names{};
    std::shared_ptr<const formats::NameDatabase> female_names{};
    // The citizen template the town was built with, its citizens' model and
    // one animation group per variant of it, the founding families' numbers,
    // the professions named "laborer", "child" and "student" (as entries
    // keyed by those names) and the start cell of a new town.
    std::string citizen_template{};
    std::optional<ModelPart> citizen_model{};
    std::vector<std::shared_ptr<const AnimationGroupData>> citizen_animations{};
    HouseholdParameters household{};
    std::vector<ProfessionEntry> named_professions{};
    std::pair<std::int32_t, std::int32_t> start_cell{};
    std::map<EntityId, std::vector<std::int32_t>> storage_display_cells{};
    // How many placed entities the storage display cells have looked at: an
    // entity is present when it is placed and never again after it ends, so
    // only those placed since need a look.
    std::size_t storage_display_seen = 0;
    // The display value the scene view shows per entity (a ruin's look).
    std::map<EntityId, float> entity_displays{};
    bool entities_changed = false;
    FireFighting fire_fighting{};
    std::vector<std::uint64_t> known{};
    std::vector<std::uint64_t> known_materials{};

    // Records the rules reach through the town context.
    JobRegistry jobs{};
    std::map<EntityId, ResidenceRecord> building_records{};
    std::map<EntityId, Attendance> attendances{};
    std::vector<EntityId> attendance_buildings{};
    std::vector<EntityId> healers{};
    std::vector<EntityId> happiness_places{};
    std::map<EntityId, OrchardRecord> orchards{};
    std::map<EntityId, std::uint8_t> yield_flags{};
    std::vector<EventRequest> event_requests{};
    std::vector<EntityToggle> entity_toggles{};
    std::vector<SpawnRequest> spawn_requests{};
    TradePeak trade_peak{};
    std::map<std::int32_t, JobId> reserved_cells{};
    std::vector<ViewUpdate> view_updates{};
    std::vector<TerraformRequest> terraform_requests{};
    TornadoState tornado_state{};
    std::vector<bool> tornado_marks{};
    std::map<EntityId, std::uint8_t> marks{};
    TownStatistics statistics{};
    std::vector<EntityId> trading_posts{};
    std::vector<TradeOffer> trade_offers{};
    std::vector<std::int32_t> boat_route_data{};
    std::vector<EntityId> cemeteries{};
    // Town halls whose newcomers have arrived, in order of arrival.
    std::vector<EntityId> immigration_sites{};
    std::map<EntityId, CemeteryRecord> cemetery_records{};
    // Deaths of the step, in order of death; the lives pass empties it.
    std::vector<DeadCitizen> dead{};
    // Burials in order; the tombstone placement drains it.
    std::vector<Burial> burials{};
    std::vector<EntityId> constructions{};
    std::map<EntityId, Pile> piles{};
    ClearingSet clearing{};
    std::vector<EntityId> new_piles{};
    bool town_changed = false;
    RuleTables rules{};
    Thresholds thresholds{};
    std::uint32_t fire_setting = 0;
    std::uint32_t town_size = 0;
    NoticeQueues notices{};
    WorkDistance work_distance{};
    std::array<ProductionLimit, kMaterialCategories> production_limits{};
    // Per cell, how many road plans were laid on it while it had neither a
    // road nor a road job (empty until the first plan); such a cell takes no
    // piles.
    std::vector<std::uint8_t> road_marks{};
    // Cells whose road look must be drawn again, one rectangle of one cell
    // per completed road.
    std::vector<CellRect> road_views{};
    // The town's own registry of shared clips; never per thread.
    SharedAnimations shared_animations{};
    // Goods made and used per category since the last history sample.
    ProductionCounters production_counters{};
    // How far (in cells) fire fighters look for fires; 0 or less: nowhere.
    std::int32_t fire_search_radius = 0;
    // The commute cycle's progress and the sound triggers of the templates.
    CommuteState commute{};
    SoundTriggerTable sound_triggers{};
    // The character sounds of the step, in the order they were made; the
    // simulation hands them out with the step's results.
    std::vector<StepEvent> sound_requests{};
    // The length of the step under way, set at the start of the town step
    // for its passes that the driver does not hand it (the animals pass).
    Micros town_step = 0;
    // The mark of each natural entity planted on a crop field's cell; the
    // clearing of the entity reads and drops it.
    std::map<EntityId, std::uint8_t> natural_marks{};
    // The placed entities whose animation plays or whose end has begun, in
    // index order: the natural animation pass walks these instead of the
    // whole list. Whoever starts an entity's animation or end puts it here
    // (`watch_animation`); a town made or loaded elsewhere has it rebuilt
    // from the placed list once (`animating_known` false).
    std::set<EntityId> animating{};
    bool animating_known = false;
    // The sounds that the step's natural animations asked for; the
    // simulation hands them out with the step's results.
    std::vector<NaturalEvent> natural_events{};
    // The names players gave placed entities (the town's ordered entity map
    // of display names); an entity without one shows its template's.
    std::map<EntityId, std::string> entity_names{};
};

// Puts an entity whose animation or end just started on the animation
// pass's list.
inline void watch_animation(Town& town, EntityId entity) { town.animating.insert(entity); }

// Calls `visit` in ascending order with every entity that may be present:
// those present at the last refresh of the kept view targets and those
// placed since (an entity that ended since is among them, so `visit` looks
// at its flag). Without a kept list that fits the town, every entity.
template <class Visit>
void visit_possibly_present(const Town& town, Visit&& visit) {
    const ViewTargetCache& kept = town.view_targets;
    const bool fits =
        kept.width == static_cast<std::int64_t>(town.town_map.width) && kept.targets.size() <= town.placed.size();
    const EntityId seen = fits ? kept.targets.size() : 0;
    if (fits)
        for (const EntityId e : kept.present) visit(e);
    for (EntityId e = seen; e < town.placed.size(); ++e) visit(e);
}

}  // namespace hm::game

// What the rules read of an entity's template and of a building's site
// template. Templates are appended once and never removed, so an index held
// anywhere stays valid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"
#include "hm/game/model/people_records.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/nature.hpp"
#include "hm/game/model/town_map.hpp"

namespace hm::game {

// One animation of a group: whether it repeats and when it ends (in the unit
// of a placed entity's `time`).
struct TemplateAnimation {
    bool repeats = false;
    std::uint64_t end_time = 0;
    friend bool operator==(const TemplateAnimation&, const TemplateAnimation&) = default;
};

struct AnimationGroupData {
    std::string key{};
    std::vector<TemplateAnimation> animations{};
    friend bool operator==(const AnimationGroupData&, const AnimationGroupData&) = default;
};

// The ground a template marks: the footprint text (rows, one separator byte
// after each), the kind "#" cells take, and the marking flags.
struct MapPart {
    std::string footprint{};
    std::uint8_t cell_kind = 0;
    bool marking = false;
    bool suppressing = false;  // also read as "skip the ground stamping"
    friend bool operator==(const MapPart&, const MapPart&) = default;
};

// Walkable triangles of the template, in world orientation around the
// entity's origin; shared by every template that names the same mesh.
struct FloorMesh {
    std::vector<Triangle> triangles{};
    friend bool operator==(const FloorMesh&, const FloorMesh&) = default;
};

struct NamedPoint {
    std::string name{};
    Vec3 position{};
    std::int32_t value = 0;
    friend bool operator==(const NamedPoint&, const NamedPoint&) = default;
};

struct ClearingDescription {
    std::string name{};
    std::optional<std::uint64_t> required_profession{};
    float work_time = 0;
    float animate_time = 0;
    std::int32_t tool = 0;
    bool animate = false;
    friend bool operator==(const ClearingDescription&, const ClearingDescription&) = default;
};

struct SpawnEntry {
    std::uint64_t child = 0;  // template index
    float min_growth = 0;
    float max_growth = 0;
    friend bool operator==(const SpawnEntry&, const SpawnEntry&) = default;
};

// The fruit of an orchard tree: the raw material picking makes (none when
// its link was not found), how many months of 300 s it takes to ripen and
// the temperatures it ripens in.
struct FruitParams {
    std::optional<std::uint64_t> fruit_template{};
    float fruit_months = 0;
    float best_temperature = 0;
    float temperature_range = 0;
    friend bool operator==(const FruitParams&, const FruitParams&) = default;
};

// A crop field's site part: the share of a plant's whole growth time one
// tending adds, and the stock category whose limit stops the harvest.
struct CropDescription {
    float tend_fraction = 0;
    std::int32_t limit_category = 0;
    friend bool operator==(const CropDescription&, const CropDescription&) = default;
};

// An orchard's site part: the tree spacing in cells, the share of the fruit
// time one tending adds and the limit category of the picking.
struct OrchardDescription {
    std::int32_t column_spacing = 1;
    std::int32_t row_spacing = 1;
    float tend_fraction = 0;
    std::int32_t limit_category = 0;
    friend bool operator==(const OrchardDescription&, const OrchardDescription&) = default;
};

struct EntityTemplate {
    std::string key{};  // resource key, unique in the town
    std::optional<MapPart> map{};
    // Variants of the model part; absent for an entity without a model.
    bool has_model = false;
    std::int32_t variant_count = 0;
    // One entry per model variant: the variant's shared animation group.
    std::vector<std::shared_ptr<const AnimationGroupData>> variant_animations{};
    std::uint64_t bucket = kNoBucket;  // scheduler class
    bool fixed_orientation = false;
    // Interact points in the entity's own frame, split by action.
    std::vector<Vec3> use_points{};
    std::vector<Vec3> build_points{};
    std::vector<Vec3> create_points{};
    std::vector<std::int32_t> use_point_values{};
    std::vector<NamedPoint> named_points{};
    std::vector<Vec3> terraform_points{};
    std::uint8_t floor_flag = 0;
    std::shared_ptr<const FloorMesh> floor_mesh{};
    std::optional<ClearingDescription> clearing{};
    // The raw material the template is, once resolved, and its two values.
    std::optional<std::uint64_t> raw_material{};
    std::array<std::int32_t, 2> raw_material_values{};
    std::array<std::int32_t, 32> yields{};
    std::optional<std::uint64_t> yield_template{};
    std::vector<SpawnEntry> spawn_entries{};
    std::vector<std::uint8_t> spawn_flags{};
    // The storage component's two numbers and its flag (2 = none).
    std::array<std::int32_t, 2> storage_values{};
    std::uint8_t storage_flag = 2;
    std::optional<std::array<std::int32_t, 2>> placement{};
    // Display range: flag, start and end.
    bool display_range = false;
    float display_start = 0;
    float display_end = 0;
    bool natural = false;  // has natural-resource values
    bool interact = false;
    bool trade = false;
    bool tracker = false;
    bool fenced = false;
    bool market_location = false;
    bool storage_display = false;
    // Where newcomers walk to, in the template's own frame.
    std::vector<Vec3> arrival_points{};
    // A character template's description values; the first is its radius.
    std::vector<float> character_values{};
    // Which animation events of characters of this template make a sound.
    std::vector<SoundEntry> sounds{};
    // The facing (degrees) of each use point; a point past the list faces 0.
    std::vector<float> use_point_facings{};
    // Non-zero for templates whose progress is shown while they are worked.
    std::uint32_t quarry = 0;
    // A natural entity's growth; none for an entity that never grows (its
    // growth form counts as `Fixed`).
    std::optional<GrowthParams> growth_params{};
    // An orchard tree's fruit; none for any other template.
    std::optional<FruitParams> fruit{};
    // A crop's natural-resource template (whose raw material sets the crop's
    // mark period).
    std::optional<std::uint64_t> natural_template{};
    // Seeding, variants, group and end-animation events of a natural
    // resource.
    NaturalParts nature{};
    friend bool operator==(const EntityTemplate&, const EntityTemplate&) = default;
};

// Per stage: (amount, material index).
using MaterialNeed = std::pair<std::int32_t, std::uint64_t>;

struct SiteClearing {
    std::optional<std::string> filter{};
    std::int32_t value = 0;
    std::uint8_t clear_resources = 0;
    std::uint8_t clear_cells = 0;
    std::uint8_t clear_piles = 0;
    std::uint8_t keep_priority = 0;
    std::uint8_t terraform = 0;
    std::uint8_t clear_at_once = 0;
    friend bool operator==(const SiteClearing&, const SiteClearing&) = default;
};

struct StorageDescription {
    std::uint32_t accepted = 0;  // compared with material flag words
    std::int32_t amount = 0;
    bool per_area = false;
    friend bool operator==(const StorageDescription&, const StorageDescription&) = default;
};

// The residence settings copied into a residence record; the first value is
// the number of families.
struct ResidenceSettings {
    std::int32_t families = 0;
    std::vector<std::int32_t> values{};
    friend bool operator==(const ResidenceSettings&, const ResidenceSettings&) = default;
};

struct NewcomerDescription {
    float visitor_risk = 0;
    std::int32_t visitor_months = 0;
    std::int32_t leaving_month = 0;
    float wait_base = 0;
    float wait_random = 0;
    friend bool operator==(const NewcomerDescription&, const NewcomerDescription&) = default;
};

struct TombstoneSettings {
    std::uint64_t entity_template = 0;
    float lifetime_base = 0;   // months
    float lifetime_extra = 0;  // months
    friend bool operator==(const TombstoneSettings&, const TombstoneSettings&) = default;
};

// What a wrecked or upgraded building turns into: whether it has an upgrade,
// the template of the upgrade or rebuild, the display value of its ruin and
// the lowest visual stage its look steps down to.
struct RuinEntry {
    bool upgrade = false;
    std::uint64_t template_index = 0;
    float display = 0;
    std::int32_t lowest_stage = 0;
    friend bool operator==(const RuinEntry&, const RuinEntry&) = default;
};

// Machine kinds chosen by a template's parts, one layer each.
enum class MachineKind : std::uint8_t {
    ClearArea = 0, Workplace = 1, Build = 2, Residence = 3, ClearResource = 4, Production = 5,
    Attendance = 6, Healer = 7, Happiness = 8, CropField = 9, Orchard = 10, Pasture = 11,
    AbsorbResource = 12, StorageLocation = 13, Cemetery = 14, MarketLocation = 15, Destroy = 16,
    Well = 17, Immigration = 18, Trade = 19, MultiObject = 20,
};

struct SiteTemplate {
    std::uint64_t entity_template = 0;
    std::vector<std::uint8_t> machine_kinds{};
    std::optional<std::uint64_t> profession{};
    std::int32_t workers = 0;
    bool per_area = false;
    std::int32_t reference_area = 0;
    std::vector<std::vector<MaterialNeed>> material_needs{};  // per stage
    std::vector<std::pair<std::uint64_t, std::int32_t>> costs{};
    std::int32_t work_per_stage = 0;
    std::vector<std::int32_t> stage_counts{};  // per model
    std::optional<std::int32_t> production_total{};
    std::vector<float> production_items{};
    std::optional<SiteClearing> clearing{};
    bool has_herbalist = false;
    bool has_forester = false;
    bool has_fishing = false;
    bool has_hunting = false;
    // Months of 300 s of work a hunting lodge must gather before its hunter
    // may choose prey.
    float hunting_interval = 0;
    bool has_market = false;
    bool has_fire = false;
    bool has_disease = false;
    std::uint8_t disease_value = 0;
    bool has_crop_field = false;
    bool has_orchard = false;
    std::uint8_t pickup = 2;  // 2 = no automatic pick-up
    // Demolition: tag 2 none, 0 no rebuild template, 1 rebuild template.
    std::uint64_t demolition_tag = 2;
    std::uint64_t rebuild_template = 0;
    std::optional<StorageDescription> storage{};
    std::optional<ResidenceSettings> residence{};
    std::optional<NewcomerDescription> newcomers{};
    std::int32_t minimum_town_size = 0;
    // A cemetery's tombstones: their template and how many months they stand
    // (base plus a random share of the extra).
    std::optional<TombstoneSettings> tombstone{};
    std::optional<ImmigrationSettings> immigration{};
    std::optional<HappinessSettings> happiness{};
    // Visitors a service building takes; 15 when absent.
    std::optional<std::int32_t> service_capacity{};
    // The production parts: a workshop's recipes, a dock's fishing, a
    // market's goods categories and a fire station's fighters.
    std::optional<ConsumeProduceDescription> consume_produce{};
    std::optional<FishingDescription> fishing{};
    std::optional<MarketDescription> market{};
    std::optional<FireFightingDescription> fire_fighting{};
    std::optional<RuinEntry> ruin{};
    std::optional<CropDescription> crop{};
    std::optional<OrchardDescription> orchard{};
    friend bool operator==(const SiteTemplate&, const SiteTemplate&) = default;
};

}  // namespace hm::game

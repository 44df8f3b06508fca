// What the rules read of an entity's template and of a building's site
// template. Templates are appended once and never removed, so an index held
// anywhere stays valid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/trade.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/nature.hpp"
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

// A template's animation group: the key it was read from, what the rules
// read of each animation, and the group as read (shared by every variant and
// template that names it).
struct AnimationGroupData {
    std::string key{};
    std::vector<TemplateAnimation> animations{};
    std::shared_ptr<const formats::AnimationGroup> group{};
    friend bool operator==(const AnimationGroupData&, const AnimationGroupData&) = default;
};

// The ground a template marks: the footprint text (rows, one separator byte
// after each), the kind "#" cells take, and the marking flags.
struct MapPart {
    std::string footprint{};
    std::uint8_t cell_kind = 0;
    bool marking = false;
    bool suppressing = false;  // also read as "skip the ground stamping"
    // How the minimap shows the entity: drawn while `minimap` is not 0, in
    // the colour 0xAARRGGBB.
    std::uint8_t minimap = 0;
    std::uint32_t colour = 0;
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
    // The profession whose workers get the yield, as the description names
    // it, and its index once the town's profession list resolves it.
    std::optional<std::string> required_profession_key{};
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

// One variant of a template's model: its model references (a none entry
// keeps its place) and the reference of its animation group.
struct ModelVariantPart {
    std::vector<std::optional<std::string>> models{};
    std::optional<std::string> animation_group{};
    friend bool operator==(const ModelVariantPart&, const ModelVariantPart&) = default;
};

// The model component as read: the variants, the variant and model used when
// none is drawn (a negative value counts as 0), and whether the variant is
// drawn.
struct ModelPart {
    std::vector<ModelVariantPart> variants{};
    std::int32_t fixed_variant = 0;
    std::int32_t fixed_model = 0;
    bool random_variant = false;
    friend bool operator==(const ModelPart&, const ModelPart&) = default;
};

// A link to another template: whether it was found, and its index.
struct TemplateLink {
    bool found = false;
    std::uint64_t index = 0;
    friend bool operator==(const TemplateLink&, const TemplateLink&) = default;
};

// The fruit component's link: tag 2 while the template has no fruit
// component, 0 when it has one whose template was not found, 1 when found.
struct FruitLink {
    std::uint32_t tag = 2;
    std::uint64_t index = 0;
    friend bool operator==(const FruitLink&, const FruitLink&) = default;
};
inline constexpr std::uint32_t kNoFruitComponent = 2;

// Points of a template resource's first node, shared by every holder.
using TemplatePoints = std::shared_ptr<const std::vector<Vec3>>;

// A quarry's dig points and its two numbers (in the order the quarry rules
// take them: the description's second, then its first).
struct QuarryPart {
    TemplatePoints dig_points{};
    std::array<float, 2> values{};
    friend bool operator==(const QuarryPart&, const QuarryPart&) = default;
};

// The ground a terraform component lowers and raises, with its two cell
// masks.
struct TerraformPart {
    TemplatePoints lower_points{};
    TemplatePoints raise_points{};
    std::array<std::uint32_t, 2> masks{};
    friend bool operator==(const TerraformPart&, const TerraformPart&) = default;
};

// What a tornado entity does: how often it damages, how long it lives (from
// its particle description), its speed, shortest path and radii.
struct TornadoPart {
    std::int64_t damage_period = 0;  // microseconds
    std::int64_t duration = 0;       // microseconds
    float speed = 0;
    std::int32_t min_path_length = 0;
    std::int32_t destroy_radius = 0;
    std::int32_t scatter_radius = 0;
    friend bool operator==(const TornadoPart&, const TornadoPart&) = default;
};

// The size a template is always placed at (`fixed_footprint`).
struct FixedFootprint {
    std::uint32_t flag = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend bool operator==(const FixedFootprint&, const FixedFootprint&) = default;
};

struct StorageLocationPart {
    std::uint8_t flag = 0;
    std::uint32_t value = 0;
    friend bool operator==(const StorageLocationPart&, const StorageLocationPart&) = default;
};

struct RadiusValue {
    std::uint32_t present = 0;
    std::uint32_t value = 0;
    friend bool operator==(const RadiusValue&, const RadiusValue&) = default;
};

struct EntityTemplate {
    std::string key{};  // resource key, unique in the town
    std::optional<MapPart> map{};
    // The model component as read; `has_model` and `variant_count` follow it.
    std::optional<ModelPart> model{};
    // The natural-resource and growth components as read, and the growth
    // component's reference in key form (`group`).
    std::optional<formats::NaturalResourceDescription> natural_values{};
    std::optional<formats::GrowthDescription> growth_values{};
    std::optional<std::string> group{};
    FruitLink fruit_link{};
    std::array<float, 3> fruit_values{};
    RadiusValue radius_value{};
    std::optional<QuarryPart> quarry_part{};
    std::optional<TerraformPart> terraform_part{};
    std::optional<TornadoPart> tornado_part{};
    FixedFootprint fixed_footprint{};
    StorageLocationPart storage_location{};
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
// The town's template list moves its templates when it grows; a member whose
// move could throw would make it copy each of them instead.
static_assert(std::is_nothrow_move_constructible_v<EntityTemplate> && std::is_nothrow_move_assignable_v<EntityTemplate>);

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

// What a site turns into when it is destroyed: nothing (no destroy
// component), an unresolved target, or the site template of the target.
enum class DestroyKind : std::uint8_t { NoDestroy = 0, Unresolved = 1, Target = 2 };
struct DestroyTarget {
    DestroyKind kind = DestroyKind::NoDestroy;
    std::uint64_t site_template = 0;  // with `Target`
    friend bool operator==(const DestroyTarget&, const DestroyTarget&) = default;
};

// One recipe as the site template reads it: its inputs (raw material,
// amount), its product's template and raw material, and how many one cycle
// makes.
struct SiteRecipe {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> inputs{};
    std::uint64_t product_template = 0;
    std::uint64_t product_raw_material = 0;
    std::uint32_t product_amount = 0;
    friend bool operator==(const SiteRecipe&, const SiteRecipe&) = default;
};

// A trading post's part: its merchants and visit table as read, the class
// mask of each order entry with its two names, the two further names and the
// boat's template.
struct TradeTemplate {
    std::vector<formats::MerchantKind> merchants{};
    std::vector<formats::VisitInterval> visits{};
    std::vector<std::uint32_t> order_classes{};
    std::vector<std::pair<std::string, std::string>> name_pairs{};
    std::optional<std::string> name_1{};
    std::optional<std::string> name_2{};
    std::uint64_t boat_template = 0;
    friend bool operator==(const TradeTemplate&, const TradeTemplate&) = default;
};

// Visitors' disease risk and how many months it lasts.
struct TradeVisitors {
    float risk = 0;
    std::int32_t months = 0;
    friend bool operator==(const TradeVisitors&, const TradeVisitors&) = default;
};

struct SiteTemplate {
    // The entity template's key (the cache key of the site templates) and
    // its index.
    std::string key{};
    std::uint64_t entity_template = 0;
    std::vector<MachineKind> machine_kinds{};
    std::optional<std::uint64_t> profession{};
    std::int32_t workers = 0;
    bool per_area = false;
    std::int32_t reference_area = 0;
    // The range a player may set the worker limit in, and whether the
    // building's window lets the player set it (the work description's two
    // values and flag for the window).
    std::int32_t job_minimum = 0;
    std::int32_t job_maximum = 0;
    bool jobs_adjustable = false;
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
    // Parts as the components give them, beside what the rules read above.
    std::vector<std::optional<std::uint64_t>> build_cost_templates{};
    DestroyTarget destroy{};
    std::array<std::int32_t, 3> destroy_values{};
    std::optional<std::pair<float, std::uint32_t>> hunt{};
    std::optional<std::pair<std::uint64_t, std::uint32_t>> forester{};  // tree template, value
    std::optional<std::vector<std::uint64_t>> herb_templates{};
    std::uint32_t herbalist_value = 0;
    std::optional<std::vector<SiteRecipe>> recipes{};
    std::array<std::uint32_t, 7> produce_values{};
    std::optional<std::uint32_t> pasture{};
    std::optional<formats::DiseaseDescription> disease{};
    std::optional<formats::FireDescription> fire{};
    std::optional<formats::StatusIconDescription> status_icon{};
    // How the status icons stand: mode 1 puts them over the entity's own
    // position at the model's height (on a site without parts); any other
    // mode over the centre of the footprint. The packages carry no mode, so a
    // template read from them keeps 0.
    std::int32_t icon_placement = 0;
    // The emitter of the entity's model that shows the site at work (smoke
    // over a kiln). The packages carry no index, so a template read from them
    // has none and only a template built in code designates one.
    std::optional<std::uint32_t> work_emitter{};
    std::optional<std::uint32_t> radius{};
    std::optional<TradeTemplate> trade{};
    std::optional<TradeVisitors> trade_visitors{};
    std::optional<float> model_height{};
    friend bool operator==(const SiteTemplate&, const SiteTemplate&) = default;
};

// The worker limit of a w × h building whose workplace sets none of its own:
// the template's workers, or per area (area ÷ reference area × workers + 1,
// in single precision, truncated and saturating) held to 1 .. workers.
std::int32_t default_worker_limit(const SiteTemplate& t, std::int32_t w, std::int32_t h);

}  // namespace hm::game

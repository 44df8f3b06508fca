// The test town kit.
#include "hm/testkit/town_kit.hpp"

#include <algorithm>
#include <cstdlib>

#include "hm/core/assert.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/placement.hpp"
#include "hm/path/pathfind/regions.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/path/sectors/sector_map.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::testkit {

using namespace hm::game;

namespace {

// The new layer goes to the front and older ones move back, so the clip played last is at index 0.
// The animation set is ignored, so tests need none.
void fake_play(AnimationLayers& layers, const AnimationSet*, std::uint64_t clip, Micros start) {
    AnimationLayer layer;
    layer.clip = clip;
    layer.elapsed = start;
    layers.layers.insert(layers.layers.begin(), layer);
}

// Drops the actions without running anything, including those waiting in on_empty. The inventories
// are left as they are.
void fake_clear(ActionStack& stack, CharacterRecord&, const AnimationSet*, std::vector<Inventory>&, CitizenIndex) {
    stack.levels.clear();
    stack.on_empty.clear();
}

// Undoes the home from both ends: the citizen's record and the residence's families. A citizen
// without a record is still taken out of the families. A family that becomes empty stays in the
// list, so the others keep their positions.
void fake_evict(TownContext& ctx, ResidenceRecord& record, CitizenIndex citizen) {
    auto& records = ctx.town.agents.citizen_records;
    if (citizen < records.size()) {
        records[citizen].home.reset();
        records[citizen].home_slot = -1;
    }
    for (auto& family : record.families) std::erase(family, citizen);
}

// Width and height of a footprint text: the first row's length and the
// number of rows (each row ends with one separator byte).
std::pair<std::int32_t, std::int32_t> footprint_size(std::string_view text) {
    if (text.empty()) return {1, 1};
    const std::size_t row = text.find_first_of("\n|;");
    const auto w = static_cast<std::int32_t>(row == std::string_view::npos ? text.size() : row);
    // The separator of the last row counts too: "xx\nxx\n" has 6 characters, and 6 / (2 + 1) gives
    // 2 rows. Rows must all be equally long for this to hold.
    const auto h = static_cast<std::int32_t>(row == std::string_view::npos ? 1 : text.size() / (row + 1));
    // A text that begins with a separator has a first row of length 0; the size is still at least
    // 1 by 1.
    return {std::max(w, 1), std::max(h, 1)};
}

// Matches exact values only. Other angles, such as -90 or 450, count as no rotation.
std::int32_t rotation_of(float yaw) {
    if (yaw == 90.0f) return 90;
    if (yaw == 180.0f) return 180;
    if (yaw == 270.0f) return 270;
    return 0;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The length test comes first because the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// The cell of the entity's lowest corner, counted row by row: (3, 2) on a map 16 wide is 3 + 2 *
// 16 = 35. An id past the list gives -1.
std::int32_t anchor_activity_cell(TownContext& ctx, EntityId entity) {
    if (entity >= ctx.town.placed.size()) return -1;
    const PlacedEntity& p = ctx.town.placed[entity];
    return p.x + p.y * static_cast<std::int32_t>(ctx.width);
}

// The larger of the column and row distances, since a diagonal step covers one of each. On a map
// 16 wide, cells 35 and 0 are 3 apart. Obstacles are ignored.
std::int32_t king_steps(TownContext& ctx, std::int32_t a, std::int32_t b) {
    const auto w = static_cast<std::int32_t>(ctx.width);
    return std::max(std::abs(a % w - b % w), std::abs(a / w - b / w));
}

ActivitySpot anchor_activity_spot(TownContext& ctx, EntityId entity, std::int32_t cell) {
    const std::int32_t at = anchor_activity_cell(ctx, entity);
    // The -1 is caught before the region lookup, which needs a real cell. An unreachable anchor
    // gives a default spot. The regions must be current, which TownKit::context sees to.
    if (at < 0 || !cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, at, cell)) return {};
    return {true, king_steps(ctx, at, cell), cell_world_position(ctx, at), at};
}

// An entity has a single candidate cell here, so the random and the nearest spot are the same
// function. Tests get a predictable answer without a random draw.
void use_anchor_activity_map(RuleHooks& hooks) {
    hooks.activity_pick_cell = &anchor_activity_cell;
    hooks.cell_travel_cost = &king_steps;
    hooks.activity_random_spot = &anchor_activity_spot;
    hooks.activity_nearest_spot = &anchor_activity_spot;
}

// Only these three hooks are set; the others keep the defaults of RuleHooks.
RuleHooks fake_rule_hooks() {
    RuleHooks h;
    h.play_character_animation = &fake_play;
    h.clear_character_actions = &fake_clear;
    h.evict_from_residence = &fake_evict;
    return h;
}

// A square, flat map of width by width cells. The parts are held by pointer, so their addresses
// survive a move of the kit, as when it is returned by value.
TownKit::TownKit(std::int32_t width, std::uint32_t seed)
    : width_(width),
      town_(std::make_unique<Town>()),
      heights_(std::make_unique<terrain::HeightField>()),
      rng_(std::make_unique<core::Mt19937>(core::rand_seed(seed))),
      hooks_(std::make_unique<RuleHooks>(fake_rule_hooks())) {
    HM_ASSERT(width > 0, "town kit without cells");
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(width);
    town_->town_map = new_town_map(width, std::vector<std::uint8_t>(n, kKindFlat));
    // Heights belong to cell corners, so there is one more per side than there are cells: a width
    // of 16 needs 17 * 17 = 289 values.
    heights_->size = static_cast<std::uint32_t>(width + 1);
    heights_->heights.assign(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(width + 1), 0);
    town_->shared_characters = {SharedCharacter{"male"}, SharedCharacter{"female"}};
    town_->calendar_year = 1;
}

TownKit TownKit::small() { return TownKit(16); }

// A map of 64 with a strip of water two cells wide from edge to edge, and raised ground in one
// corner with a low band beside it. The deep stretch must be painted after the shallow strip it
// overwrites.
TownKit TownKit::large() {
    TownKit kit(64);
    kit.paint(30, 0, 31, 63, kKindShallow);
    kit.paint(30, 24, 31, 39, kKindDeep);
    kit.paint(48, 48, 63, 63, kKindHigh);
    kit.paint(48, 40, 63, 47, kKindLow);
    // The upper bound is 64, not 63, because raise counts height points and these run one past the
    // last cell.
    kit.raise(48, 48, 64, 64, 3.0f);
    return kit;
}

// Both corners are included, and whatever lies outside the map is cut off. Only the cell kind
// changes, not the height.
TownKit& TownKit::paint(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t kind) {
    for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, width_ - 1); ++y)
        for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x)
            town_->town_map.cell_types[static_cast<std::size_t>(cell(x, y))] = kind;
    paths_dirty_ = true;
    return *this;
}

// Sets the heights rather than adding to them. The bounds are inclusive and clamped to the points
// 0 to width. Paths are not marked dirty, because refresh_paths reads cell kinds only.
TownKit& TownKit::raise(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float height) {
    const auto size = static_cast<std::int32_t>(heights_->size);
    // 256 steps to the unit: 3.0 is stored as 768. The cast drops any remaining fraction.
    const auto raw = static_cast<std::int16_t>(height * 256.0f);
    for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, size - 1); ++y)
        for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, size - 1); ++x)
            heights_->heights[static_cast<std::size_t>(x + y * size)] = raw;
    return *this;
}

// Sector map, search and regions are rebuilt together from the same cell kinds, so they can't
// disagree with one another.
void TownKit::refresh_paths() {
    Agents& a = town_->agents;
    const path::CellTypes types{town_->town_map.cell_types};
    a.sector_map = path::new_sector_map(width_, types);
    a.path_finder = path::new_path_search(width_, types);
    a.regions = path::label_regions(width_, types);
    a.cells = town_->town_map.cell_types;
    // The stamp and the count of changed cells mark everything up to now as seen, matching the
    // structures just built.
    a.map_stamp = town_->town_map.type_stamp;
    a.changed_cells_seen = town_->town_map.changed_cells.size();
    paths_dirty_ = false;
}

std::uint64_t TownKit::add_template(EntityTemplate t) {
    town_->templates.push_back(std::move(t));
    return town_->templates.size() - 1;
}

// Returns an entity template index. If a footprint is passed, w and h are not used: the size is
// later read from the text.
std::uint64_t TownKit::building(std::string_view key, std::int32_t w, std::int32_t h, std::string footprint) {
    EntityTemplate t;
    t.key = std::string(key);
    t.has_model = true;
    t.variant_count = 1;
    t.bucket = 3;  // the scheduler's building bucket
    if (footprint.empty()) {
        // A full rectangle of "x" rows: occupied, ground kind unchanged.
        for (std::int32_t r = 0; r < h; ++r) footprint += std::string(static_cast<std::size_t>(w), 'x') + '\n';
    }
    t.map = MapPart{std::move(footprint), kKindFlat, true, false};
    return add_template(std::move(t));
}

// Has no map part, so `place` without a size gives it a single cell.
std::uint64_t TownKit::natural(std::string_view key) {
    EntityTemplate t;
    t.key = std::string(key);
    t.has_model = true;
    t.variant_count = 1;
    t.natural = true;
    // Not the citizens' bucket: the frame hands bucket 1 to the agents.
    t.bucket = 2;
    return add_template(std::move(t));
}

std::uint64_t TownKit::intern(const formats::ResourceIndex& resources, std::string_view path) {
    const auto index = sim::template_index(resources, path, town_->templates);
    // A wrong path stops the test here, before the empty index is read.
    HM_ASSERT(index.has_value(), "the kit's template is not in the packages");
    sim::resolve_template_materials(*town_, resources);
    return *index;
}

// The entity template must be added first. The index returned is for place_site; `place` takes
// indices into the other list.
std::uint64_t TownKit::add_site_template(SiteTemplate t) {
    HM_ASSERT(t.entity_template < town_->templates.size(), "site template without its entity template");
    town_->site_templates.push_back(std::move(t));
    return town_->site_templates.size() - 1;
}

// Adds an entity template and a site template, and returns the index of the second. `families`
// goes in twice, as the first setting and as the only entry of the list.
std::uint64_t TownKit::residence(std::string_view key, std::int32_t w, std::int32_t h, std::int32_t families) {
    SiteTemplate st;
    st.entity_template = building(key, w, h);
    st.machine_kinds = {MachineKind::Residence};
    st.residence = ResidenceSettings{families, {families}};
    return add_site_template(std::move(st));
}

// The profession index is stored without a check, so it may be added later.
std::uint64_t TownKit::workplace(std::string_view key, std::int32_t w, std::int32_t h, std::uint64_t profession,
                                 std::int32_t workers) {
    SiteTemplate st;
    st.entity_template = building(key, w, h);
    st.machine_kinds = {MachineKind::Workplace};
    st.profession = profession;
    st.workers = workers;
    return add_site_template(std::move(st));
}

std::uint64_t TownKit::storehouse(std::string_view key, std::int32_t w, std::int32_t h, std::int32_t capacity,
                                  std::uint32_t accept) {
    SiteTemplate st;
    st.entity_template = building(key, w, h);
    // Set on the entity template that `building` has just added; the site template refers to it by
    // index.
    town_->templates[st.entity_template].storage_flag = 0;
    st.machine_kinds = {MachineKind::StorageLocation};
    st.storage = StorageDescription{accept, capacity, false};
    return add_site_template(std::move(st));
}

std::uint64_t TownKit::add_material(std::string_view key, std::uint32_t flags, std::uint32_t unit) {
    town_->raw_materials.push_back({std::string(key), flags, static_cast<std::int32_t>(unit)});
    return town_->raw_materials.size() - 1;
}

std::uint64_t TownKit::add_profession(std::string_view key, bool open) {
    auto& s = town_->profession_settings;
    const std::uint64_t index = s.professions.size();
    s.professions.push_back({.key = std::string(key), .open = open});
    // The first key with the given ending, or 0 if there is none, so 0 can also mean "not added
    // yet".
    const auto first_with = [&](std::string_view tail) -> std::uint64_t {
        for (std::uint64_t i = 0; i < s.professions.size(); ++i)
            if (ends_with(s.professions[i].key, tail)) return i;
        return 0;
    };
    // Looked up again after each addition, so professions may come in any order. If "a:farmer" is
    // followed by "a:laborer", the laborer index goes from 0 to 1.
    s.laborer = first_with(":laborer");
    s.builder = first_with(":builder");
    return index;
}

// The middle of a cell, with the origin at the middle of an even-sized map. With a width of 16 the
// shift is 7.5, so cell 0 lies at -7.5 and cell 15 at 7.5.
Vec3 TownKit::centre_of(std::int32_t x, std::int32_t y) const {
    const float shift = static_cast<float>(width_ / 2) - 0.5f;
    return {static_cast<float>(x) - shift, static_cast<float>(y) - shift, 0.0f};
}

EntityId TownKit::place(std::uint64_t template_index, std::int32_t x, std::int32_t y, float yaw) {
    HM_ASSERT(template_index < town_->templates.size(), "template index outside the template list");
    const EntityTemplate& t = town_->templates[template_index];
    const auto [w, h] = footprint_size(t.map ? std::string_view(t.map->footprint) : std::string_view{});
    // A quarter turn swaps the sides: a footprint of 3 by 2 at yaw 90 takes up 2 by 3 cells.
    const bool turned = rotation_of(yaw) == 90 || rotation_of(yaw) == 270;
    return place(template_index, x, y, turned ? h : w, turned ? w : h, yaw);
}

// Here w and h are the cells taken up on the map, after any turn. The whole rectangle must fit: on
// a map 16 wide, a width of 2 may start at x = 14 but not at 15.
EntityId TownKit::place(std::uint64_t template_index, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h, float yaw) {
    HM_ASSERT(template_index < town_->templates.size(), "template index outside the template list");
    HM_ASSERT(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width_ && y + h <= width_,
              "placement outside the kit's map");
    const EntityTemplate& t = town_->templates[template_index];
    PlacedEntity p;
    p.template_index = template_index;
    p.bucket = t.bucket;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.model = t.has_model ? 0 : kNoIndex;
    p.yaw = yaw;
    // Only natural entities with growth parameters of a form that isn't fixed are mortal. The rest
    // don't grow, though natural ones still get a growth value of 1.
    const bool grows = t.natural && t.growth_params && t.growth_params->growth_form != kGrowthFormFixed;
    p.growth.state = grows ? GrowthKind::Mortal : GrowthKind::None;
    p.growth_value = t.natural ? 1.0f : 0.0f;
    // The footprint's centre on the ground.
    const Vec3 a = centre_of(x, y);
    // From the centre of the first cell to that of the rectangle: two cells from x = 0 on a map 16
    // wide give -7.5 + 0.5 = -7. The height stays 0 even on raised ground.
    p.position = {a.x + static_cast<float>(w - 1) * 0.5f, a.y + static_cast<float>(h - 1) * 0.5f, 0.0f};
    // The id is the position in the list, so it must be read before the push.
    const EntityId id = town_->placed.size();
    town_->placed.push_back(p);

    const std::int32_t rotation = rotation_of(yaw);
    const std::string_view mask = t.map ? std::string_view(t.map->footprint) : std::string_view{};
    // The mask is passed as written, unturned, with the rotation beside it. The far corner is
    // inclusive, hence the -1.
    stamp_footprint(town_->town_map, mask, x, y, x + w - 1, y + h - 1, rotation, id);
    // A suppressing map leaves the cell kinds as they are. A natural entity that skips this branch
    // claims just its first cell as ground.
    if (t.map && !t.map->suppressing) {
        apply_footprint_to_map(town_->town_map, {mask, t.map->cell_kind}, x, y, x + w - 1, y + h - 1, rotation, id);
    } else if (t.natural) {
        town_->town_map.ground_cells[static_cast<std::size_t>(cell(x, y))] = {1, id};
    }
    paths_dirty_ = true;
    return id;
}

// Puts the site's machine straight into a state, without passing through the states before it. The
// entity must already have a site.
void TownKit::put_in_state(EntityId site, std::int8_t state) {
    game::StateMachine& m = town().sites.at(site).machine;
    // Counts down from the last layer, so the last one that has the state wins. The test comes
    // before the decrement, which keeps the unsigned counter from wrapping when there are no
    // layers.
    for (std::uint64_t layer = m.kinds.size(); layer-- > 0;) {
        const std::int8_t at = game::machine_state_position(m.kinds[layer], state);
        if (at < 0) continue;
        m.index = layer;
        m.state_index = at;
        m.state = state;
        // Clears any change under way, so that the machine rests in the new state.
        m.pending = -1;
        m.transition = -1;
        return;
    }
    HM_ASSERT(false, "no layer of the site's machine has the state");
}

// The entity must exist before the site template can be applied to its id. There is no yaw, so the
// footprint keeps its own orientation.
EntityId TownKit::place_site(std::uint64_t site_template, std::int32_t x, std::int32_t y) {
    HM_ASSERT(site_template < town_->site_templates.size(), "site template index outside the list");
    const EntityId id = place(town_->site_templates[site_template].entity_template, x, y);
    sim::apply_site_template(*town_, site_template, id);
    return id;
}

EntityId TownKit::place_storage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                std::int32_t capacity, std::uint32_t accept) {
    // The list's size stands for "not found". The template is made on the first call and reused
    // afterwards.
    std::uint64_t tmpl = town_->templates.size();
    for (std::uint64_t i = 0; i < town_->templates.size(); ++i)
        if (town_->templates[i].key == "kit:storage") tmpl = i;
    if (tmpl == town_->templates.size()) {
        tmpl = building("kit:storage", 1, 1);
        town_->templates[tmpl].storage_flag = 0;
    }
    SiteTemplate st;
    st.entity_template = tmpl;
    st.machine_kinds = {MachineKind::StorageLocation};
    st.storage = StorageDescription{accept, capacity, false};
    // Each call adds its own site template, since capacity and accepted kinds differ between
    // storages.
    const std::uint64_t site_template = add_site_template(std::move(st));
    // Sized explicitly: the storage template is shared by every size.
    const SiteTemplate& made = town_->site_templates[site_template];
    const EntityId id = place(made.entity_template, x, y, w, h);
    // Comes before the site and the storage entry, which both refer to this inventory by its
    // index.
    town_->inventories.push_back({{}, capacity, accept});
    Site s;
    s.entity = id;
    s.template_index = site_template;
    s.inventory = town_->inventories.size() - 1;
    s.machine.kinds = made.machine_kinds;
    town_->sites.emplace(id, std::move(s));
    town_->storages.push_back({0.0f, id, town_->inventories.size() - 1, 0});
    return id;
}

// One entity template per material, found again by its key. The storage class follows from the
// material's flags, so these must be right before the pile is placed.
EntityId TownKit::place_pile(std::uint64_t material, std::int32_t count, std::int32_t x, std::int32_t y) {
    HM_ASSERT(material < town_->raw_materials.size(), "material index outside the material table");
    const std::string key = "kit:pile:" + town_->raw_materials[material].key;
    std::uint64_t tmpl = town_->templates.size();
    for (std::uint64_t i = 0; i < town_->templates.size(); ++i)
        if (town_->templates[i].key == key) tmpl = i;
    if (tmpl == town_->templates.size()) {
        EntityTemplate t;
        t.key = key;
        t.has_model = true;
        t.raw_material = material;
        tmpl = add_template(std::move(t));
    }
    const EntityId id = place(tmpl, x, y, 1, 1);
    Pile pile;
    pile.material = material;
    pile.count = count;
    pile.storage_class = pile_class_of_flags(town_->raw_materials[material].flags);
    town_->piles.emplace(id, pile);
    return id;
}

// Appends to five lists at once. The citizen's index must be the same in each, so adding to one of
// them elsewhere would shift the rest.
CitizenIndex TownKit::add_citizen(std::int32_t x, std::int32_t y, const CitizenTraits& traits) {
    const CitizenIndex index = town_->citizens.size();
    const Vec3 at = centre_of(x, y);
    CitizenBase base;
    base.name = "citizen " + std::to_string(index);
    base.age = traits.age;
    base.lifespan = 70.0f;
    base.sex = traits.sex;
    base.position = at;
    town_->citizens.push_back(base);

    CitizenRecord record;
    record.profession = traits.profession;
    record.capacity = traits.capacity;
    town_->agents.citizen_records.push_back(std::move(record));

    CharacterRecord character;
    character.position = at;
    character.animations.layers.push_back({});
    character.speed = 1.0f;
    character.normal_speed = 1.0f;
    town_->agents.character_records.push_back(std::move(character));
    town_->agents.ai_records.push_back({});
    town_->agents.order.push_back(index);
    return index;
}

// Takes an inventory index, not an entity id. A material already present has its count raised, so
// it keeps a single entry. Capacity is not checked.
void TownKit::stock(std::uint64_t inventory, std::uint64_t material, std::int32_t count) {
    HM_ASSERT(inventory < town_->inventories.size(), "inventory index outside the list");
    auto& items = town_->inventories[inventory].items;
    for (auto& item : items) {
        if (item.material == material) {
            item.count += count;
            return;
        }
    }
    items.push_back({material, count, 0});
}

TownContext TownKit::context(const TownContextValues& values) {
    // Placing and painting only mark the paths as out of date; they are rebuilt here, once for
    // many changes. Ask for a new context after changing the map.
    if (paths_dirty_) refresh_paths();
    return build_town_context(*town_, *rng_, *heights_, *hooks_, values);
}

}  // namespace hm::testkit

// A new town from a start condition on a generated map.
#include "hm/sim/model/assembly.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/placement.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/animal_kinds.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_citizens.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::sim {

namespace {

// Turns a start condition and a generated height field into a town, or reports why that cannot be
// done. new_town_start holds the checks that can refuse: it reads the condition, classifies the
// map's cells and finds the start cell. assemble_new_town then fills one Town step by step,
// reaching nature, herds and livestock through the function table in NewTownRules. The steps share
// one random generator and lists that grow as they run, so moving a step can change later draws
// and the indexes handed out. Sites come last, after load_entity_templates has taken over the
// gathered parts.
constexpr std::string_view kTownLog = "hollenmark_sim::town";

// The text goes in as an argument and not as the format string, so braces inside a name or a
// parser message are printed as they are.
void warn(std::string_view text) {
    const auto& log = HM_LOGGER(kTownLog);
    HM_LOG(log, warn, "{}", text);
}

// --- nature's seeding -------------------------------------------------------------

void nature_seed_start_area(NewTownWorld& world, const std::vector<ResolvedStartEntry>& entries, std::int32_t x,
                            std::int32_t y) {
    // Copies the entries in their order into the seeding's own record; the whole-number rotation
    // becomes a float on the way.
    std::vector<game::StartEntity> start;
    start.reserve(entries.size());
    for (const ResolvedStartEntry& e : entries)
        start.push_back({e.template_index, e.dx, e.dy, e.w, e.h, static_cast<float>(e.rotation)});
    game::SeedingContext ctx{world.town, world.rng, world.terrain};
    game::seed_start_area(ctx, start, x, y);
}

void nature_seed_new_map(NewTownWorld& world, const std::vector<std::uint64_t>& templates, std::int32_t x,
                         std::int32_t y, std::int64_t radius_squared) {
    game::SeedingContext ctx{world.town, world.rng, world.terrain};
    (void)game::seed_new_map(ctx, templates, x, y, radius_squared);
}

// --- the fire grid ------------------------------------------------------------

void new_fire_grid(NewTownWorld& world) { game::ensure_fire_grid(world.town); }

// The wildlife and livestock calls are the animal kinds' (animal_kinds.cpp).
NewTownRules make_production_rules() {
    // assemble_new_town calls through these pointers without a null test, so a new member of the
    // table needs a function here as well.
    NewTownRules r;
    r.seed_start_area = &nature_seed_start_area;
    r.seed_new_map = &nature_seed_new_map;
    r.new_fire_grid = &new_fire_grid;
    r.register_populations = &new_town_register_populations;
    r.setup_herds = &new_town_setup_herds;
    r.ensure_livestock_kind = &new_town_ensure_livestock_kind;
    r.spawn_livestock_animal = &new_town_spawn_livestock_animal;
    return r;
}

// The ground kind of every cell of a map `width` cells a side.
std::vector<std::uint8_t> map_cell_kinds(const terrain::HeightField& terrain, std::int32_t width) {
    // Both factors are widened before the product, so the size itself cannot overflow 32 bits. The
    // cell index is still narrowed to 32 bits in the loop, which limits the side to 46340 cells.
    std::vector<std::uint8_t> kinds(static_cast<std::size_t>(width) * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = terrain::tile_class_at(terrain, width, static_cast<std::int32_t>(i));
    return kinds;
}

// The world point of the start cell's centre, on the ground.
game::Vec3 start_point(const terrain::HeightField& terrain, std::int32_t width, std::pair<std::int32_t, std::int32_t> cell) {
    // Puts the world's origin in the middle of the map: with 128 cells a side the shift is 63.5,
    // so cell 0 has its centre at -63.5, cell 64 at 0.5 and cell 127 at 63.5.
    const float shift = static_cast<float>(width / 2) - 0.5f;
    const float x = static_cast<float>(cell.first) - shift;
    const float y = static_cast<float>(cell.second) - shift;
    // The height field is indexed from its corner while x and y count from the middle, so half its
    // extent is added back to get the cell for the ray.
    const std::int64_t half = (static_cast<std::int64_t>(terrain.size) - 1) / 2;
    // The ray starts at height 100 and runs straight down for 200, so it finds ground between 100
    // and -100.
    const terrain::RayHit hit = terrain::ray_hit_cell(terrain, half + core::sat_f32_to_i32(x), half + core::sat_f32_to_i32(y),
                                                      {0.0f, 0.0f, -1.0f}, {x, y, 100.0f}, 200.0f);
    // The height is the ray's start less the distance travelled: a hit after 97.5 gives 2.5.
    // Without a hit the point falls back to height 0.
    return {x, y, hit.hit ? 100.0f - hit.distance : 0.0f};
}

}  // namespace

const NewTownRules& production_new_town_rules() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const NewTownRules rules = make_production_rules();
    return rules;
}

// Gives one result for each entry, in the same order. An entry whose template is not found is kept
// too, with the look-up's empty result as its index.
std::vector<ResolvedStartEntry> resolve_start_entries(const formats::ResourceIndex& resources,
                                                      const std::vector<formats::StartEntity>& entries,
                                                      std::vector<game::EntityTemplate>& templates) {
    std::vector<ResolvedStartEntry> out;
    out.reserve(entries.size());
    for (const formats::StartEntity& e : entries) {
        ResolvedStartEntry r;
        r.template_index = template_index(resources, e.template_name, templates);
        // The stored 32-bit words are reinterpreted, not converted: a word with all bits set
        // becomes -1, which allows offsets to the left of or above the start cell.
        r.dx = std::bit_cast<std::int32_t>(e.values[0]);
        r.dy = std::bit_cast<std::int32_t>(e.values[1]);
        r.w = std::bit_cast<std::int32_t>(e.values[2]);
        r.h = std::bit_cast<std::int32_t>(e.values[3]);
        r.rotation = std::bit_cast<std::int32_t>(e.values[4]);
        out.push_back(r);
    }
    return out;
}

// Writes one placed entity into the map's layers, under its index in the placed list. The template
// list must be the one the entity's index was made for.
void stamp_start_footprint(game::TownMap& map, const std::vector<game::EntityTemplate>& templates,
                           const game::PlacedEntity& entity, game::EntityId index) {
    HM_ASSERT(entity.template_index < templates.size(), "template index outside the template list");
    const game::EntityTemplate& t = templates[entity.template_index];
    if (!t.map) return;
    // The far corner is inclusive: x 10 with a width of 3 ends at 12. Wrapping arithmetic keeps
    // extreme sizes from the data out of undefined signed overflow.
    const std::int32_t x1 = core::wrapping_add(entity.x, core::wrapping_sub(entity.w, 1));
    const std::int32_t y1 = core::wrapping_add(entity.y, core::wrapping_sub(entity.h, 1));
    const std::int32_t rotation = core::sat_f32_to_i32(entity.yaw);
    // A suppressing template skips this call with its cell kind, but its footprint is still
    // stamped below.
    if (!t.map->suppressing)
        game::apply_footprint_to_map(map, {t.map->footprint, t.map->cell_kind}, entity.x, entity.y, x1, y1, rotation,
                                     index);
    game::stamp_footprint(map, t.map->footprint, entity.x, entity.y, x1, y1, rotation, index);
}

// A failed read becomes an empty result and the reason is dropped, so a caller that wants to
// report it has just the path to name.
std::optional<std::vector<std::uint8_t>> read_resource_slash_path(const formats::ResourceIndex& resources,
                                                                  std::string_view path) {
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(slash_path(path)));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Works through the placed entities added since the last call. storage_display_seen is the cursor:
// the exchange returns the old position and moves it to the present end in one step, so an entity
// passed over here is not looked at again by the next call.
void update_storage_display_cells(game::Town& town) {
    const std::int32_t width = town.town_map.side();
    for (std::size_t e = std::exchange(town.storage_display_seen, town.placed.size()); e < town.placed.size(); ++e) {
        const game::PlacedEntity& p = town.placed[e];
        if (p.alive != 1 || p.template_index >= town.templates.size()) continue;
        if (!town.templates[p.template_index].storage_display || town.storage_display_cells.contains(e)) continue;
        // An empty rectangle has no cells, and its width would be a zero divisor in the loop
        // below.
        if (p.w <= 0 || p.h <= 0) continue;
        std::vector<std::int32_t> cells;
        const std::int64_t count = std::max<std::int64_t>(0, std::int64_t{p.w} * std::int64_t{p.h});
        for (std::int64_t i = 0; i < count; ++i) {
            // Walks the rectangle row by row: with a width of 3, i = 4 gives the second column (4
            // % 3 = 1) of the second row (4 / 3 = 1).
            const std::int64_t column = p.x + i % p.w;
            const std::int64_t row = p.y + i / p.w;
            cells.push_back(static_cast<std::int32_t>(column + row * width));
        }
        town.storage_display_cells.emplace(e, std::move(cells));
    }
}

// Changes no town and draws no random numbers, so a refusal leaves the caller's state as it was.
// The result carries the condition, the cell kinds and the start cell, so that none of them has to
// be worked out again.
std::expected<NewTownStart, NoNewTownStart> new_town_start(const formats::ResourceIndex& resources,
                                                        std::string_view start_condition, std::int32_t width,
                                                        const terrain::HeightField& terrain) {
    // 2. The start condition.
    auto bytes = read_resource_by_key(resources, start_condition);
    using Why = NoNewTownStart::Why;
    // Missing carries no text, and assemble_new_town therefore gives up on it without a warning;
    // the two other reasons bring a message.
    if (!bytes) return std::unexpected(NoNewTownStart{Why::Missing, {}});
    auto parsed = formats::parse_map_generator(*bytes);
    if (!parsed)
        return std::unexpected(
            NoNewTownStart{Why::Unreadable, fmt::format("{}: {}", start_condition, parsed.error().to_string())});
    NewTownStart out{std::move(*parsed), {}, {}};
    // The parsed value has been moved from, so everything below must read the condition through
    // this reference into the result.
    const formats::MapGenerator& start = out.condition;
    // Counts from the data drive draws and look-ups one by one: a start
    // condition beyond the bounds is refused as unreadable.
    const std::int32_t livestock_per_pick = std::bit_cast<std::int32_t>(start.counts[0]);
    if (start.random_pick_count_1 > kMaxKnownPicks || start.random_pick_count_2 > kMaxKnownPicks ||
        start.livestock_count > kMaxLivestockPicks || livestock_per_pick > kMaxLivestockPerPick)
        return std::unexpected(NoNewTownStart{
            Why::Unreadable,
            fmt::format("{}: more than {} draws of known kinds or livestock", start_condition, kMaxKnownPicks)});
    // 3, 4. The cells and the start cell.
    HM_ASSERT(width > 0, "a map of no cells");
    // The kinds serve the search for the start cell first and later become the town map's own
    // layer.
    out.kinds = map_cell_kinds(terrain, width);
    const auto cell = game::find_flat_spot(out.kinds, width, start.start_radius);
    if (!cell)
        return std::unexpected(NoNewTownStart{
            Why::NoStartArea,
            fmt::format("{}: no flat start area of radius {} on the map", start_condition, start.start_radius)});
    out.cell = *cell;
    return out;
}

// Returns nothing when new_town_start refuses, which happens before the scheduler or the generator
// is touched. After that point no step gives up: entries that cannot be resolved are skipped.
std::optional<game::Town> assemble_new_town(const formats::ResourceIndex& resources, std::string_view start_condition,
                                            std::int32_t width, const terrain::HeightField& terrain,
                                            core::Mt19937& rng, core::Scheduler& scheduler,
                                            const NewTownRules& rules, const SimResources& mods) {
    const auto& log = HM_LOGGER(kTownLog);
    auto found = new_town_start(resources, start_condition, width, terrain);
    if (!found) {
        if (!found.error().text.empty()) warn(found.error().text);
        return std::nullopt;
    }
    // Refers into found, which lives to the end of the function. Moving the cell kinds out of it
    // further down leaves the condition intact.
    const formats::MapGenerator& start = found->condition;
    const std::int32_t livestock_per_pick = std::bit_cast<std::int32_t>(start.counts[0]);
    const std::pair<std::int32_t, std::int32_t> start_cell = found->cell;
    const auto [sx, sy] = start_cell;

    // The town is gathered here, and world hands this same object to the rules, so what they place
    // shows up in parts at once. Neither may be used after parts is moved into
    // load_entity_templates.
    game::Town parts;
    NewTownWorld world{parts, terrain, rng, scheduler, resources};
    // 5, 6. Templates of the start entities and of the natural resources.
    const std::vector<ResolvedStartEntry> entries = resolve_start_entries(resources, start.start_entities, parts.templates);
    const std::vector<std::uint64_t> naturals = resolve_template_list(resources, start.seed_templates, parts.templates);
    // 7. Town map and fire grid.
    parts.town_map = game::new_town_map(width, std::move(found->kinds));
    rules.new_fire_grid(world);
    // 8, 9. Start entities and their footprints.
    rules.seed_start_area(world, entries, sx, sy);
    // Taken before natural resources are placed: with 5 start entities they hold the indexes 0 to
    // 4. The footprints and the sites at the end rely on this bound.
    const std::size_t start_entities = parts.placed.size();
    for (std::size_t e = 0; e < start_entities; ++e) stamp_start_footprint(parts.town_map, parts.templates, parts.placed[e], e);
    // 10. Natural resources.
    const std::int64_t radius = start.start_radius;
    // The radius was widened to 64 bits first, so its square cannot overflow; a radius of 12 is
    // passed as 144.
    rules.seed_new_map(world, naturals, sx, sy, radius * radius);
    // 11. Every placed entity joins the scheduler by its template's bucket.
    for (std::size_t e = 0; e < parts.placed.size(); ++e) {
        // The entity's index in the placed list is also its id in the scheduler, so the list must
        // not be reordered from here on.
        const auto slot = core::schedule_components(scheduler, e, e, parts.placed[e].bucket);
        HM_ASSERT(slot.has_value(), "a placed entity's scheduler bucket is invalid");
    }
    // 12, 13. The start point and the first citizens.
    const game::Vec3 point = start_point(terrain, width, start_cell);
    TownCitizens citizens = create_town_citizens(resources, start, point, rng);
    parts.citizens = std::move(citizens.citizens);
    parts.household = citizens.household;
    // 14-16. The character tree with the citizens.
    parts.characters.tree = game::new_character_tree();
    // All first citizens come from one template, so its radius is looked up once for the whole
    // loop.
    const float citizen_radius = character_values_from(resources, resource_path_key(start.citizen_template)).values[0];
    for (std::size_t k = 0; k < parts.citizens.size(); ++k)
        game::character_tree_add(parts.characters.tree, game::CharacterKind::Citizen, k, parts.citizens[k].position,
                                 citizen_radius);
    // 17. Wild populations and their herds.
    for (const std::uint64_t population : rules.register_populations(world, start.herd_templates))
        rules.setup_herds(world, population);
    // 18. The starting stock; the town knows every raw material.
    StartingStock stock = create_starting_stock(resources, start, parts.placed, parts.templates);
    parts.raw_materials = std::move(stock.raw_materials);
    parts.inventories = std::move(stock.inventories);
    parts.storages = std::move(stock.storages);
    // Raw materials are known by index: with three of them the list becomes 0, 1, 2.
    parts.known_materials.clear();
    for (std::size_t m = 0; m < parts.raw_materials.size(); ++m) parts.known_materials.push_back(m);
    // 19. Known kinds, drawn from the two lists in turn; every draw counts.
    auto draw_known = [&](const std::vector<std::string>& list, std::int32_t picks) {
        for (std::int32_t p = 0; p < picks; ++p) {
            // The draw comes before any test, so a repeated or unresolved kind still uses up a
            // pick: three picks that hit one kind twice add two kinds at most. With an empty list
            // the test below skips the access.
            const std::uint32_t i = core::rand_below(rng, static_cast<std::uint32_t>(list.size()));
            if (i >= list.size()) continue;
            const auto t = template_index(resources, list[i], parts.templates);
            // Keeps the known list free of duplicates, across both lists as well as within one.
            if (!t || std::find(parts.known.begin(), parts.known.end(), *t) != parts.known.end()) continue;
            parts.known.push_back(*t);
        }
    };
    draw_known(start.random_templates_1, start.random_pick_count_1);
    draw_known(start.random_templates_2, start.random_pick_count_2);
    // 20, 21. Livestock kinds, then the first livestock.
    for (const std::string& path : start.livestock_templates) (void)rules.ensure_livestock_kind(world, path);
    // The offset moves the point sideways only; the height stays that of the start point and is
    // not sampled again.
    const game::Vec3 herd_point{point.x + start.livestock_offset_x, point.y + start.livestock_offset_y, point.z};
    for (std::int32_t p = 0; p < start.livestock_count; ++p) {
        const std::uint32_t i = core::rand_below(rng, static_cast<std::uint32_t>(start.livestock_templates.size()));
        if (i >= start.livestock_templates.size()) continue;
        // The kinds were ensured in list order above, so the order of these draws does not decide
        // the order in which they are first registered.
        const auto kind = rules.ensure_livestock_kind(world, start.livestock_templates[i]);
        if (!kind) continue;
        rules.spawn_livestock_animal(world, *kind, livestock_per_pick, herd_point, start.livestock_value);
        // Livestock that was spawned is known to the town as well, once per kind however often it
        // is drawn.
        if (std::find(parts.known.begin(), parts.known.end(), *kind) == parts.known.end()) parts.known.push_back(*kind);
    }
    // 22.
    HM_LOG(log, info, "start ({}, {}): {} natural resources placed", sx, sy, parts.placed.size());
    parts.start_cell = start_cell;
    // 23. The town record.
    game::Town town = load_entity_templates(resources, start.citizen_template, std::move(parts), mods);
    // 24. The start entities' sites, built and entering their working state.
    for (std::size_t e = 0; e < start_entities && e < town.placed.size(); ++e) {
        if (town.placed[e].alive != 1) continue;
        // The number of inventories before the site is applied is the index that a newly appended
        // one will get.
        const std::size_t c = town.inventories.size();
        if (const auto st = build_site_template(town, resources, town.placed[e].template_index, mods))
            apply_site_template(town, *st, e);
        const auto site = town.sites.find(e);
        if (site == town.sites.end()) continue;
        for (const game::StorageListEntry& s : town.storages) {
            if (s.placed != e) continue;
            // The starting stock may already have given this entity an inventory, which the site
            // must use. The new one is dropped only if it is the site's and the last in the list,
            // so no other index shifts: with c = 4 and five inventories, number 4 goes and the
            // site takes the storage's.
            if (site->second.inventory == c && town.inventories.size() == c + 1) town.inventories.pop_back();
            site->second.inventory = s.inventory;
            break;
        }
        const game::SiteTemplate& st = town.site_templates.at(site->second.template_index);
        // The start buildings skip construction: the progress is set straight to the template's
        // work for a stage.
        site->second.build_progress = st.work_per_stage;
        site->second.machine_active = true;
        // Built: the machine enters state 2 at the first step, so that the
        // state's own set-up (lists, workplace, storage) runs.
        site->second.machine.state = -1;
        site->second.machine.pending = 2;
    }
    // 25.
    update_storage_display_cells(town);
    // By now the display cursor stands at the end of the placed list, so the next update begins
    // with entities placed after the assembly.
    return town;
}

}  // namespace hm::sim

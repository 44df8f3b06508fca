// Demolition, collapse, ruins, refunds and eviction.
#include "hm/game/work/demolition/demolition.hpp"

#include <algorithm>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/floor.hpp"

namespace hm::game {

namespace {

Inventory& store_of(TownContext& ctx, const Site& site) {
    HM_ASSERT(site.inventory < ctx.town.inventories.size(), "inventory index outside the list");
    return ctx.town.inventories[site.inventory];
}

// Most choices in this file depend on this test. For a building without the Build machine,
// progress and construction materials are not used to decide how it comes down.
bool built_by_builders(const SiteTemplate& t) {
    return std::find(t.machine_kinds.begin(), t.machine_kinds.end(), MachineKind::Build) != t.machine_kinds.end();
}

// The construction work a complete building took: material multiplier ×
// work per unit, in 64 bits so that large values from a save cannot wrap.
std::int64_t full_work(const TownContext& ctx, const Site& site) {
    // The first factor is widened before the multiplication. 3 stages of 1,000,000,000 give
    // 3,000,000,000, which does not fit in 32 bits.
    return std::int64_t{site.build_stages} * site_template_of(ctx, site).work_per_stage;
}

// Progress equal to the full work counts as complete, so a site whose full work is zero is
// complete from the start.
bool construction_complete(const TownContext& ctx, const Site& site) {
    return std::int64_t{site.build_progress} >= full_work(ctx, site);
}

// Half sizes are rounded down: a 3 by 4 building at (10, 20) on a map 100 wide gives 11 + 22 × 100
// = 2211. The wrapping steps keep odd positions from causing signed overflow.
std::int32_t demolition_centre_cell(const TownContext& ctx, EntityId building) {
    const PlacedEntity& p = ctx.town.placed.at(building);
    const auto w = static_cast<std::int32_t>(ctx.width);
    return core::wrapping_add(core::wrapping_add(p.x, p.w / 2), core::wrapping_mul(core::wrapping_add(p.y, p.h / 2), w));
}


// Null means that the building is not a workplace, so callers test the result before touching its
// flags.
Workplace* demolition_workplace_of(TownContext& ctx, EntityId building) {
    auto& w = ctx.town.professions.workplaces;
    const auto it = w.find(building);
    return it == w.end() ? nullptr : &it->second;
}

// The total is in size units rather than pieces: 5 pieces of size 4 count as 20. It is summed in
// 64 bits, so a large store cannot overflow it. Reserved goods are included, since they still lie
// in the building.
std::int64_t stored_units(TownContext& ctx, const Site& site) {
    std::int64_t total = 0;
    for (const InventoryItem& item : store_of(ctx, site).items) {
        HM_ASSERT(item.material < ctx.town.raw_materials.size(), "material index outside the material table");
        total += std::int64_t{ctx.town.raw_materials[item.material].unit_size} * item.count;
    }
    return total;
}

// The number of visual stages of the building's model variant, when its
// template lists one.
std::optional<std::int32_t> visual_stages(const TownContext& ctx, const Site& site, EntityId member) {
    // The template comes from the site but the variant from the member, which may be one of the
    // site's parts. A variant past the end of the list, or a count of zero or less, gives no
    // answer.
    const SiteTemplate& t = site_template_of(ctx, site);
    const std::uint64_t variant = ctx.town.placed.at(member).variant;
    if (variant >= t.stage_counts.size() || t.stage_counts[variant] <= 0) return std::nullopt;
    return t.stage_counts[variant];
}

// The first entity template that is a pile of the material.
std::optional<std::uint64_t> pile_template_of(const TownContext& ctx, std::uint64_t material) {
    const auto& templates = ctx.town.templates;
    for (std::uint64_t i = 0; i < templates.size(); ++i)
        if (templates[i].raw_material == material) return i;
    return std::nullopt;
}

// --- Rule hooks. ---

void demolish_now_hook(TownContext& ctx, JobRegistry& registry, EntityId building) {
    // This route skips the emptying and the work of taking down, and goes straight to freeing the
    // cells and marking the site for removal.
    finish_demolition(ctx, registry, building);
}

}  // namespace

// Chooses between two ways down: a damaged building collapses, an undamaged one is emptied and
// then worked down.
void start_demolition(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Site& site = site_at(ctx, building);
    // check_demolition_work compares this count with the target, so progress left from an earlier
    // attempt must not carry over.
    if (site.demolition) site.demolition->count = 0;
    if (registry.works.contains(site.job)) site_refresh_job(ctx, registry, building);
    Workplace* w = demolition_workplace_of(ctx, building);
    // The flags are wiped before the branch. Demolition is set again just on the emptying route,
    // so a collapsing workplace keeps none.
    if (w != nullptr) w->flags = 0;
    // The site is fetched anew because refreshing the job may have changed it.
    const Site& s = site_at(ctx, building);
    if (s.demolition && s.demolition->damaged) {
        post_site_state(ctx, building, SiteState::Collapsing);
        return;
    }
    post_site_state(ctx, building, SiteState::Emptying);
    if (w != nullptr) set_flag(w->flags, WorkplaceFlag::Demolition);
}

void begin_emptying(TownContext& ctx, JobRegistry& registry, EntityId building) {
    disable_workplace(ctx, registry, building);
    Site& site = site_at(ctx, building);
    const bool builders = built_by_builders(site_template_of(ctx, site));
    // Buildings that were not built by hand get no refund here, because no construction materials
    // went into them.
    if (builders && site.demolition) site.demolition->refund = true;
    const std::int64_t stored = stored_units(ctx, site);
    // Goods of an unfinished building are its construction materials, which
    // the refund gives back.
    if (stored == 0 || (builders && !construction_complete(ctx, site))) {
        // Nothing has to be carried out, so the clearing job is skipped and taking down starts
        // directly.
        post_site_state(ctx, building, SiteState::Demolishing);
        return;
    }
    // Goods in a working building are carried out by laborers before anything is torn down;
    // wait_until_empty watches for the end of this job.
    Job job;
    job.kind = job::ClearStorage{};
    job.entity = building;
    job.id = kNoJob;
    job.profession = ctx.town.profession_settings.laborer;
    job.cell = demolition_centre_cell(ctx, building);
    site_add_job(ctx, registry, building, std::move(job), 1, false);
}

void wait_until_empty(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const Site& site = site_at(ctx, building);
    if (stored_units(ctx, site) > 0) return;
    // An empty store is not enough: while citizens are still listed on the clearing job, the site
    // waits for them. If the job is gone or is of another kind, there is nobody to wait for.
    if (const auto it = registry.works.find(site.job); it != registry.works.end()) {
        if (const auto* clear = std::get_if<job::ClearStorage>(&it->second.kind); clear && !clear->citizens.empty())
            return;
    }
    post_site_state(ctx, building, SiteState::Demolishing);
    site_refresh_job(ctx, registry, building);
}

// There are three cases: a building not built by hand goes at once, one with progress gets a
// builder's job, and one where work never began is removed after any refund.
void begin_demolition_work(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Site& site = site_at(ctx, building);
    if (!built_by_builders(site_template_of(ctx, site))) {
        // Nothing was built by hand, so there is nothing to work down.
        finish_demolition(ctx, registry, building);
        return;
    }
    if (site.build_progress != 0) {
        if (site.demolition) {
            // Taking down costs half the construction work, rounded down: 301 becomes 150. The
            // lower limit of 1 matters for tiny buildings, since a target of 0 would already be
            // met at a count of 0; the upper limit keeps the value within 32 bits.
            const std::int64_t half = full_work(ctx, site) / 2;
            site.demolition->target = static_cast<std::int32_t>(std::clamp<std::int64_t>(half, 1, INT32_MAX));
        }
        job::BuildStructure work;
        work.occupied.assign(site_parts_total(ctx, building), 0);
        work.cursor = 0;
        // The same kind of job serves building up and taking down; this field tells the two apart.
        work.destroy = 1;
        Job job;
        job.kind = std::move(work);
        job.entity = building;
        job.id = kNoJob;
        job.profession = ctx.town.profession_settings.builder;
        job.cell = demolition_centre_cell(ctx, building);
        site_add_job(ctx, registry, building, std::move(job), 0x2001, false);
        return;
    }
    // No work has been done yet, so refund_materials gives back the unreserved materials without
    // halving them.
    if (site.demolition && site.demolition->refund) {
        const PlacedEntity& p = placed_at(ctx, building);
        refund_materials(ctx, building, p.x, p.y, p.w, p.h);
    }
    finish_demolition(ctx, registry, building);
}

// Runs while builders take the building down and acts once their count reaches the target. The
// cells are freed first, then the materials are laid out, a replacement is requested, or both.
void check_demolition_work(TownContext& ctx, JobRegistry& registry, EntityId building) {
    {
        const Site& site = site_at(ctx, building);
        // A site without a demolition part also returns here, which is what allows the dereference
        // further down.
        if (!site.demolition || site.demolition->count < site.demolition->target) return;
    }
    site_refresh_job(ctx, registry, building);
    // A copy, because refunds create piles while these values are still needed, and growth of the
    // placed list would leave a reference dangling.
    const PlacedEntity p = placed_at(ctx, building);
    enable_workplace(ctx, registry, building);
    // This must come before the refunds below: piles are laid on unoccupied cells, and until now
    // the building occupies its own. The site record is just marked for removal, so it can still
    // be read afterwards.
    finish_demolition(ctx, registry, building);

    const Site& site = site_at(ctx, building);
    const DemolitionPart& d = *site.demolition;
    const bool complete = construction_complete(ctx, site);
    // An unfinished building that is not damaged gets no replacement even when one is set; it
    // falls through to the plain refund at the end.
    if (d.rebuild_template && (d.damaged || complete)) {
        const std::uint64_t rebuild = *d.rebuild_template;
        const auto& ruin = site_template_of(ctx, site).ruin;
        // An upgrade keeps the materials in the building, so it earns no refund. If template 12
        // names 13 as its upgrade, rebuilding as 13 is an upgrade, while rebuilding as 12 is not
        // and still refunds.
        const bool own_upgrade =
            ruin && ruin->upgrade && ruin->template_index == rebuild && rebuild != p.template_index;
        if (d.refund && !own_upgrade) refund_materials(ctx, building, p.x, p.y, p.w, p.h);
        SpawnRequest request;
        request.template_index = rebuild;
        // Corners (x, y, x + w, y + h), as the terraform requests give them.
        request.cells = {p.x, p.y, core::wrapping_add(p.x, p.w), core::wrapping_add(p.y, p.h)};
        const std::int32_t degrees = core::sat_f32_to_i32(p.yaw);
        // In C++ the remainder takes the sign of the left side, so 360 is added before the second
        // remainder: -90 becomes 270 and 450 becomes 90.
        request.rotation = static_cast<std::int32_t>(((std::int64_t{degrees} % 360) + 360) % 360);
        request.variant = p.variant;
        request.position = p.position;
        // The replacement is just queued here, while the old building is still in the list
        // awaiting removal.
        ctx.town.spawn_requests.push_back(request);
        return;
    }
    if (d.refund) refund_materials(ctx, building, p.x, p.y, p.w, p.h);
}

void begin_collapse(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    town.entity_toggles.push_back({building, false});
    Site& site = site_at(ctx, building);
    // Goods inside a collapsing building are lost; they are neither carried out nor refunded.
    store_of(ctx, site).items.clear();
    // Without a delay the look changes at once. Otherwise demolition_countdown makes the same step
    // when the time runs out.
    if (!site.demolition || site.demolition->time <= 0) {
        step_demolition_look(ctx, building);
        return;
    }
    mark_entity(town.marks, town.town_changed, building);
}

void demolition_countdown(TownContext& ctx, EntityId building) {
    Site& site = site_at(ctx, building);
    if (!site.demolition || site.demolition->time <= 0) return;
    // With 500 left and 300 elapsed per call, the first call leaves 200 and the second goes to
    // -100, which is set to 0 before the look steps. At 0 the test above returns, so the countdown
    // causes one step and no more.
    site.demolition->time = core::saturating_sub(site.demolition->time, ctx.elapsed);
    if (site.demolition->time > 0) return;
    site.demolition->time = 0;
    step_demolition_look(ctx, building);
}

void end_collapse(TownContext& ctx, EntityId building) {
    const Site& site = site_at(ctx, building);
    // Without visual stages there is no lower look to step to. Returning here also skips the
    // random draw below, so such buildings do not advance the shared random sequence.
    if (!visual_stages(ctx, site, building)) return;
    // Time left over means that the countdown has not made its step yet, so it is made here. A
    // further step follows in about half the cases, which makes ruins differ.
    if (site.demolition && site.demolition->time > 0) step_demolition_look(ctx, building);
    if (core::rand_below(ctx.rng, 2) == 0) step_demolition_look(ctx, building);
}

// Switches the building to its ruin display and lowers its visual stage by one. Calling it again
// lowers the stage further, down to the limit set by the template.
void step_demolition_look(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    const Site& site = site_at(ctx, building);
    const auto& ruin = site_template_of(ctx, site).ruin;
    if (!ruin) return;
    mark_entity(town.marks, town.town_changed, building);
    // try_emplace leaves an existing display in place, so the old value can be compared. The town
    // is flagged as changed here just when the display is new or different.
    const auto [at, added] = town.entity_displays.try_emplace(building, ruin->display);
    if (added || at->second != ruin->display) {
        at->second = ruin->display;
        town.town_changed = true;
    }
    PlacedEntity& p = placed_at(ctx, building);
    // kNoIndex is a large unsigned number, so it is turned into -1 before the arithmetic.
    const std::int64_t stage = p.stage == kNoIndex ? -1 : static_cast<std::int64_t>(p.stage);
    // One stage down, but not below the ruin's lowest stage or 0. With a lowest stage of 2, stage
    // 5 becomes 4 and stage 2 stays. A building without a stage ends at the lowest stage, or at 0
    // if that is negative.
    const std::int64_t next = std::max<std::int64_t>(0, std::max<std::int64_t>(ruin->lowest_stage, stage - 1));
    if (next != stage) {
        p.stage = static_cast<std::uint64_t>(next);
        town.town_changed = true;
    }
}

// The type is a request whose effect depends on the current state. Type 0 cancels a running
// demolition, or rebuilds a collapsed building; type 1 clears a collapsed one away; type 2 ends a
// collapse. Other pairs do nothing, as does a site without a demolition part or with a negative
// state.
void demolition_callback(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint32_t type) {
    const auto it = ctx.town.sites.find(building);
    if (it == ctx.town.sites.end() || !it->second.demolition || it->second.machine.state < 0) return;
    const std::int8_t d = it->second.machine.state;
    if (type == 0 && (d == state_id(SiteState::Emptying) || d == state_id(SiteState::Demolishing))) {
        if (Workplace* w = demolition_workplace_of(ctx, building)) clear_flag(w->flags, WorkplaceFlag::Demolition);
        site_refresh_job(ctx, registry, building);
        Site& site = site_at(ctx, building);
        // A damaged building cannot return to service when its clearing is cancelled, so it goes
        // back to being a ruin.
        if (site.demolition->damaged) {
            enable_workplace(ctx, registry, building);
            post_site_state(ctx, building, SiteState::Collapsed);
            return;
        }
        if (built_by_builders(site_template_of(ctx, site))) {
            // When the site has parts, the visual stage is read from the first one, otherwise from
            // the building itself.
            const EntityId member = site.parts.empty() ? building : site.parts.front();
            // Stages count from 0, so the last is the count minus one; without a list it is stage
            // 0.
            const std::int64_t last = visual_stages(ctx, site, member).value_or(1) - 1;
            const std::uint64_t stage = placed_at(ctx, member).stage;
            const std::int64_t shown = stage == kNoIndex ? -1 : static_cast<std::int64_t>(stage);
            // The visible stage decides where a cancelled site resumes. With 4 stages the last is
            // 3: stage 3 returns to service, stage 1 continues building, and no stage at all goes
            // back to clearing. The last stage is at least 0, so it cannot be mistaken for the -1
            // of no stage.
            post_site_state(ctx, building,
                            shown == last ? SiteState::InService : (shown == -1 ? SiteState::Clearing : SiteState::Building));
            enable_workplace(ctx, registry, building);
            return;
        }
        post_site_state(ctx, building, SiteState::InService);
        // The machine is stepped directly after the post, so this building does not wait for a
        // later pass before it is enabled.
        construction_machine_step(ctx, registry, building, false, false);
        enable_workplace(ctx, registry, building);
        return;
    }
    if (type == 0 && d == state_id(SiteState::Collapsed)) {
        disable_workplace(ctx, registry, building);
        Site& site = site_at(ctx, building);
        site.demolition->refund = true;
        // Naming the building's own template makes check_demolition_work ask for the same building
        // again once the ruin is cleared. The refund is set here without regard to who built it.
        site.demolition->rebuild_template = placed_at(ctx, building).template_index;
        post_site_state(ctx, building, SiteState::Demolishing);
        return;
    }
    if (type == 1 && d == state_id(SiteState::Collapsed)) {
        disable_workplace(ctx, registry, building);
        Site& site = site_at(ctx, building);
        // Clearing a ruin for good sets no new replacement, and the refund is limited to
        // hand-built buildings.
        if (built_by_builders(site_template_of(ctx, site))) site.demolition->refund = true;
        post_site_state(ctx, building, SiteState::Demolishing);
        return;
    }
    if (type == 2 && d == state_id(SiteState::Collapsing)) post_site_state(ctx, building, SiteState::Collapsed);
}

void upgrade_building(TownContext& ctx, JobRegistry& registry, EntityId building) {
    // The callback has to run first: on a collapsed building it sets the building's own template
    // as the replacement, and the lines below then overwrite that with the upgrade, or remove it
    // when there is none.
    demolition_callback(ctx, registry, building, 0);
    const auto it = ctx.town.sites.find(building);
    if (it == ctx.town.sites.end() || !it->second.demolition) return;
    const auto& ruin = site_template_of(ctx, it->second).ruin;
    if (ruin && ruin->upgrade)
        it->second.demolition->rebuild_template = ruin->template_index;
    else
        it->second.demolition->rebuild_template.reset();
}

// Returns false and changes nothing when the site is missing, has no demolition part, or is a
// hand-built site where work has not begun. Otherwise the building is marked damaged and its
// machine is stepped within this call.
bool destroy_building_now(TownContext& ctx, JobRegistry& registry, EntityId building, Micros collapse_time) {
    const auto it = ctx.town.sites.find(building);
    if (it == ctx.town.sites.end() || !it->second.demolition) return false;
    Site& site = it->second;
    if (built_by_builders(site_template_of(ctx, site)) && site.build_progress == 0) return false;
    // The mark must be set before the machine is stepped, because start_demolition reads it to
    // choose collapse over emptying.
    site.demolition->damaged = true;
    // This is the delay that demolition_countdown runs down; zero or less makes begin_collapse
    // change the look immediately.
    site.demolition->time = collapse_time;
    // A machine with a negative state index gets a step of its own before the new state is posted.
    if (site.machine.state_index < 0) construction_machine_step(ctx, registry, building, false, false);
    post_site_state(ctx, building, SiteState::OutOfService);
    construction_machine_step(ctx, registry, building, false, false);
    return true;
}

// Gives the ground back and marks the site for removal. Cells are touched just where they still
// belong to this building, so ground that another entity has since taken is left alone.
void finish_demolition(TownContext& ctx, JobRegistry& registry, EntityId building) {
    site_refresh_job(ctx, registry, building);
    const PlacedEntity p = placed_at(ctx, building);
    TownMap& map = ctx.town.town_map;
    const std::int64_t width = ctx.width;
    const auto cell_of = [&](std::int64_t col, std::int64_t row) -> std::optional<std::size_t> {
        // Columns are checked as well as the final index. On a map 100 wide, column -1 of row 5
        // would give 499, a valid index but the last cell of row 4.
        if (col < 0 || row < 0 || col >= width || row >= width) return std::nullopt;
        const auto c = static_cast<std::size_t>(col + row * width);
        if (c >= map.occupancy.size() || c >= map.ground_cells.size()) return std::nullopt;
        return c;
    };
    bool holds_ground = false;
    // One ground cell still held by the building is enough, so both loops stop at the first. If
    // none is left the restore is skipped, which also keeps a second call from restoring ground
    // that has already been given back.
    for (std::int64_t row = p.y; row < std::int64_t{p.y} + p.h && !holds_ground; ++row)
        for (std::int64_t col = p.x; col < std::int64_t{p.x} + p.w && !holds_ground; ++col)
            if (const auto c = cell_of(col, row)) holds_ground = map.ground_cells[*c].set != 0 && map.ground_cells[*c].entity == building;
    if (holds_ground) restore_footprint_cells(ctx, building);
    for (std::int64_t row = p.y; row < std::int64_t{p.y} + p.h; ++row) {
        for (std::int64_t col = p.x; col < std::int64_t{p.x} + p.w; ++col) {
            const auto c = cell_of(col, row);
            if (c && map.occupancy[*c].set != 0 && map.occupancy[*c].entity == building) map.occupancy[*c].set = 0;
        }
    }
    // Just a mark, not an erase: check_demolition_work still reads this site and its demolition
    // part after the call.
    site_at(ctx, building).remove_pending = true;
}

// Works in two steps: it first settles which piles are due and how large they are, then lays them
// over the given rectangle. What finds no room is lost.
void refund_materials(TownContext& ctx, EntityId building, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h) {
    struct Refund {
        std::uint64_t pile_template = 0;
        std::int32_t amount = 0;
    };
    // The amounts are collected before a pile is made, so that no reference to the site or its
    // inventory is held while create_pile changes the town.
    std::vector<Refund> refunds;
    {
        const Site& site = site_at(ctx, building);
        const SiteTemplate& t = site_template_of(ctx, site);
        const std::vector<MaterialNeed> needs = t.material_needs.empty() ? std::vector<MaterialNeed>{} : t.material_needs.front();
        // Goods that are not among the construction materials give no pile, even if a pile
        // template exists for them.
        const auto pile_for = [&](std::uint64_t material) -> std::optional<std::uint64_t> {
            const bool required = std::any_of(needs.begin(), needs.end(), [&](const MaterialNeed& n) { return n.second == material; });
            return required ? pile_template_of(ctx, material) : std::nullopt;
        };
        if (!construction_complete(ctx, site)) {
            for (const InventoryItem& item : store_of(ctx, site).items) {
                const auto pile = pile_for(item.material);
                if (!pile) continue;
                // Reserved units are left out. Once work has begun, half of the rest counts as
                // used up: 9 pieces with 2 reserved leave 7, and 3 come back.
                std::int32_t amount = core::saturating_sub(item.count, item.reserved);
                if (site.build_progress > 0) amount /= 2;
                refunds.push_back({*pile, amount});
            }
        } else {
            // In a complete building the materials are gone from the inventory, so the refund
            // comes from the template's needs: half of each, or a quarter after damage. A need of
            // 10 returns 5 or 2.
            const std::int32_t d = site.demolition && site.demolition->damaged ? 4 : 2;
            for (const auto& [amount, material] : needs)
                if (const auto pile = pile_template_of(ctx, material)) refunds.push_back({*pile, amount / d});
        }
    }

    const TownMap& map = ctx.town.town_map;
    const std::int32_t width = map.side();
    // Row and column sit outside the loop over the refunds, so the next material goes on where the
    // last one stopped and a cell is tried once.
    std::int32_t row = 0;
    std::int32_t column = 0;
    for (const Refund& r : refunds) {
        const std::optional<std::uint64_t> material = ctx.town.templates.at(r.pile_template).raw_material;
        if (!material) continue;
        HM_ASSERT(*material < ctx.town.raw_materials.size(), "material index outside the material table");
        // Larger units make smaller piles: size 4 gives 25 per pile. A size of zero or less is
        // taken as 1, which avoids dividing by zero.
        const std::int32_t per_pile = 100 / std::max(1, ctx.town.raw_materials[*material].unit_size);
        std::int32_t left = r.amount;
        // 60 pieces at 25 per pile become piles of 25, 25 and 10, as long as cells remain.
        while (left > 0 && row < h && column < w) {
            const std::int64_t cx = std::int64_t{x} + column;
            const std::int64_t cy = std::int64_t{y} + row;
            // The position moves on before the cell is tested, so the continue statements below
            // cannot get stuck on an unsuitable cell.
            if (++column >= w) {
                column = 0;
                ++row;
            }
            if (cx < 0 || cy < 0 || cx >= width || cy >= width) continue;
            const auto c = static_cast<std::size_t>(cx + cy * width);
            // Occupied or non-flat cells are passed over, which is why a building's own cells must
            // be freed before its refund.
            if (map.occupancy[c].set != 0 || map.cell_types[c] != kKindFlat) continue;
            // Measured from the ground, so that buildings on raised ground
            // refund too; a raised floor (a bridge deck) still refuses piles.
            const Vec3 centre = cell_world_position(ctx, static_cast<std::int32_t>(c));
            const float above = centre.z - terrain_height_at(ctx.heights, centre.x, centre.y).height;
            // The test is written as a negation so that a height that is not a number is refused
            // as well.
            if (!(above >= 0.0f && above < 0.2f)) continue;
            const std::int32_t n = std::min(per_pile, left);
            const float yaw = static_cast<float>(core::rand_tol(ctx.rng, 2)) * 90.0f;
            create_pile(ctx, r.pile_template, static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), n, yaw, 0, 0);
            left -= n;
        }
    }
}

void evict_citizen(TownContext& ctx, ResidenceRecord& record, CitizenIndex citizen) {
    auto& records = ctx.town.agents.citizen_records;
    // Dependants are followed on a list of our own rather than by recursion:
    // relations from a save may run deep or loop back. A citizen is evicted
    // only while it still has a home, and eviction clears it, so each one is
    // taken once.
    struct Frame {
        // A copy of the children, with the position of the next one to look at, so the walk does
        // not depend on the citizen records staying unchanged.
        std::vector<CitizenIndex> dependants;
        std::size_t next = 0;
    };
    const auto evict_one = [&](CitizenIndex c) -> Frame {
        // The citizen leaves the families even if its index is outside the records; in that case
        // it has no home to clear and no dependants to follow.
        for (auto& family : record.families) std::erase(family, c);
        if (c >= records.size()) return {};
        records[c].home.reset();
        records[c].home_slot = -1;
        return {records[c].children, 0};
    };
    std::vector<Frame> stack;
    // The first citizen is evicted without asking whether it has a home; that test applies to
    // dependants.
    stack.push_back(evict_one(citizen));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.dependants.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, because push_back may move the stack in
        // memory and leave top dangling.
        const CitizenIndex d = top.dependants[top.next++];
        if (d < records.size() && records[d].home) stack.push_back(evict_one(d));
    }
}

// The first and the repeated start share one function, which works because start_demolition resets
// the count and the flags on entry.
void add_demolition_site_actions(SiteActionTable& table) {
    table.set(SiteAction::StartDemolition, &site_action_of<start_demolition, kPassed>);
    table.set(SiteAction::StartDemolitionAgain, &site_action_of<start_demolition, kPassed>);
    table.set(SiteAction::BeginEmptying, &site_action_of<begin_emptying, kPassed>);
    table.set(SiteAction::WaitUntilEmpty, &site_action_of<wait_until_empty, kHandled>);
    table.set(SiteAction::BeginDemolitionWork, &site_action_of<begin_demolition_work, kHandled>);
    table.set(SiteAction::CheckDemolitionWork, &site_action_of<check_demolition_work, kHandled>);
    table.set(SiteAction::BeginCollapse, &site_action_of<begin_collapse, kPassed>);
    table.set(SiteAction::DemolitionCountdown, &site_action_of<demolition_countdown, kHandled>);
    table.set(SiteAction::EndCollapse, &site_action_of<end_collapse, kHandled>);
}

// Fills just these two hooks and leaves the others as they are, so other rule areas can add theirs
// to the same object.
void add_demolition_rule_hooks(RuleHooks& hooks) {
    hooks.demolish_now = &demolish_now_hook;
    hooks.evict_from_residence = &evict_citizen;
}

}  // namespace hm::game

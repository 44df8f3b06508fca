// The kit's town frame: the production tables with the town model's site
// set-up, a round-robin scheduler, and the passes in the town
// frame's order.
#include "hm/testkit/town_frame.hpp"

#include <bit>
#include <cstdlib>

#include "hm/core/assert.hpp"
#include "hm/game/agents/changes/changes.hpp"
#include "hm/game/agents/character/activity.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/sounds.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/views/animals.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/nature/site_pass/site_pass.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/people/cemetery/cemetery.hpp"
#include "hm/game/people/immigration/immigration.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/sim/model/site_templates.hpp"

namespace hm::testkit {

using namespace hm::game;

namespace {

// Builds a looping one-second clip: 30 frames of 1/30 s, matching the duration of 1'000'000
// microseconds. Each frame holds a single transform with the same root step along y, so a step of
// 0.05 moves the root 1.5 in one loop, and a step of 0 keeps it in place.
AnimationClipData clip(float root_step) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    // The clip is indexed last, once its frames are filled in; frames pushed after this call would
    // not be covered by it.
    index_clip_roots(c);
    return c;
}

}  // namespace

// Starts from the production calls and fills in reinit_site only where the wiring left it null, so
// a production entry takes precedence over the simulation's.
PassCalls stand_in_pass_calls() {
    PassCalls c = town_pass_calls();
    if (c.reinit_site == nullptr) c.reinit_site = &sim::reinit_site;
    return c;
}

// The tables point into themselves: calls and goals hold the addresses of this object's own
// job_steps, and calls also that of its goals. A change to job_steps is therefore seen through
// both. A memberwise copy would still point at the source object, so keep one instance in place
// and pass it by reference.
FrameTables::FrameTables() {
    FrameTables& t = *this;
    t.job_steps = town_job_steps();
    t.calls = stand_in_pass_calls();
    // The pointers are set after calls and goals have been assigned as a whole; set earlier, they
    // would be overwritten by those assignments.
    t.calls.job_steps = &t.job_steps;
    t.goals = town_goal_table();
    t.goals.job_steps = &t.job_steps;
    t.calls.goals = &t.goals;
    t.hooks = town_rule_hooks();
}

// Gives each shared character's animation set name the same 32 clips. Only shared characters
// present at the call are covered, empty slots are skipped, and an existing set of the same name
// is replaced.
void install_walk_animations(TownKit& kit) {
    AnimationSet set;
    // Clip 0 stands; every other clip moves its root 0.05 a frame, so any
    // walk clip an order names walks (work clips stand: work stops the
    // character).
    set.clips = {clip(0.0f)};
    for (int i = 1; i < 32; ++i) set.clips.push_back(clip(0.05f));
    set.default_blend = 0.1f;
    for (const auto& shared : kit.town().shared_characters) {
        if (!shared) continue;
        // One local set serves for all the names: only its name changes between the copies stored
        // in the town.
        set.name = shared->animation_set;
        kit.town().characters.animation_sets[shared->animation_set] = set;
    }
}

// Advances the tables' clock and picks the next agents in turn, at most per_step of them and none
// twice in a frame. With 10 characters and per_step 4, three frames visit 0-3, then 4-7, then 8,
// 9, 0 and 1. Each agent receives the time since its own last visit, not the frame's time, so
// rarely visited agents still live through the full time.
std::vector<ScheduledAgent> due_agents(TownKit& kit, FrameTables& tables, Micros dt_us) {
    tables.clock += dt_us;
    const std::size_t n = kit.town().agents.character_records.size();
    // Characters added since the last frame get an entry of 0, so their first visit is measured
    // from the clock's start. Entries of earlier characters keep their times.
    tables.last_visit.resize(n, 0);
    std::vector<ScheduledAgent> due;
    for (std::size_t i = 0; i < std::min(n, tables.per_step); ++i) {
        // The stored position may equal n after the last character; the remainder brings it back
        // to 0. With no characters the loop does not run, so there is no division by zero.
        const std::size_t k = tables.next % n;
        tables.next = k + 1;
        // The elapsed time is held to at least one microsecond, so a frame of zero length does not
        // hand an agent a zero step.
        due.push_back({game::kCitizenAgentBase + k, std::max<Micros>(tables.clock - tables.last_visit[k], 1)});
        tables.last_visit[k] = tables.clock;
    }
    return due;
}

namespace {

// Entities from `tables.placed_seen` on join the scheduler under their
// bucket, as a town's construction and the frame register theirs.
void schedule_new_entities(FrameTables& tables, const Town& town) {
    // Walks only the tail of the list: with placed_seen at 40 and 43 entities placed, it looks at
    // 40, 41 and 42. This relies on town.placed growing at its end and entity numbers being
    // positions in it.
    for (EntityId e = tables.placed_seen; e < town.placed.size(); ++e) {
        const core::SchedulerSlot* slot = core::scheduler_slot(tables.scheduler, e);
        // An entity that already has a bucket is left alone, since a pass that was handed the
        // scheduler may have registered it before this walk reaches it.
        if (slot != nullptr && slot->bucket != core::kBucketNone) continue;
        const auto r = core::schedule_components(tables.scheduler, e, e, town.placed[e].bucket);
        HM_ASSERT(r.has_value(), core::kInvalidBucket);
    }
    tables.placed_seen = town.placed.size();
}

// The frame's visit of a living entity: a tombstone's time runs down; a
// wildlife entity takes its visit. The kit's towns keep no fruit of their own.
bool kit_due_entity_step(SeedingContext& ctx, core::Scheduler& scheduler, EntityId entity, Micros elapsed) {
    Town& town = ctx.town;
    // A cemetery timer takes precedence: such an entity only has its time run down and never
    // reaches the wildlife update in the same visit.
    if (town.cemetery_timers.contains(entity)) {
        update_cemetery(town.cemetery_timers, town.placed, town.town_map, entity, elapsed);
        return false;
    }
    Wildlife w = town_wildlife(town, ctx.rng, ctx.heights, scheduler);
    update_wildlife_entity(w, entity, elapsed);
    return false;
}

}  // namespace

// Runs one frame of dt seconds. The order matters: later passes read what earlier ones changed,
// and the passes share the kit's one random generator, so moving a pass that draws changes the
// numbers the following ones get, and with them the town's digest.
void run_town_frame(TownKit& kit, FrameTables& tables, float dt) {
    // The hooks are copied from the tables at every frame, so a test that edits tables.hooks sees
    // the change from the next frame on, while hooks set directly on the kit are overwritten here.
    kit.hooks() = tables.hooks;
    Town& town = kit.town();
    // What the simulation step does first: the pending town changes (the
    // player's commands, an admission of waiting nomads).
    const TownChangeEnv env{kit.rng(), kit.heights(), tables.hooks, town_change_calls()};
    // Runs before the scheduler's walk over new entities, so what these changes place is
    // registered in this same frame.
    process_pending_town_changes(town, env);
    // What the simulation step does before the frame: the next work pass.
    advance_job_pass(town.jobs, static_cast<double>(dt));
    // Time goes on in two units: some passes take dt in seconds, while the clips, the agents, the
    // sites and the views take whole microseconds.
    const Micros dt_us = step_micros(dt);
    // Entities the test placed since the last frame join the scheduler, as a
    // town's construction registers its entities.
    schedule_new_entities(tables, town);
    // The town pass before the frame: the shared clips move on, the
    // templates' sounds are taken into the triggers, then the animals, the
    // natural animations with the scheduler's clock, and the due lists.
    shared_animations_update(town.shared_animations, dt_us);
    sync_sound_triggers(town.sound_triggers, town.templates, town.templates.size());
    update_animals(town, kit.rng(), kit.heights(), dt, tables.calls.character_tree_move);
    SeedingContext nature{town, kit.rng(), kit.heights()};
    update_natural_animations(nature, tables.scheduler, dt);
    town.natural_events.clear();
    std::array<std::vector<core::DueItem>, core::kSchedulerBuckets> batches;
    // The due lists of all buckets are taken up front. Entities that the passes below add to a
    // bucket are therefore not in this frame's batches and wait for a later frame.
    for (std::size_t b = 0; b < core::kSchedulerBuckets; ++b) batches[b] = core::run_bucket(tables.scheduler, b);
    tables.scheduler.visited.clear();

    TownContext ctx = kit.context();
    // The agents are chosen before the citizens' pass runs, so a character record added by that
    // pass gets its first turn in a later frame.
    const std::vector<ScheduledAgent> due = due_agents(kit, tables, dt_us);
    update_citizens(ctx, tables.calls, dt);
    update_agents_movement(ctx, tables.calls, due);
    // The temperature is copied once, after the citizens and the agents have moved, so both
    // spawning rounds use the same value even though the site pass between them works on ctx.
    const float temperature = ctx.temperature;
    // Buckets 0 to 2 are visited before the sites and buckets 3 and 4 after them. An entity's
    // bucket thus decides whether it sees the sites as they were or as this frame's site pass left
    // them.
    for (const std::size_t b : {0u, 1u, 2u})
        update_spawning(nature, tables.scheduler, batches[b], temperature, false, &kit_due_entity_step);
    // The kit's buildings are not in the building bucket: every site is due
    // at every frame, with the frame's time.
    std::vector<SitePassItem> sites;
    sites.reserve(town.sites.size());
    for (const auto& [id, site] : town.sites) sites.emplace_back(id, dt_us);
    update_site_pass(ctx, sites, dt_us);
    for (const std::size_t b : {3u, 4u})
        update_spawning(nature, tables.scheduler, batches[b], temperature, false, &kit_due_entity_step);
    // The exchange empties town.removed and hands the old list to the loop, so each removal is
    // treated once and later removals collect in a fresh list. Entities without a scheduler slot
    // are skipped.
    for (const EntityId e : std::exchange(town.removed, {}))
        if (core::scheduler_slot(tables.scheduler, e) != nullptr) core::unschedule_components(tables.scheduler, e);
    flush_removed_animals(town.characters, town.placed, tables.scheduler);
    update_lives(ctx, tables.calls);
    // The second walk registers what the frame itself placed, so that between frames each living
    // entity stands in its bucket, which is what nature_disagreement checks.
    schedule_new_entities(tables, town);
    // What the simulation step does after the frame: the views and the
    // commute cycle.
    update_views(ctx, dt_us);
    // The context ends with this function, so a job change still waiting in it would be lost; the
    // assertion stops the run instead.
    HM_ASSERT(ctx.job_changes.empty(), "job changes left at the end of a frame");
    ++tables.steps;
}

void run_town_steps(TownKit& kit, FrameTables& tables, std::uint64_t n, float dt) {
    for (std::uint64_t i = 0; i < n; ++i) run_town_frame(kit, tables, dt);
}

}  // namespace hm::testkit

namespace hm::testkit {

using namespace hm::game;

// Places a town hall whose immigration machine is already in the counting state, so a test need
// not build it or wait for it to get there. The order is fixed by the indexes: the nomad template
// is registered first because the site's settings name it, and the site template must exist before
// the site is placed. Returns the hall's entity.
game::EntityId add_counting_town_hall(TownKit& kit, std::int32_t x, std::int32_t y,
                                      std::vector<game::Vec3> arrival_points,
                                      std::optional<game::NewcomerDescription> newcomers) {
    using namespace game;
    Town& town = kit.town();
    EntityTemplate nomad;
    nomad.key = "fx:nomad";
    nomad.has_model = true;
    nomad.character_values = {0.4f};
    const std::uint64_t immigrant = kit.add_template(nomad);
    const std::uint64_t hall_template = kit.building("fx:hall", 2, 2);
    // The arrival points belong to the entity template, not to the placed site, so another site
    // made from this template would share them.
    town.templates[hall_template].arrival_points = std::move(arrival_points);
    SiteTemplate st;
    st.entity_template = hall_template;
    st.machine_kinds = {MachineKind::Immigration};
    // The low and high ends of the wave are equal, which leaves no spread in its size.
    st.immigration = ImmigrationSettings{.immigrant_template = immigrant, .wave_low = 1.0f, .wave_high = 1.0f,
                                         .interval_base = 1.0f, .border_margin = 1};
    // Without a description the site template keeps its default newcomers.
    if (newcomers) st.newcomers = *newcomers;
    const EntityId hall = kit.place_site(kit.add_site_template(std::move(st)), x, y);
    Site& site = town.sites.at(hall);
    site.immigration = ImmigrationPart{};
    site.immigration->time_48 = 1;
    kit.put_in_state(hall, state_id(SiteState::ImmigrationCounting));
    return hall;
}

// Sets the town's limits, rules and thresholds to fixed values, so that tests do not depend on the
// values the kit starts with. Some values stand in two places, the rules and the thresholds, and
// must be changed together.
void set_fixture_needs(TownKit& kit) {
    for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000};
    // Citizens grow hungry slowly; a year passes in an hour.
    auto& rules = kit.town().rules.floats;
    // At this rate a citizen aged 69.995 reaches 70 after 0.005 × 3600 = 18 seconds of town time,
    // which is what fixture_town relies on for its first builder.
    rules[RuleKey::AgePerSecond] = 1.0f / 3600.0f;
    rules[RuleKey::HungerPerHour] = 5.0f;
    // The same 60 stands among the thresholds below. The fixture's hungry citizens start at 70, so
    // they are past it at once but still under the 90 at which they would starve.
    rules[RuleKey::Hungry] = 60.0f;
    rules[RuleKey::MaxHunger] = 100.0f;
    rules[RuleKey::MaxCold] = 100.0f;
    rules[RuleKey::MaxHealth] = 100.0f;
    // The town is colder than a citizen can bear, but cold comes slowly.
    rules[RuleKey::WarmthLimit] = 10.0f;
    rules[RuleKey::ColdPerMonth] = 3.0f;
    // Work without a tool takes 1.5 times as long as with one.
    kit.town().thresholds[21] = std::bit_cast<std::uint32_t>(1.5f);
    // The needs' thresholds: hungry and cold at 60, starving and freezing at
    // 90, of at most 100; nobody is unhappy or unwell enough to idle.
    auto& limits = kit.town().thresholds;
    // The thresholds are a list of 32-bit words that hold the bits of floats. A plain conversion
    // would store the integer 14, whose bits read back as a float are almost zero, so each value
    // goes in through bit_cast.
    limits[0] = std::bit_cast<std::uint32_t>(14.0f);
    for (const auto& [index, value] : {std::pair{4, 60.0f}, {5, 90.0f}, {6, 60.0f}, {7, 90.0f}, {8, 100.0f},
                                       {9, 100.0f}, {12, 100.0f}, {13, 100.0f}, {14, 100.0f}})
        limits[static_cast<std::size_t>(index)] = std::bit_cast<std::uint32_t>(value);
}

namespace {

// Registers a pile template for one material and returns its index. The material must be
// registered first, as the template refers to it by index.
std::uint64_t kit_pile_template(TownKit& kit, std::string key, std::uint64_t material) {
    EntityTemplate t;
    t.key = std::move(key);
    t.has_model = true;
    t.raw_material = material;
    t.raw_material_values = {1, 1};
    return kit.add_template(std::move(t));
}

}  // namespace

// Prepares a town for sheep farming without placing a pasture: it registers the trade, the goods,
// the sheep and the fence template, places a storehouse, and returns their indexes for add_pasture
// and add_stray_sheep. Call it once per town, before those two and before the first frame.
PastureFarm add_pasture_farm(TownKit& kit, FrameTables& tables) {
    PastureFarm f;
    // Written into the tables in place; the calls and the goals reach it through their pointers to
    // job_steps, so nothing else needs setting.
    tables.job_steps.gatherer = &pasture_work_step;
    Town& town = kit.town();
    // The character tree is replaced rather than extended, so tree slots taken before this call
    // would refer to the old tree.
    town.characters.tree = new_character_tree();
    f.herder = kit.add_profession("fx:herder");
    f.wool = kit.add_material("fx:wool", 0x20, 1);
    f.meat = kit.add_material("fx:meat", 0x20, 1);
    EntityTemplate s;
    s.key = "fx:sheep";
    // Bucket 2 belongs to the buckets that run_town_frame visits before the site pass, so sheep
    // take their visits before the pastures take theirs.
    s.bucket = 2;
    f.sheep = kit.add_template(s);
    town.characters.animal_parameters[f.sheep] =
        AnimalParameters{.home_size = 3, .area_per_animal = 4, .life = 10.0f, .maturity = 0.3f,
                         .breed_interval = 0.002f, .idle_time = 1.0f,
                         .templates = {kit_pile_template(kit, "fx:pile:meat", f.meat)}};
    town.characters.livestock_parameters[f.sheep] = LivestockParameters{
        .produce_template = kit_pile_template(kit, "fx:pile:wool", f.wool), .produce_period = 0.1f,
        .limit_category = 2};
    SiteTemplate st;
    // The footprint has to match the size given beside it: four rows of six cells for a 6 × 4
    // building.
    st.entity_template = kit.building("fx:pasture", 6, 4, "......\n......\n......\n......\n");
    town.templates[st.entity_template].create_points = {{-2.0f, -1.0f, 0.0f}, {2.0f, 1.0f, 0.0f}};
    st.machine_kinds = {MachineKind::Pasture};
    st.profession = f.herder;
    st.workers = 2;
    st.pasture = 2;
    st.pickup = 1;
    f.fence = kit.add_site_template(std::move(st));
    f.store = kit.place_storage(2, 2, 3, 3, 500);
    return f;
}

// Places one pasture of the farm with its herders, ready for work. The herders are new citizens
// standing in a row from (x + i, y + 5), so leave those cells free. May be called several times
// with the same farm for several pastures.
game::EntityId add_pasture(TownKit& kit, FrameTables& tables, const PastureFarm& farm, std::int32_t x,
                           std::int32_t y, std::int32_t herders, std::vector<game::CitizenIndex>* hired) {
    const EntityId e = kit.place_site(farm.fence, x, y);
    Workplace& wp = kit.town().professions.workplaces[e];
    wp.profession = farm.herder;
    wp.default_limit = 2;
    for (std::int32_t i = 0; i < herders; ++i) {
        const CitizenIndex c =
            kit.add_citizen(x + i, y + 5, {30.0f, static_cast<std::uint8_t>(i % 2), farm.herder, 10});
        // Employment is recorded on both sides, the citizen's workplace and the workplace's list
        // of workers; the two must agree.
        kit.town().agents.citizen_records[c].workplace = e;
        wp.workers.push_back(c);
        // The new herders are appended to the caller's list, which keeps what it held before; a
        // null pointer means the caller does not want them.
        if (hired != nullptr) hired->push_back(c);
    }
    // Appended rather than assigned, so a second pasture does not push the first out of the
    // trade's list.
    kit.town().professions.profession_workplaces[farm.herder].push_back(e);
    kit.put_in_state(e, 2);
    kit.town().sites.at(e).machine.pending = -1;
    // The site action below runs outside a frame, so the hooks are set here as run_town_frame
    // would do at its start; the context is made after that.
    kit.hooks() = tables.hooks;
    TownContext ctx = kit.context();
    run_site_action(ctx, kit.town().jobs, e, 48);
    return e;
}

// Spawns n sheep that are assigned to no pasture here. The farm must come from add_pasture_farm on
// the same town, since the sheep's parameters are stored under its template index. The tables' own
// scheduler is passed in, so the frames work on the same one.
void add_stray_sheep(TownKit& kit, FrameTables& tables, const PastureFarm& farm, std::int32_t n, std::int32_t x,
                     std::int32_t y) {
    Wildlife w = town_wildlife(kit.town(), kit.rng(), kit.heights(), tables.scheduler);
    spawn_livestock_animal(w, farm.sheep, n, kit.centre_of(x, y), 1.0f);
}

// Builds a complete working town for long runs: storehouse, six homes, sawmill, two shops, a
// construction site and loose logs. Citizens 0 to 3 are builders, 4 and 5 carpenters, the rest
// laborers; 10 and 11 start hungry and 12 cold. With fewer than 13 citizens the later roles are
// simply missing. The result depends on the number of citizens alone.
TownKit fixture_town(std::size_t citizens) {
    TownKit kit(32);
    const std::uint64_t laborer = kit.add_profession("fx:laborer");
    const std::uint64_t builder = kit.add_profession("fx:builder");
    kit.town().profession_settings.professions[laborer].job_order_hiring = true;
    install_walk_animations(kit);
    set_fixture_needs(kit);
    const std::uint64_t logs = kit.add_material("fx:logs", 0x800, 1);
    const std::uint64_t bread = kit.add_material("fx:bread", 0x20, 1);
    const std::uint64_t firewood = kit.add_material("fx:firewood", 0x40 | 0x80, 1);

    const EntityId store = kit.place_storage(2, 2, 4, 4, 2000);
    kit.stock(kit.town().sites.at(store).inventory, logs, 200);
    kit.stock(kit.town().sites.at(store).inventory, bread, 100);
    kit.stock(kit.town().sites.at(store).inventory, firewood, 100);

    const std::uint64_t house = kit.residence("fx:house", 2, 2);
    // The homes stand in two rows of three, four cells apart: i = 4 gives 10 + 1 × 4 and 22 + 1 ×
    // 4, the cell (14, 26).
    for (std::int32_t i = 0; i < 6; ++i)
        kit.town().professions.residences.push_back(kit.place_site(house, 10 + (i % 3) * 4, 22 + (i / 3) * 4));
    // The first house has a fire going: the cold warm themselves there. Its
    // family burns a firewood a minute from its own stock (the storehouse's
    // hundred minutes' worth again), so the fire outlasts every run.
    {
        const EntityId warm = kit.town().professions.residences.front();
        ResidenceRecord r = new_residence_record(*kit.town().site_templates[house].residence,
                                                 kit.town().sites.at(warm).inventory);
        r.warmth_threshold = 100.0f;
        r.burn_time = 60.0f;
        // One burn time of 60 seconds, written in microseconds, so the fire is already lit when
        // the town starts and the first firewood of the stock is needed only a minute later.
        r.fuel = 60'000'000;
        kit.stock(r.inventory, firewood, 100);
        // The record is moved into the town last; it must not be used after this, so its stock is
        // added before.
        kit.town().building_records[warm] = std::move(r);
    }
    // The sawmill: two carpenters turn two logs into three planks a cycle
    // from the logs in its own stock; its output is tracked.
    const std::uint64_t carpenter = kit.add_profession("fx:carpenter");
    const std::uint64_t planks = kit.add_material("fx:planks", 0x400, 1);
    EntityTemplate plank_pile;
    plank_pile.key = "fx:pile:planks";
    plank_pile.has_model = true;
    plank_pile.raw_material = planks;
    plank_pile.raw_material_values = {3, 4};
    const std::uint64_t plank_template = kit.add_template(std::move(plank_pile));
    const std::uint64_t sawmill_template = kit.workplace("fx:sawmill", 2, 2, carpenter, 2);
    {
        // These two references are kept to this block, in which no template is added, because
        // adding one could move the entries they refer to.
        SiteTemplate& st = kit.town().site_templates[sawmill_template];
        EntityTemplate& t = kit.town().templates[st.entity_template];
        t.use_points = {{0.0f, -1.5f, 0.0f}, {1.5f, 0.0f, 0.0f}};
        t.use_point_facings = {90.0f};
        t.create_points = {{0.0f, -2.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}};
        st.consume_produce = ConsumeProduceDescription{
            .recipes = {{{{logs, 2}}, plank_template, 0}}, .input_per_cycle = 2, .tool = 0, .work_time = 5.0f,
            .value = 0, .target = -1};
    }
    const EntityId sawmill = kit.place_site(sawmill_template, 14, 2);
    // One weight for the one recipe of the template; a second recipe would need a second weight.
    kit.town().sites.at(sawmill).consume_produce = ProductionPart{.weights = {1.0f}};
    // At two logs a cycle, 40 logs last for 20 cycles, after which the sawmill's own stock has to
    // be refilled.
    kit.stock(kit.town().sites.at(sawmill).inventory, logs, 40);
    kit.town().trackers[sawmill] = TrackerEntry{};
    // The sawmill's and the construction site's workplace records are filled while the citizens
    // are made and stored in the town after that loop, when their worker lists are complete.
    Workplace sawyers;
    sawyers.profession = carpenter;
    sawyers.default_limit = 2;

    const std::uint64_t shop = kit.workplace("fx:shop", 2, 2, laborer, 2);
    const EntityId shop_a = kit.place_site(shop, 24, 4);
    const EntityId shop_b = kit.place_site(shop, 24, 10);

    // The construction site: four build points round a 2 × 2 hut.
    const std::uint64_t hut = kit.building("fx:hut", 2, 2);
    kit.town().templates[hut].build_points = {{-2.5f, 0.0f, 0.0f}, {2.5f, 0.0f, 0.0f}, {0.0f, -2.5f, 0.0f},
                                              {0.0f, 2.5f, 0.0f}};
    SiteTemplate st;
    st.entity_template = hut;
    const EntityId site = kit.place_site(kit.add_site_template(st), 26, 20);
    Workplace w;
    w.profession = builder;
    w.default_limit = 4;

    for (std::size_t i = 0; i < citizens; ++i) {
        const bool builds = i < 4;
        const bool saws = i == 4 || i == 5;
        // A block of 16 × 12 cells; a larger town stands several to a cell.
        const auto x = static_cast<std::int32_t>(8 + i % 16);
        // Positions repeat after 16 × 12 = 192 citizens: citizen 200 has column 200 % 16 = 8 and
        // row 12 % 12 = 0, so it stands at (16, 8), where citizen 8 stands too.
        const auto y = static_cast<std::int32_t>(8 + (i / 16) % 12);
        const CitizenIndex c =
            kit.add_citizen(x, y, {20.0f + static_cast<float>(i % 30), static_cast<std::uint8_t>(i % 2),
                                   builds ? builder : (saws ? carpenter : laborer), 10});
        // The first builder is near the end of his life: he dies while the
        // town runs and a laborer takes his trade.
        if (i == 0) kit.town().citizens[c].age = 69.995f;
        // Two laborers start hungry and one cold: they fetch bread and
        // firewood from the storehouse.
        if (i == 10 || i == 11) kit.town().agents.citizen_records[c].hunger = 70.0f;
        if (i == 12) kit.town().agents.citizen_records[c].cold = 70.0f;
        if (saws) {
            sawyers.workers.push_back(c);
            kit.town().agents.citizen_records[c].workplace = sawmill;
        }
        if (builds) {
            w.workers.push_back(c);
            kit.town().agents.citizen_records[c].workplace = site;
        }
    }
    // The records are stored as copies, so workers added to w or sawyers after these lines would
    // not reach the town.
    kit.town().professions.workplaces[site] = w;
    kit.town().professions.workplaces[sawmill] = sawyers;
    // The workplaces by trade, which the commute cycle prices against the
    // homes.
    kit.town().professions.profession_workplaces[laborer] = {shop_a, shop_b};
    kit.town().professions.profession_workplaces[carpenter] = {sawmill};

    // Twelve piles of logs in two rows of six: i = 7 stands at 4 + 1 × 4 = 8 and 28 - 1 × 2 = 26.
    // Each is also listed in new_piles, which has to be filled before queue_pickup_jobs runs.
    for (std::int32_t i = 0; i < 12; ++i)
        kit.town().new_piles.push_back(kit.place_pile(logs, 5, 4 + (i % 6) * 4, 28 - (i / 6) * 2));

    // The buildings stand finished: their machines wait for no event.
    for (auto& [id, s] : kit.town().sites) s.machine.pending = -1;

    TownContext ctx = kit.context();
    queue_pickup_jobs(ctx, kit.town().jobs);
    Job build;
    build.kind = job::BuildStructure{};
    build.entity = site;
    build.profession = builder;
    // The job carries its cell separately from its entity, so this must stay the cell where the
    // site was placed above.
    build.cell = kit.cell(26, 20);
    add_job(kit.town().jobs, std::move(build), 1u << kBuildersCategory, 0, 0, ctx);
    add_job(kit.town().jobs, new_consume_produce_job(ctx, sawmill), 0, 0, 0, ctx);
    // The queue's changes are applied here because the context that holds them ends with this
    // function; the first frame makes a context of its own and would not see them.
    apply_job_queue_changes(kit.town().jobs, ctx);
    return kit;
}

namespace {

// A running 64-bit FNV-1a hash. Each byte is mixed into the state left by those before it, so the
// order of the calls is part of the result: the same values added in another order give another
// digest.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void add(const T& v) {
        // The hash takes the object's own bytes. For a string or a vector those would be pointers,
        // which differ from run to run, so such types are refused here and their contents are
        // added instead.
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    void add_vec(Vec3 v) {
        // Added part by part, so only the three coordinates count and not how the struct is laid
        // out.
        add(v.x);
        add(v.y);
        add(v.z);
    }
    template <typename T>
    void add_opt(const std::optional<T>& v) {
        // The flag goes in first so that an empty optional differs from one that holds zero: the
        // first adds a single 0 byte, the second a 1 and then the zero's bytes.
        add(v.has_value());
        if (v) add(*v);
    }
};

// Each level is preceded by its length, so two levels with one action each do not hash like one
// level with two. Of an action only its kind and whether it has started count; other data it
// carries does not change the digest.
void add_stack(Fnv& f, const ActionStack& s) {
    f.add(s.levels.size());
    for (const auto& level : s.levels) {
        f.add(level.size());
        for (const ActionEntry& e : level) {
            f.add(action_kind(e.action));
            f.add(e.started);
        }
    }
    f.add(s.on_empty.size());
}

void add_fire(Fnv& f, const FireState& s) {
    f.add(s.burn_left);
    f.add(s.spread_timer);
    f.add(s.since_check);
    f.add(s.doses);
    f.add(s.doses_at_spread);
}

void add_blight(Fnv& f, const BlightState& s) {
    f.add(s.identity.present);
    f.add(s.identity.template_index);
    f.add(s.check_clock);
    f.add(s.infection);
    f.add(s.kill_clock);
    f.add(s.spread_clock);
    f.add(s.livestock);
}

void add_trade(Fnv& f, const TradeState& t) {
    f.add_opt(t.merchant);
    for (const TradeMerchantState& m : t.merchants) {
        // The characters are hashed, not the string object, whose bytes include an address.
        f.bytes(m.name.data(), m.name.size());
        for (const std::uint64_t g : m.goods) f.add(g);
        f.add(m.mode);
    }
    for (const TradeStandingOrder& o : t.orders) f.add(o);
    for (const TradeStockEntry& e : t.stock) f.add(e);
    for (const auto& [material, amount] : t.requests) {
        f.add(material);
        f.add(amount);
    }
    f.add(t.visit_time);
    f.add(t.mode);
    f.add(t.current_merchant);
    f.add(t.flag_70);
    f.add(t.held);
}

}  // namespace

// Reduces the town and the state of its generator to one number for comparing runs. It changes
// nothing in the town. Adding, dropping or moving a field changes the digest of each town that has
// it, so optional parts are added only where they exist, which leaves the digests of towns without
// them as they were.
std::uint64_t town_digest(const Town& town, const core::Mt19937& rng) {
    Fnv f;
    for (const CitizenBase& b : town.citizens) {
        f.add(b.alive);
        f.add(b.age);
        f.add(b.age_lived);
        f.add_vec(b.position);
        f.add_opt(b.spouse);
        f.add_opt(b.school_copy);
    }
    for (const CitizenRecord& r : town.agents.citizen_records) {
        f.add_opt(r.home);
        f.add_opt(r.workplace);
        f.add(r.profession);
        f.add(r.job);
        f.add(r.hunger);
        f.add(r.cold);
        f.add(r.health);
        f.add(r.status_bits);
        f.add(r.tool_uses);
        f.add(r.work_time);
        for (const InventoryItem& i : r.carried) f.add(i);
    }
    for (const CharacterRecord& c : town.agents.character_records) {
        f.add_vec(c.position);
        f.add_vec(c.direction);
        f.add(c.target_heading);
        f.add(c.speed);
        f.add(c.tree_slot);
        add_stack(f, c.actions);
    }
    for (const CitizenAIComponent& a : town.agents.ai_records) f.add(a.current_goal);
    for (const Inventory& inv : town.inventories)
        for (const InventoryItem& i : inv.items) f.add(i);
    for (const auto& [id, p] : town.piles) {
        f.add(id);
        f.add(p.count);
        f.add(p.pickup_job);
        f.add_opt(p.claimer);
    }
    for (const auto& [id, j] : town.jobs.works) {
        f.add(id);
        // Only which kind of job it is goes in, not the data the kind carries.
        f.add(j.kind.index());
        f.add(j.cell);
        f.add(j.priority);
        f.add(j.patience);
        f.add(j.far_count);
    }
    for (const auto& [id, s] : town.sites) {
        f.add(id);
        f.add(s.build_progress);
        f.add(s.machine.state);
        f.add(s.job);
        // Only trading posts add their trade state, so other towns keep
        // their digests.
        if (s.trade) add_trade(f, *s.trade);
        // Likewise only sites that can burn or catch blight add those.
        if (s.fire) add_fire(f, *s.fire);
        if (s.disease) add_blight(f, *s.disease);
    }
    // The burning cells, once a fire has marked any.
    const FireFighting& fire = town.fire_fighting;
    if (!fire.burning_counts.empty()) {
        f.add(fire.fire_count);
        for (std::size_t c = 0; c < fire.burning_counts.size(); ++c)
            if (fire.burning_counts[c] != 0) {
                // The cell's index goes in with its count, so the same fire in another cell gives
                // another digest although cells without fire are skipped.
                f.add(c);
                f.add(fire.burning_counts[c]);
            }
    }
    for (const auto& [id, b] : town.characters.boats) {
        f.add(id);
        f.add_opt(b.post);
        f.add_vec(b.character.position);
        f.add_vec(b.character.direction);
        f.add(b.character.target_heading);
        f.add(b.character.speed);
        f.add(b.character.tree_slot);
        f.add(b.docking);
        f.add(b.route.size());
        for (const Vec3& v : b.route) f.add_vec(v);
        f.add_vec(b.dock);
        f.add(b.dock_yaw);
        f.add_vec(b.target);
        f.add(b.index);
        f.add(b.state);
    }
    // Wildlife adds nothing to a town without it, so other towns keep their
    // digests.
    for (const auto& [id, a] : town.characters.animals) {
        f.add(id);
        f.add_vec(a.character.position);
        f.add(a.character.tree_slot);
        add_stack(f, a.character.actions);
        f.add(a.age);
        f.add(a.life);
        f.add(a.size);
        f.add(a.flags);
        f.add(a.timer);
        f.add(a.breed);
        f.add(a.livestock_timer);
        f.add(a.area.x);
        f.add(a.area.y);
        f.add(a.area.w);
        f.add(a.area.h);
        f.add(a.home);
        f.add_opt(a.herd);
        // The enumeration is widened to a fixed size, so its underlying type has no effect on the
        // digest.
        f.add(static_cast<std::uint64_t>(a.owner.kind));
        f.add(a.owner.pasture);
        f.add(a.removed);
    }
    for (const Herd& h : town.characters.herds) {
        f.add(h.entity);
        f.add(h.animals.size());
        for (const EntityId id : h.animals) f.add(id);
        f.add(h.rest);
        f.add(h.regrow);
        f.add(h.target);
        f.add(h.moving);
    }
    for (const auto& [id, p] : town.characters.pasture_livestock) {
        f.add(id);
        f.add_opt(p.livestock_template);
        f.add(p.capacity);
        f.add(p.produce);
        f.add(p.rect.x);
        f.add(p.rect.y);
        f.add(p.rect.w);
        f.add(p.rect.h);
        f.add(p.animals.size());
        for (const EntityId a : p.animals) f.add(a);
    }
    for (const EntityId id : town.characters.pasture_list) f.add(id);
    for (const Population& p : town.characters.populations) {
        f.add(p.entity);
        f.add(p.clock);
        f.add(p.cursor);
        for (const PopulationCell& c : p.cells) {
            f.add(c.capacity);
            f.add(c.level);
            f.add(c.level_copy);
        }
    }
    // Ended entities are included as well. No index is added, but an entity's place in the list
    // still counts through the order of hashing.
    for (const PlacedEntity& p : town.placed) {
        f.add(p.alive);
        f.add(p.template_index);
        f.add(p.dying);
        f.add(p.growth_value);
        f.add(p.growth.timer);
        f.add(p.growth.maximum);
        f.add(p.growth.growing);
        f.add(static_cast<std::uint8_t>(p.growth.state));
        f.add(p.spawn_timers.has_value());
        if (p.spawn_timers)
            for (const Micros t : *p.spawn_timers) f.add(t);
    }
    // The soil is hashed in one piece as raw memory, so the length is the number of elements times
    // the size of one.
    f.bytes(town.town_map.soil.data(), town.town_map.soil.size() * sizeof town.town_map.soil[0]);
    f.add(town.commute.timer);
    f.add(town.commute.next);
    for (const auto& [a, b] : town.commute.pending) {
        f.add(a);
        f.add(b);
    }
    f.add(town.dead.size());
    for (const auto& [id, t] : town.tornado_state.tornadoes) {
        f.add(id);
        for (const Vec3& v : t.path) f.add_vec(v);
        f.add(t.active);
        f.add(t.strength);
        f.add(t.rate);
        f.add_vec(t.target);
        f.add(t.path_index);
        f.add_vec(t.position);
        f.add(t.moving);
        f.add(t.damage_timer);
    }
    // The generator's position and whole state go in last. Two towns that look alike but have
    // drawn a different number of times thus differ at once, before the draws show in the town.
    f.add(rng.index);
    f.bytes(rng.mt.data(), rng.mt.size() * sizeof rng.mt[0]);
    return f.h;
}

// Hashes the climate separately; town_digest does not add these values, so a test that compares
// weather too needs both digests.
std::uint64_t environment_digest(const game::Environment& env) {
    Fnv f;
    for (const auto& e : env.effects) f.add_opt(e);
    for (const auto& t : env.transition_times) f.add_opt(t);
    f.add(env.season);
    f.add(env.noise);
    f.add(env.tornado_timer);
    f.add(env.monthly_weather);
    // The values are hashed in the order listed, so inserting or moving one changes the digest.
    for (const float v : {env.tornado_years, env.tornado_factor, env.baseline_base, env.seasonal_amplitude,
                          env.noise_amplitude, env.baseline_spread, env.bias_spread, env.temperature, env.baseline,
                          env.baseline_target, env.bias, env.bias_target})
        f.add(v);
    f.add(env.state);
    f.add(env.level);
    f.add(env.slice);
    f.add(env.tornado_switch);
    return f.h;
}

// Counts each material wherever it lies: in inventories, in citizens' hands and in piles on the
// ground. A pile counts only while its entity is alive, so a record left behind by an ended pile
// adds nothing.
std::map<std::uint64_t, std::int64_t> count_goods(const Town& town) {
    std::map<std::uint64_t, std::int64_t> goods;
    for (const Inventory& inv : town.inventories)
        for (const InventoryItem& i : inv.items) goods[i.material] += i.count;
    for (const CitizenRecord& r : town.agents.citizen_records)
        for (const InventoryItem& i : r.carried) goods[i.material] += i.count;
    for (const auto& [id, p] : town.piles)
        if (id < town.placed.size() && town.placed[id].alive != 0) goods[p.material] += p.count;
    // Materials that come to zero are dropped, so a town that has used up a good compares equal to
    // one that never had it.
    std::erase_if(goods, [](const auto& e) { return e.second == 0; });
    return goods;
}

// Reads the town's running totals of goods made and used. An entry is written for each category,
// zeros included, which is why booked_goods can look them up with at().
GoodsBooks goods_books(const Town& town) {
    GoodsBooks books;
    for (std::size_t c = 0; c < kMaterialCategories; ++c) {
        books.made[c] = town.production_counters.category_production[c];
        // Used up by citizens and by construction, and burnt or consumed
        // in buildings (homes' fuel, services' goods).
        books.used[c] = std::int64_t{town.statistics.by_category[c]} + town.production_counters.category_usage[c];
    }
    return books;
}

std::map<std::uint64_t, std::int64_t> goods_by_category(const Town& town) {
    std::map<std::uint64_t, std::int64_t> goods;
    for (const auto& [material, n] : count_goods(town)) {
        HM_ASSERT(material < town.raw_materials.size(), "material outside the material list");
        // A material without a stock category gets a key of its own, kMaterialCategories plus its
        // index. The categories' keys lie below kMaterialCategories, so the two ranges do not
        // meet.
        const auto c = stock_category_of_flags(town.raw_materials[material].flags);
        goods[c ? *c : kMaterialCategories + material] += n;
    }
    std::erase_if(goods, [](const auto& e) { return e.second == 0; });
    return goods;
}

// Works out what the town should hold from its books: the goods at the start, plus what was made
// since, less what was used since. From 100, with made going from 30 to 45 and used from 20 to 50,
// it gives 100 + 15 - 30 = 85. Take start with goods_by_category at the same moment as
// books_at_start, then compare the result with goods_by_category now. Materials without a category
// have no books and keep their starting count.
std::map<std::uint64_t, std::int64_t> booked_goods(const std::map<std::uint64_t, std::int64_t>& start,
                                                   const GoodsBooks& books_at_start, const Town& town) {
    std::map<std::uint64_t, std::int64_t> goods = start;
    const GoodsBooks now = goods_books(town);
    for (const auto& [c, n] : now.made) goods[c] += n - books_at_start.made.at(c);
    for (const auto& [c, n] : now.used) goods[c] -= n - books_at_start.used.at(c);
    std::erase_if(goods, [](const auto& e) { return e.second == 0; });
    return goods;
}

// Checks that the entities, the map's ground cells and the scheduler tell the same story, and
// returns the first disagreement as text, or nothing. The first loop goes from entities to cells
// and buckets, the second from cells back to entities, since a stale cell cannot be found from the
// living entities alone.
std::optional<std::string> nature_disagreement(const Town& town, const core::Scheduler& scheduler) {
    const TownMap& map = town.town_map;
    const auto w = static_cast<std::int32_t>(map.width);
    const auto where = [](EntityId e) { return "entity " + std::to_string(e); };
    for (EntityId e = 0; e < town.placed.size(); ++e) {
        const PlacedEntity& p = town.placed[e];
        HM_ASSERT(p.template_index < town.templates.size(), "template index outside the list");
        const EntityTemplate& t = town.templates[p.template_index];
        const bool marks = t.natural && t.map && !t.map->footprint.empty() && t.map->marking && !t.map->suppressing;
        if (p.alive != 0 && marks) {
            // Cells are stored row by row: on a map 32 wide, (5, 3) is cell 5 + 3 × 32 = 101. Only
            // the entity's own corner cell is looked up here, not its whole footprint.
            const CellEntity held = map.ground_cells[static_cast<std::size_t>(p.x + p.y * w)];
            if (held.set == 0 || held.entity != e) return where(e) + " does not hold its cell";
        }
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, e);
        // Counts as listed only if the bucket's list really names the entity at the slot's
        // position. The range checks come first, as the bucket and the position must be valid
        // before they are used as indexes.
        const bool listed = slot != nullptr && slot->active && slot->bucket >= 0 &&
                            slot->bucket < static_cast<std::int64_t>(core::kSchedulerBuckets) &&
                            slot->position < scheduler.buckets[static_cast<std::size_t>(slot->bucket)].size() &&
                            scheduler.buckets[static_cast<std::size_t>(slot->bucket)][slot->position] == e;
        // An entity whose own bucket is outside the scheduler's range is not expected to be
        // listed.
        if (p.alive != 0 && p.bucket < core::kSchedulerBuckets && !listed)
            return where(e) + " is not listed in its bucket";
        if (p.alive != 0 && listed && static_cast<std::uint64_t>(slot->bucket) != p.bucket)
            return where(e) + " is listed in another bucket";
        if (p.alive == 0 && t.natural && listed) return where(e) + " ended but is still scheduled";
    }
    for (std::size_t cell = 0; cell < map.ground_cells.size(); ++cell) {
        const CellEntity held = map.ground_cells[cell];
        if (held.set == 0) continue;
        if (held.entity >= town.placed.size()) return "cell " + std::to_string(cell) + " names no entity";
        const PlacedEntity& p = town.placed[held.entity];
        // The reverse of the row-by-row index: cell 101 on a map 32 wide gives x = 101 % 32 = 5
        // and y = 101 / 32 = 3.
        const auto x = static_cast<std::int32_t>(cell) % w;
        const auto y = static_cast<std::int32_t>(cell) / w;
        if (p.alive == 0) return "cell " + std::to_string(cell) + " is held by the ended " + where(held.entity);
        // The cell must lie within the entity's rectangle; a width or height of zero counts as one
        // cell.
        if (x < p.x || y < p.y || x >= p.x + std::max(p.w, 1) || y >= p.y + std::max(p.h, 1))
            return "cell " + std::to_string(cell) + " is held by " + where(held.entity) + ", which stands elsewhere";
    }
    return std::nullopt;
}

// Makes a town that holds only nature: trees seeded by noise over the map, and a shrub that the
// trees can spawn. The same seeding runs each time from the kit's fixed starting arguments, so
// tests can compare counts and digests.
TownKit wood_town() {
    TownKit kit(32, 17);
    EntityTemplate shrub;
    shrub.key = "wood:shrub";
    shrub.natural = true;
    shrub.has_model = true;
    // Shrubs are in bucket 3 and trees in bucket 2, so a frame visits them on opposite sides of
    // the site pass.
    shrub.bucket = 3;
    shrub.map = MapPart{"#\n", kKindHigh, true, false};
    shrub.growth_params = GrowthParams{.maximum_base = 0.5f, .maximum_tolerance = 0.1f, .growth_months = 0.25f,
                                       .soil_effect = 0.2f, .spread_radius = 3, .spread_odds = 2,
                                       .max_neighbours = 6, .max_same_neighbours = 6,
                                       .growth_form = kGrowthFormSpreading};
    shrub.nature.variants = std::vector<NaturalVariant>{{1}};
    const std::uint64_t shrub_t = kit.add_template(std::move(shrub));

    EntityTemplate tree;
    tree.key = "wood:tree";
    tree.natural = true;
    tree.has_model = true;
    tree.bucket = 2;
    tree.map = MapPart{"#\n", kKindHigh, true, false};
    tree.growth_params = GrowthParams{.maximum_base = 1.2f,
                                      .maximum_tolerance = 0.3f,
                                      .growth_months = 2.0f,
                                      .soil_effect_repeat = -0.1f,
                                      .soil_effect = 0.3f,
                                      .spread_radius = 3,
                                      .seed_months = 0.5f,
                                      .spread_odds = 2,
                                      .seed_min_growth = 0.3f,
                                      .max_neighbours = 4,
                                      .max_same_neighbours = 3,
                                      .drops_seeds = true};
    tree.nature.variants = std::vector<NaturalVariant>{{2}, {3}};
    tree.nature.random_variant = true;
    tree.nature.group = "wood:trees";
    tree.nature.seeding = SeedingParams{.noise_persistence = 0.5f, .noise_octaves = 3.0f, .noise_scale = 8.0f,
                                        .noise_threshold = 0.45f, .density = 0.08f, .min_height = -5.0f,
                                        .max_height = 5.0f, .min_flatness = 0.9f, .jitter = 0.3f};
    // Refers to the shrub by its template index, so the shrub has to be registered before the
    // tree.
    tree.spawn_entries = {{shrub_t, 0.6f, 2.0f}};
    tree.spawn_flags = {0, 1};
    const std::uint64_t tree_t = kit.add_template(std::move(tree));

    SeedingContext ctx{kit.town(), kit.rng(), kit.heights()};
    // Only the tree is handed to the seeding; the shrub comes in through the tree's spawn entry.
    const std::vector<std::uint64_t> list{tree_t};
    seed_new_map(ctx, list, 16, 16, 9);
    return kit;
}

WoodCount count_wood(const Town& town, std::uint64_t first_new) {
    WoodCount c;
    for (EntityId e = 0; e < town.placed.size(); ++e) {
        const PlacedEntity& p = town.placed[e];
        const EntityTemplate& t = town.templates[p.template_index];
        if (!t.natural) continue;
        // Ended entities are counted together, whatever their kind or age, and do not enter the
        // other counts.
        if (p.alive == 0) {
            ++c.ended;
            continue;
        }
        // A natural entity with another key than the shrub's is taken for a tree, so a third
        // natural template would be counted among the trees.
        if (t.key == "wood:shrub") {
            ++c.shrubs;
        } else {
            ++c.trees;
            if (e >= first_new) {
                ++c.seeded_trees;
                if (p.growth_value >= 0.5f) ++c.grown_seedlings;
            }
        }
    }
    return c;
}


// Finds where two runs first part in their random draws and describes both sides as text. The
// first difference is the useful one, as later draws follow from it.
std::optional<std::string> first_draw_difference(const core::DrawTrace& a, const core::DrawTrace& b) {
    const auto where = [](const core::DrawTraceEntry& e) {
        return e.text + " at " + e.site.file_name() + ":" + std::to_string(e.site.line());
    };
    const std::size_t n = std::min(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        // The text and the source position must both agree, so equal draws made from different
        // places are still reported. File names are compared as text through string_view; the bare
        // pointers would compare addresses.
        if (x.text != y.text || x.site.line() != y.site.line() ||
            std::string_view(x.site.file_name()) != std::string_view(y.site.file_name()))
            return "draw " + std::to_string(i) + ": " + where(x) + " / " + where(y);
    }
    // Reached only when the common part agrees, so equal lengths mean equal traces.
    if (a.entries.size() == b.entries.size()) return std::nullopt;
    const bool a_longer = a.entries.size() > b.entries.size();
    // Here n is the shorter trace's length and so a valid index into the longer one. With 3 and 5
    // entries the report names draw 3, with "none" for the first trace.
    return "draw " + std::to_string(n) + ": " + (a_longer ? where(a.entries[n]) : std::string("none")) + " / " +
           (a_longer ? std::string("none") : where(b.entries[n]));
}

}  // namespace hm::testkit

// The entity page data: what the pages of one window read of its entity,
// gathered by ordered-map lookups on the entity's index.
#include "hm/app/ui/entity_ui/info.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/people/life/context.hpp"

namespace hm::app {

namespace {

// The activity of a citizen at work, and the one shown instead while the
// job it works at belongs to another profession (helping out).
constexpr std::uint32_t kWorkingActivity = 9;
constexpr std::int32_t kHelpingActivity = 16;
// The tags of a site template's replacement.
constexpr std::uint64_t kNoReplacement = 2;
constexpr std::uint64_t kReplacementTemplate = 1;

// Clamps instead of casting straight away, so that a size above INT32_MAX cannot come out
// negative.
std::int32_t count_of(std::size_t n) { return static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)); }

// Returns a pointer into the town's own map, null if the entity has no site. The town keeps
// ownership, so the pointer must not outlive the entry.
const game::Site* find_site_record(const game::Town& town, std::uint64_t entity) {
    const auto it = town.sites.find(entity);
    return it == town.sites.end() ? nullptr : &it->second;
}

// An index past the template table gives null, so callers have to check before they read the
// template.
const game::SiteTemplate* site_template_of(const game::Town& town, const game::Site& site) {
    return site.template_index < town.site_templates.size() ? &town.site_templates[site.template_index] : nullptr;
}

// A null template has no parts. A true result therefore also proves the template non-null, and
// construction_info relies on that when it reads through the pointer.
bool site_has_part(const game::SiteTemplate* t, game::MachineKind kind) {
    return t != nullptr && std::find(t->machine_kinds.begin(), t->machine_kinds.end(), kind) != t->machine_kinds.end();
}

// The tool kind the town counts as the first: the uses one unit of its first
// tool gives, which a citizen's tool status names while it carries one.
std::optional<std::int32_t> reference_tool_status(const game::Town& town) {
    // The first material in table order with a positive use count wins, so the order of the table
    // matters. A town without tools gives no value, and no tool status then compares equal to it.
    for (const game::RawMaterial& m : town.raw_materials)
        if (m.tool_uses > 0) return m.tool_uses;
    return std::nullopt;
}

// An adult of the work place counts: present, of age and not at school.
bool counts_as_adult(const game::CitizenBase& c, float adult_age) {
    return c.alive && c.age >= adult_age && !c.school_copy;
}

std::optional<InventoryView> building_inventory(const game::Town& town, std::uint64_t entity) {
    const auto it = std::find_if(town.storages.begin(), town.storages.end(),
                                 [&](const game::StorageListEntry& s) { return s.placed == entity; });
    // A listed storage whose inventory index is past the table is treated like an entity without
    // storage.
    if (it == town.storages.end() || it->inventory >= town.inventories.size()) return std::nullopt;
    const game::Inventory& inventory = town.inventories[it->inventory];
    return InventoryView{inventory.items, inventory.capacity};
}

// Merges two sources into one word: work place flags 0b0001 and request bits 0b0100 give 0b0101. A
// bit set in either source is enough to show its icon on the status page, and a missing record
// adds nothing.
std::uint32_t building_status(const game::Town& town, std::uint64_t entity) {
    std::uint32_t bits = 0;
    if (const auto w = town.professions.workplaces.find(entity); w != town.professions.workplaces.end())
        bits |= w->second.flags;
    if (const auto r = town.building_records.find(entity); r != town.building_records.end())
        bits |= r->second.request_bits;
    return bits;
}

std::optional<ResidentInfos> residents_of(const game::Town& town, std::uint64_t entity) {
    const auto it = town.building_records.find(entity);
    // No record gives nullopt, while a record with no families gives an empty list, so the two
    // cases stay distinct for the pages.
    if (it == town.building_records.end()) return std::nullopt;
    std::vector<game::CitizenIndex> members;
    // Families are flattened in their stored order, which is also the order of the resulting list.
    for (const auto& family : it->second.families) members.insert(members.end(), family.begin(), family.end());
    return collect_entity_infos(town, members);
}

// The parts that a click reads as well as a refresh.
void gather_building_records(const game::Town& town, std::uint64_t entity, EntityPageData& data) {
    data.work_place = work_place_info(town, entity);
    data.construction = construction_info(town, entity);
    data.removal = site_state_info(town, entity);
    data.entity_record = find_entity_record(town, entity);
    data.residents = residents_of(town, entity);
}

void gather_placed(const sim::SimState& sim, std::uint64_t entity, EntityPageData& data) {
    data.entity = entity;
    // The town must be present; gather_entity_page_data returns before this call when it is not.
    const game::Town& town = *sim.town;
    data.inventory = building_inventory(town, entity);
    data.status_bits = building_status(town, entity);
    gather_building_records(town, entity, data);
    data.production_lists = entity_production_lists(sim, entity);
    // The pair is visitors first, capacity second, the order in which refresh_attendance_page
    // divides them.
    if (const auto a = town.attendances.find(entity); a != town.attendances.end())
        data.attendance = std::pair{count_of(a->second.visitors.size()), a->second.capacity};
    data.graves = cemetery_graves(sim, entity);
    // The nomad values are set only for a site with an immigration part; other entities keep their
    // initial values.
    if (const auto s = town.sites.find(entity); s != town.sites.end() && s->second.immigration) {
        data.nomad_state = site_state_code(s->second) == game::state_id(game::SiteState::NewcomersArrived) ? 1 : 0;
        data.nomad_count = count_of(s->second.immigration->newcomers.size());
    }
}

void gather_citizen(const sim::SimState& sim, std::uint64_t citizen, EntityPageData& data) {
    const game::Town& town = *sim.town;
    data.citizen = citizen_occupation(town, citizen);
    const auto& records = town.agents.citizen_records;
    // The citizen's id is an index into the records, so an id past the end leaves status and
    // inventory unset.
    if (citizen >= records.size()) return;
    const game::CitizenRecord& record = records[citizen];
    // A citizen's status word comes straight from its record and is not merged from two sources as
    // a building's is.
    data.status_bits = record.status_bits;
    data.inventory = InventoryView{record.carried, record.capacity};
}

}  // namespace

std::pair<std::optional<std::string>, std::string> profession_text_ref(const game::ProfessionEntry& profession) {
    return {profession.string_table, profession.name};
}

std::optional<std::pair<std::optional<std::string>, std::string>> find_named_occupation(const game::Town& town,
                                                                                       std::string_view name) {
    // Returns the first entry whose key matches, so with duplicate keys the earlier one counts.
    for (const game::ProfessionEntry& p : town.named_professions)
        if (p.key == name) return profession_text_ref(p);
    return std::nullopt;
}

std::optional<CitizenInfo> citizen_occupation(const game::Town& town, std::uint64_t citizen) {
    const auto& records = town.agents.citizen_records;
    const auto& ai = town.agents.ai_records;
    // The three tables are parallel and indexed by the same citizen number. It must be inside all
    // of them before any is read, since they may differ in length.
    if (citizen >= town.citizens.size() || citizen >= records.size() || citizen >= ai.size()) return std::nullopt;
    const game::CitizenBase& who = town.citizens[citizen];
    const game::CitizenRecord& record = records[citizen];
    const auto& professions = town.profession_settings.professions;
    CitizenInfo info;
    info.name = who.name;

    const bool pupil = who.school_copy.has_value();
    std::optional<std::pair<std::optional<std::string>, std::string>> occupation;
    // The order of the tests matters: age comes first, then school, then profession. With an adult
    // age of 16, a pupil of 12 is a "student" and a child of 12 without school is a "child". A
    // pupil of 20 is still a "student", whatever profession the record holds. A profession index
    // past the table ends up as "laborer".
    if (game::rule_value(town.rules, game::RuleKey::AdultAge) > who.age)
        occupation = find_named_occupation(town, pupil ? "student" : "child");
    else if (pupil)
        occupation = find_named_occupation(town, "student");
    else if (record.profession < professions.size())
        occupation = profession_text_ref(professions[record.profession]);
    else
        occupation = find_named_occupation(town, "laborer");
    // If the town has no entry under that name, table and key keep their initial values.
    if (occupation) {
        info.occupation_table = std::move(occupation->first);
        info.occupation_key = std::move(occupation->second);
    }

    info.age = who.age;
    info.clothing = record.clothing;
    // Yields 0 with no uses left, 1 when the status equals the town's reference and 2 for any
    // other tool. If the first tool in the table gives 100 uses, a status of 100 yields 1 and one
    // of 150 yields 2.
    if (record.tool_uses <= 0)
        info.tool = 0;
    else
        info.tool = record.tool_status == reference_tool_status(town) ? 1 : 2;
    info.health = record.health;
    info.health_scale = game::rule_value(town.rules, game::RuleKey::MaxHealth);
    info.happiness = record.happiness;
    info.happiness_scale = game::rule_value(town.rules, game::RuleKey::MaxHappiness);

    const std::uint32_t activity = ai[citizen].current_goal;
    info.activity = static_cast<std::int32_t>(std::min<std::uint32_t>(activity, INT32_MAX));
    // A negative job number is not looked up. A citizen of profession 3 working at a job of
    // profession 5 is shown with activity 16 instead of 9; if the job is no longer in the map, 9
    // stays.
    if (activity == kWorkingActivity && record.job >= 0)
        if (const auto job = town.jobs.works.find(record.job);
            job != town.jobs.works.end() && job->second.profession != record.profession)
            info.activity = kHelpingActivity;

    info.sex = who.sex;
    info.educated = who.education >= game::rule_int(town.rules, game::RuleKey::LessonsNeeded);
    info.has_work_or_school = record.workplace.has_value() || record.school.has_value();
    info.has_home = record.home.has_value();
    return info;
}

// Each entry keeps the citizen's index beside its info, because citizens that cannot be looked up
// are dropped and positions in the result may not match those in the input.
ResidentInfos collect_entity_infos(const game::Town& town, std::span<const game::CitizenIndex> residents) {
    ResidentInfos out;
    for (const game::CitizenIndex c : residents)
        if (auto info = citizen_occupation(town, c)) out.emplace_back(c, std::move(*info));
    return out;
}

std::optional<WorkPlaceInfo> work_place_info(const game::Town& town, std::uint64_t entity) {
    const auto w = town.professions.workplaces.find(entity);
    if (w == town.professions.workplaces.end()) return std::nullopt;
    const game::Workplace& place = w->second;
    const auto& professions = town.profession_settings.professions;
    // This range check is what allows professions to be indexed without a further test when the
    // icon is filled in below.
    if (!place.profession || *place.profession >= professions.size()) return std::nullopt;
    const std::uint64_t profession = *place.profession;
    const std::uint64_t laborer = town.profession_settings.laborer;

    WorkPlaceInfo info;
    info.entity = entity;
    const float adult_age = game::rule_value(town.rules, game::RuleKey::AdultAge);
    // The loop reads both tables at the same index, so it stops at the end of the shorter one.
    const std::size_t citizens = std::min(town.citizens.size(), town.agents.citizen_records.size());
    std::int64_t laborers = 0;
    std::int64_t members = 0;
    for (std::size_t i = 0; i < citizens; ++i) {
        if (!counts_as_adult(town.citizens[i], adult_age)) continue;
        const std::uint64_t p = town.agents.citizen_records[i].profession;
        // Two separate tests rather than an else: if the work place's own profession is the
        // laborers' one, each citizen in it counts towards both numbers.
        if (p == laborer) ++laborers;
        if (p == profession) ++members;
    }
    info.laborer_count = static_cast<std::int32_t>(std::min<std::int64_t>(laborers, INT32_MAX));
    info.profession_count = static_cast<std::int32_t>(std::min<std::int64_t>(members, INT32_MAX));

    const game::Site* site = find_site_record(town, entity);
    const game::SiteTemplate* t = site != nullptr ? site_template_of(town, *site) : nullptr;
    // Having the builder profession is not enough; the entity must also have a site record to get
    // the builders' rules for its job count.
    if (site != nullptr && profession == town.profession_settings.builder) {
        info.builder = true;
        // As many builders as the building has places for them to stand.
        if (entity < town.placed.size() && town.placed[entity].template_index < town.templates.size())
            info.builder_cap = count_of(town.templates[town.placed[entity].template_index].build_points.size());
    }
    // The icon's name is the same key that names the profession's text.
    std::tie(info.icon_image, info.icon_name) =
        std::pair{professions[profession].image, profession_text_ref(professions[profession]).second};
    info.workers = place.workers;
    // A limit of zero means none was set, so the default applies: 0 with a default of 4 gives 4.
    info.worker_limit = place.limit != 0 ? place.limit : place.default_limit;
    // Without a template the job bounds keep the initial values of the struct.
    if (t != nullptr) {
        info.job_minimum = t->job_minimum;
        info.job_maximum = t->job_maximum;
        info.jobs_adjustable = t->jobs_adjustable ? 1 : 0;
    }
    return info;
}

// Gives a result only for a site with a consume and produce part. The name is looked up separately
// through the placed entity and stays at its initial value if either index is out of range.
std::optional<EntityRecordInfo> find_entity_record(const game::Town& town, std::uint64_t entity) {
    const game::Site* site = find_site_record(town, entity);
    if (site == nullptr || !site->consume_produce) return std::nullopt;
    EntityRecordInfo info;
    info.entity = entity;
    // The cast to a signed byte makes a selector of 255 read as -1.
    info.recipe = static_cast<std::int8_t>(site->consume_produce->selector);
    info.remaining = site->consume_produce->produced;
    const game::SiteTemplate* t = site_template_of(town, *site);
    // A total of -1 stands for a template that is missing or sets no production total.
    info.total = t != nullptr && t->production_total ? *t->production_total : -1;
    if (entity < town.placed.size() && town.placed[entity].template_index < town.templates.size())
        info.name = town.templates[town.placed[entity].template_index].key;
    return info;
}

// Any entity with a site gets a result. The build and clearing halves are filled independently,
// depending on which machine kinds the template lists, so a site may have both or neither.
std::optional<ConstructionInfo> construction_info(const game::Town& town, std::uint64_t entity) {
    const game::Site* site = find_site_record(town, entity);
    if (site == nullptr) return std::nullopt;
    const game::SiteTemplate* t = site_template_of(town, *site);
    ConstructionInfo info;
    info.entity = entity;
    if (site_has_part(t, game::MachineKind::Build)) {
        // With an inventory index past the table there is no store, and every material below is
        // reported as 0 delivered.
        const game::Inventory* store =
            site->inventory < town.inventories.size() ? &town.inventories[site->inventory] : nullptr;
        std::vector<MaterialDelivery> materials;
        for (const auto& [material, amount] : t->costs) {
            // Costs are per build stage: 10 units over 3 stages make 30 needed.
            MaterialDelivery d{material, core::wrapping_mul(amount, site->build_stages), 0};
            if (store != nullptr) {
                const auto item = std::find_if(store->items.begin(), store->items.end(),
                                               [&](const game::InventoryItem& i) { return i.material == material; });
                // Reserved units are not counted as delivered: 25 in store with 5 reserved gives
                // 20.
                if (item != store->items.end()) d.delivered = core::wrapping_sub(item->count, item->reserved);
            }
            materials.push_back(d);
        }
        info.materials = std::move(materials);
        info.work_total = core::wrapping_mul(site->build_stages, t->work_per_stage);
        info.work_done = site->build_progress;
    }
    if (site_has_part(t, game::MachineKind::ClearArea)) {
        info.clearing_total = site->clear_total;
        if (entity < town.placed.size()) {
            const game::PlacedEntity& p = town.placed[entity];
            const auto& occupancy = town.town_map.occupancy;
            // The width bounds the rows as well as the columns, so the map is treated as square.
            const auto width = static_cast<std::int64_t>(town.town_map.width);
            std::int64_t remaining = 0;
            // A footprint from a save may reach past the map: those cells
            // hold nothing and are never read.
            const std::int64_t x0 = std::max<std::int64_t>(p.x, 0);
            const std::int64_t y0 = std::max<std::int64_t>(p.y, 0);
            // The sums are done in 64 bits so that position plus size cannot overflow. An x of -2
            // with a width of 5 leaves columns 0 to 2.
            const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{p.x} + p.w, width);
            const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{p.y} + p.h, width);
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    const auto cell = static_cast<std::size_t>(y * width + x);
                    // Covers an occupancy table shorter than width times width.
                    if (cell >= occupancy.size()) continue;
                    // Counts cells, not entities: another entity covering four cells of the
                    // footprint adds four. Empty cells and the site's own do not count.
                    if (occupancy[cell].set != 0 && occupancy[cell].entity != entity) ++remaining;
                }
            info.clearing_remaining = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, INT32_MAX));
        }
    }
    // Entities without a work place record keep the initial state, which tells them apart from
    // ones that are switched on or off.
    if (const auto w = town.professions.workplaces.find(entity); w != town.professions.workplaces.end())
        info.work_place_state = w->second.enabled ? 1 : 0;
    return info;
}

SiteStateInfo site_state_info(const game::Town& town, std::uint64_t entity) {
    SiteStateInfo info;
    info.entity = entity;
    const game::Site* site = find_site_record(town, entity);
    // Without a site or a demolition part, only the entity number is filled in and the mode stays
    // at its initial value.
    if (site == nullptr || !site->demolition) return info;
    const game::DemolitionPart& d = *site->demolition;
    info.progress = {d.count, d.target};
    info.state = static_cast<std::uint8_t>(site_state_code(*site));
    // The removal page shows its rebuild and destroy buttons in these two states and its progress
    // bars in the others.
    info.ruined = info.state == 6 || info.state == 7;
    info.site_flag = site->flag_byte;
    const game::SiteTemplate* t = site_template_of(town, *site);
    const std::uint64_t tag = t != nullptr ? t->demolition_tag : kNoReplacement;
    // With no rebuild target the template's tag alone sets the mode: 1 if it names a replacement,
    // otherwise 0.
    if (!d.rebuild_template) {
        info.mode = tag == kReplacementTemplate ? 1 : 0;
        return info;
    }
    // An entity outside the placed table gets kNoIndex as its own template, in place of a read
    // past the end.
    const std::uint64_t own = entity < town.placed.size() ? town.placed[entity].template_index : game::kNoIndex;
    // Rebuilding into the template the entity already has counts as fixing, which the page shows
    // in place of the remove and upgrade texts.
    if (*d.rebuild_template == own) {
        info.fixing = true;
        info.mode = 0;
    } else {
        // Reading through t is valid here because a null template was given kNoReplacement above,
        // so the tag test fails first. The order of the two operands must stay.
        info.mode = tag == kReplacementTemplate && t->rebuild_template == *d.rebuild_template ? 0 : 1;
    }
    return info;
}

// Collects what a refresh needs in one pass. The window's own values are set first, so they are
// there even when the simulation has no town. After that the key decides between the citizen and
// the building lookups.
EntityPageData gather_entity_page_data(const sim::SimState& sim, const EntityKey& key, std::int32_t pages_value,
                                       const ResourceLimits& limits, std::string_view town_name,
                                       std::optional<TownHallHistory> history) {
    EntityPageData data{sim};
    data.pages_value = pages_value;
    data.resource_limits = limits;
    data.town_name = town_name;
    data.history = history;
    if (!sim.town) return data;
    data.raw_materials = sim.town->raw_materials;
    if (key.citizen())
        gather_citizen(sim, key.id, data);
    else
        gather_placed(sim, key.id, data);
    return data;
}

// The lighter gathering for a click: inventory, status bits, attendance and production lists are
// not filled in, so a click handler must not depend on them.
EntityPageData gather_entity_event_data(const sim::SimState& sim, std::uint64_t entity) {
    EntityPageData data{sim};
    data.entity = entity;
    if (sim.town) gather_building_records(*sim.town, entity, data);
    return data;
}

}  // namespace hm::app

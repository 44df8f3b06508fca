// The jobs pass of a town load: every saved work becomes a job with its
// kind's data, its host and its place in the category, profession and
// priority orders; pick-up works give their pile its claim, road works the
// road-cell index its entry.
#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/jobs.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/value_lists.hpp"

namespace hm::sim {

using formats::Fields;

namespace {

constexpr std::string_view kJobsTarget = "hollenmark_sim::town::load::construction::jobs";

// The work classes in the order of the job kinds.
constexpr std::array<std::string_view, 21> kWorkClasses = {
    "GatherRawMaterials", "BuildStructure", "ClearArea",    "Pickup",        "ConsumeProduce", "LocationWork",
    "HerbalistWork",      "ForesterWork",   "HuntWork",     "PlantArea",     "TendArea",       "HarvestArea",
    "PlantOrchard",       "HarvestOrchard", "PastureWork",  "ClearStorage",  "FireWork",       "TradeWork",
    "BuildRoad",          "MarketWork",     "FishingWork"};

// What the readers of one load share. It holds references to the load and the town, so it must not
// outlive load_jobs. The two tallies are filled while the works are read and reported once at the
// end.
struct JobLoad {
    TownLoad& load;
    game::Town& town;
    std::map<std::string, std::uint64_t> not_restored;
    // Works whose slot lists were cut to what a worker's task word holds.
    std::map<std::string, std::uint64_t> cut;

    // Multiplied in 64 bits: a side of 50000 gives 2500000000 cells, more than a 32-bit integer
    // holds.
    std::int64_t cells() const {
        const std::int64_t w = town.town_map.side();
        return w * w;
    }
    // Cells are numbered from 0, so on a side of 256 the last valid one is 65535.
    bool on_map(std::int32_t cell) const { return cell >= 0 && cell < cells(); }
    game::JobWorkerSet citizen_set(const Fields& f, std::string_view path) const {
        const auto list = read_citizen_refs(read_list_field(f, path), load.citizens);
        return game::JobWorkerSet(list.begin(), list.end());
    }
    // Keeps empty slots, because a slot's position in the list matters: one without a known
    // citizen becomes {false, 0}. The 0 is only a filler there, so test the flag before reading
    // the index, as 0 is also a valid value.
    std::vector<game::WorkerSlot> citizen_slots(const Fields& f, std::string_view path) const {
        std::vector<game::WorkerSlot> out;
        for (const auto& c : citizen_slot_list(read_list_field(f, path), load.citizens))
            out.emplace_back(c.has_value(), c.value_or(0));
        return out;
    }
    std::map<std::int32_t, game::CitizenIndex> keyed(const Fields& f, std::string_view path) const {
        return collect_ordered_map(collect_keyed_citizens(read_list_field(f, path), load.citizens));
    }
    // A worker's task word packs its slot and its point in a few bits each
    // (a template with more points is never built): slots and points past
    // that are dropped, and a worker standing in a dropped slot finishes its
    // task without one, so that no saved list reaches the rules' bounds.
    template <class Slots, class Points>
    void fit(Slots& slots, Points& points, std::uint64_t most, std::string_view work) {
        // Each list is cut on its own, but the work is counted once: with most = 4, six slots and
        // three points become four and three, and the tally grows by 1.
        if (slots.size() <= most && points.size() <= most) return;
        if (slots.size() > most) slots.resize(most);
        if (points.size() > most) points.resize(most);
        ++cut[std::string(work)];
    }
    // A template reference in key form, interned on the way; none when it
    // does not resolve.
    std::optional<std::string> template_key(const Fields& f, std::string_view path) const {
        const std::string* name = read_text_field(load.save, f, path);
        if (name == nullptr) return std::nullopt;
        std::string key = resource_path_key(*name);
        // Interned only to check that the template exists. The key itself is returned, not the
        // index, since the jobs keep their template as text.
        if (!intern_template(load.interning, key)) return std::nullopt;
        return key;
    }
};

// The citizens of a work with one number beside them: `{prefix}.citizens`
// and, when a value key is given, `{prefix}.{value_key}` (else 0).
std::pair<game::JobWorkerSet, std::int32_t> read_citizens_and_value(const JobLoad& j, const Fields& f,
                                                                    std::string_view prefix,
                                                                    std::optional<std::string_view> value_key) {
    // The prefix picks the group of fields: "forester" with "value_58" reads forester.citizens and
    // forester.value_58.
    return {j.citizen_set(f, fmt::format("{}.citizens", prefix)),
            value_key ? read_int_field(f, fmt::format("{}.{}", prefix, *value_key)) : 0};
}

// What the area works share: their template (passed through, already read),
// the done flags of `{prefix}.cells` and the keyed citizens of `{prefix}.keyed`.
struct KeyedCells {
    // Stays empty for the harvest works, which have no template to keep.
    std::optional<std::string> template_key;
    std::vector<std::uint8_t> done;
    std::map<std::int32_t, game::CitizenIndex> keyed;
};

// The template is read by the caller because its path does not follow the prefix pattern as the
// other two do. An unresolved one is passed on as none, and the job is still built.
KeyedCells read_keyed_and_cells(const JobLoad& j, const Fields& f, std::string_view prefix,
                                std::optional<std::string> template_key) {
    return {std::move(template_key), done_flag_list(read_list_field(f, fmt::format("{}.cells", prefix))),
            j.keyed(f, fmt::format("{}.keyed", prefix))};
}

// The kind's own data; none when the kind's saved cell lies off the map.
std::optional<game::JobKind> read_kind(JobLoad& j, std::size_t kind, const Fields& f, game::EntityId host,
                                       std::int32_t id) {
    namespace k = game::job;
    // The number is the class's position in kWorkClasses, so the table and these cases must change
    // together. The default case takes position 20, FishingWork, and would also take any class
    // added to the table without a case of its own.
    switch (kind) {
        case 0:
            return k::GatherRawMaterials{value_list(read_list_field(f, saved_path::kGatherStored)),
                                         value_list(read_list_field(f, saved_path::kGatherTransit)),
                                         j.citizen_set(f, saved_path::kGatherCitizens)};
        // The destroy flag is kept as 0 or 1, and a missing one counts as 0.
        case 1:
            return k::BuildStructure{done_flag_list(read_list_field(f, saved_path::kBuildOccupied)),
                                     j.citizen_set(f, saved_path::kBuildCitizens), read_int_field(f, saved_path::kBuildCursor),
                                     static_cast<std::uint8_t>(
                                         read_bool_field(f, saved_path::kBuildDestroy).value_or(false) ? 1 : 0)};
        case 2: {
            k::ClearArea c;
            // Without a readable name the filter keeps its default. Unlike template_key, the name
            // is not checked against the interning.
            if (const std::string* name = read_text_field(j.load.save, f, saved_path::kClearFilter))
                c.filter = resource_path_key(*name);
            // Pairs whose entity was not placed or whose citizen is unknown are already left out
            // here, so the map holds only ids valid in this town.
            c.assigned = collect_ordered_map(
                collect_entity_citizens(read_list_field(f, saved_path::kClearAssigned), j.load.entities, j.load.citizens));
            c.keyed = j.keyed(f, saved_path::kClearKeyed);
            c.clear_resources = read_bool_field(f, saved_path::kClearClearResources).value_or(false) ? 1 : 0;
            c.clear_cells = read_bool_field(f, saved_path::kClearClearCells).value_or(false) ? 1 : 0;
            c.clear_piles = read_bool_field(f, saved_path::kClearClearPiles).value_or(false) ? 1 : 0;
            return c;
        }
        // The host is the key of the pile here, so the piles must be in the town before this pass.
        // Without a pile the job is still made, but its saved state and claimer are lost.
        case 3:
            // The claim of a pick-up lives in its pile.
            if (const auto pile = j.town.piles.find(host); pile != j.town.piles.end()) {
                pile->second.state = static_cast<std::uint32_t>(read_int_field(f, saved_path::kPickupState));
                // Overwrites the pile's claimer even when the citizen does not resolve, which
                // leaves the pile unclaimed.
                pile->second.claimer = citizen_at_path(f, j.load.citizens, saved_path::kPickupClaimer);
            }
            return k::Pickup{};
        case 4: {
            k::ConsumeProduce c{j.citizen_slots(f, saved_path::kConsumeCitizens),
                                state_list(read_list_field(f, saved_path::kConsumePoints)),
                                read_int_field(f, saved_path::kConsumeCycles),
                                static_cast<std::uint8_t>(read_bool_field(f, saved_path::kConsumeFull).value_or(false) ? 1 : 0)};
            // Cuts the citizen slots and the points to the same limit before the job leaves this
            // function.
            j.fit(c.citizens, c.points, game::kMaxWorkshopPoints, "ConsumeProduce");
            return c;
        }
        // An unknown citizen does not drop the job; it is restored with nobody assigned.
        case 5: return k::LocationWork{citizen_at_path(f, j.load.citizens, saved_path::kLocationCitizen)};
        case 6: {
            auto [citizens, value] = read_citizens_and_value(j, f, "herbalist", "value_58");
            return k::HerbalistWork{std::move(citizens), value};
        }
        case 7: {
            auto [citizens, value] = read_citizens_and_value(j, f, "forester", "value_58");
            return k::ForesterWork{std::move(citizens), value};
        }
        case 8: return k::HuntWork{j.citizen_set(f, saved_path::kHuntCitizens)};
        case 9: {
            // The prefix "plant" and the description path serve PlantArea and PlantOrchard alike;
            // the class name of the work decides which of the two is built.
            auto [plant, done, keyed] = read_keyed_and_cells(j, f, "plant", j.template_key(f, saved_path::kPlantDescription));
            return k::PlantArea{std::move(plant), std::move(done), std::move(keyed)};
        }
        case 10: {
            auto [citizens, value] = read_citizens_and_value(j, f, "tend", "value_58");
            return k::TendArea{std::move(citizens), value};
        }
        case 11: {
            // The harvest works have no template field, so none is passed in and only the flags
            // and the keyed citizens are used.
            KeyedCells c = read_keyed_and_cells(j, f, "harvest", std::nullopt);
            return k::HarvestArea{std::move(c.done), std::move(c.keyed)};
        }
        case 12: {
            auto [tree, done, keyed] = read_keyed_and_cells(j, f, "plant", j.template_key(f, saved_path::kPlantDescription));
            // The last member is not read from the save and starts empty.
            return k::PlantOrchard{std::move(tree), std::move(done), std::move(keyed), {}};
        }
        case 13: {
            KeyedCells c = read_keyed_and_cells(j, f, "harvest", std::nullopt);
            return k::HarvestOrchard{std::move(c.done), std::move(c.keyed)};
        }
        case 14: return k::PastureWork{j.citizen_set(f, saved_path::kPastureCitizens)};
        case 15: return k::ClearStorage{j.citizen_set(f, saved_path::kClearStorageCitizens)};
        case 16: return k::FireWork{j.citizen_set(f, saved_path::kFireCitizens)};
        case 17: {
            // Holds one order for each citizen. If the save lists a citizen twice, the later order
            // replaces the earlier.
            k::TradeWork t;
            for (const CitizenOrder& o : collect_citizen_descriptions(read_list_field(f, saved_path::kTradeOrders), j.load.save,
                                                                      j.load.citizens, j.load.interning))
                t.orders.insert_or_assign(o.citizen, game::MaterialAmount{o.material, o.count});
            return t;
        }
        case 18: {
            k::BuildRoad r;
            r.cell = read_int_field(f, saved_path::kRoadCell);
            // A road work carries its own cell beside the job's, so it is checked separately. The
            // test comes before the entry in reserved_cells, so a refused road leaves nothing
            // behind in the town.
            if (!j.on_map(r.cell)) return std::nullopt;
            // Maps the cell to the job's id, not to its object number in the save. Of two road
            // works on one cell, the index keeps the later.
            j.town.reserved_cells.insert_or_assign(r.cell, id);
            // This and the three casts below keep the low 8 bits, so a saved 257 would read as 1.
            r.type = static_cast<std::uint8_t>(read_int_field(f, saved_path::kRoadType));
            r.old_kind = static_cast<std::uint8_t>(read_int_field(f, saved_path::kRoadOldKind));
            r.old_built = static_cast<std::uint8_t>(read_int_field(f, saved_path::kRoadOldBuilt));
            r.old_type = static_cast<std::uint8_t>(read_int_field(f, saved_path::kRoadOldType));
            r.builder = citizen_at_path(f, j.load.citizens, saved_path::kRoadBuilder);
            // The material is an Ext, or the number of one.
            if (const auto number = find_integer(f, saved_path::kRoadMaterial)) {
                // A number the reference table does not know leaves the material at its default,
                // and the road work is still restored.
                if (const std::string* name = resource_name_of_id(j.load.save, static_cast<std::uint32_t>(*number)))
                    r.material = intern_raw_material(j.load.interning, resource_path_key(*name));
            }
            return r;
        }
        case 19: {
            k::MarketWork m;
            // The goods are moved out of the temporary list, which is why the loop binds by
            // non-const reference. A citizen listed twice keeps the later goods.
            for (auto& [citizen, items] : collect_citizen_goods(read_list_field(f, saved_path::kMarketOrders), j.load.save,
                                                                j.load.citizens, j.load.interning))
                m.orders.insert_or_assign(citizen, std::move(items));
            return m;
        }
        default: {
            k::FishingWork w{j.citizen_slots(f, saved_path::kFishingCitizens), value_list(read_list_field(f, saved_path::kFishingValues)),
                             read_int_field(f, saved_path::kFishingValue68)};
            // The same cut as for ConsumeProduce, but with the limit for fishing and with the
            // values in place of points.
            j.fit(w.citizens, w.values, game::kMaxFishingPoints, "FishingWork");
            return w;
        }
    }
}

}  // namespace

// The category and profession lists are read first, because each job needs its entries from them
// when it is built; the works follow, and jobs_restore takes everything in one call at the end.
// Entities, citizens, sites, piles and the profession settings must already be loaded, since works
// are checked against them and linked to them.
void load_jobs(TownLoad& load, game::Town& town) {
    JobLoad j{load, town, {}, {}};
    const Fields& root = load.save.components;

    // Turns the saved lists around, from works by category to categories by work. As the
    // categories are read in rising order, a work listed under 1 and 3 gets {1, 3}.
    std::map<std::int32_t, std::vector<std::uint32_t>> categories;
    for (std::uint32_t c = 1; c <= game::kJobCategories; ++c) {
        for (const Fields& element : read_list_field(root, fmt::format("jobs.category_{}", c))) {
            // The reference is cast to a signed number as key, and the lookup further down uses
            // the same cast. The two must stay alike, or references above 2147483647 would no
            // longer be found.
            if (const auto work = read_ref(element, "work")) categories[static_cast<std::int32_t>(*work)].push_back(c);
        }
    }

    // Keeps the slots in the order of the saved profession list, including those without works,
    // and is handed to jobs_restore beside the jobs.
    std::vector<std::uint64_t> slots;
    std::map<std::uint32_t, std::uint64_t> professions;
    for (const Fields& element : read_list_field(root, saved_path::kJobsByProfession)) {
        std::optional<std::uint64_t> slot;
        // A profession saved as the number -1 stands for no named one and becomes the largest
        // 64-bit value. An absent number does not compare equal to -1, so such an element goes on
        // to the lookup by name.
        if (find_integer(element, "profession") == -1) {
            slot = static_cast<std::uint64_t>(-1);
        } else if (const std::string* name = read_text_field(load.save, element, "profession")) {
            slot = find_profession_slot(town, *name);
        }
        // A profession this town does not have is skipped with its whole work list. Those works
        // fall back to the laborer slot below, unless another profession lists them too.
        if (!slot) continue;
        slots.push_back(*slot);
        for (const Fields& listed : read_list_field(element, "work")) {
            // A work listed under two professions belongs to the later one.
            if (const auto work = read_ref(listed, "work")) professions.insert_or_assign(*work, *slot);
        }
    }

    std::vector<DecodedJob> restored;
    // One job per work object: an element naming one again would copy the
    // whole work for a few bytes.
    std::set<std::uint32_t> taken;
    for (const Fields& element : read_list_field(root, saved_path::kJobsWorks)) {
        const auto work = read_ref(element, "work");
        const formats::SavedObject* object = load.object(work);
        // The order of the two tests matters: the reference is read only once its object is known
        // to exist. A repeated work is passed over without being counted as not restored, because
        // its first listing has already been dealt with.
        if (object == nullptr || !taken.insert(*work).second) continue;
        const Fields& f = object->fields;
        const auto cls = std::find(kWorkClasses.begin(), kWorkClasses.end(), object->type_name);
        const auto host_ref = read_ref(f, saved_path::kWorkEntity);
        game::EntityId host = game::kNoIndex;
        // A work can be placed when its class is in the table and its host was placed. Only
        // BuildRoad may go without a host, and then keeps kNoIndex; a road work that does name a
        // host needs it to resolve like any other.
        bool placed = cls != kWorkClasses.end();
        if (host_ref) {
            const auto it = load.entities.find(*host_ref);
            if (it != load.entities.end()) host = it->second;
            else placed = false;
        } else if (object->type_name != "BuildRoad") {
            placed = false;
        }
        if (!placed) {
            // Counts unknown classes and missing hosts together under the class name.
            ++j.not_restored[std::string(object->type_name)];
            continue;
        }
        // The rules look up the site of every work's host but a pick-up's (its
        // pile) and a road work's: a host without one would break them.
        const bool needs_site = object->type_name != "Pickup" && object->type_name != "BuildRoad";
        // Sites must be filled before this pass, otherwise all works but pick-ups and roads would
        // be given up here.
        if (needs_site && !town.sites.contains(host)) {
            ++j.not_restored[fmt::format("{} (host without a site)", object->type_name)];
            continue;
        }
        game::Job job;
        job.cell = read_int_field(f, saved_path::kWorkCell);
        job.id = read_int_field(f, saved_path::kWorkId);
        // Every job's cell is a map cell the rules index by.
        std::optional<game::JobKind> kind;
        // The cell is checked before read_kind runs, because read_kind writes to the piles and the
        // reserved cells. A work refused here has changed nothing in the town.
        if (j.on_map(job.cell))
            kind = read_kind(j, static_cast<std::size_t>(cls - kWorkClasses.begin()), f, host, job.id);
        // Empty for two reasons that share one message: the job's own cell is off the map, or
        // read_kind refused the cell of a road.
        if (!kind) {
            ++j.not_restored[fmt::format("{} (cell off the map)", object->type_name)];
            continue;
        }
        job.kind = std::move(*kind);
        job.entity = host;
        job.priority = read_int_field(f, saved_path::kWorkPriority);
        job.patience = formats::fields_read_time(f, saved_path::kWorkPatience);
        job.patience_base = formats::fields_read_time(f, saved_path::kWorkPatienceBase);
        job.far_count = read_int_field(f, saved_path::kWorkFarCount);
        const auto profession = professions.find(*work);
        // Works that no known profession lists go to the laborer slot, so every job has a
        // profession.
        job.profession = profession != professions.end() ? profession->second : town.profession_settings.laborer;
        std::vector<std::uint32_t> listed;
        if (const auto c = categories.find(static_cast<std::int32_t>(*work)); c != categories.end()) {
            // The list can be moved out and its entry erased because taken lets each work through
            // only once. A work in no category keeps an empty list.
            listed = std::move(c->second);
            categories.erase(c);
        }
        restored.push_back({std::move(job), std::move(listed)});
    }

    const auto& log = HM_LOGGER(kJobsTarget);
    // One warning covers all the works given up, grouped by class and reason.
    if (!j.not_restored.empty()) HM_LOG(log, warn, "works not restored yet: {}", not_restored_text(j.not_restored));
    // Works that were cut are still restored, so they count here and in the total below.
    if (!j.cut.empty())
        HM_LOG(log, warn, "works with more slots or points than a task word holds, cut: {}", not_restored_text(j.cut));
    // Must stay ahead of jobs_restore, which is handed the list by move; its size could not be
    // relied on afterwards.
    HM_LOG(log, info, "restored {} works", restored.size());
    // The next id, the next priority and the pass number come from the save together with the
    // jobs, so that the numbering belongs to the same state as the restored ids and priorities.
    // The jobs arrive in the order of the saved work list, without those given up.
    jobs_restore(town.jobs, read_int_field(root, saved_path::kJobsNextId), read_int_field(root, saved_path::kJobsNextPriority),
                         read_int_field(root, saved_path::kJobsPass), std::move(restored), slots);
}

}  // namespace hm::sim

// Units of work and the registry that files them by id, priority, category and
// profession.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hm/core/small_set.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// The citizens that have claimed a job, in ascending order. A job rarely has
// more than a few, held in place so that a claim does not allocate.
using JobWorkerSet = core::SmallSet<CitizenIndex, 8>;
// A worker slot: occupied flag and citizen index.
using WorkerSlot = std::pair<bool, CitizenIndex>;
using MaterialAmount = std::pair<std::uint64_t, std::int32_t>;

namespace job {
struct GatherRawMaterials {
    std::vector<std::int32_t> stored{};   // per material requirement of the site
    std::vector<std::int32_t> transit{};
    JobWorkerSet citizens{};
    friend bool operator==(const GatherRawMaterials&, const GatherRawMaterials&) = default;
};
struct BuildStructure {
    std::vector<std::uint8_t> occupied{};  // per build point: 0 free, 1 taken
    JobWorkerSet citizens{};
    std::int32_t cursor = 0;
    std::uint8_t destroy = 0;
    friend bool operator==(const BuildStructure&, const BuildStructure&) = default;
};
struct ClearArea {
    std::optional<std::string> filter{};
    std::map<EntityId, CitizenIndex> assigned{};
    std::map<std::int32_t, CitizenIndex> keyed{};  // cell → citizen
    std::uint8_t clear_resources = 0;
    std::uint8_t clear_cells = 0;
    std::uint8_t clear_piles = 0;
    friend bool operator==(const ClearArea&, const ClearArea&) = default;
};
// The claim of a pick-up lives in the pile.
struct Pickup {
    friend bool operator==(const Pickup&, const Pickup&) = default;
};
struct ConsumeProduce {
    std::vector<WorkerSlot> citizens{};
    std::vector<std::uint8_t> points{};
    std::int32_t cycles = 0;
    std::uint8_t full = 0;
    friend bool operator==(const ConsumeProduce&, const ConsumeProduce&) = default;
};
struct LocationWork {
    std::optional<CitizenIndex> citizen{};
    friend bool operator==(const LocationWork&, const LocationWork&) = default;
};
struct HerbalistWork {
    JobWorkerSet citizens{};
    std::int32_t value_58 = 0;
    friend bool operator==(const HerbalistWork&, const HerbalistWork&) = default;
};
struct ForesterWork {
    JobWorkerSet citizens{};
    std::int32_t counter = 0;
    friend bool operator==(const ForesterWork&, const ForesterWork&) = default;
};
struct HuntWork {
    JobWorkerSet citizens{};
    friend bool operator==(const HuntWork&, const HuntWork&) = default;
};
struct PlantArea {
    std::optional<std::string> description{};
    std::vector<std::uint8_t> cells{};
    std::map<std::int32_t, CitizenIndex> keyed{};
    friend bool operator==(const PlantArea&, const PlantArea&) = default;
};
struct TendArea {
    JobWorkerSet citizens{};
    std::int32_t value_58 = 0;
    friend bool operator==(const TendArea&, const TendArea&) = default;
};
struct HarvestArea {
    std::vector<std::uint8_t> cells{};
    std::map<std::int32_t, CitizenIndex> keyed{};
    friend bool operator==(const HarvestArea&, const HarvestArea&) = default;
};
struct PlantOrchard {
    std::optional<std::string> description{};
    std::vector<std::uint8_t> cells{};
    std::map<std::int32_t, CitizenIndex> keyed{};
    // Two words as the orchard's planting starts them: 0, and the orchard
    // part's own word.
    std::array<std::uint64_t, 2> words{};
    friend bool operator==(const PlantOrchard&, const PlantOrchard&) = default;
};
struct HarvestOrchard {
    std::vector<std::uint8_t> cells{};
    std::map<std::int32_t, CitizenIndex> keyed{};
    friend bool operator==(const HarvestOrchard&, const HarvestOrchard&) = default;
};
struct PastureWork {
    JobWorkerSet citizens{};
    friend bool operator==(const PastureWork&, const PastureWork&) = default;
};
struct ClearStorage {
    JobWorkerSet citizens{};
    friend bool operator==(const ClearStorage&, const ClearStorage&) = default;
};
struct FireWork {
    JobWorkerSet citizens{};
    friend bool operator==(const FireWork&, const FireWork&) = default;
};
struct TradeWork {
    std::map<CitizenIndex, MaterialAmount> orders{};
    friend bool operator==(const TradeWork&, const TradeWork&) = default;
};
struct BuildRoad {
    std::optional<CitizenIndex> builder{};
    std::optional<std::uint64_t> material{};
    std::int32_t cell = 0;
    std::uint8_t type = 0;
    std::uint8_t old_kind = 0;
    std::uint8_t old_built = 0;
    std::uint8_t old_type = 0;
    friend bool operator==(const BuildRoad&, const BuildRoad&) = default;
};
struct MarketWork {
    std::map<CitizenIndex, std::vector<MaterialAmount>> orders{};
    friend bool operator==(const MarketWork&, const MarketWork&) = default;
};
struct FishingWork {
    std::vector<WorkerSlot> citizens{};
    std::vector<std::int32_t> values{};
    std::int32_t value_68 = 0;
    friend bool operator==(const FishingWork&, const FishingWork&) = default;
};
// Kind 21: every step skips such a job.
struct NoKind {
    friend bool operator==(const NoKind&, const NoKind&) = default;
};
}  // namespace job

// Variant index = the fixed kind number 0 .. 21 that the dispatcher, the
// saved town and the state tables use.
using JobKind = std::variant<job::GatherRawMaterials, job::BuildStructure, job::ClearArea, job::Pickup,
                             job::ConsumeProduce, job::LocationWork, job::HerbalistWork, job::ForesterWork,
                             job::HuntWork, job::PlantArea, job::TendArea, job::HarvestArea, job::PlantOrchard,
                             job::HarvestOrchard, job::PastureWork, job::ClearStorage, job::FireWork,
                             job::TradeWork, job::BuildRoad, job::MarketWork, job::FishingWork, job::NoKind>;

struct Job {
    JobKind kind = job::NoKind{};
    EntityId entity = kNoIndex;  // the host site or building, or the pile
    Micros patience = 0;
    Micros patience_base = 0;
    std::uint64_t profession = 0;
    JobId id = kNoJob;
    std::int32_t priority = 0;
    std::int32_t cell = 0;
    std::int32_t far_count = 0;
    std::int32_t pass_mark = 0;  // not saved
    friend bool operator==(const Job&, const Job&) = default;
};

inline constexpr std::size_t kJobCategories = 14;

// One offered list of the registry as the work search last ranked it: its
// jobs in list order with what the ranking reads of them, the order of their
// priorities, and which jobs are known full.
struct RankedJobList {
    bool built = false;
    std::uint64_t build = 0;   // which build of the memo this is
    std::uint64_t filing = 0;  // the registry's filing count it was built at
    JobId next_id = 0;
    std::size_t works = 0;
    std::int32_t built_pass = 0;
    std::vector<JobId> ids{};
    std::vector<EntityId> hosts{};
    std::vector<std::int32_t> cells{};
    std::vector<std::uint32_t> by_priority{};  // positions in `ids`, most urgent first
    // A pass each job is known to have been full in (never a pass it was
    // not), and from it whether it is full in `full_pass`; `open` counts the
    // jobs not known full then.
    std::vector<std::int32_t> full_in{};
    std::vector<std::uint8_t> full{};
    std::int32_t full_pass = 0;
    std::size_t open = 0;
};

// What the work search keeps between searches, so that a list unchanged since
// its last ranking is not walked and sorted again. `filing` counts every
// change of the registry's job map, lists and priorities; a list is used only
// while that count and the sizes it was built at stand. It is no part of the
// town: never saved nor compared, and a copied or moved registry starts
// without it.
struct JobSearchMemo {
    std::uint64_t filing = 0;
    std::uint64_t builds = 0;
    std::array<RankedJobList, kJobCategories> categories{};
    std::map<std::uint64_t, RankedJobList> professions{};

    JobSearchMemo() = default;
    JobSearchMemo(const JobSearchMemo&) {}
    JobSearchMemo(JobSearchMemo&&) noexcept {}
    JobSearchMemo& operator=(const JobSearchMemo&) {
        forget();
        return *this;
    }
    JobSearchMemo& operator=(JobSearchMemo&&) noexcept {
        forget();
        return *this;
    }
    ~JobSearchMemo() = default;
    // Every kept list stops counting: the registry changed in a way the
    // filing count does not see.
    void forget() noexcept {
        ++filing;
        for (RankedJobList& l : categories) l.built = false;
        for (auto& [profession, l] : professions) l.built = false;
    }
    friend bool operator==(const JobSearchMemo&, const JobSearchMemo&) { return true; }
};

struct JobRegistry {
    std::array<std::set<JobId>, kJobCategories> categories{};  // categories 1 .. 14
    std::map<std::int32_t, JobId> priorities{};
    std::map<JobId, Job> works{};
    std::map<std::uint64_t, std::set<JobId>> by_profession{};
    Micros clock = 0;
    std::int32_t next_id = 0;
    std::int32_t next_priority = 0;
    std::int32_t pass = 0;
    JobSearchMemo search_memo{};
    friend bool operator==(const JobRegistry&, const JobRegistry&) = default;
};

// A job change queued by a rule, drained into the registry after every
// building callback and job step.
struct JobChange {
    CitizenIndex citizen = 0;
    JobId job = kNoJob;
    std::int32_t slot = 0;  // what the citizen had booked, by job kind
    std::uint8_t flag = 0;  // the change's kind: 0 claim given back, 1 task finished
    friend bool operator==(const JobChange&, const JobChange&) = default;
};

enum class JobStepResult : std::uint8_t { Skip = 0, Exhausted = 1, Assigned = 2, RunPendingFirst = 3 };

}  // namespace hm::game

// The job steps of rules that are not built: the gatherers' and herders' own
// production step. A citizen who reaches it finds nothing to do there and
// looks for other work, instead of the game stopping on an empty slot.
#include "hm/game/dispatch/dispatch.hpp"
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> gatherer_seen{false};

JobStepResult unbuilt_gatherer_step(TownContext&, Job&, CitizenIndex) {
    note_unbuilt(gatherer_seen, "the gatherers' and herders' work");
    return JobStepResult::Exhausted;
}

}  // namespace

void add_unbuilt_job_steps(JobStepTable& table) {
    if (table.gatherer == nullptr) table.gatherer = &unbuilt_gatherer_step;
}

}  // namespace hm::game

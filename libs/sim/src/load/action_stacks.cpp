// The action stacks pass of a town load: every citizen resumes the actions
// its saved character component lists.
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

void load_action_stacks(TownLoad& load, game::Town& town) {
    const auto& log = HM_LOGGER("hollenmark_sim::town::load::actions");
    // The set of taken actions is shared by the whole pass, so an action object named by two
    // citizens goes to the one visited first.
    const ActionReadContext ctx{load.save, load.entities, town.sites, load.interning, &load.taken_actions};
    std::uint64_t restored = 0;
    std::map<std::string, std::uint64_t> failed;
    for (const auto& [id, citizen] : load.citizens) {
        const formats::SavedObject* object = load.object(id);
        // A citizen with a broken link on the way to its character component is passed over, and
        // counts neither as restored nor as failed.
        if (object == nullptr) continue;
        const formats::SavedObject* entity = load.object(read_ref(object->fields, saved_path::kBaseEntity));
        if (entity == nullptr) continue;
        const formats::SavedObject* character = load.component(*entity, "CharacterComponent");
        if (character == nullptr) continue;
        auto stack = read_action_stack(ctx, character->fields);
        if (!stack) {
            // The error is the type name of the action that could not be rebuilt, so failures are
            // counted by type.
            ++failed[stack.error()];
            continue;
        }
        // Only a complete stack is stored; after a failure the citizen's record is left as it was.
        loaded_at(town.agents.character_records, citizen).actions = std::move(*stack);
        ++restored;
    }
    HM_LOG(log, info, "restored {} action stacks", restored);
    if (!failed.empty())
        HM_LOG(log, warn, "action stacks started empty, by the action not rebuilt: {}", not_restored_text(failed));
}

}  // namespace hm::sim

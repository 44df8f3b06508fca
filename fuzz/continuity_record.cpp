// Fuzzes the continuity record of a save file: the bytes are read both as a
// whole save file and as a bare record, and whatever record comes out is put
// into a small town with walks and jobs and an environment.
#include <cstddef>
#include <cstdint>

#include "hm/sim/persist/continuity.hpp"

using namespace hm;

namespace {

game::Town small_town() {
    game::Town town;
    town.agents.character_records.resize(3);
    auto& levels = town.agents.character_records[1].actions.levels;
    levels.resize(2);
    levels[0].push_back({std::make_unique<game::action::MoveTo>(), true});
    levels[1].push_back({game::action::PlayAnimation{}, true});
    levels[1].push_back({std::make_unique<game::action::MoveTo>(), false});
    town.jobs.works[1] = game::Job{.id = 1};
    town.town_map.width = 4;
    town.town_map.cell_types.assign(16, 0);
    return town;
}

sim::SimState small_state() {
    sim::SimState sim;
    sim.town.emplace(small_town());
    sim.environment.emplace();
    return sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto record = sim::read_continuity_record(bytes)) {
        sim::SimState state = small_state();
        sim::apply_continuity_record(state, *record);
    }
    if (auto decoded = sim::decode_continuity_record(bytes)) {
        game::Town town = small_town();
        sim::apply_continuity_record(town, decoded->first);
        (void)sim::encode_continuity_record(decoded->first, decoded->second);
    }
    return 0;
}

// Fuzzes the application of player commands as peers send them: every
// command that decodes is applied to a small town, then the queued town
// commands are carried out. No command may stop the program, and a refused
// one must leave the generator and the queue as they were.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/net/command_wire.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

struct Town {
    hm::testkit::TownKit kit{16};
    hm::sim::SimState sim;
    Town() {
        const auto hut = kit.building("hut", 2, 2);
        const auto home = kit.place(hut, 2, 2);
        const auto work = kit.place(hut, 10, 10);
        const auto c = kit.add_citizen(3, 3);
        kit.town().agents.citizen_records[c].home = home;
        kit.town().agents.citizen_records[c].workplace = work;
        kit.add_material("wood");
        kit.add_profession("kit:laborer");
        kit.refresh_paths();
        sim.terrain = kit.heights();
        sim.town = std::move(kit.town());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Town t;
    const hm::formats::ResourceIndex resources;
    hm::sim::PathTool path;
    hm::net::WireReader r(hm::net::Bytes(data, size));
    for (int n = 0; n < 64 && r.remaining() > 0; ++n) {
        auto command = hm::net::decode_player_command(r);
        if (!command) break;
        const hm::core::Mt19937 rng = t.sim.rng;
        const std::size_t queued = t.sim.town->changes.commands.size();
        const auto result = hm::sim::apply_player_command(t.sim, resources, *command, &path);
        if (std::holds_alternative<hm::sim::command_result::Refused>(result)) {
            HM_ASSERT(t.sim.rng == rng, "a refused command draws nothing");
            HM_ASSERT(t.sim.town->changes.commands.size() == queued, "a refused command queues nothing");
        }
    }
    (void)hm::sim::apply_player_command(t.sim, resources, hm::sim::player_command::ApplyQueued{true}, &path);
    return 0;
}

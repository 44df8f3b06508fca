// Fuzzes the application of player commands as peers send them: every
// command that decodes is applied to a small town, then the queued town
// commands are carried out. No command may stop the program, and a refused
// one must leave the generator, the queue and the placed entities as they
// were. The town holds a drag tool of each kind.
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
        const auto field = kit.building("field", 1, 1);
        const auto marker = kit.building("marker", 1, 1);
        kit.paint(6, 0, 7, 15, 7);
        kit.refresh_paths();
        sim.terrain = kit.heights();
        sim.town = std::move(kit.town());
        // One drag tool of each kind under a one-letter name, so that Drag
        // commands reach every kind's apply.
        hm::sim::DragTool road;
        road.road = hm::sim::RoadToolPart{.material = 0, .kind = true, .ty = 9};
        hm::sim::DragTool area;
        area.area = hm::sim::AreaToolPart{.replaces = hut, .cell_types = 1u << 2, .max_width = 8, .max_height = 8,
                                          .min_width = 1, .min_height = 1, .created = field};
        hm::sim::DragTool removal;
        removal.marker = marker;
        hm::formats::CreateDragDescription marks;
        marks.cell_mask = 1u << 2;
        marks.allow_occupied = true;
        removal.marker_drag = marks;
        removal.removal = {.mark = true, .clear = true, .demolish = true, .cancel = true, .prioritize = true};
        hm::sim::DragTool bridge;
        bridge.bridge = hm::sim::BridgeTool{.pieces = {field, field, field, field, field}, .span_kinds = 1u << 7,
                                            .bank_kinds = 1u << 2, .required_kinds = 1u << 7,
                                            .side_kinds = (1u << 2) | (1u << 7), .half_width = 1,
                                            .template_index = marker};
        hm::sim::tool_map_put(sim.tools, "r", road);
        hm::sim::tool_map_put(sim.tools, "a", area);
        hm::sim::tool_map_put(sim.tools, "x", removal);
        hm::sim::tool_map_put(sim.tools, "b", bridge);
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
        const std::size_t placed = t.sim.town->placed.size();
        const auto result = hm::sim::apply_player_command(t.sim, resources, *command, &path);
        if (std::holds_alternative<hm::sim::command_result::Refused>(result)) {
            HM_ASSERT(t.sim.rng == rng, "a refused command draws nothing");
            HM_ASSERT(t.sim.town->changes.commands.size() == queued, "a refused command queues nothing");
            HM_ASSERT(t.sim.town->placed.size() == placed, "a refused command places nothing");
        }
    }
    (void)hm::sim::apply_player_command(t.sim, resources, hm::sim::player_command::ApplyQueued{true}, &path);
    return 0;
}

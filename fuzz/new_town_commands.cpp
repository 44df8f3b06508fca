// Fuzzes the player commands that a peer or a recording can send, on a new
// town of the test kit's package (a generated map, the start condition's
// households and buildings, whose templates have placement rules): commands
// of every kind read from the wire form, Places of the templates with their
// own or drawn footprints, rectangles, turns and positions (any float), and
// town commands with drawn entities and cells; queued commands are carried
// out by the town's steps. No command may stop the program, and a refused one
// must leave the generator, the queue and the placed entities as they were.
#include <bit>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/net/command_wire.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/testkit/new_game_builders.hpp"

using namespace hm;

namespace {

constexpr const char* kPlaceable[] = {testkit::kNewGameHouse, testkit::kNewGameWorkshop, testkit::kNewGameStorehouse};

// The package, with placement rules and a model for its buildings, so that
// their tools start and their Places can be taken.
const formats::ResourceIndex& package() {
    static const formats::ResourceIndex index = [] {
        testkit::ResourceSet set;
        testkit::put_new_game(set, 64);
        for (const char* path : kPlaceable) {
            formats::CreatePlacedDescription placed;
            placed.mask = 1u << 2;  // flat ground
            placed.width = std::string_view(path) == testkit::kNewGameStorehouse ? 3 : 2;
            placed.height = placed.width;
            set.put(std::string(path) + ":createplaced", datagen::make_description(placed));
            formats::ModelDescription model;
            model.variants.push_back({std::nullopt, {std::string("Models/House.gm")}});
            set.put(std::string(path) + ":model", datagen::make_model_description(model));
        }
        return set.mount();
    }();
    return index;
}

// Bytes of the input read as values; past the end every value is 0.
struct Draw {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }
    float f32() { return std::bit_cast<float>(u32()); }
    // A small number most of the time, any 32-bit value sometimes.
    std::int32_t small() {
        const std::uint8_t b = u8();
        return (b & 0x80u) != 0 ? i32() : static_cast<std::int32_t>(b & 0x3Fu) - 4;
    }
    std::string text() {
        std::string s(u8() % 24, ' ');
        for (char& c : s) c = static_cast<char>(u8());
        return s;
    }
};

// The package's map, generated once: a new town is assembled on it for
// every input.
const sim::MapData& new_map() {
    static const sim::MapData map = [] {
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = testkit::kNewGameStartCondition;
        auto m = sim::map_generate(package(), params);
        HM_ASSERT(m.has_value(), "the package's map generates");
        return std::move(*m);
    }();
    return map;
}

struct NewTown {
    sim::SimState sim = sim::new_sim_state(290);
    NewTown() {
        const sim::MapData& map = new_map();
        sim::set_map(sim, map);
        auto town = sim::assemble_new_town(package(), testkit::kNewGameStartCondition, map.size / 2, *sim.terrain,
                                           sim.rng, sim.scheduler);
        HM_ASSERT(town.has_value(), "the package's town assembles");
        testkit::install_walking_clips(*town);
        sim::set_town(sim, std::move(*town));
    }
};

// A Place of one of the buildings: its template's own rules, or rules with
// a drawn part; a drawn rectangle, turn and position.
sim::Placement drawn_place(Draw& d, const sim::SimState& sim) {
    const game::Town& town = *sim.town;
    sim::Placement p;
    const char* path = kPlaceable[d.u8() % std::size(kPlaceable)];
    std::uint64_t index = town.templates.size();
    for (std::uint64_t i = 0; i < town.templates.size(); ++i)
        if (town.templates[i].key == sim::resource_path_key(path)) index = i;
    p.template_index = (d.u8() & 0x0Fu) == 0 ? d.u64() : index;
    p.rules = sim::template_placement_rules(package(), path).value_or(game::PlacementRules{});
    switch (d.u8() % 8) {
        case 0: p.rules.width = d.small(); p.rules.height = d.small(); break;
        case 1: p.rules.mask = d.u32(); break;
        case 2: p.rules.footprint = d.text(); break;
        case 3: p.rules.masks = {d.u32(), d.u32()}; p.rules.mask_chars = d.text(); break;
        default: break;
    }
    const std::int32_t x = core::wrapping_add(d.small(), 16), y = core::wrapping_add(d.small(), 16);
    const std::int32_t turns = d.u8() % 4;
    p.degrees = (d.u8() & 0x1Fu) == 0 ? d.i32() : turns * 90;
    p.rect = sim::footprint_rect_at(p.rules.width, p.rules.height, x, y, turns);
    if ((d.u8() & 0x07u) == 0) p.rect = {d.small(), d.small(), d.small(), d.small()};
    const game::Vec3 a = sim::cell_centre(town.town_map.side(), p.rect.x0, p.rect.y0);
    const game::Vec3 b = sim::cell_centre(town.town_map.side(), p.rect.x1, p.rect.y1);
    p.position = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0.0f};
    if ((d.u8() & 0x03u) == 0) p.position = {d.f32(), d.f32(), d.f32()};
    p.variant = d.u8();
    return p;
}

// A town command of every kind, its entity, cell and indices drawn.
game::Command drawn_town_command(Draw& d, const sim::SimState& sim) {
    namespace c = game::command;
    const auto entities = static_cast<std::uint64_t>(sim.town->placed.size());
    const auto cells = static_cast<std::int32_t>(sim.town->town_map.cell_types.size());
    const std::uint8_t pick = d.u8();
    const std::uint64_t e = (pick & 0x80u) != 0 ? d.u64() : d.u8() % (entities + 2);
    const std::int32_t cell = (d.u8() & 0x0Fu) == 0 ? d.i32() : static_cast<std::int32_t>(d.u32() % static_cast<std::uint32_t>(cells + 8));
    const std::uint64_t index = d.u8();
    switch (pick % 18) {
        case 0: return c::SetCount{index, d.small()};
        case 1: return c::AddWorker{e};
        case 2: return c::RemoveWorker{e};
        case 3: return c::ChangeMaxWorkers{e, d.small()};
        case 4: return c::SetEnabled{e, (d.u8() & 1u) != 0};
        case 5: return c::SetCrop{e, (d.u8() & 1u) != 0 ? std::optional(index) : std::nullopt};
        case 6: return c::FieldAction{e, d.small()};
        case 7: return c::SetLimit{e, d.small()};
        case 8: return c::Demolish{e};
        case 9: return c::CancelDemolition{e};
        case 10: return c::PlanRoad{cell, d.u8(), d.u8(), (d.u8() & 1u) != 0 ? std::optional(index) : std::nullopt};
        case 11: return c::ClearRoad{cell, index};
        case 12: return c::StateMessage{e, d.small()};
        case 13: return c::Control{e, d.u32(), d.small()};
        case 14: return c::SetRecipe{e, d.small()};
        case 15: return c::Upgrade{e, index};
        case 16: return c::Exchange{e, {{index, d.small()}}, {{d.u8(), d.small()}}};
        default: return c::Trade{e, game::trade_setting::Keep{index, d.small()}};
    }
}

}  // namespace

// Every input makes a town, which logs a few lines: they would be most of the
// run's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SPDLOG_LEVEL", "error", 0);
    spdlog::set_level(spdlog::level::err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NewTown t;
    sim::SimState& sim = t.sim;
    const formats::ResourceIndex& resources = package();
    sim::SimStringTables texts(resources);
    sim::PathTool path;
    Draw d{data, size};
    for (int n = 0; n < 48 && !d.done(); ++n) {
        std::optional<sim::PlayerCommand> command;
        switch (d.u8() % 6) {
            case 0: {
                // Any command in its wire form, from the bytes that follow.
                net::WireReader r(net::Bytes(data + d.at, size - d.at));
                auto decoded = net::decode_player_command(r);
                d.at += r.position();
                if (decoded) command = std::move(*decoded);
                break;
            }
            case 1: command = sim::player_command::Place{drawn_place(d, sim)}; break;
            case 2: command = sim::player_command::Town{drawn_town_command(d, sim)}; break;
            case 3: command = sim::player_command::StartTool{kPlaceable[d.u8() % std::size(kPlaceable)]}; break;
            case 4: command = sim::player_command::ApplyQueued{(d.u8() & 1u) != 0}; break;
            default: {
                // The town runs on: its steps carry out what was queued.
                const std::uint32_t steps = d.u8() % 8;
                (void)sim::simulation_iterate(sim, resources, texts, sim::new_game_params_default(), steps,
                                              1.0f / 60.0f, false);
                break;
            }
        }
        if (!command) continue;
        const core::Mt19937 rng = sim.rng;
        const std::size_t queued = sim.town->changes.commands.size();
        const std::size_t placed = sim.town->placed.size();
        const auto result = sim::apply_player_command(sim, resources, *command, &path);
        if (std::holds_alternative<sim::command_result::Refused>(result)) {
            HM_ASSERT(sim.rng == rng, "a refused command draws nothing");
            HM_ASSERT(sim.town->changes.commands.size() == queued, "a refused command queues nothing");
            HM_ASSERT(sim.town->placed.size() == placed, "a refused command places nothing");
        }
    }
    (void)sim::simulation_iterate(sim, resources, texts, sim::new_game_params_default(), 4, 1.0f / 60.0f, false);
    return 0;
}

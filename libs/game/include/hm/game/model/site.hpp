// The rule state of one building: its state machine, its job link, its
// construction counters and one optional part per component kind. Sites live
// in an ordered map keyed by the building's entity id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/fire.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/trade.hpp"

namespace hm::game {

// A layered machine: one layer per machine kind, the lowest first. Negative
// state values stand for none.
struct StateMachine {
    std::vector<MachineKind> kinds{};
    std::uint64_t index = 0;          // the layer holding the current state (`machine.index`)
    std::int8_t state = -1;           // `machine.state`
    std::int8_t state_index = -1;     // the state's position in its kind's table; rebuilt
    std::int8_t pending = -1;         // the requested target state (`machine.pending`)
    std::int8_t transition = -1;      // `machine.transition`
    friend bool operator==(const StateMachine&, const StateMachine&) = default;
};

struct CropFieldCell {
    std::int32_t cell = 0;
    std::uint8_t state = 0;
    std::optional<EntityId> plant{};
    // Drawn at layout, 0 or 1; handed to the plant when it is planted.
    std::uint8_t mark = 0;
    friend bool operator==(const CropFieldCell&, const CropFieldCell&) = default;
};

struct CropFieldPart {
    std::uint64_t word = 0;
    std::vector<CropFieldCell> cells{};  // `field.cells`
    std::uint8_t flag_48 = 0;
    std::uint8_t flag_49 = 0;
    // `field.crop`: the chosen crop's template; none before a crop is chosen.
    std::optional<std::uint64_t> crop{};
    friend bool operator==(const CropFieldPart&, const CropFieldPart&) = default;
};

struct OrchardTree {
    std::int32_t cell = 0;
    std::uint8_t state = 0;
    std::optional<EntityId> tree{};
    // Set by the harvest of this tree; cleared when a harvest is called.
    std::uint8_t harvest_mark = 0;
    friend bool operator==(const OrchardTree&, const OrchardTree&) = default;
};

struct OrchardPart {
    std::uint64_t word = 0;
    std::vector<OrchardTree> trees{};  // `orchard.trees`
    std::uint32_t value_4c = 0;
    std::uint8_t flag_48 = 0;
    // `orchard.tree`: the chosen tree's template; none before one is chosen.
    std::optional<std::uint64_t> tree{};
    friend bool operator==(const OrchardPart&, const OrchardPart&) = default;
};

struct DemolitionPart {
    std::optional<std::uint64_t> rebuild_template{};
    Micros time = 0;         // `destroy.time`
    std::int32_t count = 0;
    std::int32_t target = 0;
    bool damaged = false;
    bool refund = false;
    bool damaged_copy = false;
    friend bool operator==(const DemolitionPart&, const DemolitionPart&) = default;
};

struct ProductionPart {
    std::vector<float> weights{};
    std::int32_t weight_count = 0;
    std::int32_t produced = 0;
    std::uint8_t selector = 0;
    // Set when the workshop has made its target count.
    std::uint8_t done = 0;
    friend bool operator==(const ProductionPart&, const ProductionPart&) = default;
};

struct PickupPart {
    std::vector<std::int32_t> cells{};
    std::uint8_t on = 0;
    friend bool operator==(const PickupPart&, const PickupPart&) = default;
};

struct ImmigrationPart {
    std::vector<EntityId> newcomers{};
    Micros time_48 = 0;
    std::uint32_t value_50 = 0;
    friend bool operator==(const ImmigrationPart&, const ImmigrationPart&) = default;
};

// The households of a residence: in `building_records` while in service, in
// the site's `residence` while not.
struct ResidenceRecord {
    std::vector<std::vector<CitizenIndex>> families{};
    ResidenceSettings settings{};
    std::uint64_t inventory = 0;
    std::int32_t fuel = 0;  // `residence.fuel`
    std::int32_t value = 0;
    // A family of this many members has no room for a further child.
    std::int32_t family_limit = 0;
    // Fuel burns while the town's warmth is below this.
    float warmth_threshold = 0;
    float burn_time = 0;  // seconds one fuel unit lasts
    // Deliveries wanted: 64 food, 128 fuel.
    std::uint32_t request_bits = 0;
    friend bool operator==(const ResidenceRecord&, const ResidenceRecord&) = default;
};

struct Site {
    std::optional<Micros> hunt_time{};
    std::optional<FireState> fire{};
    std::optional<CropFieldPart> crop_field{};
    std::optional<OrchardPart> orchard{};
    std::optional<BlightState> disease{};  // the blight (`DiseaseComponent`)
    std::optional<DemolitionPart> demolition{};
    std::optional<TradeState> trade{};
    StateMachine machine{};
    std::vector<EntityId> parts{};          // `multi.parts`
    std::vector<std::int32_t> graves{};     // `cemetery.graves`
    std::vector<std::uint8_t> view_bytes{}; // the front end's; no rule reads it
    std::optional<ProductionPart> consume_produce{};
    std::optional<PickupPart> pickup{};
    std::optional<ImmigrationPart> immigration{};
    std::optional<ResidenceRecord> residence{};
    std::optional<std::int32_t> kept_priority{};
    std::optional<std::int32_t> stages{};   // `multi.stages`
    float fishing_value = 0;
    std::uint8_t fishing_marker = 2;
    EntityId entity = 0;
    std::uint64_t template_index = 0;     // `template`, into `site_templates`
    std::uint64_t inventory = 0;
    std::int32_t build_progress = 0;
    std::int32_t build_stages = 1;
    JobId job = kNoJob;
    std::int32_t clear_total = 0;
    std::uint8_t forester_plant = 2;
    bool forester_cut = false;
    bool machine_active = false;
    bool remove_pending = false;
    bool happiness_registered = false;
    // A building with this byte set does not count for immigration.
    std::uint8_t flag_byte = 0;
    // Set by a site action to have the next lives pass run the site's set-up
    // again.
    std::uint8_t reinit_mark = 0;
    friend bool operator==(const Site&, const Site&) = default;
};

// A message for the scene view. Kinds: 0 model shown, 1 model gone, 2 display
// value changed (flag 1 when it follows production progress).
struct ViewUpdate {
    std::uint8_t kind = 0;
    std::uint8_t flag = 0;
    float value = 0;
    EntityId entity = 0;
    friend bool operator==(const ViewUpdate&, const ViewUpdate&) = default;
};

// Production per building and year.
struct TrackerEntry {
    std::int32_t year = 0;
    std::vector<std::pair<std::uint64_t, std::int32_t>> this_year{};
    std::vector<std::pair<std::uint64_t, std::int32_t>> last_year{};
    friend bool operator==(const TrackerEntry&, const TrackerEntry&) = default;
};

// The visitors of a service building.
struct Attendance {
    std::optional<std::uint64_t> profession{};
    std::vector<CitizenIndex> visitors{};
    std::int32_t capacity = 15;
    friend bool operator==(const Attendance&, const Attendance&) = default;
};

}  // namespace hm::game

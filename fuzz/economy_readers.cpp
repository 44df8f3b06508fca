// Fuzzes every reader of the town economy descriptions. Each input runs
// through all of them as a whole resource; then its first byte picks one
// type, its second the root block's version, and the rest becomes that type's
// body, so the bodies are reached without guessing type ids. What parses is
// handed to the helpers that the simulation calls with description values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/farming.hpp"
#include "hm/formats/economy/floor.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/formats/economy/happiness.hpp"
#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/economy/trade.hpp"
#include "hm/testkit/crs_builder.hpp"

using namespace hm::formats;

namespace {

// Helper results end up here. Accesses to a volatile are observable behaviour, so the compiler has
// to keep the additions and the work that produces their values.
volatile std::int64_t g_sink = 0;

// Only the low bit is added. It is 0 or 1 even for a negative v (-1 & 1 is 1), so the sum creeps
// up by at most one per call and huge results cannot overflow it.
void sink(std::int64_t v) { g_sink = g_sink + (v & 1); }

// There is one overload per record type, and run picks it from the parser's result. The arguments
// come mainly from the record itself, so the helpers meet whatever numbers the input put there.
// The key here is the record's own, so the lookup asks for a parameter that was parsed.
void use(const CitizenDescription& d) {
    for (const auto& [key, value] : d.parameters) {
        sink(citizen_parameter_i32(d, key));
        // The comparison turns the float into a bool before the cast. Casting a NaN or an
        // out-of-range float straight to an integer would be undefined, while NaN > 0.0f is simply
        // false.
        sink(static_cast<std::int64_t>(citizen_parameter_f32(d, key) > 0.0f));
    }
}
void use(const Disease& d) { sink(months_to_micros(d.spread_period)); }
void use(const DiseaseDescription& d) {
    sink(blight_season_open(d, d.scatter_cells));
    sink(months_to_micros(d.onset_duration));
}
void use(const HappinessDescription& d) {
    // The two stock words are fields of the same record, so they vary with the input along with
    // the goods mask. The array is a named local because it has to live until the call below
    // returns.
    const std::array<std::uint32_t, 2> stock = {d.word_4, d.category};
    sink(happiness_grid_category(d));
    sink(happiness_source_active(&d, {static_cast<std::int32_t>(d.goods_mask), d.requires_goods, stock}));
}
void use(const AttendanceDescription& d) { sink(d.capacity); }
void use(const CemeteryDescription& d) { sink(d.tombstone_template.has_value()); }
void use(const TombstoneDescription& d) { sink(grave_lifetime_micros(d, 0.5f)); }
void use(const ImmigrationDescription& d) {
    // The record's own minimum goes back in as the town count, so the question is asked right at
    // the limit that the input chose.
    sink(immigration_season_open(d, d.min_town_count));
    sink(immigration_delay_micros(d, 0.25f));
    sink(raised_visitor_time(0, d.min_visitor_months));
}
void use(const NomadDescription& d) { sink(d.reference_b.has_value()); }
void use(const PopulationDescription& d) { sink(static_cast<std::int64_t>(d.label.size())); }
void use(const FloorDescription& d) { sink(d.active_on_placement); }
// The cast keeps the low 8 bits of the raise mask as the cell type: 0x1234 becomes 0x34.
void use(const TerraformDescription& d) { sink(cell_type_passes(d.lower_cell_mask, static_cast<std::uint8_t>(d.raise_cell_mask))); }
void use(const BuildDescription& d) { sink(static_cast<std::int64_t>(d.materials.size())); }
void use(const DestroyDescription& d) {
    sink(demolition_model_key(d));
    sink(demolition_stage_step(d, d.demolition_value));
}
void use(const ClearAreaDescription& d) { sink(clear_area_accepts(d, "Template/Tree.rsc:resource")); }
void use(const CreatePlacedDescription& d) {
    // The back() below needs at least one element, so this relies on placed_cell_masks returning a
    // mask when called with 64.
    const auto masks = placed_cell_masks(d, 64);
    sink(masks.back());
    // The conversion to unsigned comes before the remainder, so the index stays within 0 to 69. An
    // integer angle of -1 becomes 4294967295 and gives index 45. Indices 64 to 69 go past the 64
    // used above.
    sink(placed_cell_mask(d, static_cast<std::size_t>(static_cast<std::uint32_t>(d.free_cell_angle) % 70)));
    sink(placed_footprint_size(d, d.free_cell_angle).width);
}
void use(const CreateFencedDescription& d) {
    sink(fenced_size_accepted(d, d.min_width, d.min_height, d.max_width, d.max_height));
}
void use(const CreateBridgeDescription& d) {
    sink(bridge_width(d));
    sink(static_cast<std::int64_t>(bridge_part_index(d.half_width)));
}
void use(const CreateDragDescription& d) {
    sink(static_cast<std::int64_t>(drag_size_check(d, d.min_width, d.min_height, d.max_width, d.max_height)));
    sink(drag_turned(d.min_width, d.min_height, d.max_width, d.max_height));
}
void use(const CreateRoadDescription& d) { sink(d.road_kind); }
void use(const CreateRemovalDescription& d) { sink(removal_filter_accepts(d, "Template/Tree.rsc:resource")); }
void use(const Profession& d) { sink(d.list_order); }
void use(const WorkPlaceDescription& d) {
    // The list holds a single profession, so the lookup finds an index only if the record names
    // that one; has_value() takes either outcome without reading an absent index.
    const std::vector<std::string> list = {"Game\\Profession\\Profession.rsc:farmer"};
    sink(find_profession_index(list, d.profession).has_value());
}
void use(const WorkDescription& d) {
    sink(work_worker_limit(d, static_cast<std::int32_t>(d.info_value_1), static_cast<std::int32_t>(d.info_value_2)));
}
void use(const RadiusDescription& d) {
    // A 16 x 16 map; the radius and the dock's cell come from the data.
    const auto r = static_cast<std::int32_t>(d.radius);
    // Radius 0 gives column -3 and radius 22 gives 19, so the dock can lie off either side of the
    // 16-wide map while its row stays at 5.
    const std::int32_t cx = static_cast<std::int32_t>(d.radius % 23) - 3;
    // The product serves as the water cell mask, the place where the fishing overload passes
    // water_cell_mask. It makes the mask change with the radius, and unsigned overflow just wraps.
    sink(static_cast<std::int64_t>(fishing_factor(r, d.radius * 2654435761u, cx, 5, 16, 16,
                                                  [](std::int32_t x, std::int32_t y) {
                                                      // Inside the map this runs from 0 to 15 * 7 + 15 =
                                                      // 120, so it fits the byte; the cast would only cut
                                                      // values for cells far outside.
                                                      return static_cast<std::uint8_t>(x * 7 + y);
                                                  }) > 1.0f));
}
void use(const HuntDescription& d) {
    sink(hunt_interval_micros(d));
    sink(clamp_material_category(static_cast<std::int32_t>(d.material_category)));
}
void use(const FishingDescription& d) {
    // Here the dock stays at cell 8, 8 and the mask comes from the record. The category stands in
    // as the radius, and a value of 0x80000000 or more turns negative in the cast.
    sink(static_cast<std::int64_t>(fishing_factor(static_cast<std::int32_t>(d.material_category), d.water_cell_mask, 8,
                                                  8, 16, 16, [](std::int32_t x, std::int32_t) {
                                                      // The row is ignored, so cell types form columns
                                                      // numbered 0 to 15 across the map.
                                                      return static_cast<std::uint8_t>(x);
                                                  }) > 0.5f));
}
void use(const ForesterDescription& d) { sink(clamp_material_category(static_cast<std::int32_t>(d.material_category))); }
void use(const HerbalistDescription& d) { sink(static_cast<std::int64_t>(d.gather_templates.size())); }
void use(const QuarryDescription& d) { sink(static_cast<std::int64_t>(d.quarry_value_a > d.quarry_value_b)); }
void use(const CropFieldDescription& d) { sink(work_time_micros(d.work_time_scale, 2.0f)); }
void use(const OrchardDescription& d) {
    const OrchardGrid g = orchard_grid(&d, static_cast<std::int32_t>(d.material_category), 9);
    const std::int64_t n = orchard_tree_count(g);
    // The last tree has index n - 1, the far end of the grid. Without the check an empty grid
    // would ask for tree -1.
    if (n > 0) sink(orchard_tree_cell(g, 0, 0, n - 1).x);
    sink(work_time_micros(d.work_time_scale, static_cast<float>(d.tree_spacing_x)));
}
void use(const PastureDescription& d) { sink(clamp_material_category(static_cast<std::int32_t>(d.material_category))); }
void use(const LivestockDescription& d) {
    // The category is widened to 64 bits before the shift, so its high bits survive: 3 becomes
    // 6442450944. Together with a short interval this makes a very large amount of time to divide
    // into units.
    const LivestockYield y = livestock_yield(d.yield_interval, static_cast<std::int64_t>(d.material_category) << 31);
    sink(y.units);
    sink(y.timer);
}
void use(const RawMaterialDescription& d) {
    // Flags that name no category give an empty optional, which is passed on as -1.
    sink(material_category_of_flags(d.flags).value_or(-1));
    sink(goods_space(d.cell_stride, d.storage_units));
    sink(storage_fits(d.cell_stride, d.storage_units, static_cast<std::int32_t>(d.word_1),
                      static_cast<std::int32_t>(d.word_2)));
}
void use(const ValueDescription& d) { sink(d.value); }
void use(const StorageDescription& d) {
    // Both numbers come from one word, the second shifted down so that they differ: accepts of
    // 0x80 gives 128 and 1.
    sink(storage_capacity(&d, static_cast<std::int32_t>(d.accepts), static_cast<std::int32_t>(d.accepts >> 7)));
}
void use(const StorageLocationDescription& d) { sink(d.location_word); }
void use(const AutoPickupDescription& d) { sink(d.enabled); }
void use(const ResidenceDescription& d) { sink(residence_family_slots(d)); }
void use(const ConsumeProduceDescription& d) { sink(work_action_micros(d)); }
void use(const TradeDescription& d) {
    const std::int32_t value = static_cast<std::int32_t>(d.visitor_time);
    // A C++ remainder takes the sign of its dividend, so the merchant index runs from -3 to 1:
    // value 5 gives 1 and value -5 gives -3. Negative indices and ones past a short list therefore
    // both reach the helper, whose empty answer counts as 0.
    sink(merchant_price(d.merchants, value % 3 - 1, value, 0x40).value_or(0));
    sink(static_cast<std::int64_t>(visit_interval_index(d.visit_intervals, value).value_or(0)));
    for (const VisitInterval& v : d.visit_intervals) sink(visit_delay_micros(v, -1.0f));
    // front() is undefined on an empty vector, and a parsed record may hold no merchants.
    if (!d.merchants.empty()) {
        const std::array<TradeGoodView, 2> goods = {TradeGoodView{"Template/Fish.rsc:resource", 0x20},
                                                    TradeGoodView{"Template/Wood.rsc:resource", 0x400}};
        sink(static_cast<std::int64_t>(merchant_offered_goods(d.merchants.front(), goods).size()));
    }
    sink(raised_visitor_time(0, d.visitor_time));
}
void use(const MarketDescription& d) {
    for (const MarketPair& p : d.pairs) {
        // Each pair asks about its own key, so the lookup is made for keys that the market lists.
        sink(market_has_room(d, static_cast<std::int32_t>(p.key), static_cast<std::int32_t>(p.word)));
    }
}

// Taking the parser as a template argument gives parsers with different result types one common
// signature, which the table needs. A refused parse ends quietly. The use overloads must stay
// above this template: argument-dependent lookup searches the namespace of the record types, not
// this unnamed one, so a later overload would not be found.
template <auto Parse>
void run(Bytes bytes) {
    auto record = Parse(bytes);
    if (record) use(*record);
}

// The type string is what make_resource receives, and run is the matching parser. Nothing checks
// the pairing: a mismatch still compiles, and the second pass would then build a resource of one
// type for the parser of another.
struct Reader {
    const char* type;
    void (*run)(Bytes);
};

// The position in this table is what an input's first byte selects, so inserting or moving entries
// changes which type an existing corpus file reaches. A single byte can select at most 256
// entries.
constexpr std::array kReaders = {
    Reader{"CitizenDescription", run<parse_citizen_description>},
    Reader{"Disease", run<parse_disease>},
    Reader{"DiseaseDescription", run<parse_disease_description>},
    Reader{"HappinessDescription", run<parse_happiness_description>},
    Reader{"AttendanceDescription", run<parse_attendance_description>},
    Reader{"CemeteryDescription", run<parse_cemetery_description>},
    Reader{"TombstoneDescription", run<parse_tombstone_description>},
    Reader{"ImmigrationDescription", run<parse_immigration_description>},
    Reader{"NomadDescription", run<parse_nomad_description>},
    Reader{"PopulationDescription", run<parse_population_description>},
    Reader{"FloorDescription", run<parse_floor_description>},
    Reader{"TerraformDescription", run<parse_terraform_description>},
    Reader{"BuildDescription", run<parse_build_description>},
    Reader{"DestroyDescription", run<parse_destroy_description>},
    Reader{"ClearAreaDescription", run<parse_clear_area_description>},
    Reader{"CreatePlacedDescription", run<parse_create_placed_description>},
    Reader{"CreateFencedDescription", run<parse_create_fenced_description>},
    Reader{"CreateBridgeDescription", run<parse_create_bridge_description>},
    Reader{"CreateDragDescription", run<parse_create_drag_description>},
    Reader{"CreateRoadDescription", run<parse_create_road_description>},
    Reader{"CreateRemovalDescription", run<parse_create_removal_description>},
    Reader{"Profession", run<parse_profession>},
    Reader{"WorkPlaceDescription", run<parse_work_place_description>},
    Reader{"WorkDescription", run<parse_work_description>},
    Reader{"RadiusDescription", run<parse_radius_description>},
    Reader{"HuntDescription", run<parse_hunt_description>},
    Reader{"FishingDescription", run<parse_fishing_description>},
    Reader{"ForesterDescription", run<parse_forester_description>},
    Reader{"HerbalistDescription", run<parse_herbalist_description>},
    Reader{"QuarryDescription", run<parse_quarry_description>},
    Reader{"CropFieldDescription", run<parse_crop_field_description>},
    Reader{"OrchardDescription", run<parse_orchard_description>},
    Reader{"PastureDescription", run<parse_pasture_description>},
    Reader{"LivestockDescription", run<parse_livestock_description>},
    Reader{"RawMaterialDescription", run<parse_raw_material_description>},
    Reader{"ValueDescription", run<parse_value_description>},
    Reader{"StorageDescription", run<parse_storage_description>},
    Reader{"StorageLocationDescription", run<parse_storage_location_description>},
    Reader{"AutoPickupDescription", run<parse_auto_pickup_description>},
    Reader{"ResidenceDescription", run<parse_residence_description>},
    Reader{"ConsumeProduceDescription", run<parse_consume_produce_description>},
    Reader{"TradeDescription", run<parse_trade_description>},
    Reader{"MarketDescription", run<parse_market_description>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    // A refusal by one reader does not stop the loop, so the whole input is offered to the full
    // table.
    for (const Reader& reader : kReaders) reader.run(bytes);

    // Both selector bytes must exist before they are read and before subspan(2) is taken. An input
    // of exactly two bytes gives an empty body.
    if (size >= 2) {
        // With the 43 entries above, a first byte of 45 selects index 2, DiseaseDescription.
        const Reader& reader = kReaders[data[0] % kReaders.size()];
        static constexpr std::array<std::uint32_t, 3> kVersions = {0, 1, 0xFFFFFFFF};
        // A second byte of 5 gives index 2 and so the version 0xFFFFFFFF; 255 gives index 0 and
        // version 0.
        const std::uint32_t version = kVersions[data[1] % kVersions.size()];
        const auto wrapped = hm::testkit::make_resource(reader.type, version, [&](hm::testkit::CrsBuilder& b) {
            b.bytes(bytes.subspan(2));
        });
        // The reader gets a view of wrapped, which is why the built resource is kept in a named
        // local until the call returns.
        reader.run(wrapped);
    }
    return 0;
}

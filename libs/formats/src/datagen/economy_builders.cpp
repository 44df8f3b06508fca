/*
 * Turns in-memory descriptions into the field sequences of their resource bodies. For a
 * description type, description_type_name gives the resource's type name and
 * write_description_body appends the fields to a CrsBuilder; both are overloads chosen by the
 * argument's type. Fields carry no tags, so the order and width of the calls are the format, and
 * swapping two calls of the same type still compiles but changes the data. Bodies that name their
 * version parameter use it to leave out a trailing word for version 0.
 */
#include "hm/formats/datagen/economy_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

namespace {

// Writes the references alone, with no count before them. A caller whose list can vary in length
// has to write the count itself first, as the citizen body does.
void write_refs(CrsBuilder& b, const std::vector<std::optional<std::string>>& refs) {
    for (const auto& r : refs) b.ref(r);
}

// Overload for fixed arrays: N is part of the type, so the number of references is known without a
// count in the stream.
template <std::size_t N>
void write_refs(CrsBuilder& b, const std::array<std::optional<std::string>, N>& refs) {
    for (const auto& r : refs) b.ref(r);
}

// Version 0 of a body has no such word at all, not a zero in its place. The callers put it last,
// so a version 0 body is the newer one cut short.
void write_versioned(CrsBuilder& b, std::uint32_t version, std::uint32_t word) {
    if (version != 0) b.u32(word);
}

// Writes the slots of the half-open range from..to in layout order, one 32-bit value for each
// slot. Both bounds index kCitizenParameterLayout and are not checked here, so to must not exceed
// its size.
void write_citizen_slots(CrsBuilder& b, const CitizenDescription& d, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const CitizenParameterSlot& slot = kCitizenParameterLayout[i];
        const auto it = d.parameters.find(slot.key);
        if (it == d.parameters.end()) {
            // A parameter missing from the map still takes its place, or the slots after it would
            // shift. A zero word reads the same as the integer 0 and as 0.0f.
            b.u32(0);
        } else if (const float* f = std::get_if<0>(&it->second)) {
            // The alternative held by the variant decides the encoding; the layout entry supplies
            // only the key. A value stored as a float is therefore written as a float even if the
            // slot is read as an integer.
            b.f32(*f);
        } else {
            // std::get throws std::bad_variant_access if the variant does not hold alternative 1.
            b.i32(std::get<1>(it->second));
        }
    }
}

}  // namespace

// People.

std::string_view description_type_name(const CitizenDescription&) { return "CitizenDescription"; }
// The layout table is written in three runs, with the reference list after the first and the three
// single references after the second. Each run starts where the one before ended, so a slot is
// written exactly once as long as the two split constants ascend and stay within the table.
void write_description_body(CrsBuilder& b, const CitizenDescription& d, std::uint32_t) {
    write_citizen_slots(b, d, 0, kCitizenSlotsBeforeList);
    // write_refs adds no count, so it is written here; without it the end of the list could not be
    // told from the slots that follow.
    b.i32(static_cast<std::int32_t>(d.reference_list.size()));
    write_refs(b, d.reference_list);
    write_citizen_slots(b, d, kCitizenSlotsBeforeList, kCitizenSlotsBeforeReferences);
    b.ref(d.reference_a).ref(d.reference_b).ref(d.reference_c);
    write_citizen_slots(b, d, kCitizenSlotsBeforeReferences, kCitizenParameterLayout.size());
}

// The argument only selects the overload; its contents are not read.
std::string_view description_type_name(const Disease&) { return "Disease"; }
// word_3 is an integer word in the middle of a run of floats, so the run cannot be written or read
// as one float array.
void write_description_body(CrsBuilder& b, const Disease& d, std::uint32_t) {
    b.ref(d.linked_resource).str(d.label);
    b.f32(d.spread_period).f32(d.spread_chance).f32(d.spread_radius).u32(d.word_3).f32(d.outcome_divisor);
}

std::string_view description_type_name(const DiseaseDescription&) { return "DiseaseDescription"; }
// Nine single-word fields and no reference, string or list, so the body has the same size for
// every description.
void write_description_body(CrsBuilder& b, const DiseaseDescription& d, std::uint32_t) {
    b.i32(d.first_month).i32(d.last_month).f32(d.spread_years).f32(d.spread_years_alt).f32(d.spread_interval);
    b.f32(d.second_interval).f32(d.scatter_interval).f32(d.onset_duration).i32(d.scatter_cells);
}

std::string_view description_type_name(const HappinessDescription&) { return "HappinessDescription"; }
// goods_mask is written even when requires_goods is false, so the position of word_4 does not
// depend on the flags.
void write_description_body(CrsBuilder& b, const HappinessDescription& d, std::uint32_t) {
    b.u32(d.category).boolean(d.requires_workers).boolean(d.requires_goods).u32(d.goods_mask).u32(d.word_4);
}

std::string_view description_type_name(const AttendanceDescription&) { return "AttendanceDescription"; }
void write_description_body(CrsBuilder& b, const AttendanceDescription& d, std::uint32_t) { b.u32(d.capacity); }

std::string_view description_type_name(const CemeteryDescription&) { return "CemeteryDescription"; }
void write_description_body(CrsBuilder& b, const CemeteryDescription& d, std::uint32_t) { b.ref(d.tombstone_template); }

std::string_view description_type_name(const TombstoneDescription&) { return "TombstoneDescription"; }
void write_description_body(CrsBuilder& b, const TombstoneDescription& d, std::uint32_t) {
    b.f32(d.lifetime).f32(d.lifetime_spread);
}

std::string_view description_type_name(const ImmigrationDescription&) { return "ImmigrationDescription"; }
// The template list sits between the town count and the shares, so the fields after it have no
// fixed offset. In the last run min_visitor_risk is a float between integers.
void write_description_body(CrsBuilder& b, const ImmigrationDescription& d, std::uint32_t) {
    b.ref(d.immigrant_template).i32(d.min_town_count);
    b.refs(d.required_templates);
    b.f32(d.min_share).f32(d.max_share).f32(d.interval).f32(d.interval_spread);
    b.i32(d.first_month).i32(d.last_month).f32(d.min_visitor_risk).i32(d.min_visitor_months);
}

std::string_view description_type_name(const NomadDescription&) { return "NomadDescription"; }
// All three references are written even when empty; leaving one out would make the next be read in
// its place.
void write_description_body(CrsBuilder& b, const NomadDescription& d, std::uint32_t) {
    b.ref(d.reference_a).ref(d.reference_b).ref(d.reference_c);
}

std::string_view description_type_name(const PopulationDescription&) { return "PopulationDescription"; }
// The flags split the words into a run of four and a run of three: words 0 to 3, flag_a, words 4
// to 6, flag_b. Grouping the words or the flags together would change the layout.
void write_description_body(CrsBuilder& b, const PopulationDescription& d, std::uint32_t) {
    b.u32(d.word_0).u32(d.word_1).u32(d.word_2).u32(d.word_3).boolean(d.flag_a);
    b.u32(d.word_4).u32(d.word_5).u32(d.word_6).boolean(d.flag_b);
    b.ref(d.animal_template).str(d.label);
}

// Tools.

std::string_view description_type_name(const FloorDescription&) { return "FloorDescription"; }
void write_description_body(CrsBuilder& b, const FloorDescription& d, std::uint32_t) {
    b.ref(d.floor_mesh).boolean(d.active_on_placement);
}

std::string_view description_type_name(const TerraformDescription&) { return "TerraformDescription"; }
// Each points reference is followed directly by its own cell mask, first the pair for lowering,
// then the pair for raising.
void write_description_body(CrsBuilder& b, const TerraformDescription& d, std::uint32_t) {
    b.ref(d.lower_points).u32(d.lower_cell_mask).ref(d.raise_points).u32(d.raise_cell_mask);
}

std::string_view description_type_name(const BuildDescription&) { return "BuildDescription"; }
void write_description_body(CrsBuilder& b, const BuildDescription& d, std::uint32_t) {
    // The count comes before the material here, whereas a recipe input further down writes its
    // good before the amount.
    b.list(d.materials, [](CrsBuilder& c, const BuildMaterial& m) { c.u32(m.count).ref(m.material); });
    b.u32(d.work).boolean(d.build_multiple);
}

std::string_view description_type_name(const DestroyDescription&) { return "DestroyDescription"; }
void write_description_body(CrsBuilder& b, const DestroyDescription& d, std::uint32_t) {
    b.ref(d.replacement).i32(d.demolition_model).i32(d.demolition_value).i32(d.lowest_stage);
}

std::string_view description_type_name(const ClearAreaDescription&) { return "ClearAreaDescription"; }
// Six booleans in a row: the compiler cannot notice two of them changing places, so compare the
// order with the reader's when touching this.
void write_description_body(CrsBuilder& b, const ClearAreaDescription& d, std::uint32_t) {
    b.ref(d.filter).boolean(d.clear_resources).boolean(d.clear_cells).boolean(d.clear_piles);
    b.boolean(d.keep_priority).boolean(d.seed_area).boolean(d.remove_standing).u32(d.clear_parameter);
}

std::string_view description_type_name(const CreatePlacedDescription&) { return "CreatePlacedDescription"; }
// The single mask and the mask list are separate fields. Both are written, whether or not the list
// is empty, and neither is derived from the other.
void write_description_body(CrsBuilder& b, const CreatePlacedDescription& d, std::uint32_t) {
    b.u32(d.mask).list(d.masks, [](CrsBuilder& c, std::uint32_t m) { c.u32(m); });
    b.str(d.mask_chars).i32(d.width).i32(d.height).i32(d.free_cell_angle).ref(d.placed_reference);
}

std::string_view description_type_name(const CreateFencedDescription&) { return "CreateFencedDescription"; }
// No count is written for fence_parts here, so the number of parts is not recorded in the stream.
// The size limits go out with the maxima first, then the minima.
void write_description_body(CrsBuilder& b, const CreateFencedDescription& d, std::uint32_t) {
    b.u32(d.cell_mask);
    write_refs(b, d.fence_parts);
    b.i32(d.max_width).i32(d.max_height).i32(d.min_width).i32(d.min_height).boolean(d.centred).ref(d.replaces);
}

std::string_view description_type_name(const CreateBridgeDescription&) { return "CreateBridgeDescription"; }
// The five masks go out in the order bank, extra bank, end, span, side. bridge_parts closes the
// body without a count from this function.
void write_description_body(CrsBuilder& b, const CreateBridgeDescription& d, std::uint32_t) {
    b.u32(d.bank_cell_mask).u32(d.extra_bank_mask).u32(d.end_cell_mask).u32(d.span_cell_mask).u32(d.side_cell_mask);
    b.i32(d.half_width);
    write_refs(b, d.bridge_parts);
}

std::string_view description_type_name(const CreateDragDescription&) { return "CreateDragDescription"; }
// Uses the same order of mask and limits as the fenced variant, but with no parts between them and
// allow_occupied in place of centred.
void write_description_body(CrsBuilder& b, const CreateDragDescription& d, std::uint32_t) {
    b.u32(d.cell_mask).i32(d.max_width).i32(d.max_height).i32(d.min_width).i32(d.min_height);
    b.boolean(d.allow_occupied).ref(d.replaces);
}

std::string_view description_type_name(const CreateRoadDescription&) { return "CreateRoadDescription"; }
void write_description_body(CrsBuilder& b, const CreateRoadDescription& d, std::uint32_t) {
    // road_kind is a single byte, not a word, so the reference behind it starts one byte into the
    // body.
    b.u8(d.road_kind).ref(d.material);
}

std::string_view description_type_name(const CreateRemovalDescription&) { return "CreateRemovalDescription"; }
void write_description_body(CrsBuilder& b, const CreateRemovalDescription& d, std::uint32_t) {
    b.boolean(d.mark_resources);
    // An empty name is written as an absent reference, which reads back as empty.
    b.list(d.resource_filter, [](CrsBuilder& c, const std::string& name) {
        // The explicit std::optional gives both arms of the conditional a common type, as
        // std::nullopt converts to it but not to a plain string.
        c.ref(name.empty() ? std::nullopt : std::optional<std::string>(name));
    });
    // The four flags belong after the marker; clear_resources-style flags are not grouped with
    // mark_resources, which opens the body ahead of the filter list.
    b.ref(d.marker).boolean(d.clear_roads).boolean(d.demolish).boolean(d.cancel).boolean(d.cancel_jobs);
}

// Work.

std::string_view description_type_name(const Profession&) { return "Profession"; }
// The string table comes before the image here, while RawMaterialDescription writes the image
// first, so the two openings cannot share code.
void write_description_body(CrsBuilder& b, const Profession& d, std::uint32_t) {
    b.ref(d.string_table).ref(d.image).str(d.name).str(d.tooltip).str(d.death_text).i32(d.list_order);
    b.boolean(d.works_anywhere).boolean(d.immune_at_work);
    b.u32(d.carried_value_1).u32(d.carried_value_2).u32(d.carry_capacity).boolean(d.listed);
}

std::string_view description_type_name(const WorkPlaceDescription&) { return "WorkPlaceDescription"; }
void write_description_body(CrsBuilder& b, const WorkPlaceDescription& d, std::uint32_t) {
    b.ref(d.profession).ref(d.second_reference);
}

std::string_view description_type_name(const WorkDescription&) { return "WorkDescription"; }
// reference_area is written even when has_reference_area is false, which keeps info_flag at a
// fixed place.
void write_description_body(CrsBuilder& b, const WorkDescription& d, std::uint32_t) {
    b.u32(d.worker_count).u32(d.info_value_1).u32(d.info_value_2).boolean(d.has_reference_area);
    b.u32(d.reference_area).boolean(d.info_flag);
}

std::string_view description_type_name(const RadiusDescription&) { return "RadiusDescription"; }
void write_description_body(CrsBuilder& b, const RadiusDescription& d, std::uint32_t) { b.u32(d.radius).ref(d.decal); }

std::string_view description_type_name(const HuntDescription&) { return "HuntDescription"; }
// Version 0 is the interval alone, one word; any other version adds the material category as a
// second word.
void write_description_body(CrsBuilder& b, const HuntDescription& d, std::uint32_t version) {
    b.f32(d.hunt_interval);
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const FishingDescription&) { return "FishingDescription"; }
void write_description_body(CrsBuilder& b, const FishingDescription& d, std::uint32_t version) {
    b.ref(d.catch_template).u32(d.water_cell_mask);
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const ForesterDescription&) { return "ForesterDescription"; }
void write_description_body(CrsBuilder& b, const ForesterDescription& d, std::uint32_t version) {
    b.ref(d.plant_template);
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const HerbalistDescription&) { return "HerbalistDescription"; }
// The material category is unconditional here, unlike in the neighbouring bodies that go through
// write_versioned, so the version parameter stays unnamed.
void write_description_body(CrsBuilder& b, const HerbalistDescription& d, std::uint32_t) {
    b.refs(d.gather_templates).u32(d.material_category);
}

std::string_view description_type_name(const QuarryDescription&) { return "QuarryDescription"; }
void write_description_body(CrsBuilder& b, const QuarryDescription& d, std::uint32_t) {
    b.f32(d.quarry_value_a).f32(d.quarry_value_b).ref(d.quarry_template);
}

std::string_view description_type_name(const CropFieldDescription&) { return "CropFieldDescription"; }
void write_description_body(CrsBuilder& b, const CropFieldDescription& d, std::uint32_t version) {
    b.f32(d.work_time_scale);
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const OrchardDescription&) { return "OrchardDescription"; }
// The spacings are integer words and the time scale a float; only the category behind them depends
// on the version.
void write_description_body(CrsBuilder& b, const OrchardDescription& d, std::uint32_t version) {
    b.u32(d.tree_spacing_x).u32(d.tree_spacing_y).f32(d.work_time_scale);
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const PastureDescription&) { return "PastureDescription"; }
// With version 0 nothing is written, so the body is empty; otherwise it is one word.
void write_description_body(CrsBuilder& b, const PastureDescription& d, std::uint32_t version) {
    write_versioned(b, version, d.material_category);
}

std::string_view description_type_name(const LivestockDescription&) { return "LivestockDescription"; }
void write_description_body(CrsBuilder& b, const LivestockDescription& d, std::uint32_t version) {
    b.ref(d.animal_template).f32(d.yield_interval);
    write_versioned(b, version, d.material_category);
}

// Goods.

std::string_view description_type_name(const RawMaterialDescription&) { return "RawMaterialDescription"; }
void write_description_body(CrsBuilder& b, const RawMaterialDescription& d, std::uint32_t) {
    b.ref(d.image).ref(d.string_table).str(d.name).str(d.icon);
    b.u32(d.word_1).u32(d.word_2).i32(d.storage_units).i32(d.cell_stride).u32(d.flags).f32(d.word_6).u32(d.word_7);
    b.boolean(d.preferred);
}

std::string_view description_type_name(const ValueDescription&) { return "ValueDescription"; }
// Here the icon string stands between the image and the string table, unlike in
// RawMaterialDescription, where both references come before both strings.
void write_description_body(CrsBuilder& b, const ValueDescription& d, std::uint32_t) {
    b.ref(d.image).str(d.icon).ref(d.string_table).str(d.name).i32(d.value).u32(d.word_2).u32(d.word_3);
}

std::string_view description_type_name(const StorageDescription&) { return "StorageDescription"; }
// The entry list closes the body, and an entry is its word followed by its reference.
void write_description_body(CrsBuilder& b, const StorageDescription& d, std::uint32_t) {
    b.u32(d.accepts).boolean(d.capacity_per_extent).boolean(d.flag_2).i32(d.capacity);
    b.list(d.entries, [](CrsBuilder& c, const WordReference& e) { c.u32(e.word).ref(e.reference); });
}

std::string_view description_type_name(const StorageLocationDescription&) { return "StorageLocationDescription"; }
void write_description_body(CrsBuilder& b, const StorageLocationDescription& d, std::uint32_t) {
    b.u32(d.location_word);
}

std::string_view description_type_name(const AutoPickupDescription&) { return "AutoPickupDescription"; }
void write_description_body(CrsBuilder& b, const AutoPickupDescription& d, std::uint32_t) { b.boolean(d.enabled); }

std::string_view description_type_name(const ResidenceDescription&) { return "ResidenceDescription"; }
void write_description_body(CrsBuilder& b, const ResidenceDescription& d, std::uint32_t) {
    b.i32(d.family_slots).u32(d.word_2).f32(d.word_3).f32(d.word_4);
}

std::string_view description_type_name(const ConsumeProduceDescription&) { return "ConsumeProduceDescription"; }
// A recipe list whose entries hold lists of their own: for each recipe the inputs, then the output
// with its amount, then the name. work_seconds is the one float in the run of integers at the end.
void write_description_body(CrsBuilder& b, const ConsumeProduceDescription& d, std::uint32_t) {
    b.ref(d.string_table);
    b.list(d.recipes, [](CrsBuilder& c, const Recipe& recipe) {
        c.list(recipe.inputs, [](CrsBuilder& e, const RecipeInput& in) { e.ref(in.good).u32(in.amount); });
        c.ref(recipe.output).u32(recipe.output_amount).str(recipe.name);
    });
    b.i32(d.cycle_cost).u32(d.word_2).u32(d.word_3).u32(d.word_4).f32(d.work_seconds).i32(d.cycle_length);
    b.u32(d.word_7);
}

std::string_view description_type_name(const TradeDescription&) { return "TradeDescription"; }
// Four lists at the top level's two depths of nesting share one stream, so each lambda must write
// through the builder it is given and finish its entry before returning.
void write_description_body(CrsBuilder& b, const TradeDescription& d, std::uint32_t) {
    b.ref(d.trader);
    b.list(d.merchants, [](CrsBuilder& c, const MerchantKind& m) {
        // goods and goods_words are written as two separate lists; nothing here checks that they
        // have the same length.
        c.ref(m.string_table).str(m.name).refs(m.goods);
        c.list(m.goods_words, [](CrsBuilder& e, std::uint32_t w) { e.u32(w); });
        c.u32(m.word_1).u32(m.offered).u32(m.full_price).u32(m.reduced_price);
    });
    // An interval is a signed threshold, two floats, then two unsigned words, five words in all.
    b.list(d.visit_intervals, [](CrsBuilder& c, const VisitInterval& v) {
        c.i32(v.threshold).f32(v.delay).f32(v.delay_tolerance).u32(v.word_4).u32(v.word_5);
    });
    b.ref(d.reference_2).ref(d.reference_3);
    b.list(d.notes, [](CrsBuilder& c, const TradeNote& n) { c.u32(n.word).str(n.first).str(n.second); });
    b.f32(d.visitor_risk).i32(d.visitor_time);
}

std::string_view description_type_name(const MarketDescription&) { return "MarketDescription"; }
// The fill limit is a float ahead of the list; pairs keep their order, and a repeated key is
// written again.
void write_description_body(CrsBuilder& b, const MarketDescription& d, std::uint32_t) {
    b.f32(d.fill_limit);
    b.list(d.pairs, [](CrsBuilder& c, const MarketPair& p) { c.u32(p.key).u32(p.word); });
}

}  // namespace hm::datagen

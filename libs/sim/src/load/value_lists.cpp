// Plain value lists of saved components.
#include "hm/sim/load/value_lists.hpp"

#include "hm/sim/load/resource_refs.hpp"

namespace hm::sim {

namespace {

// Turns the item lists of a save into plain vectors for the load passes, with one reader per kind
// of list. Two helpers decide what becomes of an item that cannot be read: per_item keeps a result
// for every item, so positions still match the save, while filtered leaves the item out and the
// later results move up. Where a reader looks into the variant itself, it asks for one exact type
// and converts nothing, so a value stored as another type counts as absent.
std::optional<game::Vec3> point_of(const formats::SaveValue* v) {
    const auto* p = v != nullptr ? std::get_if<std::vector<float>>(v) : nullptr;
    if (p == nullptr || p->size() != 3) return std::nullopt;
    return game::Vec3{(*p)[0], (*p)[1], (*p)[2]};
}

// The result has the length and order of the items, so out[i] comes from items[i]. load_water
// depends on this when it indexes the result of read_well_squares by square number.
template <class Read>
auto per_item(SavedItems items, Read&& read) {
    std::vector<std::invoke_result_t<Read&, const formats::Fields&>> out;
    out.reserve(items.size());
    for (const formats::Fields& item : items) out.push_back(read(item));
    return out;
}

// The result can be shorter than the input: of three items with an unreadable middle one, the
// third lands at index 1. Don't use a position in it to find the saved item again.
template <class Read>
auto filtered(SavedItems items, Read&& read) {
    std::vector<typename std::invoke_result_t<Read&, const formats::Fields&>::value_type> out;
    for (const formats::Fields& item : items)
        if (auto v = read(item)) out.push_back(std::move(*v));
    return out;
}

}  // namespace

std::vector<game::Micros> read_spawn_timers(SavedItems items) {
    return filtered(items, [](const formats::Fields& item) -> std::optional<game::Micros> {
        const formats::SaveValue* v = first_field(item, "timer");
        const auto* t = v != nullptr ? std::get_if<std::int64_t>(v) : nullptr;
        // The test is on the pointer and not on the number, so a saved timer of 0 is kept.
        if (t == nullptr) return std::nullopt;
        return *t;
    });
}

std::vector<game::Vec3> route_point_list(SavedItems items) {
    return filtered(items, [](const formats::Fields& item) { return point_of(formats::fields_find_path(item, "point")); });
}

std::vector<game::Vec3> terraform_point_list(SavedItems items) {
    return filtered(items, [](const formats::Fields& item) { return point_of(first_field(item, "point")); });
}

std::vector<std::uint8_t> done_flag_list(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) -> std::uint8_t {
        return read_bool_field(item, "done").value_or(false) ? 1 : 0;
    });
}

std::vector<std::uint8_t> state_list(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) {
        // Going through an unsigned type before the mask keeps the low byte whatever the sign: -1
        // gives 255 and 256 gives 0.
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(read_int_field(item, "state")) & 0xFFu);
    });
}

std::vector<std::int32_t> value_list(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) { return read_int_field(item, "value"); });
}

std::vector<std::int8_t> page_list(SavedItems items) {
    return filtered(items, [](const formats::Fields& item) -> std::optional<std::int8_t> {
        const formats::SaveValue* v = first_field(item, "page");
        const auto* p = v != nullptr ? std::get_if<std::int8_t>(v) : nullptr;
        if (p == nullptr) return std::nullopt;
        return *p;
    });
}

std::vector<std::pair<std::int32_t, std::int32_t>> read_water_sources(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) {
        return std::pair{read_int_field(item, "a"), read_int_field(item, "b")};
    });
}

std::vector<std::array<std::int32_t, 3>> read_population_cells(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) {
        return std::array{read_int_field(item, "a"), read_int_field(item, "b"), read_int_field(item, "c")};
    });
}

std::vector<std::array<std::int32_t, 3>> read_trade_orders(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) {
        return std::array{read_int_field(item, "value_0"), read_int_field(item, "value_4"),
                          read_int_field(item, "value_8")};
    });
}

std::vector<std::vector<std::uint32_t>> read_well_squares(SavedItems items) {
    return per_item(items, [](const formats::Fields& item) {
        const formats::SaveValue* v = first_field(item, "values");
        const auto* ids = v != nullptr ? std::get_if<std::vector<std::uint32_t>>(v) : nullptr;
        // A square without a readable list becomes an empty one instead of vanishing, which keeps
        // the later squares at their own numbers.
        return ids != nullptr ? *ids : std::vector<std::uint32_t>{};
    });
}

std::vector<MerchantEntry> read_merchants(SavedItems items, const LoadedSave& save, const LoadInterning& interning) {
    return per_item(items, [&](const formats::Fields& item) {
        MerchantEntry e;
        const formats::SaveValue* name = first_field(item, "name");
        if (const auto* s = name != nullptr ? std::get_if<std::string>(name) : nullptr) e.name = *s;
        e.materials = material_kind_refs(u32s_at(item, "materials"), save, interning);
        e.value_18 = read_int_field(item, "value_18");
        return e;
    });
}

// The map is walked in key order and the cells in stored order, so the same sites give the same
// list. Sites without a crop field and cells without a plant add nothing.
std::vector<game::EntityId> collect_crop_plants(const std::map<game::EntityId, game::Site>& sites) {
    std::vector<game::EntityId> out;
    for (const auto& [id, site] : sites) {
        if (!site.crop_field) continue;
        for (const game::CropFieldCell& cell : site.crop_field->cells)
            if (cell.plant) out.push_back(*cell.plant);
    }
    return out;
}

}  // namespace hm::sim

// Collectors that run an item reader over a saved list, the goods-list reader
// of the saved actions, and small conversions that the loader and the saver
// share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hm/formats/world/entity.hpp"
#include "hm/sim/base/save_values.hpp"

namespace hm::sim {

// The records that `reader` (Fields -> optional record) yields for the items
// of a List value, in item order; a missing value or another kind gives none.
template <class Reader>
auto collect_items(const formats::SaveValue* list, Reader&& reader) {
    using Record = typename std::invoke_result_t<Reader&, const formats::Fields&>::value_type;
    std::vector<Record> out;
    const auto* items = list != nullptr ? std::get_if<formats::SaveList>(list) : nullptr;
    if (items == nullptr) return out;
    for (const formats::Fields& item : items->items)
        if (auto record = reader(item)) out.push_back(std::move(*record));
    return out;
}

struct GoodsItem {
    std::uint64_t material = 0;  // raw-material index
    std::uint32_t count = 0;
    bool operator==(const GoodsItem&) const = default;
};

// Each item's `material` must be an Ext naming a resource of the save whose
// raw material `intern` (resource name -> optional raw-material index) knows;
// one that does not fails the whole list. `count` is read as an integer.
template <class Intern>
std::optional<std::vector<GoodsItem>> read_goods_list(std::span<const formats::Fields> items, const LoadedSave& save,
                                                      Intern&& intern) {
    std::vector<GoodsItem> out;
    for (const formats::Fields& item : items) {
        const formats::SaveValue* v = formats::fields_find_path(item, "material");
        const auto* ext = v != nullptr ? std::get_if<formats::SaveExt>(v) : nullptr;
        if (ext == nullptr) return std::nullopt;
        const auto name = save.references.find(ext->id);
        if (name == save.references.end()) return std::nullopt;
        const std::optional<std::uint64_t> material = intern(std::string_view(name->second));
        if (!material) return std::nullopt;
        out.push_back(GoodsItem{*material, static_cast<std::uint32_t>(formats::fields_read_int(item, "count"))});
    }
    return out;
}

// (id, start + k) for every present entry k.
std::vector<std::pair<std::uint32_t, std::uint64_t>> set_slot_positions(
    std::span<const std::optional<std::uint32_t>> ids, std::uint64_t start);

// The value stored last in each "use" interaction entry of an entity
// description, in order.
std::vector<std::uint32_t> use_entry_values(std::span<const formats::NamedPoint> entries);

}  // namespace hm::sim

// Item readers and collectors of saved lists.
#include "hm/sim/load/items.hpp"

#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/resource_refs.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// Says whether a saved name is turned into its key form by resource_path_key before it is
// interned, or is looked up exactly as saved.
enum class NameForm : bool { Key, AsStored };

// Goes from the field to the resource name and from there to the material index. A field that
// names no resource and a name the interning lacks both give none, so callers cannot tell the two
// apart.
std::optional<std::uint64_t> material_at(const Fields& item, std::string_view path, const LoadedSave& save,
                                         const LoadInterning& interning, NameForm form) {
    const std::string* name = read_text_field(save, item, path);
    if (name == nullptr) return std::nullopt;
    if (form == NameForm::AsStored) return intern_raw_material(interning, *name);
    return intern_raw_material(interning, resource_path_key(*name));
}

// An item whose material does not resolve is given up whole, its count and reserved amount with
// it.
std::optional<game::InventoryItem> stored(const Fields& item, const LoadedSave& save, const LoadInterning& interning,
                                          NameForm form) {
    const auto material = material_at(item, "material", save, interning, form);
    if (!material) return std::nullopt;
    return game::InventoryItem{*material, read_int_field(item, "count"), read_int_field(item, "reserved")};
}

// The two keys name the fields to read, so the readers below share one rule while their lists name
// the fields differently. The material name is always looked up in key form.
std::optional<game::MaterialAmount> amount(const Fields& item, std::string_view material_key,
                                           std::string_view amount_key, const LoadedSave& save,
                                           const LoadInterning& interning) {
    const auto material = material_at(item, material_key, save, interning, NameForm::Key);
    if (!material) return std::nullopt;
    return game::MaterialAmount{*material, read_int_field(item, amount_key)};
}

// An I64 in the item's own first field of that name, else 0.
game::Micros first_time(const Fields& item, std::string_view name) {
    const SaveValue* v = first_field(item, name);
    const auto* t = v != nullptr ? std::get_if<std::int64_t>(v) : nullptr;
    return t != nullptr ? *t : 0;
}

}  // namespace

// The reader for lists whose material names need the key form; stored_item_exact is its twin for
// names interned as saved. Choosing the wrong one can make materials fail to resolve, and the
// items then vanish without an error.
std::optional<game::InventoryItem> stored_item(const Fields& item, const LoadedSave& save,
                                               const LoadInterning& interning) {
    return stored(item, save, interning, NameForm::Key);
}

std::optional<game::InventoryItem> stored_item_exact(const Fields& item, const LoadedSave& save,
                                                     const LoadInterning& interning) {
    return stored(item, save, interning, NameForm::AsStored);
}

// Differs from the next two readers only in the fields it reads: "material" with "count" here,
// then "material" with "amount", then "description" with "count". The choice must match how the
// list was saved.
std::optional<game::MaterialAmount> material_count_item(const Fields& item, const LoadedSave& save,
                                                        const LoadInterning& interning) {
    return amount(item, "material", "count", save, interning);
}

std::optional<game::MaterialAmount> material_amount_item(const Fields& item, const LoadedSave& save,
                                                         const LoadInterning& interning) {
    return amount(item, "material", "amount", save, interning);
}

std::optional<game::MaterialAmount> description_count_item(const Fields& item, const LoadedSave& save,
                                                           const LoadInterning& interning) {
    return amount(item, "description", "count", save, interning);
}

// Holds the position of a material kind, not a material index, so its first number must not be
// mixed with those of the other item readers. The name is handed on as saved, without
// resource_path_key.
std::optional<TradeStockItem> trade_stock_item(const Fields& item, const LoadedSave& save,
                                               const LoadInterning& interning) {
    const std::string* name = read_text_field(save, item, "material");
    if (name == nullptr) return std::nullopt;
    const auto kind = material_kind_position(interning, *name);
    if (!kind) return std::nullopt;
    return TradeStockItem{*kind, read_int_field(item, "value_4"), read_int_field(item, "value_8")};
}

// The citizen decides whether there is an item at all; the key is read only after the citizen
// resolves.
std::optional<std::pair<std::int32_t, game::CitizenIndex>> keyed_citizen_item(const Fields& item,
                                                                              const CitizenIdMap& citizens) {
    const auto citizen = citizen_at_path(item, citizens, "citizen");
    if (!citizen) return std::nullopt;
    return std::pair{read_int_field(item, "key"), *citizen};
}

// Both ends must resolve. The entity is looked up directly, so a reference to one of its
// components gives no item.
std::optional<std::pair<game::EntityId, game::CitizenIndex>> entity_citizen_item(const Fields& item,
                                                                                const EntityIdMap& entities,
                                                                                const CitizenIdMap& citizens) {
    const auto entity = read_entity_field(item, entities, "entity");
    if (!entity) return std::nullopt;
    const auto citizen = citizen_at_path(item, citizens, "citizen");
    if (!citizen) return std::nullopt;
    return std::pair{*entity, *citizen};
}

// An order needs both its citizen and its material; if either is unknown, the whole order is
// dropped, since a count alone says nothing.
std::optional<CitizenOrder> citizen_order_item(const Fields& item, const LoadedSave& save,
                                               const CitizenIdMap& citizens, const LoadInterning& interning) {
    const auto citizen = citizen_at_path(item, citizens, "citizen");
    if (!citizen) return std::nullopt;
    const auto material = material_at(item, "description", save, interning, NameForm::Key);
    if (!material) return std::nullopt;
    return CitizenOrder{*citizen, *material, read_int_field(item, "count")};
}

std::optional<std::pair<game::CitizenIndex, std::vector<game::MaterialAmount>>> citizen_items_item(
    const Fields& item, const LoadedSave& save, const CitizenIdMap& citizens, const LoadInterning& interning) {
    const auto citizen = citizen_at_path(item, citizens, "citizen");
    if (!citizen) return std::nullopt;
    // Goods that do not resolve are left out one by one. A citizen whose goods are all unknown
    // still gives an entry, with an empty list.
    return std::pair{*citizen, collect(read_list_field(item, "items"), [&](const Fields& goods) {
                         return description_count_item(goods, save, interning);
                     })};
}

std::optional<game::AnimationLayer> clip_state_item(const Fields& item) {
    const SaveValue* clip_value = formats::fields_find_path(item, "clip");
    const auto clip = clip_value != nullptr ? formats::read_int_value(*clip_value) : std::nullopt;
    // A layer without a clip, or with a negative one, is dropped. The test also has to come before
    // the cast to unsigned below.
    if (!clip || *clip < 0) return std::nullopt;
    game::AnimationLayer layer;
    layer.clip = static_cast<std::uint64_t>(*clip);
    layer.elapsed = first_time(item, "elapsed");
    // Previous starts equal to elapsed and the last step at 0, so that no leftover step from
    // before the save shows up between the two.
    layer.previous = layer.elapsed;
    layer.last_step = 0;
    if (const SaveValue* v = formats::fields_find_path(item, "instance")) {
        // A layer is shared only when an instance of 0 or more was saved. A missing or negative
        // number leaves both fields at their defaults.
        if (const auto instance = formats::read_int_value(*v); instance && *instance >= 0) {
            layer.shared = true;
            layer.instance = static_cast<std::uint32_t>(*instance);
        }
    }
    layer.speed = formats::fields_read_f32(item, "speed", 1.0f);
    layer.blend = first_time(item, "blend");
    layer.left = first_time(item, "left");
    const SaveValue* started = first_field(item, "started");
    // Only a real bool counts here. Unlike flag_value, an 8-bit integer of 1 reads as not started.
    const auto* b = started != nullptr ? std::get_if<bool>(started) : nullptr;
    layer.started = b != nullptr && *b;
    return layer;
}

// Reads animal.x, animal.y, animal.w and animal.h in that order, so the result is indexed 0 to 3
// as x, y, w, h.
std::array<std::uint16_t, 4> read_home_rect(const Fields& fields) {
    std::array<std::uint16_t, 4> out{};
    const char* names[4] = {"x", "y", "w", "h"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string path = std::string("animal.") + names[i];
        // Keeps the low 16 bits and does not clamp: 65537 becomes 1 and -1 becomes 65535.
        out[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(read_int_field(fields, path)) & 0xFFFFu);
    }
    return out;
}

// Like the collectors below, runs one item reader over a saved list. Items the reader refuses give
// no entry, so positions in the result need not match positions in the saved list.
std::vector<game::InventoryItem> read_storage_items(SavedItems items, const LoadedSave& save,
                                                      const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return stored_item(item, save, interning); });
}

// For lists whose names are interned as saved; otherwise the same as read_storage_items.
std::vector<game::InventoryItem> collect_stored_goods_exact(SavedItems items, const LoadedSave& save,
                                                            const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return stored_item_exact(item, save, interning); });
}

std::vector<game::MaterialAmount> read_material_amounts(SavedItems items, const LoadedSave& save,
                                                        const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return material_amount_item(item, save, interning); });
}

// The entries carry kind positions from trade_stock_item, not material indexes.
std::vector<TradeStockItem> read_trade_stock(SavedItems items, const LoadedSave& save,
                                                const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return trade_stock_item(item, save, interning); });
}

// Needs neither the save nor the interning, because a clip is stored as a plain number and not as
// a reference.
std::vector<game::AnimationLayer> read_animations(SavedItems items) {
    return collect(items, [](const Fields& item) { return clip_state_item(item); });
}

// Returns the same type as read_material_amounts but reads each number from "count" instead of
// "amount", so the two cannot be swapped.
std::vector<game::MaterialAmount> read_trade_requests(SavedItems items, const LoadedSave& save,
                                                          const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return material_count_item(item, save, interning); });
}

// A citizen listed twice gives two pairs. load_jobs puts them into a map with insert_or_assign,
// where the later one replaces the earlier.
std::vector<std::pair<game::CitizenIndex, std::vector<game::MaterialAmount>>> collect_citizen_goods(
    SavedItems items, const LoadedSave& save, const CitizenIdMap& citizens, const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return citizen_items_item(item, save, citizens, interning); });
}

// As with the goods, repeated citizens are kept here and settled by the caller.
std::vector<CitizenOrder> collect_citizen_descriptions(SavedItems items, const LoadedSave& save,
                                                       const CitizenIdMap& citizens, const LoadInterning& interning) {
    return collect(items, [&](const Fields& item) { return citizen_order_item(item, save, citizens, interning); });
}

std::vector<std::pair<game::EntityId, game::CitizenIndex>> collect_entity_citizens(SavedItems items,
                                                                                  const EntityIdMap& entities,
                                                                                  const CitizenIdMap& citizens) {
    return collect(items, [&](const Fields& item) { return entity_citizen_item(item, entities, citizens); });
}

// Returns the pairs as a plain list; JobLoad::keyed turns them into a map ordered by key.
std::vector<std::pair<std::int32_t, game::CitizenIndex>> collect_keyed_citizens(SavedItems items,
                                                                               const CitizenIdMap& citizens) {
    return collect(items, [&](const Fields& item) { return keyed_citizen_item(item, citizens); });
}

}  // namespace hm::sim

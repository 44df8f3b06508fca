// Readers of saved entity records that the town loader shares: which component
// object of an entity has a type name (with an index built once per save),
// citizen references, the position of a value in a list, and the save's
// preview image.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/sim/base/save_values.hpp"

namespace hm::sim {

// The component objects that an `entity.components` list references, in list
// order; elements that name no object of the save are skipped.
std::vector<const formats::SavedObject*> resolve_component_list(const formats::SaveValue* list,
                                                               const LoadedSave& save);

// The first component of the entity whose type name equals `type_name`
// exactly, by resolving its list.
const formats::SavedObject* saved_entity_component(const LoadedSave& save, const formats::SavedObject& entity,
                                                   std::string_view type_name);

// The same lookup through an index of every entity's components, built on
// the first lookup (once, also when several threads look up at the same
// time). A save whose ids are too sparse (largest above 2 x objects + 1024)
// gets no index and every lookup resolves the list; both give one answer.
class SavedComponents {
public:
    explicit SavedComponents(const LoadedSave& save) : save_(&save) {}
    SavedComponents(const SavedComponents&) = delete;
    SavedComponents& operator=(const SavedComponents&) = delete;

    const formats::SavedObject* component(const formats::SavedObject& entity, std::string_view type_name) const;
    // Builds the index if needed; whether the save has one.
    bool indexed() const;

private:
    struct Slot {
        const formats::SavedObject* entity = nullptr;
        std::uint32_t start = 0;
        std::uint32_t count = 0;
    };
    struct Entry {
        std::string_view type_name;
        std::uint32_t id = 0;
    };
    struct Index {
        std::vector<Slot> slots;
        std::vector<Entry> entries;
    };
    void build() const;

    const LoadedSave* save_;
    mutable std::once_flag once_;
    mutable std::optional<Index> index_;
};

// The map's value for the object that "citizen.{name}" references.
template <class V>
std::optional<V> citizen_reference(const std::map<std::uint32_t, V>& ids, const formats::Fields& citizen,
                                   std::string_view name) {
    const std::string path = std::string("citizen.").append(name);
    const auto id = formats::fields_get_ptr(citizen, path);
    if (!id) return std::nullopt;
    const auto it = ids.find(*id);
    if (it == ids.end()) return std::nullopt;
    return it->second;
}

// The index of the first element holding a value equal to `value`
// (save_value_eq), or, without a value, of the first element holding none.
std::optional<std::size_t> value_position(std::span<const std::optional<formats::SaveValue>> elements,
                                          const std::optional<formats::SaveValue>& value);

inline constexpr std::uint32_t kPreviewWidth = 172;
inline constexpr std::uint32_t kPreviewHeight = 128;

// The save's 172 x 128 preview from a 4-byte-per-pixel picture: centred crop
// to the preview's aspect, bilinear scaling, first and third bytes swapped,
// fourth byte 0. An empty picture, or pixels shorter than width x height x 4,
// is a broken invariant of the caller.
std::vector<std::uint8_t> save_preview_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace hm::sim

// Saved entity records: component lookup, references and the preview image.
#include "hm/sim/base/saved.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"

namespace hm::sim {

using formats::SavedObject;
using formats::SaveValue;

// Finds the components a saved entity refers to, finds a value's position in a list, and scales a
// picture down to the save's preview. An entity names its components by object id, and a lookup
// either walks that list or uses an index that SavedComponents builds from the whole save on first
// use. The index holds pointers to the entities, so the save's objects must stay in place while it
// is used. Both ways return the first component of the wanted type in list order.
std::vector<const SavedObject*> resolve_component_list(const SaveValue* list, const LoadedSave& save) {
    std::vector<const SavedObject*> out;
    const auto* items = list != nullptr ? std::get_if<formats::SaveList>(list) : nullptr;
    if (items == nullptr) return out;
    for (const formats::Fields& element : items->items) {
        const auto id = formats::fields_get_ptr(element, "component");
        if (!id) continue;
        const auto it = save.objects.find(*id);
        // An id without an object is skipped, so the result can be shorter than the saved list.
        if (it != save.objects.end()) out.push_back(&it->second);
    }
    return out;
}

const SavedObject* saved_entity_component(const LoadedSave& save, const SavedObject& entity,
                                          std::string_view type_name) {
    for (const SavedObject* c : resolve_component_list(formats::fields_find_path(entity.fields, "entity.components"), save))
        if (c->type_name == type_name) return c;
    return nullptr;
}

// Slots are addressed directly by object id, so the index is only built when ids are dense enough.
// With 1000 objects the largest id may be 2 × 1000 + 1024 = 3024; beyond that index_ stays empty
// and component() walks the lists instead.
void SavedComponents::build() const {
    const auto& objects = save_->objects;
    if (objects.empty()) return;
    const std::uint64_t largest = objects.rbegin()->first;
    // Ids are read as signed in the save; one above the signed range would be negative.
    if (largest > 0x7FFFFFFFu || largest > 2 * static_cast<std::uint64_t>(objects.size()) + 1024) return;
    Index index;
    index.slots.resize(largest + 1);
    for (const auto& [id, object] : objects) {
        // The components of one entity form a single run in the shared entries array, given by its
        // start and count; an entity without components has a count of 0.
        const auto start = static_cast<std::uint32_t>(index.entries.size());
        for (const SavedObject* c :
             resolve_component_list(formats::fields_find_path(object.fields, "entity.components"), *save_))
            index.entries.push_back(Entry{c->type_name, c->index});
        index.slots[id] = Slot{&object, start, static_cast<std::uint32_t>(index.entries.size()) - start};
    }
    index_ = std::move(index);
}

bool SavedComponents::indexed() const {
    // Lookups are const and may come from several threads; call_once lets one of them build the
    // index while the others wait for it.
    std::call_once(once_, [this] { build(); });
    return index_.has_value();
}

const SavedObject* SavedComponents::component(const SavedObject& entity, std::string_view type_name) const {
    // The address must match as well as the id, because an entity copied from elsewhere may carry
    // the same id with other components. Such an entity takes the slow walk below.
    if (indexed() && entity.index < index_->slots.size() && index_->slots[entity.index].entity == &entity) {
        const Slot& slot = index_->slots[entity.index];
        for (std::uint32_t i = slot.start; i < slot.start + slot.count; ++i) {
            const Entry& e = index_->entries[i];
            if (e.type_name != type_name) continue;
            // The component is looked up again by id, so one that has since been removed from the
            // save gives null and not a stale pointer.
            const auto it = save_->objects.find(e.id);
            return it == save_->objects.end() ? nullptr : &it->second;
        }
        return nullptr;
    }
    return saved_entity_component(*save_, entity, type_name);
}

// An absent value matches the first absent element, so none is treated as a value of its own.
std::optional<std::size_t> value_position(std::span<const std::optional<SaveValue>> elements,
                                          const std::optional<SaveValue>& value) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!value && !elements[i]) return i;
        if (value && elements[i] && save_value_eq(*elements[i], *value)) return i;
    }
    return std::nullopt;
}

// Cuts the centre of the picture to the ratio 172 / 128 = 1.34375, then samples it bilinearly. A
// 1920 × 1080 picture is too wide, so crop_w becomes 1080 × 1.34375 = 1451 after truncation and
// left is (1920 - 1451) / 2 = 234.
std::vector<std::uint8_t> save_preview_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                             std::uint32_t height) {
    HM_ASSERT(width != 0 && height != 0, "preview of an empty picture");
    // Dividing the byte count avoids multiplying the sides, which could overflow for huge sizes.
    // It relies on the check above to rule out a zero width.
    HM_ASSERT(pixels.size() / 4 / width >= height, "preview picture shorter than its size");
    constexpr float kAspect = 1.34375f;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    std::int64_t crop_w = width;
    std::int64_t crop_h = height;
    if (w / h <= kAspect) crop_h = core::sat_f32_to_i64(w / kAspect);
    else crop_w = core::sat_f32_to_i64(h * kAspect);
    const std::int64_t top = (static_cast<std::int64_t>(height) - crop_h) / 2;
    const std::int64_t left = (static_cast<std::int64_t>(width) - crop_w) / 2;
    // Sample positions can fall just outside the picture, where the nearest edge pixel is used
    // instead.
    auto clamp_to = [](float v, std::int64_t n) { return std::clamp<std::int64_t>(core::sat_f32_to_i64(v), 0, n - 1); };
    auto at = [&](std::int64_t r, std::int64_t c, int byte) -> float {
        return pixels[(static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)) * 4 + static_cast<std::size_t>(byte)];
    };

    std::vector<std::uint8_t> out(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight * 4);
    for (std::uint32_t y = 0; y < kPreviewHeight; ++y) {
        // The halves align pixel centres. With crop_h 1080 and top 0, row 0 gives 0.5 × 1080 / 128
        // - 0.5 = 3.71875, so rows 3 and 4 are mixed with weights 0.28125 and 0.71875.
        const float v = (static_cast<float>(y) + 0.5f) * static_cast<float>(crop_h) / 128.0f + static_cast<float>(top) - 0.5f;
        const float fv = std::floor(v);
        const std::int64_t r0 = clamp_to(fv, height);
        const std::int64_t r1 = clamp_to(fv + 1.0f, height);
        const float fy = v - fv;
        for (std::uint32_t x = 0; x < kPreviewWidth; ++x) {
            const float u =
                (static_cast<float>(x) + 0.5f) * static_cast<float>(crop_w) / 172.0f + static_cast<float>(left) - 0.5f;
            const float fu = std::floor(u);
            const std::int64_t c0 = clamp_to(fu, width);
            const std::int64_t c1 = clamp_to(fu + 1.0f, width);
            const float fx = u - fu;
            std::uint8_t* px = &out[(static_cast<std::size_t>(y) * kPreviewWidth + x) * 4];
            for (int k = 0; k < 3; ++k) {
                // Reverses the order of the three colour bytes: output byte 0 comes from source
                // byte 2.
                const int byte = 2 - k;
                const float value = ((at(r1, c1, byte) * fx + at(r1, c0, byte) * (1.0f - fx)) * fy) +
                                    ((at(r0, c1, byte) * fx + at(r0, c0, byte) * (1.0f - fx)) * (1.0f - fy));
                // Rounded and limited before the cast, since converting a float outside the byte
                // range is undefined.
                px[k] = static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
            }
            // The source's fourth byte is not carried over.
            px[3] = 0;
        }
    }
    return out;
}

}  // namespace hm::sim

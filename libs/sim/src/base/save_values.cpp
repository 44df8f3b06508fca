// Equality, ordering and generator helpers of saved values.
#include "hm/sim/base/save_values.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

// Compares saved values, uses those comparisons to put a rewritten list back into its previous
// order, and moves the random generator's state to and from a save. save_value_eq and fields_eq
// call each other, so nested lists and blocks are compared to their full depth. The two ordering
// functions look up each item's position in the previous list and sort stably by it.
bool save_value_eq(const SaveValue& a, const SaveValue& b) {
    // The std::get below would throw on a different alternative, so this test must come first. It
    // also makes equal numbers of different stored types unequal.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, formats::SaveList>) {
                if (x.items.size() != y.items.size()) return false;
                for (std::size_t i = 0; i < x.items.size(); ++i)
                    if (!fields_eq(x.items[i], y.items[i])) return false;
                return true;
            } else if constexpr (std::is_same_v<T, formats::SaveBlock>) {
                return x.version == y.version && fields_eq(x.fields, y.fields);
            } else {
                // Numbers compare as numbers (float ==), arrays element-wise.
                return x == y;
            }
        },
        a);
}

// Fields are compared position by position, so the same fields in another order are not equal.
bool fields_eq(const Fields& a, const Fields& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !save_value_eq(a[i].value, b[i].value)) return false;
    return true;
}

// Elements are matched by the value of their first field alone; its name and the later fields play
// no part. An element without fields matches the first previous one without fields.
std::size_t find_value_index(std::span<const Fields> previous, const Fields& element) {
    const SaveValue* target = element.empty() ? nullptr : &element.front().value;
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const SaveValue* candidate = previous[i].empty() ? nullptr : &previous[i].front().value;
        if (target == nullptr && candidate == nullptr) return i;
        if (target != nullptr && candidate != nullptr && save_value_eq(*candidate, *target)) return i;
    }
    return kNotFound;
}

std::size_t find_id_index(std::span<const std::uint32_t> previous, std::uint32_t id) {
    const auto it = std::find(previous.begin(), previous.end(), id);
    return it == previous.end() ? kNotFound : static_cast<std::size_t>(it - previous.begin());
}

// With previous first values 5, 8, 9, the items 9, 5, 8 get keys 2, 0, 1 and end up as 5, 8, 9.
// Items not found all share the key kNotFound and keep their order among themselves.
void keep_previous_list_order(std::vector<Fields>& items, std::span<const Fields> previous) {
    std::vector<std::pair<std::size_t, Fields>> keyed;
    keyed.reserve(items.size());
    for (Fields& f : items) {
        // The key is looked up before the element is moved, since the move may leave f empty.
        const std::size_t key = find_value_index(previous, f);
        keyed.emplace_back(key, std::move(f));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

// Does the same as keep_previous_list_order but matches by the id paired with each item, so
// changed contents do not cost an item its place.
std::vector<Fields> sort_by_previous_ids(std::vector<std::pair<std::uint32_t, Fields>> items,
                                         std::span<const std::uint32_t> previous) {
    std::vector<std::pair<std::size_t, Fields>> keyed;
    keyed.reserve(items.size());
    for (auto& [id, f] : items) keyed.emplace_back(find_id_index(previous, id), std::move(f));
    // The sort has to be stable so that items with the same key, such as new ids, stay in the
    // order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Fields> out;
    out.reserve(keyed.size());
    for (auto& [key, f] : keyed) out.push_back(std::move(f));
    return out;
}

// An item without the field, or whose field is no SaveExt, adds nothing, so positions in the
// result need not line up with the items.
std::vector<std::uint32_t> collect_ext_field(std::span<const Fields> items, std::string_view name) {
    std::vector<std::uint32_t> out;
    for (const Fields& item : items) {
        for (const formats::SaveField& f : item) {
            if (f.name != name) continue;
            if (const auto* ext = std::get_if<formats::SaveExt>(&f.value)) out.push_back(ext->id);
            // Only the first field with the name is considered, even when it holds another type.
            break;
        }
    }
    return out;
}

// A wrong number of words returns false and a position out of range returns an error. Both checks
// come before the first write, so the generator is left unchanged unless the result is true.
std::expected<bool, std::string> generator_restore(core::Mt19937& g, std::span<const std::uint32_t> words,
                                                   std::uint32_t position) {
    if (words.size() != core::kMtWords) return false;
    if (position >= core::kMtWords)
        return std::unexpected(
            fmt::format("saved generator position {} out of range (0 to {})", position, core::kMtWords - 1));
    std::copy(words.begin(), words.end(), g.mt.begin());
    g.index = position;
    return true;
}

// Header word 7 holds the generator's position, the same place that generator_save writes.
std::expected<bool, std::string> generator_restore(core::Mt19937& g, const LoadedSave& save) {
    return generator_restore(g, save.generator_words, save.header[7]);
}

void generator_save(const core::Mt19937& g, LoadedSave& save) {
    save.header[7] = g.index;
    save.generator_words.assign(g.mt.begin(), g.mt.end());
}

}  // namespace hm::sim

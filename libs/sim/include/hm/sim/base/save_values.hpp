// The saved-value toolbox that loading and saving share: structural equality,
// the keep-the-previous-order sort of rewritten lists, and the generator's
// saved state.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_tree/state.hpp"

namespace hm::sim {

// The decoded saved town that the loader reads and the saver patches (also
// called the saved game state).
using LoadedSave = formats::SavedGameState;

inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

// Same kind and equal contents; F32 and F32s compare as numbers (NaN equals
// nothing, 0.0 equals -0.0); lists and blocks element by element.
bool save_value_eq(const formats::SaveValue& a, const formats::SaveValue& b);
// Same length and, entry by entry, equal names (byte for byte) and values.
bool fields_eq(const formats::Fields& a, const formats::Fields& b);

// Position of the first previous element whose first value equals the
// element's first value (two elements without fields match); kNotFound
// otherwise.
std::size_t find_value_index(std::span<const formats::Fields> previous, const formats::Fields& element);
std::size_t find_id_index(std::span<const std::uint32_t> previous, std::uint32_t id);

// Stable sort by find_value_index against the previous list: elements found
// there take its order, the others follow in the order they were produced.
void keep_previous_list_order(std::vector<formats::Fields>& items, std::span<const formats::Fields> previous);
// The same by id; the ids are dropped afterwards.
std::vector<formats::Fields> sort_by_previous_ids(std::vector<std::pair<std::uint32_t, formats::Fields>> items,
                                                  std::span<const std::uint32_t> previous);

// The id of each element's first field named `name` when that field is an
// Ext, in element order; other elements give nothing.
std::vector<std::uint32_t> collect_ext_field(std::span<const formats::Fields> items, std::string_view name);

// Puts saved generator words and position into the generator. Anything but
// exactly 624 words leaves it unchanged and gives false. A position beyond
// the last word cannot come from a sound save (the generator would read past
// its state): it is refused with an error and the generator is unchanged.
std::expected<bool, std::string> generator_restore(core::Mt19937& g, std::span<const std::uint32_t> words,
                                                   std::uint32_t position);
// As generator_restore from a saved state: its generator words and header word 8.
std::expected<bool, std::string> generator_restore(core::Mt19937& g, const LoadedSave& save);
// Header word 8 and the 624 words.
void generator_save(const core::Mt19937& g, LoadedSave& save);

}  // namespace hm::sim

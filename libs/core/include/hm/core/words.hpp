// Lists of words as the map generator hands them on: 32-bit words as their
// little-endian bytes, and the leading word of each entry of a list of entry
// lists, last entry first.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace hm::core {

// Four bytes per word, lowest first, in word order.
inline std::vector<std::uint8_t> words_to_bytes(std::span<const std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    out.reserve(words.size() * 4);
    for (const std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// For each list, in order, `leading` of each of its entries, last entry
// first; an empty list gives an empty word list.
template <class Entry, class Leading>
auto reversed_first_words(std::span<const std::vector<Entry>> lists, Leading&& leading) {
    using Word = std::decay_t<decltype(leading(lists.front().front()))>;
    std::vector<std::vector<Word>> out;
    out.reserve(lists.size());
    for (const std::vector<Entry>& list : lists) {
        std::vector<Word> words;
        words.reserve(list.size());
        for (auto it = list.rbegin(); it != list.rend(); ++it) words.push_back(leading(*it));
        out.push_back(std::move(words));
    }
    return out;
}

}  // namespace hm::core

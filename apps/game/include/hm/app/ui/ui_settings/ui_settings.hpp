// The state words that in-game windows keep for their controls (a selected
// tab, combo choices), read back from the body of their framed block. The
// windows check the block's frame themselves and read the words by position.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hm::app {

// One signed little-endian word per whole group of `word_size` bytes, in
// order; a shorter rest is ignored. Every caller passes 4: a word size of
// 0, or another size with a whole group, stops the program.
std::vector<std::int32_t> decode_ui_setting_words(std::span<const std::uint8_t> bytes, std::size_t word_size);

}  // namespace hm::app

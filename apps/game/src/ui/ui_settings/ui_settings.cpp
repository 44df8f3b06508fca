// Decoding the state words of a window's kept control settings.
#include "hm/app/ui/ui_settings/ui_settings.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/byte_reader.hpp"

namespace hm::app {

// Turns a byte span into signed 32-bit little-endian words and drops a trailing partial word, so
// 10 bytes at size 4 give 2 words.
std::vector<std::int32_t> decode_ui_setting_words(std::span<const std::uint8_t> bytes, std::size_t word_size) {
    HM_ASSERT(word_size != 0, "ui setting words of size 0");
    const std::size_t count = bytes.size() / word_size;
    // A width other than 4 passes only when no whole word fits, since the loop strides by 4
    // whatever word_size says.
    HM_ASSERT(count == 0 || word_size == 4, "ui setting words are 4 bytes wide");
    std::vector<std::int32_t> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        words.push_back(static_cast<std::int32_t>(core::load_u32le(bytes.data() + 4 * i)));
    return words;
}

}  // namespace hm::app

// The state words of a window's kept settings.
#include <gtest/gtest.h>

#include "hm/app/ui/ui_settings/ui_settings.hpp"

namespace hm::app {
namespace {

// Checks that setting bytes become signed 32-bit words, low byte first: four 0xFF bytes give -1,
// and seven bytes give one word, the last three being dropped.
TEST(DecodeUiSettingWords, WholeLittleEndianWordsTheRestIgnored) {
    const std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(decode_ui_setting_words(bytes, 4), (std::vector<std::int32_t>{1, -1}));
    EXPECT_EQ(decode_ui_setting_words(std::span(bytes).first(7), 4), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(decode_ui_setting_words({}, 4).empty());
}

// Other word sizes must end the process with a message naming the problem.
TEST(DecodeUiSettingWordsDeathTest, AWordSizeNoCallerPassesStops) {
    const std::vector<std::uint8_t> bytes(8, 0);
    EXPECT_DEATH((void)decode_ui_setting_words(bytes, 0), "size 0");
    EXPECT_DEATH((void)decode_ui_setting_words(bytes, 2), "4 bytes");
}

}  // namespace
}  // namespace hm::app

// The PNG writer: what it writes reads back through an independent decoder
// (Python's PIL) as the same pixels; failures to create or to finish the
// file stop the program with their step's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/native/png.hpp"

namespace hm::app {
namespace {

// Runs Python with PIL on an image file: its mode, size and pixel bytes in hex.
std::string pil_read(const std::filesystem::path& file) {
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "print(im.format, im.mode, im.size[0], im.size[1], im.tobytes().hex())\" '" +
                                file.string() + "' 2>&1";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(WritePng, PilReadsBackTheSamePixels) {
    testing::TempDir dir;
    testing::LogCapture log("hollenmark::native");
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {7, 3}, {300, 200}}) {
        std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
        const auto path = dir.path() / ("out" + std::to_string(w) + ".png");
        write_png(path, w, h, px);
        EXPECT_EQ(pil_read(path), "PNG RGBA " + std::to_string(w) + " " + std::to_string(h) + " " + hex(px));
    }
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].text, "wrote " + (dir.path() / "out1.png").string());
}

TEST(WritePng, AFileThatCannotBeMadeOrFinishedStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::uint8_t> px(16 * 16 * 4, 9);
    // A full disk shows only when the buffered end of the file is flushed.
    EXPECT_EXIT(write_png("/dev/full", 16, 16, px), ::testing::ExitedWithCode(1), "write png: No space left on device");
    EXPECT_EXIT(write_png("/nonexistent-folder/out.png", 16, 16, px), ::testing::ExitedWithCode(1),
                "create png: No such file or directory");
    testing::TempDir dir;
    EXPECT_EXIT(write_png(dir.path() / "short.png", 16, 17, px), ::testing::ExitedWithCode(1),
                "write png: 1024 bytes do not hold a 16 × 17 image");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "short.png"));
}

}  // namespace
}  // namespace hm::app

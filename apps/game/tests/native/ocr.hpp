// Text read off the harness's pictures by tesseract (Debian's tesseract-ocr),
// as a person would read it: light text on the dialogs' dark faces, so the
// picture goes to it as dark on light, three times as large.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {

constexpr int kOcrScale = 3;

// The picture's darkest channel, turned over (light text reads dark) and
// enlarged bilinearly, as a binary PGM. Channels at or below `floor` read as
// background: over a dark, busy scene only the light text stands out then.
inline bool write_ocr_input(const testkit::Picture& p, const fs::path& out, int floor) {
    std::vector<float> grey(std::size_t{p.width} * p.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* c = &p.rgba[i * 4];
        const int m = std::min({c[0], c[1], c[2]});
        grey[i] = 255.0f - (m <= floor ? 0.0f : static_cast<float>((m - floor) * 255 / (255 - floor)));
    }
    const std::uint32_t w = p.width * kOcrScale, h = p.height * kOcrScale;
    std::string bytes = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const auto sample = [&](std::int64_t x, std::int64_t y) {
        x = std::clamp<std::int64_t>(x, 0, p.width - 1);
        y = std::clamp<std::int64_t>(y, 0, p.height - 1);
        return grey[static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)];
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        const float sy = (static_cast<float>(y) + 0.5f) / kOcrScale - 0.5f;
        const auto y0 = static_cast<std::int64_t>(sy < 0 ? -1 : sy);
        const float fy = sy - static_cast<float>(y0);
        for (std::uint32_t x = 0; x < w; ++x) {
            const float sx = (static_cast<float>(x) + 0.5f) / kOcrScale - 0.5f;
            const auto x0 = static_cast<std::int64_t>(sx < 0 ? -1 : sx);
            const float fx = sx - static_cast<float>(x0);
            const float top = sample(x0, y0) * (1 - fx) + sample(x0 + 1, y0) * fx;
            const float bottom = sample(x0, y0 + 1) * (1 - fx) + sample(x0 + 1, y0 + 1) * fx;
            bytes += static_cast<char>(static_cast<std::uint8_t>(top * (1 - fy) + bottom * fy + 0.5f));
        }
    }
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// One reading of the picture by tesseract.
inline std::optional<std::string> ocr_reading(const testkit::Picture& picture, int floor) {
    const fs::path input = fs::temp_directory_path() / ("hm_ocr_" + std::to_string(::getpid()) + ".pgm");
    const fs::path output = fs::temp_directory_path() / ("hm_ocr_" + std::to_string(::getpid()));
    if (!write_ocr_input(picture, input, floor)) return std::nullopt;
    // One thread: tesseract's parallel loops wait for each other by spinning,
    // which on a machine loaded by other tests takes a minute instead of a
    // second.
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract " + shell_quoted(input.string()) + " " +
                                shell_quoted(output.string()) + " -l eng --psm 11 >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    fs::remove(input);
    if (status != 0) return std::nullopt;
    std::string text = bytes_of(output.string() + ".txt");
    fs::remove(output.string() + ".txt");
    return text;
}

// What tesseract reads in the picture (sparse text: labels scattered over a
// scene), or nothing when the picture or tesseract is missing. Text on light
// faces reads best from the whole range, text over a dark scene with the
// dark cut away: the two readings are joined.
inline std::optional<std::string> ocr_text(const fs::path& png) {
    const auto picture = load_png(png);
    if (!picture) return std::nullopt;
    std::string text;
    for (const int floor : {0, 140}) {
        const auto reading = ocr_reading(*picture, floor);
        if (!reading) return std::nullopt;
        text += *reading;
    }
    return text;
}

// Every label is read, each as it is written.
inline void expect_reads(const fs::path& png, const std::vector<std::string>& labels) {
    const auto text = ocr_text(png);
    ASSERT_TRUE(text) << "tesseract (Debian's tesseract-ocr and tesseract-ocr-eng) did not read " << png;
    for (const std::string& label : labels) EXPECT_NE(text->find(label), std::string::npos) << label << " in:\n" << *text;
}

}  // namespace hm::app::boot_test

// Runs of this build's executable for the boot capture tests, the
// screenshots they write, and the comparison of their pictures with the
// references under tests/data.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err;
};

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs this build's executable on the demo data with a fixed seed and the
// given further environment ("NAME=value ...").
inline Outcome run_boot(const std::vector<std::string>& args, const std::string& env = "") {
    const fs::path err = fs::temp_directory_path() / ("hm_boot_err_" + std::to_string(::getpid()));
    std::string command = "HOLLENMARK_SEED=7 " + env + (env.empty() ? "" : " ");
    command += shell_quoted(fs::absolute("hollenmark").string());
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += " 2>" + shell_quoted(err.string()) + " </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.err = s.str();
    fs::remove(err);
    return r;
}

inline std::optional<testkit::Picture> load_png(const fs::path& path) { return testkit::read_picture(path); }

inline std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 24-bit screenshot BMP as RGBA rows, top row first.
inline std::optional<testkit::Picture> read_bmp(const fs::path& path) {
    const std::string b = bytes_of(path);
    if (b.size() < 54 || b.substr(0, 2) != "BM") return std::nullopt;
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t{static_cast<std::uint8_t>(b[at + k])} << (8 * k);
        return v;
    };
    testkit::Picture p;
    p.width = u32(18);
    p.height = u32(22);
    const std::size_t offset = u32(10);
    const std::size_t row = (std::size_t{p.width} * 3 + 3) / 4 * 4;
    if (b.size() < offset + row * p.height) return std::nullopt;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::size_t start = offset + row * (p.height - 1 - y);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto* px = reinterpret_cast<const std::uint8_t*>(b.data() + start + std::size_t{x} * 3);
            p.rgba.insert(p.rgba.end(), {px[2], px[1], px[0], 255});
        }
    }
    return p;
}

// The answers of a --probe-out file, one JSON value per line (a line that
// does not parse is a discarded value).
inline std::vector<nlohmann::json> probe_lines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

// The share of the pixels of the rectangle around (x, y), half wide `hx`
// and half high `hy`, in which two pictures differ by more than 2 in some
// channel.
inline double share_differing(const testkit::Picture& a, const testkit::Picture& b, int cx, int cy, int hx, int hy) {
    int differing = 0, all = 0;
    for (int y = cy - hy; y <= cy + hy; ++y) {
        for (int x = cx - hx; x <= cx + hx; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int>(a.width) || y >= static_cast<int>(a.height)) continue;
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + static_cast<std::size_t>(x)) * 4;
            bool off = false;
            for (std::size_t c = 0; c < 3; ++c) off = off || std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}) > 2;
            differing += off ? 1 : 0;
            ++all;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(differing) / all;
}

// At least 99.5 % of the pixels within 2 of the reference in every channel;
// a differing picture is left beside the build for a person to look at.
inline void expect_like_reference(const fs::path& actual, const std::string& reference_name) {
    const fs::path reference = fs::path(HM_TEST_DATA_DIR) / reference_name;
    const auto got = load_png(actual);
    ASSERT_TRUE(got) << actual;
    const auto want = load_png(reference);
    const std::size_t off = testkit::pixels_off(got->rgba, got->width, got->height, want);
    const std::size_t allowed = testkit::pixels_allowed_off(got->rgba.size());
    if (off > allowed) fs::copy_file(actual, reference_name + ".actual.png", fs::copy_options::overwrite_existing);
    EXPECT_LE(off, allowed) << off << " pixels differ from " << reference << "; the picture is in "
                            << fs::absolute(reference_name + ".actual.png");
}

}  // namespace hm::app::boot_test

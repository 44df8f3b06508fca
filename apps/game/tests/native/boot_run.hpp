// Runs of this build's executable for the boot capture tests, and the
// comparison of their pictures with the references under tests/data.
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

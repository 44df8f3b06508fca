// Replays fuzz inputs without libFuzzer: `fuzz_replay TARGET PATH...` runs
// every file named on the command line, or found in a folder named there,
// once through the fuzz target TARGET.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "replay_targets.hpp"

namespace {

using hm::fuzz_replay::TestOneInput;

int run_file(TestOneInput run, const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(bytes.data(), bytes.size());
    return 1;
}

int usage(const char* message) {
    std::fprintf(stderr, "%s\nusage: fuzz_replay TARGET [FILE|FOLDER]...\ntargets:\n", message);
    for (std::size_t i = 0; i < hm::fuzz_replay::kTargetCount; ++i) {
        std::fprintf(stderr, "  %s\n", hm::fuzz_replay::kTargets[i].name);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no fuzz target named");
    TestOneInput run = nullptr;
    for (std::size_t i = 0; i < hm::fuzz_replay::kTargetCount; ++i) {
        if (std::string_view(argv[1]) == hm::fuzz_replay::kTargets[i].name) run = hm::fuzz_replay::kTargets[i].run;
    }
    if (run == nullptr) return usage("no such fuzz target");
    int runs = 0;
    // An empty input always runs, so a target with no corpus still executes.
    run(nullptr, 0);
    ++runs;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(p)) {
                if (e.is_regular_file()) files.push_back(e.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) runs += run_file(run, f);
        } else if (std::filesystem::is_regular_file(p, ec)) {
            runs += run_file(run, p);
        }
    }
    std::printf("replayed %d inputs through %s\n", runs, argv[1]);
    return 0;
}

// The fuzz targets that the replay executable holds, by name. The build
// generates the table (see fuzz/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hm::fuzz_replay {

using TestOneInput = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    TestOneInput run;
};

extern const Target kTargets[];
extern const std::size_t kTargetCount;

}  // namespace hm::fuzz_replay

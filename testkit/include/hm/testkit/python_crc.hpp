// The reference CRC-32 of the tests: Python's zlib.crc32 of some bytes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

namespace hm::testkit {

// zlib.crc32 as Debian's Python computes it; none when Python does not answer.
inline std::optional<std::uint32_t> python_zlib_crc32(std::span<const std::uint8_t> bytes) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("hm-crc-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Debian's interpreter, not a version manager's shim that may stand first on the path.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command =
        python + " -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    std::optional<std::uint32_t> out;
    unsigned long value = 0;
    if (pipe && std::fscanf(pipe, "%lu", &value) == 1) out = static_cast<std::uint32_t>(value);
    if (pipe) ::pclose(pipe);
    fs::remove(path);
    return out;
}

}  // namespace hm::testkit

// Entry point of the hollenmark executable.
#include <string>
#include <vector>

#include <fmt/core.h>

#include "hm/core/log.hpp"
#include "hm/core/version.hpp"

int main(int argc, char** argv) {
    hm::core::install_logger();
    std::vector<std::string> args(argv + 1, argv + argc);

    if (!args.empty() && (args[0] == "-V" || args[0] == "--version")) {
        fmt::print("{}\n", hm::core::version_banner());
        return 0;
    }

    fmt::print(stderr, "usage: hollenmark -V | --version\n");
    return 2;
}

// Entry point of the hollenmark executable.
#include <string>
#include <vector>

#include "hm/app/native/entry.hpp"
#include "hm/core/log.hpp"

int main(int argc, char** argv) {
    hm::core::install_logger();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return hm::app::program_main(args);
}

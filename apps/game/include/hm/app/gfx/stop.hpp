// Stopping the program when a set-up step cannot go on.
#pragma once

#include <string_view>

namespace hm::app {

// Writes "{step}: {detail}" (or the step alone) to standard error and ends
// the program with status 1.
[[noreturn]] void stop_program(std::string_view step, std::string_view detail = {});

}  // namespace hm::app

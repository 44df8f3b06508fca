// Numbers as controls show them.
#include "hm/ui/text/value_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace hm::ui {

std::string value_text(float value) {
    if (std::fabs(value - std::trunc(value)) < 0.00001f) return fmt::format("{}", value);
    return fmt::format("{:.2f}", value);
}

}  // namespace hm::ui

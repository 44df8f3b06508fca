// Numbers as controls show them.
#pragma once

#include <string>

namespace hm::ui {

// Within 0.00001 of its whole part: the shortest form that reads back as the
// same float, without a point for a whole number ("3", "2.000001"); else
// exactly two decimals, rounded to the nearest ("3.14", "2.50").
std::string value_text(float value);

}  // namespace hm::ui

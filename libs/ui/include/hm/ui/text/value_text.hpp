// Numbers as controls show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hm::ui {

// Within 0.00001 of its whole part: the shortest form that reads back as the
// same float, without a point for a whole number ("3", "2.000001"); else
// exactly two decimals, rounded to the nearest ("3.14", "2.50").
std::string value_text(float value);

// A decimal number with optional sign, fraction and exponent, or the words
// for infinity and NaN, read whole; a number beyond the float range reads as
// infinity. None for anything else, the empty text included.
std::optional<float> read_float_text(std::string_view text);

}  // namespace hm::ui

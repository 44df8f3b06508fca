// The text of a format error, for the tests' failure messages and comparisons.
#pragma once

#include <string>

#include "hm/core/format_error.hpp"

namespace hm::formats {

inline std::string err(const core::FormatError& e) { return e.to_string(); }

}  // namespace hm::formats

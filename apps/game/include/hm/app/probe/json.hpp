// The probe's answers as JSON values, and the one way they are written:
// compact, object keys in ascending byte order, non-finite numbers as null,
// and every text valid UTF-8 with its control characters escaped, so that a
// file of answer lines always reads back line by line. The text is the one
// Python's json.dumps(value, sort_keys=True, separators=(",", ":"),
// ensure_ascii=False) writes for the same value.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hm::app {

// Objects keep their members in key order (std::map): sorted whatever order
// they were added in.
using ProbeValue = nlohmann::json;

// A number of an answer: a 64-bit float, null when it is not finite.
ProbeValue probe_number(double v);

// The compact text of a value. Bytes that are not UTF-8 become U+FFFD.
std::string probe_json_text(const ProbeValue& value);

// A text between double quotes with quotes, backslashes and control
// characters escaped (its JSON form).
std::string quoted_text(std::string_view text);

// A JSON text read back into a value (a screen's answer). Nesting deeper
// than kProbeJsonDepth is refused, so that writing the value stays bounded.
inline constexpr int kProbeJsonDepth = 64;
std::expected<ProbeValue, std::string> parse_probe_json(std::string_view text);

}  // namespace hm::app

// Reading the process environment; the program's own variables carry the
// prefix HOLLENMARK_ and are read through program_env_var alone.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace hm::core {

struct EnvPresent {
    std::string text;
    bool operator==(const EnvPresent&) const = default;
};
struct EnvNotPresent {
    bool operator==(const EnvNotPresent&) const = default;
};
struct EnvNotUnicode {
    std::string raw;
    bool operator==(const EnvNotUnicode&) const = default;
};

// Value (set, valid UTF-8), NotPresent, or NotUnicode (set, raw bytes kept).
using EnvValue = std::variant<EnvPresent, EnvNotPresent, EnvNotUnicode>;

EnvValue env_var_string(std::string_view name);

// Reads "HOLLENMARK_{name}"; the name's case is kept as given.
EnvValue program_env_var(std::string_view name);

// The text of a Value, or nothing.
const std::string* env_text(const EnvValue& value);

}  // namespace hm::core

/*
 * Reads environment variables into a result that tells an absent variable from one that is not
 * valid UTF-8 and from usable text.
 */
#include "hm/core/env.hpp"

#include <cstdlib>

#include <fmt/core.h>

#include "hm/core/text.hpp"

namespace hm::core {

EnvValue env_var_string(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise.
    std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (v == nullptr) return EnvNotPresent{};
    std::string text(v);
    if (!is_valid_utf8(text)) return EnvNotUnicode{std::move(text)};
    return EnvPresent{std::move(text)};
}

EnvValue program_env_var(std::string_view name) {
    return env_var_string(fmt::format("HOLLENMARK_{}", name));
}

const std::string* env_text(const EnvValue& value) {
    if (const auto* p = std::get_if<EnvPresent>(&value)) return &p->text;
    return nullptr;
}

}  // namespace hm::core

// Numbers as controls show them.
#include "hm/ui/text/value_text.hpp"
#include "hm/core/names.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace hm::ui {

std::string value_text(float value) {
    if (std::fabs(value - std::trunc(value)) < 0.00001f) return fmt::format("{}", value);
    return fmt::format("{:.2f}", value);
}

namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits], or the words
// for infinity and NaN: the forms the C reader below may be handed, and no
// others (no hexadecimal, no leading blanks).
bool is_number_text(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::string_view word = t.substr(i);
    if (core::ascii_iequals(word, "inf") || core::ascii_iequals(word, "infinity") || core::ascii_iequals(word, "nan")) {
        return true;
    }
    std::size_t digits = 0;
    while (i < t.size() && is_decimal_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_decimal_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < t.size() && is_decimal_digit(t[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

}  // namespace

std::optional<float> read_float_text(std::string_view text) {
    if (!is_number_text(text)) return std::nullopt;
    // The C reader in the C locale rounds correctly on every standard library
    // the project builds with (the fuzz build's has no float from_chars) and
    // gives the infinity or zero that a number beyond the float range stands for.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    return strtof_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace hm::ui

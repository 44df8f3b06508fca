// Numbers as controls show them.
#include "hm/ui/text/value_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace hm::ui {

std::string value_text(float value) {
    if (std::fabs(value - std::trunc(value)) < 0.00001f) return fmt::format("{}", value);
    return fmt::format("{:.2f}", value);
}

std::optional<float> read_float_text(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && (body.front() == '-' || body.front() == '+')) return std::nullopt;
    }
    if (body.empty()) return std::nullopt;
    float v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v alone; the C reader gives the infinity or the
        // zero that the text stands for.
        const std::string copy(body);
        return std::strtof(copy.c_str(), nullptr);
    }
    if (r.ec != std::errc{}) return std::nullopt;
    return v;
}

}  // namespace hm::ui

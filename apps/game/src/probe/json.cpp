// Writing and reading the probe's JSON values.
#include "hm/app/probe/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace hm::app {

namespace {

// nlohmann-json writes doubles from 1e15 up to 1e16 in exponent form where
// Python writes them with all their digits, so numbers are written here:
// the shortest digits that read back, laid out as Python's repr lays them
// out (fixed from 1e-4 up to 1e16, else an exponent of at least two
// digits).
void write_double(std::string& out, double v) {
    // JSON has no spelling for NaN or infinity, and the text to_chars gives for them has no
    // exponent for the steps below to split off.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back, always with one
    // digit before the point: 1234.5 becomes "1.2345e+03".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (s.starts_with('-')) {
        out.push_back('-');
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string digits(1, s[0]);
    // A lone digit has no point after it ("5e+00", e is 1), so there is a fraction to append only
    // when e is past 2.
    if (e > 2) digits.append(s.substr(2, e - 2));
    std::string_view exp_text = s.substr(e + 1);
    const bool exp_negative = exp_text.starts_with('-');
    // from_chars takes no leading plus, so the sign is kept apart and cut off first.
    if (exp_text.starts_with('-') || exp_text.starts_with('+')) exp_text.remove_prefix(1);
    int exp = 0;
    (void)std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    if (exp_negative) exp = -exp;
    // For 1234.5 the digits are "12345" and exp is 3, so point is 4 and the text becomes "1234.5".
    const int point = exp + 1;  // digits before the decimal point
    const auto n = static_cast<int>(digits.size());
    // 0.0001 has point -3 and is written "0." + "000" + "1"; 0.00001 has point -4 and falls
    // through to "1e-05". At the top, 1e15 has point 16 and stays fixed, while 1e16 has 17.
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= n) {
            out += digits;
            out.append(static_cast<std::size_t>(point - n), '0');
            // The ".0" keeps a whole number a float for the reader: 5 is written "5.0", and zero
            // "0.0".
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = std::abs(exp);
    // Only one-digit exponents need the pad; 1e-300 keeps its three digits.
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
}

// Wrapping the text in a value makes dump add the quotes too. Member names and string values both
// pass through here.
void write_string(std::string& out, const std::string& s) {
    // nlohmann's own escaping, with invalid UTF-8 replaced rather than thrown.
    out += ProbeValue(s).dump(-1, ' ', false, ProbeValue::error_handler_t::replace);
}

// Recurses once for each level of nesting and writes no blanks between tokens. Floats must go
// through write_double, which is why the whole tree is walked here instead of being dumped in one
// call.
void write_value(std::string& out, const ProbeValue& v) {
    switch (v.type()) {
    case ProbeValue::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out.push_back(',');
            first = false;
            write_string(out, key);
            out.push_back(':');
            write_value(out, member);
        }
        out.push_back('}');
        return;
    }
    case ProbeValue::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const ProbeValue& element : v) {
            if (!first) out.push_back(',');
            first = false;
            write_value(out, element);
        }
        out.push_back(']');
        return;
    }
    case ProbeValue::value_t::string:
        write_string(out, v.get_ref<const std::string&>());
        return;
    case ProbeValue::value_t::number_float:
        write_double(out, v.get<double>());
        return;
    case ProbeValue::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case ProbeValue::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case ProbeValue::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case ProbeValue::value_t::null:
    case ProbeValue::value_t::binary:
    case ProbeValue::value_t::discarded:
        out += "null";
        return;
    }
}

}  // namespace

// Turns a non-finite number into null already in the tree, so code that inspects the value sees
// the same null that the text shows.
ProbeValue probe_number(double v) { return std::isfinite(v) ? ProbeValue(v) : ProbeValue(nullptr); }

std::string probe_json_text(const ProbeValue& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string quoted_text(std::string_view text) {
    std::string out;
    write_string(out, std::string(text));
    return out;
}

std::expected<ProbeValue, std::string> parse_probe_json(std::string_view text) {
    bool too_deep = false;
    // Returning false discards what is being parsed but does not stop the parser, so the flag
    // stays set and drops everything after the first value that is too deep.
    const ProbeValue::parser_callback_t watch = [&](int depth, ProbeValue::parse_event_t, ProbeValue&) {
        if (depth >= kProbeJsonDepth) too_deep = true;  // depth counts from 0
        return !too_deep;
    };
    try {
        ProbeValue v = ProbeValue::parse(text.begin(), text.end(), watch);
        // Discarding throws nothing, so the flag must be tested here or a cut-down tree would pass
        // for the whole answer. A syntax error further on still throws and is reported instead.
        if (too_deep) return std::unexpected(std::string("nested deeper than ") + std::to_string(kProbeJsonDepth));
        return v;
    } catch (const ProbeValue::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace hm::app

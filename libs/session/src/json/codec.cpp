// The JSON grammar: white space, literals, strings, numbers, skipped values,
// and the writer's float and string text.
#include "hm/session/json_codec.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <version>

#include <locale.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "hm/core/text.hpp"

namespace hm::session::json {
namespace {

// Reads JSON text through a cursor that each Reader method moves forward, and turns integers,
// floats and strings back into JSON text. Reader methods return false on failure, and the shared
// state keeps the first error with its place, so callers just pass the false upward until
// message() builds the final text. Typed readers skip white space, look at one byte, then hand
// over to parse_str, parse_number or parse_ident, which expect the opening quote, the minus sign
// or the first letter to be consumed already. A byte of the wrong type goes to peek_invalid_type,
// which names what stands there. Both float writers lay out the digits from shortest_digits, each
// with its own limits for exponent form.
bool is_ws(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Gives 0 to 15 for a hex digit of either case and -1 for any other byte, so callers test for a
// negative result before shifting the value in.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shortest round-trip digits d1...dn and the exponent k with value = d1.d2...dn x 10^k.
struct Digits {
    // Holds significant digits without the point and without a terminating zero, so it must be
    // read together with count. The shortest form of a double needs at most 17 digits.
    char digits[24];
    int count = 0;
    int exponent = 0;
};

// The sign is dropped here and callers write it themselves; they also deal with zero, NaN and
// infinity first. 0.00125 is printed as 1.25e-03 and gives the digits 125 with exponent -3. Being
// a template matters: a float gets the shortest digits that identify it as a float, so 0.1f gives
// just 1, where widening it to double first would give a long tail.
template <class F>
Digits shortest_digits(F v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    Digits d;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    // Integer from_chars accepts a minus sign but not a plus sign, so a plus after the e is
    // stepped over.
    if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, d.exponent);
    return d;
}

// A correctly rounded double from a JSON number's text. The fuzz build's
// standard library has no floating-point from_chars; there strtod_l in the
// C locale does the same.
std::errc parse_double(std::string_view token, double& out) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    double v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    // Stopping before the end of the token means part of it was not a number, which counts as an
    // error and not as a shorter number.
    if (r.ec == std::errc() && r.ptr != token.data() + token.size()) return std::errc::invalid_argument;
    if (r.ec == std::errc()) out = v;
    return r.ec;
#else
    // Created once and kept for the life of the process. With the process locale instead, a
    // decimal comma setting would make the parse stop at the point.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a terminating zero, which a string_view does not promise.
    const std::string copy(token);
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would otherwise be taken for a new one.
    errno = 0;
    const double v = strtod_l(copy.c_str(), &end, c_locale);
    if (end != copy.c_str() + copy.size()) return std::errc::invalid_argument;
    // ERANGE may also be set for a subnormal result, which is still usable; just infinity and zero
    // count as out of range.
    if (errno == ERANGE && (std::isinf(v) || v == 0)) return std::errc::result_out_of_range;
    out = v;
    return std::errc();
#endif
}

}  // namespace

// Text of a double for error messages, not for JSON output: NaN and inf are spelled out here,
// while write_f32 writes null for them. A finite value shows a decimal point or an exponent, so it
// can't be mistaken for an integer.
std::string message_float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == 0) return out + "0.0";
    const Digits d = shortest_digits(v);
    const int n = d.count;
    const int point = d.exponent + 1;  // digits before the decimal point
    const std::string_view digits(d.digits, static_cast<std::size_t>(n));
    // All digits lie before the point: 1500 has digits 15 and point 4, so two zeros and .0 follow,
    // giving 1500.0.
    if (n <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        // The point falls inside the digits: 12.5 has digits 125 and point 2.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        // Small values get -point zeros after the point: 0.00125 has point -2, so two zeros
        // precede 125. The smallest exponent written this way is -5; 0.000001 becomes 1e-6.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Exponent form has no plus sign and no .0 after a single digit: 10^16 has point 17 and
        // gives 1e16.
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(d.exponent);
    }
    return out;
}

// Names the number by the kind parse_number chose, so 5 is reported as an integer and 5.0 or -0 as
// floating point. The F64 case leaves the switch for the shared return below.
std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::U64: return fmt::format("integer `{}`", n.u);
        case Number::Kind::I64: return fmt::format("integer `{}`", n.i);
        case Number::Kind::F64: break;
    }
    return "floating point `" + message_float_text(n.f) + "`";
}

// ---- reader -----------------------------------------------------------------

int Reader::peek_ws() {
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // The byte is looked at but not consumed; callers treat a negative result as the end of the
    // text.
    return peek();
}

// The first failure wins: later calls change nothing, so an outer method can't overwrite the more
// exact inner error. The result is false in either case, which lets callers write "return
// error(...)".
bool Reader::fail_at(std::size_t index, std::string message) {
    if (failed_) return false;
    failed_ = true;
    positioned_ = true;
    error_at_ = index;
    error_ = std::move(message);
    return false;
}

// For errors found after the offending byte was consumed: pos_ is then just behind it, which makes
// the column count from 1.
bool Reader::error(std::string_view message) { return fail_at(pos_, std::string(message)); }

// For errors on a byte that was only peeked at: one is added so the column matches what error()
// gives after consuming it. At the end of the text the index is held to the text's size.
bool Reader::peek_error(std::string_view message) {
    return fail_at(std::min(text_.size(), pos_ + 1), std::string(message));
}

// Records a failure about a value's meaning, without a place. A later fix_position() supplies it;
// until then message() falls back to the cursor.
bool Reader::custom(std::string message) {
    if (failed_) return false;
    failed_ = true;
    positioned_ = false;
    error_ = std::move(message);
    return false;
}

// Gives an unplaced failure the current cursor. A place that is already set stays, so calling this
// at several levels keeps the innermost one.
void Reader::fix_position() {
    if (failed_ && !positioned_) {
        positioned_ = true;
        error_at_ = pos_;
    }
}

std::string Reader::message() const {
    // A failure that no enclosing value placed (a bare variant name as the
    // whole text) stands where the reading stopped: every message has a place.
    const std::size_t at = positioned_ ? error_at_ : std::min(pos_, text_.size());
    // The column counts bytes since the start of the line, as far as the error.
    const std::string_view before = text_.substr(0, at);
    const auto last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) line += text_[i] == '\n';
    return fmt::format("{} at line {} column {}", error_, line, at - line_start);
}

// Matches the rest of a literal whose first letter is already eaten. A wrong byte is consumed
// before the error, so the column points at it. What follows the literal is not looked at: "nullx"
// passes here and the x is left for the next read.
bool Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return error(msg::kEofValue);
        const char c = text_[pos_++];
        if (c != expected) return error(msg::kExpectedIdent);
    }
    return true;
}

// Decodes a string whose opening quote is already consumed, and consumes the closing one. The
// output is cleared first, but after a failure it may hold the part decoded so far, so callers
// must go by the result.
bool Reader::parse_str(std::string& out) {
    out.clear();
    for (;;) {
        const std::size_t start = pos_;
        // Plain bytes are collected as one run and appended together; only a quote, a backslash or
        // a control character ends the run.
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        out.append(text_.substr(start, pos_ - start));
        if (pos_ == text_.size()) return error(msg::kEofString);
        const auto c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '"') break;
        if (c != '\\') return error(msg::kControlCharacter);
        if (pos_ == text_.size()) return error(msg::kEofString);
        const char e = text_[pos_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto hex4 = [&](std::uint32_t& v) {
                    // pos_ does not exceed the size here, so the subtraction can't wrap. A cut-off
                    // escape moves the cursor to the end, so the error is placed where the text
                    // stops.
                    if (text_.size() - pos_ < 4) {
                        pos_ = text_.size();
                        return error(msg::kEofString);
                    }
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hex_value(static_cast<unsigned char>(text_[pos_++]));
                        if (h < 0) return error(msg::kInvalidEscape);
                        v = (v << 4) | static_cast<std::uint32_t>(h);
                    }
                    return true;
                };
                std::uint32_t n1 = 0;
                if (!hex4(n1)) return false;
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(msg::kLoneSurrogate);
                // Anything outside the surrogate range is a whole code point by itself and needs
                // no second escape.
                if (n1 < 0xD800 || n1 > 0xDBFF) {
                    core::append_utf8(out, n1);
                    break;
                }
                // A leading surrogate must be followed by "\u" and a trailing one.
                for (char want : {'\\', 'u'}) {
                    if (pos_ == text_.size()) return error(msg::kEofString);
                    if (text_[pos_++] != want) return error(msg::kUnexpectedEndOfHexEscape);
                }
                std::uint32_t n2 = 0;
                if (!hex4(n2)) return false;
                if (n2 < 0xDC00 || n2 > 0xDFFF) return error(msg::kLoneSurrogate);
                core::append_utf8(out, 0x10000 + ((n1 - 0xD800) << 10) + (n2 - 0xDC00));
                break;
            }
            default: return error(msg::kInvalidEscape);
        }
    }
    // Raw bytes were copied unchecked, so the whole result is checked once here. An error is
    // therefore placed behind the closing quote, not at the bad byte.
    if (!core::is_valid_utf8(out)) return error(msg::kInvalidCodePoint);
    return true;
}

bool Reader::ignore_str() {
    for (;;) {
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (pos_ == text_.size()) return error(msg::kEofString);
        const auto c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '"') return true;
        if (c != '\\') return error(msg::kControlCharacter);
        if (pos_ == text_.size()) return error(msg::kEofString);
        // strchr also finds the terminating zero of its list, so a zero byte after the backslash
        // needs the separate test below.
        const char e = text_[pos_++];
        if (e == 'u') {
            if (text_.size() - pos_ < 4) {
                pos_ = text_.size();
                return error(msg::kEofString);
            }
            for (int i = 0; i < 4; ++i) {
                if (hex_value(static_cast<unsigned char>(text_[pos_++])) < 0) return error(msg::kInvalidEscape);
            }
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
            return error(msg::kInvalidEscape);
        }
    }
}

// Parses a number from its first digit; the caller has consumed any minus sign and passes positive
// as false. Plain integers stay exact as U64 or I64, while a fraction, an exponent or a value too
// large for 64 bits gives F64. With skip set the form is checked and out stays untouched.
bool Reader::parse_number(bool positive, Number& out, bool skip) {
    const std::size_t start = pos_;
    auto digit_at = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    if (pos_ == text_.size()) return error(skip ? msg::kInvalidNumber : msg::kEofValue);
    const char first = text_[pos_++];
    if (first < '0' || first > '9') return error(msg::kInvalidNumber);
    // The integer part; a leading zero stands alone.
    std::uint64_t value = static_cast<std::uint64_t>(first - '0');
    bool fits = true;
    if (first == '0') {
        // JSON allows no leading zeros, so 01 is an error and not a 0 followed by a 1.
        if (digit_at(pos_)) return peek_error(msg::kInvalidNumber);
    } else {
        while (digit_at(pos_)) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests before multiplying, as unsigned overflow would wrap silently. After
            // 1844674407370955161 a final 5 still fits, reaching the largest 64-bit value, while a
            // 6 does not. Once fits is false the remaining digits are just walked over.
            if (fits && value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
            if (fits) value = value * 10 + d;
            ++pos_;
        }
    }
    // An integer beyond 64 bits is not an error; its text is parsed as a double below.
    bool is_float = !fits;
    // The decimal exponent just above the leading significant digit: positive
    // when a number too large for a double overflows, else it underflows to 0.
    long long lead = first == '0' ? 0 : static_cast<long long>(pos_ - start);
    bool zero = first == '0';
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        const std::size_t frac = pos_;
        while (digit_at(pos_)) {
            if (zero && text_[pos_] != '0') {
                zero = false;
                // Counts the zeros between the point and the first significant digit: 0.004 gives
                // -2.
                lead = -static_cast<long long>(pos_ - frac);
            }
            ++pos_;
        }
        if (pos_ == frac) return peek_error(pos_ == text_.size() ? msg::kEofValue : msg::kInvalidNumber);
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        bool negative_exponent = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) negative_exponent = text_[pos_++] == '-';
        if (pos_ == text_.size()) return error(skip ? msg::kInvalidNumber : msg::kEofValue);
        if (!digit_at(pos_)) {
            ++pos_;
            return error(msg::kInvalidNumber);
        }
        long long exponent = 0;
        while (digit_at(pos_)) {
            // Further digits are consumed but no longer added, which keeps the exponent below ten
            // billion however long the text is.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        lead += negative_exponent ? -exponent : exponent;
    }
    if (skip) return true;
    if (!is_float) {
        if (positive) {
            out.kind = Number::Kind::U64;
            out.u = value;
        } else if (value == 0 || value > std::uint64_t{1} << 63) {
            // "-0" and integers below the i64 range are floating point.
            out.kind = Number::Kind::F64;
            out.f = -static_cast<double>(value);
        } else {
            out.kind = Number::Kind::I64;
            // Negating in unsigned arithmetic avoids signed overflow: 2^63 maps to the smallest
            // i64, which has no positive counterpart.
            out.i = static_cast<std::int64_t>(0 - value);
        }
        return true;
    }
    double f = 0;
    const auto ec = parse_double(text_.substr(start, pos_ - start), f);
    if (ec == std::errc::result_out_of_range) {
        // parse_double reports overflow and underflow alike, so lead decides. 1e400 has lead 401
        // and is an error; 1e-400 has lead -399 and becomes 0. A mantissa of zeros stays 0
        // whatever its exponent.
        if (!zero && lead > 0) return error(msg::kNumberOutOfRange);
        f = 0;
    } else if (ec != std::errc()) {
        return error(msg::kInvalidNumber);
    }
    out.kind = Number::Kind::F64;
    // The token starts behind the minus sign, so the sign is applied here; -0.0 keeps its sign.
    out.f = positive ? f : -f;
    return true;
}

// Skips one value of any depth with an explicit stack, so deep nesting uses heap memory and not
// the call stack. enclosing is the container around the value being read, and frames_ holds the
// ones outside it. An earlier call that failed midway may have left entries, hence the clear.
bool Reader::ignore_value() {
    frames_.clear();
    char enclosing = 0;
    for (;;) {
        const int c = peek_ws();
        char frame = 0;
        switch (c) {
            case -1: return peek_error(msg::kEofValue);
            case 'n': eat(); if (!parse_ident("ull")) return false; break;
            case 't': eat(); if (!parse_ident("rue")) return false; break;
            case 'f': eat(); if (!parse_ident("alse")) return false; break;
            case '-': {
                eat();
                Number n;
                if (!parse_number(false, n, true)) return false;
                break;
            }
            case '"': eat(); if (!ignore_str()) return false; break;
            case '[':
            case '{':
                // The outer container is saved before the new one takes its place. In [1,[2]] the
                // first bracket is pushed when the second is met.
                if (enclosing) frames_.push_back(enclosing);
                enclosing = 0;
                eat();
                frame = static_cast<char>(c);
                break;
            default:
                if (c >= '0' && c <= '9') {
                    // A skipped number is only checked for its form, not its size.
                    Number n;
                    if (!parse_number(true, n, true)) return false;
                    break;
                }
                return peek_error(msg::kExpectedValue);
        }
        bool accept_comma;
        // A container just opened may close at once but may not start with a comma; after a
        // finished value a comma or the closing bracket is required.
        if (frame) {
            accept_comma = false;
        } else if (enclosing) {
            frame = enclosing;
            enclosing = 0;
            accept_comma = true;
        } else if (!frames_.empty()) {
            frame = frames_.back();
            frames_.pop_back();
            accept_comma = true;
        } else {
            return true;
        }
        // One finished value can close several containers in a row, as in [[1]], so this repeats
        // until a comma or a new element is found. A comma directly before a closing bracket fails
        // at the next read, where a value or key is expected.
        for (;;) {
            const int d = peek_ws();
            if (d == ',' && accept_comma) {
                eat();
                break;
            }
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                eat();
                if (frames_.empty()) return true;
                frame = frames_.back();
                frames_.pop_back();
                accept_comma = true;
                continue;
            }
            if (d < 0) return peek_error(frame == '[' ? msg::kEofList : msg::kEofObject);
            if (accept_comma) return peek_error(frame == '[' ? msg::kExpectedListCommaOrEnd : msg::kExpectedObjectCommaOrEnd);
            break;
        }
        // Each object member needs its key and colon skipped before the main loop can read the
        // value.
        if (frame == '{') {
            const int k = peek_ws();
            if (k < 0) return peek_error(msg::kEofObject);
            if (k != '"') return peek_error(msg::kKeyMustBeString);
            eat();
            if (!ignore_str()) return false;
            const int colon = peek_ws();
            if (colon < 0) return peek_error(msg::kEofObject);
            if (colon != ':') return peek_error(msg::kExpectedColon);
            eat();
        }
        enclosing = frame;
    }
}

bool Reader::parse_object_colon() {
    const int c = peek_ws();
    if (c == ':') {
        eat();
        return true;
    }
    return peek_error(c < 0 ? msg::kEofObject : msg::kExpectedColon);
}

// Consumes the closing bracket that seq_next left in place. With report false a missing bracket
// returns false without recording an error.
bool Reader::end_seq(bool report) {
    const int c = peek_ws();
    if (c == ']') {
        eat();
        return true;
    }
    if (!report) return false;
    if (c == ',') {
        // The comma is eaten first so that the byte behind it can tell a trailing comma from an
        // unread element.
        eat();
        return peek_error(peek_ws() == ']' ? msg::kTrailingComma : msg::kTrailingCharacters);
    }
    return peek_error(c < 0 ? msg::kEofList : msg::kTrailingCharacters);
}

// Counterpart of end_seq for objects. Any comma here is reported as a trailing comma, without
// looking at what follows it.
bool Reader::end_map(bool report) {
    const int c = peek_ws();
    if (c == '}') {
        eat();
        return true;
    }
    if (!report) return false;
    if (c == ',') return peek_error(msg::kTrailingComma);
    return peek_error(c < 0 ? msg::kEofObject : msg::kTrailingCharacters);
}

// Moves to the next element. The result tells whether the text is well formed, has whether an
// element follows. The closing bracket is not consumed; end_seq does that. The caller starts with
// first set to true, which waives the comma once.
bool Reader::seq_next(bool& first, bool& has) {
    int c = peek_ws();
    if (c == ']') {
        has = false;
        return true;
    }
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) return peek_error(msg::kExpectedListCommaOrEnd);
    } else {
        return peek_error(msg::kEofList);
    }
    first = false;
    if (c == ']') return peek_error(msg::kTrailingComma);
    if (c < 0) return peek_error(msg::kEofValue);
    has = true;
    return true;
}

// Works like seq_next but also reads the key into key; the caller must still call
// parse_object_colon before the value. At the closing brace has is false and key is left as it
// was.
bool Reader::map_next_key(bool& first, std::string& key, bool& has) {
    int c = peek_ws();
    if (c == '}') {
        has = false;
        return true;
    }
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) return peek_error(msg::kExpectedObjectCommaOrEnd);
    } else {
        return peek_error(msg::kEofObject);
    }
    first = false;
    if (c == '"') {
        eat();
        has = true;
        return parse_str(key);
    }
    if (c == '}') return peek_error(msg::kTrailingComma);
    if (c < 0) return peek_error(msg::kEofValue);
    return peek_error(msg::kKeyMustBeString);
}

// Reads the scalar that stands there to describe it; a malformed one reports its own syntax error
// instead. White space must already be skipped. Reading 5 as a string gives: invalid type: integer
// `5`, expected a string. Lists and objects are named without being consumed.
bool Reader::peek_invalid_type(std::string_view expected) {
    const int c = peek();
    std::string what;
    switch (c) {
        case 'n': eat(); if (!parse_ident("ull")) return false; what = "null"; break;
        case 't': eat(); if (!parse_ident("rue")) return false; what = "boolean `true`"; break;
        case 'f': eat(); if (!parse_ident("alse")) return false; what = "boolean `false`"; break;
        case '"': {
            eat();
            std::string s;
            if (!parse_str(s)) return false;
            what = "string " + core::debug_quoted(s);
            break;
        }
        case '[': what = "sequence"; break;
        case '{': what = "map"; break;
        default: {
            const bool negative = c == '-';
            if (!negative && (c < '0' || c > '9')) return peek_error(msg::kExpectedValue);
            if (negative) eat();
            Number n;
            if (!parse_number(!negative, n)) return false;
            what = describe_number(n);
        }
    }
    custom("invalid type: " + what + ", expected " + std::string(expected));
    fix_position();
    return false;
}

// Succeeds when only white space is left; to be called after the whole value was read.
bool Reader::end() {
    if (peek_ws() >= 0) return peek_error(msg::kTrailingCharacters);
    return true;
}

// out is written only after the full literal matched, so a failure leaves the caller's value
// alone.
bool Reader::read_bool(bool& out) {
    const int c = peek_ws();
    if (c < 0) return peek_error(msg::kEofValue);
    if (c == 't' || c == 'f') {
        eat();
        if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    return peek_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
    const int c = peek_ws();
    if (c < 0) return peek_error(msg::kEofValue);
    if (c != '"') return peek_invalid_type("a string");
    eat();
    return parse_str(out);
}

// The text in expected is used only when no number stands here; it completes the type error
// message.
bool Reader::read_number(Number& out, std::string_view expected) {
    const int c = peek_ws();
    if (c < 0) return peek_error(msg::kEofValue);
    if (c == '-') {
        eat();
        return parse_number(false, out);
    }
    if (c >= '0' && c <= '9') return parse_number(true, out);
    return peek_invalid_type(expected);
}

bool Reader::read_f32(float& out) {
    // A position that was not finite is written as null and reads back as NaN,
    // so every line the writer makes can be read again.
    if (peek_ws() == 'n') {
        eat();
        if (!parse_ident("ull")) return false;
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    Number n;
    if (!read_number(n, "f32")) return false;
    double v = n.kind == Number::Kind::U64   ? static_cast<double>(n.u)
               : n.kind == Number::Kind::I64 ? static_cast<double>(n.i)
                                             : n.f;
    // Round to nearest like the hardware conversion, without its undefined
    // behaviour beyond the float range: past half an ulp above the largest
    // float the value is infinite.
    constexpr double kLimit = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    // The limit lies halfway between the largest float and 2^128, and a tie rounds to infinity,
    // hence >=. Values between the largest float and the limit round down to that float, so the
    // plain cast handles only values in range.
    if (std::fabs(v) >= kLimit) out = v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    else if (std::fabs(v) > std::numeric_limits<float>::max()) out = v < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    else out = static_cast<float>(v);
    return true;
}

// ---- writer -----------------------------------------------------------------

void write_integer(std::string& out, std::uint64_t v) {
    // 24 bytes suffice for any 64-bit integer: the longest texts have 20 characters, sign
    // included.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_integer(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes the shortest text that reads back as the same float. Non-finite values become null
// because JSON has no form for them, and read_f32 turns null into NaN, so infinity does not
// survive the round trip. Negative zero is kept as -0.0.
void write_f32(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += "0.0";
        return;
    }
    const Digits d = shortest_digits(v);
    const int n = d.count;
    const int k = d.exponent;
    const std::string_view digits(d.digits, static_cast<std::size_t>(n));
    // Exponents from -6 to 12 are written in plain form: 0.00125 gets two zeros after the point,
    // 12.5 is split after k + 1 digits, and 1500 is padded with k - n + 1 zeros to 1500.0.
    if (k >= -6 && k <= 12) {
        if (k < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-k - 1), '0');
            out += digits;
        } else if (k < n - 1) {
            out += digits.substr(0, static_cast<std::size_t>(k + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(k + 1));
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(k - n + 1), '0');
            out += ".0";
        }
        return;
    }
    // Outside that range the exponent carries an explicit sign, as in 1e+13 or 1.5e-7.
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += k < 0 ? "e-" : "e+";
    write_integer(out, static_cast<std::uint64_t>(k < 0 ? -k : k));
}

void write_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // Non-ASCII: whole UTF-8 sequences pass unchanged. Bytes that are not
        // UTF-8 cannot be carried by JSON text; each broken sequence becomes
        // U+FFFD so that the line stays readable.
        std::size_t len = 0;
        // Bounds of the second byte. They are narrower after four lead bytes: E0 and F0 would
        // allow overlong forms, ED surrogates, and F4 code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        std::size_t good = len ? 1 : 0;
        // Counts the bytes that form a valid start of the sequence and stops at the end of the
        // input, so a cut-off sequence is not read past its end.
        while (good && good < len && i + good < size) {
            const unsigned char b = p[i + good];
            if (b < (good == 1 ? lo : 0x80) || b > (good == 1 ? hi : 0xBF)) break;
            ++good;
        }
        if (len && good == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the valid start, so the byte that broke the sequence is examined afresh.
            // E2 82 41 gives one U+FFFD and then A. A byte that can't begin a sequence advances by
            // one, without which the loop would stand still.
            i += good ? good : 1;
        }
    }
    out += '"';
}

}  // namespace hm::session::json

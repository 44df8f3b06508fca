// The JSON reader and writer behind recordings: a strict reader whose messages
// carry the line and column where reading stopped, and a compact writer.
// Records and tagged unions are described once (field names, variant names)
// and read and written by the templates below.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace hm::session::json {

// The reader's fixed messages.
namespace msg {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace msg

// A JSON number as the reader met it: an integer that fits 64 bits keeps its
// exact value; anything with a fraction or exponent, or too large, is a double.
struct Number {
    enum class Kind { U64, I64, F64 } kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// "integer `5`", "floating point `1.0`": how a number shows in a message.
std::string describe_number(const Number& n);
// Shortest round-trip digits of a double, laid out as the reader's messages show them.
std::string message_float_text(double v);

// Reads one JSON text. Every operation returns false once an error is set;
// the first error is kept and later ones are dropped.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The next byte after JSON white space (not consumed), or -1 at the end.
    int peek_ws();
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void eat() { ++pos_; }
    std::size_t position() const { return pos_; }

    // Errors. `error` places the message after the last byte read, `peek_error`
    // on the next byte; `custom` leaves the place open until `fix_position`
    // (the enclosing value) sets it. All return false.
    bool error(std::string_view message);
    bool peek_error(std::string_view message);
    bool custom(std::string message);
    void fix_position();
    bool failed() const { return failed_; }
    // The message with " at line L column C": where `fix_position` or the
    // error put it, else where the reading stopped.
    std::string message() const;

    bool parse_ident(std::string_view rest);
    // A string after its opening quote, decoded into `out` (valid UTF-8).
    bool parse_str(std::string& out);
    bool ignore_str();
    // An integer or float after an optional minus sign that has been eaten;
    // with `skip` only its form is checked.
    bool parse_number(bool positive, Number& out, bool skip = false);
    bool ignore_value();
    bool parse_object_colon();
    // Closing brackets; with `report` false they only step over what they
    // would accept (used after an error inside the container).
    bool end_seq(bool report);
    bool end_map(bool report);
    // Element and key stepping inside an array or object.
    bool seq_next(bool& first, bool& has);
    bool map_next_key(bool& first, std::string& key, bool& has);
    // The error for a value of the wrong kind, naming what was there.
    bool peek_invalid_type(std::string_view expected);
    // Only white space may follow the top value.
    bool end();

    // The nesting counter that every reader of one call shares: each array
    // or object a reader descends into takes one level and gives it back when
    // closed, so 127 levels are read and the 128th fails. Values skipped
    // under unknown keys do not count (their skipping keeps its own stack).
    bool enter_nesting() {
        if (nesting_ <= 1) return error(msg::kRecursionLimit);
        --nesting_;
        return true;
    }
    void leave_nesting() { ++nesting_; }

    bool read_bool(bool& out);
    bool read_string(std::string& out);
    bool read_f32(float& out);
    bool read_number(Number& out, std::string_view expected);
    template <std::integral I>
    bool read_int(I& out);

private:
    bool fail_at(std::size_t index, std::string message);

    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    bool positioned_ = false;
    std::size_t error_at_ = 0;
    std::string error_;
    std::vector<char> frames_;
    int nesting_ = 128;
};

// ---- writing ----------------------------------------------------------------

void write_string(std::string& out, std::string_view s);
// Shortest digits that read back to the same single-precision value; null
// when the value is not finite.
void write_f32(std::string& out, float v);
void write_integer(std::string& out, std::uint64_t v);
void write_integer(std::string& out, std::int64_t v);

// ---- descriptions of records and tagged unions ------------------------------

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
};
template <class T, class M>
Field(std::string_view, M T::*) -> Field<T, M>;

// A record: `static constexpr std::string_view name` and `fields`, a tuple of Field.
template <class T>
struct Record;

enum class VariantKind { Struct, Newtype, Tuple };

// One alternative of a tagged union: its JSON key, the name that messages
// use, its kind and its fields (one for Newtype, in order for Tuple).
template <class T>
struct Variant;

// A tagged union: `static constexpr std::string_view name`.
template <class V>
struct Union;

template <class T>
inline constexpr bool is_record = requires { Record<T>::fields; };
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <std::integral I>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
    else static_assert(sizeof(I) == 0, "integer width without a JSON name");
}

template <std::integral I>
bool Reader::read_int(I& out) {
    Number n;
    if (!read_number(n, int_name<I>())) return false;
    bool ok = false;
    if (n.kind == Number::Kind::U64) {
        ok = n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max());
        if (ok) out = static_cast<I>(n.u);
    } else if (n.kind == Number::Kind::I64) {
        if constexpr (std::is_signed_v<I>) {
            ok = n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min());
            if (ok) out = static_cast<I>(n.i);
        }
    } else {
        custom("invalid type: " + describe_number(n) + ", expected " + std::string(int_name<I>()));
        fix_position();
        return false;
    }
    if (!ok) {
        custom("invalid value: " + describe_number(n) + ", expected " + std::string(int_name<I>()));
        fix_position();
    }
    return ok;
}

// How a message names what a value of type T should have been.
template <class T>
std::string expecting();

template <class T>
bool read_value(Reader& r, T& out);
template <class T>
void write_value(std::string& out, const T& v);

namespace detail {

template <class T>
constexpr auto& fields_of() {
    if constexpr (is_record<T>) return Record<T>::fields;
    else return Variant<T>::fields;
}

template <class T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(fields_of<T>())>>;
}

inline std::string with_elements(std::string base, std::size_t n) {
    return base + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// A record's fields from an array of its values in order, after '['.
template <class T>
bool read_fields_seq(Reader& r, T& out, const std::string& expecting_text) {
    bool first = true;
    bool ok = true;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                if (!ok) return;
                bool has = false;
                if (!r.seq_next(first, has)) {
                    ok = false;
                    return;
                }
                if (!has) {
                    r.custom("invalid length " + std::to_string(index) + ", expected " +
                             with_elements(expecting_text, field_count<T>()));
                    ok = false;
                    return;
                }
                ok = read_value(r, out.*(field.member));
                ++index;
            };
            (one(f), ...);
        },
        fields_of<T>());
    return ok;
}

// A record's fields from an object, after '{': any order, unknown keys
// skipped, a repeated key refused, absent optional fields left empty.
template <class T>
bool read_fields_map(Reader& r, T& out) {
    constexpr std::size_t n = field_count<T>();
    std::array<bool, n> seen{};
    bool first = true;
    std::string key;
    for (;;) {
        bool has = false;
        if (!r.map_next_key(first, key, has)) return false;
        if (!has) break;
        std::size_t found = n;
        bool ok = true;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& field) {
                    if (found == n && field.key == key) {
                        found = index;
                        if (seen[index]) {
                            ok = r.custom("duplicate field `" + std::string(field.key) + "`");
                            return;
                        }
                        seen[index] = true;
                        ok = r.parse_object_colon() && read_value(r, out.*(field.member));
                    }
                    ++index;
                };
                (one(f), ...);
            },
            fields_of<T>());
        if (!ok) return false;
        if (found == n && !(r.parse_object_colon() && r.ignore_value())) return false;
    }
    bool ok = true;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                if (ok && !seen[index] && !is_optional<M>::value) {
                    ok = r.custom("missing field `" + std::string(field.key) + "`");
                }
                ++index;
            };
            (one(f), ...);
        },
        fields_of<T>());
    return ok;
}

// A record, or a variant with named fields: an object, or an array of values.
template <class T>
bool read_fields(Reader& r, T& out, const std::string& expecting_text) {
    const int c = r.peek_ws();
    if (c < 0) return r.peek_error(msg::kEofValue);
    bool ok;
    if (c == '[') {
        r.eat();
        if (!r.enter_nesting()) return false;
        ok = read_fields_seq(r, out, expecting_text);
        ok = r.end_seq(ok) && ok;
        r.leave_nesting();
    } else if (c == '{') {
        r.eat();
        if (!r.enter_nesting()) return false;
        ok = read_fields_map(r, out);
        ok = r.end_map(ok) && ok;
        r.leave_nesting();
    } else {
        return r.peek_invalid_type(expecting_text);
    }
    if (!ok) r.fix_position();
    return ok;
}

template <class T>
void write_fields_object(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                if (!first) out += ',';
                first = false;
                write_string(out, field.key);
                out += ':';
                write_value(out, v.*(field.member));
            };
            (one(f), ...);
        },
        fields_of<T>());
    out += '}';
}

template <class T>
void write_fields_array(std::string& out, const T& v) {
    out += '[';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                if (!first) out += ',';
                first = false;
                write_value(out, v.*(field.member));
            };
            (one(f), ...);
        },
        fields_of<T>());
    out += ']';
}

template <class V, class A>
std::string variant_expecting() {
    constexpr VariantKind kind = Variant<A>::kind;
    const char* word = kind == VariantKind::Struct ? "struct variant " : "tuple variant ";
    return std::string(word) + std::string(Union<V>::name) + "::" + std::string(Variant<A>::name);
}

// The body of one alternative, after its key and colon.
template <class V, class A>
bool read_variant_body(Reader& r, V& out) {
    A& alt = out.template emplace<A>();
    constexpr VariantKind kind = Variant<A>::kind;
    if constexpr (kind == VariantKind::Newtype) {
        return read_value(r, alt.*(std::get<0>(Variant<A>::fields).member));
    } else if constexpr (kind == VariantKind::Struct) {
        return read_fields(r, alt, variant_expecting<V, A>());
    } else {
        // A tuple variant only takes the array form.
        const int c = r.peek_ws();
        if (c < 0) return r.peek_error(msg::kEofValue);
        if (c != '[') return r.peek_invalid_type(variant_expecting<V, A>());
        r.eat();
        if (!r.enter_nesting()) return false;
        bool ok = read_fields_seq(r, alt, variant_expecting<V, A>());
        ok = r.end_seq(ok) && ok;
        r.leave_nesting();
        if (!ok) r.fix_position();
        return ok;
    }
}

template <class V>
struct UnionTable;
template <class... A>
struct UnionTable<std::variant<A...>> {
    using V = std::variant<A...>;
    static constexpr std::array<std::string_view, sizeof...(A)> keys{Variant<A>::key...};
    static constexpr std::array<VariantKind, sizeof...(A)> kinds{Variant<A>::kind...};
    using Reader_ = bool (*)(Reader&, V&);
    static constexpr std::array<Reader_, sizeof...(A)> readers{&read_variant_body<V, A>...};
};

template <std::size_t N>
std::string unknown_variant(std::string_view got, const std::array<std::string_view, N>& keys) {
    std::string m = "unknown variant `" + std::string(got) + "`, expected ";
    if constexpr (N == 2) {
        m += "`" + std::string(keys[0]) + "` or `" + std::string(keys[1]) + "`";
    } else {
        m += "one of ";
        for (std::size_t i = 0; i < N; ++i) {
            if (i) m += ", ";
            m += "`" + std::string(keys[i]) + "`";
        }
    }
    return m;
}

// A tagged union: an object with exactly one key, the variant's, and its body.
template <class V>
bool read_union(Reader& r, V& out) {
    using Table = UnionTable<V>;
    const int c = r.peek_ws();
    if (c < 0) return r.peek_error(msg::kEofValue);
    if (c != '{' && c != '"') return r.peek_error(msg::kExpectedValue);
    const bool bare = c == '"';
    if (!bare) {
        r.eat();
        if (!r.enter_nesting()) return false;
    }
    const int k = r.peek_ws();
    if (k < 0) return r.peek_error(msg::kEofValue);
    if (k != '"') return r.peek_invalid_type("variant identifier");
    r.eat();
    std::string name;
    if (!r.parse_str(name)) return false;
    std::size_t index = Table::keys.size();
    for (std::size_t i = 0; i < Table::keys.size(); ++i) {
        if (Table::keys[i] == name) index = i;
    }
    if (index == Table::keys.size()) {
        r.custom(unknown_variant(name, Table::keys));
        r.fix_position();
        return false;
    }
    if (bare) {
        // Every variant has a body, so a bare name is never a whole value.
        const VariantKind kind = Table::kinds[index];
        return r.custom(std::string("invalid type: unit variant, expected ") +
                        (kind == VariantKind::Struct    ? "struct variant"
                         : kind == VariantKind::Newtype ? "newtype variant"
                                                        : "tuple variant"));
    }
    if (!r.parse_object_colon()) return false;
    if (!Table::readers[index](r, out)) return false;
    const int e = r.peek_ws();
    if (e == '}') {
        r.eat();
        r.leave_nesting();
        return true;
    }
    return r.error(e < 0 ? msg::kEofObject : msg::kExpectedValue);
}

template <class V>
void write_union(std::string& out, const V& v) {
    std::visit(
        [&](const auto& alt) {
            using A = std::remove_cvref_t<decltype(alt)>;
            out += '{';
            write_string(out, Variant<A>::key);
            out += ':';
            if constexpr (Variant<A>::kind == VariantKind::Newtype) {
                write_value(out, alt.*(std::get<0>(Variant<A>::fields).member));
            } else if constexpr (Variant<A>::kind == VariantKind::Struct) {
                write_fields_object(out, alt);
            } else {
                write_fields_array(out, alt);
            }
            out += '}';
        },
        v);
}

template <class T>
bool read_seq_elements(Reader& r, T& out) {
    bool first = true;
    if constexpr (is_vector<T>::value) {
        for (;;) {
            bool has = false;
            if (!r.seq_next(first, has)) return false;
            if (!has) return true;
            out.emplace_back();
            if (!read_value(r, out.back())) return false;
        }
    } else if constexpr (is_array<T>::value) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            bool has = false;
            if (!r.seq_next(first, has)) return false;
            if (!has) return r.custom("invalid length " + std::to_string(i) + ", expected " + expecting<T>());
            if (!read_value(r, out[i])) return false;
        }
        return true;
    } else {
        bool has = false;
        if (!r.seq_next(first, has)) return false;
        if (!has) return r.custom("invalid length 0, expected " + expecting<T>());
        if (!read_value(r, out.first)) return false;
        if (!r.seq_next(first, has)) return false;
        if (!has) return r.custom("invalid length 1, expected " + expecting<T>());
        return read_value(r, out.second);
    }
}

}  // namespace detail

template <class T>
std::string expecting() {
    if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else if constexpr (std::integral<T>) return std::string(int_name<T>());
    else if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (is_vector<T>::value) return "a sequence";
    else if constexpr (is_array<T>::value) return "an array of length " + std::to_string(std::tuple_size_v<T>);
    else if constexpr (is_pair<T>::value) return "a tuple of size 2";
    else if constexpr (is_record<T>) return "struct " + std::string(Record<T>::name);
    else static_assert(sizeof(T) == 0, "type without a JSON form");
}

template <class T>
bool read_value(Reader& r, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        return r.read_bool(out);
    } else if constexpr (std::is_same_v<T, float>) {
        return r.read_f32(out);
    } else if constexpr (std::integral<T>) {
        return r.read_int(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.read_string(out);
    } else if constexpr (is_optional<T>::value) {
        if (r.peek_ws() == 'n') {
            r.eat();
            if (!r.parse_ident("ull")) return false;
            out.reset();
            return true;
        }
        return read_value(r, out.emplace());
    } else if constexpr (is_vector<T>::value || is_array<T>::value || is_pair<T>::value) {
        const int c = r.peek_ws();
        if (c < 0) return r.peek_error(msg::kEofValue);
        if (c != '[') return r.peek_invalid_type(expecting<T>());
        r.eat();
        if (!r.enter_nesting()) return false;
        bool ok = detail::read_seq_elements(r, out);
        ok = r.end_seq(ok) && ok;
        r.leave_nesting();
        if (!ok) r.fix_position();
        return ok;
    } else if constexpr (is_record<T>) {
        return detail::read_fields(r, out, expecting<T>());
    } else if constexpr (is_variant<T>::value) {
        return detail::read_union(r, out);
    } else {
        static_assert(sizeof(T) == 0, "type without a JSON form");
    }
}

template <class T>
void write_value(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
        write_f32(out, v);
    } else if constexpr (std::integral<T>) {
        if constexpr (std::is_signed_v<T>) write_integer(out, static_cast<std::int64_t>(v));
        else write_integer(out, static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        write_string(out, v);
    } else if constexpr (is_optional<T>::value) {
        if (v) write_value(out, *v);
        else out += "null";
    } else if constexpr (is_vector<T>::value || is_array<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            write_value(out, e);
        }
        out += ']';
    } else if constexpr (is_pair<T>::value) {
        out += '[';
        write_value(out, v.first);
        out += ',';
        write_value(out, v.second);
        out += ']';
    } else if constexpr (is_record<T>) {
        detail::write_fields_object(out, v);
    } else if constexpr (is_variant<T>::value) {
        detail::write_union(out, v);
    } else {
        static_assert(sizeof(T) == 0, "type without a JSON form");
    }
}

// Reads the whole text as one value of T: only white space may follow it.
template <class T>
bool read_document(std::string_view text, T& out, std::string& error) {
    Reader r(text);
    if (read_value(r, out) && r.end()) return true;
    error = r.message();
    return false;
}

}  // namespace hm::session::json

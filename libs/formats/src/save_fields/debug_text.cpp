// The debug text of values and field lists, which error messages and test
// failures show.
#include <cmath>

#include <fmt/format.h>

#include "hm/core/text.hpp"
#include "hm/formats/save_fields/fields.hpp"

namespace hm::formats {
namespace {

// Turns saved values and field lists into readable text through one recursive Printer. The two
// public functions at the end each build a fresh Printer and start it at a value or at a field
// list; from there value, fields and items call one another down the tree. They share the depth,
// which items raises and lowers around nested lists.
std::string float_text(float f) {
    // Handled first, since neither text holds a point or an exponent and would otherwise gain a
    // ".0".
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    std::string s = fmt::format("{}", f);
    // A float printed as 5 becomes 5.0, while text with a point or an exponent is kept.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Joins the items on a single line; an empty vector gives [].
template <class T, class Fn>
std::string sequence(const std::vector<T>& items, Fn&& item) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += item(items[i]);
    }
    return out + "]";
}

struct Printer {
    bool pretty;
    int depth = 0;

    std::string indent() const { return std::string(static_cast<std::size_t>(depth) * 4, ' '); }

    // A bracketed list of items, one per line in the pretty form.
    template <class T, class Fn>
    std::string items(const std::vector<T>& list, Fn&& item) {
        // An empty list stays [] in the pretty form too.
        if (!pretty || list.empty()) return sequence(list, item);
        std::string out = "[\n";
        // Raised before the items are printed, so lists nested in them indent further, and lowered
        // again so that the closing bracket lines up with the opening line.
        ++depth;
        for (const auto& x : list) out += indent() + item(x) + ",\n";
        --depth;
        return out + indent() + "]";
    }

    std::string fields(const Fields& f) {
        return "Fields(" + items(f, [&](const SaveField& e) { return "(" + core::debug_quoted(e.name) + ", " + value(e.value) + ")"; }) +
               ")";
    }

    std::string value(const SaveValue& v) {
        // Number runs go through sequence and stay on one line even in the pretty form; lists and
        // blocks go through items and fields and may break.
        switch (save_kind(v)) {
            case SaveKind::Bool: return std::get<bool>(v) ? "Bool(true)" : "Bool(false)";
            case SaveKind::I8: return fmt::format("I8({})", std::get<std::int8_t>(v));
            case SaveKind::I16: return fmt::format("I16({})", std::get<std::int16_t>(v));
            case SaveKind::U16: return fmt::format("U16({})", std::get<std::uint16_t>(v));
            case SaveKind::I32: return fmt::format("I32({})", std::get<std::int32_t>(v));
            case SaveKind::U32: return fmt::format("U32({})", std::get<std::uint32_t>(v));
            case SaveKind::I64: return fmt::format("I64({})", std::get<std::int64_t>(v));
            case SaveKind::F32: return "F32(" + float_text(std::get<float>(v)) + ")";
            case SaveKind::F32s: return "F32s(" + sequence(std::get<std::vector<float>>(v), float_text) + ")";
            case SaveKind::I64s:
                return "I64s(" + sequence(std::get<std::vector<std::int64_t>>(v), [](auto x) { return fmt::format("{}", x); }) +
                       ")";
            case SaveKind::U32s:
                return "U32s(" +
                       sequence(std::get<std::vector<std::uint32_t>>(v), [](auto x) { return fmt::format("{}", x); }) + ")";
            case SaveKind::Str: return "Str(" + core::debug_quoted(std::get<std::string>(v)) + ")";
            case SaveKind::Ext: return fmt::format("Ext({})", std::get<SaveExt>(v).id);
            case SaveKind::Ptr: {
                const auto& p = std::get<SavePtr>(v);
                return p.index ? fmt::format("Ptr(Some({}))", *p.index) : std::string("Ptr(None)");
            }
            case SaveKind::List:
                return "List(" + items(std::get<SaveList>(v).items, [&](const Fields& f) { return fields(f); }) + ")";
            case SaveKind::Block: {
                const auto& b = std::get<SaveBlock>(v);
                return fmt::format("Block({}, ", b.version) + fields(b.fields) + ")";
            }
        }
        // Reached only when save_kind gives a kind without a case above.
        return {};
    }
};

}  // namespace

// Always the one-line form.
std::string save_value_debug(const SaveValue& value) { return Printer{false}.value(value); }

std::string fields_debug(const Fields& fields, bool pretty) { return Printer{pretty}.fields(fields); }

}  // namespace hm::formats

// JSON values from the mod sites, built through nlohmann-json's event reader
// so that nesting can be cut off as it opens rather than after a deep value
// has been built (and destroyed) whole.
#include "hm/mods/json/bounded_json.hpp"

#include <fmt/format.h>

namespace hm::mods {
namespace {

// nlohmann's own value builder, with every array and object counted as it opens.
class BoundedBuilder {
public:
    using number_integer_t = SiteJson::number_integer_t;
    using number_unsigned_t = SiteJson::number_unsigned_t;
    using number_float_t = SiteJson::number_float_t;
    using string_t = SiteJson::string_t;
    using binary_t = SiteJson::binary_t;

    // With false the wrapped builder reports errors by return value instead of throwing. It writes
    // straight into out, so out must outlive this object.
    BoundedBuilder(SiteJson& out, std::size_t max_depth) : dom_(out, false), max_depth_(max_depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    bool key(string_t& v) { return dom_.key(v); }
    // open() runs first, so a container past the limit never reaches dom_, and the false stops the
    // parser there.
    bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
    bool end_object() {
        // The reader sends an end only for a start that returned true, so the count can't drop
        // below zero.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // Keeps the parser's message for read() to return; dom_ isn't told, as its half-built value is
    // dropped.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool open() {
        // With a limit of 2, "[[1]]" reaches depth 2 and passes, while the third bracket of "[[["
        // makes 3 and is refused. A limit of 0 still lets a bare number or string through.
        if (++depth_ <= max_depth_) return true;
        error_ = fmt::format("the answer nests arrays and objects deeper than {}", max_depth_);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<SiteJson> dom_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::string error_;
};

// A failed read returns only the message, never the part of the value built so far.
std::expected<SiteJson, std::string> read(std::string_view text, bool whole, std::size_t max_depth) {
    SiteJson out;
    BoundedBuilder builder(out, max_depth);
    bool ok = false;
    try {
        ok = SiteJson::sax_parse(text.begin(), text.end(), &builder, SiteJson::input_format_t::json, whole);
    } catch (const std::exception& e) {
        // Only allocation can still throw here.
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error().empty() ? std::string("the answer is not JSON") : builder.error());
    return out;
}

}  // namespace

std::expected<SiteJson, std::string> read_json(std::string_view text, std::size_t max_depth) {
    return read(text, true, max_depth);
}

// Stops after one complete value, so {"a":1} followed by other text gives the object, where
// read_json fails.
std::expected<SiteJson, std::string> read_first_json(std::string_view text, std::size_t max_depth) {
    return read(text, false, max_depth);
}

std::string json_text(const SiteJson& value) {
    // Compact, with non-ASCII characters left unescaped. Invalid UTF-8 in a string becomes U+FFFD;
    // the default handler would throw.
    return value.dump(-1, ' ', false, SiteJson::error_handler_t::replace);
}

}  // namespace hm::mods

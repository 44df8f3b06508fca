// Builders of compiled resources (tests' fixtures and the demo data): a fluent layer over CrsWriter so a
// fixture takes a few lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/writer.hpp"

namespace hm::datagen {

class CrsBuilder {
public:
    CrsBuilder() = default;
    explicit CrsBuilder(bool wide) { w_.wide = wide; }

    CrsBuilder& u8(std::uint8_t v);
    CrsBuilder& boolean(bool v) { return u8(v ? 1 : 0); }
    CrsBuilder& u16(std::uint16_t v);
    CrsBuilder& u32(std::uint32_t v);
    CrsBuilder& i32(std::int32_t v);
    CrsBuilder& f32(float v);
    CrsBuilder& u64(std::uint64_t v);
    CrsBuilder& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    CrsBuilder& bytes(std::span<const std::uint8_t> b);
    // A string in the writer's form (8-bit unless built wide).
    CrsBuilder& str(std::string_view s);
    CrsBuilder& wide_str(std::string_view s);
    CrsBuilder& narrow_str(std::string_view s);
    // An 8-bit string with raw bytes and a length word of the caller's choice.
    CrsBuilder& raw_str(std::int32_t length_word, std::span<const std::uint8_t> b);
    // Inline reference: presence byte and name.
    CrsBuilder& ref(const std::optional<std::string>& name);
    CrsBuilder& no_ref() { return ref(std::nullopt); }
    // A counted list: i32 count, then each element written by fn.
    template <class T, class Fn>
    CrsBuilder& list(const std::vector<T>& items, Fn&& fn) {
        i32(static_cast<std::int32_t>(items.size()));
        for (const auto& it : items) fn(*this, it);
        return *this;
    }
    CrsBuilder& strings(const std::vector<std::string>& items);
    CrsBuilder& refs(const std::vector<std::optional<std::string>>& items);

    // A block around body; nested blocks close before outer ones.
    CrsBuilder& block(std::uint32_t version, const std::function<void(CrsBuilder&)>& body);
    std::uint64_t begin_block(std::uint32_t version);
    CrsBuilder& end_block(std::uint64_t size_offset);

    std::size_t size() const { return w_.out.size(); }
    const std::vector<std::uint8_t>& data() const { return w_.out; }
    std::vector<std::uint8_t> take() { return std::move(w_.out); }
    formats::CrsWriter& writer() { return w_; }

private:
    formats::CrsWriter w_;
};

struct ResourceOptions {
    std::vector<std::string> dependencies;
    std::uint32_t second_word = 0;
    std::uint32_t outer_version = 0;
    bool wide = false;
};

// A whole compiled resource: outer block, header (magic, type id, second word,
// dependencies), then content written by fn (usually one root block).
std::vector<std::uint8_t> make_resource_with_type_id(std::uint32_t type_id,
                                                     const std::function<void(CrsBuilder&)>& content,
                                                     const ResourceOptions& options = {});

// As make_resource_with_type_id with the type id of type_name and content that
// is one root block of root_version around body.
std::vector<std::uint8_t> make_resource(std::string_view type_name, std::uint32_t root_version,
                                        const std::function<void(CrsBuilder&)>& body,
                                        const ResourceOptions& options = {});

// "ok", or the error's text: compares a parse result with an expected text.
template <class T>
std::string error_of(const core::FormatResult<T>& r) {
    return r ? std::string("ok") : r.error().to_string();
}

// A StringTable-shaped resource of (key, text) pairs.
std::vector<std::uint8_t> make_string_table(const std::vector<std::pair<std::string, std::string>>& entries,
                                            std::string_view type_name = "StringTable");

}  // namespace hm::datagen

/*
 * Appends typed values to a CRS byte stream and wraps them into whole resources. The value calls
 * forward to the writer w_ and return the builder, so calls chain and values land in call order.
 * Blocks nest through the offset that begin_block hands out and end_block takes back.
 * make_string_table builds on make_resource, which adds a versioned root block and leaves the
 * outer block and header to make_resource_with_type_id.
 */
#include "hm/formats/datagen/crs_builder.hpp"

#include "hm/formats/crs/header.hpp"

namespace hm::datagen {

using namespace hm::formats;

CrsBuilder& CrsBuilder::u8(std::uint8_t v) {
    crs_writer_put_u8(w_, v);
    return *this;
}
// Low byte first: 0x1234 goes out as 0x34, then 0x12.
CrsBuilder& CrsBuilder::u16(std::uint16_t v) {
    crs_writer_put_u8(w_, static_cast<std::uint8_t>(v & 0xFF));
    crs_writer_put_u8(w_, static_cast<std::uint8_t>(v >> 8));
    return *this;
}
CrsBuilder& CrsBuilder::u32(std::uint32_t v) {
    crs_writer_put_u32(w_, v);
    return *this;
}
CrsBuilder& CrsBuilder::i32(std::int32_t v) {
    crs_writer_put_i32(w_, v);
    return *this;
}
CrsBuilder& CrsBuilder::f32(float v) {
    crs_writer_put_f32(w_, v);
    return *this;
}
CrsBuilder& CrsBuilder::u64(std::uint64_t v) {
    crs_writer_put_u64(w_, v);
    return *this;
}
CrsBuilder& CrsBuilder::bytes(std::span<const std::uint8_t> b) {
    crs_writer_put_bytes(w_, b);
    return *this;
}
CrsBuilder& CrsBuilder::str(std::string_view s) {
    crs_writer_write_string(w_, s);
    return *this;
}
CrsBuilder& CrsBuilder::wide_str(std::string_view s) {
    crs_writer_write_wide_string(w_, s);
    return *this;
}
CrsBuilder& CrsBuilder::narrow_str(std::string_view s) {
    crs_writer_write_narrow_string(w_, s);
    return *this;
}
// The length word is written as given and not compared with b.size(), so a caller can make the two
// disagree.
CrsBuilder& CrsBuilder::raw_str(std::int32_t length_word, std::span<const std::uint8_t> b) {
    i32(length_word);
    return bytes(b);
}
CrsBuilder& CrsBuilder::ref(const std::optional<std::string>& name) {
    (void)crs_writer_write_reference(w_, name);  // cannot fail without an id map
    return *this;
}
CrsBuilder& CrsBuilder::strings(const std::vector<std::string>& items) {
    return list(items, [](CrsBuilder& b, const std::string& s) { b.str(s); });
}
CrsBuilder& CrsBuilder::refs(const std::vector<std::optional<std::string>>& items) {
    return list(items, [](CrsBuilder& b, const std::optional<std::string>& s) { b.ref(s); });
}
CrsBuilder& CrsBuilder::block(std::uint32_t version, const std::function<void(CrsBuilder&)>& body) {
    const auto at = begin_block(version);
    // An empty body is allowed and leaves a block with nothing written inside it.
    if (body) body(*this);
    return end_block(at);
}
std::uint64_t CrsBuilder::begin_block(std::uint32_t version) { return crs_writer_begin_block(w_, version); }
CrsBuilder& CrsBuilder::end_block(std::uint64_t size_offset) {
    crs_writer_end_block(w_, size_offset);
    return *this;
}

std::vector<std::uint8_t> make_resource_with_type_id(std::uint32_t type_id,
                                                     const std::function<void(CrsBuilder&)>& content,
                                                     const ResourceOptions& options) {
    CrsBuilder b(options.wide);
    const auto outer = b.begin_block(options.outer_version);
    b.u32(kResourceMagic).u32(type_id).u32(options.second_word);
    b.i32(static_cast<std::int32_t>(options.dependencies.size()));
    // A dependency is its name plus a 64-bit zero; the count written above has to match the number
    // of these pairs.
    for (const auto& d : options.dependencies) b.str(d).u64(0);
    if (content) content(b);
    b.end_block(outer);
    return b.take();
}

std::vector<std::uint8_t> make_resource(std::string_view type_name, std::uint32_t root_version,
                                        const std::function<void(CrsBuilder&)>& body,
                                        const ResourceOptions& options) {
    // The lambda can capture by reference because it runs before make_resource_with_type_id
    // returns.
    return make_resource_with_type_id(
        crs_type_id(type_name), [&](CrsBuilder& b) { b.block(root_version, body); }, options);
}

std::vector<std::uint8_t> make_string_table(const std::vector<std::pair<std::string, std::string>>& entries,
                                            std::string_view type_name) {
    return make_resource(type_name, 0, [&](CrsBuilder& b) {
        b.i32(static_cast<std::int32_t>(entries.size()));
        // Pairs keep the order of entries, and a repeated key is written again, not merged.
        for (const auto& [k, v] : entries) b.str(k).str(v);
    });
}

}  // namespace hm::datagen

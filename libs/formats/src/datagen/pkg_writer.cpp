// Package and block-table stream writers for tests.
#include "hm/formats/datagen/pkg_writer.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/datagen/block_stream.hpp"

namespace hm::datagen {
namespace {

// Overwrites four bytes in place, lowest byte first, so `out` must already hold at least at + 4
// bytes. write_package uses it to fill in the word it reserved at the start.
void patch_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An explicit storage choice wins; only ByName falls through to the suffix test, which is
// case-sensitive, so "a.STR" becomes a block stream.
bool stored_raw(const PkgEntry& e) {
    switch (e.storage) {
        case EntryStorage::Raw: return true;
        case EntryStorage::Stream: return false;
        case EntryStorage::ByName: break;
    }
    const std::string_view n = e.name;
    return n.ends_with(".index") || n.ends_with(".str") || n.ends_with(".sav");
}

}  // namespace

// Writes a block count, then one 8-byte record per block (offset, stored size, raw size), then the
// blocks' bytes in the same order.
std::vector<std::uint8_t> make_block_stream(std::span<const std::uint8_t> data, std::size_t chunk_size) {
    const auto chunks = formats::lzf_compress_chunks(data, chunk_size);
    std::vector<std::uint8_t> out;
    core::append_u32le(out, static_cast<std::uint32_t>(chunks.size()));
    // Offsets count from the start of the stream, past the count and all records: with two blocks
    // the first one starts at 4 + 16 = 20.
    std::size_t offset = 4 + 8 * chunks.size();
    for (const auto& c : chunks) {
        HM_ASSERT(c.raw_length <= 0xFFFF, "a block's raw size fits 16 bits");
        // An empty compressed buffer marks a block kept raw. Its record carries stored size 0, yet
        // its bytes still take up raw_length, so the offset must advance by that.
        const std::size_t stored = c.compressed.empty() ? c.raw_length : c.compressed.size();
        core::append_u32le(out, static_cast<std::uint32_t>(offset));
        core::append_u16le(out, static_cast<std::uint16_t>(c.compressed.size()));
        core::append_u16le(out, static_cast<std::uint16_t>(c.raw_length));
        offset += stored;
    }
    // Position in the uncompressed input. It advances by the raw length for compressed blocks too,
    // or a later raw block would be copied from the wrong place.
    std::size_t at = 0;
    for (const auto& c : chunks) {
        if (c.compressed.empty()) {
            out.insert(out.end(), data.begin() + at, data.begin() + at + c.raw_length);
        } else {
            out.insert(out.end(), c.compressed.begin(), c.compressed.end());
        }
        at += c.raw_length;
    }
    return out;
}

// Writes the same record layout as make_block_stream, but takes the offsets and sizes as given and
// does not compare them with the payload, so a table can disagree with its data.
std::vector<std::uint8_t> make_block_table(const std::vector<StreamBlock>& blocks,
                                           std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    core::append_u32le(out, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& b : blocks) {
        core::append_u32le(out, b.offset);
        core::append_u16le(out, b.stored);
        core::append_u16le(out, b.raw);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Copies the data into the package and returns the same package, so calls can be chained. Entries
// keep the order they were added in, which is also their order in the file and its table.
PkgFile& add_entry(PkgFile& pkg, std::string name, std::span<const std::uint8_t> data, EntryStorage storage) {
    pkg.entries.push_back(PkgEntry{std::move(name), {data.begin(), data.end()}, storage});
    return pkg;
}

PkgFile& add_entry(PkgFile& pkg, std::string name, std::string_view text, EntryStorage storage) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    return add_entry(pkg, std::move(name), std::span<const std::uint8_t>(p, text.size()), storage);
}

// The length prefix counts bytes, not characters. From format version 3 the text's bytes go out
// unchanged; below it they become UTF-16, so "abc" has the prefix 6 instead of 3.
void put_toc_string(std::vector<std::uint8_t>& out, std::string_view text, std::uint32_t format_version) {
    if (format_version >= 3) {
        core::append_u32le(out, static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    const auto units = core::utf8_to_utf16(text);
    core::append_u32le(out, static_cast<std::uint32_t>(units.size() * 2));
    for (std::uint16_t u : units) core::append_u16le(out, u);
}

// Each pair in `at` holds the offset and stored size of the entry with the same index.
std::vector<std::uint8_t> write_toc(const PkgFile& pkg,
                                    std::span<const std::pair<std::uint32_t, std::uint32_t>> at) {
    HM_ASSERT(at.size() == pkg.entries.size(), "one location per entry");
    std::vector<std::uint8_t> toc;
    core::append_u32le(toc, static_cast<std::uint32_t>(pkg.entries.size()));
    core::append_u32le(toc, pkg.format_version);
    core::append_u32le(toc, pkg.packed_version);
    core::append_u32le(toc, pkg.version_number);
    core::append_u32le(toc, pkg.priority);
    core::append_u32le(toc, pkg.kind);
    toc.push_back(pkg.replaceable ? 1 : 0);
    core::append_u32le(toc, pkg.preview_tag);
    core::append_u32le(toc, pkg.preview_width);
    core::append_u32le(toc, pkg.preview_height);
    toc.insert(toc.end(), pkg.preview.begin(), pkg.preview.end());
    // Version 1 has no extra block at all, not even a zero length; other versions write the length
    // even when it is empty.
    if (pkg.format_version != 1) {
        core::append_u32le(toc, static_cast<std::uint32_t>(pkg.extra.size()));
        toc.insert(toc.end(), pkg.extra.begin(), pkg.extra.end());
    }
    put_toc_string(toc, pkg.name, pkg.format_version);
    put_toc_string(toc, pkg.author, pkg.format_version);
    put_toc_string(toc, pkg.description, pkg.format_version);
    for (std::size_t i = 0; i < pkg.entries.size(); ++i) {
        put_toc_string(toc, pkg.entries[i].name, pkg.format_version);
        core::append_u32le(toc, at[i].first);
        core::append_u32le(toc, at[i].second);
    }
    return toc;
}

// Entries are laid down first, because the table of contents needs their final offsets and sizes;
// the table follows them as a block stream.
std::vector<std::uint8_t> write_package(const PkgFile& pkg) {
    // Reserves the leading word, so the first entry starts at offset 4.
    std::vector<std::uint8_t> file(4, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    for (const auto& e : pkg.entries) {
        const std::vector<std::uint8_t> stored = stored_raw(e) ? e.data : make_block_stream(e.data);
        // Taken before the insert, while the file's size is still this entry's offset. The size
        // recorded is the stored one, not the raw one.
        at.emplace_back(static_cast<std::uint32_t>(file.size()), static_cast<std::uint32_t>(stored.size()));
        file.insert(file.end(), stored.begin(), stored.end());
    }
    const auto toc = make_block_stream(write_toc(pkg, at));
    HM_ASSERT(file.size() < 0x80000000u, "a package's table of contents starts below 2 GiB");
    // The top bit is set over the offset, which is why the offset must stay below it. One raw
    // entry of 10 bytes gives 4 + 10 = 14, stored as 0x8000000E. That offset leads to the table's
    // size word, with the stream right after it.
    patch_u32(file, 0, 0x80000000u | static_cast<std::uint32_t>(file.size()));
    core::append_u32le(file, static_cast<std::uint32_t>(toc.size()));
    file.insert(file.end(), toc.begin(), toc.end());
    return file;
}

// Wraps a ready-made table and body without checking either. The body starts at offset 4, so entry
// offsets in `toc` must include those four bytes to match write_package's layout.
std::vector<std::uint8_t> package_from_toc(std::span<const std::uint8_t> toc, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> file;
    core::append_u32le(file, 0x80000000u | static_cast<std::uint32_t>(4 + body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const auto stream = make_block_stream(toc);
    core::append_u32le(file, static_cast<std::uint32_t>(stream.size()));
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace hm::datagen

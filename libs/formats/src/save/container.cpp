// The container framing, its check value, and the chunk streams of its sections.
#include "hm/formats/save/container.hpp"

#include <algorithm>

#include "hm/core/byte_writer.hpp"
#include "hm/core/crc32.hpp"
#include "hm/formats/lzf/lzf.hpp"

namespace hm::formats {
namespace {

// Frames a save as a header, a table of two entries and two chunked LZF sections, and takes such a
// file apart again. Reading starts in save_parse_container, which bounds the entries, compares the
// check value and returns views of both sections; save_decode_section then limits the decoded size
// before read_block_stream expands a section. Writing runs the other way: each section is
// compressed first, because the table needs the finished sizes and the check value needs the
// finished table and sections.
constexpr std::size_t kCheckRun = 32768;


// Both words are 32 bits in the file but held in 64, so offset + length cannot wrap in the bounds
// checks.
struct Entry {
    std::uint64_t offset;
    std::uint64_t length;
};

// One table entry at entry_at: its offset and length words, and the section
// inside the file.
FormatResult<Entry> read_entry(Bytes file, std::uint64_t entry_at) {
    // An entry is 12 bytes. Its first word is skipped, and each missing word is reported at its
    // own position.
    const std::uint64_t size = file.size();
    if (entry_at + 8 > size) return core::truncated_error(entry_at + 4, 4);
    if (entry_at + 12 > size) return core::truncated_error(entry_at + 8, 4);
    const Entry e{core::load_u32le(file.data() + entry_at + 4), core::load_u32le(file.data() + entry_at + 8)};
    if (e.offset + e.length > size) return core::truncated_error(e.offset, e.length);
    return e;
}

}  // namespace

FormatResult<SaveSections> save_parse_container(Bytes file) {
    const std::uint64_t size = file.size();
    if (size < 2) return core::truncated_error(0, 2);
    const std::uint16_t version = core::load_u16le(file.data());
    if (version != 1 && version != 2) return core::unsupported_error("save container version {}", version);
    // Version 1 entries start at 4 and 16 and end at 28; version 2 entries start at 12 and 24 and
    // end at 36.
    const std::uint64_t first = version == 1 ? 4 : 12;
    HM_TRY(const Entry a, read_entry(file, first));
    HM_TRY(const Entry b, read_entry(file, first + 12));
    // The second section has to end exactly at the last byte, so a file with bytes after it is
    // refused.
    if (b.offset + b.length != size) return core::format_error("game-state payload does not end at EOF");
    // The sections are views into file, so the caller must keep its bytes alive while using them.
    const SaveSections sections{file.subspan(a.offset, a.length), file.subspan(b.offset, b.length)};
    // The entries reach offset 36, so the marker and the check value exist.
    if (version == 2 && core::load_u32le(file.data() + 4) == kSaveMarker) {
        // The stored entry count sets how much table the check covers: 2 entries give the 24 bytes
        // from offset 12.
        const std::uint64_t n = core::load_u16le(file.data() + 2);
        if (12 + 12 * n > size) return core::truncated_error(12, 12 * n);
        const std::uint32_t want = core::load_u32le(file.data() + 8);
        if (save_check_value(file.subspan(12, 12 * n), sections.summary, sections.game_state) != want) {
            return core::format_error("save check value does not match");
        }
    }
    return sections;
}

// Chains one value through the table, the summary and the game state, so their order matters. An
// empty section leaves the value unchanged.
std::uint32_t save_check_value(Bytes table, Bytes summary, Bytes game_state) {
    std::uint32_t v = core::crc32(table);
    for (const Bytes section : {summary, game_state}) {
        // A section of 70000 bytes goes in as runs of 32768, 32768 and 4464. As the value is fed
        // back inverted at each run, the run length affects the result and must stay the same for
        // reader and writer.
        for (std::size_t at = 0; at < section.size(); at += kCheckRun) {
            // The running value is taken as the register as it is; crc32_update
            // inverts on the way in and out, so hand it the inverse.
            v = core::crc32_update(~v, section.subspan(at, std::min(kCheckRun, section.size() - at)));
        }
    }
    return v;
}

std::vector<std::uint8_t> write_lzf_container(Bytes data) {
    const std::vector<LzfChunk> chunks = lzf_compress_chunks(data, kBlockStreamChunk);
    std::vector<std::uint8_t> out;
    core::append_u32le(out, static_cast<std::uint32_t>(chunks.size()));
    // Offsets count from the start of this stream. With two chunks the data begins at 4 + 16 = 20.
    std::uint64_t offset = 4 + 8 * static_cast<std::uint64_t>(chunks.size());
    for (const LzfChunk& c : chunks) {
        core::append_u32le(out, static_cast<std::uint32_t>(offset));
        // A compressed size of 0 marks a chunk stored raw. Both sizes get 16 bits, so neither may
        // exceed 65535.
        core::append_u16le(out, static_cast<std::uint16_t>(c.compressed.size()));
        core::append_u16le(out, static_cast<std::uint16_t>(c.raw_length));
        // This step must equal the number of bytes the second loop appends for the chunk.
        offset += c.compressed.empty() ? c.raw_length : c.compressed.size();
    }
    std::size_t at = 0;
    for (const LzfChunk& c : chunks) {
        if (c.compressed.empty()) {
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + c.raw_length));
        } else {
            out.insert(out.end(), c.compressed.begin(), c.compressed.end());
        }
        // The position counts bytes of data, so it moves by the raw length for compressed chunks
        // too.
        at += c.raw_length;
    }
    return out;
}

FormatResult<std::vector<std::uint8_t>> save_write_container(const SaveSummary& summary, Bytes game_state) {
    HM_TRY(const std::vector<std::uint8_t> s, save_write_summary(summary));
    const std::vector<std::uint8_t> s1 = write_lzf_container(s);
    const std::vector<std::uint8_t> s2 = write_lzf_container(game_state);
    // 36 is the 12-byte header plus two 12-byte entries. The limit below keeps the 32-bit casts
    // lossless.
    const std::uint64_t total = 36 + static_cast<std::uint64_t>(s1.size()) + s2.size();
    if (total > 0xFFFFFFFFu) return core::format_error("a save of {} bytes is too large for its section table", total);
    std::vector<std::uint8_t> table;
    core::append_u32le(table, 0);
    core::append_u32le(table, 36);
    core::append_u32le(table, static_cast<std::uint32_t>(s1.size()));
    core::append_u32le(table, 1);
    // The game state follows the summary directly: a summary stream of 100 bytes puts it at 136.
    core::append_u32le(table, static_cast<std::uint32_t>(36 + s1.size()));
    core::append_u32le(table, static_cast<std::uint32_t>(s2.size()));

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    core::append_u16le(out, 2);
    // The parser reads this as the entry count when it sizes the checked table.
    core::append_u16le(out, 2);
    core::append_u32le(out, kSaveMarker);
    core::append_u32le(out, save_check_value(table, s1, s2));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), s1.begin(), s1.end());
    out.insert(out.end(), s2.begin(), s2.end());
    return out;
}

// The floor lifts the limit for small sections, and the overall cap is applied last, so it wins.
std::uint64_t save_section_limit(std::uint64_t stored) {
    return std::min(kSaveSectionLimit, std::max(kSaveSectionFloor, kSaveSectionExpansion * stored));
}

FormatResult<std::vector<std::uint8_t>> save_decode_section(Bytes stream) {
    return save_decode_section(stream, save_section_limit(stream.size()));
}

FormatResult<std::vector<std::uint8_t>> save_decode_section(Bytes stream, std::uint64_t limit) {
    // The stream reader reports malformed tables; only a sound table is bounded here.
    if (stream.size() >= 4) {
        // A 64-bit count keeps 4 + 8 * count from wrapping before the table is tested against the
        // stream.
        const std::uint64_t count = core::load_u32le(stream.data());
        if (4 + 8 * count <= stream.size()) {
            std::uint64_t most = 0;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t* e = stream.data() + 4 + 8 * i;
                // A compressed chunk's raw size is only a claim: it may decode to a whole window.
                most += core::load_u16le(e + 4) != 0 ? kLzfWindow : core::load_u16le(e + 6);
            }
            // A total equal to the limit is accepted. A raw chunk of 300 bytes adds 300, a
            // compressed one a full kLzfWindow.
            if (most > limit) {
                return core::format_error("section may decode to {} bytes, more than the limit of {}", most, limit);
            }
        }
    }
    return read_block_stream(stream);
}

// Decodes the summary alone, under the tighter of two limits; the game state is framed but not
// expanded.
FormatResult<SaveSummary> save_read_summary(Bytes file) {
    HM_TRY(const SaveSections sections, save_parse_container(file));
    HM_TRY(const std::vector<std::uint8_t> summary,
           save_decode_section(sections.summary,
                               std::min(kSaveSummaryLimit, save_section_limit(sections.summary.size()))));
    return save_parse_summary(summary);
}

// Returns both sections as decoded bytes; the summary is left unparsed here.
FormatResult<SaveDecoded> save_read_full(Bytes file) {
    HM_TRY(const SaveSections sections, save_parse_container(file));
    SaveDecoded out;
    HM_TRY(out.summary, save_decode_section(sections.summary,
                                            std::min(kSaveSummaryLimit, save_section_limit(sections.summary.size()))));
    HM_TRY(out.game_state, save_decode_section(sections.game_state));
    return out;
}

}  // namespace hm::formats

// The saved-town container: a small header with a section table (version 1,
// read only, or version 2 with a CRC-32 check value), then the summary
// section and the game-state section, each a stream of LZF-compressed chunks
// of 32 KiB.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"
#include "hm/formats/save/summary.hpp"

namespace hm::formats {

inline constexpr std::uint32_t kSaveMarker = 0x80808080u;
// A section may decode to at most this many bytes. A chunk's table entry
// costs 8 bytes and its LZF data can expand about a hundredfold, so without a
// bound a small crafted file could ask for gigabytes.
inline constexpr std::uint64_t kSaveSectionLimit = 256ull << 20;
// Within that, a section may decode to this many times its stored bytes (a
// town's state stores in about a third of its size), or to the floor
// whatever it stores: a file of a few megabytes can then never ask for
// hundreds of them.
inline constexpr std::uint64_t kSaveSectionExpansion = 12;
inline constexpr std::uint64_t kSaveSectionFloor = 1ull << 20;
// The summary holds a name, a few numbers and a small preview; the save
// list reads the summaries of every file in the folder.
inline constexpr std::uint64_t kSaveSummaryLimit = 4ull << 20;

// The two sections as views into the file bytes, still chunk-stream encoded.
// The first table entry is the summary and the second the game state,
// whatever their index words say.
struct SaveSections {
    core::Bytes summary;
    core::Bytes game_state;
};

core::FormatResult<SaveSections> save_parse_container(core::Bytes file);

// CRC-32 of the table bytes, then continued over each section in 32 KiB
// runs, each run starting from the previous value without inverting it
// first (so not the CRC-32 of the bytes run together).
std::uint32_t save_check_value(core::Bytes table, core::Bytes summary, core::Bytes game_state);

// A chunk stream: u32 count, (u32 offset, u16 stored size or 0 for stored
// as it is, u16 raw size) per chunk, then the chunks back to back.
std::vector<std::uint8_t> write_lzf_container(core::Bytes data);

// A version-2 container of the summary and the game-state bytes. Fails only
// when the summary cannot be written or the file would outgrow its 32-bit
// section table.
core::FormatResult<std::vector<std::uint8_t>> save_write_container(const SaveSummary& summary,
                                                                   core::Bytes game_state);

// The most a section of `stored` bytes may decode to.
std::uint64_t save_section_limit(std::uint64_t stored);

// A decoded section, refused before decoding when its chunk table allows more
// than `limit` bytes.
core::FormatResult<std::vector<std::uint8_t>> save_decode_section(core::Bytes stream, std::uint64_t limit);
core::FormatResult<std::vector<std::uint8_t>> save_decode_section(core::Bytes stream);

// The summary alone, for the save list; the game state is not decoded.
core::FormatResult<SaveSummary> save_read_summary(core::Bytes file);

struct SaveDecoded {
    std::vector<std::uint8_t> summary;
    std::vector<std::uint8_t> game_state;
};

// Both sections decoded, the summary first.
core::FormatResult<SaveDecoded> save_read_full(core::Bytes file);

}  // namespace hm::formats

// The summary section of a saved town: what a list of saves shows without
// decoding the game state (name, preview), and the mod packages and rule
// hooks that were in use. One compiled-resource block of version 3.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"

namespace hm::formats {

struct SaveSummaryEntry {
    std::string name;  // a mod package's name, or "Rule hook: " and the hook's name
    std::string path;  // the file that the entry stands for
    std::array<std::uint32_t, 3> values{};
    bool operator==(const SaveSummaryEntry&) const = default;
};

struct SaveSummary {
    std::string name;
    std::int32_t preview_width = 0;
    std::int32_t preview_height = 0;
    // Four bytes per pixel: max(width, 0) × max(height, 0) × 4 bytes.
    std::vector<std::uint8_t> preview;
    std::uint32_t summary_word = 2;  // carried from save to save; 2 from scratch
    std::vector<SaveSummaryEntry> entries;
    bool wide_text = false;  // a text was read in the 16-bit form; all are then written so
    bool operator==(const SaveSummary&) const = default;
};

// The decoded summary section. Bytes after the block are not read.
core::FormatResult<SaveSummary> save_parse_summary(core::Bytes section);

// The section bytes. A preview whose length does not match its size is
// refused: the reader would take another number of bytes for it.
core::FormatResult<std::vector<std::uint8_t>> save_write_summary(const SaveSummary& summary);

}  // namespace hm::formats

// Encoded audio: a 40-byte wave format header and a WMA version 2 payload,
// held inline or in another package entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

inline constexpr std::size_t kSoundFormatSize = 40;
inline constexpr std::uint16_t kWmaVersion2Tag = 0x161;
inline constexpr std::uint32_t kWmaDecoderOptions = 0x1F;

struct SoundBuffer {
    bool flag = false;
    bool external = false;     // true: the payload is the entry named payload_name
    std::string source_name;
    std::string payload_name;  // a package entry name, looked up as it stands
    float value = 0;
    std::vector<std::uint8_t> extra;
    std::array<std::uint8_t, kSoundFormatSize> format{};
    std::vector<std::uint8_t> payload;  // used when external is false
    // Taken from format.
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_second = 0;
    std::uint32_t average_bytes_per_second = 0;
    std::uint16_t block_align = 0;  // bytes per packet
    std::uint16_t bits_per_sample = 0;
    bool operator==(const SoundBuffer&) const = default;
};

// What the WMA decoder is told, whatever the header's own tag and extra
// bytes say.
struct WmaDecoderConfig {
    std::uint16_t format_tag = kWmaVersion2Tag;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_second = 0;
    std::uint32_t average_bytes_per_second = 0;
    std::uint16_t block_align = 0;
    std::uint32_t options = kWmaDecoderOptions;
    bool operator==(const WmaDecoderConfig&) const = default;
};

// The little-endian u16 at offset (at most 38) of a format header.
std::uint16_t sound_read_u16(const std::array<std::uint8_t, kSoundFormatSize>& format, std::size_t offset);

WmaDecoderConfig sound_buffer_decoder_config(const SoundBuffer& buffer);

FormatResult<SoundBuffer> read_sound_buffer_body(CrsReader& r);
// The root block around the body; its version is not used.
FormatResult<SoundBuffer> crs_read_sound_buffer_block(CrsReader& r);
// The loader: the resource header, the type check against type_name, then the
// root block.
FormatResult<Loaded<SoundBuffer>> load_sound_buffer_resource(CrsReader& r, std::string_view type_name);

// Whole file; the type check against type_name reads "expected {}, found
// type id {:#010x}".
FormatResult<Loaded<SoundBuffer>> read_sound_buffer_file(Bytes bytes, std::string_view type_name);
FormatResult<SoundBuffer> parse_sound_buffer(Bytes bytes);  // "SoundBuffer"

}  // namespace hm::formats

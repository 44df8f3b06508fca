// Decoding of WMA version 2 streams (the packages' sound buffers) into
// interleaved 16-bit PCM, on libavcodec's wmav2 decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace hm::wma {

inline constexpr std::uint16_t kWmaV2Tag = 0x161;
// Exponents VLC-coded, bit reservoir, variable block length, and the
// largest block-size count hint.
inline constexpr std::uint16_t kWmaDefaultOptions = 0x1F;

// The stream's description, as a wave format header gives it.
struct WmaFormat {
    std::uint32_t sample_rate = 0;        // per channel
    std::uint32_t avg_bytes_per_sec = 0;  // coded bit rate / 8
    std::uint16_t format_tag = kWmaV2Tag;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;  // packet size in bytes
    // bit 0 VLC exponents, bit 1 bit reservoir, bit 2 variable block length,
    // bits 3-4 block-size count hint.
    std::uint16_t flags = kWmaDefaultOptions;
    bool operator==(const WmaFormat&) const = default;
};

enum class WmaErrorKind : std::uint8_t {
    Unsupported,  // the stream uses something this decoder does not do
    Invalid,      // the stream is damaged or inconsistent
};

struct WmaError {
    WmaErrorKind kind = WmaErrorKind::Invalid;
    std::string message;
    bool operator==(const WmaError&) const = default;
};

// Kind name, then the message as a quoted, escaped string literal:
// Unsupported("LSP-coded exponents").
std::string wma_error_debug(const WmaError& e);

// The format checks, in order; the first that fails is returned.
std::expected<void, WmaError> wma_check_format(const WmaFormat& format);

// log2 of the samples per channel of one frame: 9 up to 16 kHz, 10 up to
// 22.05 kHz, 11 above.
std::uint32_t wma_frame_len_bits(std::uint32_t sample_rate);

// The options word of a wave format header (18 bytes and its extra bytes):
// the u16 at offset 22 when the extra size at offset 16 is at least 6, else
// the default options.
std::uint16_t wma_options_from_header(std::span<const std::uint8_t> header);

// Limits on one stream's output, in samples over all channels: at most this
// many per input byte (real streams give well under 32), and at most ten
// minutes of audio at the stream's rate.
inline constexpr std::uint64_t kWmaMaxSamplesPerByte = 256;
inline constexpr std::uint64_t kWmaMaxSeconds = 600;
std::uint64_t wma_output_cap(const WmaFormat& format, std::size_t data_size);

// The whole stream, interleaved by channel. The first two frames per channel
// are the decoder's warm-up and are dropped; the last frame is the overlap
// tail that the decoder puts out when it is drained, so a stream of F frames
// gives (F - 1) frames per channel. Damaged packets are left out. Empty data
// gives an empty result; data that decodes to nothing, or a format that the
// checks or libavcodec refuse, is an error. Output past wma_output_cap is cut
// off with a warning.
std::expected<std::vector<std::int16_t>, WmaError> decode_wma(const WmaFormat& format,
                                                              std::span<const std::uint8_t> data);

// A decoded float sample (full scale 1.0) as 16 bits: rounded half to even
// after scaling by 32768, then clamped.
std::int16_t wma_sample_to_i16(float x);

}  // namespace hm::wma

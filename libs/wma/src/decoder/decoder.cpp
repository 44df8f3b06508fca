// decode_wma over libavcodec's wmav2 decoder: one decoder context per call,
// one thread, the warm-up frames dropped by hand, the overlap tail taken by
// draining the decoder.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/text.hpp"
#include "hm/wma/wma.hpp"

namespace hm::wma {

namespace {

// A call to decode_wma checks the format, opens a decoder, cuts the data into packets of
// block_align bytes and collects the frames after each packet. The samples still to skip, the
// output and the capped flag live outside the packet loop, because the warm-up can span several
// packets and the final drain goes on with the same state. The format check has to come first:
// later steps divide by the channel count and advance by block_align, and both must not be zero.
constexpr std::string_view kLogTarget = "hollenmark::wma";

// The logger is made on the first call, not during static initialisation, and shared from then on.
std::shared_ptr<spdlog::logger>& wma_log() {
    static std::shared_ptr<spdlog::logger> log = core::logger(kLogTarget);
    return log;
}

// libavcodec's own messages (a damaged packet, say) are the decoder's
// business: they go to the project's logger at debug, never to stderr.
void forward_av_log(void* avcl, int level, const char* fmt, va_list vl) {
    // Higher levels are more detailed in libavutil, so this drops its debug and trace output.
    if (level > AV_LOG_VERBOSE) return;
    static std::shared_ptr<spdlog::logger> log = core::logger("hollenmark::wma::avcodec");
    if (!log->should_log(spdlog::level::debug)) return;
    char line[512];
    int prefix = 1;
    // The line is cut to the buffer and always terminated, so a long message loses its end but the
    // view made from it stays within bounds.
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!text.empty()) log->debug("{}", text);
}

// The callback is global to the process, so it is set once even when several threads start
// decoding together.
void install_av_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward_av_log); });
}

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// avcodec_free_context wants the address of a pointer so it can null it; here that is the local
// copy. It also frees the extradata attached to the context.
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

WmaError invalid(std::string message) { return WmaError{WmaErrorKind::Invalid, std::move(message)}; }

}  // namespace

std::string wma_error_debug(const WmaError& e) {
    return (e.kind == WmaErrorKind::Unsupported ? "Unsupported(" : "Invalid(") + core::debug_quoted(e.message) + ")";
}

// The order decides which error is seen: tag 0x160 with 3 channels reports the tag. After success
// the channel count is 1 or 2 and block_align is not zero.
std::expected<void, WmaError> wma_check_format(const WmaFormat& f) {
    if (f.format_tag != kWmaV2Tag) {
        return std::unexpected(WmaError{WmaErrorKind::Unsupported, "only WMA v2 (format tag 0x161) is supported"});
    }
    if (f.channels != 1 && f.channels != 2) {
        return std::unexpected(WmaError{WmaErrorKind::Unsupported, "only mono and stereo are supported"});
    }
    if (f.sample_rate < 1 || f.sample_rate > 50000 || f.block_align == 0) {
        return std::unexpected(invalid("bad sample rate or block align"));
    }
    if ((f.flags & 1) == 0) return std::unexpected(WmaError{WmaErrorKind::Unsupported, "LSP-coded exponents"});
    return {};
}

std::uint32_t wma_frame_len_bits(std::uint32_t sample_rate) {
    if (sample_rate <= 16000) return 9;
    if (sample_rate <= 22050) return 10;
    return 11;
}

std::uint16_t wma_options_from_header(std::span<const std::uint8_t> h) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8)); };
    // The size test must stand first, as the lambda does not check bounds. Reading the word at 22
    // touches bytes 22 and 23, hence at least 24 bytes; a plain 18-byte header gets the default
    // 0x1F.
    if (h.size() >= 24 && u16(16) >= 6) return u16(22);
    return kWmaDefaultOptions;
}

// For 512 bytes at 8000 Hz mono, the byte limit is 512 * 256 = 131072 and the time limit 600 *
// 8000 = 4800000, so the result is 131072. A channel count of 0 is treated as 1.
std::uint64_t wma_output_cap(const WmaFormat& f, std::size_t data_size) {
    const std::uint64_t by_bytes = static_cast<std::uint64_t>(data_size) * kWmaMaxSamplesPerByte;
    const std::uint64_t by_time = kWmaMaxSeconds * f.sample_rate * std::max<std::uint64_t>(f.channels, 1);
    return std::min(by_bytes, by_time);
}

std::int16_t wma_sample_to_i16(float x) {
    const float v = std::nearbyint(x * 32768.0f);  // the default rounding: half to even
    // Written as a negation so that NaN, which fails every comparison, also lands here; v != v
    // then picks it out and gives 0. Both limits must be handled before the cast, which is
    // undefined for values out of range.
    if (!(v > -32768.0f)) return v != v ? std::int16_t{0} : std::int16_t{-32768};
    if (v >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(v);
}

std::expected<std::vector<std::int16_t>, WmaError> decode_wma(const WmaFormat& format,
                                                              std::span<const std::uint8_t> data) {
    if (auto ok = wma_check_format(format); !ok) return std::unexpected(ok.error());
    // Comes after the format check, so a bad format is an error even without data.
    if (data.empty()) return std::vector<std::int16_t>{};
    install_av_log();

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) return std::unexpected(WmaError{WmaErrorKind::Unsupported, "no wmav2 decoder in libavcodec"});
    std::unique_ptr<AVCodecContext, ContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!ctx || !packet || !frame) return std::unexpected(invalid("out of memory"));

    ctx->sample_rate = static_cast<int>(format.sample_rate);
    av_channel_layout_default(&ctx->ch_layout, format.channels);
    ctx->bit_rate = static_cast<std::int64_t>(format.avg_bytes_per_sec) * 8;
    ctx->block_align = format.block_align;
    ctx->thread_count = 1;
    // The warm-up frames are dropped below, by the count this code knows.
    ctx->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    // The stream's options travel in the extra data: a u32, then the options word.
    constexpr int kExtraSize = 10;
    // Must come from libavutil's allocator, because the context frees it. The zeroed padding lies
    // beyond extradata_size, and the bytes around the options word stay zero.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(kExtraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata == nullptr) return std::unexpected(invalid("out of memory"));
    ctx->extradata_size = kExtraSize;
    // Low byte first: options 0x1F become 0x1F, 0x00 at offsets 4 and 5.
    ctx->extradata[4] = static_cast<std::uint8_t>(format.flags & 0xFF);
    ctx->extradata[5] = static_cast<std::uint8_t>(format.flags >> 8);
    if (int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
        return std::unexpected(invalid("decoder refused the stream: " + av_error_text(rc)));
    }

    const std::size_t channels = format.channels;
    // Rounded down to a multiple of the channel count, so that the limit falls between whole
    // groups of samples.
    const std::uint64_t cap = wma_output_cap(format, data.size()) / channels * channels;
    // Two frames, counted per channel: at 8000 Hz the frame length is 1 << 9 = 512, so 2 << 9 =
    // 1024 samples are skipped.
    std::uint64_t skip = std::uint64_t{2} << wma_frame_len_bits(format.sample_rate);
    std::vector<std::int16_t> out;
    bool capped = false;

    // Returns false once the output is full.
    auto take_frames = [&]() -> bool {
        // Any nonzero result ends the loop, whether the decoder needs more input, is drained or
        // failed.
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const auto fmt = static_cast<AVSampleFormat>(frame->format);
            const bool planar = fmt == AV_SAMPLE_FMT_FLTP;
            if ((planar || fmt == AV_SAMPLE_FMT_FLT) && frame->ch_layout.nb_channels == static_cast<int>(channels)) {
                const auto n = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
                // Takes what this frame can cover and leaves the rest for the next. With 1024 to
                // skip, two frames of 512 vanish whole and the third is kept from its first
                // sample.
                const std::uint64_t first = std::min(skip, n);
                skip -= first;
                for (std::uint64_t i = first; i < n; ++i) {
                    // Tests for room for all channels at once, so the output never ends between
                    // left and right.
                    if (out.size() + channels > cap) {
                        capped = true;
                        break;
                    }
                    for (std::size_t c = 0; c < channels; ++c) {
                        // Planar frames keep one array per channel; the packed format has a single
                        // array with the channels side by side.
                        const float x = planar ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                                               : reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + c];
                        out.push_back(wma_sample_to_i16(x));
                    }
                }
            }
            av_frame_unref(frame.get());
            if (capped) return false;
        }
        return true;
    };

    const std::size_t align = format.block_align;
    for (std::size_t at = 0; at < data.size(); at += align) {
        // The last packet may be shorter: 20 bytes with an align of 8 give 8, 8 and 4.
        const std::size_t len = std::min(align, data.size() - at);
        // The data is copied because the decoder may read past the end of a packet, and
        // av_new_packet adds the padding for that.
        if (av_new_packet(packet.get(), static_cast<int>(len)) < 0) return std::unexpected(invalid("out of memory"));
        std::memcpy(packet->data, data.data() + at, len);
        // A damaged packet is left out; decoding goes on with the next one.
        const int rc = avcodec_send_packet(ctx.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) continue;
        if (!take_frames()) break;
    }
    if (!capped) {
        // A null packet starts the drain, after which the decoder takes no more input. Once the
        // cap is reached there is no room left, so the drain is skipped.
        avcodec_send_packet(ctx.get(), nullptr);  // drain: the last frame's overlap tail
        take_frames();
    }

    auto& log = wma_log();
    if (capped) HM_LOG(log, warn, "decoded length capped at {} samples ({} bytes of data)", cap, data.size());
    // Empty input returned early, so getting here means there was data but no sample outlived the
    // warm-up, as with a single packet.
    if (out.empty()) {
        HM_LOG(log, warn, "{} bytes of data decode to no samples", data.size());
        return std::unexpected(invalid("stream decodes to no samples"));
    }
    return out;
}

}  // namespace hm::wma

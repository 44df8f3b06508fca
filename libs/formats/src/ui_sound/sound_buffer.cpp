// Reader of sound buffers.
#include "hm/formats/ui_sound/sound_buffer.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {

// Decodes a sound buffer: two flags, names, a float, and three byte runs holding extra data, a
// format header and the payload. read_sound_buffer_body keeps the raw format bytes and also
// unpacks their fields through little-endian loads, so the format must be copied before it is
// decoded. sound_buffer_decoder_config later takes its values from those unpacked fields. The
// offset assertion guards against a wrong offset in the calling code, not against bad input, since
// the format array has a fixed size.
std::uint16_t sound_read_u16(const std::array<std::uint8_t, kSoundFormatSize>& format, std::size_t offset) {
    HM_ASSERT(offset + 2 <= format.size(), "format header offset out of range");
    return core::load_u16le(format.data() + offset);
}

// Needs a buffer whose format fields are already unpacked. The format tag and bits per sample are
// not passed on.
WmaDecoderConfig sound_buffer_decoder_config(const SoundBuffer& buffer) {
    WmaDecoderConfig c;
    c.channels = buffer.channels;
    c.samples_per_second = buffer.samples_per_second;
    c.average_bytes_per_second = buffer.average_bytes_per_second;
    c.block_align = buffer.block_align;
    return c;
}

FormatResult<SoundBuffer> read_sound_buffer_body(CrsReader& r) {
    SoundBuffer s;
    HM_TRY(s.flag, crs_read_bool(r));
    HM_TRY(s.external, crs_read_bool(r));
    HM_TRY(s.source_name, crs_read_string(r));
    HM_TRY(s.payload_name, crs_read_string(r));
    HM_TRY(s.value, r.read_f32());
    // The sizes come in a different order from the runs: payload size first, then extra size, but
    // the extra bytes and the format precede the payload.
    HM_TRY(const std::uint32_t payload_size, crs_read_count(r));
    HM_TRY(const std::uint32_t extra_size, crs_read_count(r));
    // Each run is tested against the block before it is copied.
    HM_TRY(const Bytes extra, r.read_bytes(extra_size));
    s.extra.assign(extra.begin(), extra.end());
    HM_TRY(const Bytes format, r.read_bytes(kSoundFormatSize));
    std::copy(format.begin(), format.end(), s.format.begin());
    HM_TRY(const Bytes payload, r.read_bytes(payload_size));
    s.payload.assign(payload.begin(), payload.end());
    // The fields lie at fixed offsets in the format header. For example, bytes 02 00 at offset 2
    // give 2 channels, and 44 AC 00 00 at offset 4 give 44100 samples per second.
    s.format_tag = sound_read_u16(s.format, 0);
    s.channels = sound_read_u16(s.format, 2);
    s.samples_per_second = core::load_u32le(s.format.data() + 4);
    s.average_bytes_per_second = core::load_u32le(s.format.data() + 8);
    s.block_align = sound_read_u16(s.format, 12);
    s.bits_per_sample = sound_read_u16(s.format, 14);
    return s;
}

FormatResult<SoundBuffer> crs_read_sound_buffer_block(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_sound_buffer_body(b); });
}

FormatResult<Loaded<SoundBuffer>> load_sound_buffer_resource(CrsReader& r, std::string_view type_name) {
    // The type is checked before the block is opened, and the caller chooses which type name to
    // expect; parse_sound_buffer uses "SoundBuffer".
    return crs_load_resource(r, [&](CrsReader& c, const ResourceHeader& h) {
        return crs_expect_type(
            type_name, [](CrsReader& b, const ResourceHeader&) { return crs_read_sound_buffer_block(b); }, c, h);
    });
}

FormatResult<Loaded<SoundBuffer>> read_sound_buffer_file(Bytes bytes, std::string_view type_name) {
    return crs_read_file(bytes, [&](CrsReader& r) { return load_sound_buffer_resource(r, type_name); });
}

FormatResult<SoundBuffer> parse_sound_buffer(Bytes bytes) {
    return crs_drop_dependencies(read_sound_buffer_file(bytes, "SoundBuffer"));
}

}  // namespace hm::formats

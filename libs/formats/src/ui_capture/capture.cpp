// Readers of sprite captures and capture lists, with their own outer frame.
#include "hm/formats/ui_capture/capture.hpp"

#include "hm/formats/crs/header.hpp"

namespace hm::formats {
namespace {

// The outer frame has no version word: the resource starts at offset 8 and
// its header is followed by one ordinary root block around body(reader).
template <class Body>
auto read_capture_file(Bytes bytes, std::string_view type_name, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&> {
    CrsReader r(bytes);
    HM_TRY(const std::uint32_t marker, r.read_u32());
    if (marker != kBlockMarker) return core::format_error("expected block marker at {:#x}", 0);
    HM_TRY(const std::uint32_t size, r.read_u32());
    const std::uint64_t end = std::uint64_t{8} + size;  // the terminator's offset
    if (size < 4 || end + 4 > bytes.size()) {
        return core::format_error("block at {:#x} (size {}) overruns parent", 0, size);
    }
    if (core::load_u32le(bytes.data() + end) != kBlockTerminator) {
        return core::format_error("block at {:#x} lacks terminator", 0);
    }
    r.limit = end;
    HM_TRY(const ResourceHeader header, crs_read_header_fields(r));
    if (header.type_id != crs_type_id(type_name)) return core::unsupported_error("expected {}", type_name);
    HM_TRY(auto record, crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return body(b); }));
    if (r.position != end) return core::format_error("block at {:#x} has {} unread bytes", 0, end - r.position);
    if (bytes.size() > end + 4) return core::format_error("{} trailing bytes after resource", bytes.size() - end - 4);
    return record;
}

FormatResult<CaptureSprite> read_capture_sprite(CrsReader& r, std::uint32_t& rotated) {
    CaptureSprite s;
    HM_TRY(s.sheet, r.read_i32());
    HM_TRY(s.name, crs_read_string(r));
    HM_TRY(s.left, r.read_i32());
    HM_TRY(s.top, r.read_i32());
    HM_TRY(s.right, r.read_i32());
    HM_TRY(s.bottom, r.read_i32());
    HM_TRY(const float rotation, r.read_f32());
    // -0.0 equals 0.0; NaN is unequal to everything and counts.
    if (rotation != 0.0f) ++rotated;
    HM_TRY(s.colour, r.read_u32());
    return s;
}

}  // namespace

FormatResult<SpriteCapture> read_sprite_capture(Bytes bytes) {
    return read_capture_file(bytes, "SpriteCapture", [](CrsReader& r) -> FormatResult<SpriteCapture> {
        SpriteCapture c;
        HM_TRY(c.sheets, crs_read_reference_list(r));
        HM_TRY(c.width, r.read_u32());
        HM_TRY(c.height, r.read_u32());
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        HM_TRY(c.sprites, crs_collect(r, n, [&c](CrsReader& s) { return read_capture_sprite(s, c.rotated_count); }));
        return c;
    });
}

FormatResult<CaptureList> read_capture_list(Bytes bytes) {
    return read_capture_file(bytes, "ExternalList", [](CrsReader& r) -> FormatResult<CaptureList> {
        HM_TRY(auto entries, crs_read_reference_list(r));
        return CaptureList{std::move(entries)};
    });
}

}  // namespace hm::formats

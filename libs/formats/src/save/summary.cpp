// Reader and writer of the summary section.
#include "hm/formats/save/summary.hpp"

#include <algorithm>
#include <limits>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/crs/writer.hpp"

namespace hm::formats {
namespace {

// 64 bits: each factor is below 2^31, so the product stays below 2^64.
std::uint64_t preview_bytes(std::int32_t width, std::int32_t height) {
    // Four bytes a pixel: 320 x 200 gives 256000. A negative side counts as 0 and so gives an
    // empty preview.
    return static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) * 4;
}

// Body reader that crs_read_block calls with the block's version. The reads must keep the order in
// which save_write_summary writes.
FormatResult<SaveSummary> read_summary_body(CrsReader& r, std::uint32_t version) {
    SaveSummary s;
    HM_TRY(s.name, crs_read_string(r));
    HM_TRY(s.preview_width, r.read_i32());
    HM_TRY(s.preview_height, r.read_i32());
    // Tested against the bytes left before anything is copied.
    HM_TRY(const Bytes preview, r.read_bytes(preview_bytes(s.preview_width, s.preview_height)));
    s.preview.assign(preview.begin(), preview.end());
    // Before version 3 the body ends with the preview, so the word is 0 and the entries stay
    // empty.
    if (version < 3) {
        s.summary_word = 0;
        return s;
    }
    HM_TRY(s.summary_word, r.read_u32());
    // The count is a claim by the file, so the reservation is capped: 2000 bytes left reserve 100
    // entries at most.
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // An entry takes at least 20 bytes.
    s.entries.reserve(std::min<std::uint64_t>(n, r.remaining() / 20));
    for (std::uint32_t i = 0; i < n; ++i) {
        SaveSummaryEntry e;
        HM_TRY(e.name, crs_read_string(r));
        HM_TRY(e.path, crs_read_string(r));
        for (auto& v : e.values) {
            HM_TRY(v, r.read_u32());
        }
        s.entries.push_back(std::move(e));
    }
    return s;
}

}  // namespace

FormatResult<SaveSummary> save_parse_summary(Bytes section) {
    CrsReader r(section);
    HM_TRY(SaveSummary s, crs_read_block(r, read_summary_body));
    // Kept so that save_write_summary can write the text in the same width.
    s.wide_text = r.wide;
    return s;
}

FormatResult<std::vector<std::uint8_t>> save_write_summary(const SaveSummary& s) {
    // The reader derives the preview length from width and height, so a different size would shift
    // every later field.
    const std::uint64_t want = preview_bytes(s.preview_width, s.preview_height);
    if (s.preview.size() != want) {
        return core::format_error("preview holds {} bytes, but {} x {} pixels take {}", s.preview.size(),
                                  s.preview_width, s.preview_height, want);
    }
    if (s.entries.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return core::format_error("{} summary entries are more than a count can say", s.entries.size());
    }
    CrsWriter w;
    w.wide = s.wide_text;
    // Writing uses version 3 whatever version was read. The returned value must go back to
    // crs_writer_end_block once the body is complete.
    const std::uint64_t size = crs_writer_begin_block(w, 3);
    crs_writer_write_string(w, s.name);
    crs_writer_put_i32(w, s.preview_width);
    crs_writer_put_i32(w, s.preview_height);
    crs_writer_put_bytes(w, s.preview);
    crs_writer_put_u32(w, s.summary_word);
    crs_writer_put_u32(w, static_cast<std::uint32_t>(s.entries.size()));
    for (const auto& e : s.entries) {
        crs_writer_write_string(w, e.name);
        crs_writer_write_string(w, e.path);
        for (const std::uint32_t v : e.values) crs_writer_put_u32(w, v);
    }
    crs_writer_end_block(w, size);
    // w.out is a member, so without the move the whole buffer would be copied.
    return std::move(w.out);
}

}  // namespace hm::formats

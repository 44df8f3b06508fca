// Parsing of the package file and its table of contents.
#include "hm/formats/pkg/package.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/lzf/lzf.hpp"

namespace hm::formats {
namespace {

// Turns a package file into its table of contents plus a source from which entries are read later.
// pkg_parse_source follows a leading word to the packed table, unpacks it and walks it with one
// reader, so every field must be read in stored order for the next to be found. Two sources, one
// over bytes in memory and one over a file descriptor, share an interface, and source_range lets
// the parser ignore which it has. A failed step returns an error and no partial package.
constexpr std::uint64_t kPreviewOffset = 37;

class MemorySource final : public PackageSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    // The view is valid only while this source lives and is what lets callers skip a copy.
    std::optional<Bytes> in_memory() const override { return Bytes(bytes_); }
    FormatResult<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return core::truncated_error(offset, out.size());
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return {};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class FileSource final : public PackageSource {
public:
    // Takes over the descriptor, which the destructor closes. The size is the caller's word and
    // bounds each read; it isn't compared with the file here.
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t size() const override { return size_; }
    // pread keeps no file position, so readers on several threads do not meet.
    FormatResult<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > size_ || out.size() > size_ - offset) return core::truncated_error(offset, out.size());
        std::size_t got = 0;
        while (got < out.size()) {
            // pread may return fewer bytes than asked, so each round continues `got` bytes further
            // on, in both the file and the buffer.
            const ::ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<::off_t>(offset + got));
            if (n < 0) {
                // A signal interrupted the call before any data arrived; the same range is asked
                // for again.
                if (errno == EINTR) continue;
                return core::format_error("the package could not be read: {}", std::system_category().message(errno));
            }
            // Zero means the file ends before the size given at construction; without this exit
            // the loop would never finish.
            if (n == 0) return core::truncated_error(offset + got, out.size() - got);
            got += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t size_;
};

// The bytes of a range: in place when the source holds them in memory, else
// read into `scratch`.
FormatResult<Bytes> source_range(const PackageSource& source, std::uint64_t offset, std::uint64_t size,
                                 std::vector<std::uint8_t>& scratch) {
    // Checked here as well as in read(), because the in-memory branch takes its subspan without
    // calling read().
    if (offset > source.size() || size > source.size() - offset) return core::truncated_error(offset, size);
    if (const auto all = source.in_memory()) return all->subspan(offset, size);
    // The result then points into `scratch`, so the next call with the same buffer invalidates it.
    // The parser therefore takes the number out of each range before asking for another.
    scratch.resize(size);
    HM_CHECK(source.read(offset, scratch));
    return Bytes(scratch);
}

std::uint32_t le32(Bytes b) { return core::load_u32le(b.data()); }

// A u32 byte count, then 8-bit text (version 3 and up: UTF-8, else Latin-1,
// cut at the first NUL) or UTF-16LE (versions 1 and 2, cut at the first 0
// unit). All counted bytes are consumed either way.
FormatResult<std::string> read_toc_string(core::ByteReader& r, std::uint32_t format_version) {
    HM_TRY(const std::uint32_t n, r.read_u32());
    HM_TRY(const Bytes text, r.read_bytes(n));
    if (format_version >= 3) {
        std::string_view s(reinterpret_cast<const char*>(text.data()), text.size());
        // Cutting changes only the returned text; the reader has already moved past all n bytes.
        if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
        return core::utf8_or_latin1(s);
    }
    std::vector<std::uint16_t> units;
    units.reserve(n / 2);
    // An odd last byte is ignored: 5 bytes give the units at 0 and 2.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const std::uint16_t u = core::load_u16le(text.data() + i);
        if (u == 0) break;
        units.push_back(u);
    }
    return core::utf16_to_string_lossy(units);
}

}  // namespace

PackageSourceRef memory_package_source(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const MemorySource>(std::move(bytes));
}

// Ownership of fd passes to the source, which closes it when the last reference goes.
PackageSourceRef file_package_source(int fd, std::uint64_t size) { return std::make_shared<const FileSource>(fd, size); }

FormatResult<DataPackage> pkg_parse_header(std::vector<std::uint8_t> file) {
    return pkg_parse_source(memory_package_source(std::move(file)));
}

FormatResult<DataPackage> pkg_parse_source(PackageSourceRef source) {
    // A null source is reported like an empty file, as four missing bytes at offset 0.
    if (!source) return core::truncated_error(0, 4);
    const std::uint64_t file_size = source->size();
    std::vector<std::uint8_t> scratch;
    HM_TRY(const Bytes head, source_range(*source, 0, 4, scratch));
    const std::uint32_t word = le32(head);
    // The top bit has to be set; the other 31 hold the table's offset. A word of 0x80000010 puts
    // the table's length at byte 16 and its packed bytes at 20.
    if ((word & 0x80000000u) == 0) return core::unsupported_error("legacy package header");
    const std::uint64_t toc_at = word & 0x7FFFFFFFu;
    HM_TRY(const Bytes length, source_range(*source, toc_at, 4, scratch));
    const std::uint32_t stored = le32(length);
    // The table is the one part of the file read here, and it is no longer
    // than the file.
    HM_TRY(const Bytes stream, source_range(*source, toc_at + 4, stored, scratch));
    HM_TRY(const std::vector<std::uint8_t> toc, read_block_stream(stream));
    // Frees the packed table, since `toc` holds its own unpacked bytes. `stream` may point into
    // this buffer and must not be used from here on.
    scratch = {};

    DataPackage p;
    core::ByteReader r{Bytes(toc)};
    HM_TRY(const std::uint32_t entry_count, r.read_u32());
    HM_TRY(p.format_version, r.read_u32());
    if (p.format_version == 0) return core::unsupported_error("package version {}", p.format_version);
    HM_TRY(p.packed_version, r.read_u32());
    HM_TRY(p.version_number, r.read_u32());
    HM_TRY(p.priority, r.read_u32());
    HM_TRY(p.kind, r.read_u32());
    HM_TRY(const std::uint8_t replaceable, r.read_u8());
    p.replaceable = replaceable != 0;
    HM_TRY(p.preview_tag, r.read_u32());
    HM_TRY(p.preview_width, r.read_u32());
    HM_TRY(p.preview_height, r.read_u32());

    // width x height x 4 can pass 2^64; it is checked against the bytes that
    // are really there before anything is allocated.
    const std::uint64_t available = r.remaining();
    const auto pixels = core::checked_mul<std::uint64_t>(p.preview_width, p.preview_height);
    const auto size = pixels ? core::checked_mul<std::uint64_t>(*pixels, 4) : std::nullopt;
    // An overflowing product leaves `size` empty and is reported as UINT64_MAX missing bytes. The
    // offset 37 is what the reads above consumed: nine u32 fields and one byte.
    if (!size || *size > available) {
        return core::truncated_error(kPreviewOffset, size.value_or(UINT64_MAX));
    }
    HM_TRY(const Bytes preview, r.read_bytes(*size));
    p.preview.assign(preview.begin(), preview.end());

    // Version 1 has no such block, not even its length. In later versions a length greater than
    // the bytes left is consumed alone: `extra` stays empty and the name is read right after it.
    if (p.format_version != 1) {
        HM_TRY(const std::uint32_t n, r.read_u32());
        if (r.remaining() >= n) {
            HM_TRY(const Bytes extra, r.read_bytes(n));
            p.extra.assign(extra.begin(), extra.end());
        }
    }
    HM_TRY(p.name, read_toc_string(r, p.format_version));
    HM_TRY(p.author, read_toc_string(r, p.format_version));
    HM_TRY(p.description, read_toc_string(r, p.format_version));

    // Each record takes at least 12 bytes, which bounds the reservation.
    p.entries.reserve(std::min<std::uint64_t>(entry_count, r.remaining() / 12));
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        PackageEntry e;
        HM_TRY(e.name, read_toc_string(r, p.format_version));
        HM_TRY(e.offset, r.read_u32());
        HM_TRY(e.size, r.read_u32());
        // Offsets count from the start of the package file, not of the table. An entry may end
        // exactly at the file's end.
        if (e.offset + e.size > file_size) {
            return core::format_error("entry {} extends past end of package", e.name);
        }
        p.entries.push_back(std::move(e));
    }
    // Leftover bytes mean that the fields were not laid out as read, so the whole table is
    // refused.
    if (!r.at_end()) return core::format_error("{} unparsed TOC bytes", r.remaining());
    // Stored last, once the table has been accepted; pkg_read_entry reads the entries through it.
    p.source = std::move(source);
    return p;
}

}  // namespace hm::formats

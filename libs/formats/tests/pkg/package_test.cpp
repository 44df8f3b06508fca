#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/testkit/block_stream.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::formats {
namespace {

using Buf = std::vector<std::uint8_t>;

// A decoded table of contents written field by field, for malformed ones.
struct Toc {
    Buf b;
    Toc& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Toc& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Toc& raw(const Buf& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Toc& str(std::string_view s, std::uint32_t version) {
        testkit::put_toc_string(b, s, version);
        return *this;
    }
    // Entry count, the fixed fields and a preview of w x h pixels (bytes given or zeros).
    static Toc head(std::uint32_t entries, std::uint32_t version, std::uint32_t w = 0, std::uint32_t h = 0) {
        Toc t;
        t.u32(entries).u32(version).u32(0x01020300).u32(7).u32(5).u32(0).u8(1).u32(0xABCD).u32(w).u32(h);
        return t;
    }
};

// The bytes as an open file (an anonymous one), and its descriptor.
std::pair<PackageSourceRef, int> file_of(const Buf& bytes) {
    const int fd = ::memfd_create("package", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<::ssize_t>(bytes.size()));
    return {file_package_source(fd, bytes.size()), fd};
}

// A source over bytes in memory that is not seen as such: every range is
// read, and the ranges are noted.
class NotedSource final : public PackageSource {
public:
    explicit NotedSource(Buf bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    FormatResult<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        reads.emplace_back(offset, out.size());
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return {};
    }
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

private:
    Buf bytes_;
};

FormatResult<DataPackage> parse_toc(const Buf& toc, const Buf& body = {}) {
    return pkg_parse_header(testkit::package_from_toc(toc, body));
}

TEST(Package, WrittenPackageReadsBackWhole) {
    testkit::PkgFile pkg;
    pkg.packed_version = 0x01020304;
    pkg.version_number = 12;
    pkg.priority = 0x80000000;
    pkg.kind = 2;
    pkg.replaceable = true;
    pkg.preview_tag = 0xDEADBEEF;
    pkg.preview_width = 2;
    pkg.preview_height = 1;
    pkg.preview = {1, 2, 3, 4, 5, 6, 7, 8};
    pkg.extra = {9, 9};
    pkg.name = "Valley Mod";
    pkg.author = "Ann\xC3\xA9";
    pkg.description = "more valleys";
    add_entry(pkg, "Game/A.rsc", "alpha");
    add_entry(pkg, "Dialog/Strings.str", "raw text");
    for (std::uint32_t version : {1u, 2u, 3u}) {
        pkg.format_version = version;
        auto p = pkg_parse_header(testkit::write_package(pkg));
        ASSERT_TRUE(p) << p.error().to_string();
        EXPECT_EQ(p->format_version, version);
        EXPECT_EQ(p->packed_version, 0x01020304u);
        EXPECT_EQ(p->version_number, 12u);
        EXPECT_EQ(p->priority, 0x80000000u);
        EXPECT_EQ(p->kind, 2u);
        EXPECT_TRUE(p->replaceable);
        EXPECT_EQ(p->preview_tag, 0xDEADBEEFu);
        EXPECT_EQ(p->preview_width, 2u);
        EXPECT_EQ(p->preview_height, 1u);
        EXPECT_EQ(p->preview, pkg.preview);
        EXPECT_EQ(p->extra, version == 1 ? Buf{} : pkg.extra);
        EXPECT_EQ(p->name, "Valley Mod");
        EXPECT_EQ(p->author, "Ann\xC3\xA9");
        EXPECT_EQ(p->description, "more valleys");
        ASSERT_EQ(p->entries.size(), 2u);
        EXPECT_EQ(p->entries[0].name, "Game/A.rsc");
        EXPECT_EQ(p->entries[1].name, "Dialog/Strings.str");
        // The raw entry's stored bytes are its text; the other is a stream.
        EXPECT_EQ(p->entries[1].size, 8u);
        const Buf f(p->source->in_memory()->begin(), p->source->in_memory()->end());
        EXPECT_EQ(std::string(f.begin() + p->entries[1].offset, f.begin() + p->entries[1].offset + 8), "raw text");
        EXPECT_EQ(p->entries[0].offset, 4u);
    }
}

TEST(Package, HeaderAndTableErrors) {
    struct Case {
        std::string name;
        Buf file;
        FormatError error;
    };
    const Buf toc_ok = Toc::head(0, 3).u32(0).str("", 3).str("", 3).str("", 3).b;
    Buf toc_beyond = testkit::package_from_toc(toc_ok);
    toc_beyond[0] = 0xF0;  // T = 0xF0 lies past the end
    Buf stream_beyond = testkit::package_from_toc(toc_ok);
    stream_beyond[4] += 1;  // S one byte longer than what follows
    const std::uint32_t s_ok = static_cast<std::uint32_t>(stream_beyond.size() - 8);
    // S = 9 bytes of stream whose table claims 5 blocks.
    const Buf bad_stream{0x04, 0, 0, 0x80, 9, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};

    Buf toc24 = Toc::head(0, 3).b;
    toc24.resize(24);

    const std::vector<Case> cases = {
        {"empty file", {}, FormatError::truncated(0, 4)},
        {"three bytes", {1, 2, 3}, FormatError::truncated(0, 4)},
        {"legacy", {0x10, 0, 0, 0, 0, 0, 0, 0}, FormatError::unsupported("legacy package header")},
        {"toc offset beyond", toc_beyond, FormatError::truncated(0xF0, 4)},
        {"toc size beyond", stream_beyond, FormatError::truncated(8, s_ok + 1)},
        {"toc stream", bad_stream, FormatError::format("block table exceeds stream")},
        {"version 0 in 8 bytes", testkit::package_from_toc(Toc().u32(0).u32(0).b),
         FormatError::unsupported("package version 0")},
        {"no replaceable byte", testkit::package_from_toc(toc24), FormatError::truncated(24, 1)},
        {"preview past table", testkit::package_from_toc(Toc::head(0, 3, 2, 2).raw(Buf(15, 0)).b),
         FormatError::truncated(37, 16)},
        // 2^31 x 2^31 x 4 is 2^64: the size wraps to 0 in 64 bits.
        {"preview size wraps", testkit::package_from_toc(Toc::head(0, 3, 0x80000000, 0x80000000).u32(0).b),
         FormatError::truncated(37, UINT64_MAX)},
        {"preview size wraps past zero",
         testkit::package_from_toc(Toc::head(0, 3, 0xFFFFFFFF, 0xFFFFFFFF).u32(0).b),
         FormatError::truncated(37, UINT64_MAX)},
        {"no extra length", testkit::package_from_toc(Toc::head(0, 2).b), FormatError::truncated(37, 4)},
        {"no name length", testkit::package_from_toc(Toc::head(0, 3).u32(0).b), FormatError::truncated(41, 4)},
        {"name text short", testkit::package_from_toc(Toc::head(0, 3).u32(0).u32(5).raw({'a', 'b'}).b),
         FormatError::truncated(45, 5)},
        {"entry words missing",
         testkit::package_from_toc(Toc::head(1, 3).u32(0).str("", 3).str("", 3).str("", 3).str("e", 3).u32(0).b),
         FormatError::truncated(62, 4)},
        {"leftover byte", testkit::package_from_toc(Toc{toc_ok}.u8(0).b),
         FormatError::format("1 unparsed TOC bytes")},
    };
    for (const Case& c : cases) {
        auto p = pkg_parse_header(c.file);
        ASSERT_FALSE(p) << c.name;
        EXPECT_EQ(p.error(), c.error) << c.name << ": " << p.error().to_string();
        // Read from an open file, the same bytes fail the same way.
        auto from_file = pkg_parse_source(file_of(c.file).first);
        ASSERT_FALSE(from_file) << c.name;
        EXPECT_EQ(from_file.error(), c.error) << c.name << ": " << from_file.error().to_string();
    }
}

TEST(Package, FromASourceOnlyTheTableIsReadAndAnEntryWhenAskedFor) {
    testkit::PkgFile pkg;
    add_entry(pkg, "Game/Big.rsc", std::string(100'000, 'b'));
    add_entry(pkg, "Dialog/Strings.str", "raw text");
    const Buf file = testkit::write_package(pkg);
    const auto noted = std::make_shared<const NotedSource>(file);
    auto p = pkg_parse_source(noted);
    ASSERT_TRUE(p) << p.error().to_string();
    // The header word, the table's length and the table: nothing of the entries.
    const std::uint64_t toc_at = core::load_u32le(file.data()) & 0x7FFFFFFFu;
    const std::uint64_t stored = core::load_u32le(file.data() + toc_at);
    EXPECT_EQ(noted->reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {0, 4}, {toc_at, 4}, {toc_at + 4, stored}}));
    noted->reads.clear();
    const auto text = pkg_read_entry(*p, p->entries[1]);
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(std::string(text->begin(), text->end()), "raw text");
    EXPECT_EQ(noted->reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{p->entries[1].offset, 8}}));

    // From an open file, entries read as from memory; a file cut short after
    // it was opened reads as truncated.
    auto [source, fd] = file_of(file);
    auto opened = pkg_parse_source(source);
    ASSERT_TRUE(opened) << opened.error().to_string();
    const auto in_memory = pkg_parse_header(file);
    EXPECT_EQ(pkg_read_entry(*opened, opened->entries[0]), pkg_read_entry(*in_memory, in_memory->entries[0]));
    ASSERT_EQ(::ftruncate(fd, 10), 0);
    const auto cut = pkg_read_entry(*opened, opened->entries[1]);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, FormatError::Kind::Truncated);
}

TEST(Package, EntriesMustLieInsideTheFile) {
    const Buf body(10, 0xAB);  // offsets 4 to 13
    auto toc = [](std::uint32_t offset, std::uint32_t size) {
        return Toc::head(1, 3).u32(0).str("", 3).str("", 3).str("", 3).str("Big.sav", 3).u32(offset).u32(size).b;
    };
    // The file's length depends on how well the table compresses, so settle it
    // by writing until the size that the entry claims stays the same.
    std::size_t length = testkit::package_from_toc(toc(0, 0), body).size();
    for (int i = 0; i < 8; ++i) {
        length = testkit::package_from_toc(toc(4, static_cast<std::uint32_t>(length - 4)), body).size();
    }
    ASSERT_EQ(length, testkit::package_from_toc(toc(4, static_cast<std::uint32_t>(length - 4)), body).size());
    ASSERT_EQ(length, testkit::package_from_toc(toc(4, static_cast<std::uint32_t>(length - 3)), body).size());
    auto fits = parse_toc(toc(4, static_cast<std::uint32_t>(length - 4)), body);
    ASSERT_TRUE(fits) << fits.error().to_string();
    EXPECT_EQ(fits->entries[0].offset + fits->entries[0].size, length);
    auto past = parse_toc(toc(4, static_cast<std::uint32_t>(length - 3)), body);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), FormatError::format("entry Big.sav extends past end of package"));
}

TEST(Package, StringsByVersion) {
    // Version 2: a byte count of 5 is two UTF-16 units, and all 5 bytes go.
    auto v2 = parse_toc(Toc::head(0, 2).u32(0).u32(5).raw({'h', 0, 'i', 0, 'x'}).str("b", 2).str("c", 2).b);
    ASSERT_TRUE(v2) << v2.error().to_string();
    EXPECT_EQ(v2->name, "hi");
    EXPECT_EQ(v2->author, "b");
    // Version 2: a 0 unit ends the text; an unpaired surrogate becomes U+FFFD.
    auto v2b = parse_toc(Toc::head(0, 2).u32(0).u32(6).raw({'a', 0, 0, 0, 'z', 0}).u32(2).raw({0x00, 0xD8}).str("", 2).b);
    ASSERT_TRUE(v2b) << v2b.error().to_string();
    EXPECT_EQ(v2b->name, "a");
    EXPECT_EQ(v2b->author, "\xEF\xBF\xBD");
    // Version 3: text ends at the first NUL but every counted byte is consumed;
    // bytes that are not UTF-8 are Latin-1.
    auto v3 = parse_toc(Toc::head(0, 3).u32(0).u32(6).raw({'a', 'b', 'c', 0, 'd', 'e'}).u32(1).raw({0xE9}).str("", 3).b);
    ASSERT_TRUE(v3) << v3.error().to_string();
    EXPECT_EQ(v3->name, "abc");
    EXPECT_EQ(v3->author, "\xC3\xA9");
    // Version 1 has no extra field: the strings follow the preview directly.
    auto v1 = parse_toc(Toc::head(0, 1, 1, 1).raw({1, 2, 3, 4}).str("one", 1).str("", 1).str("", 1).b);
    ASSERT_TRUE(v1) << v1.error().to_string();
    EXPECT_EQ(v1->name, "one");
    EXPECT_EQ(v1->preview, (Buf{1, 2, 3, 4}));
    EXPECT_TRUE(v1->extra.empty());
}

TEST(Package, ExtraLongerThanTheRestIsDroppedAndReadingGoesOn) {
    // An extra length of 1000 with far fewer bytes left: extra stays empty and
    // the strings start right after the length word.
    auto p = parse_toc(Toc::head(0, 2).u32(1000).str("n", 2).str("a", 2).str("d", 2).b);
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_TRUE(p->extra.empty());
    EXPECT_EQ(p->name, "n");
    EXPECT_EQ(p->description, "d");
}

TEST(Package, EmptyPreviewTakesNoBytes) {
    for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0xFFFFFFFFu}}) {
        auto p = parse_toc(Toc::head(0, 3, w, h).u32(0).str("n", 3).str("", 3).str("", 3).b);
        ASSERT_TRUE(p) << p.error().to_string();
        EXPECT_TRUE(p->preview.empty());
        EXPECT_EQ(p->name, "n");
    }
}

}  // namespace
}  // namespace hm::formats

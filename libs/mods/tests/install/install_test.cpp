// Unpacking downloads and installing their packages. The archives are made by
// independent writers (Python's zipfile, Info-ZIP's zip, and deflate streams
// of Python's zlib laid out by hand), some with their headers patched to lie,
// and installs are checked against the folder's contents before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hm/mods/install/install.hpp"
#include "hm/testkit/unpacked_in_memory.hpp"

namespace hm::mods {
namespace {

namespace fs = std::filesystem;
namespace e = mod_site_error;

// Writes every archive of the tests into the folder given as its argument.
constexpr const char* kMakeArchives = R"PY(
import io, os, struct, sys, zipfile, zlib
out = sys.argv[1]

def write(name, entries):
    """Entries are (name, bytes) or (name, bytes, method); deflated by default."""
    with zipfile.ZipFile(os.path.join(out, name), "w", compression=zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            z.writestr(entry[0], entry[1], compress_type=entry[2] if len(entry) > 2 else None)

def patch(name, entry, crc=None, size=None):
    """Rewrites an entry's CRC or uncompressed size in both of its headers."""
    path = os.path.join(out, name)
    data = bytearray(open(path, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    at = start
    for _ in range(count):
        n_len, x_len, c_len = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[at + 46:at + 46 + n_len].decode() == entry:
            if crc is not None:
                struct.pack_into("<I", data, at + 16, crc)
                struct.pack_into("<I", data, local + 14, crc)
            if size is not None:
                struct.pack_into("<I", data, at + 24, size)
                struct.pack_into("<I", data, local + 22, size)
        at += 46 + n_len + x_len + c_len
    open(path, "wb").write(bytes(data))

write("table.zip", [("Mods/A.pkm", b"A-bytes"), ("B.PKM", b"B-bytes"), ("readme.txt", b"read me"), ("Mods/", b"")])
write("same_name.zip", [("x/A.pkm", b"first"), ("y/a.PKM", b"second")])
write("no_package.zip", [(".pkm", b"1"), (".hidden.pkm", b"2"), ("a:b.pkm", b"3")])
write("empty.zip", [])
write("stored.zip", [("S.pkm", b"stored bytes", zipfile.ZIP_STORED)])
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open("Z.pkm", "w", force_zip64=True) as f:
        f.write(b"zip64 bytes")
write("bzip2.zip", [("C.pkm", b"bzip2 bytes" * 100, zipfile.ZIP_BZIP2)])
write("bzip2_readme.zip", [("readme.txt", b"text" * 100, zipfile.ZIP_BZIP2), ("D.pkm", b"D-bytes")])
write("bad_crc.zip", [("E.pkm", b"E-bytes" * 1000)])
patch("bad_crc.zip", "E.pkm", crc=0x12345678)
write("declared_short.zip", [("F.pkm", b"F" * 100000)])
patch("declared_short.zip", "F.pkm", size=1000)
write("declared_long.zip", [("G.pkm", b"G" * 1000)])
patch("declared_long.zip", "G.pkm", size=100000)
write("declared_huge.zip", [("H.pkm", b"\0" * (1 << 20))])
patch("declared_huge.zip", "H.pkm", size=1 << 31)
write("bomb.zip", [("I.pkm", b"\0" * (4 << 20))])
patch("bomb.zip", "I.pkm", size=1024)
def repeated(name, count, size, declared=None):
    """count deflated entries of `size` zero bytes, compressed once, each declaring `declared` bytes."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = c.compress(b"\0" * size) + c.flush()
    crc = zlib.crc32(b"\0" * size)
    declared = size if declared is None else declared
    body, directory = bytearray(), bytearray()
    for i in range(count):
        n = b"e%d.pkm" % i
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), declared,
                                 len(n), 0, 0, 0, 0, 0, len(body)) + n
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), declared, len(n), 0) + n + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), len(body), 0)
    open(os.path.join(out, name), "wb").write(bytes(body + directory + end))
repeated("many_zeros.zip", 50, 1 << 20)
repeated("free_mib.zip", 1, 900 << 10)
repeated("over_free_mib.zip", 2, 600 << 10)
write("declared_total.zip", [("J.pkm", b"j"), ("K.pkm", b"k")])
patch("declared_total.zip", "J.pkm", size=600 << 20)
patch("declared_total.zip", "K.pkm", size=600 << 20)
write("hostile_names.zip", [("../x.pkm", b"up"), ("/etc/x.pkm", b"root"), ("a\\..\\b.pkm", b"back")])
def raw(name, count, end_records=1):
    """An archive of empty stored entries written field by field, its end record repeated."""
    body, directory = bytearray(), bytearray()
    for i in range(count):
        n = b"e%d.pkm" % i
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(n), 0, 0, 0, 0, 0,
                                 len(body)) + n
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, len(n), 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count & 0xFFFF, count & 0xFFFF, len(directory), len(body), 0)
    copies = end * (end_records - 1)
    open(os.path.join(out, name), "wb").write(bytes(body + directory + end[:-2]) + struct.pack("<H", len(copies)) + copies)
raw("many.zip", 100000)
raw("echoed_end.zip", 20000, end_records=12)
whole = open(os.path.join(out, "table.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(whole[: len(whole) - 30])
)PY";

// Builds the vector from a pointer range, so zero bytes inside the view are kept.
std::vector<std::byte> bytes_from(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

std::string package_text(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// mkdtemp replaces the six X in place, which is why the pattern is a string that can be changed.
// The path is empty when the folder could not be made.
fs::path make_temp_folder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// "name=bytes" of each package, in order; or the error's display text.
std::string outcome(const std::expected<std::vector<UnpackedPackage>, ModSiteError>& got,
                    const testkit::UnpackedInMemory& target) {
    if (!got) return display_text(got.error());
    std::string out;
    for (const auto& p : target.packages) {
        // Forty bytes are enough to tell the packages apart and keep a failure message short even
        // for a package of many KiB.
        out += (out.empty() ? "" : ", ") + p.name + "=" + package_text(p.bytes).substr(0, 40);
    }
    return out;
}

// The outcome of unpacking a download, and whether every package that came
// out is what the unpacking said it would be.
std::string unpack_download(std::string_view file_name, std::span<const std::byte> bytes) {
    // The target keeps the packages in memory, so what was announced, what was returned and what
    // arrived can be compared.
    testkit::UnpackedInMemory target;
    const auto got = extract_pkm_from_archive(file_name, bytes, target);
    if (got) {
        // The list announced to the target up front must be the one returned at the end, in names,
        // sizes and order.
        EXPECT_EQ(target.expected, *got) << file_name;
        EXPECT_FALSE(target.open) << file_name;
        EXPECT_EQ(target.packages.size(), got->size()) << file_name;
        // EXPECT_EQ does not stop the function when the counts differ, so the loop runs to the
        // smaller one to stay in range.
        for (std::size_t i = 0; i < std::min(target.packages.size(), got->size()); ++i) {
            EXPECT_EQ(target.packages[i].bytes.size(), (*got)[i].size) << (*got)[i].name;
        }
    }
    return outcome(got, target);
}

// Both kinds of slash split the path, the extension counts in any case, and white space around the
// last piece is dropped, the em space included. Names that begin with a dot or hold a colon give
// nothing.
TEST(PkmFileName, LastPieceTrimmedThatAPackageScanWouldList) {
    const struct {
        const char* path;
        std::optional<std::string> want;
    } cases[] = {
        {"Mods/A.pkm", "A.pkm"},
        {"x\\y\\B.PKM", "B.PKM"},
        {"  Town Mod.pkm \t", "Town Mod.pkm"},
        {"dir/ \xE2\x80\x83Spaced.Pkm", "Spaced.Pkm"},  // an em space
        {"a.pkm", "a.pkm"},
        {".pkm", std::nullopt},
        {"x/.hidden.pkm", std::nullopt},
        {"a:b.pkm", std::nullopt},
        {"readme.txt", std::nullopt},
        {"Mods/", std::nullopt},
        {"pkm", std::nullopt},
        {"a.pkm.zip", std::nullopt},
        // What a settings key cannot hold, and what is not UTF-8.
        {"a=b.pkm", std::nullopt},
        {"[x].pkm", std::nullopt},
        {"tab\tin.pkm", std::nullopt},
        {"line\nbreak.pkm", std::nullopt},
        {"bad\xFF.pkm", std::nullopt},
        {"caf\xC3\xA9.pkm", "caf\xC3\xA9.pkm"},
    };
    for (const auto& c : cases) EXPECT_EQ(pkm_file_name(c.path), c.want) << c.path;
    // The length is given because a view made from the bare literal would end at the zero byte.
    // The test would then look at "a", which is refused for want of an extension and proves
    // nothing about the zero.
    EXPECT_EQ(pkm_file_name(std::string_view("a\0b.pkm", 7)), std::nullopt);
}

// The archives are made once for the whole suite, as starting python3 for each test would be slow.
// Tests may add files of their own to the shared folder, so new names must not clash with those of
// the script.
class Unpack : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = make_temp_folder("hm_mods_unpack");
        const fs::path script = folder_ / "make_archives.py";
        // The stream is a temporary that closes at the end of the statement, so the script is
        // whole on disk before python3 starts.
        std::ofstream(script) << kMakeArchives;
        made_ = std::system(("python3 " + script.string() + " " + folder_.string()).c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // With an error code remove_all does not throw, so a failed clean-up cannot turn into a
        // test failure.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // A fatal failure in SetUp skips the test's body, so a missing python3 shows up as this one
    // message and not as many wrong outcomes.
    void SetUp() override { ASSERT_TRUE(made_) << "the archives could not be made with python3"; }

    // A missing file fails the test here and then yields no bytes, so the wrong outcome that
    // follows has its cause printed first.
    static std::vector<std::byte> archive(const std::string& name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return bytes_from(text);
    }
    // The download's name is fixed: these tests are about the content of the archive, and
    // UnpackDownload covers the part the name plays.
    static std::string unpack(const std::string& name) { return unpack_download("download.zip", archive(name)); }

    // Static because googletest makes a new fixture object for each test, while the folder has to
    // last for the suite.
    static fs::path folder_;
    static bool made_;
};

fs::path Unpack::folder_;
bool Unpack::made_ = false;

// Entries that are no packages are passed over: the text file and the folder of table.zip, and the
// bzip2 text in bzip2_readme.zip, whose method would be refused for a package.
TEST_F(Unpack, PackagesOfAZipInDirectoryOrder) {
    // When two entries end in the same name the first one wins, whatever the case of the letters:
    // same_name.zip gives "first" alone. In hostile_names.zip "../x.pkm" and "/etc/x.pkm" both
    // become x.pkm, so the second drops out, and "a\..\b.pkm" becomes b.pkm.
    const std::map<std::string, std::string> cases = {
        {"table.zip", "A.pkm=A-bytes, B.PKM=B-bytes"},
        {"same_name.zip", "A.pkm=first"},
        {"no_package.zip", "the download holds no .pkm mod package"},
        {"empty.zip", "the download holds no .pkm mod package"},
        {"stored.zip", "S.pkm=stored bytes"},
        {"zip64.zip", "Z.pkm=zip64 bytes"},
        {"bzip2_readme.zip", "D.pkm=D-bytes"},
        // Folders in entry names are dropped: nothing can point out of the mods folder.
        {"hostile_names.zip", "x.pkm=up, b.pkm=back"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(unpack(name), want) << name;
}

// The end record of many.zip has 16 bits for its count, so the 100000 entries are stated as 34464;
// a check that believed the field would let them through. The directory of echoed_end.zip is
// 1108890 bytes, below the cap by itself, but its twelve end records name it twelve times,
// 13306680 bytes in all.
TEST_F(Unpack, DamagedAndLyingArchivesAreRefused) {
    // Sizes behind the refusals: many_zeros.zip declares 50 MiB in a file of some tens of KiB,
    // over_free_mib.zip twice 600 KiB, which is 1228800 bytes and just past the free 1048576, and
    // declared_total.zip twice 600 MiB against a cap of 1024 MiB.
    const std::map<std::string, std::string> cases = {
        {"bzip2.zip",
         "unexpected answer from Nexus Mods: the zip file is damaged: compression method 12 is not supported"},
        {"bad_crc.zip", "unexpected answer from Nexus Mods: could not unpack E.pkm: CRC error"},
        {"declared_huge.zip", "unexpected answer from Nexus Mods: H.pkm is too large"},
        {"many.zip", "unexpected answer from Nexus Mods: the zip file holds more than 65536 entries"},
        {"echoed_end.zip", "unexpected answer from Nexus Mods: the zip file's directory is larger than 8388608 bytes"},
        {"declared_short.zip",
         "unexpected answer from Nexus Mods: could not unpack F.pkm: it holds more than the 1000 bytes its header says"},
        // 4 MiB of zeros that say 1 KiB.
        {"bomb.zip",
         "unexpected answer from Nexus Mods: could not unpack I.pkm: it holds more than the 1024 bytes its header says"},
        // The sizes together, against the download and the cap, before anything is inflated.
        {"many_zeros.zip",
         "unexpected answer from Nexus Mods: the packages of the download expand to more than 100 times its size"},
        {"over_free_mib.zip",
         "unexpected answer from Nexus Mods: the packages of the download expand to more than 100 times its size"},
        {"declared_total.zip",
         "unexpected answer from Nexus Mods: the packages of the download are larger than 1073741824 bytes together"},
    };
    for (const auto& [name, want] : cases) {
        // The target is made here rather than in unpack_download, because the checks below look at
        // what it received before the refusal.
        testkit::UnpackedInMemory target;
        const auto got = extract_pkm_from_archive("download.zip", archive(name), target);
        EXPECT_EQ(outcome(got, target), want) << name;
        // What reached the target never passed what its entries declared.
        for (std::size_t i = 0; i < target.packages.size(); ++i) {
            // Guards the index on the next line: a package that arrived without being announced
            // must fail the test, not read past the end of the list.
            ASSERT_LT(i, target.expected.size()) << name;
            // For bomb.zip this means that at most 1024 of the 4 MiB may reach the target before
            // the refusal.
            EXPECT_LE(target.packages[i].bytes.size(), target.expected[i].size) << name;
        }
        // Refused from the directory alone: nothing was inflated.
        if (name.starts_with("many_zeros") || name.starts_with("over_free") || name.starts_with("declared_total") ||
            name.starts_with("declared_huge")) {
            EXPECT_TRUE(target.packages.empty()) << name;
        }
    }
    // Below the free MiB, the ratio does not count.
    EXPECT_EQ(unpack("free_mib.zip").substr(0, 6), "e0.pkm") << unpack("free_mib.zip");
    // The texts of these are libzip's.
    for (const char* name : {"truncated.zip", "declared_long.zip"}) {
        // truncated.zip has lost its last 30 bytes and with them the 22-byte end record;
        // declared_long.zip holds 1000 bytes where its headers say 100000. Only the kind of error
        // is checked, so another wording in libzip does not break the test.
        testkit::UnpackedInMemory target;
        const auto got = extract_pkm_from_archive("download.zip", archive(name), target);
        ASSERT_FALSE(got.has_value()) << name << ": " << outcome(got, target);
        EXPECT_TRUE(std::holds_alternative<e::Unexpected>(got.error())) << name << ": " << outcome(got, target);
    }
}

// The link has a package's name, so only its type tells it apart from a real package. Unpacked as
// a file, it would give a package whose content is the path it points to.
TEST_F(Unpack, ZipMadeByInfoZipSkipsSymbolicLinks) {
    const fs::path src = folder_ / "cli";
    fs::create_directories(src / "sub");
    std::ofstream(src / "sub" / "Real.pkm") << "real bytes";
    fs::create_symlink("/etc/hostname", src / "Link.pkm");
    fs::create_symlink("sub", src / "linked_dir");
    // The option -y stores links as links. Without it zip would follow them and put in the content
    // behind Link.pkm and a second Real.pkm through linked_dir. The archive lands one level up,
    // where archive() looks for it.
    const std::string command = "cd " + src.string() + " && zip -q -y -r ../cli.zip sub linked_dir Link.pkm";
    ASSERT_EQ(std::system(command.c_str()), 0) << "zip (Debian package zip) is needed";
    EXPECT_EQ(unpack("cli.zip"), "Real.pkm=real bytes");
}

TEST(UnpackDownload, KindsBySignatureAndBarePackagesByName) {
    // Four bytes of signature and 18 zeros make the 22 bytes of an end record, which is a complete
    // ZIP without entries.
    const std::vector<std::byte> zip_bytes = bytes_from(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const std::vector<std::byte> rar = bytes_from("Rar!\x1A\x07\x01\x00 more");
    const std::vector<std::byte> seven = bytes_from("7z\xBC\xAF\x27\x1C more");
    const std::vector<std::byte> three = bytes_from("abc");
    // A known signature wins over the name: mod.7z with ZIP bytes is read as a ZIP, and mod.pkm
    // with 7z bytes is refused as .7z. Without one the name decides: .pkm means the bytes are the
    // package itself, otherwise what follows the last dot is reported in lower case, so
    // "mod.TAR.GZ" gives gz and "download" gives nothing.
    const struct {
        const char* name;
        // A reference can hold the temporary of the last case too, because brace initialisation of
        // the array extends its life to that of cases.
        const std::vector<std::byte>& bytes;
        const char* want;
    } cases[] = {
        {"Town Mod.pkm", three, "Town Mod.pkm=abc"},
        {"x.pkm", three, "x.pkm=abc"},
        {"x.bin", three, "a .bin archive cannot be opened here; download it from Nexus Mods and put its .pkm file in "
                         "the WinData folder"},
        {"download", three, "a . archive cannot be opened here; download it from Nexus Mods and put its .pkm file in "
                            "the WinData folder"},
        {"mod.TAR.GZ", three, "a .gz archive cannot be opened here; download it from Nexus Mods and put its .pkm file "
                              "in the WinData folder"},
        {"mod.7z", zip_bytes, "the download holds no .pkm mod package"},  // read as the ZIP it is
        {"mod.zip", rar, "a .rar archive cannot be opened here; download it from Nexus Mods and put its .pkm file in "
                         "the WinData folder"},
        {"mod.pkm", seven, "a .7z archive cannot be opened here; download it from Nexus Mods and put its .pkm file in "
                           "the WinData folder"},
        {"mod.zip", bytes_from("PK\x03\x04 not really"),
         "unexpected answer from Nexus Mods: the zip file is damaged: Not a zip archive"},
    };
    for (const auto& c : cases) EXPECT_EQ(unpack_download(c.name, c.bytes), c.want) << c.name;
}

// The mods folder sits one level below root, and root is what gets listed, so a file written
// through "../x.pkm" would show up beside WinData.
TEST_F(Unpack, HostileEntryNamesInstallInsideTheFolder) {
    const fs::path root = folder_ / "hostile";
    fs::create_directories(root / "WinData");
    const auto installed = install_download(root / "WinData", "download.zip", archive("hostile_names.zip"));
    ASSERT_TRUE(installed.has_value()) << display_text(installed.error());
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(fs::relative(entry.path(), root));
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"WinData", "WinData/b.pkm", "WinData/x.pkm"}));
}

// Each test gets a fresh folder below a root of its own. Most take contents() before and after, so
// leftovers of a failed install count as a failure just like a lost old file.
class Install : public testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_folder("hm_mods_install");
        folder_ = root_ / "WinData";
        fs::create_directory(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        // A test may leave the folder read-only, and entries in it could not be removed then.
        fs::permissions(folder_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    // An existing file is cut to nothing and rewritten in place, so whoever has it open sees the
    // change.
    void put(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
    // Every entry of the folder tree under the root with its text ("/" for a folder).
    std::map<std::string, std::string> contents() const {
        // The walk starts at the root, so temporary files left next to the mods folder are seen as
        // well as those in it.
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string rel = fs::relative(entry.path(), root_).string();
            if (entry.is_directory()) {
                out[rel] = "/";
            } else {
                std::ifstream in(entry.path(), std::ios::binary);
                out[rel] = std::string((std::istreambuf_iterator<char>(in)), {});
            }
        }
        return out;
    }
    // The packages given to a staging as the unpacking gives them (each in
    // pieces of at most 3 bytes), then committed.
    std::expected<std::vector<ModFile>, ModSiteError> install(
        std::initializer_list<std::pair<const char*, const char*>> list, const InstallFileOps& ops = {}) {
        // Every early return below destroys the staging without a commit. The tests on failed
        // installs rely on that to take away what was written so far.
        PackageStaging staging(folder_, ops);
        std::vector<UnpackedPackage> packages;
        for (const auto& [name, text] : list) packages.push_back({name, std::string_view(text).size()});
        // The whole list is announced before the first package begins, so a bad name or a blocked
        // place can be refused while nothing is written yet.
        if (auto ready = staging.expect(packages); !ready) return std::unexpected(ready.error());
        for (const auto& [name, text] : list) {
            if (auto begun = staging.begin_package({name, std::string_view(text).size()}); !begun)
                return std::unexpected(begun.error());
            const std::vector<std::byte> bytes = bytes_from(text);
            for (std::size_t at = 0; at < bytes.size(); at += 3) {
                // "new A" goes in as "new" and then " A". The short pieces let a failure fall in
                // the middle of a package. An empty text would make no append at all.
                const auto piece = std::span(bytes).subspan(at, std::min<std::size_t>(3, bytes.size() - at));
                if (auto written = staging.append(piece); !written) return std::unexpected(written.error());
            }
            if (auto ended = staging.end_package(); !ended) return std::unexpected(ended.error());
        }
        return staging.commit();
    }
    // What an installed package reads as through its contents.
    static std::string read_back(const ModFile& file) {
        // The buffer gets its size from the contents themselves, so a wrong size shows up as a
        // wrong text.
        std::vector<std::uint8_t> bytes(file.contents->size());
        if (!file.contents->read(0, bytes)) return "(unreadable)";
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(Install, WritesEveryPackageOwnerOnlyAndReplacesOldOnes) {
    put("B.pkm", "old B");
    put("Other.pkm", "untouched");
    const auto installed = install({{"A.pkm", "new A"}, {"B.pkm", "new B, longer"}});
    ASSERT_TRUE(installed.has_value()) << display_text(installed.error());
    ASSERT_EQ(installed->size(), 2u);
    // The returned name is without the extension, while the file on disk keeps it.
    EXPECT_EQ((*installed)[0].name, "A");
    EXPECT_EQ((*installed)[1].name, "B");
    // The comparison covers the whole tree, so it also shows that no temporary file is left after
    // a successful install.
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"WinData", "/"},
                                                               {"WinData/A.pkm", "new A"},
                                                               {"WinData/B.pkm", "new B, longer"},
                                                               {"WinData/Other.pkm", "untouched"}}));
    // Masking with perms::all leaves out the set-id and sticky bits, so only the read, write and
    // execute bits are compared.
    EXPECT_EQ(fs::status(folder_ / "A.pkm").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The installed packages read from their files, and keep what was
    // installed when the file is replaced after.
    EXPECT_EQ(read_back((*installed)[1]), "new B, longer");
    // Removed first so that put makes a new file. Writing over the old one would change the very
    // bytes the installed package reads from; this way it must go on reading the file it opened.
    fs::remove(folder_ / "B.pkm");
    put("B.pkm", "other");
    EXPECT_EQ(read_back((*installed)[1]), "new B, longer");
}

// The order B, A, C puts the failure between two replacements: new B is already in place and old B
// must come back, A has no older file, and C's turn does not come.
TEST_F(Install, AFailedRenameLeavesTheFolderAsItWas) {
    put("B.pkm", "old B");
    put("C.pkm", "old C");
    const auto before = contents();
    int into_place = 0;
    InstallFileOps ops;
    ops.rename = [&](const fs::path& from, const fs::path& to) {
        // Only moves of the ".download" files are counted, so other renames, such as those that
        // put old files back, go through. The hook returns 0 or an error number, not -1.
        if (from.filename().string().ends_with(".download") && ++into_place == 2) return EACCES;
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    const auto got = install({{"B.pkm", "new B"}, {"A.pkm", "new A"}, {"C.pkm", "new C"}}, ops);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(display_text(got.error()), "could not install the mod: could not write A.pkm: Permission denied");
    // Two means that the install stopped at the failed move and did not try C.
    EXPECT_EQ(into_place, 2);
    EXPECT_EQ(contents(), before);
}

// The failure falls inside the second package: A is complete by then and B has its first piece,
// and neither may leave a trace.
TEST_F(Install, AWriteThatFailsMidwayLeavesTheFolderAsItWas) {
    put("B.pkm", "old B");
    const auto before = contents();
    InstallFileOps ops;
    long written = 0;
    ops.write = [&](int fd, std::span<const std::byte> bytes) -> long {
        // Written piece by piece, A takes 3 + 2 bytes and the first piece of B takes 3, which
        // makes 8. The next write fails, with B at 3 of its 5 bytes.
        if (written >= 8) {
            // The hook keeps to the manner of write: -1 with the reason in errno, from which the
            // expected message gets its text.
            errno = ENOSPC;
            return -1;
        }
        written += static_cast<long>(bytes.size());
        return ::write(fd, bytes.data(), bytes.size());
    };
    const auto got = install({{"A.pkm", "new A"}, {"B.pkm", "new B"}}, ops);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(display_text(got.error()), "could not install the mod: could not write B.pkm: No space left on device");
    EXPECT_EQ(contents(), before);
}

// A.pkm comes first and could be written, so the test passes only if every place is checked before
// the first write.
TEST_F(Install, AFolderInTheWayFailsBeforeAnythingIsWritten) {
    fs::create_directory(folder_ / "B.pkm");
    const auto before = contents();
    InstallFileOps ops;
    // Any call fails the test at once, even if the install cleaned up afterwards and the folder
    // looked untouched.
    ops.write = [](int, std::span<const std::byte>) -> long {
        ADD_FAILURE() << "a byte was written";
        return -1;
    };
    const auto got = install({{"A.pkm", "new A"}, {"B.pkm", "new B"}}, ops);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(display_text(got.error()),
              "could not install the mod: could not write B.pkm: something other than a file is in its place");
    EXPECT_EQ(contents(), before);
}

// These names go straight to the staging without pkm_file_name in between, so the staging must
// refuse them itself and not trim or cut them: " x.pkm" is an error here, not x.pkm.
TEST_F(Install, NamesThatAreNotPlainPackageNamesAreRefused) {
    const auto before = contents();
    for (const char* name : {"../x.pkm", "sub/x.pkm", "a=b.pkm", "[x].pkm", "new\nline.pkm", ".pkm", "x.zip", " x.pkm",
                             "x:y.pkm"}) {
        // A good package goes first, so the comparison at the end also shows that one bad name
        // keeps out the whole list.
        const auto got = install({{"A.pkm", "a"}, {name, "x"}});
        ASSERT_FALSE(got.has_value()) << name;
        EXPECT_TRUE(std::holds_alternative<e::Unexpected>(got.error())) << name;
    }
    // Names that differ only in case count as the same. An archive with such a pair gives its
    // first one, but a list that names both is refused.
    const auto twice = install({{"A.pkm", "a"}, {"a.PKM", "x"}});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(display_text(twice.error()), "unexpected answer from Nexus Mods: a.PKM comes twice in the download");
    EXPECT_EQ(contents(), before);
}

TEST_F(Install, AReadOnlyFolderIsReportedWithTheSystemsText) {
    // Permission bits do not hold root back, so the install would succeed and the test would fail
    // for no good reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    // Read and execute remain, so the folder can still be listed and searched; only making a file
    // in it fails.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    const auto got = install({{"A.pkm", "a"}});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(display_text(got.error()), "could not install the mod: could not write A.pkm: Permission denied");
}

// Runs the whole way from the download's bytes to the folder, where the other failure tests of
// this fixture feed the staging by hand.
TEST_F(Install, ARefusedDownloadLeavesNothingBehind) {
    put("Old.pkm", "old");
    const auto before = contents();
    // The second package lies about its size once the first is written.
    const std::string zip = [] {
        const auto folder = make_temp_folder("hm_mods_liar");
        // Sets the uncompressed size of B to 100 in both of its headers. The end record gives the
        // start of the directory, and 46 bytes plus the length of A's name lead to B's entry,
        // which holds the offset of its local header. The size sits at 24 in the first and at 22
        // in the second.
        const std::string script =
            "import zipfile,struct,sys; p=sys.argv[1]; z=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED); "
            "z.writestr('A.pkm', b'a'*5000); z.writestr('B.pkm', b'b'*5000); z.close(); "
            "d=bytearray(open(p,'rb').read()); e=d.rfind(b'PK\\x05\\x06'); s=struct.unpack_from('<I',d,e+16)[0]; "
            "n=struct.unpack_from('<H',d,s+28)[0]; s2=s+46+n; l=struct.unpack_from('<I',d,s2+42)[0]; "
            "struct.pack_into('<I',d,s2+24,100); struct.pack_into('<I',d,l+22,100); open(p,'wb').write(d)";
        const std::string path = (fs::path(folder) / "liar.zip").string();
        // The shell gets the script in double quotes, so the script itself may use single quotes
        // only.
        if (std::system(("python3 -c \"" + script + "\" " + path).c_str()) != 0) return std::string();
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        fs::remove_all(folder);
        return text;
    }();
    ASSERT_FALSE(zip.empty()) << "python3 is needed";
    // A.pkm unpacks in full, 5000 bytes, before B passes its declared 100, so there is finished
    // work to take back. Old.pkm must be all that is left.
    const auto got = install_download(folder_, "mod.zip", bytes_from(zip));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(display_text(got.error()),
              "unexpected answer from Nexus Mods: could not unpack B.pkm: it holds more than the 100 bytes its header "
              "says");
    EXPECT_EQ(contents(), before);
}

}  // namespace
}  // namespace hm::mods

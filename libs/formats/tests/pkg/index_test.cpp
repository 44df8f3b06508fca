/*
 * Checks how packages are mounted into one index of resource names and which package's entry
 * answers for a name. Packages are built in memory, written out, parsed and mounted, base packages
 * by priority and mods by the replaceable flag of the package that holds the name. The tests then
 * read resources by name or by object key and compare the text, which tells which package won.
 * Truncating the index, the fingerprints over base packages and mods, and the listing of names are
 * checked on the same fixture, where the order of mounting matters.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "hm/formats/pkg/index.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::formats {
namespace {

using testkit::add_entry;
using testkit::EntryStorage;
using testkit::PkgFile;

// Goes through the written bytes, so the index gets a package as the header reader delivers it and
// not the test's own struct.
DataPackage parse(const PkgFile& pkg) {
    auto p = pkg_parse_header(testkit::write_package(pkg));
    EXPECT_TRUE(p) << p.error().to_string();
    return std::move(*p);
}

// Returns the content or, on failure, the error's text, so that a table of cases can state both
// outcomes as one string.
std::string read_resource(const ResourceIndex& index, std::string_view name) {
    auto r = pkg_read_resource(index, name);
    if (!r) return r.error().to_string();
    return std::string(r->begin(), r->end());
}

PkgFile pkg_of(std::uint32_t priority, bool replaceable, std::vector<std::pair<std::string, std::string>> entries) {
    PkgFile s;
    s.priority = priority;
    s.replaceable = replaceable;
    for (auto& [name, text] : entries) add_entry(s, name, text);
    return s;
}

// The fixture set: two base packages and two mods, as a data folder holds them.
struct Fixture {
    // The highest priority of the set, and not replaceable: its entries hold against base_b and
    // against both mods.
    PkgFile base_a = pkg_of(5, false, {{"Game/Shared.rsc", "a-shared"},
                                        {"Game/Terrain/Valleys_resource.crs", "valleys"},
                                        {"Dialog/Text.str", "raw text"},
                                        {"Dialog/Upper.STR", "decoded"},
                                        {"Game/Hidden.index", "hidden"}});
    // Spells the shared name in capitals with a backslash, so it collides with base_a's entry only
    // after normalisation. Being replaceable, it gives up "Game/Replace.rsc" to a mod.
    PkgFile base_b = pkg_of(3, true, {{"GAME\\SHARED.RSC", "b-shared"},
                                       {"Game/OnlyB.rsc", "b-only"},
                                       {"Game/Replace.rsc", "b-replace"}});
    // Both mods have priority 0, below the two base packages. That mod1 still takes a name from
    // base_b shows that priority plays no part in an override.
    PkgFile mod1 = pkg_of(0, false, {{"Game/Replace.rsc", "m1-replace"},
                                      {"Game/Shared.rsc", "m1-shared"},
                                      {"Game/Mod1Resources_resource.crs", "m1-list"},
                                      {"Game/ModShared.rsc", "m1-modshared"}});
    PkgFile mod2 = pkg_of(0, true, {{"Game/ModShared.rsc", "m2-modshared"},
                                     {"Game/Mod2.rsc", "m2-only"}});

    // Base packages go in first, since an override is decided against the packages already there.
    // The order of the two can be swapped to show what depends on it.
    ResourceIndex mounted(bool b_first, std::vector<const PkgFile*> mods) const {
        ResourceIndex index;
        pkg_mount(index, parse(b_first ? base_b : base_a));
        pkg_mount(index, parse(b_first ? base_a : base_b));
        for (const PkgFile* m : mods) pkg_mount_override(index, parse(*m));
        return index;
    }
};

TEST(ResourceIndex, FixtureSetFollowsThePriorityAndReplaceableRules) {
    const Fixture f;
    struct Case {
        const char* name;
        const char* want;
    };
    // Mods in the order mod1, mod2.
    const Case cases[] = {
        {"Game/Shared.rsc", "a-shared"},     // priority 5 beats 3; mod1 may not replace A's
        {"game\\shared.rsc", "a-shared"},    // names compare without case, either separator
        {"Game/OnlyB.rsc", "b-only"},
        {"Game/Replace.rsc", "m1-replace"},  // B is replaceable
        {"Game/ModShared.rsc", "m1-modshared"},  // mod1 is not replaceable: mod2 cannot take it
        {"Game/Mod2.rsc", "m2-only"},
        {"Dialog/Text.str", "raw text"},
        {"Dialog/Upper.STR", "decoded"},  // upper-case .STR is a stream, decoded
        {"Game/Hidden.index", "format error: no such resource: Game/Hidden.index"},
        {"Game/Nowhere.rsc", "format error: no such resource: Game/Nowhere.rsc"},
    };
    // The base priorities differ, 5 and 3, so both mounting orders must give the same answers.
    for (bool b_first : {false, true}) {
        const ResourceIndex index = f.mounted(b_first, {&f.mod1, &f.mod2});
        // Packages mounted as overrides are not counted as base packages.
        EXPECT_EQ(index.base_count, 2u);
        for (const Case& c : cases) EXPECT_EQ(read_resource(index, c.name), c.want) << c.name << " b_first=" << b_first;
    }
    // The other mod order: mod2 adds the name, and mod1 replaces it because
    // mod2 is replaceable.
    const ResourceIndex swapped = f.mounted(false, {&f.mod2, &f.mod1});
    EXPECT_EQ(read_resource(swapped, "Game/ModShared.rsc"), "m1-modshared");
    EXPECT_EQ(read_resource(swapped, "Game/Replace.rsc"), "m1-replace");
}

TEST(ResourceIndex, PriorityTiesGoToTheLaterPackage) {
    struct Case {
        std::uint32_t first, second;
        const char* want;
    };
    // An equal priority is enough for the later package to take the name. The last two cases need
    // an unsigned comparison: as a signed number 0x80000000 would be negative and lose to 1.
    for (const Case& c : {Case{5, 3, "first"}, Case{3, 5, "second"}, Case{4, 4, "second"},
                          Case{0x80000000u, 1, "first"}, Case{1, 0x80000000u, "second"}}) {
        ResourceIndex index;
        pkg_mount(index, parse(pkg_of(c.first, false, {{"X.rsc", "first"}})));
        pkg_mount(index, parse(pkg_of(c.second, false, {{"x.RSC", "second"}})));
        EXPECT_EQ(read_resource(index, "X.rsc"), c.want) << c.first << " vs " << c.second;
    }
}

TEST(ResourceIndex, ANameRepeatedInsideThePackageBeingMounted) {
    // The holder of the first copy is the package being mounted, which is not
    // in the list yet: the rules compare against that package itself.
    const std::vector<std::pair<std::string, std::string>> dup = {{"Dup.rsc", "one"}, {"DUP.rsc", "two"}};
    {
        // The package's priority equals itself, so the tie rule applies and the second copy wins.
        ResourceIndex index;
        pkg_mount(index, parse(pkg_of(0, false, dup)));
        EXPECT_EQ(read_resource(index, "dup.rsc"), "two");
    }
    {
        // The other package's priority of 9 would beat 1 and keep "one" if the second copy were
        // compared with it instead of with its own package.
        ResourceIndex index;
        pkg_mount(index, parse(pkg_of(9, false, {{"Other.rsc", "x"}})));
        pkg_mount(index, parse(pkg_of(1, false, dup)));
        EXPECT_EQ(read_resource(index, "dup.rsc"), "two");
    }
    // With an override it is the package's own flag that decides: a replaceable package replaces
    // its first copy, another one keeps it.
    for (bool replaceable : {false, true}) {
        ResourceIndex index;
        pkg_mount(index, parse(pkg_of(0, false, {{"Other.rsc", "x"}})));
        pkg_mount_override(index, parse(pkg_of(0, replaceable, dup)));
        EXPECT_EQ(read_resource(index, "dup.rsc"), replaceable ? "two" : "one");
    }
}

TEST(ResourceIndex, TruncateKeepsTheFirstPackagesAsBasePackages) {
    const Fixture f;
    ResourceIndex index = f.mounted(false, {&f.mod1, &f.mod2});
    index.requested_mods = 2;

    // Dropping the mods must also bring back the base entries they had replaced, so the names are
    // decided anew from the packages that stay.
    pkg_truncate(index, 2);
    EXPECT_EQ(index.packages.size(), 2u);
    EXPECT_EQ(index.base_count, 2u);
    EXPECT_EQ(read_resource(index, "Game/Replace.rsc"), "b-replace");
    EXPECT_EQ(read_resource(index, "Game/Mod2.rsc"), "format error: no such resource: Game/Mod2.rsc");
    // With no mods left their fingerprint is 0, although two are still requested.
    EXPECT_EQ(pkg_content_fingerprint(index).mods, 0u);

    // Mounted again, the mods come back as before.
    pkg_mount_override(index, parse(f.mod1));
    EXPECT_EQ(read_resource(index, "Game/Replace.rsc"), "m1-replace");

    // A mod among the first n becomes a base package: priority 0 loses to B's 3.
    pkg_truncate(index, 3);
    // The mod keeps its place but is now judged by the base rule, so it loses "Game/Replace.rsc"
    // and keeps the name that no other remaining package has.
    EXPECT_EQ(index.base_count, 3u);
    EXPECT_EQ(read_resource(index, "Game/Replace.rsc"), "b-replace");
    EXPECT_EQ(read_resource(index, "Game/ModShared.rsc"), "m1-modshared");

    pkg_truncate(index, 10);  // more than there are: all stay
    EXPECT_EQ(index.packages.size(), 3u);
    pkg_truncate(index, 0);
    EXPECT_TRUE(index.packages.empty());
    EXPECT_TRUE(index.names.empty());
    // The number of requested mods is left alone by truncation, even when no package remains.
    EXPECT_EQ(index.requested_mods, 2u);
}

TEST(ResourceIndex, KeysNameTheEntryOfTheObject) {
    struct Case {
        const char* key;
        const char* name;
    };
    // The last colon splits the key, a ".rsc" right before it is dropped, and "_", the object and
    // ".crs" are appended. So "a:b:c" becomes "a:b_c.crs". The suffix is matched with case, which
    // is why ".RSC" stays, and a key without a colon is passed through unchanged.
    for (const Case& c : {Case{"Dir\\File.rsc:obj", "Dir\\File_obj.crs"}, Case{"Dir\\File.RSC:obj", "Dir\\File.RSC_obj.crs"},
                          Case{"a:b:c", "a:b_c.crs"}, Case{"x.rsc:", "x_.crs"}, Case{".rsc:o", "_o.crs"},
                          Case{"Game/Plain.rsc", "Game/Plain.rsc"}, Case{"", ""}}) {
        EXPECT_EQ(pkg_resource_key(c.key), c.name) << c.key;
    }
    const Fixture f;
    const ResourceIndex index = f.mounted(false, {});
    auto r = pkg_read_by_key(index, "Game/Terrain/Valleys.rsc:resource");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(std::string(r->begin(), r->end()), "valleys");
    auto missing = pkg_read_by_key(index, "Game/Terrain/Hills.rsc:resource");
    ASSERT_FALSE(missing);
    // The error names the entry that was looked for, not the key that was asked.
    EXPECT_EQ(missing.error().to_string(), "format error: no such resource: Game/Terrain/Hills_resource.crs");
    EXPECT_EQ(read_resource(ResourceIndex{}, "Any/Thing.rsc"), "format error: no such resource: Any/Thing.rsc");
}

TEST(ResourceIndex, NormalisationTouchesOnlyAsciiLettersAndBackslashes) {
    EXPECT_EQ(pkg_normalize_name("Game\\Names\\Cities_Resource.CRS"), "game/names/cities_resource.crs");
    EXPECT_EQ(pkg_normalize_name("\xC3\x84pfel/\xC3\xA4"), "\xC3\x84pfel/\xC3\xA4");
    ResourceIndex index;
    // The two names differ only in their second byte, 0x84 and 0xA4. That is the same step of 0x20
    // as between ASCII cases, but they lie outside ASCII and must remain two entries.
    pkg_mount(index, parse(pkg_of(0, false, {{"\xC3\x84.rsc", "upper"}, {"\xC3\xA4.rsc", "lower"}})));
    EXPECT_EQ(read_resource(index, "\xC3\x84.RSC"), "upper");
    EXPECT_EQ(read_resource(index, "\xC3\xA4.rsc"), "lower");
}

TEST(ResourceIndex, CorruptEntriesReportTheStreamError) {
    PkgFile s = pkg_of(0, false, {});
    // A stream entry whose stored bytes are not a stream (stored raw by force).
    add_entry(s, "Bad.rsc", std::string_view("\x05\x00\x00\x00", 4), EntryStorage::Raw);
    ResourceIndex index;
    pkg_mount(index, parse(s));
    // The four bytes announce five blocks, whose table would need 4 + 5 * 8 = 44 bytes. Mounting
    // does not decode entries, so the error shows up only when the resource is read.
    EXPECT_EQ(read_resource(index, "Bad.rsc"), "format error: block table exceeds stream");
}

// Computes the expected fingerprint with zlib, apart from the code under test: one running CRC-32
// over the packages in order, taking each entry's name and then its size. The contents do not
// enter, so a changed text of equal length gives the same value.
std::uint32_t zlib_fingerprint(const std::vector<const PkgFile*>& pkgs) {
    uLong crc = ::crc32(0, nullptr, 0);
    for (const PkgFile* s : pkgs) {
        const auto file = testkit::write_package(*s);
        const auto p = pkg_parse_header(file);
        for (const auto& e : p->entries) {
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(e.name.data()), static_cast<uInt>(e.name.size()));
            std::uint8_t size[8];
            // The size is laid out byte by byte, lowest first, which makes the sum independent of
            // the machine's byte order.
            for (int k = 0; k < 8; ++k) size[k] = static_cast<std::uint8_t>(e.size >> (8 * k));
            crc = ::crc32(crc, size, 8);
        }
    }
    return static_cast<std::uint32_t>(crc);
}

TEST(ResourceIndex, FingerprintsCoverBaseAndModsApart) {
    const Fixture f;
    EXPECT_EQ(pkg_content_fingerprint(ResourceIndex{}), (ContentFingerprint{0, 0}));
    const ResourceIndex base_only = f.mounted(false, {});
    const auto fb = pkg_content_fingerprint(base_only);
    EXPECT_EQ(fb.base, zlib_fingerprint({&f.base_a, &f.base_b}));  // .index entries included
    // No mods gives 0, the CRC-32 of no data.
    EXPECT_EQ(fb.mods, 0u);

    const auto f12 = pkg_content_fingerprint(f.mounted(false, {&f.mod1, &f.mod2}));
    const auto f21 = pkg_content_fingerprint(f.mounted(false, {&f.mod2, &f.mod1}));
    EXPECT_EQ(f12.base, fb.base);
    EXPECT_EQ(f21.base, fb.base);
    EXPECT_EQ(f12.mods, zlib_fingerprint({&f.mod1, &f.mod2}));
    // The same two mods in the other order give another value, because the checksum runs over them
    // in sequence.
    EXPECT_NE(f12.mods, f21.mods);
    // The base packages' order counts too.
    EXPECT_NE(pkg_content_fingerprint(f.mounted(true, {})).base, fb.base);
}

TEST(ResourceIndex, ListedNamesAreTheStoredNamesOfTheMap) {
    const Fixture f;
    const ResourceIndex index = f.mounted(false, {&f.mod2});
    auto names = pkg_list_resource_names(index);
    // The names are copied and sorted, so the test does not depend on the order in which they are
    // listed.
    std::vector<std::string> got(names.begin(), names.end());
    std::sort(got.begin(), got.end());
    // One name for each resource, in the spelling of the package that won it: "Game/Shared.rsc"
    // from base_a, not base_b's capitals. The ".index" entry is absent here although it counts in
    // the fingerprint.
    const std::vector<std::string> want = {"Dialog/Text.str", "Dialog/Upper.STR", "Game/Mod2.rsc",
                                           "Game/ModShared.rsc", "Game/OnlyB.rsc", "Game/Replace.rsc",
                                           "Game/Shared.rsc", "Game/Terrain/Valleys_resource.crs"};
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace hm::formats

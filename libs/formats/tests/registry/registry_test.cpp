/*
 * Checks how resource references are found in raw bytes, how a registry is built by following them
 * from root lists, and how an ExternalList is parsed. The scan tests feed hand-made records to
 * registry_parse_references and compare it, on random input, with the simpler scan in namespace
 * slow. The building tests write resources into a package in memory, mount it in a ResourceIndex
 * and walk that index from the names registry_collect_lists gives. The order of roots and
 * references matters, because the first spelling met of a name is the one kept, whatever the
 * thread count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "hm/core/par.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::formats {
namespace {

using Buf = std::vector<std::uint8_t>;
using testkit::CrsBuilder;

// The words 7 and 9 around the references stand for other content, so a scan has to find the
// records between unrelated bytes and not at a fixed place.
Buf resource_with_refs(std::string_view type, const std::vector<std::optional<std::string>>& refs) {
    return testkit::make_resource(type, 0, [&](CrsBuilder& b) { b.u32(7).refs(refs).u32(9); });
}

// Goes through the real package writer and parser, so the entry names given here are what the
// index later resolves: "Game/Foo_resource.crs" answers to the reference "Game\Foo.rsc:resource",
// and "Profession_laborer.crs" to "Profession.rsc:laborer". The parsed package is moved into the
// index and must not be used afterwards.
ResourceIndex index_of(const std::vector<std::pair<std::string, Buf>>& entries) {
    testkit::PkgFile pkg;
    for (const auto& [name, bytes] : entries) testkit::add_entry(pkg, name, bytes);
    auto p = pkg_parse_header(testkit::write_package(pkg));
    EXPECT_TRUE(p) << p.error().to_string();
    ResourceIndex index;
    pkg_mount(index, std::move(*p));
    return index;
}

// --- the reference scan --------------------------------------------------------

Buf narrow(std::string_view text) {
    // A stored reference is a presence byte of 1, a little-endian length word and the text. The
    // top bit of the word marks narrow text counted in bytes: the 12 bytes of "Game\Foo.rsc" give
    // 0x8000000C, stored as 0C 00 00 80, and a record of 17 bytes.
    Buf b{1};
    const auto n = static_cast<std::uint32_t>(text.size()) | 0x80000000u;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Wide counterpart of narrow: the top bit of the length word stays clear and the count is in
// two-byte units. The count alone sets the record's size, 5 + 2 * units. Longer text is cut, so
// "B.rsc" in 3 units is "B.r", and shorter text is filled up with zero units, which a reader takes
// as the end of the text.
Buf wide_name(std::string_view ascii, std::int32_t units) {
    Buf b{1};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(units) >> (8 * i)));
    for (std::int32_t i = 0; i < units; ++i) {
        b.push_back(i < static_cast<std::int32_t>(ascii.size()) ? static_cast<std::uint8_t>(ascii[i]) : 0);
        b.push_back(0);
    }
    return b;
}

// Each rejected case breaks a single rule where it can, so a failure names the rule that changed.
// An accepted text is returned as stored, with its slashes and case untouched; normalising is left
// to registry_normalize_name.
TEST(RegistryScan, AcceptsOnlyWhatLooksLikeAStoredRscReference) {
    struct Case {
        std::string name;
        Buf bytes;
        std::vector<std::string> want;
    };
    Buf bad_utf8 = narrow("Game\\Foo.rsc");
    // Index 8 is the fourth letter of "Game", after the five bytes of presence and length. 0xFF
    // occurs nowhere in valid UTF-8, whereas the two-byte letter in latin below is valid and fails
    // only because it is not an allowed character.
    bad_utf8[8] = 0xFF;
    Buf latin = narrow("Game\\F\xC3\xB6o.rsc");
    Buf short_end = narrow("Game\\Foo.rsc");
    // The length word still claims 12 bytes while 11 are left, so the record must be refused
    // without reading beyond the input.
    short_end.pop_back();
    // The NUL case gives its length, 17, by hand because the literal holds a NUL: 12 bytes of
    // name, the NUL and 4 of junk. The wide cases sit on both sides of the upper limit, 511 units
    // accepted and 512 refused.
    const std::vector<Case> cases = {
        {"narrow", narrow("Game\\Foo.rsc"), {"Game\\Foo.rsc"}},
        {"narrow cut at NUL", narrow(std::string("Game/Foo.RSC\0junk", 17)), {"Game/Foo.RSC"}},
        {"with object", narrow("Game/Prof.rsc:laborer"), {"Game/Prof.rsc:laborer"}},
        {"all allowed characters", narrow("a b_c-d(e)'f&g.rsc:X/Y\\Z"), {"a b_c-d(e)'f&g.rsc:X/Y\\Z"}},
        {"wide", wide_name("Game\\Foo.rsc", 13), {"Game\\Foo.rsc"}},
        {"wide 511 units", wide_name("Game\\Foo.rsc", 511), {"Game\\Foo.rsc"}},
        {"wide 512 units", wide_name("Game\\Foo.rsc", 512), {}},
        {"wide 3 units", wide_name("B.rsc", 3), {}},
        {"not .rsc", narrow("Data\\Foo.txt"), {}},
        // The head must be at least 5 bytes: ".rsc" alone is not a name.
        {"head too short", narrow(".rsc"), {}},
        {"head of 5 bytes", narrow("A.rsc"), {"A.rsc"}},
        {"short head with object", narrow(".rsc:A.rsc"), {}},
        {".rsc only after the colon", narrow("Game/a:b.rsc"), {}},
        {"number sign", narrow("Game\\#Foo.rsc"), {}},
        {"non-ASCII letter", latin, {}},
        {"not UTF-8", bad_utf8, {}},
        {"runs past the end", short_end, {}},
        {"presence byte 2", [] { Buf b = narrow("Game\\Foo.rsc"); b[0] = 2; return b; }(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(registry_parse_references(c.bytes), c.want) << c.name;

    // An accepted record is stepped over whole; a rejected one only by a byte,
    // so a reference that starts inside it is still found.
    Buf two = narrow("Game\\One.rsc");
    const Buf second = narrow("Game\\Two.rsc");
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(registry_parse_references(two), (std::vector<std::string>{"Game\\One.rsc", "Game\\Two.rsc"}));
    Buf inside{1, 0xFF, 0xFF, 0xFF, 0x7F};  // a huge wide count, then a real record
    inside.insert(inside.end(), second.begin(), second.end());
    EXPECT_EQ(registry_parse_references(inside), (std::vector<std::string>{"Game\\Two.rsc"}));
    // References written by the resource writer are found in any resource.
    EXPECT_EQ(registry_parse_references(resource_with_refs("Anything", {"Game/A.rsc", std::nullopt, "x.txt", "Game/B.rsc:o"})),
              (std::vector<std::string>{"Game/A.rsc", "Game/B.rsc:o"}));
}

// The scan as first written: every candidate record decoded and checked on
// its own, which re-reads the whole claimed length at each 0x01 byte. Kept as
// the reference that the linear scan must agree with.
namespace slow {

// Bytes from 0x80 up match neither the ranges nor the list, so text with any non-ASCII character
// is refused even when its encoding is valid.
bool reference_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" _-.\\/:()'&").find(static_cast<char>(c)) != std::string_view::npos && c != 0;
}

// Only the part before the first colon has to end in .rsc, in either case; without a colon that is
// the whole text. "Game/a:b.rsc" fails since its head is "Game/a". The size test must come first,
// as head.size() - 4 would wrap around for a shorter head.
bool looks_like_reference(std::string_view text) {
    const std::string_view head = text.substr(0, text.find(':'));
    if (head.size() < 5 || core::ascii_lower(head.substr(head.size() - 4)) != ".rsc") return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return reference_char(static_cast<unsigned char>(c)); });
}

// Returns the text and the number of bytes the record takes, or nothing if it cannot be decoded.
// The caller must have checked that p + 5 lies within the input; otherwise the length word is read
// past the end and left wraps around. Read as signed, a word with its top bit set is negative,
// which selects narrow text.
std::optional<std::pair<std::string, std::size_t>> reference_at(Bytes b, std::size_t p) {
    const auto d = static_cast<std::int32_t>(core::load_u32le(b.data() + p + 1));
    const std::size_t left = b.size() - p - 5;
    if (d < 0) {
        const std::size_t n = static_cast<std::uint32_t>(d) & 0x7FFFFFFFu;
        if (n > left) return std::nullopt;
        std::string_view text(reinterpret_cast<const char*>(b.data() + p + 5), n);
        // The cut at the NUL comes before the UTF-8 check, so bytes after the NUL cannot spoil a
        // record. The step returned still covers all n counted bytes, not just the text kept.
        text = text.substr(0, text.find('\0'));
        if (!core::is_valid_utf8(text)) return std::nullopt;
        return std::pair{std::string(text), 5 + n};
    }
    // The bounds also keep 2 * n small, so the comparison with left below cannot overflow.
    if (d < 4 || d > 511) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(d);
    if (2 * n > left) return std::nullopt;
    std::vector<std::uint16_t> units;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t u = core::load_u16le(b.data() + p + 5 + 2 * k);
        if (u == 0) break;
        units.push_back(u);
    }
    // Surrogates need no check here: whatever is not ASCII stays non-ASCII in the string, and
    // looks_like_reference then refuses it.
    return std::pair{core::utf16_to_string_lossy(units), 5 + 2 * n};
}

std::vector<std::string> parse_references(Bytes bytes) {
    std::vector<std::string> out;
    std::size_t p = 0;
    // Five bytes, presence and length word, are the least a record can take. This is the
    // precondition of reference_at, and shorter input yields an empty list.
    while (p + 5 <= bytes.size()) {
        if (bytes[p] == 1) {
            if (auto ref = reference_at(bytes, p); ref && looks_like_reference(ref->first)) {
                out.push_back(std::move(ref->first));
                p += ref->second;
                continue;
            }
        }
        ++p;
    }
    return out;
}

}  // namespace slow

// Inputs dense in what the scan reacts to: presence bytes, length words that
// point inside the input or just past it, narrow and wide texts of allowed
// and disallowed characters, colons, NULs, ".rsc" in both cases, surrogates
// and records that overlap.
Buf scan_input(std::mt19937& rng) {
    static const std::string_view pieces[] = {"Game\\", "Foo", ".rsc", ".RSC", ".rs", ":", "a", "Z9", " ", "#",
                                              "\xC3\xA9", "\xFF", "/", "(x)'&", "-_."};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    Buf b;
    const std::size_t target = 1 + pick(400);
    while (b.size() < target) {
        // Values 7 and 8 both fall to the default, so plain text pieces come up twice as often as
        // each other kind.
        switch (pick(9)) {
            case 0: b.push_back(1); break;
            case 1: b.push_back(static_cast<std::uint8_t>(pick(3))); break;
            case 2: {  // a narrow length word near the remaining size
                const auto n = static_cast<std::uint32_t>(pick(48)) | 0x80000000u;
                for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
                break;
            }
            case 3: {  // a wide count, mostly in the accepted range
                // One time in four the count goes up to 1023 and so can cross the 511 limit;
                // otherwise it is 0 to 23, which falls on both sides of the lower limit of 4.
                const auto n = static_cast<std::uint32_t>(pick(4) == 0 ? pick(1024) : pick(24));
                for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
                break;
            }
            case 4: {  // a wide text: piece characters as units, sometimes a surrogate
                const std::string_view w = pieces[pick(std::size(pieces))];
                for (char c : w) {
                    b.push_back(static_cast<std::uint8_t>(c));
                    // A high byte of 0xD8 turns the unit into 0xD8xx, a high surrogate, usually
                    // without its partner.
                    b.push_back(pick(12) == 0 ? 0xD8 : 0);
                }
                break;
            }
            case 5: {
                const Buf r = narrow(std::string(pieces[pick(4)]) + "Name.rsc");
                b.insert(b.end(), r.begin(), r.end());
                break;
            }
            case 6: {
                // The name is 17 characters and the count 4 to 23. Below 13 units the cut falls
                // before .rsc is complete and the record is refused; 13 to 17 keep some or all of
                // the object part, and from 18 on zero units follow the text.
                const Buf w = wide_name("Game\\Wide.rsc:obj", static_cast<std::int32_t>(4 + pick(20)));
                b.insert(b.end(), w.begin(), w.end());
                break;
            }
            default: {
                const std::string_view t = pieces[pick(std::size(pieces))];
                b.insert(b.end(), t.begin(), t.end());
                break;
            }
        }
    }
    return b;
}

TEST(RegistryScan, AgreesWithTheRecordByRecordScan) {
    // The seed is fixed and the values are taken by remainder, not through a library distribution,
    // so the same inputs come up on every platform and a reported input number can be reproduced.
    std::mt19937 rng(20261214);
    std::size_t found = 0;
    for (int i = 0; i < 20000; ++i) {
        const Buf b = scan_input(rng);
        const auto want = slow::parse_references(b);
        ASSERT_EQ(registry_parse_references(b), want) << "input " << i;
        found += want.size();
        // Every suffix as well: the scan must not depend on where it starts.
        if (i % 50 == 0) {
            // Starting at each later byte cuts records open at their presence byte, length word or
            // text. Doing this for one input in 50 keeps the cost down, since each suffix is
            // scanned twice.
            for (std::size_t k = 1; k < b.size(); ++k) {
                const Bytes tail = Bytes(b).subspan(k);
                ASSERT_EQ(registry_parse_references(tail), slow::parse_references(tail)) << "input " << i << "+" << k;
            }
        }
    }
    EXPECT_GT(found, 5000u);  // the inputs do exercise accepted records
}

TEST(RegistryScan, LongClaimedLengthsAreReadOnce) {
    // Every sixth byte a presence byte whose length word claims 8 MiB of
    // narrow text that never reaches a NUL. Checking each claim on its own
    // reads about 10^13 bytes here; the scan must finish in one pass.
    const Buf unit{1, 0xFF, 0xFF, 0x7F, 0x80, 'A'};
    Buf b;
    b.reserve(16u << 20);
    while (b.size() + unit.size() <= (16u << 20)) b.insert(b.end(), unit.begin(), unit.end());
    const Buf ref = narrow("Game\\Last.rsc");
    b.insert(b.end(), ref.begin(), ref.end());
    EXPECT_EQ(registry_parse_references(b), std::vector<std::string>{"Game\\Last.rsc"});
}

TEST(RegistryNames, NormaliseAndRootLists) {
    EXPECT_EQ(registry_normalize_name("Game/Foo.RSC"), "game\\foo.rsc:resource");
    EXPECT_EQ(registry_normalize_name("Game\\Prof.rsc:Laborer"), "game\\prof.rsc:laborer");
    // Only ASCII letters are lowered: the capital letter C3 84 keeps its bytes.
    EXPECT_EQ(registry_normalize_name("\xC3\x84.rsc"), "\xC3\x84.rsc:resource");
    const std::vector<std::string> mods{"Alpha", "Beta"};
    // The base game's list comes first and the mods follow in the order given, which decides whose
    // spelling wins in registry_build_with.
    EXPECT_EQ(registry_collect_lists(mods),
              (std::vector<std::string>{"Game\\GameResources.rsc:resource", "AlphaResources.rsc:resource",
                                        "BetaResources.rsc:resource"}));
}

// --- building --------------------------------------------------------------

TEST(Registry, WalksFromTheRootsOnceAndInListOrder) {
    const std::uint32_t list = crs_type_id("ExternalList");
    const std::uint32_t prof = crs_type_id("Profession");
    const std::uint32_t raw = crs_type_id("RawMaterialDescription");
    // This resource refers to Hidden, and nothing else does, so Hidden turning up in the registry
    // would mean that an unreadable resource had been followed.
    Buf broken = resource_with_refs("Profession", {"Game/Hidden.rsc"});
    broken[12] ^= 0xFF;  // the header's magic: unreadable, so not followed
    const ResourceIndex index = index_of({
        {"Game/GameResources_resource.crs",
         resource_with_refs("ExternalList", {"Game/Foo.rsc", "Game/Prof/Profession.rsc:laborer", "Game/Missing.rsc",
                                             "Game/Bad.rsc"})},
        // Refers back to the root and to itself.
        {"Game/Foo_resource.crs", resource_with_refs("RawMaterialDescription",
                                                     {"game\\gameresources.rsc:resource", "GAME/FOO.rsc", "Game/Wood.rsc"})},
        {"Game/Wood_resource.crs", resource_with_refs("RawMaterialDescription", {})},
        {"Game/Prof/Profession_laborer.crs", resource_with_refs("Profession", {"Game/Wood.rsc"})},
        {"Game/Bad_resource.crs", broken},
        {"Game/Hidden_resource.crs", resource_with_refs("Profession", {})},
        {"Game/Unreached_resource.crs", resource_with_refs("Profession", {})},
        {"MyModResources_resource.crs", resource_with_refs("ExternalList", {"game\\foo.rsc:resource", "Game/ModOnly.rsc"})},
        {"Game/ModOnly_resource.crs", resource_with_refs("Profession", {})},
    });
    const std::vector<std::string> mods{"MyMod"};
    const auto roots = registry_collect_lists(mods);
    const ResourceRegistry r = registry_build_with(4, index, roots);

    // Keys are normalised names; the value holds the type from the resource's header and the first
    // spelling met, with backslashes and an explicit object. Foo is met as "Game/Foo.rsc" in the
    // base list, so the later "GAME/FOO.rsc" changes nothing. Missing, Bad, Hidden and Unreached
    // have no entry.
    const std::map<std::string, RegistryEntry> want = {
        {"game\\gameresources.rsc:resource", {list, "Game\\GameResources.rsc:resource"}},
        {"game\\foo.rsc:resource", {raw, "Game\\Foo.rsc:resource"}},  // the form met first
        {"game\\wood.rsc:resource", {raw, "Game\\Wood.rsc:resource"}},
        {"game\\prof\\profession.rsc:laborer", {prof, "Game\\Prof\\Profession.rsc:laborer"}},
        {"mymodresources.rsc:resource", {list, "MyModResources.rsc:resource"}},
        {"game\\modonly.rsc:resource", {prof, "Game\\ModOnly.rsc:resource"}},
    };
    EXPECT_EQ(r.entries, want);
    // The walk meets the laborer first, through the base list, yet ModOnly is listed before it:
    // the names come out sorted, not in walk order.
    EXPECT_EQ(registry_names_of_type(r, prof),
              (std::vector<std::string>{"Game\\ModOnly.rsc:resource", "Game\\Prof\\Profession.rsc:laborer"}));
    EXPECT_TRUE(registry_names_of_type(r, 0x12345678).empty());

    // With the mod's list first, the mod's spelling of Foo is the one kept.
    const std::vector<std::string> mod_first{roots[1], roots[0]};
    EXPECT_EQ(registry_build_with(1, index, mod_first).entries.at("game\\foo.rsc:resource").name,
              "game\\foo.rsc:resource");
    // Roots that the index does not hold are passed over like any missing reference, leaving an
    // empty registry and no error.
    EXPECT_TRUE(registry_build_with(2, ResourceIndex{}, roots).entries.empty());
}

TEST(Registry, TheResultDoesNotDependOnTheThreadCount) {
    // 120 resources, each referring to a few random others, some missing.
    std::mt19937 rng(5);
    std::vector<std::pair<std::string, Buf>> entries;
    std::vector<std::optional<std::string>> root_refs;
    for (int i = 0; i < 120; ++i) {
        std::vector<std::optional<std::string>> refs;
        // Numbers 120 to 131 have no resource, so some references lead nowhere. The root list
        // below spells its four names in lower case with a backslash, so a resource can be met in
        // two spellings and a walk that depended on thread timing could keep the wrong one.
        for (int k = 0; k < 4; ++k) refs.push_back(fmt::format("Game/R{}.rsc", rng() % 132));
        const char* type = i % 3 == 0 ? "Profession" : "RawMaterialDescription";
        entries.emplace_back(fmt::format("Game/R{}_resource.crs", i), resource_with_refs(type, refs));
        if (i % 30 == 0) root_refs.push_back(fmt::format("game\\r{}.rsc", i));
    }
    entries.emplace_back("Game/GameResources_resource.crs", resource_with_refs("ExternalList", root_refs));
    const ResourceIndex index = index_of(entries);
    const auto roots = registry_collect_lists({});
    const ResourceRegistry one = registry_build_with(1, index, roots);
    // Makes sure the walk reaches a good part of the 120 resources; two nearly empty registries
    // would agree whatever the threads did.
    EXPECT_GT(one.entries.size(), 60u);
    EXPECT_EQ(registry_build_with(8, index, roots), one);

    // And through HOLLENMARK_THREADS, which is read once per process: each
    // setting runs in a forked child. Nothing in this binary reads the count
    // before, and the child checks that it took the setting.
    for (const char* threads : {"1", "8"}) {
        // The child exits with 0 only if the thread count was taken up and the registry equals the
        // one built with one thread. The variable has to be set before the first call that reads
        // the count, and setting it in the child leaves this process unchanged.
        EXPECT_EXIT(
            {
                setenv("HOLLENMARK_THREADS", threads, 1);
                const bool same = core::par_thread_count() == std::strtoul(threads, nullptr, 10) &&
                                  registry_build(index, roots) == one;
                std::exit(same ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << threads;
    }
}

// --- ExternalList ------------------------------------------------------------

TEST(ExternalListRecord, ParsesInOrderWithAbsentReferencesEmpty) {
    auto empty = parse_external_list(testkit::make_resource("ExternalList", 3, [](CrsBuilder& b) { b.i32(0); }));
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->names.empty());

    // An absent reference becomes an empty name and keeps its place, so "Game/C.rsc:x" stays
    // third.
    auto two = parse_external_list(testkit::make_resource(
        "ExternalList", 0, [](CrsBuilder& b) { b.refs({"Game/A.rsc", std::nullopt, "Game/C.rsc:x"}); }));
    ASSERT_TRUE(two) << two.error().to_string();
    EXPECT_EQ(two->names, (std::vector<std::string>{"Game/A.rsc", "", "Game/C.rsc:x"}));

    // The body is a valid empty list, so only the type in the header can cause this failure.
    auto wrong = parse_external_list(testkit::make_resource("Profession", 0, [](CrsBuilder& b) { b.i32(0); }));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, fmt::format("expected ExternalList, found 0x{:08x}", crs_type_id("Profession")));

    // The count is read as signed. Taken as unsigned, -2 would be 4294967294 entries.
    auto negative = parse_external_list(testkit::make_resource("ExternalList", 0, [](CrsBuilder& b) { b.i32(-2); }));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().message, "negative count -2");
}

}  // namespace
}  // namespace hm::formats

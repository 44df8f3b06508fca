// Building the mod list from the files and the settings, its order, the
// conflicts between mods and the player's edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

#include "fixtures.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::mods {
namespace {

using test::files_of;
using test::names_of;
using Strings = std::vector<std::string>;

// One row of the ordering table: mods in scan order, the stored settings text, and the names
// expected afterwards. The text in `what` also becomes the test's name, so two rows whose texts
// differ only in punctuation would clash.
struct OrderCase {
    const char* what;
    Strings scanned;
    std::map<std::string, std::string> settings;
    Strings want;
};

class LoadOrder : public testing::TestWithParam<OrderCase> {};

// Each mod gets a resource under its own name, so no conflicts come into play and only the indexes
// decide the order. For the row with signs, C has -3, B has 2 and A keeps its default 0x3FFFFFFF,
// which gives C, B, A.
TEST_P(LoadOrder, FollowsTheSettingsThenTheScan) {
    const OrderCase& c = GetParam();
    std::vector<std::pair<std::string, Strings>> mods;
    for (const std::string& name : c.scanned) mods.push_back({name, {name + "/own.rsc"}});
    test::Settings settings{c.settings};
    const ModList list = load_enabled_mods(files_of(mods), settings.lookup);
    EXPECT_EQ(names_of(list), c.want);
    // Sorting by stored indexes is not a player edit, so a freshly loaded list must not count as
    // changed.
    EXPECT_FALSE(list.changed);
    // The indexes from the settings serve only for sorting. Afterwards they are replaced by the
    // positions 0, 1, 2 and so on, so a mod loaded with index 5 that lands first ends up with 0.
    for (std::size_t i = 0; i < list.mods.size(); ++i) EXPECT_EQ(list.mods[i].load_index, static_cast<int>(i));
}

// Without settings the mods get 0x3FFFFFFF, 0x40000000, 0x40000001 in scan
// order; the cases that set one index to a neighbour of those show the exact
// defaults through where the mod lands (equal indexes keep the scan order).
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOrder,
    testing::Values(
        OrderCase{"no settings", {"A", "B", "C"}, {}, {"A", "B", "C"}},
        OrderCase{"an index of 5 goes first", {"A", "X", "C"}, {{"ModIndex_X", "5"}}, {"X", "A", "C"}},
        OrderCase{"ties the first default", {"A", "B", "C"}, {{"ModIndex_C", "1073741823"}}, {"A", "C", "B"}},
        OrderCase{"ties the second default", {"A", "B", "C"}, {{"ModIndex_C", "1073741824"}}, {"A", "B", "C"}},
        OrderCase{"after every default", {"A", "B", "C"}, {{"ModIndex_A", "1073741826"}}, {"B", "C", "A"}},
        OrderCase{"signs", {"A", "B", "C"}, {{"ModIndex_C", "-3"}, {"ModIndex_B", "+2"}}, {"C", "B", "A"}},
        OrderCase{"unreadable indexes keep the default",
                  {"A", "B", "C"},
                  {{"ModIndex_C", "5x"}, {"ModIndex_B", ""}, {"ModIndex_A", "99999999999"}},
                  {"A", "B", "C"}},
        OrderCase{"keys are exact", {"A", "B"}, {{"ModIndex_b", "1"}, {"modindex_B", "1"}}, {"A", "B"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so every other
        // character becomes an underscore. The cast to unsigned char matters because isalnum is
        // undefined for negative char values.
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// E has no setting at all and must come out disabled like the mods with a wrong spelling, so a
// missing key and an unrecognised value have the same effect.
TEST(LoadEnabledMods, EnabledOnlyForTheExactTextTrue) {
    test::Settings settings{{{"ModEnabled_A", "true"},
                             {"ModEnabled_B", "True"},
                             {"ModEnabled_C", "1"},
                             {"ModEnabled_D", "false"}}};
    const ModList list = load_enabled_mods(files_of({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}}),
                                           settings.lookup);
    std::vector<bool> enabled;
    for (const ModPackage& m : list.mods) enabled.push_back(m.enabled);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(enabled_mod_names(list.mods), Strings{"A"});
}

// Every field gets a distinct value, so that two fields read from each other's place would show
// up, except for the name and title, which are both Harbour here.
TEST(LoadEnabledMods, TakesEveryFieldFromTheTableOfContents) {
    testkit::ModPkm pkm;
    pkm.title = "Harbour";
    pkm.author = "Someone";
    pkm.description = "Boats.";
    pkm.preview_width = 2;
    pkm.preview_height = 1;
    // Two pixels by one at four bytes each make these eight bytes; the size has to follow the
    // width and height set above.
    pkm.preview_bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    pkm.game_version = 0x01000403;
    pkm.mod_version = 7;
    pkm.content_id = 0x00C0FFEE;
    // The second and fourth entries are the same bytes, while the first and third differ only in
    // case and separator. The stored list therefore keeps three names and the normalised set two.
    pkm.entries = {"Template\\B.rsc", "Dialog\\A.rsc", "template/b.RSC", "Dialog\\A.rsc"};
    const ModFile file = testkit::mod_file("Harbour", pkm);
    const ModList list = load_enabled_mods(std::span(&file, 1), NoSettings{});
    ASSERT_EQ(list.mods.size(), 1u);
    const ModPackage& m = list.mods[0];
    EXPECT_EQ(m.name, "Harbour");
    EXPECT_EQ(m.title, "Harbour");
    EXPECT_EQ(m.author, "Someone");
    EXPECT_EQ(m.description, "Boats.");
    EXPECT_EQ(m.preview_width, 2u);
    EXPECT_EQ(m.preview_height, 1u);
    EXPECT_EQ(m.preview_pixels, pkm.preview_bgra);
    EXPECT_EQ(m.game_version, 0x01000403u);
    EXPECT_EQ(m.mod_version, 7u);
    EXPECT_EQ(m.content_id, 0x00C0FFEEu);
    EXPECT_FALSE(m.enabled);
    // As stored, byte order, duplicates gone; the set is normalised.
    EXPECT_EQ(m.resources, (Strings{"Dialog\\A.rsc", "Template\\B.rsc", "template/b.RSC"}));
    // Lower-casing and turning backslashes into slashes makes both spellings of the template the
    // same name, which then appears once. This is the form in which conflicts are found.
    EXPECT_EQ(m.resource_set, (Strings{"dialog/a.rsc", "template/b.rsc"}));
    // The record shares the scanned bytes instead of copying them.
    EXPECT_EQ(m.data, file.contents);
}

TEST(LoadEnabledMods, SkipsBadPackagesAndThoseThatAreNoMods) {
    testkit::ModPkm not_a_mod;
    // This value alone makes the package count as something other than a mod, which drops it
    // silently, unlike a file that cannot be read.
    not_a_mod.word_20 = 1;
    std::vector<ModFile> files = {testkit::mod_file_of_bytes("bad", {1, 2, 3}), testkit::mod_file("B", {}),
                                  testkit::mod_file("N", not_a_mod), testkit::mod_file("C", {}),
                                  ModFile{"null", nullptr}};
    // C at 0x3FFFFFFF lands before B only if the bad file kept position 0, so
    // that B's default is 0x40000000.
    test::Settings settings{{{"ModIndex_C", "1073741823"}}};
    // The capture has to exist before the load, since the warnings are written while the files are
    // being read.
    testkit::LogCapture log("hollenmark_mods");
    const ModList list = load_enabled_mods(files, settings.lookup);
    // If the skipped file did not use up a position, B would default to 0x3FFFFFFF, tie with C and
    // come first by scan order.
    EXPECT_EQ(names_of(list), (Strings{"C", "B"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("warning bad.pkm: "), std::string::npos) << text;
    EXPECT_NE(text.find("warning null.pkm: "), std::string::npos) << text;
    // A well-formed package that is no mod gets no warning, so its file name must not appear in
    // the log.
    EXPECT_EQ(text.find("N.pkm"), std::string::npos) << text;
}

TEST(Conflicts, NormalisedNamesMeetAndEachSideNamesTheOther) {
    test::Settings settings;
    const ModList list = load_enabled_mods(files_of({{"A", {"Dialog\\Foo.rsc", "a/only.rsc"}},
                                                     {"B", {"b/only.rsc"}},
                                                     {"C", {"dialog/foo.RSC"}},
                                                     {"D", {"A/ONLY.rsc", "b\\Only.rsc"}}}),
                                           settings.lookup);
    // A shares its dialog with C and a/only.rsc with D, and B shares b/only.rsc with D. Each list
    // names the other mods in list order, and D, which meets two mods through two different files,
    // names both.
    const std::vector<Strings> want = {{"C", "D"}, {"D"}, {"A"}, {"A", "B"}};
    for (std::size_t i = 0; i < list.mods.size(); ++i) {
        EXPECT_EQ(list.mods[i].conflicts, want[i]) << list.mods[i].name;
        EXPECT_EQ(find_mod_conflicts(list, i), want[i]) << list.mods[i].name;
    }
    // The list has four mods, so index 4 is just past the end and gives an empty answer instead of
    // an error.
    EXPECT_TRUE(find_mod_conflicts(list, 4).empty());
}

// The merge that finds a shared name, against the standard library's
// intersection, over sets of every shape: disjoint runs, interleaving, a
// single shared name at either end or in the middle, empty sets.
TEST(Conflicts, SetsMeetExactlyWhenTheyIntersect) {
    // The fixed seed makes every run draw the same sets, so a failing round number can be
    // reproduced.
    std::mt19937 rng(80);
    for (int round = 0; round < 2000; ++round) {
        const int pool = 1 + static_cast<int>(rng() % 400);
        // Draws up to `count` distinct names numbered from lo to hi, both included. The std::set
        // sorts them and removes repeats, which the merge and std::set_intersection both rely on;
        // repeated draws make the result smaller than `count`.
        auto pick = [&](int count, int lo, int hi) {
            std::set<std::string> s;
            for (int k = 0; k < count; ++k) {
                char buf[16];
                // Padding to five digits makes text order agree with number order, so a range of
                // numbers is also an unbroken run of names.
                std::snprintf(buf, sizeof buf, "n%05d", lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
                s.insert(buf);
            }
            return Strings(s.begin(), s.end());
        };
        // In every third round the two ranges touch only at the split. With a pool of 10 and a
        // split of 4, a draws from 0 to 4 and b from 4 to 10, so n00004 is the only name they can
        // share, at the end of one set and the start of the other.
        const int split = static_cast<int>(rng() % static_cast<unsigned>(pool));
        const Strings a = pick(static_cast<int>(rng() % 60), 0, round % 3 == 0 ? split : pool);
        const Strings b = pick(static_cast<int>(rng() % 60), round % 3 == 0 ? split : 0, pool);
        Strings both;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        EXPECT_EQ(resource_sets_meet(a, b), !both.empty()) << round;
        // Asking in both directions catches a merge that advances correctly on one side only.
        EXPECT_EQ(resource_sets_meet(b, a), !both.empty()) << round;
    }
}

// The ordering finds all conflicts in one merge over every mod; each mod's
// list must equal the pairwise answer, for lists of every size and overlap.
TEST(Conflicts, OrderingAgreesWithThePairwiseAnswer) {
    std::mt19937 rng(1080);
    for (int round = 0; round < 300; ++round) {
        ModList list;
        // The count runs from 0 to 69, so an empty list is among the cases.
        const std::size_t n = rng() % 70;
        const unsigned pool = 1 + rng() % 300;
        for (std::size_t m = 0; m < n; ++m) {
            ModPackage p;
            p.name = "M" + std::to_string(m);
            // Only five different indexes are drawn, so larger lists are full of ties and the
            // ordering has to cope with them.
            p.load_index = static_cast<std::int32_t>(rng() % 5);
            std::set<std::string> names;
            const unsigned count = rng() % 12;
            for (unsigned e = 0; e < count; ++e) names.insert("r" + std::to_string(rng() % pool));
            // These mods skip the package reader, so the set must be given here as the reader
            // would leave it: sorted and without repeats.
            p.resource_set.assign(names.begin(), names.end());
            list.mods.push_back(std::move(p));
        }
        // One call sorts by index, renumbers the mods and fills in the conflicts; the loop below
        // checks the last two.
        order_mods(list);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(list.mods[i].load_index, static_cast<int>(i));
            // The comparison includes the order of the names, so the single merge must list
            // conflicts in list order and name a mod once even when several resources are shared.
            ASSERT_EQ(list.mods[i].conflicts, find_mod_conflicts(list, i)) << round << " " << i;
        }
    }
}

// Gives A, B, C by default, where A and C conflict through names that differ only in case and B
// has no resources.
ModList three_mods(test::Settings& settings) {
    return load_enabled_mods(files_of({{"A", {"x.rsc"}}, {"B", {}}, {"C", {"X.rsc"}}}), settings.lookup);
}

TEST(SwapMods, OutOfRangeOrSamePositionChangesNothing) {
    test::Settings settings;
    const ModList before = three_mods(settings);
    // The pairs cover one index just past the end on either side, a mod swapped with itself, and
    // both indexes out of range.
    for (const auto& [a, b] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {3, 0}, {1, 1}, {7, 9}}) {
        ModList list = before;
        swap_mods(list, a, b);
        EXPECT_EQ(names_of(list), names_of(before)) << a << " " << b;
        EXPECT_FALSE(list.changed) << a << " " << b;
    }
}

TEST(SwapMods, ExchangesAndRenumbersAndKeepsConflicts) {
    test::Settings settings;
    ModList list = three_mods(settings);
    swap_mods(list, 0, 2);
    EXPECT_EQ(names_of(list), (Strings{"C", "B", "A"}));
    EXPECT_TRUE(list.changed);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list.mods[i].load_index, static_cast<int>(i));
    // Conflicts are stored as names, not positions, so they stay right when the mods move: C still
    // names A, and A still names C.
    EXPECT_EQ(list.mods[0].conflicts, Strings{"A"});
    EXPECT_EQ(list.mods[2].conflicts, Strings{"C"});
}

TEST(ApplyModSettings, DiscardsEditsAndKeepsChanged) {
    test::Settings settings{{{"ModEnabled_B", "true"}, {"ModIndex_C", "-1"}}};
    ModList list = three_mods(settings);
    // C has index -1, while A and B have the defaults of scan positions 0 and 1.
    EXPECT_EQ(names_of(list), (Strings{"C", "A", "B"}));
    swap_mods(list, 0, 1);
    // After the swap the order is A, C, B, so this ticks C, which the settings do not enable.
    list.mods[1].enabled = true;
    ASSERT_TRUE(list.changed);
    // C returns to the front with -1. A at position 0 and B at position 2 get 0x3FFFFFFF and
    // 0x40000001, so they keep their order, and the ticks come from the settings again.
    apply_mod_settings(list, settings.lookup);
    EXPECT_EQ(names_of(list), (Strings{"C", "A", "B"}));
    EXPECT_EQ(enabled_mod_names(list.mods), Strings{"B"});
    // Reapplying the settings does not clear the flag, so an earlier edit stays visible to the
    // caller.
    EXPECT_TRUE(list.changed);
    EXPECT_EQ(list.mods[0].conflicts, Strings{"A"});
    // Mods without settings get the defaults of their current positions.
    test::Settings none;
    apply_mod_settings(list, none.lookup);
    // Defaults taken from the original scan would give A, B, C here; C staying first shows that
    // the current positions are used.
    EXPECT_EQ(names_of(list), (Strings{"C", "A", "B"}));
    EXPECT_TRUE(enabled_mod_names(list.mods).empty());
}

TEST(EnabledMods, LastFirstForMounting) {
    test::Settings settings{{{"ModEnabled_A", "true"}, {"ModEnabled_C", "true"}, {"ModEnabled_D", "true"}}};
    const ModList list = load_enabled_mods(files_of({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}}), settings.lookup);
    Strings order;
    for (const ModPackage& m : enabled_mods_last_first(list.mods)) order.push_back(m.name);
    EXPECT_EQ(order, (Strings{"D", "C", "A"}));
    // The result refers to the list's own elements instead of copies, so it is valid only while
    // the list lives and its mods stay in place.
    EXPECT_EQ(&enabled_mods_last_first(list.mods).front().get(), &list.mods[3]);
    EXPECT_EQ(enabled_mod_names(list.mods), (Strings{"A", "C", "D"}));
}

// Installs merged into a list of A (enabled) and B (disabled) in that order,
// the settings saying so; C is new unless a case installs another name.
struct MergeCase {
    const char* what;
    Strings installed;
    std::map<std::string, std::string> extra_settings;
    bool edited;  // the player ticked B in the dialog before the install
    Strings want;
    Strings want_enabled;
    // Expected to be true when an enabled mod gets a new file, when the settings enable a new mod,
    // or when the list already held unconfirmed edits.
    bool want_changed;
};

TEST(MergeInstalledMods, RebuildsAndTellsWhenAReloadIsNeeded) {
    const MergeCase cases[] = {
        {"a new mod starts disabled", {"C"}, {}, false, {"A", "B", "C"}, {"A"}, false},
        {"a new version of the enabled mod", {"A"}, {}, false, {"A", "B"}, {"A"}, true},
        {"a new version of a disabled mod", {"B"}, {}, false, {"A", "B"}, {"A"}, false},
        {"unconfirmed edits are dropped but ask", {"C"}, {}, true, {"A", "B", "C"}, {"A"}, true},
        {"a new mod that the settings enable", {"C"}, {{"ModEnabled_C", "true"}, {"ModIndex_C", "-1"}}, false,
         {"C", "A", "B"}, {"C", "A"}, true},
        {"names are exact", {"a"}, {}, false, {"A", "B", "a"}, {"A"}, false},
    };
    for (const MergeCase& c : cases) {
        test::Settings settings{{{"ModEnabled_A", "true"}, {"ModIndex_A", "0"}, {"ModIndex_B", "1"}}};
        // The entries are added after the lookup was built, and the case that enables C relies on
        // the lookup seeing them. Note that insert leaves existing keys alone, so a case cannot
        // override A's or B's settings this way.
        settings.entries.insert(c.extra_settings.begin(), c.extra_settings.end());
        ModList list = load_enabled_mods(files_of({{"A", {"a.rsc"}}, {"B", {"b.rsc"}}}), settings.lookup);
        if (c.edited) {
            list.mods[1].enabled = true;
            // Writing `enabled` directly does not touch the flag, so the test sets it as well to
            // stand for an edit.
            list.changed = true;
        }
        std::vector<std::pair<std::string, Strings>> news;
        // The new files hold name/new.rsc where the old ones held a.rsc or b.rsc, which lets the
        // check at the end tell a replaced package from a kept one.
        for (const std::string& name : c.installed) news.push_back({name, {name + "/new.rsc"}});
        const std::vector<ModFile> files = files_of(news);
        merge_installed_mods(list, files, settings.lookup);
        EXPECT_EQ(names_of(list), c.want) << c.what;
        EXPECT_EQ(enabled_mod_names(list.mods), c.want_enabled) << c.what;
        EXPECT_EQ(list.changed, c.want_changed) << c.what;
        for (const ModPackage& m : list.mods) {
            if (std::find(c.installed.begin(), c.installed.end(), m.name) != c.installed.end()) {
                EXPECT_EQ(m.resources, Strings{m.name + "/new.rsc"}) << c.what << ": the new file replaces the old";
            }
        }
    }
}

TEST(MergeInstalledMods, NoNewFilesChangesNothing) {
    test::Settings settings;
    ModList list = load_enabled_mods(files_of({{"A", {"a.rsc"}}}), settings.lookup);
    list.mods[0].enabled = true;  // an unconfirmed edit survives
    // With no files the call must leave before it reapplies the settings; these are empty and
    // would clear the tick.
    merge_installed_mods(list, {}, settings.lookup);
    EXPECT_TRUE(list.mods[0].enabled);
    EXPECT_FALSE(list.changed);
}

}  // namespace
}  // namespace hm::mods

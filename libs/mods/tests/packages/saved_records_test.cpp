// The mod records of a save and their check against the installed mods.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "hm/mods/packages/saved_records.hpp"

namespace hm::mods {
namespace {

// The default id and version match those of `record` below, so a case spells out only what should
// differ. The title is built from m.name because `name` has already been moved from.
ModPackage installed(std::string name, std::uint32_t content_id = 0xC0FFEE, std::uint32_t mod_version = 3) {
    ModPackage m;
    m.name = std::move(name);
    m.title = "Title of " + m.name;
    m.content_id = content_id;
    m.mod_version = mod_version;
    m.game_version = 0x01000500;
    return m;
}

TEST(SavedModRecords, OnePerEnabledModInListOrder) {
    ModList list;
    list.mods = {installed("A", 1, 10), installed("B", 2, 20), installed("C", 3, 30)};
    list.mods[0].enabled = true;
    list.mods[2].enabled = true;
    list.mods[2].game_version = 0x01000403;
    const std::vector<SavedModRecord> want = {
        {"Title of A", "WinData\\A.pkm", 1, 0x01000500, 10},
        {"Title of C", "WinData\\C.pkm", 3, 0x01000403, 30},
    };
    EXPECT_EQ(saved_mod_records(list.mods), want);
    // What a save records of an installed mod is found again as installed.
    for (const SavedModRecord& r : want) EXPECT_EQ(is_mod_installed(list, r), ModStatus::Installed) << r.path;
}

struct InstalledCase {
    const char* what;
    std::vector<ModPackage> mods;
    SavedModRecord record;
    ModStatus want;
};

class IsModInstalled : public testing::TestWithParam<InstalledCase> {};

// The first failing check decides: name, content id, mod version, then game version. A record with
// id 1, version 4 and game 0x01000000 fails the last three and still gives Changed.
TEST_P(IsModInstalled, ChecksInOrder) {
    const InstalledCase& c = GetParam();
    ModList list;
    list.mods = c.mods;
    EXPECT_EQ(is_mod_installed(list, c.record), c.want);
}

// The arguments are not in the order of the record's fields: the game version comes last here but
// before the mod version in the record. The title differs from any installed one, which shows that
// it plays no part in the check.
SavedModRecord record(std::string path, std::uint32_t content_id = 0xC0FFEE, std::uint32_t mod_version = 3,
                      std::uint32_t game_version = 0x01000400) {
    return {"any title", std::move(path), content_id, game_version, mod_version};
}

// The folder is dropped, then all .pkm endings, then all .PKM endings, and the rest is compared
// without regard to case. Foo.pkm.PKM does not end in .pkm at first, so only .PKM is cut and
// Foo.pkm matches nothing. For the game version, 0x010003FF is still too old and 0x01000400 is
// accepted. Where two names differ only in case the first one decides, even if the second would
// match fully.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsModInstalled,
    testing::Values(
        InstalledCase{"every .pkm is cut", {installed("foo")}, record("WinData\\Foo.pkm.pkm"), ModStatus::Installed},
        InstalledCase{"a mixed-case ending stays", {installed("Foo")}, record("WinData\\Foo.Pkm"), ModStatus::Missing},
        InstalledCase{".pkm is cut before .PKM", {installed("Foo")}, record("WinData\\Foo.pkm.PKM"),
                      ModStatus::Missing},
        InstalledCase{"upper-case endings", {installed("Foo")}, record("WinData\\Foo.PKM.PKM"), ModStatus::Installed},
        InstalledCase{"a slash", {installed("Foo")}, record("a\\b/FOO.pkm"), ModStatus::Installed},
        InstalledCase{"no folder", {installed("Foo")}, record("foo.pkm"), ModStatus::Installed},
        InstalledCase{"the same length", {installed("Foo2")}, record("WinData\\Foo.pkm"), ModStatus::Missing},
        InstalledCase{"none installed", {}, record("WinData\\Foo.pkm"), ModStatus::Missing},
        InstalledCase{"changed package", {installed("Foo")}, record("WinData\\Foo.pkm", 1), ModStatus::Changed},
        InstalledCase{"changed package before its version", {installed("Foo")},
                      record("WinData\\Foo.pkm", 1, 4, 0x01000000), ModStatus::Changed},
        InstalledCase{"other version", {installed("Foo")}, record("WinData\\Foo.pkm", 0xC0FFEE, 4),
                      ModStatus::VersionDiffers},
        InstalledCase{"other version before an old game", {installed("Foo")},
                      record("WinData\\Foo.pkm", 0xC0FFEE, 4, 0x01000300), ModStatus::VersionDiffers},
        InstalledCase{"game 1.0.3", {installed("Foo")}, record("WinData\\Foo.pkm", 0xC0FFEE, 3, 0x01000300),
                      ModStatus::OutOfDate},
        InstalledCase{"game 1.0.3 tag 255", {installed("Foo")}, record("WinData\\Foo.pkm", 0xC0FFEE, 3, 0x010003FF),
                      ModStatus::OutOfDate},
        InstalledCase{"game 1.0.4 tag 0", {installed("Foo")}, record("WinData\\Foo.pkm", 0xC0FFEE, 3, 0x01000400),
                      ModStatus::Installed},
        InstalledCase{"the first of two names equal but for case", {installed("FOO", 1), installed("foo")},
                      record("WinData\\foo.pkm"), ModStatus::Changed}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here, so "game 1.0.3" becomes
        // game_1_0_3; the texts must remain distinct after this change.
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace hm::mods

/*
 * Checks how rule hooks get from the user folder into a running game. Small WebAssembly modules
 * are built in memory, written to the Hooks folder of a temporary directory, and found through
 * HOLLENMARK_USER_DIR, which has to be set before the code under test runs. From there the tests
 * follow the listing of the files, the fingerprint over their bytes and the installation into the
 * simulation's hook slot. Each module posts its own letter, so the text collected from the event
 * log shows which hooks ran and in what order.
 */
#include <gtest/gtest.h>

#include "../platform/test_support.hpp"
#include "hm/app/hooks/rule_hooks.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/testkit/python_crc.hpp"
#include "hm/testkit/wasm_builder.hpp"

namespace hm::app {
namespace {

using testing::LogCapture;
using testing::LogLine;
using testing::ScopedEnv;
using testing::TempDir;

// A hook that posts its one-letter tag after every step.
std::string hook(char tag) {
    testkit::WasmBuilder b;
    // The index returned for the import is the operand of the call opcode (0x10) below. It is
    // written as a single byte, which is a valid LEB128 number only below 128.
    const std::uint32_t post = b.import_func("hollenmark", "post_event", b.type({0x7F, 0x7F, 0x7F}, {}));
    b.export_memory("memory", b.memory(1));
    b.data_active(0, 0, {static_cast<std::uint8_t>(tag)});
    b.export_func("api_version", b.func(b.type({}, {0x7F}), {}, {0x41, 0x01}));
    // Pushes 1, 0 and 1, then calls the import; the last two are the offset and length of the tag
    // that the data segment puts at address 0.
    b.export_func("after_iteration", b.func(b.type({}, {}), {}, {0x41, 1, 0x41, 0, 0x41, 1, 0x10, static_cast<std::uint8_t>(post)}));
    const testkit::WasmBytes bytes = b.bytes();
    // Built from a range because a module contains zero bytes, at which a C string would end.
    return {bytes.begin(), bytes.end()};
}

// A simulation with a town, stepped only through its hook slot.
struct Game {
    sim::SimState sim;
    Game() { sim.town.emplace(); }
    std::string run_hooks() {
        // Needs an installed set, since the slot is dereferenced unchecked. What the hooks post
        // through this view is read back from the simulation's own log.
        sim::HookTownView view{.rng = sim.rng, .log = sim.event_log};
        sim.hooks->run_after_iteration(view);
        std::string tags;
        for (const game::TownEvent& e : sim.event_log.entries) tags += *e.stored_text;
        return tags;
    }
};

// Vanilla mode outlasts a single test, so the destructor switches it off even when a failed ASSERT
// returns early.
class VanillaGuard {
public:
    ~VanillaGuard() { set_vanilla_mode(false); }
};

TEST(RuleHookFiles, ComeFromTheHooksFolderOfTheUserFolder) {
    TempDir dir;
    // Written in reverse, so the expected order cannot come from the order of creation.
    testing::write_text(dir.path() / "Hooks" / "b.wasm", hook('b'));
    testing::write_text(dir.path() / "Hooks" / "A.wasm", hook('a'));
    VanillaGuard guard;
    {
        ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
        const auto files = load_rule_hook_files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "A");
        EXPECT_EQ(files[1].name, "b");
        set_vanilla_mode(true);
        EXPECT_TRUE(load_rule_hook_files().empty());
        // Off again before the next check, whose empty result must come from the folder setting
        // and not from the mode.
        set_vanilla_mode(false);
    }
    ScopedEnv empty{{"HOLLENMARK_USER_DIR", ""}};
    EXPECT_TRUE(load_rule_hook_files().empty());
}

// The Hello's fingerprint: zlib's CRC-32 over each file of the folder in
// name order, as its name, its length in 8 bytes little-endian and its
// bytes; 0 without hooks, without a user folder and in vanilla mode.
TEST(RuleHooksCrc, IsZlibsCrcOfTheFilesInNameOrder) {
    TempDir dir;
    VanillaGuard guard;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    EXPECT_EQ(rule_hooks_crc(), 0u);
    const std::string b = hook('b'), a = "not a module, fingerprinted all the same";
    testing::write_text(dir.path() / "Hooks" / "b.wasm", b);
    testing::write_text(dir.path() / "Hooks" / "a.wasm", a);
    std::vector<std::uint8_t> stream;
    // The names go in without their extension. The 40 bytes of a's text give the length bytes 0x28
    // and seven zeros.
    for (const auto& [name, bytes] : {std::pair{std::string("a"), a}, std::pair{std::string("b"), b}}) {
        stream.insert(stream.end(), name.begin(), name.end());
        for (std::uint64_t n = bytes.size(), i = 0; i < 8; ++i, n >>= 8) stream.push_back(static_cast<std::uint8_t>(n));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // Python's zlib computes the reference, so the expected value does not depend on the code
    // under test.
    const auto reference = testkit::python_zlib_crc32(stream);
    ASSERT_TRUE(reference) << "python3 did not answer";
    EXPECT_EQ(rule_hooks_crc(), *reference);
    set_vanilla_mode(true);
    EXPECT_EQ(rule_hooks_crc(), 0u);
    set_vanilla_mode(false);
    ScopedEnv none{{"HOLLENMARK_USER_DIR", ""}};
    EXPECT_EQ(rule_hooks_crc(), 0u);
}

TEST(InstallRuleHooks, InstallsTheSetInFileOrderAndSaysWhichHooksRun) {
    TempDir dir;
    testing::write_text(dir.path() / "Hooks" / "b.wasm", hook('b'));
    testing::write_text(dir.path() / "Hooks" / "A.wasm", hook('a'));
    ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    LogCapture capture("hollenmark::platform::rule_hooks");
    Game g;
    install_rule_hooks(g.sim);
    ASSERT_NE(g.sim.hooks, nullptr);
    // The tags are lower case while the log line below shows the file name A: one comes from the
    // module's data, the other from the folder.
    EXPECT_EQ(g.run_hooks(), "ab");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine>{{spdlog::level::info, "rule hooks: A, b"}}));
}

TEST(InstallRuleHooks, OneBadHookLeavesTheGameWithoutAnyAndTheSlotAsItWas) {
    TempDir dir;
    testing::write_text(dir.path() / "Hooks" / "A.wasm", hook('a'));
    // The valid A comes first in order, so an empty slot afterwards shows that a set is installed
    // whole or not at all.
    testing::write_text(dir.path() / "Hooks" / "b.wasm", "not a module");
    ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    LogCapture capture("hollenmark::platform::rule_hooks");
    Game g;
    install_rule_hooks(g.sim);
    EXPECT_EQ(g.sim.hooks, nullptr);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, spdlog::level::err);
    // Only the start and end of the message are fixed; the parser's reason between them may
    // change.
    EXPECT_TRUE(capture.lines()[0].text.starts_with("rule hooks: b: not a valid WebAssembly module (at byte 0: "))
        << capture.lines()[0].text;
    EXPECT_TRUE(capture.lines()[0].text.ends_with("); the game runs without them")) << capture.lines()[0].text;
}

TEST(InstallRuleHooks, WithoutFilesNothingChangesAndNothingIsLogged) {
    TempDir dir;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    LogCapture capture("hollenmark::platform::rule_hooks");
    Game g;
    install_rule_hooks(g.sim);
    EXPECT_EQ(g.sim.hooks, nullptr);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(InstallRuleHooks, ANewSetReplacesTheOldOne) {
    TempDir dir;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    testing::write_text(dir.path() / "Hooks" / "A.wasm", hook('a'));
    Game g;
    install_rule_hooks(g.sim);
    // Removed before the second install, which reads the folder afresh. Had the new set been added
    // to the old one, the tags would be "ac".
    std::filesystem::remove(dir.path() / "Hooks" / "A.wasm");
    testing::write_text(dir.path() / "Hooks" / "c.wasm", hook('c'));
    install_rule_hooks(g.sim);
    EXPECT_EQ(g.run_hooks(), "c");
}

}  // namespace
}  // namespace hm::app

// Running the hooks after a step: their draws on the town's generator, their
// messages in the town's log, and a failed call switching a hook off.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "hm/hooks/rule_hooks/hook_set.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::hooks {
namespace {

using test::fixture;

// `view` refers to `rng` and `log`, so both are declared before it, and a hook's draws and
// messages show up in them. A copy of a Town would still refer to the members of the first one, so
// the tests work on their Town in place.
struct Town {
    core::Mt19937 rng = core::rand_seed(77);
    game::EventLog log;
    sim::HookTownView view{.time_in_year = 1'234'567'891,
                           .year_length = 3'600'000'000,
                           .year = 3,
                           .stock = {},
                           .rng = rng,
                           .log = log,
                           .month = 4,
                           .citizens = 40};
    Town() {
        // No entry is -1: ids 1 to 19 hold their own number, and 0 and 20 are set apart below. So
        // 17/-5/-1 in the report shows two known ids and one that is out of range.
        for (std::size_t i = 0; i < view.stock.size(); ++i) view.stock[i] = static_cast<std::int32_t>(i);
        view.stock[0] = 17;
        view.stock[20] = -5;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const game::TownEvent& e : log.entries) out.push_back(e.stored_text.value_or("?"));
        return out;
    }
};

std::vector<RuleHook> load(std::initializer_list<std::pair<const char*, const char*>> named_fixtures) {
    std::vector<RuleHookFile> files;
    for (const auto& [name, file] : named_fixtures) files.push_back({name, fixture(file)});
    auto hooks = instantiate_rule_hooks(files);
    // EXPECT, since ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(hooks.has_value()) << hooks.error();
    return hooks ? std::move(*hooks) : std::vector<RuleHook>{};
}

TEST(RunRuleHooks, AHookInCReadsTheTownDrawsAndPosts) {
    Town t;
    auto hooks = load({{"town_report", "town_report"}});
    // Copied before the run: one draw on the copy foretells the hook's roll, and the final
    // comparison shows that the hook drew exactly once.
    core::Mt19937 reference = t.rng;
    const std::uint32_t roll = core::rand_below(reference, 100);
    run_rule_hooks_after_iteration(hooks, t.view);
    ASSERT_EQ(t.log.entries.size(), 1u);
    const game::TownEvent& e = t.log.entries[0];
    EXPECT_EQ(*e.stored_text,
              "year 3, month 4, time 1234567891: 40 citizens, stock 17/-5/-1, roll " + std::to_string(roll));
    EXPECT_EQ(e.kind, 25);
    EXPECT_EQ(e.severity, 4);  // month 4 % 5
    EXPECT_EQ(e.month, 4);
    EXPECT_EQ(e.year, 3);
    EXPECT_TRUE(e.dated);
    EXPECT_EQ(t.rng, reference);
}

TEST(RunRuleHooks, TwoMessagesThenATrapLeaveBothAndSwitchTheHookOffOnce) {
    testkit::LogCapture capture("hollenmark_hooks::plugin");
    Town t;
    auto hooks = load({{"noisy", "post_twice_then_trap"}, {"tag", "tag_a"}});
    // Three steps give five messages: noisy posts two in the first step and is then off, and tag
    // posts one a step.
    for (int step = 0; step < 3; ++step) run_rule_hooks_after_iteration(hooks, t.view);
    const std::vector<std::string> texts = t.texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "second");
    EXPECT_EQ(t.log.entries[0].severity, 1);
    EXPECT_EQ(t.log.entries[1].severity, 3);
    // The other hook goes on every step.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(texts[i][0], 'a');
    EXPECT_TRUE(hooks[0].switched_off);
    EXPECT_FALSE(hooks[1].switched_off);
    // One line for three steps shows that a switched-off hook isn't called again. The messages
    // posted before the trap were still handed over.
    EXPECT_EQ(capture.text(), "error rule hook noisy: unreachable instruction executed; it is switched off\n");
}

TEST(RunRuleHooks, FailuresSwitchAHookOffWithTheirText) {
    struct Case {
        const char* file;
        std::string line;
    };
    const Case cases[] = {
        {"endless", "error rule hook endless: all fuel consumed; it is switched off\n"},
        {"memory_not_exported", "error rule hook memory_not_exported: post_event: the plugin has no memory; it is switched off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Made anew in the loop, so the text compared below holds this case's lines alone.
        testkit::LogCapture capture("hollenmark_hooks::plugin");
        Town t;
        auto hooks = load({{c.file, c.file}});
        for (int step = 0; step < 4; ++step) run_rule_hooks_after_iteration(hooks, t.view);
        EXPECT_TRUE(hooks[0].switched_off);
        EXPECT_TRUE(t.log.entries.empty());
        EXPECT_EQ(capture.text(), c.line);
    }
}

TEST(RunRuleHooks, LaterHooksDrawAfterEarlierOnesSoTheirNamesSetTheOrder) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        Town t;
        core::Mt19937 reference = t.rng;
        // The first draw goes to the hook that runs first. Unswapped, tag_a gets `first` and tag_b
        // `second`; swapped, tag_b runs first, so the texts are b with `first`, then a with
        // `second`. Both lists are already given in name order.
        const char first = static_cast<char>('a' + core::rand_below(reference, 26));
        const char second = static_cast<char>('a' + core::rand_below(reference, 26));
        auto hooks = swapped ? load({{"1", "tag_b"}, {"2", "tag_a"}}) : load({{"1", "tag_a"}, {"2", "tag_b"}});
        run_rule_hooks_after_iteration(hooks, t.view);
        const std::string a = std::string("a") + (swapped ? second : first);
        const std::string b = std::string("b") + (swapped ? first : second);
        EXPECT_EQ(t.texts(), swapped ? (std::vector<std::string>{b, a}) : (std::vector<std::string>{a, b}));
        EXPECT_EQ(t.rng, reference);
    }
}

TEST(RunRuleHooks, HooksThatDoNothingEachStep) {
    for (const char* file : {"no_after_iteration", "after_iteration_i32"}) {
        SCOPED_TRACE(file);
        Town t;
        const core::Mt19937 before = t.rng;
        auto hooks = load({{file, file}});
        for (int step = 0; step < 3; ++step) run_rule_hooks_after_iteration(hooks, t.view);
        EXPECT_TRUE(t.log.entries.empty());
        // An unchanged generator shows that not even a draw was made. Having nothing to call is no
        // failure, so the hook stays on.
        EXPECT_EQ(t.rng, before);
        EXPECT_FALSE(hooks[0].switched_off);
    }
}

TEST(RunRuleHooks, ACallPostsAtMostSixteenMessagesAndSaysHowManyItDropped) {
    testkit::LogCapture capture("hollenmark_hooks::plugin");
    Town t;
    auto hooks = load({{"flood", "flood"}});
    run_rule_hooks_after_iteration(hooks, t.view);
    EXPECT_EQ(t.log.entries.size(), kHookEventsPerCall);
    // The limit counts per call, so the second step gets its own 16. Going over it only drops
    // messages and doesn't switch the hook off.
    run_rule_hooks_after_iteration(hooks, t.view);
    EXPECT_EQ(t.log.entries.size(), 2 * kHookEventsPerCall);
    EXPECT_FALSE(hooks[0].switched_off);
    // The fixture posts 16 + 24 = 40 messages a call. Both numbers are written out here, so they
    // must be changed by hand along with kHookEventsPerCall.
    const std::string line = "warning rule hook flood: 24 more messages were dropped; a call may post 16\n";
    EXPECT_EQ(capture.text(), line + line);
}

TEST(RunRuleHooks, MessagesPostedWhileLoadingArriveWithTheFirstCall) {
    Town t;
    auto hooks = load({{"start_random", "start_random"}});
    // Its start function posted; it has no after_iteration, so nothing is handed over.
    run_rule_hooks_after_iteration(hooks, t.view);
    EXPECT_TRUE(t.log.entries.empty());
    ASSERT_EQ(hooks[0].host().events.size(), 1u);
}

TEST(RunRuleHooks, EachCallStartsWithAFullGrant) {
    // Fuel does not carry over: after many calls the store holds a whole
    // grant less what the last call spent (its four instructions).
    Town t;
    auto hooks = load({{"draw", "random_each_step"}});
    for (int step = 0; step < 50; ++step) run_rule_hooks_after_iteration(hooks, t.view);
    EXPECT_FALSE(hooks[0].switched_off);
    // One grant shared by all steps would be down by 50 * 4 = 200, and grants added up would leave
    // more than one. A change to the fixture's instructions changes the 4.
    EXPECT_EQ(hooks[0].store->fuel(), kHookFuel - 4);
}

}  // namespace
}  // namespace hm::hooks
